// SPDX-License-Identifier: MIT
// kovlog html: one self-contained page of the log: the messages, the scope tree, filters,
// search and charts. The messages are streamed into the page as they are read; only the
// names (sources, files) and the scope tree are held until the end.
#include "KOVLogCommand.h"
#include "KOVLogHtmlPage.h"
#include "KOVLogInput.h"
#include "KOVLogScopeTree.h"

#include <cstring>
#include <unordered_map>

namespace {

// Each distinct name once, referred to by its number.
class Names {
public:
    // Numbers run from 0 in the order of first use and equal the name's place in All(): "A::B",
    // "x.cpp", "A::B" give 0, 1, 0.
    long Of(const std::string& name)
    {
        const auto found = m_aIndex.find(name);
        if (found != m_aIndex.end())
            return found->second;
        m_aNames.push_back(name);
        m_aIndex.emplace(name, static_cast<long>(m_aNames.size() - 1));
        return static_cast<long>(m_aNames.size() - 1);
    }
    const std::vector<std::string>& All() const { return m_aNames; }

private:
    // The map finds a name's number, the vector keeps the order; Of() adds to both together, or
    // the numbers would no longer fit.
    std::unordered_map<std::string, long> m_aIndex;
    std::vector<std::string> m_aNames;
};

// A list of the page's data as JSON arrays, each in a script element of its own and each short
// enough to be one string of the browser's (which takes about 512 Mi characters at most); the
// page joins them.
class Blocks {
public:
    Blocks(KOVLogOutput& output, const char* kind) : m_rOutput(output), m_pKind(kind) {}
    // One item, ending in ",\n".
    void Add(const std::string& item)
    {
        if (m_bOpen && m_nSize + item.size() > kBlockSize)
            End();
        if (!m_bOpen) {
            m_rOutput.Append("<script type=\"application/json\" data-kind=\"" +
                             std::string(m_pKind) + "\">[\n");
            m_bOpen = true;
            m_nSize = 0;
        }
        m_rOutput.Append(item);
        m_nSize += item.size();
    }
    // Closes the last block; a list without items still has one.
    void End()
    {
        if (!m_bOpen)
            Add(std::string());
        m_rOutput.Append("null]</script>\n");
        m_bOpen = false;
    }

private:
    static const std::size_t kBlockSize = 64u << 20;
    KOVLogOutput& m_rOutput;
    const char* m_pKind;
    bool m_bOpen = false;
    std::size_t m_nSize = 0;
};

// The source a message is filtered by: framework and module, or what the tag tells.
std::string SourceOf(const KOVLogRecord& record)
{
    if (record.m_bHasNames)
        return record.m_sFramework + "::" + record.m_sModule;
    if (record.m_bHasContext)
        return record.m_sTagFramework + "... (no context line)";
    return "(no context)";
}

void AppendNumber(std::string& out, long long value)
{
    out += std::to_string(value);
    out += ',';
}

// [type, source, context, file, line, thread, time, scope, log line, depth, text, duration,
// class, function]: the duration in microseconds (-1: none), class and function as names.
void AppendRecord(std::string& out, const KOVLogRecord& record, std::size_t scope, Names& names)
{
    out += '[';
    AppendNumber(out, static_cast<long long>(record.m_eType));
    AppendNumber(out, names.Of(SourceOf(record)));
    AppendNumber(out, record.m_bHasNames
                          ? names.Of(record.m_sFramework + "::" + record.m_sModule +
                                     "::" + record.m_sClass + "::" + record.m_sFunction)
                          : -1);
    AppendNumber(out, record.m_bHasLocation ? names.Of(record.m_sFile) : -1);
    AppendNumber(out, record.m_bLineKnown ? record.m_nLine : -1);
    AppendNumber(out, record.m_nThread);
    KOVLogAppendJson(out, record.m_sTime, true);
    out += ',';
    AppendNumber(out, static_cast<long long>(scope));
    AppendNumber(out, static_cast<long long>(record.m_nLogLine));
    AppendNumber(out, record.m_nDepth);
    KOVLogAppendJson(out, record.m_sText, true);
    out += ',';
    AppendNumber(out, record.m_nDuration);
    AppendNumber(out, record.m_bHasNames ? names.Of(record.m_sClass) : -1);
    out += std::to_string(record.m_bHasNames ? names.Of(record.m_sFunction) : -1);
    out += "],\n";
}

void AppendScope(std::string& out, const KOVLogScope& scope)
{
    out += '[';
    KOVLogAppendJson(out, scope.m_sName, true);
    out += ',';
    KOVLogAppendJson(out, scope.m_sContext, true);
    out += ',';
    AppendNumber(out, static_cast<long long>(scope.m_nParent));
    AppendNumber(out, scope.m_nLevel);
    AppendNumber(out, static_cast<long long>(scope.m_nCalls));
    out += '[';
    for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type)
        out += (type ? "," : "") + std::to_string(scope.m_aCounts[type]);
    // Then its total time in microseconds and the calls it counts.
    out += "]," + std::to_string(scope.m_nTotal) + "," + std::to_string(scope.m_nTimedCalls);
    out += "],\n";
}

