// SPDX-License-Identifier: MIT
// Group commit: the threads that write one file hand their finished records to whichever of
// them is writing, which writes all it was handed at once, so that the threads share the cost
// of each system call and of each hand-over of the writer's lock instead of queueing for it.
#ifndef KOVSYSLOGHANDOVER_H
#define KOVSYSLOGHANDOVER_H

#include "KOVSysLogLock.h"

#include <atomic>

// A record handed over, on the stack of the thread that waits for it to be written.
struct KOVSysLogHandedRecord {
    KOVSysLogHandedRecord* m_pNext = nullptr;
    std::atomic<bool> m_bWritten{false};
};

// Writes the records of one batch, the oldest first, chained by m_pNext; under the lock.
typedef void (*KOVSysLogWriteBatch)(KOVSysLogHandedRecord* first);

class KOVSysLogHandOver {
public:
    constexpr KOVSysLogHandOver(KOVSysLogLockId lock, KOVSysLogWriteBatch write)
        : m_eLock(lock), m_fWrite(write)
    {
    }

    // Returns once the record is written, by this thread or by the one writing meanwhile. A
    // thread's records are written in the order it hands them over, each once. Once the system
    // stopped the other threads (KOVSysOtherThreadsStopped), the record is written alone, or
    // left out while another thread holds the lock.
    void Commit(KOVSysLogHandedRecord& record);

    // In a child made by fork: the records of the parent's threads are the parent's to write.
    void ForgetParentRecords() { m_pHanded.store(nullptr, std::memory_order_relaxed); }

private:
    bool WriteAtOnce(KOVSysLogHandedRecord& record, KOVSysLogLock& lock);
    void WriteHanded();
    void WriteAlone(KOVSysLogHandedRecord& record);

    const KOVSysLogLockId m_eLock;
    const KOVSysLogWriteBatch m_fWrite;
    std::atomic<KOVSysLogHandedRecord*> m_pHanded{nullptr};  // the newest first
    std::atomic<bool> m_bWriting{false};
};

#endif
