// SPDX-License-Identifier: MIT
// The background writer: one bounded ring per thread that logs (one producer, the one consumer
// that holds the background lock), the writer thread that merges the rings by the stamps
// taken at the calls, and the drains of flush-all, exit, fork and the crash record.
#include "KOVSysLogBackground.h"

#include "KOVSysLogCacheLine.h"
#include "KOVSysLogCapture.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogLasting.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The texts of a record, in the order they follow the head of its entry.
enum Text { eFramework, eModule, eClass, eFunction, eFile, eText, eTime, eTextCount };

// One queued entry: this head, then the body of its kind.
struct Entry {
    std::uint32_t m_nSize;   // of the whole entry, a multiple of 8
    std::uint32_t m_nShort;  // nonzero: a short entry, the bytes of its text; else a record's
    std::uint64_t m_nStamp;  // KOVSysStamp at the call
    const KOVSysLogSettings* m_pSettings;
};
// A record's entry: the head, this body (the record's values other than its texts), then its
// texts, each with its zero, the time stamp among them when it has one. Four names copied as
// one block have the block's length as the framework's and kJoined as the others'.
struct RecordEntry : Entry {
    std::uint32_t m_aLength[eTextCount];  // with the zero; 0 for a null text
    KOVSysLogConfig::eMessageType m_eType;
    int m_nLine;
    long long m_nDuration;
    std::uint32_t m_nCaptured;
    unsigned m_nThread;
    std::uint16_t m_nNamesJoined;
    char m_cLetter;
    bool m_bOrphan;
};
// A short entry, of a record whose caller completes nothing that the writer cannot but its
// time: the head, this body, the block of its four names (none without a context), its time
// stamp's text where its settings show one, then its text, a captured call (whose site holds
// the file name) or a text without a location (a trace line) with its zero.
struct ShortValues {
    long long m_nDuration;
    KOVSysLogConfig::eMessageType m_eType;
    unsigned m_nThread;
    int m_nLine;
    std::uint16_t m_nNames;
    bool m_bCaptured;
    std::uint8_t m_nTime;  // the bytes of the time stamp's text with its zero; 0 for none
};
struct ShortEntry : Entry {
    ShortValues m_Values;
};
// In place of a head: the ring's room after it is unused, the next entry is at its start.
const std::uint32_t kWrap = 0xFFFFFFFFu;
const std::uint32_t kJoined = 0xFFFFFFFFu;
const std::uint64_t kRing = kKOVSysLogQueueBytes;

enum QueueState { eQueueFree, eQueueOwned, eQueueEnded };
const std::uint64_t kIdle = UINT64_MAX;

// What one side writes often stands a cache line apart from what the other side writes, so
// that their reads do not take the line away from each other at every call (a ring is made
// on the heap, whose blocks are not aligned to lines: the padding keeps them apart).
const std::size_t kLine = kKOVSysCacheLine;

// One thread's ring. Positions count bytes since the ring was made, so that full and empty
// differ; the producer publishes its head, the consumer its tail once what it read is written.
struct Queue {
    char* m_pRing = nullptr;
    std::atomic<std::uint64_t> m_nHead{0};
    std::uint64_t m_nTailSeen = 0;  // the producer's last look at the tail
    std::uint64_t m_nLastStamp = 0;  // the stamp of the producer's last entry
    // The stamp of the entry being written, until it is published; kIdle between entries.
    std::atomic<std::uint64_t> m_nBusy{kIdle};
    char m_aProducerEnd[kLine] = {};
    std::atomic<std::uint64_t> m_nTail{0};
    std::uint64_t m_nRead = 0;  // the consumer's next entry; under the background lock
    // An entry in flight that the consumer waited for long enough: it waits for it no more.
    std::uint64_t m_nWaitedOut = kIdle;
    char m_aConsumerEnd[kLine] = {};
    std::atomic<int> m_nState{eQueueOwned};
    // The snapshot that the newest entry, and the one the entry read last, were made with:
    // each change in the ring holds the snapshot once, until the consumer moves past it.
    const KOVSysLogSettings* m_pProducerSettings = nullptr;
    const KOVSysLogSettings* m_pConsumerSettings = nullptr;
    Queue* m_pNext = nullptr;  // every ring ever made, newest first; never shortened
};

std::atomic<Queue*> g_pQueues{nullptr};
alignas(kLine) std::atomic<unsigned long long> g_nWaits{0};
// How records are written, as their callers handed it over; read by the thread that writes
// queued records, after it saw the record.
KOVSysLogOwnLine<std::atomic<KOVSysLogRecordWriter>> g_Write;

void WriteRecord(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                 KOVSysLogfileBatcher batcher)
{
    g_Write.m_Value.load(std::memory_order_acquire)(record, settings, batcher);
}

KOVSysLogLock& BackgroundLock()
{
    return KOVSysLogLockOf(eLockBackground);
}

// A ring of a thread that ended, emptied by the consumer, or else a new one.
Queue* TakeQueue()
{
    for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue; queue = queue->m_pNext) {
        int free = eQueueFree;
        if (queue->m_nState.compare_exchange_strong(free, eQueueOwned, std::memory_order_acquire))
            return queue;
    }
    Queue* queue = KOVSysNew<Queue>();
    if (!queue)
        return nullptr;
    queue->m_pRing = static_cast<char*>(KOVSysMemAlloc(kRing));
    if (!queue->m_pRing) {
        KOVSysDelete(queue);
        return nullptr;
    }
    queue->m_pNext = g_pQueues.load(std::memory_order_relaxed);
    while (!g_pQueues.compare_exchange_weak(queue->m_pNext, queue, std::memory_order_release,
                                            std::memory_order_relaxed))
        ;
    return queue;
}

// What the thread's last short entry found of the settings of its generation and of the
// thread, so that a later call of the common kind (KOVSysLogLaneCall) under those settings
// asks none of it again: that the settings queue records and how records are written, the
// thread's queue and number, and which types the settings route to a device. Ended with the
// thread's hold on its queue.
struct Lane {
    unsigned m_nGeneration;   // 0: none
    unsigned m_nRoutedTypes;  // a bit for each type
    unsigned m_nThread;
    const KOVSysLogSettings* m_pSettings;
    Queue* m_pQueue;
};
thread_local Lane t_Lane = {};

