// SPDX-License-Identifier: MIT
// One node of a source-filter list, and the list as a settings record holds it.
#ifndef KOVSYSLOGFILTER_H
#define KOVSYSLOGFILTER_H

#include "KOVSysLogString.h"

#include <atomic>

// Four patterns, each a name matched whole and without regard to case; a null pattern
// matches any name.
class KOVSysLogFilter {
public:
    explicit KOVSysLogFilter(int select)
        : m_bSelect(select), m_aFirst(), m_pNext(nullptr), m_nHolders(0)
    {
    }
    KOVSysLogFilter(const KOVSysLogFilter&) = delete;
    KOVSysLogFilter& operator=(const KOVSysLogFilter&) = delete;

    static int Matches(const char* pattern, const char* name);
    // Called on the first node: the select flag of the first node up to last (null: to the
    // end of the chain) matching all four names, 0 when none does.
    int Find(const char* framework, const char* module, const char* className, const char* function,
             const KOVSysLogFilter* last = nullptr) const;
    // Frees head and every node after it.
    static void FreeList(KOVSysLogFilter* head);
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
    // On the first node of a chain: the lists that hold the chain (see KOVSysLogFilterList).
    std::atomic<int> m_nHolders;
};

// A filter list: the nodes from First() to its last node of a chain that settings records
// share. A node is never changed once linked but for the next-pointer of a chain's last node,
// so a list grows by linking nodes after its last one, and a record that holds a shorter
// part of the chain never reads past its own last node: a copy of a record shares its lists,
// and a change of a list costs only what it adds. The last list that lets go of a chain
// frees it. Lists change only under the settings lock (or on a thread's own record).
class KOVSysLogFilterList {
public:
    KOVSysLogFilterList() : m_pFirst(nullptr), m_pLast(nullptr) {}
    ~KOVSysLogFilterList() { Clear(); }
    KOVSysLogFilterList(const KOVSysLogFilterList&) = delete;
    // Shares the other's list.
    KOVSysLogFilterList& operator=(const KOVSysLogFilterList& other);

    const KOVSysLogFilter* First() const { return m_pFirst; }
    const KOVSysLogFilter* Next(const KOVSysLogFilter* node) const
    {
        return node == m_pLast ? nullptr : node->m_pNext;
    }
    bool IsEmpty() const { return !m_pFirst; }
    // The select flag of the first node matching all four names, 0 when none does.
    int Find(const char* framework, const char* module, const char* className,
             const char* function) const
    {
        return m_pFirst ? m_pFirst->Find(framework, module, className, function, m_pLast) : 0;
    }
    // Links a new node at the end, which the list then owns; false when memory for a copy of
    // the list ran out (needed only when another list has grown past this one's end), and
    // the node stays the caller's.
    bool Append(KOVSysLogFilter* node);
    void Clear();

private:
    bool CopyOwnNodes();

    KOVSysLogFilter* m_pFirst;
    KOVSysLogFilter* m_pLast;
};

#endif
