#include "KOVSysMemory.h"

#include <cstdlib>

std::atomic<long> g_nKOVSysMemAllocs{0};
std::atomic<long> g_nKOVSysMemFailAt{0};

namespace {

bool NextAllocationFails()
{
    return g_nKOVSysMemAllocs.fetch_add(1, std::memory_order_relaxed) + 1 ==
           g_nKOVSysMemFailAt.load(std::memory_order_relaxed);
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
