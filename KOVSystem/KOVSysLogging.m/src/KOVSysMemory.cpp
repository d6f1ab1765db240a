#include "KOVSysMemory.h"

#include <cstdlib>

void* KOVSysMemAlloc(std::size_t size)
{
    return std::malloc(size);
}

void* KOVSysMemRealloc(void* block, std::size_t size)
{
    return std::realloc(block, size);
}

void KOVSysMemFree(void* block)
{
    std::free(block);
}
