// SPDX-License-Identifier: MIT
// A plugin that links the library: loading the plugin after start-up loads the library late.
#include "KOVSysLog.h"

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
