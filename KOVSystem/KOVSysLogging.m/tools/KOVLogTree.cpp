// SPDX-License-Identifier: MIT
// kovlog tree: the trace as an indented tree of scopes with the messages counted inside.
#include "KOVLogCommand.h"
#include "KOVLogScopeTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// In both numbers -1 means not given, which a user cannot type because ParseNumber refuses
// negatives. 0 is a real choice: --depth 0 prints the roots alone, --thread 0 the messages without
// a thread marker.
struct TreeOptions {
    KOVLogInputs m_Inputs;
    bool m_bTime = false;       // --time
    bool m_bSortByTime = false;  // --sort time
    long long m_nDepth = -1;   // -1: every level
    long long m_nThread = -1;  // -1: every thread
};

bool ParseNumber(const std::string& text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // The number must reach the end of the text: "12x" stops at the x and is refused. Empty text
    // needs its own test, since there strtoll also stops at the terminator.
    return !text.empty() && *end == '\0' && value >= 0;
}

// Answers 0 to go on; any other value is the exit status, which KOVLogTree returns at once. An
// option given twice keeps its last value.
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
        } else if (arg == "--time") {
            options.m_bTime = true;
        } else if (arg == "--sort") {
            if (i + 1 == args.size() || args[i + 1] != "time")
                return KOVLogUsageError("--sort takes 'time'");
            options.m_bSortByTime = true;
            ++i;
        } else {
            // What is not an option of tree itself is offered to KOVLogTakeInput: 0 means it did
            // not know the argument, 1 that parsing goes on, and anything else ends the command
            // with that status.
            const int taken = KOVLogTakeInput(args, i, options.m_Inputs, false);
            if (taken == 0)
                return KOVLogUsageError("unknown option '" + arg + "'");
            if (taken != 1)
                return taken;
        }
    }
    if (options.m_Inputs.m_aFiles.empty())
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
    // Walking backwards makes below[index] final before it is added to the parent. With scope 1
    // inside root 0 and scope 2 inside 1, below[1] becomes 1, then below[0] becomes 2. Roots are
    // skipped because their m_nParent is just the default 0.
    for (std::size_t index = tree.Size(); index-- > 0;)
        if (tree.Scope(index).m_nLevel > 0)
            below[tree.Scope(index).m_nParent] += below[index] + 1;
    return below;
}

// Microseconds as milliseconds with three decimals, the form of the Leave lines.
std::string Milliseconds(long long microseconds)
{
    char text[32];
    // The padding keeps the zeros: 5 gives "0.005 ms". The value must not be negative, or both
    // parts would carry a sign.
    std::snprintf(text, sizeof text, "%lld.%03lld ms", microseconds / 1000, microseconds % 1000);
    return text;
}

// The children's total, for the time of the scope's own.
long long ChildrenTotal(const KOVLogScopeTree& tree, const KOVLogScope& scope)
{
    long long total = 0;
    // Direct children are enough: their totals already contain the time of the scopes inside them.
    for (std::size_t child : scope.m_aChildren)
        total += tree.Scope(child).m_nTotal;
    return total;
}

// "; total 1.234 ms, self 0.234 ms, mean 0.617 ms, max 0.900 ms", with the calls that had no
// time counted, or "; no time" when none had.
std::string TimeText(const KOVLogScopeTree& tree, const KOVLogScope& scope)
{
    // This also keeps the mean below from dividing by zero.
    if (!scope.m_nTimedCalls)
        return "; no time (no Leave line with a duration or with time stamps)";
    // Self can come out negative when inner calls were timed but a call of this scope was not, for
    // example one whose Leave line is missing; it is then shown as 0.
    const long long self = scope.m_nTotal - ChildrenTotal(tree, scope);
    std::string text = "; total " + Milliseconds(scope.m_nTotal) + ", self " +
                       Milliseconds(self < 0 ? 0 : self) + ", mean " +
                       Milliseconds(scope.m_nTotal / static_cast<long long>(scope.m_nTimedCalls)) +
                       ", max " + Milliseconds(scope.m_nMax);
    if (scope.m_nFromStamps)
        text += scope.m_nFromStamps == scope.m_nTimedCalls ? " (from time stamps)"
                                                          : " (partly from time stamps)";
    if (scope.m_nTimedCalls < scope.m_nCalls)
        text += ", " + std::to_string(scope.m_nCalls - scope.m_nTimedCalls) + " call(s) without time";
    return text;
}

