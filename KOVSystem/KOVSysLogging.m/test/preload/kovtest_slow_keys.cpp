// SPDX-License-Identifier: MIT
// Preloaded into a test program: every thread key takes 200 ms to make. A library that makes
// its keys at a thread's first message is then in the middle of that for long enough that
// another thread's fork finds it so, which shows whether the child can go on.
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

// The next definition is looked up at each call: a static would have a guard, which a
// sanitizer's runtime intercepts, and it makes a key before it is ready for that.
extern "C" int pthread_key_create(pthread_key_t* key, void (*end)(void*))
{
    typedef int (*Create)(pthread_key_t*, void (*)(void*));
    const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_key_create"));
    usleep(200 * 1000);
    return create ? create(key, end) : EAGAIN;
}
