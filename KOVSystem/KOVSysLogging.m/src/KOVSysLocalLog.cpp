// Trace-context handles and the trace printer.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLocalLogTracer.h"
#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"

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
                                 const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vPrint(type, record, format, args);
    va_end(args);
}

void KOVSysLocalLogTracer::vPrint(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* record,
                                  const char* format, va_list args)
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::LoadedView();
    // Without settings the depth stays untouched as well, since no line can be written.
    if (!settings)
        return;
    // Lowered before the line is written, so that Leave lines up with its Enter: an Enter at depth
    // 2 is indented by two spaces and leaves 3, and the matching Leave goes back to 2 first.
    if (type == KOVSysLogConfig::eLeave)
        --m_nDepth;
    if (!record)
        return;
    // The filters see the names after aliasing, so a record of module KOVSysLoggingTest is matched
    // as KOVSysLogging.
    if (settings->IsSourceEnabled(type, KOVSysLocalLogPrivate::GetFramework(record),
                                  KOVSysLocalLogPrivate::GetModule(record),
                                  KOVSysLocalLogPrivate::GetClass(record),
                                  KOVSysLocalLogPrivate::GetFunction(record))) {
        KOVSysLogMsg line;
        line.SetAt(nullptr, 0);
        line.SetContext(record);
        line.SetMessageType(type);
        // One space per open scope, added ahead of the text in the same message so that both come
        // out as one line.
        for (int level = 0; level < m_nDepth; ++level)
            line.AddF(" ");
        line.vAddF(format, args);
        line.Flush();
    }
    // Outside the filter's block, so a scope that is filtered out still indents the scopes within
    // it. Module lines change the depth in neither direction.
    if (type == KOVSysLogConfig::eEnter)
        ++m_nDepth;
}

namespace {

// The common steps of the three constructors; answers the record when a line is to be tried.
KOVSysLocalLogPrivate* Begin(KOVSysLocalLog& handle, const char* framework, const char* module,
                             const char* className, const char* function, const char* signature,
                             KOVSysLogConfig::eMessageType kind)
{
    // Stored in the handle before the settings are asked for, because notices raised while they
    // are read carry the library's own context and look for its record there.
    handle.m_pPrivate =
        KOVSysNew<KOVSysLocalLogPrivate>(framework, module, className, function, signature, kind);
    if (!handle.m_pPrivate)
        return nullptr;
    // A new record starts at a count of 0; this is the handle's own reference, which its
    // destructor gives back.
    handle.m_pPrivate->AddRef();
    KOVSysLocalLogTracer::Instance();
    const KOVSysLogSettings* settings = KOVSysLogSettings::LoadedView();
    if (!settings)
        return nullptr;
    // Null only means that no line is due; the handle keeps its record for messages and for its
    // end.
    return settings->m_aTypeEnabled[kind] ? handle.m_pPrivate : nullptr;
}

void PrintEnter(KOVSysLocalLogPrivate* record)
{
    if (record)
        KOVSysLocalLogTracer::Instance().Print(KOVSysLogConfig::eEnter, record, "Enter %s::%s\n",
                                               KOVSysLocalLogPrivate::GetClass(record),
                                               KOVSysLocalLogPrivate::GetFunction(record));
}

}  // namespace

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module, const char* className,
                               const char* function)
{
    PrintEnter(
        Begin(*this, framework, module, className, function, nullptr, KOVSysLogConfig::eEnter));
}

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module, const char* signature)
{
    // The signature is parsed only when a name is first read, so a scope that is not traced does
    // not pay for it here.
    PrintEnter(
        Begin(*this, framework, module, nullptr, nullptr, signature, KOVSysLogConfig::eEnter));
}

KOVSysLocalLog::KOVSysLocalLog(const char* framework, const char* module)
{
    if (KOVSysLocalLogPrivate* record =
            Begin(*this, framework, module, nullptr, nullptr, nullptr, KOVSysLogConfig::eModule))
        KOVSysLocalLogTracer::Instance().Print(
            KOVSysLogConfig::eModule, record, "Module loaded: %s %s\n",
            KOVSysLocalLogPrivate::GetFramework(record), KOVSysLocalLogPrivate::GetModule(record));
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
    // A module context never raised the depth, so it must not end as eLeave, which would lower it.
    const KOVSysLogConfig::eMessageType type = record->m_eKind == KOVSysLogConfig::eModule
                                                   ? KOVSysLogConfig::eModule
                                                   : KOVSysLogConfig::eLeave;
    KOVSysLocalLogTracer& tracer = KOVSysLocalLogTracer::Instance();
    if (tracer.IsEnabled(type))
        tracer.Print(type, record, "Leave %s::%s\n", KOVSysLocalLogPrivate::GetClass(record),
                     KOVSysLocalLogPrivate::GetFunction(record));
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