// A thread's hold on its ring: when the thread ends, the ring goes back once it is written,
// and the thread's lane ends.
struct Producer {
    Queue* m_pQueue = TakeQueue();
    ~Producer()
    {
        t_Lane = {};
        if (m_pQueue)
            m_pQueue->m_nState.store(eQueueEnded, std::memory_order_release);
    }
};

// The writer thread. It polls the rings, so that a call costs only its copy: often while
// records come, then it naps, longer once the program has been quiet for a while. A caller
// wakes it only from a nap (a flag it reads first): a record made after a quiet spell goes
// out at once, and a wake missed by a race costs at most the nap.
struct Writer {
    KOVSysThread* m_pThread = nullptr;  // under the background lock
    std::mutex m_NapMutex;
    std::condition_variable m_Nap;
};
// What every call reads of the writer, constant-initialised (no guard of a static is asked) on
// a line of its own.
struct alignas(kLine) WriterFlags {
    std::atomic<bool> m_bRunning;
    std::atomic<bool> m_bStopped;  // at exit: callers write their records themselves
    std::atomic<bool> m_bNapping;
};
WriterFlags g_Writer;
// Made at the first use: the library's own first line may be queued while it is loaded, before
// the static objects of this source are made.
Writer& TheWriter()
{
    static KOVSysLogLasting<Writer> s_Writer;
    return *s_Writer;
}
thread_local bool t_bWriterThread = false;

const unsigned kRoundEntries = 1024;
// While a caller waits for room, the room read is given back this often within a round (its
// batch written first), so that the caller goes on while the writer writes the rest; else a
// round makes one write, as few as the end of a Windows process may find the writer inside.
const unsigned kGiveBackEntries = 128;
KOVSysLogOwnLine<std::atomic<bool>> g_RoomWanted;
// A writer that finds nothing to write sleeps, longer the longer the program is quiet. It does
// not spin on after a write: yielding for 50 us after each one doubled the processor time of
// a program that logs a message every 0.2 ms (34 % of a processor against 17 %), and gained
// the callers nothing.
const int kActivePauseMicroseconds = 100;
const long long kActiveNanoseconds = 100LL * 1000 * 1000;
const long long kAwakeNanoseconds = 10LL * 1000 * 1000 * 1000;
const int kQuietPauseMilliseconds = 10;
const int kAsleepPauseMilliseconds = 100;

// The log file's records of one batch, joined for one write: whatever the rings hold for one
// unbounded file goes out with one write and one identity check. Under the background lock.
// On lines of its own: the writer changes it at every record.
struct alignas(kLine) Batch {
    bool m_bActive = false;  // the holder of the lock is writing queued records
    // For an end that stops the writer anywhere: whether inside the batch's write, and the
    // log file's writes made before it; the length of what the records it wrote whole put in
    // (not the part of one it was writing).
    bool m_bWriting = false;
    unsigned long m_nWritesBefore = 0;
    std::size_t m_nWhole = 0;
    char* m_pData = nullptr;
    std::size_t m_nLength = 0;
    std::size_t m_nCapacity = 0;
    KOVSysLogString m_sPath;
    KOVSysLogfileTarget m_Target = {};
};
Batch& TheBatch()
{
    static KOVSysLogLasting<Batch> s_Batch;
    return *s_Batch;
}
// How often this thread is inside a WritingQueued: read where the background lock's holder,
// a line that the writer changes at every round, would cost a call its read.
thread_local int t_nWritingQueued = 0;

// While this thread writes queued records under the background lock (the writer thread, a
// flush): the log file's records join the batch, and the thread's own records are written at
// once, not queued behind the rings it empties.
class WritingQueued {
public:
    WritingQueued()
    {
        TheBatch().m_bActive = true;
        ++t_nWritingQueued;
    }
    ~WritingQueued()
    {
        --t_nWritingQueued;
        TheBatch().m_bActive = false;
    }
    WritingQueued(const WritingQueued&) = delete;
    WritingQueued& operator=(const WritingQueued&) = delete;
};

// Both made as the library is loaded at the latest, not by a thread's first record, which
// another thread's fork could find half done.
[[maybe_unused]] const bool g_bMadeAtLoad = (TheWriter(), TheBatch(), true);
const std::size_t kBatchBytes = 64 * 1024;

bool SameFile(const KOVSysLogfileTarget& a, const KOVSysLogfileTarget& b)
{
    return a.m_bQuiet == b.m_bQuiet && a.m_nGeneration == b.m_nGeneration &&
           a.m_bClearing == b.m_bClearing && a.m_nClearRequest == b.m_nClearRequest &&
           std::strcmp(a.m_pPath, b.m_pPath) == 0;
}

void WriteBatch()
{
    Batch& batch = TheBatch();
    if (batch.m_nLength == 0)
        return;
    batch.m_pData[batch.m_nLength] = '\0';
    batch.m_nWritesBefore = g_nKOVSysLogfileWritesMade.load(std::memory_order_acquire);
    batch.m_bWriting = true;
    KOVSysWriteLogfile(batch.m_Target, "", batch.m_pData);
    batch.m_nLength = batch.m_nWhole = 0;
    batch.m_bWriting = false;
}

// Room for length more bytes and the zero; false without memory.
bool BatchRoom(Batch& batch, std::size_t length)
{
    if (batch.m_nLength + length + 1 <= batch.m_nCapacity)
        return true;
    const std::size_t capacity = batch.m_nLength + length + 1 + kBatchBytes;
    char* grown = static_cast<char*>(KOVSysMemRealloc(batch.m_pData, capacity));
    if (!grown)
        return false;
    batch.m_pData = grown;
    batch.m_nCapacity = capacity;
    return true;
}

