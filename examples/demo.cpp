// A first look at the output format: a few messages with and without a context.
#include "KOVSysLog.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const char* logfile = argc > 1 ? argv[1] : "kovsyslog_demo.log";
    KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eInfo, 1);
    KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eWarning, 1);
    KOVSysLogConfig::EnableOut(KOVSysLogConfig::eConsole, 1);
    KOVSysLogConfig::SetLogfile(logfile);
    KOVSysLogConfig::EnableOut(KOVSysLogConfig::eFile, 1);

    KOVSysLocalLog module("Demo", "DemoMain");
    KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eInfo, module)
        .AddF("Hello from the demo, %d modules loaded", 1);
    {
        KOVSysLocalLog scope("Demo", "DemoMain", "void Shape::Draw(int)");
        KOVSysLogMsg warning(__FILE__, __LINE__, KOVSysLogConfig::eWarning, scope);
        warning.AddF("A long warning that the console wraps at 79 columns while the log file "
                     "keeps it on one line: %s", "the tag stands in front of every message");
    }
    KOVSysLogMsg plain;
    plain.SetAt(__FILE__, __LINE__).SetMessageType(KOVSysLogConfig::eInfo);
    plain.AddF("A message without a context\nspans two lines");
    plain.Flush();
    std::printf("\nThe same messages are in %s\n", logfile);
    return 0;
}
