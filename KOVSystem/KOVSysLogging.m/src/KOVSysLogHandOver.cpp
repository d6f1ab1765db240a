// SPDX-License-Identifier: MIT
#include "KOVSysLogHandOver.h"

#include "KOVSysPlatform.h"

#include <thread>

namespace {

// How a thread waits for its record: a write of a batch takes a few microseconds, so it first
// spins (and so is ready to write the next batch the moment the lock is free, which is what
// lets batches form), then gives its processor away, and sleeps only while a write takes long
// (a full device, a rotation, a writer that lost its processor).
const unsigned kSpinRounds = 4000;
const unsigned kYieldRounds = 200;

void Pause(unsigned round)
{
    if (round < kSpinRounds)
        return;
    if (round < kSpinRounds + kYieldRounds)
        std::this_thread::yield();
    else
        KOVSysSleepMilliseconds(1);
}

// The records handed over, newest first, put in the order they were handed over.
KOVSysLogHandedRecord* OldestFirst(KOVSysLogHandedRecord* newest)
{
    KOVSysLogHandedRecord* oldest = nullptr;
    while (newest) {
        KOVSysLogHandedRecord* next = newest->m_pNext;
        newest->m_pNext = oldest;
        oldest = newest;
        newest = next;
    }
    return oldest;
}

}  // namespace

void KOVSysLogHandOver::Commit(KOVSysLogHandedRecord& record)
{
    if (KOVSysOtherThreadsStopped()) {
        WriteAlone(record);
        return;
    }
    KOVSysLogLock& lock = KOVSysLogLockOf(m_eLock);
    if (WriteAtOnce(record, lock))
        return;
    record.m_bWritten.store(false, std::memory_order_relaxed);
    record.m_pNext = m_pHanded.load(std::memory_order_relaxed);
    while (!m_pHanded.compare_exchange_weak(record.m_pNext, &record, std::memory_order_release,
                                            std::memory_order_relaxed))
        ;
    for (unsigned round = 0; !record.m_bWritten.load(std::memory_order_acquire); ++round) {
        // The lock is only tried while no batch is being written, so that the waiters do not
        // take its line away from the writer, and while no other thread waits for it (a fork,
        // the crash record); a record handed over while this thread writes a batch (a notice
        // of the writer) is written by this thread at once.
        if (lock.HeldByThisThread()) {
            WriteHanded();
            continue;
        }
        if (!m_bWriting.load(std::memory_order_relaxed) && !lock.Awaited() && lock.try_lock()) {
            WriteHanded();
            lock.unlock();
            continue;
        }
        Pause(round);
    }
}

// A thread that finds nothing handed over and the lock free (as one that writes alone always
// does) writes its record without handing it over, then what was handed over meanwhile.
bool KOVSysLogHandOver::WriteAtOnce(KOVSysLogHandedRecord& record, KOVSysLogLock& lock)
{
    if (m_pHanded.load(std::memory_order_relaxed) || m_bWriting.load(std::memory_order_relaxed) ||
        lock.HeldByThisThread() || lock.Awaited() || !lock.try_lock())
        return false;
    record.m_pNext = nullptr;
    m_bWriting.store(true, std::memory_order_relaxed);
    m_fWrite(&record);
    m_bWriting.store(false, std::memory_order_relaxed);
    if (m_pHanded.load(std::memory_order_relaxed))
        WriteHanded();
    lock.unlock();
    return true;
}

// Once the system stopped the other threads, one of them may hold the lock or have handed a
// record over that it no longer waits for: this thread's record is written alone, or left out
// rather than waited for.
void KOVSysLogHandOver::WriteAlone(KOVSysLogHandedRecord& record)
{
    KOVSysLogLock& lock = KOVSysLogLockOf(m_eLock);
    if (!lock.try_lock())
        return;
    record.m_pNext = nullptr;
    m_fWrite(&record);
    lock.unlock();
}

// Each record's next is read before it is marked written: its thread may then return.
void KOVSysLogHandOver::WriteHanded()
{
    KOVSysLogHandedRecord* first = OldestFirst(m_pHanded.exchange(nullptr, std::memory_order_acquire));
    if (!first)
        return;
    m_bWriting.store(true, std::memory_order_relaxed);
    m_fWrite(first);
    m_bWriting.store(false, std::memory_order_relaxed);
    while (first) {
        KOVSysLogHandedRecord* next = first->m_pNext;
        first->m_bWritten.store(true, std::memory_order_release);
        first = next;
    }
}
