// kovlog html: one self-contained page of the log: the messages, the scope tree, filters,
// search and charts. The messages are streamed into the page as they are read; only the
// names (sources, files) and the scope tree are held until the end.
#include "KOVLogCommand.h"
#include "KOVLogHtmlPage.h"
#include "KOVLogScopeTree.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace {

// Each distinct name once, referred to by its number.
class Names {
public:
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
    std::unordered_map<std::string, long> m_aIndex;
    std::vector<std::string> m_aNames;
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

void AppendNumber(std::string& out, long value)
{
    out += std::to_string(value);
    out += ',';
}

// [type, source, context, file, line, thread, time, scope, log line, depth, text]
void AppendRecord(std::string& out, const KOVLogRecord& record, std::size_t scope, Names& names)
{
    out += '[';
    AppendNumber(out, static_cast<long>(record.m_eType));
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
    AppendNumber(out, static_cast<long>(scope));
    AppendNumber(out, static_cast<long>(record.m_nLogLine));
    AppendNumber(out, record.m_nDepth);
    KOVLogAppendJson(out, record.m_sText, true);
    out += "],\n";
}

void AppendScope(std::string& out, const KOVLogScope& scope)
{
    out += '[';
    KOVLogAppendJson(out, scope.m_sName, true);
    out += ',';
    KOVLogAppendJson(out, scope.m_sContext, true);
    out += ',';
    AppendNumber(out, static_cast<long>(scope.m_nParent));
    AppendNumber(out, scope.m_nLevel);
    AppendNumber(out, static_cast<long>(scope.m_nCalls));
    out += '[';
    for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type)
        out += (type ? "," : "") + std::to_string(scope.m_aCounts[type]);
    out += "]],\n";
}

// The names, the type words and the scope tree, after the messages.
void AppendTables(std::string& out, const std::string& log, const Names& names,
                  const KOVLogScopeTree& tree)
{
    // The page is titled by the file's name as it was given.
    out += "{\"log\":";
    KOVLogAppendJson(out, log, true);
    out += ",\n\"types\":[";
    for (int type = 0; type < static_cast<int>(KOVLogType::eCount); ++type) {
        out += type ? "," : "";
        KOVLogAppendJson(out, KOVLogTypeWord(static_cast<KOVLogType>(type)), true);
    }
    out += "],\n\"names\":[";
    for (std::size_t i = 0; i < names.All().size(); ++i) {
        out += i ? ",\n" : "";
        KOVLogAppendJson(out, names.All()[i], true);
    }
    out += "],\n\"scopes\":[\n";
    for (std::size_t i = 0; i < tree.Size(); ++i)
        AppendScope(out, tree.Scope(i));
    out += "null],\n\"roots\":[";
    bool first = true;
    for (const auto& root : tree.Roots()) {
        out += first ? "[" : ",[";
        out += std::to_string(root.first) + "," + std::to_string(root.second) + "]";
        first = false;
    }
    out += "]}";
}

int ParseOptions(const std::vector<std::string>& args, std::string& log, std::string& report)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 == args.size())
                return KOVLogUsageError("-o needs a file name");
            report = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return KOVLogUsageError("unknown option '" + args[i] + "'");
        } else if (!log.empty()) {
            return KOVLogUsageError("html reads one log file");
        } else {
            log = args[i];
        }
    }
    if (log.empty() || report.empty())
        return KOVLogUsageError("html needs a log file and -o REPORT.html");
    return 0;
}

}  // namespace

int KOVLogHtml(const std::vector<std::string>& args)
{
    std::string log;
    std::string report;
    if (const int usage = ParseOptions(args, log, report))
        return usage;
    std::FILE* file = std::fopen(report.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "kovlog: cannot write %s: %s\n", report.c_str(), std::strerror(errno));
        return kKOVLogFailure;
    }
    Names names;
    KOVLogScopeTree tree;
    bool written;
    int status;
    {
        KOVLogOutput output(file);
        output.Append(kKOVLogHtmlHead, std::strlen(kKOVLogHtmlHead));
        std::string text;
        status = KOVLogEachRecord({log}, [&](const KOVLogRecord& record, const std::string&) {
            text.clear();
            AppendRecord(text, record, tree.Add(record), names);
            output.Append(text);
        });
        output.Append(kKOVLogHtmlMiddle, std::strlen(kKOVLogHtmlMiddle));
        text.clear();
        AppendTables(text, log, names, tree);
        output.Append(text);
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
