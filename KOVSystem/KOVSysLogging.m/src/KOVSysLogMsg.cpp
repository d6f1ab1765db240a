// SPDX-License-Identifier: MIT
// The message object: the chain of live messages, the adds and the flush.
#include "KOVSysLog.h"

#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBackground.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogCapture.h"
#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogStorage.h"
#include "KOVSysLogString.h"
#include "KOVSysMemory.h"

#include <cstdint>
#include <cstring>

namespace {

// The newest live message of this thread; each thread has its own chain.
thread_local KOVSysLogMsg* t_pNewestLive = nullptr;

// The settings a decision reads: the flags of the types of the record need the settings
// file read first.
const KOVSysLogSettings* SettingsFor(KOVSysLogConfig::eMessageType type)
{
    return KOVSysLogSettings::IsRecordType(type) ? KOVSysLogSettings::LoadedView()
                                                 : KOVSysLogSettings::View();
}

}  // namespace

KOVSysLogBuffer::KOVSysLogBuffer(KOVSysLogMsg* msg)
    : m_pMsg(msg), m_pData(m_aFirstBlock), m_pCur(m_aFirstBlock), m_nFree(kBlockStep),
      m_nSize(kBlockStep)
{
}

KOVSysLogBuffer::~KOVSysLogBuffer()
{
    if (m_pData != m_aFirstBlock)
        KOVSysMemFree(m_pData);
    if (!OwnsNameBlock())
        m_sFile.Detach();
}

bool KOVSysLogBuffer::SetFile(const char* file)
{
    if (file == m_sFile.Get())
        return true;
    const std::size_t length = std::strlen(file);
    if (length < kNameRoom) {
        // Moved, not copied: file may point into the name kept here.
        std::memmove(m_aName, file, length + 1);
        if (OwnsNameBlock())
            m_sFile.Clear();
        else
            m_sFile.Detach();
        m_sFile.Adopt(m_aName);
        return true;
    }
    char* block = static_cast<char*>(KOVSysMemAlloc(length + 1));
    if (!block)
        return false;
    // Copied before the old block goes, which file may point into.
    std::memcpy(block, file, length + 1);
    if (!OwnsNameBlock())
        m_sFile.Detach();
    m_sFile.Adopt(block);
    return true;
}

// Terminates the text, then adds one step to the block; the write position follows the text
// up to its first zero character, which is kept track of rather than searched for, so that
// a long text grows in linear time. The first block, inside the buffer, is copied to the heap.
bool KOVSysLogBuffer::Grow()
{
    *m_pCur = '\0';
    if (m_bFull)
        return false;
    const std::size_t length = (m_pFirstZero ? m_pFirstZero : m_pCur) - m_pData;
    const std::size_t size = static_cast<std::size_t>(m_nSize + kBlockStep);
    const bool first = m_pData == m_aFirstBlock;
    char* grown =
        static_cast<char*>(first ? KOVSysMemAlloc(size) : KOVSysMemRealloc(m_pData, size));
    if (!grown) {
        m_bFull = true;
        return false;
    }
    if (first)
        std::memcpy(grown, m_aFirstBlock, length + 1);
    m_nSize += kBlockStep;
    m_nFree += kBlockStep;
    m_pData = grown;
    m_pCur = grown + length;
    m_pFirstZero = nullptr;
    return true;
}

void KOVSysLogBuffer::Append(char c)
{
    if (m_nFree < 2 && !Grow())
        return;
    if (c == '\0' && !m_pFirstZero)
        m_pFirstZero = m_pCur;
    *m_pCur++ = c;
    --m_nFree;
}

void KOVSysLogBuffer::Append(const char* text)
{
    if (!text) {
        Append('\0');
        return;
    }
    std::size_t left = std::strlen(text);
    while (left) {
        // A block that cannot grow ends the text here.
        if (m_nFree < 2 && !Grow())
            return;
        std::size_t fits = static_cast<std::size_t>(m_nFree - 1);
        std::size_t count = left < fits ? left : fits;
        std::memcpy(m_pCur, text, count);
        m_pCur += count;
        m_nFree -= static_cast<int>(count);
        text += count;
        left -= count;
    }
}

void KOVSysLogBuffer::Rewind()
{
    m_pCur = m_pData;
    m_nFree = m_nSize;
    m_pFirstZero = nullptr;
    m_bFull = false;
}

