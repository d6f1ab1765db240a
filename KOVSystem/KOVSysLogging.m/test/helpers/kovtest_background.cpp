// SPDX-License-Identifier: MIT
// The background writer seen from a program; the settings (background = 1, info messages to
// the log file) come from the environment.
//   kovtest_background order THREADS COUNT
//       THREADS threads log COUNT info messages each, "call N", taking N in turn under a lock
//       of their own, so that the calls are made in the order of N; then the program returns
//   kovtest_background flush COUNT LOGFILE
//       logs COUNT messages, calls KOVSysLogFlushAll, prints how many lines LOGFILE holds
//       then, and ends with _exit, which writes nothing more
//   kovtest_background flushslow COUNT LOGFILE
//       the same with a sink that takes 2 ms per message: the writer is inside a round when
//       the flush begins, and comes back for the lock while the flush writes
//   kovtest_background full COUNT
//       a sink that takes 2 ms per message keeps the writer slow while COUNT messages of 4000
//       characters each are logged: prints "sink on the caller" when the sink ran on the
//       thread that logged, and "waited" when a call found its queue full
//   kovtest_background fork
//       logs "before", forks: the child logs "child", flushes and ends with _exit; the parent
//       waits for it and logs "after" (Windows makes no process by fork: answers 2)
//   kovtest_background pinned
//       a thread pinned to the first processor logs first, which starts the writer thread;
//       prints each thread's processors other than the pinned one's as /proc shows them, a
//       line each ("Cpus_allowed_list: ..."), the main thread's first (Linux only: answers 2)
#include "KOVSysLog.h"
#include "KOVTestSupport.h"

#include <cstdarg>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif
#if defined(__linux__)
#  include <dirent.h>
#  include <pthread.h>
#  include <sched.h>
#  include <sys/syscall.h>
#endif

namespace {

typedef KOVSysLogConfig C;

void Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).vAddF(format, args);
    va_end(args);
    msg.Flush();
}

int Order(int threads, int count)
{
    KOVTest::CallInTurns(threads, count, [](int call) { Info("call %d", call); });
    return 0;
}

int LinesOf(const char* path)
{
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

int Flush(int count, const char* logfile)
{
    for (int i = 0; i < count; ++i)
        Info("flushed %d", i);
    KOVSysLogFlushAll();
    std::printf("lines %d\n", LinesOf(logfile));
    std::fflush(stdout);
    std::_Exit(0);
}

#if defined(__linux__)
// The processors the task of the process may run on, as its status shows them.
std::string ProcessorsOf(const std::string& task)
{
    std::ifstream in("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 18, "Cpus_allowed_list:") == 0)
            return line;
    return "none";
}
#endif

std::thread::id g_Caller;
std::atomic<bool> g_bSinkOnCaller{false};

void SlowSink(const KOVSysLogSinkRecord*, void*)
{
    if (std::this_thread::get_id() == g_Caller)
        g_bSinkOnCaller = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int FlushWhileWriting(int count, const char* logfile)
{
    KOVSysLogAddSink(SlowSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    return Flush(count, logfile);
}

int Full(int count)
{
    g_Caller = std::this_thread::get_id();
    KOVSysLogAddSink(SlowSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    const std::string text(4000, 'x');
    for (int i = 0; i < count; ++i)
        Info("full %d %s", i, text.c_str());
    // A flush writes on its caller's thread: the sink is asked about before.
    if (g_bSinkOnCaller)
        std::printf("sink on the caller\n");
    if (KOVSysLogQueueWaits() > 0)
        std::printf("waited\n");
    return 0;
}

int Fork()
{
#if defined(_WIN32)
    return 2;
#else
    Info("before");
    const pid_t child = fork();
    if (child == 0) {
        Info("child");
        KOVSysLogFlushAll();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 1;
    Info("after");
    return 0;
#endif
}

int Pinned()
{
#if defined(__linux__)
    std::thread first([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0)
            std::exit(1);
        Info("pinned");
        KOVSysLogFlushAll();
        std::printf("pinned %s\n", ProcessorsOf(std::to_string(syscall(SYS_gettid))).c_str());
    });
    first.join();
    std::printf("%s\n", ProcessorsOf(std::to_string(getpid())).c_str());
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    while (const dirent* task = readdir(tasks))
        if (task->d_name[0] != '.' && std::to_string(getpid()) != task->d_name)
            std::printf("%s\n", ProcessorsOf(task->d_name).c_str());
    closedir(tasks);
    return 0;
#else
    return 2;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "order" && argc == 4)
        return Order(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "flush" && argc == 4)
        return Flush(std::atoi(argv[2]), argv[3]);
    if (mode == "flushslow" && argc == 4)
        return FlushWhileWriting(std::atoi(argv[2]), argv[3]);
    if (mode == "full" && argc == 3)
        return Full(std::atoi(argv[2]));
    if (mode == "fork")
        return Fork();
    if (mode == "pinned")
        return Pinned();
    std::fprintf(stderr, "usage: kovtest_background order|flush|flushslow|full|fork|pinned ...\n");
    return 64;
}
