// The crash record: switched on by the application or by the crashlog directive; the
// platform layer keeps the handler and what it writes to ready.
#include "KOVSysLogSettings.h"
#include "KOVSysPlatform.h"

namespace {

int g_bCrashLog = 0;

// The tag of the library's own notices.
const char kCrashTag[] = "KOV-D-Sys ";

}  // namespace

int KOVSysLogConfig::EnableCrashLog(int on)
{
    const int previous = g_bCrashLog;
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    const char* logfile = settings ? settings->m_sLogfile.Text() : "";
    if (KOVSysCrashRecordSet(on != 0, logfile, kCrashTag))
        g_bCrashLog = on != 0;
    return previous;
}

int KOVSysLogConfig::IsCrashLogEnabled()
{
    return g_bCrashLog;
}
