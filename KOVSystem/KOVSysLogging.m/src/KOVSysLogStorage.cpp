#include "KOVSysLogStorage.h"

#include "KOVSysLogBuffer.h"
#include "KOVSysLogString.h"
#include "KOVSysMemory.h"

#include <cstring>

namespace {

// A few of each kind: enough for the messages a thread has live at once (a message and the
// notices its flush may raise), and little memory for a thread that logs no more.
const int kKept = 4;

const std::size_t kSizes[eStorageKinds] = {sizeof(KOVSysLogBuffer), KOVSysLogBuffer::kBlockStep,
                                           sizeof(KOVSysLogString), kKOVSysNameBlock};

// Trivially destructible, so that it can still be used while the thread (or the process)
// ends, after KeptRelease has run: the thread then frees what it gives.
struct KeptStorage {
    void* m_aBlocks[eStorageKinds][kKept];
    int m_aCount[eStorageKinds];
    bool m_bArmed;
    bool m_bEnded;
};
thread_local KeptStorage t_Kept = {};

// Frees what the thread kept when it ends.
struct KeptRelease {
    ~KeptRelease()
    {
        for (int kind = 0; kind < eStorageKinds; ++kind)
            while (t_Kept.m_aCount[kind])
                KOVSysMemFree(t_Kept.m_aBlocks[kind][--t_Kept.m_aCount[kind]]);
        t_Kept.m_bEnded = true;
    }
};
thread_local KeptRelease t_KeptRelease;

}  // namespace

void* KOVSysStorageTake(KOVSysLogStorageKind kind)
{
    int& count = t_Kept.m_aCount[kind];
    if (!count)
        return KOVSysMemAlloc(kSizes[kind]);
    return KOVSysMemReuse() ? t_Kept.m_aBlocks[kind][--count] : nullptr;
}

void KOVSysStorageGive(KOVSysLogStorageKind kind, void* block)
{
    int& count = t_Kept.m_aCount[kind];
    if (!block || t_Kept.m_bEnded || count == kKept) {
        KOVSysMemFree(block);
        return;
    }
    if (!t_Kept.m_bArmed) {
        (void)&t_KeptRelease;  // constructs it, so that its destructor runs at thread end
        t_Kept.m_bArmed = true;
    }
    t_Kept.m_aBlocks[kind][count++] = block;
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