// The names and the scope tree, after the messages, then the log's name, the type words and
// the roots of the tree.
void AppendTables(KOVLogOutput& output, const std::string& log, const Names& names,
                  const KOVLogScopeTree& tree)
{
    std::string item;
    Blocks nameBlocks(output, "names");
    for (const std::string& name : names.All()) {
        item.clear();
        KOVLogAppendJson(item, name, true);
        nameBlocks.Add(item += ",\n");
    }
    nameBlocks.End();
    Blocks scopeBlocks(output, "scopes");
    for (std::size_t i = 0; i < tree.Size(); ++i) {
        item.clear();
        AppendScope(item, tree.Scope(i));
        scopeBlocks.Add(item);
    }
    scopeBlocks.End();
    // The page is titled by the file's name as it was given.
    std::string out = "<script id=\"kov-tables\" type=\"application/json\">{\"log\":";
    KOVLogAppendJson(out, log, true);
    out += ",\n\"types\":[";
    for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type) {
        out += type ? "," : "";
        KOVLogAppendJson(out, KOVLogTypeWord(static_cast<KOVLogType>(type)), true);
    }
    out += "],\n\"roots\":[";
    bool first = true;
    for (const auto& root : tree.Roots()) {
        out += first ? "[" : ",[";
        out += std::to_string(root.first) + "," + std::to_string(root.second) + "]";
        first = false;
    }
    output.Append(out += "]}");
}

}  // namespace

int KOVLogHtml(const std::vector<std::string>& args)
{
    KOVLogInputs inputs;
    std::string report;
    std::FILE* file = nullptr;
    if (const int status =
            KOVLogOpenOutputOfLogs(args, "html", "report", "REPORT.html", inputs, report, file))
        return status;
    const std::string& log = inputs.m_aFiles.back();
    Names names;
    KOVLogScopeTree tree;
    bool written;
    int status;
    {
        KOVLogOutput output(file);
        output.Append(kKOVLogHtmlHead, std::strlen(kKOVLogHtmlHead));
        Blocks records(output, "records");
        std::string text;
        status = KOVLogEachRecord(inputs.m_aFiles, [&](const KOVLogRecord& record,
                                                       const std::string&) {
            text.clear();
            AppendRecord(text, record, tree.Add(record), names);
            records.Add(text);
        });
        records.End();
        tree.AddUpCounts();
        AppendTables(output, log, names, tree);
        output.Append(kKOVLogHtmlTail, std::strlen(kKOVLogHtmlTail));
        written = output.Flush();
    }
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "kovlog: cannot write %s\n", report.c_str());
        return kKOVLogFailure;
    }
    return status;
}
