// SPDX-License-Identifier: MIT
// The library's own module context, built when the library is loaded: building it reads the
// settings file before any module of the application logs.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThread.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstring>
#include <mutex>

namespace {

// The library's last line. Where the system stopped the other threads before, one of them may
// have held the emission lock: the line is then left out rather than waited for.
void WriteLastLine(KOVSysLocalLogPrivate* record)
{
    if (!KOVSysOtherThreadsStopped()) {
        KOVSysLocalLogLeave(record);
        return;
    }
    std::unique_lock<KOVSysLogLock> lock(KOVSysLogEmissionLock(), std::try_to_lock);
    if (lock.owns_lock())
        KOVSysLocalLogLeave(record);
}

// Holds the library's own module context and, when the library is unloaded (or the process
// ends), writes its last line without destroying it.
union SysContext {
    SysContext() : m_Log("Sys", "KOVSysLogging") {}
    ~SysContext() { WriteLastLine(m_Log.m_pPrivate); }
    KOVSysLocalLog m_Log;
};
SysContext g_SysContext;

}  // namespace

// Bound before any code runs, so that the notices of the settings read while the context is
// built find it (with its record, once made).
KOVSysLocalLog& g_SysLocalLog = g_SysContext.m_Log;

namespace {

thread_local KOVSysLogNoticeCollector* t_pNoticeCollector = nullptr;

}  // namespace

KOVSysLogNoticeCollector::KOVSysLogNoticeCollector()
    : m_pText(nullptr), m_pOuter(t_pNoticeCollector)
{
    t_pNoticeCollector = this;
}

KOVSysLogNoticeCollector::~KOVSysLogNoticeCollector()
{
    t_pNoticeCollector = m_pOuter;
    KOVSysMemFree(m_pText);
}

void KOVSysLogNoticeCollector::Add(const char* text)
{
    const std::size_t kept = m_pText ? std::strlen(m_pText) : 0;
    const std::size_t length = std::strlen(text);
    char* grown = static_cast<char*>(KOVSysMemRealloc(m_pText, kept + length + 2));
    if (!grown)
        return;
    char* end = grown + kept;
    if (kept)
        *end++ = '\n';
    std::memcpy(end, text, length + 1);
    m_pText = grown;
}

void KOVSysLogNotice(const char* file, int line, const char* format, ...)
{
    // As AddFandFlush: a notice that is not wanted flushes nothing.
    if (!KOVSysLogSettings::View())
        return;
    if (KOVSysLogNoticeCollector* collector = t_pNoticeCollector) {
        va_list args;
        va_start(args, format);
        KOVSysLogScratch scratch;
        collector->Add(scratch.vFormat(format, args));
        va_end(args);
        return;
    }
    KOVSysLogMsg notice(file, line, KOVSysLogConfig::eInternal, g_SysLocalLog);
    va_list args;
    va_start(args, format);
    notice.vAddF(format, args);
    va_end(args);
    notice.Flush();
}

const char* KOVSysLogVersion()
{
    return KOVSYSLOG_VERSION_STRING;
}
