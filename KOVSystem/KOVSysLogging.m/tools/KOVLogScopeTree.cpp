// Building the scope tree from the Enter and Leave lines.
#include "KOVLogScopeTree.h"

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

KOVLogScopeTree::Thread& KOVLogScopeTree::ThreadOf(long thread)
{
    Thread& state = m_aThreads[thread];
    if (state.m_aOpen.empty()) {
        m_aRoots[thread] = m_aScopes.size();
        m_aScopes.emplace_back();
        m_aScopes.back().m_sName = thread ? "thread " + std::to_string(thread) : "log";
        state.m_aOpen.push_back(m_aScopes.size() - 1);
    }
    return state;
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

void KOVLogScopeTree::Count(const std::vector<std::size_t>& open, KOVLogType type)
{
    for (std::size_t index : open)
        ++m_aScopes[index].m_aCounts[static_cast<int>(type)];
}

// The depth of an Enter or Leave line tells how many scopes are open around it, so the open
// scopes follow the library's own count even where a line is missing (a trace switched on
// inside a scope, two runs in one file).
std::size_t KOVLogScopeTree::Add(const KOVLogRecord& record)
{
    std::vector<std::size_t>& open = ThreadOf(record.m_nThread).m_aOpen;
    const std::size_t depth = static_cast<std::size_t>(record.m_nDepth < 0 ? 0 : record.m_nDepth);
    if (record.m_eType == KOVLogType::eEnter) {
        if (open.size() > depth + 1)
            open.resize(depth + 1);
        const std::size_t scope = Child(open.back(), record);
        ++m_aScopes[scope].m_nCalls;
        open.push_back(scope);
        return scope;
    }
    if (record.m_eType == KOVLogType::eLeave) {
        const std::size_t scope = open.size() > depth + 1 ? open[depth + 1] : open.back();
        if (open.size() > depth + 1)
            open.resize(depth + 1);
        return scope;
    }
    if (CountsAsMessage(record.m_eType))
        Count(open, record.m_eType);
    return open.back();
}
