// SPDX-License-Identifier: MIT
// The sink list is copied on every change: a delivery walks the list it took, however the
// list changes meanwhile (a sink that adds or removes sinks included).
#include "KOVSysLogSinks.h"

#include "KOVSysLogBackground.h"
#include "KOVSysLogCacheLine.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogThread.h"
#include "KOVSysMemory.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <cxxabi.h>
#include <mutex>

namespace {

typedef KOVSysLogConfig C;

struct SinkEntry {
    int m_nId;
    KOVSysLogSinkCallback m_pCallback;
    void* m_pUser;
    unsigned m_nTypes;
    // Whether the sink's exception has been reported; read and written under the list lock.
    bool m_bThrowReported;
};

// An immutable list, freed by its last holder.
struct SinkList {
    std::atomic<int> m_nRefs;
    int m_nCount;
    SinkEntry m_aEntry[1];  // m_nCount of them
};

// The current list and the id of the next sink, under the sinks lock; g_Wanted is the union of the
// lists' masks, read without the lock.
SinkList* g_pList = nullptr;
int g_nNextId = 1;
KOVSysLogOwnLine<std::atomic<unsigned>> g_Wanted;

// Whether this thread is delivering, and whether a sink of it removed sinks meanwhile.
thread_local bool t_bDelivering = false;
thread_local bool t_bRemovedMeanwhile = false;

unsigned TypeBit(int type)
{
    if (type == C::eInternal)
        return KOVSYSLOG_SINK_INTERNAL;
    return type >= 0 && type < C::eLast ? 1u << type : 0u;
}

SinkList* NewList(int count)
{
    const std::size_t size = sizeof(SinkList) + sizeof(SinkEntry) * (count > 0 ? count - 1 : 0);
    void* block = KOVSysMemAlloc(size);
    if (!block)
        return nullptr;
    SinkList* list = new (block) SinkList;
    list->m_nRefs = 1;
    list->m_nCount = count;
    return list;
}

void Release(SinkList* list)
{
    if (list && list->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        list->~SinkList();
        KOVSysMemFree(list);
    }
}

SinkList* Acquire()
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockSinks));
    if (g_pList)
        g_pList->m_nRefs.fetch_add(1, std::memory_order_relaxed);
    return g_pList;
}

// Makes list the current one; under the list lock.
void Publish(SinkList* list)
{
    unsigned wanted = 0;
    for (int i = 0; list && i < list->m_nCount; ++i)
        wanted |= list->m_aEntry[i].m_nTypes;
    SinkList* old = g_pList;
    g_pList = list;
    g_Wanted.m_Value.store(wanted, std::memory_order_release);
    Release(old);
}

bool IsRegistered(int id)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockSinks));
    for (int i = 0; g_pList && i < g_pList->m_nCount; ++i)
        if (g_pList->m_aEntry[i].m_nId == id)
            return true;
    return false;
}

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// Whether the registered sink's exception is the first one: it is reported once per sink.
bool FirstThrowOf(int id)
{
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockSinks));
    for (int i = 0; g_pList && i < g_pList->m_nCount; ++i) {
        SinkEntry& sink = g_pList->m_aEntry[i];
        if (sink.m_nId == id) {
            const bool first = !sink.m_bThrowReported;
            sink.m_bThrowReported = true;
            return first;
        }
    }
    return false;
}

// Calls one sink. An exception it throws (a C++ application's sink) ends that call only: it
// would otherwise unwind through the library, which stops delivering and leaves the thread
// marked as inside a sink. The unwinding of a cancelled or exiting thread goes on.
void CallSink(const SinkEntry& sink, const KOVSysLogSinkRecord& record)
{
    try {
        sink.m_pCallback(&record, sink.m_pUser);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        if (FirstThrowOf(sink.m_nId))
            KOVSysLogNotice(__FILE__, __LINE__,
                            "Logmsg sink %d threw an exception - caught; the sink is still called.",
                            sink.m_nId);
    }
}

