// SPDX-License-Identifier: MIT
// Fails on purpose in the way its first argument names, in a function of the same name that
// the program exports so that a backtrace can name it: segv, bus, fpe, ill, abort, overflow
// (a stack overflow on a thread of its own that logged first), or (on Windows) raise, an
// exception of code 0xE0000123, or (on x86-64 POSIX) unwind, an abort from a function whose
// frame pointer leads nowhere, so that a backtrace of it faults. The settings come from the environment;
// a second argument with "call" switches the crash record on by the exported call. One info
// message comes first, so that the log file holds a message before the record, unless the
// second argument says "silent". On POSIX an alarm ends a run that hangs (128 + SIGALRM), and
// the second argument may hold application handlers installed before the record:
//   prior    a handler of every fatal signal that prints "si_code=N si_addr=HEX" and ends
//            the process with 4
//   recover  a SIGSEGV handler that jumps back the first time and ends the process as without
//            it the second time: a segv is recovered from before the kind runs
// With "threads" in the second argument, 8 threads log info messages of several lines while
// the main thread fails; with "many", the main thread logs 2000 info messages "queued N" right
// before it fails.
#include "KOVSysLog.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#  define CRASH_EXPORT extern "C" __declspec(dllexport)
#else
#  include <csetjmp>
#  include <cstdio>
#  include <sys/mman.h>
#  include <unistd.h>
#  define CRASH_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The faults are real ones: no sanitizer check may get there first.
#define CRASH_FUNCTION CRASH_EXPORT __attribute__((noinline, no_sanitize("address", "undefined")))

volatile int g_nZero = 0;
volatile int g_nSeven = 7;
int* volatile g_pNowhere = nullptr;

CRASH_FUNCTION void KOVTestCrashSegv()
{
    *g_pNowhere = 1;
}

// Not 1 / x, which the compiler may turn into a comparison.
CRASH_FUNCTION void KOVTestCrashFpe()
{
    g_nZero = g_nSeven / g_nZero;
}

CRASH_FUNCTION void KOVTestCrashIll()
{
    __builtin_trap();
}

CRASH_FUNCTION void KOVTestCrashAbort()
{
    std::abort();
}

// Deep enough for any stack; the frame's array keeps the calls from becoming a loop.
CRASH_FUNCTION int KOVTestCrashRecurse(int depth)
{
    volatile char frame[256];
    if (g_nSeven == 0)
        return 0;
    frame[static_cast<unsigned>(depth) % sizeof frame] = static_cast<char>(depth);
    return KOVTestCrashRecurse(depth + 1) + frame[0];
}

CRASH_FUNCTION void KOVTestCrashOverflow()
{
    std::thread([] {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("overflow thread");
        KOVTestCrashRecurse(0);
    }).join();
}

std::atomic<int> g_nLogged{0};

// Threads that log until the process ends; answers once each has written a few messages.
void StartLoggingThreads()
{
    const int count = 8;
    for (int t = 0; t < count; ++t)
        std::thread([t] {
            for (int i = 0;; ++i) {
                KOVSysLogMsg msg;
                msg.SetMessageType(KOVSysLogConfig::eInfo)
                    .AddFandFlush("thread %d message %d\nsecond line\nthird line", t, i);
                ++g_nLogged;
            }
        }).detach();
    while (g_nLogged < 10 * count)
        std::this_thread::yield();
}

#if defined(__x86_64__) && !defined(_WIN32)
// The frame pointer is set to lead nowhere before abort is called; the unwind tables of the
// function find its caller through it.
extern "C" void KOVTestCrashUnwind();
__asm__(".text\n"
        ".globl KOVTestCrashUnwind\n"
        ".type KOVTestCrashUnwind, @function\n"
        "KOVTestCrashUnwind:\n"
        ".cfi_startproc\n"
        "pushq %rbp\n"
        ".cfi_def_cfa_offset 16\n"
        ".cfi_offset %rbp, -16\n"
        "movq %rsp, %rbp\n"
        ".cfi_def_cfa_register %rbp\n"
        "movq $16, %rbp\n"
        "call abort@PLT\n"
        ".cfi_endproc\n"
        ".size KOVTestCrashUnwind, .-KOVTestCrashUnwind\n");
#endif

#if defined(_WIN32)
CRASH_FUNCTION void KOVTestCrashRaise()
{
    RaiseException(0xE0000123, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}
#else
// A page of a file that has been cut short.
CRASH_FUNCTION void KOVTestCrashBus()
{
    char path[] = "/tmp/kovtest_crash_XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    if (fd < 0 || ftruncate(fd, 4096) != 0)
        return;
    volatile char* page =
        static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0)
        return;
    page[0] = 1;
}
#endif

#if !defined(_WIN32)
void Prior(int, siginfo_t* info, void*)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "si_code=%d si_addr=%lx\n", info->si_code,
                                     reinterpret_cast<unsigned long>(info->si_addr));
    if (write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) < 0)
        _exit(5);
    _exit(4);
}

sigjmp_buf g_Back;
int g_nRecovered = 0;

void Recover(int sig)
{
    if (g_nRecovered++ == 0)
        siglongjmp(g_Back, 1);
    signal(sig, SIG_DFL);
}

void InstallApplicationHandlers(const char* how)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (std::strstr(how, "prior")) {
        action.sa_sigaction = Prior;
        action.sa_flags = SA_SIGINFO;
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(sig, &action, nullptr);
    }
    if (std::strstr(how, "recover")) {
        action.sa_handler = Recover;
        sigaction(SIGSEGV, &action, nullptr);
    }
}
#endif

int main(int argc, char** argv)
{
    const char* how = argc > 2 ? argv[2] : "";
#if defined(_WIN32)
    // No crash dialog and no debugger started by the system.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    alarm(30);
    InstallApplicationHandlers(how);
#endif
    if (std::strstr(how, "call"))
        KOVSysLogConfig::EnableCrashLog(1);
    if (!std::strstr(how, "silent")) {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("before the crash");
    }
    if (std::strstr(how, "threads"))
        StartLoggingThreads();
    if (std::strstr(how, "many"))
        for (int i = 0; i < 2000; ++i)
            KOVSysLogMsg().SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("queued %d", i);
#if !defined(_WIN32)
    if (std::strstr(how, "recover") && sigsetjmp(g_Back, 1) == 0)
        KOVTestCrashSegv();
#endif
    const struct {
        const char* m_pName;
        void (*m_pCrash)();
    } kinds[] = {
        {"segv", KOVTestCrashSegv},
        {"fpe", KOVTestCrashFpe},
        {"ill", KOVTestCrashIll},
        {"abort", KOVTestCrashAbort},
        {"overflow", KOVTestCrashOverflow},
#if defined(__x86_64__) && !defined(_WIN32)
        {"unwind", KOVTestCrashUnwind},
#endif
#if defined(_WIN32)
        {"raise", KOVTestCrashRaise},
#else
        {"bus", KOVTestCrashBus},
#endif
    };
    for (const auto& kind : kinds)
        if (argc > 1 && std::strcmp(argv[1], kind.m_pName) == 0)
            kind.m_pCrash();
    return 3;  // no such kind, or it did not fail
}
