// The crash record: switched on by the application or by the crashlog directive; the
// platform layer keeps the handler and what it writes to ready.
#include "KOVSysLogSettings.h"
#include "KOVSysLogLock.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_bCrashLog(0);

// The tag of the library's own notices.
const char kCrashTag[] = "KOV-D-Sys ";

}  // namespace

int KOVSysLogConfig::EnableCrashLog(int on)
{
    // One switch at a time: the platform keeps one handler.
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    const int previous = g_bCrashLog;
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    const char* logfile = settings ? settings->m_sLogfile.Text() : "";
    if (KOVSysCrashRecordSet(on != 0, logfile, kCrashTag))
        g_bCrashLog = on != 0;
    return previous;
}

void KOVSysLogCrashFollowLogfile(const char* logfile)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockCrashSwitch));
    if (g_bCrashLog)
        KOVSysCrashRecordSet(true, logfile, kCrashTag);
}

int KOVSysLogConfig::IsCrashLogEnabled()
{
    return g_bCrashLog;
}
