// SPDX-License-Identifier: MIT
// Emitting a message: tag, location, context line, wrapping, and the three devices.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogSinks.h"
#include "KOVSysLogThread.h"
#include "KOVSysLogTime.h"
#include "KOVSysLogTimeForm.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstdio>
#include <cstring>

namespace {

const int kIndent = 10;
const int kConsoleWidth = 79;
const int kWideWidth = 32000;

// Joins a few texts with one allocation.
class TextJoiner {
public:
    void Add(const char* text)
    {
        m_aPiece[m_nCount] = text;
        m_aLength[m_nCount] = std::strlen(text);
        m_nTotal += m_aLength[m_nCount++];
    }
    char* Join() const
    {
        char* joined = static_cast<char*>(KOVSysMemAlloc(m_nTotal + 1));
        if (!joined)
            return nullptr;
        char* cur = joined;
        for (int i = 0; i < m_nCount; ++i) {
            std::memcpy(cur, m_aPiece[i], m_aLength[i]);
            cur += m_aLength[i];
        }
        *cur = '\0';
        return joined;
    }
    int Count() const { return m_nCount; }
    // The first count texts one after the other in area, which has room for them.
    void JoinFirst(int count, char* area) const
    {
        for (int i = 0; i < count; ++i) {
            std::memcpy(area, m_aPiece[i], m_aLength[i]);
            area += m_aLength[i];
        }
        *area = '\0';
    }

private:
    const char* m_aPiece[16];
    std::size_t m_aLength[16];
    int m_nCount = 0;
    std::size_t m_nTotal = 0;
};

// The device text without the indent of its first line, which the tag replaces; never past
// the end of a shorter text.
const char* AfterIndent(const char* text)
{
    const char* body = text;
    for (int skipped = 0; skipped < kIndent && *body == ' '; ++skipped)
        ++body;
    return body;
}

// The clear request last used up; under the emission lock.
unsigned g_nClearDone = 0;

// A clear request is used up by the first message routed to the file, opened or not.
void WriteLogfile(const KOVSysLogSettings& settings, const char* tag, const char* body)
{
    const bool clear = settings.m_bClearLogfile && settings.m_nClearRequest != g_nClearDone;
    if (settings.m_bClearLogfile)
        g_nClearDone = settings.m_nClearRequest;
    if (settings.m_sLogfile.IsEmpty())
        return;
    const KOVSysLogfileTarget target = {settings.m_sLogfile.Get(), settings.m_nLogfileMaxSize,
                                         settings.m_nLogfileBackups, settings.m_bQuiet != 0,
                                         KOVSysLogSettings::ViewGeneration()};
    KOVSysWriteLogfile(target, clear, tag, body);
}

// The ten-character tag: "KOV-", the type letter, then "-" and the first three characters of
// the framework padded with blanks to four, or five blanks without a context.
void BuildTag(char (&tag)[11], char letter, const char* framework)
{
    std::memcpy(tag, "KOV-", 4);
    tag[4] = letter;
    if (!framework) {
        std::memcpy(tag + 5, "     ", 5);
    } else {
        tag[5] = '-';
        int i = 0;
        // A control character would break the line of the tag.
        for (; i < 3 && framework[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(framework[i]);
            tag[6 + i] = c < 32 || c == 127 ? '?' : framework[i];
        }
        for (; i < 4; ++i)
            tag[6 + i] = ' ';
    }
    tag[10] = '\0';
}

// The markers that open the first line when the settings ask for them: the time stamp, then
// the thread number.
void AddMarkers(TextJoiner& joiner, const KOVSysLogSettings& settings, char (&stamp)[40],
                char (&thread)[16])
{
    if (settings.m_bTimestamp) {
        KOVSysLogMessageTime(stamp, settings.m_bOdtSyslog != 0,
                             settings.m_bTimestamp == kKOVSysLogStampMicroseconds);
        joiner.Add(stamp);
    }
    if (settings.m_bThreadId) {
        std::snprintf(thread, sizeof thread, "[T%u] ", KOVSysLogThreadNumber());
        joiner.Add(thread);
    }
}

void AddContextLine(TextJoiner& joiner, const KOVSysLogRecord& record)
{
    joiner.Add(record.m_pFramework);
    joiner.Add("::");
    joiner.Add(record.m_pModule);
    joiner.Add("::");
    joiner.Add(record.m_pClass);
    joiner.Add("::");
    joiner.Add(record.m_pFunction);
    joiner.Add("\n");
}

// Writes each device copy whole, then hands the message to the sinks; the emission lock keeps
// other messages out meanwhile.
void WriteDevices(const KOVSysLogSettings& settings, const KOVSysLogRecord& record,
                  const KOVSysLogDevices& devices, bool sinks, const char* tag, const char* text)
{
    KOVSysLogString narrow;
    KOVSysLogString wide;
    if (devices.m_bConsole)
        narrow.Adopt(KOVSysReflowText(text, kIndent, kConsoleWidth));
    if (devices.m_bDebug || devices.m_bFile || sinks)
        wide.Adopt(KOVSysReflowText(text, kIndent, kWideWidth));
    // Without memory for a reflowed copy a device gets the text unwrapped.
    const char* wideText = wide.Get() ? wide.Get() : text;
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogEmissionLock());
    if (devices.m_bDebug) {
        KOVSysDebugOutput(tag);
        KOVSysDebugOutput(AfterIndent(wideText));
    }
    if (devices.m_bFile)
        WriteLogfile(settings, tag, AfterIndent(wideText));
    if (devices.m_bConsole) {
        // Without memory for its own copy the console gets the wide text.
        std::fputs(tag, stdout);
        std::fputs(AfterIndent(narrow.Get() ? narrow.Get() : wideText), stdout);
        std::fflush(stdout);
    }
    // A sink added since the decision gets the next message: this one's text is not made for it.
    if (sinks)
        KOVSysLogSinksDeliver(record, tag, AfterIndent(wideText));
}

}  // namespace

