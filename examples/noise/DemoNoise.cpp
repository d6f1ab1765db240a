// SPDX-License-Identifier: MIT
#include "DemoNoise.h"

#include "KOVSysLogMacros.h"

static KOVSysLocalLog g_NoiseLog("Demo", "DemoNoise");

void DemoNoiseChatter(int times)
{
    KOVSYSLOG_SCOPE("Demo", "DemoNoise");
    // With times 3 this logs "chatter 1 of 3" to "3 of 3"; zero or less logs none.
    for (int i = 0; i < times; ++i)
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, KOVSYSLOG_CONTEXT, "chatter %d of %d", i + 1, times);
}
