// SPDX-License-Identifier: MIT
#include "KOVSysPlatformThread.h"

#include <pthread.h>

// Creates one POSIX thread key at construction, under which each arming thread stores its own
// state.
static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "a thread key fits an unsigned");

KOVSysThreadEnd::KOVSysThreadEnd(void (*end)(void*)) : m_nKey(0), m_bMade(false)
{
    pthread_key_t key;
    if (pthread_key_create(&key, end) == 0) {
        m_nKey = static_cast<unsigned>(key);
        // Zero can be a valid key, so success needs its own flag.
        m_bMade = true;
    }
}

bool KOVSysThreadEnd::Arm(void* state) const
{
    // A null state disarms the thread: key destructors run only for non-null values.
    return m_bMade && pthread_setspecific(static_cast<pthread_key_t>(m_nKey), state) == 0;
}
