// SPDX-License-Identifier: MIT
// The storage of this thread's destroyed messages, kept for its next ones, so that a thread
// that logs steadily builds its messages without the heap.
#ifndef KOVSYSLOGSTORAGE_H
#define KOVSYSLOGSTORAGE_H

class KOVSysLogBuffer;
class KOVSysLogMsg;

// A message's buffer, the one piece of storage it is built of: from the buffers this thread
// kept, else from the heap. Either way it is one allocation of the memory seam, and null when
// that fails.
KOVSysLogBuffer* KOVSysStorageNewBuffer(KOVSysLogMsg* msg);
// Destroys a buffer that KOVSysStorageNewBuffer gave and keeps its storage for the thread's
// next message, or frees it when the thread keeps enough or has ended. Null is ignored.
void KOVSysStorageDeleteBuffer(KOVSysLogBuffer* buffer);

#endif
