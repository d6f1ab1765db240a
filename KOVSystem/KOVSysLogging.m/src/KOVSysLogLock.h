// SPDX-License-Identifier: MIT
// The library's locks: every one of them is listed here, in the one order in which they may
// be taken, so that a fork can take them all and leave the child with every lock usable.
#ifndef KOVSYSLOGLOCK_H
#define KOVSYSLOGLOCK_H

#include <atomic>
#include <cstdint>
#include <mutex>

// The locks in the order of taking: the library takes a lock while one above it is held, never
// while one below it is (only an application's sink, run under the emission lock, may call
// back into the settings).
enum KOVSysLogLockId {
    eLockSettings,     // changes of the working settings record
    eLockWatcher,      // the watch of the settings file and its thread
    eLockCrashSwitch,  // switching the crash record
    eLockBackground,   // writing the queued records (the writer thread, a flush, the crash record)
    eLockEmission,     // one message on the devices and the user log
    eLockLogfile,      // the log file's state and the batch of records being written to it
    eLockUserLog,      // the batch of records being written to the user log
    eLockNames,        // the first reads of context records' names
    eLockSinks,        // the sink list
    eLockPublication,  // the published settings snapshot and its viewer counts
    eLockFirstUse,     // making process-wide state at its first use (see KOVSysLogFirstUseLock)
    eLockCount
};

// A plain (not recursive) lock whose holder is known by the system's identity of its thread,
// which a child made by fork keeps: the thread that forked holds in the child what it held
// before. Code that may run while its thread holds the lock already (the crash record, the
// writer of a batch, a fork) asks HeldByThisThread instead of taking it again.
class KOVSysLogLock {
public:
    void lock();
    bool try_lock();
    void unlock();

    // Whether the calling thread holds the lock; safe in a signal handler.
    bool HeldByThisThread() const;

    // A thread waits for the lock (in lock(), or between tries of its own, which it announces
    // with Await(true) and ends with Await(false)): threads that could only try it at once, as
    // the writers of a batch do, leave it to the waiting thread. Safe in a signal handler.
    bool Awaited() const { return m_nWaiting.load(std::memory_order_relaxed) > 0; }
    void Await(bool waiting)
    {
        m_nWaiting.fetch_add(waiting ? 1 : -1, std::memory_order_relaxed);
    }
    // In a child made by fork, where the threads that waited are gone.
    void ForgetWaiters() { m_nWaiting.store(0, std::memory_order_relaxed); }

    // Whether the calling thread, which holds the lock, took it over from a thread that the
    // system stopped (see TakeOver): what that thread did under it may be half done.
    bool TakenOver() const { return m_bTakenOver; }

private:
    // Once the system stopped the other threads (the end of a Windows process), a holder never
    // gives the lock back, and no other thread runs that the lock would keep out: the lock is
    // taken over, its mutex left as the holder left it. Whether it was.
    bool TakeOver();

    bool m_bTakenOver = false;  // by the holder
    std::mutex m_Mutex;
    std::atomic<int> m_nWaiting{0};
    std::atomic<std::uintptr_t> m_nHolder{0};
};

KOVSysLogLock& KOVSysLogLockOf(KOVSysLogLockId id);

// Held while a function-local static is made at its first use, on any thread: a fork waits
// for it, so that a child never finds such an object half made by a thread that did not come
// along (whose guard it would wait on for ever).
inline KOVSysLogLock& KOVSysLogFirstUseLock()
{
    return KOVSysLogLockOf(eLockFirstUse);
}

#endif
