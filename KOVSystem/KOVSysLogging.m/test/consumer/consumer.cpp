// Uses the installed headers and library the way an application does.
#include "KOVSysLog.h"
#include "KOVSysLogMacros.h"

int main()
{
    const char* const lines[] = {"output = console", "enable = info", "showloc = 0"};
    for (const char* line : lines)
        if (KOVSysLogConfig::ParseLine("consumer", line) != KOVSysLogConfig::eNoError)
            return 1;
    KOVSysLocalLog context("App", "Consumer");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, context, "hello from %s", "the consumer");
    return 0;
}
