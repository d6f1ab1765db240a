// Source filters: the item syntax, matching, and the decision whether a source is wanted.
#include "KOVSysLogFilter.h"

#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"

#include <cctype>
#include <cstring>

namespace {

char* SkipBlanks(char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

bool IsWildcard(const char* pattern)
{
    return !pattern || !*pattern || *pattern == '*';
}

}  // namespace

namespace {

// The upper case of each character value, asked of std::toupper at most once per search, so
// that a long list costs no call per node. A stamp marks the entries of the current search;
// the library runs on one thread at a time.
class CaseFold {
public:
    CaseFold()
    {
        if (++s_nStamp == 0) {
            std::memset(s_aStamp, 0, sizeof s_aStamp);
            s_nStamp = 1;
        }
    }
    int Upper(unsigned char c)
    {
        if (s_aStamp[c] != s_nStamp) {
            s_aUpper[c] = std::toupper(c);
            s_aStamp[c] = s_nStamp;
        }
        return s_aUpper[c];
    }

private:
    static unsigned s_nStamp;
    static unsigned s_aStamp[256];
    static int s_aUpper[256];
};

unsigned CaseFold::s_nStamp = 0;
unsigned CaseFold::s_aStamp[256];
int CaseFold::s_aUpper[256];

// A pattern matches a name of the same length equal but for case; a wildcard pattern matches
// every name, and a wildcard name only a wildcard pattern.
inline __attribute__((always_inline)) bool MatchesFolded(const char* pattern, const char* name,
                                                         CaseFold& fold)
{
    if (IsWildcard(pattern))
        return true;
    if (IsWildcard(name))
        return false;
    for (; *pattern && *name; ++pattern, ++name)
        if (*pattern != *name && fold.Upper(static_cast<unsigned char>(*pattern)) !=
                                     fold.Upper(static_cast<unsigned char>(*name)))
            return false;
    return *pattern == *name;
}

}  // namespace

int KOVSysLogFilter::Matches(const char* pattern, const char* name)
{
    CaseFold fold;
    return MatchesFolded(pattern, name, fold);
}

int KOVSysLogFilter::Find(const char* framework, const char* module, const char* className,
                          const char* function) const
{
    CaseFold fold;
    for (const KOVSysLogFilter* node = this; node; node = node->m_pNext) {
        if (MatchesFolded(node->m_sFramework.Get(), framework, fold) &&
            MatchesFolded(node->m_sModule.Get(), module, fold) &&
            MatchesFolded(node->m_sClass.Get(), className, fold) &&
            MatchesFolded(node->m_sFunction.Get(), function, fold))
            return node->m_bSelect;
    }
    return 0;
}

void KOVSysLogFilter::FreeList(KOVSysLogFilter* head)
{
    while (head) {
        KOVSysLogFilter* next = head->m_pNext;
        KOVSysDelete(head);
        head = next;
    }
}

// Items framework:module:class:function, separated by ";" or ","; a leading "-" inverts the
// select flag of its item; "all" empties the list.
void KOVSysLogSettings::ParseFilterList(KOVSysLogFilter** head, char* value, int select)
{
    if (std::strcmp(value, "all") == 0) {
        KOVSysLogFilter::FreeList(*head);
        *head = nullptr;
        return;
    }
    KOVSysLogFilter** tail = head;
    while (*tail)
        tail = &(*tail)->m_pNext;

    const char* const end = value + std::strlen(value);
    char* cursor = value;
    for (;;) {
        KOVSysLogFilter* node = KOVSysNew<KOVSysLogFilter>(select);
        if (!node)
            return;
        // A ";" anywhere later ends the item; only without one does a "," end it.
        char* stop = std::strchr(cursor, ';');
        if (!stop)
            stop = std::strchr(cursor, ',');
        if (stop)
            *stop = '\0';
        if (*cursor == '-') {
            node->m_bSelect = !select;
            cursor = SkipBlanks(cursor + 1);
        }
        char* fields[4];
        fields[0] = KOVSysLogTokenize(":", cursor);
        fields[1] = KOVSysLogTokenize(":", nullptr);
        fields[2] = KOVSysLogTokenize(":", nullptr);
        fields[3] = KOVSysLogTokenize(":;,", nullptr);
        KOVSysLogString* patterns[4] = {&node->m_sFramework, &node->m_sModule, &node->m_sClass,
                                        &node->m_sFunction};
        for (int i = 0; i < 4; ++i)
            if (fields[i] && fields[i][0] != '*')
                patterns[i]->Assign(fields[i]);
        *tail = node;
        tail = &node->m_pNext;

        // An item of fewer than four fields ends the list; reading goes on right after the
        // character that ended the fourth field.
        if (!fields[3])
            return;
        char* fieldEnd = fields[3] + std::strlen(fields[3]);
        if (fieldEnd == end || fieldEnd[1] == '\0')
            return;
        cursor = SkipBlanks(fieldEnd + 1);
    }
}

void KOVSysLogSettings::ClearFilters()
{
    for (KOVSysLogFilter*& head : m_apFilter) {
        KOVSysLogFilter::FreeList(head);
        head = nullptr;
    }
    KOVSysLogFilter::FreeList(m_pAllFilter);
    m_pAllFilter = nullptr;
}

int KOVSysLogSettings::IsSourceEnabled(eMessageType type, const char* framework,
                                       const char* module, const char* className,
                                       const char* function)
{
    if (type == KOVSysLogConfig::eInternal)
        return 1;
    if (!m_bCfgRead)
        Load(nullptr);
    if (!IsRecordType(type) || !m_aTypeEnabled[type])
        return 0;
    const KOVSysLogFilter* list = m_apFilter[type] ? m_apFilter[type] : m_pAllFilter;
    return list ? list->Find(framework, module, className, function) : 1;
}
