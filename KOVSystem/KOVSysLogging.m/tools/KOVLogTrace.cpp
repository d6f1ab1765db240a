// SPDX-License-Identifier: MIT
// kovlog trace: the log as a trace of the Trace Event Format, which Perfetto's UI and
// chrome://tracing open: each scope a "B"/"E" pair on its thread's track, each other message
// an instant event. Written as the log is read; what is held is the open scopes of each
// thread.
//
// Time: each thread keeps a clock in microseconds that never goes back. A record with a time
// stamp sets it forward to the stamp (relative to the first stamp of the log); an Enter begins
// at it; a Leave ends at it, or at the Enter's time plus the Leave line's duration when that is
// later (so without stamps the scopes still have their lengths). A scope thus always ends
// within the scope around it.
#include "KOVLogCommand.h"
#include "KOVLogInput.h"

#include <unordered_map>

namespace {

struct OpenScope {
    long long m_nBegin;
};

struct ThreadTrack {
    long long m_nClock = 0;
    std::vector<OpenScope> m_aOpen;
};

// The first kThreadsKept threads keep their clock while no scope is open; later ones only
// while one is, so that memory stays bounded by the threads with open scopes.
const std::size_t kThreadsKept = 1000;

class TraceWriter {
public:
    explicit TraceWriter(KOVLogOutput& output) : m_rOutput(output) {}

    void Begin(const std::string& log)
    {
        std::string head = "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"log\":";
        KOVLogAppendJson(head, log);
        head += "},\"traceEvents\":[\n";
        head += "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":1,\"tid\":0,\"args\":{\"name\":";
        KOVLogAppendJson(head, log);
        head += "}}";
        m_rOutput.Append(head);
    }

    void Add(const KOVLogRecord& record)
    {
        ThreadTrack& track = Track(record.m_nThread);
        long long stamp = 0;
        if (KOVLogTimeMicroseconds(record.m_sTime, stamp)) {
            if (m_nOrigin < 0)
                m_nOrigin = stamp;
            if (stamp - m_nOrigin > track.m_nClock)
                track.m_nClock = stamp - m_nOrigin;
        }
        const std::size_t depth = static_cast<std::size_t>(record.m_nDepth < 0 ? 0 : record.m_nDepth);
        if (record.m_eType == KOVLogType::eEnter) {
            CloseDownTo(record.m_nThread, track, depth, "its Leave line is missing");
            WriteBegin(record, track.m_nClock);
            track.m_aOpen.push_back({track.m_nClock});
        } else if (record.m_eType == KOVLogType::eLeave) {
            if (track.m_aOpen.size() > depth) {
                CloseDownTo(record.m_nThread, track, depth + 1, "its Leave line is missing");
                const long long begin = track.m_aOpen.back().m_nBegin;
                if (record.m_nDuration >= 0 && begin + record.m_nDuration > track.m_nClock)
                    track.m_nClock = begin + record.m_nDuration;
                WriteEnd(record.m_nThread, track.m_nClock, &record, nullptr);
                track.m_aOpen.pop_back();
            }
        } else {
            WriteInstant(record, track.m_nClock);
        }
        if (track.m_aOpen.empty() && m_aTracks.size() > kThreadsKept)
            m_aTracks.erase(record.m_nThread);
    }

    // Scopes still open end at their thread's last record.
    void End()
    {
        for (auto& entry : m_aTracks)
            CloseDownTo(entry.first, entry.second, 0,
                        "still open at the end of the log (a crash, or a log cut short)");
        m_rOutput.Append("\n]}\n", 4);
    }

private:
    ThreadTrack& Track(long long thread)
    {
        auto found = m_aTracks.find(thread);
        if (found != m_aTracks.end())
            return found->second;
        ThreadTrack& track = m_aTracks[thread];
        std::string meta = ",\n{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":1,\"tid\":" +
                           std::to_string(thread) + ",\"args\":{\"name\":\"" +
                           (thread ? "thread " + std::to_string(thread) : std::string("log")) +
                           "\"}}";
        if (m_aNamed.size() < kThreadsKept && m_aNamed.emplace(thread, true).second)
            m_rOutput.Append(meta);
        return track;
    }

