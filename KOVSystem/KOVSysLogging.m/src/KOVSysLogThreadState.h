// SPDX-License-Identifier: MIT
// State that each thread that logs keeps on the heap for its next messages: made at the first
// use, freed when the thread ends, or when the process ends for the thread that ends it.
#ifndef KOVSYSLOGTHREADSTATE_H
#define KOVSYSLOGTHREADSTATE_H

#include "KOVSysLogLock.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatformThread.h"

#include <mutex>

// State: default-constructible; its destructor frees what it holds.
template <class State> class KOVSysLogThreadState {
public:
    // This thread's state, made at the first call (one allocation); null when it cannot be
    // had, and once the thread has ended: what it logs after that keeps nothing.
    static State* Get()
    {
        State* state = t_pState;
        if (!state)
            return Make();
        return state == Ended() ? nullptr : state;
    }
    // This thread's state when it has one; never makes it.
    static State* Find()
    {
        State* state = t_pState;
        return state == Ended() ? nullptr : state;
    }

private:
    // Ends the state of the thread that ends the process, which no thread end frees.
    struct AtExit {
        ~AtExit() { End(Find()); }
    };

    // What a thread's pointer holds once it has ended.
    static State* Ended()
    {
        static char s_Mark;
        return reinterpret_cast<State*>(&s_Mark);
    }
    // Made by the first thread that makes its state.
    static const KOVSysThreadEnd& ThreadEnd()
    {
        std::lock_guard<KOVSysLogLock> firstUse(KOVSysLogFirstUseLock());
        static const KOVSysThreadEnd s_ThreadEnd(&End);
        static AtExit s_Exit;
        return s_ThreadEnd;
    }
    static State* Make()
    {
        const KOVSysThreadEnd& threadEnd = ThreadEnd();
        State* state = KOVSysNew<State>();
        if (state && !threadEnd.Arm(state)) {
            KOVSysDelete(state);
            return nullptr;
        }
        t_pState = state;
        return state;
    }
    static void End(void* state)
    {
        KOVSysDelete(static_cast<State*>(state));
        t_pState = Ended();
    }

    static thread_local State* t_pState;
};

template <class State> thread_local State* KOVSysLogThreadState<State>::t_pState = nullptr;

#endif
