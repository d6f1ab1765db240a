// SPDX-License-Identifier: MIT
// A plugin that links the library: loading the plugin after start-up loads the library late.
#include "KOVSysLogMacros.h"

#if defined(_WIN32)
#  define KOVTEST_PLUGIN_EXPORT __declspec(dllexport)
#else
#  define KOVTEST_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KOVTEST_PLUGIN_EXPORT void KOVTestPluginLog(const char* text)
{
    static KOVSysLocalLog s_Log("Plg", "Plugin");
    KOVSysLogMsg("plugin.cpp", 1, KOVSysLogConfig::eInfo, s_Log).AddF("%s", text);
}

// count messages of KOVSYSLOG_MSG, whose format is a literal of this plugin.
extern "C" KOVTEST_PLUGIN_EXPORT void KOVTestPluginLogFormatted(int count)
{
    static KOVSysLocalLog s_Log("Plg", "Plugin");
    for (int i = 0; i < count; ++i)
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, s_Log, "plugin message %d of %s", i, "the plugin");
}
