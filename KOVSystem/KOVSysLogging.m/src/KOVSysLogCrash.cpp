// SPDX-License-Identifier: MIT
// The crash record: switched on by the application or by the crashlog directive; the
// platform layer keeps the handler and what it writes to ready.
#include "KOVSysLogFormat.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_bCrashLog(0);


// The record waits for a message being written at most this long, then writes anyway: the
// thread that writes it may be stopped for good.
const int kHoldSteps = 100;
const int kHoldStepMilliseconds = 10;

// Whether the record took the emission lock and the log file's, and so gives them back.
bool g_bRecordHolds = false;

// The lock, at once when the failing thread holds it already (it failed inside a message,
// which then stays open); the steps left are shared by both locks.
bool Hold(KOVSysLogLockId id, int& steps)
{
    KOVSysLogLock& lock = KOVSysLogLockOf(id);
    lock.Await(true);
    bool held = false;
    for (; steps > 0 && !(held = lock.try_lock()); --steps)
        KOVSysSleepMilliseconds(kHoldStepMilliseconds);
    lock.Await(false);
    return held;
}

void ReleaseEmission()
{
    if (g_bRecordHolds) {
        g_bRecordHolds = false;
        KOVSysLogLockOf(eLockLogfile).unlock();
        KOVSysLogLockOf(eLockEmission).unlock();
    }
}

// In the handler: the emission lock, then the log file's, whose writer may be writing a batch;
// both or neither.
bool HoldEmission()
{
    int steps = kHoldSteps;
    if (!Hold(eLockEmission, steps))
        return false;
    if (!Hold(eLockLogfile, steps)) {
        KOVSysLogLockOf(eLockEmission).unlock();
        return false;
    }
    return g_bRecordHolds = true;
}

const KOVSysCrashLock kEmission = {HoldEmission, ReleaseEmission};

// A thread's room for the handler, given back when the thread ends.
struct ThreadCrashStack {
    void* m_pStack = KOVSysCrashStackGive();
    ~ThreadCrashStack() { KOVSysCrashStackTake(m_pStack); }
};

}  // namespace

int KOVSysLogCrashSwitch(int on, const char* (*logfile)())
{
    // One switch at a time: the platform keeps one handler.
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    const int previous = g_bCrashLog;
    if (KOVSysCrashRecordSet(on != 0, logfile(), kKOVSysNoticeTag, kEmission))
        g_bCrashLog = on != 0;
    return previous;
}

void KOVSysLogCrashFollowLogfile(const char* logfile)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    if (g_bCrashLog)
        KOVSysCrashRecordSet(true, logfile, kKOVSysNoticeTag, kEmission);
}

void KOVSysLogCrashCoverThread()
{
    if (g_bCrashLog.load(std::memory_order_relaxed))
        KOVSysLogThreadState<ThreadCrashStack>::Get();
}

int KOVSysLogConfig::IsCrashLogEnabled()
{
    return g_bCrashLog;
}
