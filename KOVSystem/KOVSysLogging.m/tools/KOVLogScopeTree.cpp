// SPDX-License-Identifier: MIT
// Building the scope tree from the Enter and Leave lines.
#include "KOVLogScopeTree.h"

#include <climits>

namespace {

// "Enter Shape::Draw" names the scope "Shape::Draw".
std::string ScopeName(const KOVLogRecord& record)
{
    const std::string& text = record.m_sText;
    return text.size() > 6 ? text.substr(6) : std::string();
}

bool CountsAsMessage(KOVLogType type)
{
    return type != KOVLogType::eEnter && type != KOVLogType::eLeave;
}

}  // namespace

const long long KOVLogScopeTree::kOtherThreads = LLONG_MAX;

std::size_t KOVLogScopeTree::NewRoot(long long thread, const std::string& name)
{
    const std::size_t index = m_aScopes.size();
    m_aScopes.emplace_back();
    m_aScopes.back().m_sName = name;
    m_aRoots.emplace(thread, index);
    return index;
}

std::size_t KOVLogScopeTree::RootOf(long long thread)
{
    const auto found = m_aRoots.find(thread);
    if (found != m_aRoots.end())
        return found->second;
    if (m_aRoots.size() < kThreadsApart)
        return NewRoot(thread, thread ? "thread " + std::to_string(thread) : "log");
    const auto others = m_aRoots.find(kOtherThreads);
    return others != m_aRoots.end() ? others->second : NewRoot(kOtherThreads, "other threads");
}

std::size_t KOVLogScopeTree::Child(std::size_t parent, const KOVLogRecord& enter)
{
    const std::string name = ScopeName(enter);
    const std::string context =
        enter.m_bHasNames ? enter.m_sFramework + "::" + enter.m_sModule : std::string();
    const std::string path = std::to_string(parent) + '\x1f' + context + '\x1f' + name;
    const auto found = m_aByPath.find(path);
    if (found != m_aByPath.end())
        return found->second;
    const std::size_t index = m_aScopes.size();
    m_aScopes.emplace_back();
    KOVLogScope& scope = m_aScopes.back();
    scope.m_sName = name;
    scope.m_sContext = context;
    scope.m_nParent = parent;
    scope.m_nLevel = m_aScopes[parent].m_nLevel + 1;
    m_aScopes[parent].m_aChildren.push_back(index);
    m_aByPath.emplace(path, index);
    return index;
}

// The depth of an Enter or Leave line tells how many scopes are open around it, so the open
// scopes follow the library's own count even where a line is missing (a trace switched on
// inside a scope, two runs in one file).
// The Leave line's duration, or the time between the stamps of Enter and Leave.
void KOVLogScopeTree::AddTime(std::size_t index, long long since, const KOVLogRecord& leave)
{
    long long duration = leave.m_nDuration;
    long long until = 0;
    const bool fromStamps = duration < 0;
    if (fromStamps && since >= 0 && KOVLogTimeMicroseconds(leave.m_sTime, until) && until >= since)
        duration = until - since;
    if (duration < 0)
        return;
    KOVLogScope& scope = m_aScopes[index];
    ++scope.m_nTimedCalls;
    scope.m_nFromStamps += fromStamps;
    scope.m_nTotal += duration;
    if (duration > scope.m_nMax)
        scope.m_nMax = duration;
}

std::size_t KOVLogScopeTree::Add(const KOVLogRecord& record)
{
    std::vector<Open>& open = m_aOpen[record.m_nThread];
    if (open.empty())
        open.push_back({RootOf(record.m_nThread), -1});
    const std::size_t depth = static_cast<std::size_t>(record.m_nDepth < 0 ? 0 : record.m_nDepth);
    std::size_t scope = open.back().m_nScope;
    if (record.m_eType == KOVLogType::eEnter) {
        if (open.size() > depth + 1)
            open.resize(depth + 1, open.front());
        scope = Child(open.back().m_nScope, record);
        ++m_aScopes[scope].m_nCalls;
        long long since = -1;
        if (!KOVLogTimeMicroseconds(record.m_sTime, since))
            since = -1;
        open.push_back({scope, since});
    } else if (record.m_eType == KOVLogType::eLeave) {
        if (open.size() > depth + 1) {
            scope = open[depth + 1].m_nScope;
            AddTime(scope, open[depth + 1].m_nSince, record);
            open.resize(depth + 1, open.front());
        } else {
            ++m_nLeavesWithoutEnter;
        }
    } else if (CountsAsMessage(record.m_eType)) {
        ++m_aScopes[scope].m_aCounts[static_cast<int>(record.m_eType)];
    }
    if (open.size() == 1)
        m_aOpen.erase(record.m_nThread);
    return scope;
}

// An inner scope always comes after the scope around it.
void KOVLogScopeTree::AddUpCounts()
{
    for (std::size_t index = m_aScopes.size(); index-- > 0;) {
        const KOVLogScope& scope = m_aScopes[index];
        if (scope.m_nLevel == 0)
            continue;
        KOVLogScope& parent = m_aScopes[scope.m_nParent];
        for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type)
            parent.m_aCounts[type] += scope.m_aCounts[type];
    }
}