bool AddToBatch(const KOVSysLogfileTarget& target, const char* tag, const char* body)
{
    Batch& batch = TheBatch();
    if (batch.m_nLength && !SameFile(batch.m_Target, target))
        WriteBatch();
    // A size-bounded file is checked against its bound record by record.
    if (target.m_nMaxSize > 0)
        return false;
    const std::size_t tagLength = std::strlen(tag);
    const std::size_t bodyLength = std::strlen(body);
    // Written before it would grow past its size, so that a batch written holds whole records
    // only: the end of a Windows process writes the record being made again whole.
    if (batch.m_nLength && batch.m_nLength + tagLength + bodyLength > kBatchBytes)
        WriteBatch();
    if (batch.m_nLength == 0) {
        if (std::strcmp(batch.m_sPath.Text(), target.m_pPath) != 0 &&
            !batch.m_sPath.Assign(target.m_pPath).Get())
            return false;
        batch.m_Target = target;
        batch.m_Target.m_pPath = batch.m_sPath.Text();
    }
    if (!BatchRoom(batch, tagLength + bodyLength))
        return false;
    std::memcpy(batch.m_pData + batch.m_nLength, tag, tagLength);
    std::memcpy(batch.m_pData + batch.m_nLength + tagLength, body, bodyLength);
    batch.m_nLength += tagLength + bodyLength;
    return true;
}

// While this thread writes queued records under the background lock (the writer thread, a
// flush), the log file's records join the batch, queued or made meanwhile (by a sink).
bool BatchWhileDraining(const KOVSysLogfileTarget& target, const char* tag, const char* body)
{
    return BackgroundLock().HeldByThisThread() && TheBatch().m_bActive &&
           AddToBatch(target, tag, body);
}

std::uint32_t TextLength(const char* text)
{
    return text ? static_cast<std::uint32_t>(std::strlen(text) + 1) : 0;
}

const char* const* TextsOf(const KOVSysLogRecord& record, const char* (&texts)[eTextCount])
{
    texts[eFramework] = record.m_pFramework;
    texts[eModule] = record.m_pModule;
    texts[eClass] = record.m_pClass;
    texts[eFunction] = record.m_pFunction;
    texts[eFile] = record.m_pFile;
    texts[eText] = record.m_pText;
    texts[eTime] = record.m_aTime[0] ? record.m_aTime : nullptr;
    return texts;
}

// The record's values other than its texts, into its entry and back: the two have the same
// names for them.
template <class From, class To> void CopyValues(const From& from, To& to)
{
    to.m_eType = from.m_eType;
    to.m_nLine = from.m_nLine;
    to.m_nDuration = from.m_nDuration;
    to.m_nCaptured = from.m_nCaptured;
    to.m_nThread = from.m_nThread;
    to.m_nNamesJoined = from.m_nNamesJoined;
    to.m_cLetter = from.m_cLetter;
    to.m_bOrphan = from.m_bOrphan;
}

// The record of an entry, its texts pointing into the entry.
KOVSysLogRecord RecordOfRecord(const RecordEntry& entry)
{
    KOVSysLogRecord record = {};
    CopyValues(entry, record);
    const char* cur = reinterpret_cast<const char*>(&entry + 1);
    const char* time = nullptr;
    const char** texts[eTextCount] = {&record.m_pFramework,
                                      &record.m_pModule,
                                      &record.m_pClass,
                                      &record.m_pFunction,
                                      &record.m_pFile,
                                      &record.m_pText,
                                      &time};
    for (int i = 0; i < eTextCount; ++i) {
        if (entry.m_aLength[i] == kJoined) {
            *texts[i] = *texts[i - 1] + std::strlen(*texts[i - 1]) + 1;
            continue;
        }
        *texts[i] = entry.m_aLength[i] ? cur : nullptr;
        cur += entry.m_aLength[i];
    }
    if (time)
        std::memcpy(record.m_aTime, time, entry.m_aLength[eTime]);
    return record;
}

KOVSysLogRecord RecordOfShort(const ShortEntry& entry)
{
    const ShortValues& values = entry.m_Values;
    KOVSysLogRecord record = {};
    record.m_eType = values.m_eType;
    const char* names = reinterpret_cast<const char*>(&entry + 1);
    if (values.m_nNames) {
        record.m_nNamesJoined = values.m_nNames;
        record.m_pFramework = names;
        record.m_pModule = record.m_pFramework + std::strlen(record.m_pFramework) + 1;
        record.m_pClass = record.m_pModule + std::strlen(record.m_pModule) + 1;
        record.m_pFunction = record.m_pClass + std::strlen(record.m_pClass) + 1;
    }
    const char* time = names + values.m_nNames;
    if (values.m_nTime)
        std::memcpy(record.m_aTime, time, values.m_nTime);
    record.m_pText = time + values.m_nTime;
    if (values.m_bCaptured) {
        record.m_nCaptured = entry.m_nShort;
        record.m_pFile = KOVSysLogCapturedFile(record.m_pText);
    }
    record.m_nLine = values.m_nLine;
    record.m_nDuration = values.m_nDuration;
    record.m_cLetter = KOVSysLogLetter(record);
    record.m_nThread = values.m_nThread;
    return record;
}

KOVSysLogRecord RecordOf(const Entry& entry)
{
    return entry.m_nShort ? RecordOfShort(static_cast<const ShortEntry&>(entry))
                          : RecordOfRecord(static_cast<const RecordEntry&>(entry));
}

// A caller that waits for room yields while the writer writes (it gives room back every
// kGiveBackEntries records), then sleeps in short steps.
const unsigned kWaitYields = 256;
const int kWaitPauseMicroseconds = 20;

// Waits for the consumer to give back room; a caller that waits is counted once. Without a
// writer thread the caller writes what is queued itself.
void WaitForRoom(Queue& queue, std::uint64_t end)
{
    if (end - queue.m_nTailSeen <= kRing)
        return;
    queue.m_nTailSeen = queue.m_nTail.load(std::memory_order_acquire);
    bool counted = false;
    for (unsigned round = 0; end - queue.m_nTail.load(std::memory_order_acquire) > kRing; ++round) {
        if (!counted) {
            g_nWaits.fetch_add(1, std::memory_order_relaxed);
            counted = true;
        }
        g_RoomWanted.m_Value.store(true, std::memory_order_relaxed);
        if (!g_Writer.m_bRunning.load(std::memory_order_acquire))
            KOVSysLogBackgroundFlush();
        else if (round < kWaitYields)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(kWaitPauseMicroseconds));
    }
    queue.m_nTailSeen = queue.m_nTail.load(std::memory_order_acquire);
}

