// The trace as a tree of scopes: each Enter line opens a scope inside the innermost open one
// of its thread, its Leave line (by its depth) closes it. Scopes of the same name in the same
// place are one node that counts its calls, so the tree grows with the program's call paths,
// not with the length of the log.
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
    // The messages inside the scope, its inner scopes' included, by type.
    unsigned long m_aCounts[static_cast<int>(KOVLogType::eCount)] = {};
    std::vector<std::size_t> m_aChildren;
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
    // Places the message in the tree and answers the scope it belongs to (an Enter or Leave
    // line belongs to the scope it opens or closes).
    std::size_t Add(const KOVLogRecord& record);
    const KOVLogScope& Scope(std::size_t index) const { return m_aScopes[index]; }
    std::size_t Size() const { return m_aScopes.size(); }
    // The root scope of each thread (0: messages without a thread marker), by thread.
    const std::map<long, std::size_t>& Roots() const { return m_aRoots; }

private:
    struct Thread {
        std::vector<std::size_t> m_aOpen;  // the root, then the open scopes
    };
    Thread& ThreadOf(long thread);
    std::size_t Child(std::size_t parent, const KOVLogRecord& enter);
    void Count(const std::vector<std::size_t>& open, KOVLogType type);

    std::vector<KOVLogScope> m_aScopes;
    std::map<long, std::size_t> m_aRoots;
    std::map<long, Thread> m_aThreads;
    std::unordered_map<std::string, std::size_t> m_aByPath;
};

#endif
