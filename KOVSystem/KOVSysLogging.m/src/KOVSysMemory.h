// SPDX-License-Identifier: MIT
// Every allocation of the library goes through these functions, so that a test build can
// watch or fail them in one place.
#ifndef KOVSYSMEMORY_H
#define KOVSYSMEMORY_H

#include <cstddef>
#include <new>
#include <utility>

// Allocations (and reallocations) made so far by this thread, those served from storage the
// thread kept for reuse included; tests read it to show that a path allocates nothing. When
// g_nKOVSysMemFailAt is set, this thread's allocation with that number fails, wherever its
// memory would have come from. Counted per thread, so that threads that log share no counter.
extern thread_local long g_nKOVSysMemAllocs;
extern thread_local long g_nKOVSysMemFailAt;
// Of these, the ones that the heap served.
extern thread_local long g_nKOVSysMemHeapAllocs;

void* KOVSysMemAlloc(std::size_t size);
void* KOVSysMemRealloc(void* block, std::size_t size);
void KOVSysMemFree(void* block);
// Counts one allocation, whatever serves it; false when it is the one to fail. Storage kept
// for reuse is taken through it, so that every failure path stays reachable whether or not
// the heap would have been asked.
inline bool KOVSysMemCount()
{
    return ++g_nKOVSysMemAllocs != g_nKOVSysMemFailAt;
}

// Objects: null instead of an exception when the memory is not there.
template <class T, class... Args> T* KOVSysNew(Args&&... args)
{
    void* block = KOVSysMemAlloc(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void KOVSysDelete(T* object)
{
    if (object) {
        object->~T();
        KOVSysMemFree(object);
    }
}

#endif