namespace {

// A new type or context is asked about anew.
void ForgetDecision(KOVSysLogBuffer* buffer)
{
    if (buffer)
        buffer->m_nDecidedAt = 0;
}

// Whether the settings refuse the type itself, whatever the source: no name changes that.
bool RefusedByType(const KOVSysLogSettings* settings, KOVSysLogConfig::eMessageType type)
{
    return !settings || type == KOVSysLogConfig::eDebug || !settings->IsTypeEnabled(type);
}

bool IsUserType(KOVSysLogConfig::eMessageType type)
{
    return type == KOVSysLogConfig::eUserError || type == KOVSysLogConfig::eUserWarning ||
           type == KOVSysLogConfig::eUserInfo;
}

// A message's source names: its context's, or all null without one.
KOVSysLocalLogPrivate::Names SourceOf(KOVSysLocalLogPrivate* context)
{
    return context ? KOVSysLocalLogPrivate::NamesOf(context)
                   : KOVSysLocalLogPrivate::Names{nullptr, nullptr, nullptr, nullptr, 0};
}

// Whether the settings (null: none) want a message of the type from the context (null: any
// source), whose names are read into source only once the type is taken: a type that is off
// refuses the message before its names are read.
int IsWanted(const KOVSysLogSettings* settings, KOVSysLogConfig::eMessageType type,
             KOVSysLocalLogPrivate* context, KOVSysLocalLogPrivate::Names& source)
{
    if (RefusedByType(settings, type))
        return 0;
    source = SourceOf(context);
    if (!source.m_pFramework)
        return 1;
    return settings->IsSourceEnabled(type, source.m_pFramework, source.m_pModule, source.m_pClass,
                                     source.m_pFunction);
}

// The record of a message of the type from the source, its location from the file (null or
// empty: none) and line; its text is the caller's to set.
KOVSysLogRecord RecordOf(KOVSysLogConfig::eMessageType type,
                         const KOVSysLocalLogPrivate::Names& source, const char* file, int line)
{
    return {type,
            false,
            source.m_nJoined,
            source.m_pFramework,
            source.m_pModule,
            source.m_pClass,
            source.m_pFunction,
            file && *file ? file : nullptr,
            line,
            0,
            nullptr,
            -1,
            '\0',
            0,
            {}};
}

// What a message made without an object asks first, as the flush of that message did: the
// thread's older live messages go out, then the settings decide on the type and the source.
struct Decision {
    const KOVSysLogSettings* m_pSettings;
    KOVSysLocalLogPrivate::Names m_Source;
    bool m_bWanted;
};

// A context keeps the answer of the settings it was asked with last, for each type.
Decision Decide(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* context)
{
    KOVSysLogFlushLiveMessages();
    Decision decision = {SettingsFor(type), {}, false};
    const unsigned generation = KOVSysLogSettings::ViewGeneration();
    const int kept = context ? context->KeptDecision(type, generation) : -1;
    if (kept >= 0) {
        decision.m_bWanted = kept != 0;
        if (decision.m_bWanted)
            decision.m_Source = KOVSysLocalLogPrivate::NamesOf(context);
        return decision;
    }
    decision.m_bWanted = IsWanted(decision.m_pSettings, type, context, decision.m_Source) != 0;
    if (context)
        context->KeepDecision(type, generation, decision.m_bWanted);
    return decision;
}

// Emits the record with the settings that decided, which stay this thread's view meanwhile:
// as a short entry of the background writer where it can be one.
inline void EmitDecided(const Decision& decision, KOVSysLogRecord& record)
{
    KOVSysLogSettingsPin pin;
    if (!KOVSysLogEmitShort(record, *decision.m_pSettings))
        KOVSysLogEmit(record, *decision.m_pSettings);
}

}  // namespace

void KOVSysLogMsg::Init()
{
    m_pContext = nullptr;
    m_pFile = nullptr;
    m_nLine = 0;
    m_pBuffer = nullptr;
    m_eType = KOVSysLogConfig::eError;
    m_nFlushed = 0;
    m_pPrev = t_pNewestLive;
    t_pNewestLive = this;
    m_pBuffer = KOVSysStorageNewBuffer(this);
}

KOVSysLogMsg::KOVSysLogMsg()
{
    Init();
}