    void CloseDownTo(long long thread, ThreadTrack& track, std::size_t depth, const char* why)
    {
        while (track.m_aOpen.size() > depth) {
            WriteEnd(thread, track.m_nClock, nullptr, why);
            track.m_aOpen.pop_back();
        }
    }

    void Start(const char* phase, long long thread, long long time)
    {
        m_sEvent = ",\n{\"ph\":\"";
        m_sEvent += phase;
        m_sEvent += "\",\"pid\":1,\"tid\":" + std::to_string(thread) +
                    ",\"ts\":" + std::to_string(time);
    }

    void AddNames(const KOVLogRecord& record)
    {
        if (record.m_bHasNames) {
            Field("framework", record.m_sFramework);
            Field("module", record.m_sModule);
            Field("class", record.m_sClass);
            Field("function", record.m_sFunction);
        }
    }

    void Field(const char* key, const std::string& value)
    {
        m_sEvent += ",\"";
        m_sEvent += key;
        m_sEvent += "\":";
        KOVLogAppendJson(m_sEvent, value);
    }

    void Finish()
    {
        m_sEvent += "}}";
        m_rOutput.Append(m_sEvent);
    }

    void WriteBegin(const KOVLogRecord& enter, long long time)
    {
        Start("B", enter.m_nThread, time);
        m_sEvent += ",\"cat\":\"scope\",\"name\":";
        KOVLogAppendJson(m_sEvent, enter.m_sText.size() > 6 ? enter.m_sText.substr(6) : "");
        m_sEvent += ",\"args\":{\"log_line\":" + std::to_string(enter.m_nLogLine);
        AddNames(enter);
        Finish();
    }

    // A Leave line's end, with its duration; or the end of a scope without one, marked.
    void WriteEnd(long long thread, long long time, const KOVLogRecord* leave, const char* why)
    {
        Start("E", thread, time);
        if (leave) {
            m_sEvent += ",\"args\":{\"leave_line\":" + std::to_string(leave->m_nLogLine);
            if (leave->m_nDuration >= 0)
                m_sEvent += ",\"duration_us\":" + std::to_string(leave->m_nDuration);
        } else {
            m_sEvent += ",\"args\":{\"unfinished\":true";
            Field("why", why);
        }
        Finish();
    }

    void WriteInstant(const KOVLogRecord& record, long long time)
    {
        Start("i", record.m_nThread, time);
        m_sEvent += ",\"s\":\"t\",\"cat\":\"";
        m_sEvent += KOVLogTypeWord(record.m_eType);
        m_sEvent += "\",\"name\":";
        // The first line, shortened: the whole text is an argument.
        const std::size_t end = record.m_sText.find('\n');
        KOVLogAppendJson(m_sEvent, record.m_sText.substr(0, end < 100 ? end : 100));
        m_sEvent += ",\"args\":{\"type\":\"";
        m_sEvent += KOVLogTypeWord(record.m_eType);
        m_sEvent += "\",\"log_line\":" + std::to_string(record.m_nLogLine);
        Field("text", record.m_sText);
        AddNames(record);
        if (record.m_bHasLocation) {
            Field("file", record.m_sFile);
            if (record.m_bLineKnown)
                m_sEvent += ",\"line\":" + std::to_string(record.m_nLine);
        }
        Finish();
    }

    KOVLogOutput& m_rOutput;
    std::unordered_map<long long, ThreadTrack> m_aTracks;
    std::unordered_map<long long, bool> m_aNamed;
    long long m_nOrigin = -1;
    std::string m_sEvent;
};

}  // namespace

int KOVLogTrace(const std::vector<std::string>& args)
{
    KOVLogInputs inputs;
    std::string out;
    std::FILE* file = nullptr;
    if (const int status =
            KOVLogOpenOutputOfLogs(args, "trace", "trace", "TRACE.json", inputs, out, file))
        return status;
    int status;
    bool written;
    {
        KOVLogOutput output(file);
        TraceWriter writer(output);
        writer.Begin(inputs.m_aFiles.back());
        status = KOVLogEachRecord(inputs.m_aFiles, [&](const KOVLogRecord& record,
                                                       const std::string&) { writer.Add(record); });
        writer.End();
        written = output.Flush();
    }
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "kovlog: cannot write %s\n", out.c_str());
        return kKOVLogFailure;
    }
    return status;
}
