// SPDX-License-Identifier: MIT
// Forks while other threads are inside the library; every child logs one info message
// "child N" and ends with 0, or is ended by an alarm (a lock carried into it held) after 10 s.
// The parent answers 0 when every child ended with 0, else 1. The settings come from the
// environment.
//   kovtest_fork holder   a sink on another thread holds the emission lock while main forks
//   kovtest_fork insink   a sink forks, inside the message the main thread logs (on the writer
//                         thread under background = 1)
//   kovtest_fork firstuse another thread logs its first message while main forks: the state
//                         that the library makes at a first use is never half made in a child
//   kovtest_fork stress THREADS FORKS
//       THREADS threads log (the first of them changing the settings as well), and each of
//       the others forks FORKS times between its messages
// Windows makes no process by fork: there the program answers 2.
#include "KOVSysLog.h"

#if !defined(_WIN32)

#  include <atomic>
#  include <chrono>
#  include <csignal>
#  include <cstdio>
#  include <cstdlib>
#  include <cstring>
#  include <pthread.h>
#  include <string>
#  include <sys/wait.h>
#  include <thread>
#  include <unistd.h>
#  include <vector>

namespace {

typedef KOVSysLogConfig C;

std::atomic<int> g_nChildren{0};
std::atomic<int> g_nFailed{0};

// In the child: one message through the library's locks, then out without the parent's exit
// handlers. A child made on one of the library's threads (by a sink under background = 1) has
// the signals of the application's threads, none blocked here: else it ends with 3.
[[noreturn]] void BeChild(int number)
{
    sigset_t blocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    if (sigismember(&blocked, SIGALRM) || sigismember(&blocked, SIGINT)) {
        std::fprintf(stderr, "child %d: signals blocked\n", number);
        _exit(3);
    }
    alarm(10);
    KOVSysLogMsg().SetMessageType(C::eInfo).AddFandFlush("child %d", number);
    // _exit writes nothing more: under background = 1 the message is written now.
    KOVSysLogFlushAll();
    _exit(0);
}

void ForkAndWait()
{
    const int number = ++g_nChildren;
    const pid_t child = fork();
    if (child == 0)
        BeChild(number);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %d: status 0x%x\n", number, static_cast<unsigned>(status));
        ++g_nFailed;
    }
}

std::atomic<bool> g_bHolding{false};
std::atomic<bool> g_bForked{false};

void HoldingSink(const KOVSysLogSinkRecord* record, void*)
{
    if (std::strcmp(record->m_pText, "hold") != 0)
        return;
    g_bHolding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

int Holder()
{
    KOVSysLogAddSink(HoldingSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    // The holder stays until the fork is made: a thread that has ended but is not joined yet
    // would be carried into the child as one that ThreadSanitizer reports as leaked.
    std::thread holder([] {
        KOVSysLogMsg().SetMessageType(C::eInfo).AddFandFlush("hold");
        while (!g_bForked)
            std::this_thread::yield();
    });
    while (!g_bHolding)
        std::this_thread::yield();
    ForkAndWait();
    g_bForked = true;
    holder.join();
    return g_nFailed ? 1 : 0;
}

std::atomic<bool> g_bSinkForked{false};

void ForkingSink(const KOVSysLogSinkRecord* record, void*)
{
    if (std::strcmp(record->m_pText, "fork") != 0)
        return;
    ForkAndWait();
    g_bSinkForked = true;
}

// Not flushed, so that under background = 1 the writer thread runs the sink.
int InSink()
{
    KOVSysLogAddSink(ForkingSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    KOVSysLogMsg().SetMessageType(C::eInfo).AddF("fork");
    for (int wait = 0; wait < 2000 && !g_bSinkForked; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_nFailed || !g_bSinkForked ? 1 : 0;
}

// The other thread is still in its first message when main forks if making a thread key is
// slowed down (a preloaded library of the test does that).
int FirstUse()
{
    std::thread first([] { KOVSysLogMsg().SetMessageType(C::eInfo).AddFandFlush("first"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ForkAndWait();
    first.join();
    return g_nFailed ? 1 : 0;
}

std::atomic<bool> g_bStop{false};

void ChangeSettings()
{
    for (int round = 0; !g_bStop; ++round) {
        C::ParseLine("fork", round % 2 ? "enable = warning" : "disable = warning");
        KOVSysLogMsg().SetMessageType(C::eWarning).AddFandFlush("settings %d", round);
    }
}

void LogAndFork(int thread, int forks)
{
    KOVSysLocalLog job("Frk", "Worker", "Job", "Run");
    for (int i = 0; i < forks; ++i) {
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, job).AddF("thread %d before %d", thread, i);
        ForkAndWait();
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, job) << "thread " << thread << " after " << i;
    }
}

int Stress(int threads, int forks)
{
    std::thread settings(ChangeSettings);
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(LogAndFork, t, forks);
    for (std::thread& worker : workers)
        worker.join();
    g_bStop = true;
    settings.join();
    return g_nFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    alarm(120);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "holder")
        return Holder();
    if (mode == "insink")
        return InSink();
    if (mode == "firstuse")
        return FirstUse();
    if (mode == "stress" && argc == 4)
        return Stress(std::atoi(argv[2]), std::atoi(argv[3]));
    return 2;
}

#else

int main()
{
    return 2;
}

#endif
