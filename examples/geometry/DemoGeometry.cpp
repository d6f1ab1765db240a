// SPDX-License-Identifier: MIT
#include "DemoGeometry.h"

#include "KOVSysLogMacros.h"

// The module context: writes "Module loaded" when the module is loaded, if module lines are on.
static KOVSysLocalLog g_GeometryLog("Demo", "DemoGeometry");

void Shape::Draw(int scale)
{
    KOVSYSLOG_SCOPE("Demo", "DemoGeometry");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, KOVSYSLOG_CONTEXT, "drawing %d sides at scale %d",
                  m_nSides, scale);
    if (scale > 2)
        KOVSYSLOG_MSG(KOVSysLogConfig::eWarning, KOVSYSLOG_CONTEXT,
                      "scale %d is larger than the screen", scale);
    Area(scale);
}

int Shape::Area(int scale) const
{
    // A context made from names, for code that wants to choose them itself.
    KOVSysLocalLog scope("Demo", "DemoGeometry", "Shape", "Area");
    int area = m_nSides * scale * scale;
    KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eTiming, scope)
        << "area computed: " << area << " units" << endl;
    return area;
}
