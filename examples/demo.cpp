// SPDX-License-Identifier: MIT
// The demo host application: messages of every type, scopes, a memory dump, an interface
// query result and stream insertion, under the settings of demo.cfg. The messages meant for
// the user also reach a sink that stands for the application's status window.
#include "DemoGeometry.h"
#include "DemoNoise.h"
#include "KOVSysLogMacros.h"

#include <cstdio>

static KOVSysLocalLog g_DemoLog("Demo", "DemoMain");

// The status window of the application: it shows the user's messages as they are logged.
static void ShowInStatusWindow(const KOVSysLogSinkRecord* record, void* window)
{
    const char* kind = record->m_nType == KOVSysLogConfig::eUserError     ? "error"
                       : record->m_nType == KOVSysLogConfig::eUserWarning ? "warning"
                                                                          : "info";
    std::printf("[%s] %s: %s\n", static_cast<const char*>(window), kind, record->m_pText);
}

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
    static char s_aStatusWindow[] = "status window";
    const int statusSink = KOVSysLogAddSink(ShowInStatusWindow, s_aStatusWindow,
                                            KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eUserError) |
                                                KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eUserWarning) |
                                                KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eUserInfo));
    KOVSYSLOG_SCOPE("Demo", "DemoMain");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, g_DemoLog, "demo started");
    KOVSYSLOG_STREAM(KOVSysLogConfig::eInfo, g_DemoLog) << "a stream message: " << 3 << " shapes";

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
    KOVSysLogRemoveSink(statusSink);
    return 0;
}
