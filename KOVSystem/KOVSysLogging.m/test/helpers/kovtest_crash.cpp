// Fails on purpose in the way its first argument names, in a function of the same name that
// the program exports so that a backtrace can name it: segv, bus, fpe, ill, abort, or (on
// Windows) raise, an exception of code 0xE0000123. The settings come from the environment;
// a second argument with "call" switches the crash record on by the exported call. One info
// message comes first, so that the log file holds a message before the record, unless the
// second argument says "silent". On POSIX an alarm ends a run that hangs (128 + SIGALRM), and
// the second argument may hold application handlers installed before the record:
//   prior    a handler of every fatal signal that prints "si_code=N si_addr=HEX" and ends
//            the process with 4
//   recover  a SIGSEGV handler that jumps back: a segv is recovered from before the kind runs
#include "KOVSysLog.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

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

void Recover(int)
{
    siglongjmp(g_Back, 1);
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
