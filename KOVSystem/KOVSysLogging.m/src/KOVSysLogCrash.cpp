// SPDX-License-Identifier: MIT
// The crash record: switched on by the application or by the crashlog directive; the
// platform layer keeps the handler and what it writes to ready.
#include "KOVSysLogBackground.h"
#include "KOVSysLogCacheLine.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <mutex>

namespace {

KOVSysLogOwnLine<std::atomic<int>> g_CrashLog;

// The record waits for a message being written at most this long, then writes anyway: the
// thread that writes it may be stopped for good.
const int kHoldSteps = 100;
const int kHoldStepMilliseconds = 10;

// Which of the two locks the record took, and so gives back: not one that the failing thread
// held already (it failed inside a message, which then stays open).
const KOVSysLogLockId kRecordLocks[] = {eLockEmission, eLockLogfile};
const int kRecordLockCount = sizeof kRecordLocks / sizeof *kRecordLocks;
bool g_aRecordTook[kRecordLockCount] = {};
// Whether the record took the background lock, which keeps the writer thread out of the
// queues, and so may write what is queued.
bool g_bRecordDrains = false;

// The lock, at once when the failing thread holds it already; the steps left are shared by
// both locks. took: whether this call took it.
bool Hold(KOVSysLogLockId id, int& steps, bool& took)
{
    KOVSysLogLock& lock = KOVSysLogLockOf(id);
    took = false;
    if (lock.HeldByThisThread())
        return true;
    lock.Await(true);
    for (; steps > 0 && !(took = lock.try_lock()); --steps)
        KOVSysSleepMilliseconds(kHoldStepMilliseconds);
    lock.Await(false);
    return took;
}

void GiveBackRecordLocks()
{
    for (int i = kRecordLockCount - 1; i >= 0; --i) {
        if (g_aRecordTook[i]) {
            g_aRecordTook[i] = false;
            KOVSysLogLockOf(kRecordLocks[i]).unlock();
        }
    }
}

void ReleaseEmission()
{
    GiveBackRecordLocks();
    if (g_bRecordDrains) {
        g_bRecordDrains = false;
        KOVSysLogLockOf(eLockBackground).unlock();
    }
}

// In the handler: the background lock, which keeps the writer thread out of the queues (with
// steps of its own), then the emission lock, then the log file's, whose writer may be writing
// a batch; the last two both or neither. True when anything is to be given back.
bool HoldEmission()
{
    int drainSteps = kHoldSteps;
    Hold(eLockBackground, drainSteps, g_bRecordDrains);
    int steps = kHoldSteps;
    for (int i = 0; i < kRecordLockCount; ++i) {
        if (!Hold(kRecordLocks[i], steps, g_aRecordTook[i])) {
            GiveBackRecordLocks();
            return g_bRecordDrains;
        }
    }
    return true;
}

// The messages still queued for the writer thread, before the record.
void DrainQueues(void (*append)(const char* text, std::size_t length))
{
    if (g_bRecordDrains)
        KOVSysLogBackgroundDrainForCrash(append);
}

const KOVSysCrashLock kEmission = {HoldEmission, ReleaseEmission, DrainQueues};

// A thread's room for the handler, given back when the thread ends.
struct ThreadCrashStack {
    void* m_pStack = KOVSysCrashStackGive();
    ~ThreadCrashStack() { KOVSysCrashStackTake(m_pStack); }
};

void IgnoreBefore(const KOVSysLogSettings*, const KOVSysLogSettings&) {}

// The crash record, when on, writes before the first message to the log file that the
// settings published last name, wherever its directive stood among theirs.
void FollowLogfile(const KOVSysLogSettings& published)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    if (g_CrashLog.m_Value)
        KOVSysCrashRecordSet(true, published.m_sLogfile.Text(), kKOVSysNoticeTag, kEmission);
}

}  // namespace

int KOVSysLogConfig::EnableCrashLog(int on)
{
    static const KOVSysLogSettings::Observer s_Follow = {IgnoreBefore, FollowLogfile};
    KOVSysLogSettings::Observe(s_Follow);
    // One switch at a time: the platform keeps one handler.
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    const int previous = g_CrashLog.m_Value;
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    if (KOVSysCrashRecordSet(on != 0, settings ? settings->m_sLogfile.Text() : "", kKOVSysNoticeTag,
                             kEmission))
        g_CrashLog.m_Value = on != 0;
    return previous;
}

void KOVSysLogCrashCoverThread()
{
    if (g_CrashLog.m_Value.load(std::memory_order_relaxed))
        KOVSysLogThreadState<ThreadCrashStack>::Get();
}

int KOVSysLogConfig::IsCrashLogEnabled()
{
    return g_CrashLog.m_Value;
}
