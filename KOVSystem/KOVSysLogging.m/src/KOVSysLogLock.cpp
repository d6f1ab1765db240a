// SPDX-License-Identifier: MIT
#include "KOVSysLogLock.h"

#include "KOVSysLogLasting.h"
#include "KOVSysPlatform.h"

namespace {

void TakeAll();
void ReleaseAll();
void ReleaseAllInChild();

// Made when a lock is first asked for (as the library is loaded, by the first settings read),
// with the fork handlers registered before any lock can be held.
struct LockTable {
    LockTable() { KOVSysOnFork(TakeAll, ReleaseAll, ReleaseAllInChild); }
    KOVSysLogLock m_aLock[eLockCount];
};

// The locks the forking thread took for the fork, not those it held already: its own, since
// two threads may fork at once.
thread_local bool t_aTakenForFork[eLockCount] = {};

LockTable& Locks()
{
    static KOVSysLogLasting<LockTable> s_Table;
    return *s_Table;
}

// Before a fork: every lock, in order, so that no thread is inside the library when the child
// is made. After it, in the parent and in the child alike (where only the forking thread goes
// on), each is let go again; the forking thread keeps what it held before.
void TakeAll()
{
    for (int id = 0; id < eLockCount; ++id) {
        KOVSysLogLock& lock = Locks().m_aLock[id];
        t_aTakenForFork[id] = !lock.HeldByThisThread();
        if (t_aTakenForFork[id])
            lock.lock();
    }
}

void ReleaseAll()
{
    for (int id = eLockCount - 1; id >= 0; --id) {
        if (t_aTakenForFork[id]) {
            t_aTakenForFork[id] = false;
            Locks().m_aLock[id].unlock();
        }
    }
}

// The parent's threads that waited for a lock as it forked are not in the child: nobody waits.
void ReleaseAllInChild()
{
    for (KOVSysLogLock& lock : Locks().m_aLock)
        lock.ForgetWaiters();
    ReleaseAll();
}

}  // namespace

void KOVSysLogLock::lock()
{
    if (!m_Mutex.try_lock() && !TakeOver()) {
        Await(true);
        m_Mutex.lock();
        Await(false);
    }
    m_nHolder.store(KOVSysThisThread(), std::memory_order_relaxed);
}

bool KOVSysLogLock::try_lock()
{
    if (!m_Mutex.try_lock() && !TakeOver())
        return false;
    m_nHolder.store(KOVSysThisThread(), std::memory_order_relaxed);
    return true;
}

void KOVSysLogLock::unlock()
{
    m_nHolder.store(0, std::memory_order_relaxed);
    if (m_bTakenOver)
        m_bTakenOver = false;
    else
        m_Mutex.unlock();
}

bool KOVSysLogLock::TakeOver()
{
    // A lock this thread holds already is no stopped thread's.
    if (!KOVSysOtherThreadsStopped() || HeldByThisThread())
        return false;
    m_bTakenOver = true;
    return true;
}

// Only this thread stores its own identity, so a relaxed load that finds it is exact.
bool KOVSysLogLock::HeldByThisThread() const
{
    return m_nHolder.load(std::memory_order_relaxed) == KOVSysThisThread();
}

KOVSysLogLock& KOVSysLogLockOf(KOVSysLogLockId id)
{
    return Locks().m_aLock[id];
}
