// kovlog read: every message of the log files as one line of JSON.
#include "KOVLogCommand.h"

namespace {

void AppendField(std::string& out, const char* name, const std::string& value)
{
    out += ",\"";
    out += name;
    out += "\":";
    KOVLogAppendJson(out, value);
}

void AppendNumber(std::string& out, const char* name, long value)
{
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

// Fields that a message does not carry are left out rather than given empty.
void AppendRecord(std::string& out, const KOVLogRecord& record, const std::string& log)
{
    out += "{\"log\":";
    KOVLogAppendJson(out, log);
    AppendNumber(out, "log_line", static_cast<long>(record.m_nLogLine));
    out += ",\"type\":\"";
    out += KOVLogTypeWord(record.m_eType);
    out += '"';
    AppendField(out, "tag", record.m_sTag);
    if (record.m_nThread)
        AppendNumber(out, "thread", record.m_nThread);
    if (!record.m_sTime.empty())
        AppendField(out, "time", record.m_sTime);
    if (record.m_bHasNames) {
        AppendField(out, "framework", record.m_sFramework);
        AppendField(out, "module", record.m_sModule);
        AppendField(out, "class", record.m_sClass);
        AppendField(out, "function", record.m_sFunction);
    }
    if (record.m_bHasLocation) {
        AppendField(out, "file", record.m_sFile);
        if (record.m_bLineKnown)
            AppendNumber(out, "line", record.m_nLine);
    }
    if (record.m_nDepth >= 0)
        AppendNumber(out, "depth", record.m_nDepth);
    AppendField(out, "text", record.m_sText);
    out += "}\n";
}

}  // namespace

int KOVLogRead(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-')
            return KOVLogUsageError("unknown option '" + arg + "'");
    if (args.empty())
        return KOVLogUsageError("read needs a log file");
    KOVLogOutput output(stdout);
    const int status =
        KOVLogEachRecord(args, [&](const KOVLogRecord& record, const std::string& log) {
            AppendRecord(output.Buffer(), record, log);
            output.Written();
        });
    if (!output.Flush()) {
        std::fprintf(stderr, "kovlog: cannot write the output\n");
        return kKOVLogFailure;
    }
    return status;
}
