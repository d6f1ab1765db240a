// SPDX-License-Identifier: MIT
#include "KOVSysLogStorage.h"

#include "KOVSysLogBuffer.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysMemory.h"

#include <new>

namespace {

// A few: enough for the messages a thread has live at once (a message and the notices its
// flush may raise), and little memory for a thread that logs no more.
const int kKept = 4;

struct KeptStorage {
    void* m_aBlocks[kKept] = {};
    int m_nCount = 0;

    ~KeptStorage()
    {
        while (m_nCount)
            KOVSysMemFree(m_aBlocks[--m_nCount]);
    }
};
typedef KOVSysLogThreadState<KeptStorage> ThreadStorage;

void* Take()
{
    KeptStorage* kept = ThreadStorage::Find();
    if (!kept || !kept->m_nCount)
        return KOVSysMemAlloc(sizeof(KOVSysLogBuffer));
    return KOVSysMemCount() ? kept->m_aBlocks[--kept->m_nCount] : nullptr;
}

void Give(void* block)
{
    KeptStorage* kept = ThreadStorage::Get();
    if (!kept || kept->m_nCount == kKept) {
        KOVSysMemFree(block);
        return;
    }
    kept->m_aBlocks[kept->m_nCount++] = block;
}

}  // namespace

KOVSysLogBuffer* KOVSysStorageNewBuffer(KOVSysLogMsg* msg)
{
    void* block = Take();
    return block ? new (block) KOVSysLogBuffer(msg) : nullptr;
}

void KOVSysStorageDeleteBuffer(KOVSysLogBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->~KOVSysLogBuffer();
    Give(buffer);
}
