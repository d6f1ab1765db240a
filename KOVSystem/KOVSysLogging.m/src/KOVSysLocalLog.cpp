// SPDX-License-Identifier: MIT
// Trace-context handles and the trace printer.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLocalLogTracer.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogString.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstdio>
#include <cstring>

namespace {

// Each thread has its own trace depth. Constant-initialised, so it exists before any static
// constructor runs; its end does nothing.
thread_local KOVSysLocalLogTracer t_Tracer = {0};

}  // namespace

KOVSysLocalLogTracer& KOVSysLocalLogTracer::Instance()
{
    // The reference belongs to the calling thread; handed to another thread, it would change the
    // wrong depth.
    return t_Tracer;
}

int KOVSysLocalLogTracer::IsEnabled(KOVSysLogConfig::eMessageType type)
{
    return KOVSysLogConfig::IsEnabled(type);
}

void KOVSysLocalLogTracer::Print(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* record,
                                 long long duration, const char* text)
{
    // The line decides with the settings itself.
    if (type == KOVSysLogConfig::eLeave)
        --m_nDepth;
    if (record)
        KOVSysLogEmitIndented(type, record, duration, m_nDepth, text);
    if (type == KOVSysLogConfig::eEnter)
        ++m_nDepth;
}

namespace {

// The text of a trace line: its pieces joined, and cut as one formatting is cut.
class TraceText {
public:
    TraceText& operator<<(const char* piece)
    {
        const std::size_t room = sizeof m_aText - 1 - m_nLength;
        const std::size_t length = std::strlen(piece);
        const std::size_t taken = length < room ? length : room;
        std::memcpy(m_aText + m_nLength, piece, taken);
        m_nLength += taken;
        return *this;
    }
    const char* Text()
    {
        m_aText[m_nLength] = '\0';
        return m_aText;
    }

private:
    char m_aText[KOVSysLogScratch::kSize];
    std::size_t m_nLength = 0;
};

// The common steps of the three constructors; answers the record when a line is to be tried.
KOVSysLocalLogPrivate* Begin(KOVSysLocalLog& handle, const char* framework, const char* module,
                             const char* className, const char* function, const char* signature,
                             KOVSysLogConfig::eMessageType kind)
{
    handle.m_pPrivate =
        KOVSysNew<KOVSysLocalLogPrivate>(framework, module, className, function, signature, kind);
    if (!handle.m_pPrivate)
        return nullptr;
    handle.m_pPrivate->AddRef();
    KOVSysLocalLogTracer::Instance();
    const KOVSysLogSettings* settings = KOVSysLogSettings::LoadedView();
    if (!settings || !settings->m_aTypeEnabled[kind])
        return nullptr;
    // Its line reads the names next.
    handle.m_pPrivate->ReadNamesUnshared();
    return handle.m_pPrivate;
}

void PrintEnter(KOVSysLocalLogPrivate* record)
{
    if (!record)
        return;
    TraceText text;
    const KOVSysLocalLogPrivate::Names names = KOVSysLocalLogPrivate::NamesOf(record);
    KOVSysLocalLogPrivate::ScopeLine(text, kKOVSysLogEnterWord, names, "");
    KOVSysLocalLogTracer::Instance().Print(KOVSysLogConfig::eEnter, record, -1, text.Text());
}

// Under scopetime the scope's clock starts once its Enter line is written, so that the
// duration leaves out the writing of its own Enter and Leave lines.
void StartClock(KOVSysLocalLogPrivate* record)
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    if (record && settings && settings->m_bScopeTime)
        record->m_nEnterTime = KOVSysMonotonicNanoseconds();
}

// The nanoseconds since the scope's clock started; -1 when it did not.
long long ScopeDuration(const KOVSysLocalLogPrivate* record)
{
    if (!record->m_nEnterTime)
        return -1;
    const long long elapsed = KOVSysMonotonicNanoseconds() - record->m_nEnterTime;
    return elapsed < 0 ? 0 : elapsed;
}