// After a quiet spell the consumer has read the ring up to its head, and the lines ahead of it
// that the producer had asked for are no longer the producer's to write (likely taken by the
// consumer's processor reading on ahead): the first call asks for the next calls' lines at
// once, which they would otherwise each take back as they write them (the 3rd to 5th call
// after a pause of 2 ms took 150 ns instead of 60). Quiet is a gap of 10,000 stamps between
// calls: 4 to 10 us, whether a stamp counts processor cycles or nanoseconds.
const std::uint64_t kQuietStamps = 10000;
const std::uint64_t kAfterQuietLines = 16;

void AskForLinesAfterQuiet(const Queue& queue, std::uint64_t head)
{
    for (std::uint64_t line = 1; line < kAfterQuietLines; ++line)
        KOVSysPrefetchForWrite(queue.m_pRing + (head + line * kLine) % kRing);
}

// The entry of size bytes (a multiple of 8) at the ring's head, past a wrap, its head filled;
// end is where the ring's head goes once the entry is written.
Entry* Reserve(Queue& queue, std::uint64_t size, std::uint32_t text,
               const KOVSysLogSettings& settings, std::uint64_t& end)
{
    std::uint64_t head = queue.m_nHead.load(std::memory_order_relaxed);
    const std::uint64_t at = head % kRing;
    const std::uint64_t skip = kRing - at < size ? kRing - at : 0;
    WaitForRoom(queue, head + skip + size);
    if (skip) {
        *reinterpret_cast<std::uint32_t*>(queue.m_pRing + at) = kWrap;
        head += skip;
    }
    Entry* entry = reinterpret_cast<Entry*>(queue.m_pRing + head % kRing);
    // Taken once there is room, so that no entry is in flight while its thread waits.
    const std::uint64_t stamp = KOVSysStamp();
    queue.m_nBusy.store(stamp, std::memory_order_relaxed);
    if (stamp - queue.m_nLastStamp > kQuietStamps)
        AskForLinesAfterQuiet(queue, head);
    queue.m_nLastStamp = stamp;
    entry->m_nStamp = stamp;
    entry->m_nSize = static_cast<std::uint32_t>(size);
    entry->m_nShort = text;
    entry->m_pSettings = &settings;
    end = head + size;
    return entry;
}

// Where, ahead of its head, a producer asks for the lines of the ring that its next calls
// write (as many as its last entry took): the consumer read them a round before, and a write to
// a line that another processor holds waits for it, on a virtual machine as long as a call
// takes twice over.
const std::uint64_t kAheadBytes = 6 * kLine;

// Hands the entry of size bytes written up to end to the consumer.
void Publish(Queue& queue, std::uint64_t end, std::uint64_t size, const KOVSysLogSettings& settings)
{
    if (&settings != queue.m_pProducerSettings) {
        KOVSysLogSettings::Hold(&settings);
        queue.m_pProducerSettings = &settings;
    }
    queue.m_nHead.store(end, std::memory_order_release);
    queue.m_nBusy.store(kIdle, std::memory_order_release);
    for (std::uint64_t line = 0; line <= size; line += kLine)
        KOVSysPrefetchForWrite(queue.m_pRing + (end + kAheadBytes + line) % kRing);
}

std::uint64_t EntrySize(std::uint64_t bytes)
{
    return (bytes + 7) & ~std::uint64_t(7);
}

// Copies the record into the ring; false when it is longer than a ring can take.
bool Push(Queue& queue, const KOVSysLogRecord& record, const KOVSysLogSettings& settings)
{
    const char* texts[eTextCount];
    TextsOf(record, texts);
    // The bytes of each text in the entry, and what the entry notes of them.
    std::uint32_t lengths[eTextCount];
    std::uint32_t noted[eTextCount];
    int apart = eFramework;
    if (record.m_nNamesJoined) {
        noted[eFramework] = lengths[eFramework] = record.m_nNamesJoined;
        for (apart = eModule; apart <= eFunction; ++apart) {
            lengths[apart] = 0;
            noted[apart] = kJoined;
        }
    }
    for (int i = apart; i < eTextCount; ++i)
        noted[i] = lengths[i] = TextLength(texts[i]);
    // A captured call is bytes of its own, zeros among them.
    if (record.m_nCaptured)
        noted[eText] = lengths[eText] = record.m_nCaptured;
    std::uint64_t bytes = sizeof(RecordEntry);
    for (int i = 0; i < eTextCount; ++i)
        bytes += lengths[i];
    const std::uint64_t size = EntrySize(bytes);
    if (size > kRing / 2)
        return false;
    std::uint64_t end;
    RecordEntry* entry = static_cast<RecordEntry*>(Reserve(queue, size, 0, settings, end));
    std::memcpy(entry->m_aLength, noted, sizeof noted);
    CopyValues(record, *entry);
    char* cur = reinterpret_cast<char*>(entry + 1);
    for (int i = 0; i < eTextCount; ++i) {
        if (lengths[i])
            std::memcpy(cur, texts[i], lengths[i]);
        cur += lengths[i];
    }
    Publish(queue, end, size, settings);
    return true;
}

// A block of names, in words of eight bytes, not by a call (which took a tenth of a captured
// call): names is readable up to the next multiple of eight (a context's block has the room),
// and what the last word puts past the block lies inside the entry, under what follows.
void CopyNames(char* to, const char* names, std::size_t length)
{
    for (std::size_t at = 0; at < length; at += sizeof(std::uint64_t))
        std::memcpy(to + at, names + at, sizeof(std::uint64_t));
}

