// SPDX-License-Identifier: MIT
// One message as emission sees it: a plain value that the formatter, the devices and the sinks
// read and nothing else.
#ifndef KOVSYSLOGRECORD_H
#define KOVSYSLOGRECORD_H

#include "KOVSysLog.h"
#include "KOVSysLogFormat.h"

#include <cstdint>

class KOVSysLogSettings;

struct KOVSysLogRecord {
    KOVSysLogConfig::eMessageType m_eType;
    // A text without its message: emitted as the library's own fault.
    bool m_bOrphan;
    // Nonzero: the four names are one block of this many bytes from m_pFramework on, each
    // with its zero (their context's joined copy, readable up to the next multiple of eight
    // bytes), which a queued record copies at once.
    std::uint16_t m_nNamesJoined;
    // The four source names; all null without a context.
    const char* m_pFramework;
    const char* m_pModule;
    const char* m_pClass;
    const char* m_pFunction;
    const char* m_pFile;  // null without a location
    int m_nLine;
    // Nonzero: m_pText holds a call captured at the call (KOVSysLogCapture), this many bytes,
    // which KOVSysLogWrite formats. Beside the line, in what would be padding: a larger record
    // made every message's emission slower.
    std::uint32_t m_nCaptured;
    const char* m_pText;
    long long m_nDuration;  // a Leave line's scope duration in nanoseconds; -1 for none
    // Completed by KOVSysLogEmit once the message reaches a device or a sink, so that nothing
    // after it reads the message, the thread or the clock again:
    char m_cLetter;      // KOVSysLogLetter
    unsigned m_nThread;  // the thread's number, when the marker or a sink needs it; else 0
    char m_aTime[40];    // the time stamp with its blank, when the settings ask for it; else ""
};

// The devices a message is routed to. A message routed to the file uses up a clear request
// even when there is no file name to write to.
struct KOVSysLogDevices {
    bool m_bDebug;
    bool m_bFile;
    bool m_bConsole;
    bool Any() const { return m_bDebug || m_bFile || m_bConsole; }
};

// Where the settings send a message of the type; the library's own notices and missing-code
// reports (unless orphan) reach the debugger channel and the log file, and the console unless
// quiet, whatever the devices say.
KOVSysLogDevices KOVSysLogRoute(const KOVSysLogSettings& settings,
                                KOVSysLogConfig::eMessageType type, bool orphan = false);

// Completes the record, then formats it with the given settings and writes it to the devices
// they route it to and to the sinks, or hands it to the background writer, which does that.
void KOVSysLogEmit(KOVSysLogRecord& record, const KOVSysLogSettings& settings);

// A record that a short entry holds (a captured call, or a text without a location after that
// many blanks; its names joined, or no context), handed to the background writer that way
// when nothing else is asked of it; false when the caller emits the record (its text then
// without the blanks).
bool KOVSysLogEmitShort(KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                        std::size_t blanks = 0);

// A call handed to the background writer without a record when the thread's lane takes it
// (KOVSysLogBackgroundQueueOnLane); false when the call takes the long way.
struct KOVSysLogLaneCall;
bool KOVSysLogEmitOnLane(const KOVSysLogLaneCall& call);

// The type's letter in the tag; '?' for an orphan.
char KOVSysLogLetter(const KOVSysLogRecord& record);

// Takes the record of the log file that a completed record makes, to write it later with
// others (the background writer joins those of a round into one write); false when it does
// not, and the record is written at once.
struct KOVSysLogfileTarget;
typedef bool (*KOVSysLogfileBatcher)(const KOVSysLogfileTarget& target, const char* tag,
                                     const char* body);

// Formats a completed record and writes it to its devices and the sinks; its log file record
// through batcher when one is given.
void KOVSysLogWrite(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                    KOVSysLogfileBatcher batcher = nullptr);
typedef void (*KOVSysLogRecordWriter)(const KOVSysLogRecord& record,
                                      const KOVSysLogSettings& settings,
                                      KOVSysLogfileBatcher batcher);

// The ten-character tag: "KOV-", the type letter, then "-" and the first three characters of
// the framework padded with blanks to four, or five blanks without a context (null).
void KOVSysLogBuildTag(char (&tag)[kKOVSysTagWidth + 1], char letter, const char* framework);

#endif
