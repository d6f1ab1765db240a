// Uses the installed headers and library the way an application does.
#include "KOVSysLog.h"
#include "KOVSysLogMacros.h"

#include <cstring>

int main()
{
    // The library loaded at run time is the one the program was compiled against.
    if (std::strcmp(KOVSysLogVersion(), KOVSYSLOG_VERSION_STRING) != 0)
        return 2;
    const char* const lines[] = {"output = console", "enable = info", "showloc = 0"};
    for (const char* line : lines)
        if (KOVSysLogConfig::ParseLine("consumer", line) != KOVSysLogConfig::eNoError)
            return 1;
    KOVSysLocalLog context("App", "Consumer");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, context, "hello from %s, KOVSysLogging %s",
                  "the consumer", KOVSysLogVersion());
    return 0;
}
