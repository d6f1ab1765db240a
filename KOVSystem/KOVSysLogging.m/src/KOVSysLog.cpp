// The library's own module context, built when the library is loaded: building it reads the
// settings file before any module of the application logs.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogSettings.h"

KOVSysLocalLog g_SysLocalLog("Sys", "KOVSysLogging");

void KOVSysLogNotice(const char* file, int line, const char* format, ...)
{
    // As AddFandFlush: a notice that is not wanted flushes nothing.
    if (!KOVSysLogSettings::View())
        return;
    KOVSysLogMsg notice(file, line, KOVSysLogConfig::eInternal, g_SysLocalLog);
    va_list args;
    va_start(args, format);
    notice.vAddF(format, args);
    va_end(args);
    notice.Flush();
}

const char* KOVSysLogVersion()
{
    return KOVSYSLOG_VERSION_STRING;
}
