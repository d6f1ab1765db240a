/*
 * Numbers threads from a shared atomic counter, caching the result per thread with 0 for none yet,
 * and owns the one emission lock.
 */
#include "KOVSysLogThread.h"

#include "KOVSysLogLasting.h"

#include <atomic>

namespace {

std::atomic<unsigned> g_nThreads{0};
thread_local unsigned t_nThread = 0;

}  // namespace

unsigned KOVSysLogThreadNumber()
{
    if (!t_nThread)
        t_nThread = g_nThreads.fetch_add(1, std::memory_order_relaxed) + 1;
    return t_nThread;
}

std::recursive_mutex& KOVSysLogEmissionLock()
{
    static KOVSysLogLasting<std::recursive_mutex> s_Lock;
    return *s_Lock;
}