// The time stamp's text of a short entry of the settings, taken now: its bytes with the zero,
// 0 where the settings show none.
std::uint8_t TakeTime(const KOVSysLogSettings& settings, char (&time)[40])
{
    settings.MessageTime(time);
    return time[0] ? static_cast<std::uint8_t>(std::strlen(time) + 1) : 0;
}

// Copies a short entry into the ring: its values, its block of names (the values' count of
// bytes from names on, as CopyNames reads them), its time (the values' count of bytes), then
// blanks blanks and the text of text bytes, which put writes at the place it is given. False
// when it is longer than a ring can take.
template <class PutText>
bool PushShort(Queue& queue, const KOVSysLogSettings& settings, const ShortValues& values,
               const char* names, const char* time, std::size_t blanks, std::size_t text,
               PutText put)
{
    const std::uint64_t size =
        EntrySize(sizeof(ShortEntry) + values.m_nNames + values.m_nTime + blanks + text);
    if (size > kRing / 2)
        return false;
    std::uint64_t end;
    ShortEntry* entry = static_cast<ShortEntry*>(
        Reserve(queue, size, static_cast<std::uint32_t>(blanks + text), settings, end));
    entry->m_Values = values;
    char* cur = reinterpret_cast<char*>(entry + 1);
    CopyNames(cur, names, values.m_nNames);
    cur += values.m_nNames;
    if (values.m_nTime)
        std::memcpy(cur, time, values.m_nTime);
    cur += values.m_nTime;
    if (blanks)
        std::memset(cur, ' ', blanks);
    put(cur + blanks);
    Publish(queue, end, size, settings);
    return true;
}

// The entry at the consumer's position, past a wrap; null when the ring is empty.
const Entry* Front(Queue& queue)
{
    const std::uint64_t head = queue.m_nHead.load(std::memory_order_acquire);
    if (queue.m_nRead == head)
        return nullptr;
    const std::uint64_t at = queue.m_nRead % kRing;
    if (*reinterpret_cast<const std::uint32_t*>(queue.m_pRing + at) == kWrap) {
        queue.m_nRead += kRing - at;
        if (queue.m_nRead == head)
            return nullptr;
    }
    return reinterpret_cast<const Entry*>(queue.m_pRing + queue.m_nRead % kRing);
}

// The oldest stamp of an entry in flight, of those not waited out: what is published after
// this look was in flight at it, or made later.
std::uint64_t OldestInFlight()
{
    std::uint64_t oldest = kIdle;
    for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue; queue = queue->m_pNext) {
        const std::uint64_t busy = queue->m_nBusy.load(std::memory_order_acquire);
        if (busy < oldest && busy != queue->m_nWaitedOut)
            oldest = busy;
    }
    return oldest;
}

// The entries in flight older than stamp are waited for no more.
void WaitOut(std::uint64_t stamp)
{
    for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue; queue = queue->m_pNext) {
        const std::uint64_t busy = queue->m_nBusy.load(std::memory_order_acquire);
        if (busy < stamp)
            queue->m_nWaitedOut = busy;
    }
}

// The oldest entry below limit across the rings. An older call whose entry is in flight (its
// thread copying it) is waited for a little, so that the calls come out in their order.
const unsigned kGapRounds = 200;

const Entry* Oldest(std::uint64_t limit, Queue*& from)
{
    for (unsigned round = 0;; ++round) {
        const std::uint64_t inFlight = OldestInFlight();
        const Entry* oldest = nullptr;
        for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue;
             queue = queue->m_pNext) {
            const Entry* entry = Front(*queue);
            if (entry && entry->m_nStamp < limit &&
                (!oldest || entry->m_nStamp < oldest->m_nStamp)) {
                oldest = entry;
                from = queue;
            }
        }
        if (!oldest || oldest->m_nStamp < inFlight)
            return oldest;
        if (round == kGapRounds) {
            WaitOut(oldest->m_nStamp);
            return oldest;
        }
        std::this_thread::yield();
    }
}

void WriteEntry(Queue& queue, const Entry& entry)
{
    if (entry.m_pSettings != queue.m_pConsumerSettings) {
        if (queue.m_pConsumerSettings)
            KOVSysLogSettings::LetGo(queue.m_pConsumerSettings);
        queue.m_pConsumerSettings = entry.m_pSettings;
    }
    WriteRecord(RecordOf(entry), *entry.m_pSettings, BatchWhileDraining);
    // Whole before the entry counts as read: a stop in between writes it twice, never not.
    TheBatch().m_nWhole = TheBatch().m_nLength;
    queue.m_nRead += entry.m_nSize;
}

// Once the batch is written: the room read gives back, and the rings of ended threads that
// are empty become free.
void GiveBackRoom()
{
    for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue; queue = queue->m_pNext) {
        // Stored only when it moves: the producer's later look at it then finds its line.
        if (queue->m_nTail.load(std::memory_order_relaxed) != queue->m_nRead)
            queue->m_nTail.store(queue->m_nRead, std::memory_order_release);
        int ended = eQueueEnded;
        if (queue->m_nState.load(std::memory_order_acquire) == ended &&
            queue->m_nRead == queue->m_nHead.load(std::memory_order_relaxed))
            queue->m_nState.compare_exchange_strong(ended, eQueueFree, std::memory_order_relaxed);
    }
}

// Under the background lock: writes at most count entries stamped below limit, oldest first;
// whether there was one.
bool Drain(std::uint64_t limit, unsigned count)
{
    const WritingQueued writing;
    // The writer's view follows the settings, as the log file's writer reads its generation.
    KOVSysLogSettings::View();
    unsigned written = 0;
    Queue* queue = nullptr;
    // A thread that waits for the lock (a fork, the crash record, a flush) gets it between
    // entries, once this round wrote one: threads that flush at once each make headway.
    for (const Entry* entry; written < count && (written == 0 || !BackgroundLock().Awaited()) &&
                             (entry = Oldest(limit, queue));) {
        WriteEntry(*queue, *entry);
        if (++written % kGiveBackEntries == 0 &&
            g_RoomWanted.m_Value.exchange(false, std::memory_order_relaxed)) {
            WriteBatch();
            GiveBackRoom();
        }
    }
    WriteBatch();
    GiveBackRoom();
    return written > 0;
}