// This thread's delivery: it holds the list and the log text, and marks the thread as inside
// a sink, until it ends, however it ends.
class Delivery {
public:
    Delivery(SinkList* list, char* logText) : m_pList(list), m_pLogText(logText)
    {
        t_bDelivering = true;
        t_bRemovedMeanwhile = false;
    }
    ~Delivery()
    {
        t_bDelivering = false;
        KOVSysMemFree(m_pLogText);
        Release(m_pList);
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    SinkList* m_pList;
    char* m_pLogText;
};

// Before the list changes: the messages queued before are not a new sink's, nor withheld from
// a sink removed, as without the writer. From inside a sink this thread is writing them.
void WriteWhatIsQueued()
{
    if (!t_bDelivering)
        KOVSysLogBackgroundFlush();
}

}  // namespace

bool KOVSysLogSinksWant(KOVSysLogConfig::eMessageType type)
{
    return !t_bDelivering &&
           (g_Wanted.m_Value.load(std::memory_order_acquire) & TypeBit(type)) != 0;
}

bool KOVSysLogSinksDelivering()
{
    return t_bDelivering;
}

void KOVSysLogSinksDeliver(const KOVSysLogRecord& record, const char* tag, const char* body)
{
    if (!KOVSysLogSinksWant(record.m_eType))
        return;
    SinkList* list = Acquire();
    if (!list)
        return;
    // The text as the log file has it: the tag in place of the first line's indent.
    const std::size_t tagLength = std::strlen(tag);
    const std::size_t bodyLength = std::strlen(body);
    char* logText = static_cast<char*>(KOVSysMemAlloc(tagLength + bodyLength + 1));
    if (logText) {
        std::memcpy(logText, tag, tagLength);
        std::memcpy(logText + tagLength, body, bodyLength + 1);
    }
    const KOVSysLogSinkRecord sinkRecord = {
        sizeof(KOVSysLogSinkRecord), record.m_eType,           OrEmpty(record.m_pFramework),
        OrEmpty(record.m_pModule),   OrEmpty(record.m_pClass), OrEmpty(record.m_pFunction),
        OrEmpty(record.m_pFile),     record.m_nLine,           OrEmpty(record.m_pText),
        record.m_nThread,            logText ? logText : "",   record.m_nDuration};
    const unsigned bit = TypeBit(record.m_eType);
    const Delivery delivery(list, logText);
    for (int i = 0; i < list->m_nCount; ++i) {
        const SinkEntry& sink = list->m_aEntry[i];
        if ((sink.m_nTypes & bit) && (!t_bRemovedMeanwhile || IsRegistered(sink.m_nId)))
            CallSink(sink, sinkRecord);
    }
}

int KOVSysLogAddSink(KOVSysLogSinkCallback callback, void* user, unsigned types)
{
    if (!callback)
        return 0;
    WriteWhatIsQueued();
    std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockSinks));
    const int count = g_pList ? g_pList->m_nCount : 0;
    SinkList* list = NewList(count + 1);
    if (!list)
        return 0;
    for (int i = 0; i < count; ++i)
        list->m_aEntry[i] = g_pList->m_aEntry[i];
    // Ids count up and start again at 1 rather than run past the largest int.
    const int id = g_nNextId;
    g_nNextId = id == INT_MAX ? 1 : id + 1;
    list->m_aEntry[count] = SinkEntry{id, callback, user, types, false};
    Publish(list);
    return id;
}

int KOVSysLogRemoveSink(int id)
{
    WriteWhatIsQueued();
    {
        std::lock_guard<KOVSysLogLock> lock(KOVSysLogLockOf(eLockSinks));
        const int count = g_pList ? g_pList->m_nCount : 0;
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (g_pList->m_aEntry[i].m_nId == id)
                found = i;
        if (found < 0)
            return 0;
        SinkList* list = count > 1 ? NewList(count - 1) : nullptr;
        if (count > 1 && !list)
            return 0;
        for (int i = 0, kept = 0; i < count; ++i)
            if (i != found)
                list->m_aEntry[kept++] = g_pList->m_aEntry[i];
        Publish(list);
    }
    if (t_bDelivering) {
        // From a sink: the delivery this thread is in skips it from now on.
        t_bRemovedMeanwhile = true;
        return 1;
    }
    // Deliveries run under the emission lock: once it is had, none that could still call the
    // sink is under way on another thread.
    std::lock_guard<KOVSysLogLock> wait(KOVSysLogEmissionLock());
    return 1;
}
