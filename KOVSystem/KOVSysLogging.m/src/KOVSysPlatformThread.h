// SPDX-License-Identifier: MIT
// The end of a thread, for state that a thread keeps on the heap. Both builds have POSIX
// threads (the Windows one through the threads library of its toolchain), whose key
// destructors run at the end of a thread whatever the toolchain does with the destructors
// of thread-local objects: under mingw those run after the thread-local storage is gone.
#ifndef KOVSYSPLATFORMTHREAD_H
#define KOVSYSPLATFORMTHREAD_H

// Calls end(state) once when a thread that armed it ends, after the thread's C++
// thread-local objects were destroyed (on Linux; under mingw their storage may be gone then).
class KOVSysThreadEnd {
public:
    explicit KOVSysThreadEnd(void (*end)(void*));
    KOVSysThreadEnd(const KOVSysThreadEnd&) = delete;
    KOVSysThreadEnd& operator=(const KOVSysThreadEnd&) = delete;

    // Arms the call for this thread with its state; false when that cannot be arranged.
    bool Arm(void* state) const;

private:
    unsigned m_nKey;
    bool m_bMade;
};

#endif