// Under the background lock, held by lock: every entry stamped below limit is written. Drain
// leaves the lock to a thread that waits for it (the writer, another flush, a fork, the crash
// record): each round that was left early is followed by another once that thread is done.
void DrainBelow(std::unique_lock<KOVSysLogLock>& lock, std::uint64_t limit)
{
    Queue* queue = nullptr;
    while (Drain(limit, UINT32_MAX) || Oldest(limit, queue)) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

void Nap(int milliseconds)
{
    Writer& writer = TheWriter();
    std::unique_lock<std::mutex> lock(writer.m_NapMutex);
    g_Writer.m_bNapping.store(true, std::memory_order_relaxed);
    writer.m_Nap.wait_for(lock, std::chrono::milliseconds(milliseconds), [] {
        return !g_Writer.m_bNapping.load(std::memory_order_relaxed) ||
               g_Writer.m_bStopped.load(std::memory_order_relaxed);
    });
    g_Writer.m_bNapping.store(false, std::memory_order_relaxed);
}

void WakeWriter()
{
    Writer& writer = TheWriter();
    std::lock_guard<std::mutex> lock(writer.m_NapMutex);
    if (g_Writer.m_bNapping.exchange(false, std::memory_order_relaxed))
        writer.m_Nap.notify_one();
}

void Pause(long long quietFor)
{
    if (quietFor < kActiveNanoseconds)
        std::this_thread::sleep_for(std::chrono::microseconds(kActivePauseMicroseconds));
    else
        Nap(quietFor < kAwakeNanoseconds ? kQuietPauseMilliseconds : kAsleepPauseMilliseconds);
}

void RunWriter(void*)
{
    t_bWriterThread = true;
    long long lastWrite = KOVSysMonotonicNanoseconds();
    while (!g_Writer.m_bStopped.load(std::memory_order_acquire)) {
        bool wrote;
        {
            std::lock_guard<KOVSysLogLock> lock(BackgroundLock());
            wrote = Drain(UINT64_MAX, kRoundEntries);
        }
        const long long now = KOVSysMonotonicNanoseconds();
        if (wrote)
            lastWrite = now;
        else
            Pause(now - lastWrite);
    }
}

// Where the system stopped the other threads (the end of a Windows process), the writer may
// have stopped anywhere, with the locks it held; this thread, alone now, finishes its work: the
// batch of the records it had written whole, unless it stopped inside the batch's write once
// that write was made, then what the rings still hold, the record it was writing again whole.
void DrainAfterOthersStopped()
{
    Batch& batch = TheBatch();
    if (!batch.m_bWriting)
        batch.m_nLength = batch.m_nWhole;
    else if (g_nKOVSysLogfileWritesMade.load(std::memory_order_acquire) != batch.m_nWritesBefore)
        batch.m_nLength = 0;
    WriteBatch();
    Queue* queue = nullptr;
    while (const Entry* entry = Oldest(UINT64_MAX, queue))
        WriteEntry(*queue, *entry);
}

// At exit or unload: the writer is stopped, and what it left is written; callers that log
// later write their records themselves.
void StopWriter()
{
    g_Writer.m_bStopped.store(true, std::memory_order_release);
    if (KOVSysOtherThreadsStopped()) {
        DrainAfterOthersStopped();
        return;
    }
    Writer& writer = TheWriter();
    KOVSysThread* thread;
    {
        std::lock_guard<KOVSysLogLock> lock(BackgroundLock());
        thread = writer.m_pThread;
        writer.m_pThread = nullptr;
    }
    WakeWriter();
    KOVSysThreadJoin(thread);
    g_Writer.m_bRunning.store(false, std::memory_order_release);
    KOVSysLogBackgroundFlush();
}

struct StopAtExit {
    ~StopAtExit() { StopWriter(); }
};

// A child made by fork starts with empty rings (the parent writes what they held) and without
// a writer: its first queued record starts one. The rings of the parent's other threads are
// free for the child's.
void StartEmptyInChild()
{
    Writer& writer = TheWriter();
    // The parent's writer may have held the nap's lock or waited in it: both are made anew.
    new (&writer.m_NapMutex) std::mutex;
    new (&writer.m_Nap) std::condition_variable;
    g_Writer.m_bNapping.store(false, std::memory_order_relaxed);
    if (t_bWriterThread)
        return;
    KOVSysThreadForget(writer.m_pThread);
    writer.m_pThread = nullptr;
    g_Writer.m_bRunning.store(false, std::memory_order_relaxed);
    TheBatch().m_nLength = 0;
    Producer* own = KOVSysLogThreadState<Producer>::Find();
    for (Queue* queue = g_pQueues.load(std::memory_order_relaxed); queue; queue = queue->m_pNext) {
        const std::uint64_t head = queue->m_nHead.load(std::memory_order_relaxed);
        queue->m_nRead = head;
        queue->m_nTail.store(head, std::memory_order_relaxed);
        queue->m_nBusy.store(kIdle, std::memory_order_relaxed);
        queue->m_nWaitedOut = kIdle;
        if (!own || queue != own->m_pQueue)
            queue->m_nState.store(eQueueFree, std::memory_order_relaxed);
    }
}

// What the writer thread still holds for the devices of the settings published until now is
// written before a change of those devices is seen.
void FlushBeforeDevicesChange(const KOVSysLogSettings* published, const KOVSysLogSettings& next)
{
    if (published && published->m_bBackground && KOVSysLogSettings::DevicesChange(*published, next))
        KOVSysLogBackgroundFlush();
}

void IgnorePublished(const KOVSysLogSettings&) {}

const KOVSysLogSettings::Observer kFlushBeforeDevicesChange = {FlushBeforeDevicesChange,
                                                               IgnorePublished};

// Whether the writer thread runs, started by the first queued record (not while the library
// is loaded: a Windows DLL may not start a thread then).
bool WriterRuns()
{
    if (g_Writer.m_bRunning.load(std::memory_order_acquire))
        return true;
    if (g_Writer.m_bStopped.load(std::memory_order_acquire))
        return false;
    Writer& writer = TheWriter();
    std::lock_guard<KOVSysLogLock> lock(BackgroundLock());
    if (!writer.m_pThread && !g_Writer.m_bStopped.load(std::memory_order_relaxed)) {
        static StopAtExit s_Stop;
        KOVSysLogSettings::Observe(kFlushBeforeDevicesChange);
        static const bool s_bForkHandled =
            KOVSysOnFork(KOVSysLogBackgroundFlush, nullptr, StartEmptyInChild);
        writer.m_pThread = s_bForkHandled ? KOVSysThreadStart(RunWriter, nullptr) : nullptr;
        g_Writer.m_bRunning.store(writer.m_pThread != nullptr, std::memory_order_release);
    }
    return writer.m_pThread != nullptr;
}

// A record that no ring takes: written by its caller, after everything queued before it.
void WriteAfterQueued(const KOVSysLogRecord& record, const KOVSysLogSettings& settings)
{
    std::unique_lock<KOVSysLogLock> lock(BackgroundLock());
    DrainBelow(lock, KOVSysStamp());
    const WritingQueued writing;
    WriteRecord(record, settings, BatchWhileDraining);
    WriteBatch();
}

// A record as the log file has it, in an area set aside, for the crash record: the tag, the
// markers, the location and context lines, then the text, each of its lines after the first
// indented, control characters left out. Cut short where the area ends.
class CrashText {
public:
    void Add(const char* text)
    {
        for (; *text && m_nLength < sizeof m_aText - 1; ++text)
            m_aText[m_nLength++] = *text;
    }
    void AddNumber(unsigned long number)
    {
        char text[kKOVSysDigitsRoom + 1];
        text[KOVSysDigitsOf<10>(number, "0123456789", text)] = '\0';
        Add(text);
    }
    // The text of the message as the wide devices reflow it, without its first indent.
    void AddIndented(const char* text)
    {
        for (const char* c = text; *c; ++c) {
            if (*c == '\n') {
                if (c[1] != '\n') {
                    Add("\n");
                    Add(kIndent);
                }
            } else if (static_cast<unsigned char>(*c) >= 32) {
                const char one[2] = {*c, '\0'};
                Add(one);
            }
        }
    }
    void End()
    {
        while (m_nLength > 0 && m_aText[m_nLength - 1] == ' ')
            --m_nLength;
        if (m_nLength == sizeof m_aText - 1)
            --m_nLength;
        if (m_nLength == 0 || m_aText[m_nLength - 1] != '\n')
            m_aText[m_nLength++] = '\n';
    }
    const char* Text() const { return m_aText; }
    std::size_t Length() const { return m_nLength; }
    void Clear() { m_nLength = 0; }

private:
    static constexpr const char* kIndent = "          ";
    char m_aText[16 * 1024] = {};
    std::size_t m_nLength = 0;
};
// Initialised as a constant, so that no code runs for it at load (a crash may come first).
CrashText g_CrashText;
// The text of a captured call, formatted for the crash record.
char g_aCrashCaptured[KOVSysLogScratch::kSize] = {};

void FormatForCrash(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                    CrashText& out)
{
    const bool hasContext = record.m_pFramework != nullptr;
    char tag[kKOVSysTagWidth + 1];
    KOVSysLogBuildTag(tag, record.m_cLetter,
                      hasContext && !record.m_bOrphan ? record.m_pFramework : nullptr);
    out.Clear();
    out.Add(tag);
    if (settings.m_bTimestamp)
        out.Add(record.m_aTime);
    if (settings.m_bThreadId) {
        out.Add("[T");
        out.AddNumber(record.m_nThread);
        out.Add("] ");
    }
    if (record.m_bOrphan) {
        out.AddIndented("Internal error in logging");
        out.End();
        return;
    }
    const bool missing = record.m_eType == KOVSysLogConfig::eMissing;
    if (missing)
        out.Add("MISSING at ");
    if (settings.m_bShowLoc || missing) {
        if (record.m_pFile) {
            out.Add(settings.m_bOdtSyslog ? "<file>(<line>)" : record.m_pFile);
            if (!settings.m_bOdtSyslog) {
                out.Add("(");
                out.AddNumber(static_cast<unsigned long>(record.m_nLine));
                out.Add(")");
            }
            out.AddIndented("\n ");
        }
        if (hasContext && record.m_pFramework[0] != '?') {
            const char* const names[] = {record.m_pFramework, record.m_pModule, record.m_pClass,
                                         record.m_pFunction};
            for (int i = 0; i < 4; ++i) {
                out.Add(i ? "::" : "");
                out.Add(names[i]);
            }
            out.AddIndented("\n");
        }
    }
    out.AddIndented(record.m_pText);
    out.End();
}

}  // namespace

