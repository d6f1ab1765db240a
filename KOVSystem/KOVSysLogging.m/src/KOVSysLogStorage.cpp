// SPDX-License-Identifier: MIT
#include "KOVSysLogStorage.h"

#include "KOVSysLogBuffer.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysMemory.h"

#include <cstring>

namespace {

// A few of each kind: enough for the messages a thread has live at once (a message and the
// notices its flush may raise), and little memory for a thread that logs no more.
const int kKept = 4;

const std::size_t kSizes[eStorageKinds] = {sizeof(KOVSysLogBuffer), KOVSysLogBuffer::kBlockStep,
                                           sizeof(KOVSysLogString), kKOVSysNameBlock};

struct KeptStorage {
    void* m_aBlocks[eStorageKinds][kKept] = {};
    int m_aCount[eStorageKinds] = {};

    ~KeptStorage()
    {
        for (int kind = 0; kind < eStorageKinds; ++kind)
            while (m_aCount[kind])
                KOVSysMemFree(m_aBlocks[kind][--m_aCount[kind]]);
    }
};
typedef KOVSysLogThreadState<KeptStorage> ThreadStorage;

}  // namespace

void* KOVSysStorageTake(KOVSysLogStorageKind kind)
{
    KeptStorage* kept = ThreadStorage::Find();
    if (!kept || !kept->m_aCount[kind])
        return KOVSysMemAlloc(kSizes[kind]);
    return KOVSysMemCount() ? kept->m_aBlocks[kind][--kept->m_aCount[kind]] : nullptr;
}

void KOVSysStorageGive(KOVSysLogStorageKind kind, void* block)
{
    KeptStorage* kept = block ? ThreadStorage::Get() : nullptr;
    if (!kept || kept->m_aCount[kind] == kKept) {
        KOVSysMemFree(block);
        return;
    }
    kept->m_aBlocks[kind][kept->m_aCount[kind]++] = block;
}

namespace {

// Every name block of a message comes from here, so that its length tells its kind.
bool IsShortName(std::size_t length)
{
    return length < kKOVSysNameBlock;
}

void GiveNameBlock(char* block)
{
    if (block && IsShortName(std::strlen(block)))
        KOVSysStorageGive(eStorageNameBlock, block);
    else
        KOVSysMemFree(block);
}

}  // namespace

void KOVSysAssignFileName(KOVSysLogString& name, const char* file)
{
    if (!file || file == name.Get())
        return;
    const std::size_t length = std::strlen(file);
    char* block = static_cast<char*>(IsShortName(length) ? KOVSysStorageTake(eStorageNameBlock)
                                                         : KOVSysMemAlloc(length + 1));
    if (!block)
        return;
    // Copied before the old block goes, which file may point into.
    std::memcpy(block, file, length + 1);
    GiveNameBlock(name.Detach());
    name.Adopt(block);
}

void KOVSysDeleteFileName(KOVSysLogString* name)
{
    if (name)
        GiveNameBlock(name->Detach());
    KOVSysStorageDelete(eStorageName, name);
}
