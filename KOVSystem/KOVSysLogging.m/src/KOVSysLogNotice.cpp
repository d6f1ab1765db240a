// SPDX-License-Identifier: MIT
// Writing the library's notices: each becomes one record of the library's own context.
#include "KOVSysLogNotice.h"

#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"

#include <cstring>

namespace {

thread_local KOVSysLogNoticeCollector* t_pNoticeCollector = nullptr;

// A module context has no class and no function of its own.
const char kNoName[] = "";

bool Wanted(const KOVSysLogSettings& settings, KOVSysLogConfig::eMessageType type)
{
    return settings.IsSourceEnabled(type, kKOVSysLibraryFramework, kKOVSysLibraryModule, kNoName,
                                    kNoName) != 0;
}

}  // namespace

void KOVSysLogPendingNotice::Raise(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vRaise(file, line, format, args);
    va_end(args);
}

void KOVSysLogPendingNotice::vRaise(const char* file, int line, const char* format, va_list args)
{
    m_pFile = file;
    m_nLine = line;
    KOVSysLogScratch scratch;
    m_sText.Clear();
    m_sText.Assign(scratch.vFormat(format, args));
}

void KOVSysLogWriteNotice(const KOVSysLogPendingNotice& notice)
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    if (!settings || !notice.IsRaised())
        return;
    const bool internal = notice.m_eType == KOVSysLogConfig::eInternal;
    if (internal && t_pNoticeCollector) {
        t_pNoticeCollector->Add(notice.m_sText.Get());
        return;
    }
    if (!Wanted(*settings, notice.m_eType))
        return;
    // The settings decided on stay those that format it, whatever another thread changes.
    KOVSysLogSettingsPin pin;
    const char* file = notice.m_pFile && *notice.m_pFile ? notice.m_pFile : nullptr;
    KOVSysLogRecord record = {notice.m_eType,
                              false,
                              0,
                              kKOVSysLibraryFramework,
                              kKOVSysLibraryModule,
                              kNoName,
                              kNoName,
                              file,
                              notice.m_nLine,
                              0,
                              notice.m_sText.Get(),
                              -1,
                              '\0',
                              0,
                              {}};
    KOVSysLogEmit(record, *settings);
}

void KOVSysLogNotice(const char* file, int line, const char* format, ...)
{
    KOVSysLogPendingNotice notice;
    va_list args;
    va_start(args, format);
    notice.vRaise(file, line, format, args);
    va_end(args);
    KOVSysLogWriteNotice(notice);
}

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
