#include "KOVSysMemory.h"

#include <cstdlib>

thread_local long g_nKOVSysMemAllocs = 0;
thread_local long g_nKOVSysMemFailAt = 0;

namespace {

bool NextAllocationFails()
{
    return ++g_nKOVSysMemAllocs == g_nKOVSysMemFailAt;
}

}  // namespace

void* KOVSysMemAlloc(std::size_t size)
{
    return NextAllocationFails() ? nullptr : std::malloc(size);
}

void* KOVSysMemRealloc(void* block, std::size_t size)
{
    return NextAllocationFails() ? nullptr : std::realloc(block, size);
}

void KOVSysMemFree(void* block)
{
    std::free(block);
}
