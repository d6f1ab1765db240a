// SPDX-License-Identifier: MIT
#include "KOVSysLogThread.h"


#include <atomic>

namespace {

std::atomic<unsigned> g_nThreads{0};
// 0 means not numbered yet, so given numbers start at 1.
thread_local unsigned t_nThread = 0;

}  // namespace

unsigned KOVSysLogThreadNumber()
{
    // Only uniqueness matters here and no other data is published, so relaxed order suffices.
    if (!t_nThread)
        t_nThread = g_nThreads.fetch_add(1, std::memory_order_relaxed) + 1;
    return t_nThread;
}

KOVSysLogLock& KOVSysLogEmissionLock()
{
    return KOVSysLogLockOf(eLockEmission);
}