void KOVSysLogEmit(const KOVSysLogRecord& record, const KOVSysLogSettings& settings)
{
    KOVSysLogCrashCoverThread();
    // Nothing is built for a message that reaches no device and no sink; its thread still
    // takes its number in the order of first use, as the marker would have.
    const KOVSysLogDevices devices = KOVSysLogRoute(settings, record.m_eType, record.m_bOrphan);
    const bool sinks = KOVSysLogSinksWant(record.m_eType);
    if (!devices.m_bDebug && !devices.m_bFile && !devices.m_bConsole && !sinks) {
        if (settings.m_bThreadId)
            KOVSysLogThreadNumber();
        return;
    }
    const KOVSysLogConfig::eMessageType type = record.m_eType;
    const bool hasContext = record.m_pFramework != nullptr;
    const char* framework = hasContext ? record.m_pFramework : "";

    char tag[11];
    if (record.m_bOrphan)
        BuildTag(tag, '?', nullptr);
    else
        BuildTag(tag, KOVSysLogTypeChar(type)[0], hasContext ? framework : nullptr);

    char stamp[40];
    char thread[16];
    char line[16];
    TextJoiner joiner;
    AddMarkers(joiner, settings, stamp, thread);
    const int markers = joiner.Count();
    if (record.m_bOrphan) {
        joiner.Add("Internal error in logging");
    } else {
        const bool missing = type == KOVSysLogConfig::eMissing;
        if (missing)
            joiner.Add("MISSING at ");
        if (settings.m_bShowLoc || missing) {
            if (const char* file = record.m_pFile) {
                if (settings.m_bOdtSyslog) {
                    joiner.Add("<file>(<line>)\n ");
                } else {
                    std::snprintf(line, sizeof line, "%d", record.m_nLine);
                    joiner.Add(file);
                    joiner.Add("(");
                    joiner.Add(line);
                    joiner.Add(")\n ");
                }
            }
            if (hasContext && framework[0] != '?')
                AddContextLine(joiner, record);
        }
    }
    joiner.Add(record.m_pText);

    // The built text is the message's own when nothing stands before it; each device copy is
    // reflowed straight from it.
    KOVSysLogString joined;
    const char* text = record.m_pText;
    if (joiner.Count() > 1) {
        joined.Adopt(joiner.Join());
        text = joined.Get();
    }
    if (text) {
        WriteDevices(settings, record, devices, sinks, tag, text);
        return;
    }
    // Without a block for the joined lines (a long text when memory is short) the message
    // still goes out: the tag and the markers from an area of their own, then its own text.
    // What stood between them, its location and context line, is left out, and a notice
    // (for any message but a notice) says so.
    char head[sizeof tag + sizeof stamp + sizeof thread];
    std::memcpy(head, tag, sizeof tag);
    joiner.JoinFirst(markers, head + sizeof tag - 1);
    WriteDevices(settings, record, devices, sinks, head, record.m_pText);
    if (joiner.Count() > markers + 1 && type != KOVSysLogConfig::eInternal)
        KOVSysLogNotice(__FILE__, __LINE__,
                        "Logmsg: no memory for a message of %lu characters - written without "
                        "its location.",
                        static_cast<unsigned long>(std::strlen(record.m_pText)));
}

KOVSysLogDevices KOVSysLogRoute(const KOVSysLogSettings& settings,
                                KOVSysLogConfig::eMessageType type, bool orphan)
{
    if (!orphan && (type == KOVSysLogConfig::eInternal || type == KOVSysLogConfig::eMissing))
        return KOVSysLogDevices{true, true, !settings.m_bQuiet};
    return KOVSysLogDevices{settings.m_aOutEnabled[KOVSysLogConfig::eDebugout] != 0,
                            settings.m_aOutEnabled[KOVSysLogConfig::eFile] &&
                                !settings.m_sLogfile.IsEmpty(),
                            settings.m_aOutEnabled[KOVSysLogConfig::eConsole] != 0};
}

void KOVSysLogBuffer::Emit(const KOVSysLogSettings& settings)
{
    if (!HasText())
        return;
    Append('\0');
    KOVSysLogRecord record = {KOVSysLogConfig::eError,
                              m_pMsg == nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              0,
                              m_pData,
                              m_nDuration};
    if (m_pMsg) {
        record.m_eType = m_pMsg->m_eType;
        if (KOVSysLocalLogPrivate* context = m_pMsg->m_pContext) {
            record.m_pFramework = KOVSysLocalLogPrivate::GetFramework(context);
            record.m_pModule = KOVSysLocalLogPrivate::GetModule(context);
            record.m_pClass = KOVSysLocalLogPrivate::GetClass(context);
            record.m_pFunction = KOVSysLocalLogPrivate::GetFunction(context);
        }
        record.m_pFile = m_pMsg->GetFile();
        record.m_nLine = m_pMsg->m_nLine;
    }
    KOVSysLogEmit(record, settings);
    Rewind();
}
