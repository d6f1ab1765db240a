// SPDX-License-Identifier: MIT
// The storage of this thread's destroyed messages, kept for its next ones, so that a thread
// that logs steadily builds its messages without the heap.
#ifndef KOVSYSLOGSTORAGE_H
#define KOVSYSLOGSTORAGE_H

#include <cstddef>
#include <new>
#include <utility>

class KOVSysLogString;

// The pieces a message is built of, each of one size.
enum KOVSysLogStorageKind {
    eStorageBuffer,     // the buffer object
    eStorageFirstBlock, // its first block of text
    eStorageName,       // the file-name string object
    eStorageNameBlock,  // the block of a file name shorter than kKOVSysNameBlock
    eStorageKinds
};

// The block of a short file name; a longer name has a block of its own length, not kept.
const std::size_t kKOVSysNameBlock = 256;

// A block of the kind: one this thread kept, else one from the heap. Either way it is one
// allocation of the memory seam, and null when that fails.
void* KOVSysStorageTake(KOVSysLogStorageKind kind);
// Keeps a block that KOVSysStorageTake gave for the thread's next take, or frees it when the
// thread keeps enough of its kind or has ended. A null block is ignored.
void KOVSysStorageGive(KOVSysLogStorageKind kind, void* block);

template <class T, class... Args> T* KOVSysStorageNew(KOVSysLogStorageKind kind, Args&&... args)
{
    void* block = KOVSysStorageTake(kind);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void KOVSysStorageDelete(KOVSysLogStorageKind kind, T* object)
{
    if (object) {
        object->~T();
        KOVSysStorageGive(kind, object);
    }
}

// A message's file name: a copy of file in a block of the name kind (null keeps the name, and
// so does an allocation that fails).
void KOVSysAssignFileName(KOVSysLogString& name, const char* file);
// Destroys a name that KOVSysAssignFileName filled, keeping its storage.
void KOVSysDeleteFileName(KOVSysLogString* name);

#endif