// " (1.234 ms)": the duration rounded to the decimals of the form; "" for none.
void DurationText(long long duration, char (&text)[48])
{
    text[0] = '\0';
    if (duration < 0)
        return;
    long long scale = 1;
    for (int i = 0; i < kKOVSysLogDurationDecimals; ++i)
        scale *= 10;
    const long long step = 1000000 / scale;  // nanoseconds per last decimal
    const long long units = (duration + step / 2) / step;
    std::snprintf(text, sizeof text, "%s%lld.%0*lld%s", kKOVSysLogDurationOpen, units / scale,
                  kKOVSysLogDurationDecimals, units % scale, kKOVSysLogDurationClose);
}

}  // namespace

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module, const char* className,
                               const char* function)
{
    PrintEnter(
        Begin(*this, framework, module, className, function, nullptr, KOVSysLogConfig::eEnter));
    StartClock(m_pPrivate);
}

KOVSysLocalLog::KOVSysLocalLog(const void*& site, const char* framework, const char* module,
                               const char* className, const char* function)
{
    KOVSysLocalLogPrivate* shared =
        KOVSysLocalLogPrivate::OfSite(site, framework, module, className, function);
    const KOVSysLogSettings* settings = shared ? KOVSysLogSettings::LoadedView() : nullptr;
    // A scope whose time is shown keeps its clock in a record of its own.
    if (!settings || settings->m_bScopeTime) {
        PrintEnter(
            Begin(*this, framework, module, className, function, nullptr, KOVSysLogConfig::eEnter));
        StartClock(m_pPrivate);
        return;
    }
    m_pPrivate = shared;
    if (settings->m_aTypeEnabled[KOVSysLogConfig::eEnter])
        KOVSysLocalLogTracer::Instance().Print(KOVSysLogConfig::eEnter, shared, -1,
                                               shared->EnterText());
}

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module, const char* signature)
{
    PrintEnter(
        Begin(*this, framework, module, nullptr, nullptr, signature, KOVSysLogConfig::eEnter));
    StartClock(m_pPrivate);
}

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module)
{
    if (KOVSysLocalLogPrivate* record =
            Begin(*this, framework, module, nullptr, nullptr, nullptr, KOVSysLogConfig::eModule)) {
        TraceText text;
        const KOVSysLocalLogPrivate::Names names = KOVSysLocalLogPrivate::NamesOf(record);
        text << kKOVSysLogLoadedWords << names.m_pFramework << " " << names.m_pModule << "\n";
        KOVSysLocalLogTracer::Instance().Print(KOVSysLogConfig::eModule, record, -1, text.Text());
    }
}

KOVSysLocalLog::KOVSysLocalLog(const KOVSysLocalLog& other) : m_pPrivate(other.m_pPrivate)
{
    if (m_pPrivate)
        m_pPrivate->AddRef();
}

void KOVSysLocalLogLeave(KOVSysLocalLogPrivate* record)
{
    if (!record)
        return;
    // The clock first, so that the duration leaves out what follows.
    const long long duration = ScopeDuration(record);
    const KOVSysLogConfig::eMessageType type = record->m_eKind == KOVSysLogConfig::eModule
                                                   ? KOVSysLogConfig::eModule
                                                   : KOVSysLogConfig::eLeave;
    KOVSysLocalLogTracer& tracer = KOVSysLocalLogTracer::Instance();
    if (!tracer.IsEnabled(type))
        return;
    // The settings at the Leave decide, as they do for every line.
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    const long long shown = settings && settings->m_bScopeTime ? duration : -1;
    if (record->Lasts() && shown < 0) {
        tracer.Print(type, record, shown, record->LeaveText());
        return;
    }
    char elapsed[48];
    DurationText(shown, elapsed);
    TraceText text;
    const KOVSysLocalLogPrivate::Names names = KOVSysLocalLogPrivate::NamesOf(record);
    KOVSysLocalLogPrivate::ScopeLine(text, kKOVSysLogLeaveWord, names, elapsed);
    tracer.Print(type, record, shown, text.Text());
}

KOVSysLocalLog::~KOVSysLocalLog()
{
    if (!m_pPrivate)
        return;
    // The line comes first, as releasing the last reference frees the record together with the
    // names derived from its signature.
    KOVSysLocalLogLeave(m_pPrivate);
    KOVSysLocalLogPrivate::Release(m_pPrivate);
    m_pPrivate = nullptr;
}
