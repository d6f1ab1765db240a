// SPDX-License-Identifier: MIT
// Source filters: the item syntax, matching, and the decision whether a source is wanted.
#include "KOVSysLogFilter.h"

#include "KOVSysLogDirective.h"
#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"

#include <cctype>
#include <cstdint>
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

// The list ends with the item of these fields, though items follow at rest: a trap to report.
void ReportCutList(char* const (&fields)[4], const char* rest)
{
    if (!KOVSysLogTrapsObserved() || !rest[std::strspn(rest, " \t,;")])
        return;
    KOVSysLogString item("");
    int count = 0;
    for (; count < 4 && fields[count]; ++count)
        item.Append(count ? ":" : "").Append(fields[count]);
    KOVSysLogReportTrap(kTrapListCut, item.Text(), nullptr, rest, count);
}

}  // namespace

namespace {

// The upper case of each character value, asked of std::toupper at most once per search, so
// that a long list costs no call per node. The table lives on the stack of the search (a
// thread-local one would cost the shared library's thread-local storage its small model); a bit
// per value marks the entries filled.
class CaseFold {
public:
    int Upper(unsigned char c)
    {
        const unsigned bit = 1u << (c % 32);
        if (!(m_aKnown[c / 32] & bit)) {
            m_aUpper[c] = static_cast<unsigned char>(std::toupper(c));
            m_aKnown[c / 32] |= bit;
        }
        return m_aUpper[c];
    }

private:
    std::uint32_t m_aKnown[8] = {};
    unsigned char m_aUpper[256];
};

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

namespace {

// The first character of a name or pattern, 0 for a wildcard.
unsigned char FirstCharacter(const char* text)
{
    return IsWildcard(text) ? 0 : static_cast<unsigned char>(*text);
}

// The first character of a name (0 for a null name), with the last first character of a
// pattern found not to match it, so that a run of nodes alike costs no case folding.
struct NameStart {
    explicit NameStart(const char* name)
        : m_cFirst(name ? static_cast<unsigned char>(*name) : 0), m_cRejected(0)
    {
    }
    unsigned char m_cFirst;
    unsigned char m_cRejected;  // 0 for none yet
};

// Whether a pattern whose first character is first (0 for a wildcard) can match the name: a
// wildcard pattern matches all, and else the first characters must be equal but for case. A
// null or empty name matches only a wildcard pattern; a name beginning with "*" is left to
// the whole match. A true answer still needs the whole match.
inline __attribute__((always_inline)) bool MayMatch(unsigned char first, NameStart& name,
                                                    CaseFold& fold)
{
    if (!first || first == name.m_cFirst)
        return true;
    if (first == name.m_cRejected || !name.m_cFirst)
        return false;
    if (fold.Upper(first) == fold.Upper(name.m_cFirst))
        return true;
    name.m_cRejected = first;
    return false;
}

// The whole match of a node that passed the first characters, out of the line of the search.
__attribute__((noinline)) bool MatchesAll(const KOVSysLogFilter& node, const char* framework,
                                          const char* module, const char* className,
                                          const char* function, CaseFold& fold)
{
    return MatchesFolded(node.m_sFramework.Get(), framework, fold) &&
           MatchesFolded(node.m_sModule.Get(), module, fold) &&
           MatchesFolded(node.m_sClass.Get(), className, fold) &&
           MatchesFolded(node.m_sFunction.Get(), function, fold);
}

}  // namespace

void KOVSysLogFilter::KeepFirstCharacters()
{
    const KOVSysLogString* const patterns[4] = {&m_sFramework, &m_sModule, &m_sClass, &m_sFunction};
    for (int i = 0; i < 4; ++i)
        m_aFirst[i] = FirstCharacter(patterns[i]->Get());
}

int KOVSysLogFilter::Find(const char* framework, const char* module, const char* className,
                          const char* function, const KOVSysLogFilter* last) const
{
    CaseFold fold;
    NameStart names[4] = {NameStart(framework), NameStart(module), NameStart(className),
                          NameStart(function)};
    for (const KOVSysLogFilter* node = this; node; node = node == last ? nullptr : node->m_pNext) {
        if (!MayMatch(node->m_aFirst[0], names[0], fold) ||
            !MayMatch(node->m_aFirst[1], names[1], fold) ||
            !MayMatch(node->m_aFirst[2], names[2], fold) ||
            !MayMatch(node->m_aFirst[3], names[3], fold))
            continue;
        if (MatchesAll(*node, framework, module, className, function, fold))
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

KOVSysLogFilterList& KOVSysLogFilterList::operator=(const KOVSysLogFilterList& other)
{
    if (other.m_pFirst)
        other.m_pFirst->m_nHolders.fetch_add(1, std::memory_order_relaxed);
    Clear();
    m_pFirst = other.m_pFirst;
    m_pLast = other.m_pLast;
    return *this;
}

void KOVSysLogFilterList::Clear()
{
    if (m_pFirst && m_pFirst->m_nHolders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        KOVSysLogFilter::FreeList(m_pFirst);
    m_pFirst = m_pLast = nullptr;
}

// Makes this list's nodes a chain of its own; false when memory ran out (the list is kept).
bool KOVSysLogFilterList::CopyOwnNodes()
{
    KOVSysLogFilterList copy;
    for (const KOVSysLogFilter* from = m_pFirst; from; from = Next(from)) {
        KOVSysLogFilter* node = KOVSysNew<KOVSysLogFilter>(from->m_bSelect);
        if (!node)
            return false;
        const KOVSysLogString* patterns[4] = {&from->m_sFramework, &from->m_sModule,
                                              &from->m_sClass, &from->m_sFunction};
        KOVSysLogString* copies[4] = {&node->m_sFramework, &node->m_sModule, &node->m_sClass,
                                      &node->m_sFunction};
        bool complete = true;
        for (int i = 0; i < 4; ++i)
            if (patterns[i]->Get() && !copies[i]->Assign(*patterns[i]).Get())
                complete = false;
        std::memcpy(node->m_aFirst, from->m_aFirst, sizeof node->m_aFirst);
        if (!complete) {
            KOVSysDelete(node);
            return false;
        }
        copy.Append(node);
    }
    *this = copy;
    return true;
}

bool KOVSysLogFilterList::Append(KOVSysLogFilter* node)
{
    if (!m_pFirst) {
        node->m_nHolders.store(1, std::memory_order_relaxed);
        m_pFirst = m_pLast = node;
        return true;
    }
    // Another list has linked nodes after this one's last: this one takes a chain of its own.
    if (m_pLast->m_pNext && !CopyOwnNodes())
        return false;
    m_pLast->m_pNext = node;
    m_pLast = node;
    return true;
}

// Items framework:module:class:function, separated by ";" or ","; a leading "-" inverts the
// select flag of its item; "all" empties the list.
void KOVSysLogSettings::ParseFilterList(KOVSysLogFilterList* list, char* value, int select)
{
    if (std::strcmp(value, "all") == 0) {
        list->Clear();
        return;
    }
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
        node->KeepFirstCharacters();
        if (!list->Append(node)) {
            KOVSysDelete(node);
            return;
        }

        // An item of fewer than four fields ends the list; reading goes on right after the
        // character that ended the fourth field.
        if (!fields[3]) {
            ReportCutList(fields, stop ? stop + 1 : end);
            return;
        }
        char* fieldEnd = fields[3] + std::strlen(fields[3]);
        if (fieldEnd == end || fieldEnd[1] == '\0') {
            ReportCutList(fields, fieldEnd == end || fieldEnd + 1 == end ? end : fieldEnd + 2);
            return;
        }
        cursor = SkipBlanks(fieldEnd + 1);
    }
}

void KOVSysLogSettings::ClearFilters()
{
    for (KOVSysLogFilterList& list : m_apFilter)
        list.Clear();
    m_AllFilter.Clear();
}

const KOVSysLogFilterList* KOVSysLogSettings::ListFor(eMessageType type) const
{
    if (!IsRecordType(type))
        return nullptr;
    const KOVSysLogFilterList* list = m_apFilter[type].IsEmpty() ? &m_AllFilter : &m_apFilter[type];
    return list->IsEmpty() ? nullptr : list;
}

int KOVSysLogSettings::IsSourceEnabled(eMessageType type, const char* framework, const char* module,
                                       const char* className, const char* function) const
{
    if (type == KOVSysLogConfig::eInternal)
        return 1;
    if (!IsRecordType(type) || !m_aTypeEnabled[type])
        return 0;
    const KOVSysLogFilterList* list = ListFor(type);
    return list ? list->Find(framework, module, className, function) : 1;
}