// Flattened: a message that is built and then refused pays no calls for its buffer, its copy
// of the file name and its hold on the context (a sixth of the disabled message's work).
__attribute__((flatten))
KOVSysLogMsg::KOVSysLogMsg(const char* file, int line, KOVSysLogConfig::eMessageType type,
                           KOVSysLocalLog& context)
{
    Init();
    // Without its buffer the message stays silent, as a plain eError message.
    if (!m_pBuffer)
        return;
    SetAt(file, line);
    // A new message has no context to let go of and no decision to forget.
    m_pContext = context.m_pPrivate;
    m_pBuffer->m_bContextLent = KOVSysLocalLogPrivate::TakeForMessage(m_pContext, true);
    m_eType = type;
}

KOVSysLogMsg::~KOVSysLogMsg()
{
    Flush();
    // Unlinks from wherever the message stands, so that a message destroyed out of order
    // never leaves the chain pointing at it.
    if (t_pNewestLive == this) {
        t_pNewestLive = m_pPrev;
    } else {
        for (KOVSysLogMsg* newer = t_pNewestLive; newer; newer = newer->m_pPrev) {
            if (newer->m_pPrev == this) {
                newer->m_pPrev = m_pPrev;
                break;
            }
        }
    }
    m_pPrev = nullptr;
    // The buffer tells how the context is held: the context goes first.
    KOVSysLocalLogPrivate::ReleaseFromMessage(m_pContext, m_pBuffer && m_pBuffer->m_bContextLent);
    m_pContext = nullptr;
    KOVSysStorageDeleteBuffer(m_pBuffer);
    m_pBuffer = nullptr;
    m_pFile = nullptr;  // it went with the buffer
}

