// SPDX-License-Identifier: MIT
// Logs messages of three shapes with the settings its environment names: an info message
// with a location, a warning of two lines with a context, and a missing-code report.
#include "KOVSysLog.h"

int main()
{
    KOVSysLocalLog context("App", "Viewer", "Canvas", "Paint");
    {
        KOVSysLogMsg msg;
        msg.SetAt("paint.cpp", 12).SetMessageType(KOVSysLogConfig::eInfo);
        msg.AddFandFlush("drawn %d shapes", 3);
    }
    {
        KOVSysLogMsg msg("paint.cpp", 40, KOVSysLogConfig::eWarning, context);
        msg.AddF("first line\nsecond line");
    }
    {
        KOVSysLogMsg msg("paint.cpp", 41, KOVSysLogConfig::eMissing, context);
        msg.AddF("Canvas::Zoom");
    }
    return 0;
}
