// SPDX-License-Identifier: MIT
// The library's own module context, built when the library is loaded: building it reads the
// settings file before any module of the application logs.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogNotice.h"

namespace {

// Holds the library's own module context and, when the library is unloaded (or the process
// ends), writes its last line without destroying it.
union SysContext {
    SysContext() : m_Log(kKOVSysLibraryFramework, kKOVSysLibraryModule) {}
    ~SysContext() { KOVSysLocalLogLeave(m_Log.m_pPrivate); }
    KOVSysLocalLog m_Log;
};
SysContext g_SysContext;

}  // namespace

// Bound before any code runs, so that code that runs while the context is built (the settings
// read) finds it, with its record once made.
KOVSysLocalLog& g_SysLocalLog = g_SysContext.m_Log;

const char* KOVSysLogVersion()
{
    return KOVSYSLOG_VERSION_STRING;
}