void KOVSysLogBackgroundDrainForCrash(void (*append)(const char* text, std::size_t length))
{
    // What a batch of the writer held but did not write yet is read again; what threads queue
    // meanwhile is theirs, and no room is given back to them.
    const std::uint64_t limit = KOVSysStamp();
    for (Queue* queue = g_pQueues.load(std::memory_order_acquire); queue; queue = queue->m_pNext)
        queue->m_nRead = queue->m_nTail.load(std::memory_order_relaxed);
    TheBatch().m_nLength = 0;
    Queue* queue = nullptr;
    while (const Entry* entry = Oldest(limit, queue)) {
        KOVSysLogRecord record = RecordOf(*entry);
        if (record.m_nCaptured)
            record.m_pText = KOVSysLogFormatCaptured(record.m_pText, g_aCrashCaptured);
        const KOVSysLogDevices devices =
            KOVSysLogRoute(*entry->m_pSettings, record.m_eType, record.m_bOrphan);
        if (devices.m_bFile) {
            FormatForCrash(record, *entry->m_pSettings, g_CrashText);
            append(g_CrashText.Text(), g_CrashText.Length());
        }
        queue->m_nRead += entry->m_nSize;
    }
}

namespace {

// Whether records of the settings go to the writer thread: the working record of an edit is no
// snapshot that a record could keep, and a capture reads what its thread writes.
bool Queueable(const KOVSysLogSettings& settings)
{
    return settings.m_bBackground && KOVSysLogSettings::ViewGeneration() && !KOVSysGetFileCapture();
}

Queue* ThisThreadsQueue()
{
    Producer* producer = KOVSysLogThreadState<Producer>::Get();
    return producer ? producer->m_pQueue : nullptr;
}

// After a short entry of the settings went into the thread's queue: the lane follows them when
// they are this thread's newest view.
void OpenLane(Queue& queue, const KOVSysLogSettings& settings, unsigned thread)
{
    const unsigned generation = KOVSysLogSettings::ViewGeneration();
    if (t_Lane.m_nGeneration == generation || !KOVSysLogSettings::IsNewestView(generation) ||
        &settings != KOVSysLogSettings::View())
        return;
    unsigned routed = 0;
    for (int type = 0; type < KOVSysLogConfig::eLast; ++type)
        if (KOVSysLogRoute(settings, static_cast<KOVSysLogConfig::eMessageType>(type)).Any())
            routed |= 1u << type;
    t_Lane = {generation, routed, thread, &settings, &queue};
}

// Whether this thread's records may take a short entry now: the thread that writes queued
// records writes its own into that batch, and once the system stopped the other threads (the
// end of a Windows process) the caller writes.
bool MayQueueShort()
{
    return !t_nWritingQueued && !KOVSysOtherThreadsStopped();
}

// Whether a record of the type takes the lane: it reaches a device or the sinks want it, and
// nothing that the lane does not know of has changed (MayQueueShort, a capture of the log
// file).
bool LaneTakes(const Lane& lane, KOVSysLogConfig::eMessageType type, bool sinks)
{
    return ((lane.m_nRoutedTypes >> type & 1u) || sinks) && MayQueueShort() &&
           !KOVSysGetFileCapture();
}

// After a record was queued: the first starts the writer thread, one after a quiet spell
// wakes it.
void LetWriterKnow()
{
    if (!WriterRuns())
        KOVSysLogBackgroundFlush();
    else if (g_Writer.m_bNapping.load(std::memory_order_relaxed))
        WakeWriter();
}

}  // namespace

