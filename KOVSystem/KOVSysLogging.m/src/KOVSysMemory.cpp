// SPDX-License-Identifier: MIT
#include "KOVSysMemory.h"

#include <cstdlib>

thread_local long g_nKOVSysMemAllocs = 0;
thread_local long g_nKOVSysMemFailAt = 0;
thread_local long g_nKOVSysMemHeapAllocs = 0;

namespace {

// Whether the heap is to be asked: the allocation is counted, and it fails when armed to.
bool HeapAsked()
{
    if (!KOVSysMemCount())
        return false;
    ++g_nKOVSysMemHeapAllocs;
    return true;
}

}  // namespace

void* KOVSysMemAlloc(std::size_t size)
{
    return HeapAsked() ? std::malloc(size) : nullptr;
}

void* KOVSysMemRealloc(void* block, std::size_t size)
{
    return HeapAsked() ? std::realloc(block, size) : nullptr;
}

// No block, as an owner that gave its block away has, costs no call of the C library.
void KOVSysMemFree(void* block)
{
    if (block)
        std::free(block);
}
