// One node of a source-filter list.
#ifndef KOVSYSLOGFILTER_H
#define KOVSYSLOGFILTER_H

#include "KOVSysLogString.h"

// Four patterns, each a name matched whole and without regard to case; a null pattern
// matches any name.
class KOVSysLogFilter {
public:
    explicit KOVSysLogFilter(int select) : m_bSelect(select), m_pNext(nullptr) {}
    KOVSysLogFilter(const KOVSysLogFilter&) = delete;
    KOVSysLogFilter& operator=(const KOVSysLogFilter&) = delete;

    static int Matches(const char* pattern, const char* name);
    // Called on the first node: the select flag of the first node matching all four names,
    // 0 when none does.
    int Find(const char* framework, const char* module, const char* className,
             const char* function) const;
    static void FreeList(KOVSysLogFilter* head);

    int m_bSelect;
    KOVSysLogString m_sFramework;
    KOVSysLogString m_sModule;
    KOVSysLogString m_sClass;
    KOVSysLogString m_sFunction;
    KOVSysLogFilter* m_pNext;
};

#endif
