// SPDX-License-Identifier: MIT
// Emitting a message: its record completed once, then written by its caller or handed to the
// background writer.
#include "KOVSysLogBackground.h"
#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogSinks.h"
#include "KOVSysLogThread.h"

namespace {

// What emission adds to a record once: the letter, the thread number where the marker or a
// sink shows it (or a sink may by the time the writer thread writes it), and the time where
// the settings ask for it.
void CompleteRecord(KOVSysLogRecord& record, const KOVSysLogSettings& settings, bool sinks)
{
    record.m_cLetter = KOVSysLogLetter(record);
    record.m_nThread =
        settings.m_bThreadId || sinks || settings.m_bBackground ? KOVSysLogThreadNumber() : 0;
    settings.MessageTime(record.m_aTime);
}

// Whether a message reaches a device or a sink (whether sinks want it).
bool Reaches(const KOVSysLogSettings& settings, const KOVSysLogRecord& record, bool& sinks)
{
    const KOVSysLogDevices devices = KOVSysLogRoute(settings, record.m_eType, record.m_bOrphan);
    sinks = KOVSysLogSinksWant(record.m_eType);
    return devices.Any() || sinks;
}

}  // namespace

void KOVSysLogEmit(KOVSysLogRecord& record, const KOVSysLogSettings& settings)
{
    KOVSysLogCrashCoverThread();
    // Nothing is built for a message that reaches no device and no sink; its thread still
    // takes its number in the order of first use, as the marker would have.
    bool sinks;
    if (!Reaches(settings, record, sinks)) {
        if (settings.m_bThreadId)
            KOVSysLogThreadNumber();
        return;
    }
    CompleteRecord(record, settings, sinks);
    if (!KOVSysLogBackgroundHand(record, settings, KOVSysLogWrite))
        KOVSysLogWrite(record, settings);
}

bool KOVSysLogEmitShort(KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                        std::size_t blanks)
{
    // Without the writer nothing is asked: not even the thread's number, which a record takes
    // only where it is shown or handed on.
    if (!settings.m_bBackground || (record.m_pFramework && !record.m_nNamesJoined) ||
        (record.m_pFile && !record.m_nCaptured))
        return false;
    KOVSysLogCrashCoverThread();
    bool sinks;
    if (!Reaches(settings, record, sinks))
        return false;
    record.m_nThread = KOVSysLogThreadNumber();
    return KOVSysLogBackgroundQueueShort(record, settings, blanks);
}

bool KOVSysLogEmitOnLane(const KOVSysLogLaneCall& call)
{
    KOVSysLogCrashCoverThread();
    return KOVSysLogBackgroundQueueOnLane(call, KOVSysLogSinksWant(call.m_eType));
}
