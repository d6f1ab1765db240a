// SPDX-License-Identifier: MIT
// Writing a completed record: tag, location, context line, wrapping, the devices and the sinks.
#include "KOVSysLogCapture.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogSinks.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThread.h"
#include "KOVSysLogTime.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const int kIndent = static_cast<int>(kKOVSysTagWidth);

// Room on the stack for a message's joined text and for its wide copy, so that a message of
// the usual length takes no heap block on its way to the devices; a longer one takes one.
const std::size_t kJoinArea = 1024;
const std::size_t kWideArea = 2048;

// Copies count bytes, between one Word and two, by two moves of a Word that overlap.
template <typename Word>
void CopyByTwoWords(char* to, const char* from, std::size_t count)
{
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
}

// Copies a piece of a message's text: most are a few bytes long, which a call of memcpy would
// cost more than, and are copied by a few moves of fixed size.
void CopyPiece(char* to, const char* from, std::size_t count)
{
    if (count >= 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        CopyByTwoWords<std::uint64_t>(to, from, count);
    } else if (count >= 4) {
        CopyByTwoWords<std::uint32_t>(to, from, count);
    } else if (count) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// Joins a few texts, in an area of the caller's or with one allocation.
class TextJoiner {
public:
    void Add(const char* text) { Add(text, std::strlen(text)); }
    // A text of the library's own, whose length is known where it is written.
    template <std::size_t kSize> void AddLiteral(const char (&text)[kSize])
    {
        Add(text, kSize - 1);
    }
    void Add(const char* text, std::size_t length)
    {
        m_aPiece[m_nCount] = text;
        m_aLength[m_nCount] = length;
        m_nTotal += length;
        ++m_nCount;
    }
    char* Join() const
    {
        char* joined = static_cast<char*>(KOVSysMemAlloc(m_nTotal + 1));
        if (joined)
            JoinFirst(m_nCount, joined);
        return joined;
    }
    // The texts joined in area when they fit in its size, else in a block that owner takes;
    // null without memory.
    const char* JoinInto(char* area, std::size_t size, KOVSysLogString& owner) const
    {
        if (m_nTotal < size) {
            JoinFirst(m_nCount, area);
            return area;
        }
        owner.Adopt(Join());
        return owner.Get();
    }
    int Count() const { return m_nCount; }
    // The length of the texts added.
    std::size_t Length() const { return m_nTotal; }
    // The first count texts one after the other in area, which has room for them.
    void JoinFirst(int count, char* area) const
    {
        for (int i = 0; i < count; ++i) {
            CopyPiece(area, m_aPiece[i], m_aLength[i]);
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

// The decimal digits of value, with a minus sign when negative, and a terminator: what "%d"
// writes, without a formatter's cost on every located message. area has room for any int.
// Answers the length.
std::size_t FormatDecimal(int value, char (&area)[16])
{
    // Counted as unsigned, so that the most negative value has a magnitude.
    const unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char* at = area;
    if (value < 0)
        *at++ = '-';
    const std::size_t length = KOVSysDigitsOf<10>(magnitude, "0123456789", at);
    at[length] = '\0';
    return static_cast<std::size_t>(at - area) + length;
}

// The device text without the indent of its first line, which the tag replaces; never past
// the end of a shorter text.
const char* AfterIndent(const char* text)
{
    const char* body = text;
    for (int skipped = 0; skipped < kIndent && *body == ' '; ++skipped)
        ++body;
    return body;
}

void WriteLogfile(const KOVSysLogSettings& settings, const char* tag, const char* body,
                  KOVSysLogfileBatcher batcher)
{
    const KOVSysLogfileTarget target = {settings.m_sLogfile.Text(),
                                         settings.m_nLogfileMaxSize,
                                         settings.m_nLogfileBackups,
                                         settings.m_bQuiet != 0,
                                         KOVSysLogSettings::ViewGeneration(),
                                         settings.m_bClearLogfile != 0,
                                         settings.m_nClearRequest};
    if (!batcher || !batcher(target, tag, body))
        KOVSysWriteLogfile(target, tag, body);
}


// The markers that open the first line when the settings ask for them: the time stamp, then
// the thread number.
void AddMarkers(TextJoiner& joiner, const KOVSysLogSettings& settings,
                const KOVSysLogRecord& record, char (&thread)[16])
{
    if (settings.m_bTimestamp)
        joiner.Add(record.m_aTime);
    if (settings.m_bThreadId) {
        std::snprintf(thread, sizeof thread, "[T%u] ", record.m_nThread);
        joiner.Add(thread);
    }
}

void AddContextLine(TextJoiner& joiner, const KOVSysLogRecord& record)
{
    joiner.Add(record.m_pFramework);
    joiner.AddLiteral("::");
    joiner.Add(record.m_pModule);
    joiner.AddLiteral("::");
    joiner.Add(record.m_pClass);
    joiner.AddLiteral("::");
    joiner.Add(record.m_pFunction);
    joiner.AddLiteral("\n");
}

// What each writer of the table is handed: the message's record, its tag, and its text as the
// wide devices and the console have it, each without the indent of its first line, which the
// tag replaces.
struct DeviceCopy {
    const KOVSysLogSettings& m_Settings;
    const KOVSysLogRecord& m_Record;
    KOVSysLogfileBatcher m_pBatcher;
    const char* m_pTag;
    const char* m_pWide;
    const char* m_pNarrow;
};

void WriteDebugChannel(const DeviceCopy& copy)
{
    KOVSysDebugOutput(copy.m_pTag);
    KOVSysDebugOutput(copy.m_pWide);
}

void WriteFile(const DeviceCopy& copy)
{
    WriteLogfile(copy.m_Settings, copy.m_pTag, copy.m_pWide, copy.m_pBatcher);
}

// A message for the log file alone, whose wide copy is in an area of its own: written as one
// piece where the tag can take the place of the indent that opens the copy.
void WriteFileAlone(const KOVSysLogSettings& settings, KOVSysLogfileBatcher batcher,
                    const char* tag, char* wide)
{
    const char* body = AfterIndent(wide);
    if (body != wide + kIndent || std::strlen(tag) != kKOVSysTagWidth) {
        WriteLogfile(settings, tag, body, batcher);
        return;
    }
    std::memcpy(wide, tag, kKOVSysTagWidth);
    WriteLogfile(settings, "", wide, batcher);
}

void WriteConsole(const DeviceCopy& copy)
{
    std::fputs(copy.m_pTag, stdout);
    std::fputs(copy.m_pNarrow, stdout);
    std::fflush(stdout);
}

// A sink added since the decision gets the next message: this one's text is not made for it.
void WriteSinks(const DeviceCopy& copy)
{
    KOVSysLogSinksDeliver(copy.m_Record, copy.m_pTag, copy.m_pWide);
}

// The writers of a message, in the order it is written to them.
enum Writer { eWriterDebug, eWriterFile, eWriterConsole, eWriterSinks, eWriterCount };
void (*const kWriters[eWriterCount])(const DeviceCopy&) = {WriteDebugChannel, WriteFile,
                                                           WriteConsole, WriteSinks};

// The writers of the table that a message goes to: its devices, then the sinks.
struct Writers {
    bool m_aOn[eWriterCount];

    bool Only(Writer writer) const
    {
        for (int i = 0; i < eWriterCount; ++i)
            if (m_aOn[i] != (i == writer))
                return false;
        return true;
    }
};

Writers RouteWriters(const KOVSysLogDevices& devices, bool sinks)
{
    return Writers{{devices.m_bDebug, devices.m_bFile, devices.m_bConsole, sinks}};
}

// Writes each device copy whole, then hands the message to the sinks; the emission lock keeps
// other messages out meanwhile, so that every device and sink has the messages in one order.
// A message for the log file alone needs no emission lock: the file's writer writes the
// records of threads that log at the same time together.
void WriteDevices(const KOVSysLogSettings& settings, const KOVSysLogRecord& record,
                  KOVSysLogfileBatcher batcher, const Writers& writers, const char* tag,
                  const char* text, std::size_t length)
{
    KOVSysLogString narrow;
    KOVSysLogString wide;
    char area[kWideArea];
    bool inArea = false;
    if (writers.m_aOn[eWriterConsole])
        narrow.Adopt(KOVSysReflowText(text, kIndent, kKOVSysConsoleWidth));
    if (!writers.Only(eWriterConsole)) {
        inArea = KOVSysReflowInto(text, length, kIndent, kKOVSysWideWidth, area, sizeof area) != 0;
        if (!inArea)
            wide.Adopt(KOVSysReflowText(text, kIndent, kKOVSysWideWidth));
    }
    // Without memory for a reflowed copy a device gets the text unwrapped, and without memory
    // for its own copy the console gets the wide text.
    const char* wideText = inArea ? area : wide.Get() ? wide.Get() : text;
    if (inArea && writers.Only(eWriterFile)) {
        WriteFileAlone(settings, batcher, tag, area);
        return;
    }
    const DeviceCopy copy = {settings, record, batcher, tag, AfterIndent(wideText),
                             AfterIndent(narrow.Get() ? narrow.Get() : wideText)};
    if (writers.Only(eWriterFile)) {
        WriteFile(copy);
        return;
    }
    // A message logged by a sink (or a notice raised in one) is written within the delivery,
    // under the lock its thread holds already.
    std::unique_lock<KOVSysLogLock> lock(KOVSysLogEmissionLock(), std::defer_lock);
    if (!KOVSysLogSinksDelivering())
        lock.lock();
    // A lock taken over from a thread that the system stopped (the end of a Windows process)
    // may have been held inside a sink, which is not called again then.
    const bool sinksFree = !lock.owns_lock() || !lock.mutex()->TakenOver();
    for (int i = 0; i < eWriterCount; ++i)
        if (writers.m_aOn[i] && (sinksFree || i != eWriterSinks))
            kWriters[i](copy);
}

}  // namespace

void KOVSysLogWrite(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                    KOVSysLogfileBatcher batcher)
{
    if (record.m_nCaptured) {
        char text[KOVSysLogScratch::kSize];
        KOVSysLogRecord formatted = record;
        formatted.m_pText = KOVSysLogFormatCaptured(record.m_pText, text);
        formatted.m_nCaptured = 0;
        KOVSysLogWrite(formatted, settings, batcher);
        return;
    }
    const Writers writers = RouteWriters(KOVSysLogRoute(settings, record.m_eType, record.m_bOrphan),
                                         KOVSysLogSinksWant(record.m_eType));
    const KOVSysLogConfig::eMessageType type = record.m_eType;
    const bool hasContext = record.m_pFramework != nullptr;
    const char* framework = hasContext ? record.m_pFramework : "";

    char tag[kKOVSysTagWidth + 1];
    KOVSysLogBuildTag(tag, record.m_cLetter, hasContext && !record.m_bOrphan ? framework : nullptr);

    char thread[16];
    char line[16];
    TextJoiner joiner;
    AddMarkers(joiner, settings, record, thread);
    const int markers = joiner.Count();
    if (record.m_bOrphan) {
        joiner.AddLiteral("Internal error in logging");
    } else {
        const bool missing = type == KOVSysLogConfig::eMissing;
        if (missing)
            joiner.AddLiteral("MISSING at ");
        if (settings.m_bShowLoc || missing) {
            if (const char* file = record.m_pFile) {
                if (settings.m_bOdtSyslog) {
                    joiner.AddLiteral("<file>(<line>)\n ");
                } else {
                    const std::size_t digits = FormatDecimal(record.m_nLine, line);
                    joiner.Add(file);
                    joiner.AddLiteral("(");
                    joiner.Add(line, digits);
                    joiner.AddLiteral(")\n ");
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
    char area[kJoinArea];
    const char* text = record.m_pText;
    if (joiner.Count() > 1)
        text = joiner.JoinInto(area, sizeof area, joined);
    if (text) {
        WriteDevices(settings, record, batcher, writers, tag, text, joiner.Length());
        return;
    }
    // Without a block for the joined lines (a long text when memory is short) the message
    // still goes out: the tag and the markers from an area of their own, then its own text.
    // What stood between them, its location and context line, is left out, and a notice
    // (for any message but a notice) says so.
    char head[sizeof tag + sizeof record.m_aTime + sizeof thread];
    std::memcpy(head, tag, sizeof tag);
    joiner.JoinFirst(markers, head + sizeof tag - 1);
    WriteDevices(settings, record, batcher, writers, head, record.m_pText,
                 std::strlen(record.m_pText));
    if (joiner.Count() > markers + 1 && type != KOVSysLogConfig::eInternal)
        KOVSysLogNotice(__FILE__, __LINE__,
                        "Logmsg: no memory for a message of %lu characters - written without "
                        "its location.",
                        static_cast<unsigned long>(std::strlen(record.m_pText)));
}
