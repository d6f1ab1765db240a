// One node of a source-filter list.
#ifndef KOVSYSLOGFILTER_H
#define KOVSYSLOGFILTER_H

#include "KOVSysLogString.h"

// Four patterns, each a name matched whole and without regard to case; a null pattern
// matches any name.
class KOVSysLogFilter {
public:
    explicit KOVSysLogFilter(int select)
        : m_bSelect(select), m_aFirst(), m_pNext(nullptr), m_pLast(nullptr)
    {
    }
    KOVSysLogFilter(const KOVSysLogFilter&) = delete;
    KOVSysLogFilter& operator=(const KOVSysLogFilter&) = delete;

    static int Matches(const char* pattern, const char* name);
    // Called on the first node: the select flag of the first node matching all four names,
    // 0 when none does.
    int Find(const char* framework, const char* module, const char* className,
             const char* function) const;
    static void FreeList(KOVSysLogFilter* head);
    // Appends a copy of every node of from to *to; false when memory ran out (what was
    // copied stays linked, to be freed with the list).
    static bool CopyList(const KOVSysLogFilter* from, KOVSysLogFilter** to);
    // Takes the first characters of the four patterns as they now stand into m_aFirst.
    void KeepFirstCharacters();

    int m_bSelect;
    // The first character of each pattern, 0 for a wildcard, so that a search passes over
    // most nodes that do not match without reading their patterns; a node left all 0 is
    // merely tried in full.
    unsigned char m_aFirst[4];
    KOVSysLogString m_sFramework;
    KOVSysLogString m_sModule;
    KOVSysLogString m_sClass;
    KOVSysLogString m_sFunction;
    KOVSysLogFilter* m_pNext;
    // On the first node of a list: the list's last node, so that appending to a long list
    // does not walk it. Null on the other nodes.
    KOVSysLogFilter* m_pLast;
};

#endif
