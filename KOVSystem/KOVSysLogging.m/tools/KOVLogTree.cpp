// kovlog tree: the trace as an indented tree of scopes with the messages counted inside.
#include "KOVLogCommand.h"
#include "KOVLogScopeTree.h"

#include <cstdlib>

namespace {

struct TreeOptions {
    std::string m_sFile;
    long long m_nDepth = -1;   // -1: every level
    long long m_nThread = -1;  // -1: every thread
};

bool ParseNumber(const std::string& text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= 0;
}

int ParseOptions(const std::vector<std::string>& args, TreeOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--depth" || arg == "--thread") {
            long long value = 0;
            if (i + 1 == args.size() || !ParseNumber(args[i + 1], value))
                return KOVLogUsageError(arg + " needs a number");
            (arg == "--depth" ? options.m_nDepth : options.m_nThread) = value;
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return KOVLogUsageError("unknown option '" + arg + "'");
        } else if (!options.m_sFile.empty()) {
            return KOVLogUsageError("tree reads one log file");
        } else {
            options.m_sFile = arg;
        }
    }
    if (options.m_sFile.empty())
        return KOVLogUsageError("tree needs a log file");
    return 0;
}

std::string CountsText(const KOVLogScope& scope)
{
    std::string text;
    for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type) {
        if (!scope.m_aCounts[type])
            continue;
        text += text.empty() ? "" : ", ";
        text += KOVLogTypeWord(static_cast<KOVLogType>(type));
        text += ' ' + std::to_string(scope.m_aCounts[type]);
    }
    return text.empty() ? "no messages" : text;
}

// The number of scopes below each scope; an inner scope always comes after its parent.
std::vector<std::size_t> ScopesBelow(const KOVLogScopeTree& tree)
{
    std::vector<std::size_t> below(tree.Size(), 0);
    for (std::size_t index = tree.Size(); index-- > 0;)
        if (tree.Scope(index).m_nLevel > 0)
            below[tree.Scope(index).m_nParent] += below[index] + 1;
    return below;
}

// "! " marks a scope that holds an error or a warning.
void PrintLine(const KOVLogScope& scope, std::size_t folded, std::string& out)
{
    out += scope.HasTrouble() ? "! " : "  ";
    out.append(static_cast<std::size_t>(scope.m_nLevel) * 2, ' ');
    KOVLogAppendShown(out, scope.m_sName.empty() ? "(unnamed)" : scope.m_sName);
    if (!scope.m_sContext.empty()) {
        out += " (";
        KOVLogAppendShown(out, scope.m_sContext);
        out += ")";
    }
    if (scope.m_nLevel > 0)
        out += " x" + std::to_string(scope.m_nCalls);
    out += ": " + CountsText(scope);
    if (folded)
        out += " [" + std::to_string(folded) + " scopes folded]";
    out += '\n';
}

// Depth first without recursion: a trace may nest deeper than the stack would allow.
void PrintTree(const KOVLogScopeTree& tree, std::size_t root, long long maxLevel,
               const std::vector<std::size_t>& below, KOVLogOutput& output)
{
    std::vector<std::size_t> pending = {root};
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        const KOVLogScope& scope = tree.Scope(index);
        const bool fold = maxLevel >= 0 && scope.m_nLevel >= maxLevel;
        std::string line;
        PrintLine(scope, fold ? below[index] : 0, line);
        output.Append(line);
        if (!fold)
            pending.insert(pending.end(), scope.m_aChildren.rbegin(), scope.m_aChildren.rend());
    }
}

}  // namespace

int KOVLogTree(const std::vector<std::string>& args)
{
    TreeOptions options;
    if (const int usage = ParseOptions(args, options))
        return usage;
    KOVLogScopeTree tree;
    const int status =
        KOVLogEachRecord({options.m_sFile},
                         [&](const KOVLogRecord& record, const std::string&) { tree.Add(record); });
    if (status == kKOVLogFailure)
        return status;
    tree.AddUpCounts();
    const std::vector<std::size_t> below = ScopesBelow(tree);
    KOVLogOutput output(stdout);
    bool shown = false;
    for (const auto& root : tree.Roots()) {
        if (options.m_nThread >= 0 && root.first != options.m_nThread)
            continue;
        PrintTree(tree, root.second, options.m_nDepth, below, output);
        shown = true;
    }
    if (!shown && options.m_nThread >= 0) {
        std::string message = "no messages of thread " + std::to_string(options.m_nThread);
        if (tree.Roots().count(KOVLogScopeTree::kOtherThreads))
            message += " apart (the threads after the first " +
                       std::to_string(KOVLogScopeTree::kThreadsApart) +
                       " are shown together as \"other threads\")";
        std::fprintf(stderr, "kovlog: %s\n", message.c_str());
    }
    if (!output.Flush()) {
        std::fprintf(stderr, "kovlog: cannot write the output\n");
        return kKOVLogFailure;
    }
    return status;
}
