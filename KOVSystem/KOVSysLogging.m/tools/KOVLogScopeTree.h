// SPDX-License-Identifier: MIT
// The trace as a tree of scopes: each Enter line opens a scope inside the innermost open one
// of its thread, its Leave line (by its depth) closes it. Scopes of the same name in the same
// place are one node that counts its calls, so the tree grows with the program's call paths,
// not with the length of the log.
//
// Memory stays bounded by the call paths and the scopes open now, not by the threads seen: the
// first kThreadsApart thread numbers each get a root of their own, the later ones share the
// root "other threads", where their scopes add up by call path as one thread's calls do (a
// program that starts a thread per request numbers a new thread for each). A thread is held
// only while it has a scope open.
#ifndef KOVLOGSCOPETREE_H
#define KOVLOGSCOPETREE_H

#include "KOVLogReader.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct KOVLogScope {
    std::string m_sName;     // "Class::Function", as the Enter line shows it
    std::string m_sContext;  // "Framework::Module" when the context line was written
    std::size_t m_nParent = 0;
    int m_nLevel = 0;  // 0 for a thread's root
    unsigned long m_nCalls = 0;
    // The messages inside the scope, its inner scopes' included once AddUpCounts ran, by type.
    unsigned long m_aCounts[static_cast<int>(KOVLogType::eCount)] = {};
    std::vector<std::size_t> m_aChildren;
    // The calls whose time is known (from their Leave line's duration, or else from the time
    // stamps of their Enter and Leave lines), their total and longest in microseconds.
    unsigned long m_nTimedCalls = 0;
    unsigned long m_nFromStamps = 0;  // of them, timed by the stamps
    long long m_nTotal = 0;
    long long m_nMax = 0;
    bool HasTrouble() const
    {
        return m_aCounts[static_cast<int>(KOVLogType::eError)] ||
               m_aCounts[static_cast<int>(KOVLogType::eWarning)] ||
               m_aCounts[static_cast<int>(KOVLogType::eUserError)] ||
               m_aCounts[static_cast<int>(KOVLogType::eUserWarning)];
    }
};

class KOVLogScopeTree {
public:
    static const std::size_t kThreadsApart = 1000;
    // The key of the root "other threads" in Roots(), after every thread number.
    static const long long kOtherThreads;

    // Places the message in the tree and answers the scope it belongs to (an Enter or Leave
    // line belongs to the scope it opens or closes). A message counts in its own scope only.
    std::size_t Add(const KOVLogRecord& record);
    // Adds the counts of each scope into the scopes around it; once, after the last Add. One
    // pass over the tree, however deep the scopes were nested.
    void AddUpCounts();
    const KOVLogScope& Scope(std::size_t index) const { return m_aScopes[index]; }
    std::size_t Size() const { return m_aScopes.size(); }
    // The root scope of each thread (0: messages without a thread marker), by thread.
    const std::map<long long, std::size_t>& Roots() const { return m_aRoots; }
    // The Leave lines that closed no scope open in the log: it begins inside them.
    unsigned long LeavesWithoutEnter() const { return m_nLeavesWithoutEnter; }

private:
    std::size_t RootOf(long long thread);
    std::size_t NewRoot(long long thread, const std::string& name);
    std::size_t Child(std::size_t parent, const KOVLogRecord& enter);
    void AddTime(std::size_t scope, long long since, const KOVLogRecord& leave);

    // An open scope and the time of its Enter line in microseconds (-1: not stamped).
    struct Open {
        std::size_t m_nScope;
        long long m_nSince;
    };

    std::vector<KOVLogScope> m_aScopes;
    std::map<long long, std::size_t> m_aRoots;
    // The root, then the open scopes, of each thread that has a scope open.
    std::unordered_map<long long, std::vector<Open>> m_aOpen;
    std::unordered_map<std::string, std::size_t> m_aByPath;
    unsigned long m_nLeavesWithoutEnter = 0;
};

#endif