KOVSysLogMsg& KOVSysLogMsg::SetAt(const char* file, int line)
{
    // The name is kept in the buffer: a message without one, or without memory for a long
    // name, keeps neither name nor line.
    if (file) {
        if (!m_pBuffer || !m_pBuffer->SetFile(file))
            return *this;
        m_pFile = &m_pBuffer->m_sFile;
    }
    m_nLine = line;
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::SetContext(KOVSysLocalLogPrivate* record)
{
    // The new reference first, so that setting the same record again never frees it. Only a
    // message with a buffer can note that its reference is lent.
    const bool lent = KOVSysLocalLogPrivate::TakeForMessage(record, m_pBuffer != nullptr);
    KOVSysLocalLogPrivate::ReleaseFromMessage(m_pContext, m_pBuffer && m_pBuffer->m_bContextLent);
    m_pContext = record;
    if (m_pBuffer)
        m_pBuffer->m_bContextLent = lent;
    ForgetDecision(m_pBuffer);
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::SetContext(KOVSysLocalLog& context)
{
    return SetContext(context.m_pPrivate);
}

KOVSysLogMsg& KOVSysLogMsg::SetMessageType(KOVSysLogConfig::eMessageType type)
{
    m_eType = type;
    ForgetDecision(m_pBuffer);
    return *this;
}

const char* KOVSysLogMsg::GetFile() const
{
    return m_pFile && !m_pFile->IsEmpty() ? m_pFile->Get() : nullptr;
}

int KOVSysLogMsg::GetLine() const
{
    return m_nLine;
}

KOVSysLogConfig::eMessageType KOVSysLogMsg::GetMessageType() const
{
    return m_eType;
}

const char* KOVSysLogMsg::GetMessageTypeStr() const
{
    return KOVSysLogSettings::View() ? KOVSysLogSettings::TypeName(m_eType) : "";
}

const char* KOVSysLogMsg::GetMessageTypeChar() const
{
    return KOVSysLogSettings::View() ? KOVSysLogTypeChar(m_eType) : "";
}

// The answer kept for the newest settings holds without asking for the view.
bool KOVSysLogMsg::KeptDecisionHolds() const
{
    return m_pBuffer && KOVSysLogSettings::IsNewestView(m_pBuffer->m_nDecidedAt);
}

int KOVSysLogMsg::CheckEnabled()
{
    if (KeptDecisionHolds())
        return m_pBuffer->m_nDecision;
    // A type that is off is refused, and the answer kept, without asking for the view.
    unsigned generation = 0;
    if (m_pBuffer && KOVSysLogSettings::NewestRefuseType(m_eType, generation)) {
        m_pBuffer->m_nDecidedAt = generation;
        m_pBuffer->m_nDecision = 0;
        return 0;
    }
    return CheckEnabled(SettingsFor(m_eType));
}

int KOVSysLogMsg::CheckEnabled(const KOVSysLogSettings* settings)
{
    const unsigned generation = KOVSysLogSettings::ViewGeneration();
    if (m_pBuffer && generation && m_pBuffer->m_nDecidedAt == generation)
        return m_pBuffer->m_nDecision;
    const int wanted = AskSettings(settings);
    // Names not yet read for good may still change an answer that asked about them.
    if (m_pBuffer &&
        (!m_pContext || RefusedByType(settings, m_eType) || m_pContext->NamesFinal())) {
        m_pBuffer->m_nDecidedAt = generation;
        m_pBuffer->m_nDecision = wanted;
    }
    return wanted;
}

int KOVSysLogMsg::AskSettings(const KOVSysLogSettings* settings) const
{
    KOVSysLocalLogPrivate::Names source = {};
    return IsWanted(settings, m_eType, m_pContext, source);
}

KOVSysLogMsg& KOVSysLogMsg::AddF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vAddF(format, args);
    va_end(args);
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::vAddF(const char* format, va_list args)
{
    if (CheckEnabled() && m_pBuffer) {
        KOVSysLogScratch scratch;
        m_pBuffer->Append(scratch.vFormat(format, args));
    }
    return *this;
}

namespace {

// The common call asks nothing that an earlier call of its thread asked under the same
// settings: the decision that the context keeps for them, when they are the thread's newest
// view and no older message of the thread is live (1 or 0; else -1), and the lane call's
// generation, type and the context's names (null where they are not joined).
int KeptCall(KOVSysLogConfig::eMessageType type, const KOVSysLocalLogPrivate* context,
             KOVSysLogLaneCall& call)
{
    call.m_nGeneration = KOVSysLogSettings::ViewGeneration();
    call.m_eType = type;
    if (!context || t_pNewestLive || !KOVSysLogSettings::IsNewestView(call.m_nGeneration))
        return -1;
    const int kept = context->KeptDecision(type, call.m_nGeneration);
    if (kept > 0)
        call.m_pNames = context->JoinedNames(call.m_nNames);
    return kept;
}

// A captured call that the thread's lane may take, its site's plan made: its numbers encoded
// in place, or the call encoded into area first. Whether it was queued.
bool QueueKept(KOVSysLogLaneCall& call, const KOVSysLogCapturePlan& plan, const KOVSysLogArg* args,
               unsigned count, char (&area)[kKOVSysLogCaptureBytes])
{
    call.m_nCaptured = KOVSysLogWordsLength(plan, count);
    if (call.m_nCaptured) {
        call.m_pPlan = &plan;
        call.m_pArgs = args;
        call.m_nCount = count;
    } else {
        call.m_nCaptured = KOVSysLogCapture(plan, args, count, area);
        call.m_pText = area;
        if (!call.m_nCaptured)
            return false;
    }
    return KOVSysLogEmitOnLane(call);
}

}  // namespace

// The message that KOVSYSLOG_MSG would make lives only for its one add and its flush, so none
// is made: nothing it keeps (the copy of the file name, the context's reference, the decision
// for later adds) is needed for that.
bool KOVSysLogMsg::EmitCaptured(const void*& site, const char* file, int line,
                                KOVSysLogConfig::eMessageType type, KOVSysLocalLog& context,
                                const char* format, const KOVSysLogArg* args, unsigned count)
{
    // A user type's text goes to the user log at the flush, on this thread.
    if (IsUserType(type))
        return false;
    KOVSysLogLaneCall call;
    const int kept = KeptCall(type, context.m_pPrivate, call);
    if (kept == 0)
        return true;
    call.m_nLine = line;
    char captured[kKOVSysLogCaptureBytes];
    const KOVSysLogCapturePlan* made = KOVSysLogPlanMade(site);
    if (kept > 0 && call.m_pNames && made && QueueKept(call, *made, args, count, captured))
        return true;
    const Decision decision = Decide(type, context.m_pPrivate);
    if (!decision.m_bWanted)
        return true;
    const KOVSysLogCapturePlan* plan = KOVSysLogPlanOf(site, file, format, args, count);
    const std::size_t length = plan ? KOVSysLogCapture(*plan, args, count, captured) : 0;
    if (!length)
        return false;
    KOVSysLogRecord record = RecordOf(type, decision.m_Source, file, line);
    record.m_nCaptured = static_cast<std::uint32_t>(length);
    record.m_pText = captured;
    EmitDecided(decision, record);
    return true;
}

void KOVSysLogMsg::EmitF(const char* file, int line, KOVSysLogConfig::eMessageType type,
                         KOVSysLocalLog& context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A user type's text goes to the user log at the flush, on this thread.
    if (IsUserType(type)) {
        KOVSysLogMsg(file, line, type, context).vAddF(format, args);
        va_end(args);
        return;
    }
    const Decision decision = Decide(type, context.m_pPrivate);
    KOVSysLogScratch text;
    const char* formatted = decision.m_bWanted ? text.vFormat(format, args) : "";
    va_end(args);
    if (!*formatted)
        return;
    KOVSysLogRecord record = RecordOf(type, decision.m_Source, file, line);
    record.m_pText = formatted;
    EmitDecided(decision, record);
}

KOVSysLogMsg& KOVSysLogMsg::AddFandFlush(const char* format, ...)
{
    if (!CheckEnabled())
        return *this;
    va_list args;
    va_start(args, format);
    vAddF(format, args);
    va_end(args);
    Flush();
    return *this;
}

void KOVSysLogMsg::Flush()
{
    if (IsUserType(m_eType))
        FlushUsrMsg();
    if (m_pPrev)
        m_pPrev->Flush();
    // A message that went out, or that the newest settings refuse, costs its flush no more.
    if (m_pBuffer && !m_nFlushed && !(KeptDecisionHolds() && !m_pBuffer->m_nDecision))
        EmitIfWanted();
}

// Out of line: the emission's frame is large, and most flushes never reach it.
__attribute__((noinline)) void KOVSysLogMsg::EmitIfWanted()
{
    // One view of the settings decides and formats, even while another thread changes them:
    // nothing between the decision and the pin asks for the view again.
    const KOVSysLogSettings* settings = SettingsFor(m_eType);
    if (!CheckEnabled(settings))
        return;
    KOVSysLogSettingsPin pin;
    // The first flush at which the message is wanted uses up its one emission, before the
    // emission itself: a message logged meanwhile on this thread (by a sink) flushes the
    // older live messages, and this one must not go out twice.
    ++m_nFlushed;
    m_pBuffer->Emit(*settings);
}

void KOVSysLogFlushLiveMessages()
{
    if (t_pNewestLive)
        t_pNewestLive->Flush();
}

void KOVSysLogEmitIndented(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* context,
                           long long duration, int indent, const char* text)
{
    const std::size_t blanks = indent > 0 ? static_cast<std::size_t>(indent) : 0;
    KOVSysLogLaneCall call;
    const int kept = KeptCall(type, context, call);
    if (kept == 0)
        return;
    call.m_nDuration = duration;
    call.m_nBlanks = blanks;
    call.m_pText = text;
    if (kept > 0 && call.m_pNames && *text && KOVSysLogEmitOnLane(call))
        return;
    const Decision decision = Decide(type, context);
    const std::size_t length = std::strlen(text);
    if (!decision.m_bWanted || blanks + length == 0)
        return;
    KOVSysLogRecord record = RecordOf(type, decision.m_Source, nullptr, 0);
    record.m_pText = text;
    record.m_nDuration = duration;
    KOVSysLogSettingsPin pin;
    if (KOVSysLogEmitShort(record, *decision.m_pSettings, blanks))
        return;
    char area[512];
    const std::size_t size = blanks + length + 1;
    char* line = size <= sizeof area ? area : static_cast<char*>(KOVSysMemAlloc(size));
    if (line) {
        std::memset(line, ' ', blanks);
        std::memcpy(line + blanks, text, length + 1);
    }
    // Without memory for a deep indentation the text goes out as it stands.
    record.m_pText = line ? line : text;
    KOVSysLogEmit(record, *decision.m_pSettings);
    if (line != area)
        KOVSysMemFree(line);
}

void KOVSysLogBuffer::Emit(const KOVSysLogSettings& settings)
{
    if (!HasText())
        return;
    Append('\0');
    KOVSysLogRecord record = m_pMsg
                                 ? RecordOf(m_pMsg->m_eType, SourceOf(m_pMsg->m_pContext),
                                            m_pMsg->GetFile(), m_pMsg->m_nLine)
                                 : RecordOf(KOVSysLogConfig::eError, SourceOf(nullptr), nullptr, 0);
    record.m_bOrphan = m_pMsg == nullptr;
    record.m_pText = m_pData;
    KOVSysLogEmit(record, settings);
    Rewind();
}