// "! " marks a scope that holds an error or a warning.
void PrintLine(const KOVLogScopeTree& tree, const KOVLogScope& scope, std::size_t folded,
               bool time, std::string& out)
{
    // The counts include the inner scopes by now, so the mark shows on each scope from the root
    // down to the trouble, and on a folded scope that hides it.
    out += scope.HasTrouble() ? "! " : "  ";
    out.append(static_cast<std::size_t>(scope.m_nLevel) * 2, ' ');
    KOVLogAppendShown(out, scope.m_sName.empty() ? "(unnamed)" : scope.m_sName);
    if (!scope.m_sContext.empty()) {
        out += " (";
        KOVLogAppendShown(out, scope.m_sContext);
        out += ")";
    }
    // A root is never entered by an Enter line, so it has neither calls nor time to show.
    if (scope.m_nLevel > 0)
        out += " x" + std::to_string(scope.m_nCalls);
    out += ": " + CountsText(scope);
    if (time && scope.m_nLevel > 0)
        out += TimeText(tree, scope);
    if (folded)
        out += " [" + std::to_string(folded) + " scopes folded]";
    out += '\n';
}

// Depth first without recursion: a trace may nest deeper than the stack would allow.
void PrintTree(const KOVLogScopeTree& tree, std::size_t root, const TreeOptions& options,
               const std::vector<std::size_t>& below, KOVLogOutput& output)
{
    std::vector<std::size_t> pending = {root};
    std::vector<std::size_t> children;
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        const KOVLogScope& scope = tree.Scope(index);
        // A scope at the limit is still printed and only what lies below it is folded: --depth 1
        // shows the roots and their direct children.
        const bool fold = options.m_nDepth >= 0 && scope.m_nLevel >= options.m_nDepth;
        std::string line;
        PrintLine(tree, scope, fold ? below[index] : 0, options.m_bTime, line);
        output.Append(line);
        if (fold)
            continue;
        // A copy, because sorting must not change the order held in the tree.
        children = scope.m_aChildren;
        // Longest first; scopes of equal time keep the order of their first call.
        if (options.m_bSortByTime)
            std::stable_sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) {
                return tree.Scope(a).m_nTotal > tree.Scope(b).m_nTotal;
            });
        // Pushed in reverse so that the first child is on top of the stack: for children A and B,
        // A and everything inside it is printed before B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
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
        KOVLogEachRecord(options.m_Inputs.m_aFiles,
                         [&](const KOVLogRecord& record, const std::string&) { tree.Add(record); });
    if (status == kKOVLogFailure)
        return status;
    // Has to come after the last Add and before printing, and only once: a second run would add
    // the inner counts again.
    tree.AddUpCounts();
    // Scopes that began before the log cannot be placed: their inner scopes show one level
    // too high. Said, and the status tells, rather than passed over.
    int treeStatus = status;
    if (const unsigned long orphans = tree.LeavesWithoutEnter()) {
        std::fprintf(stderr,
                     "kovlog: %lu Leave line(s) without their Enter: the log begins inside "
                     "scopes, whose inner scopes are shown too high (a rotated log: read it "
                     "with its backups, --rotated FILE)\n",
                     orphans);
        // A status already set by reading the logs is kept; otherwise the orphans alone make it 1.
        treeStatus = status ? status : 1;
    }
    const std::vector<std::size_t> below = ScopesBelow(tree);
    KOVLogOutput output(stdout);
    bool shown = false;
    // The map is ordered by thread number, so "other threads" comes last, its key being the
    // largest long long.
    for (const auto& root : tree.Roots()) {
        if (options.m_nThread >= 0 && root.first != options.m_nThread)
            continue;
        PrintTree(tree, root.second, options, below, output);
        shown = true;
    }
    // A thread that shares the common root has no key of its own in Roots(), hence the longer
    // message. The exit status stays as it was.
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
    return treeStatus;
}
