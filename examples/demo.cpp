// The demo host application: messages of every type, scopes, a memory dump, an interface
// query result and stream insertion, under the settings of demo.cfg.
#include "DemoGeometry.h"
#include "DemoNoise.h"
#include "KOVSysLogMacros.h"

#include <cstdio>

static KOVSysLocalLog g_DemoLog("Demo", "DemoMain");

static void LoadDocument(const char* name)
{
    KOVSYSLOG_SCOPE("Demo", "DemoMain");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, KOVSYSLOG_CONTEXT, "loading %s", name);
    const unsigned char header[] = "KOVDOC\x01\x02 version 3, 40 shapes";
    KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eInfo, KOVSYSLOG_CONTEXT)
        .DumpF(header, sizeof header, "header of %s", name);
    KOVSYSLOG_MSG(KOVSysLogConfig::eError, KOVSYSLOG_CONTEXT, "%s: shape 17 has no outline", name);
    KOVSYSLOG_MSG(KOVSysLogConfig::eUserWarning, KOVSYSLOG_CONTEXT,
                  "The document %s was saved by a newer version.", name);
}

int main()
{
    KOVSYSLOG_SCOPE("Demo", "DemoMain");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, g_DemoLog, "demo started");

    LoadDocument("drawing.kov");
    Shape triangle(3);
    triangle.Draw(2);
    triangle.Draw(4);
    DemoNoiseChatter(3);

    KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eInfo, g_DemoLog)
        .LogQuery("IDemoPrinter", static_cast<int>(0x80004002u));
    KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eTiming, g_DemoLog)
        .TimeStampF("rendering took %d ms", 12);
    KOVSYSLOG_MSG(KOVSysLogConfig::eDebug, g_DemoLog, "debug messages are never emitted");
    KOVSYSLOG_MSG(KOVSysLogConfig::eMissing, g_DemoLog, "export to the plotter format");
    KOVSYSLOG_MSG(KOVSysLogConfig::eUserInfo, g_DemoLog, "Drawing saved.");
    KOVSYSLOG_MSG(KOVSysLogConfig::eUserError, g_DemoLog, "The printer is not available.");
    return 0;
}