bool KOVSysLogBackgroundHand(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                             KOVSysLogRecordWriter write)
{
    if (g_Write.m_Value.load(std::memory_order_relaxed) != write)
        g_Write.m_Value.store(write, std::memory_order_release);
    // The thread that writes queued records writes its own at once, into the same batch.
    if (t_nWritingQueued) {
        write(record, settings, BatchWhileDraining);
        return true;
    }
    if (!Queueable(settings))
        return false;
    // Once the system stopped the other threads (the writer too, anywhere in its work), their
    // queued records are written first, then the caller writes its own: the library's last
    // line may come before the end of the writer.
    if (KOVSysOtherThreadsStopped()) {
        DrainAfterOthersStopped();
        return false;
    }
    Queue* queue = ThisThreadsQueue();
    if (!queue || !Push(*queue, record, settings)) {
        WriteAfterQueued(record, settings);
        return true;
    }
    LetWriterKnow();
    return true;
}

bool KOVSysLogBackgroundQueueShort(const KOVSysLogRecord& record, const KOVSysLogSettings& settings,
                                   std::size_t blanks)
{
    // Everything else takes the long way: the first record (which tells how records are
    // written), the writer thread's own, the end of a Windows process.
    if (!g_Write.m_Value.load(std::memory_order_relaxed) || !Queueable(settings) ||
        !MayQueueShort())
        return false;
    Queue* queue = ThisThreadsQueue();
    const bool captured = record.m_nCaptured != 0;
    const std::size_t text = captured ? record.m_nCaptured : std::strlen(record.m_pText) + 1;
    char time[40];
    const ShortValues values = {record.m_nDuration,      record.m_eType,        record.m_nThread,
                                record.m_nLine,          record.m_nNamesJoined, captured,
                                TakeTime(settings, time)};
    if (!queue || !PushShort(*queue, settings, values, record.m_pFramework, time, blanks, text,
                             [&record, text](char* at) { std::memcpy(at, record.m_pText, text); }))
        return false;
    OpenLane(*queue, settings, record.m_nThread);
    LetWriterKnow();
    return true;
}

bool KOVSysLogBackgroundQueueOnLane(const KOVSysLogLaneCall& call, bool sinks)
{
    const Lane& lane = t_Lane;
    if (lane.m_nGeneration != call.m_nGeneration || !LaneTakes(lane, call.m_eType, sinks))
        return false;
    const bool captured = call.m_nCaptured != 0;
    const std::size_t text = captured ? call.m_nCaptured : std::strlen(call.m_pText) + 1;
    char time[40];
    const ShortValues values = {call.m_nDuration,
                                call.m_eType,
                                lane.m_nThread,
                                call.m_nLine,
                                call.m_nNames,
                                captured,
                                TakeTime(*lane.m_pSettings, time)};
    const auto put = [&call, text](char* at) {
        if (call.m_pPlan)
            KOVSysLogCaptureWords(*call.m_pPlan, call.m_pArgs, call.m_nCount, at);
        else
            std::memcpy(at, call.m_pText, text);
    };
    if (!PushShort(*lane.m_pQueue, *lane.m_pSettings, values, call.m_pNames, time, call.m_nBlanks,
                   text, put))
        return false;
    LetWriterKnow();
    return true;
}

void KOVSysLogBackgroundFlush()
{
    if (!g_pQueues.load(std::memory_order_acquire))
        return;
    // This thread is writing the queued records (a sink, a fork from one): its batch now.
    if (BackgroundLock().HeldByThisThread()) {
        if (TheBatch().m_bActive)
            WriteBatch();
        return;
    }
    std::unique_lock<KOVSysLogLock> lock(BackgroundLock());
    DrainBelow(lock, KOVSysStamp());
}

void KOVSysLogFlushAll(void)
{
    KOVSysLogBackgroundFlush();
}

unsigned long long KOVSysLogQueueWaits(void)
{
    return g_nWaits.load(std::memory_order_relaxed);
}
