// SPDX-License-Identifier: MIT
// The background writer: under background = 1 a message's record, built and completed at the
// call, goes into its thread's queue, and one thread of the library formats the records of
// every queue in the order of their calls and writes them to the devices.
#ifndef KOVSYSLOGBACKGROUND_H
#define KOVSYSLOGBACKGROUND_H

#include "KOVSysLogRecord.h"

#include <cstddef>
#include <cstdint>

// The bytes of one thread's queue: a thread whose queue is full waits for room.
const std::size_t kKOVSysLogQueueBytes = 128 * 1024;

// Takes a completed record for the writer thread when its settings ask for it, or writes it at
// once, into the batch, on the thread that writes queued records; false when the caller
// writes it itself (background off, settings being edited, a capture). A record that
// cannot be queued (longer than a queue, its thread ended, no writer) is written by the
// calling thread after every record queued before it.
// write is how the caller writes a record (KOVSysLogWrite): the writer thread writes with it
// too, so that the queues need not know how records are formatted.
bool KOVSysLogBackgroundHand(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                             KOVSysLogRecordWriter write);

// Takes a completed record for the writer thread in a short entry, with the time stamp its
// settings show taken now: a captured call, or a text without a location after that many
// blanks (which the record's text then begins with), its names one block (or no context).
// False when the caller emits it as a record: anything KOVSysLogBackgroundHand does other than
// queueing it.
bool KOVSysLogBackgroundQueueShort(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                                   std::size_t blanks);

// A call wanted under the settings of a generation, this thread's newest view, that the
// thread's lane may take: a captured call, or a trace line.
struct KOVSysLogCapturePlan;
struct KOVSysLogLaneCall {
    unsigned m_nGeneration = 0;
    KOVSysLogConfig::eMessageType m_eType = KOVSysLogConfig::eError;
    // The block of its context's names, as a record's m_nNamesJoined has it.
    const char* m_pNames = nullptr;
    std::uint16_t m_nNames = 0;
    int m_nLine = 0;
    long long m_nDuration = -1;  // a Leave line's; -1 for none
    // A captured call: the bytes of its encoding; 0 for a trace line.
    std::size_t m_nCaptured = 0;
    // A captured call of numbers: its plan and arguments, which the queue encodes in place.
    const KOVSysLogCapturePlan* m_pPlan = nullptr;
    const KOVSysLogArg* m_pArgs = nullptr;
    unsigned m_nCount = 0;
    // Else a call already encoded (KOVSysLogCapture) at m_pText; or a trace line, its text
    // after that many blanks.
    std::size_t m_nBlanks = 0;
    const char* m_pText = nullptr;
};

// Queues the call at once when the thread's last short entry went into its queue under the
// settings of the call's generation, and the call's type reaches a device or the sinks want
// it; else false, nothing done, and the call takes the long way.
bool KOVSysLogBackgroundQueueOnLane(const KOVSysLogLaneCall& call, bool sinks);

// Writes every record queued before the call; at once on the thread that writes them.
void KOVSysLogBackgroundFlush();

// For the crash record, in the handler, while it holds the background lock: every queued
// record not yet written, in the order of the calls, formatted as the log file has it (long
// lines are not wrapped) without allocating, each handed to append. Takes no lock.
void KOVSysLogBackgroundDrainForCrash(void (*append)(const char* text, std::size_t length));

#endif
