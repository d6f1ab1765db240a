// SPDX-License-Identifier: MIT
// The crash record: switched on by the application or by the crashlog directive; the
// platform layer keeps the handler and what it writes to ready.
#include "KOVSysLogLock.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_bCrashLog(0);

// The tag of the library's own notices.
const char kCrashTag[] = "KOV-D-Sys ";

// The record waits for a message being written at most this long, then writes anyway: the
// thread that writes it may be stopped for good.
const int kHoldSteps = 100;
const int kHoldStepMilliseconds = 10;

// Whether the record took the emission lock, and so gives it back.
bool g_bRecordHolds = false;

// In the handler: the emission lock, at once when the failing thread holds it already (it
// failed inside a message, which then stays open).
bool HoldEmission()
{
    KOVSysLogLock& emission = KOVSysLogLockOf(eLockEmission);
    for (int step = 0; step < kHoldSteps; ++step) {
        if (emission.try_lock()) {
            g_bRecordHolds = true;
            return true;
        }
        KOVSysSleepMilliseconds(kHoldStepMilliseconds);
    }
    return false;
}

void ReleaseEmission()
{
    if (g_bRecordHolds) {
        g_bRecordHolds = false;
        KOVSysLogLockOf(eLockEmission).unlock();
    }
}

const KOVSysCrashLock kEmission = {HoldEmission, ReleaseEmission};

// A thread's room for the handler, given back when the thread ends.
struct ThreadCrashStack {
    void* m_pStack = KOVSysCrashStackGive();
    ~ThreadCrashStack() { KOVSysCrashStackTake(m_pStack); }
};

}  // namespace

int KOVSysLogConfig::EnableCrashLog(int on)
{
    // One switch at a time: the platform keeps one handler.
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    const int previous = g_bCrashLog;
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    const char* logfile = settings ? settings->m_sLogfile.Text() : "";
    if (KOVSysCrashRecordSet(on != 0, logfile, kCrashTag, kEmission))
        g_bCrashLog = on != 0;
    return previous;
}

void KOVSysLogCrashFollowLogfile(const char* logfile)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    if (g_bCrashLog)
        KOVSysCrashRecordSet(true, logfile, kCrashTag, kEmission);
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
