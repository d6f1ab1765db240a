// SPDX-License-Identifier: MIT
// Many threads logging at once, for the thread tests; the settings come from the environment.
//   kovtest_threads stress THREADS ITERATIONS
//       each thread: nested scopes, messages of several types with stream adds, dumps and user
//       messages, every text naming its thread and iteration
//   kovtest_threads settings THREADS ITERATIONS FILE_A FILE_B
//       threads log info messages while the main thread reads the two settings files in turn,
//       applies lines, switches devices and dumps the settings
//   kovtest_threads contexts THREADS ROUNDS
//       each round, threads copy one fresh signature context and log through it at once
//   kovtest_threads exit THREADS MILLISECONDS
//       threads log, and raise library notices, while the main thread returns from main
//   kovtest_threads sinkuser THREADS ITERATIONS
//       a sink logs a user message for each info message, while other threads read bad
//       settings lines (each raising a notice)
//   kovtest_threads moves THREADS ITERATIONS LOGFILE ROUNDS
//       threads log info messages while the main thread, ROUNDS times, renames the log file to
//       LOGFILE.<round> once it holds a message and then logs "moved <round>"
#include "KOVSysLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

// The job scope of the stress and of the settings changes is opened as the scope macros open
// theirs: one call site, whose record every thread's scopes share, made by whichever thread
// opens the first.
const void* g_pJobSite = nullptr;
const char kJobClass[] = "Job";
const char kJobFunction[] = "Run";

void Stress(int thread, int iterations)
{
    KOVSysLocalLog worker("Thr", "Worker", "Pool", "Work");
    for (int i = 0; i < iterations; ++i) {
        KOVSysLocalLog job(g_pJobSite, "Thr", "Worker", kJobClass, kJobFunction);
        {
            KOVSysLogMsg msg(__FILE__, __LINE__, C::eInfo, job);
            msg << "info t" << thread << " i" << i << endl << "second line t" << thread;
        }
        {
            KOVSysLocalLog step("Thr", "Worker", "void Job::Step(int)");
            KOVSysLogMsg(__FILE__, __LINE__, C::eWarning, step)
                .AddF("warning t%d i%d: ", thread, i)
                .AddF("%s", std::string(120, 'w').c_str());
        }
        if (i % 5 == 0) {
            char bytes[40] = {};
            std::snprintf(bytes, sizeof bytes, "dump t%d i%d", thread, i);
            KOVSysLogMsg(__FILE__, __LINE__, C::eTiming, job)
                .DumpF(bytes, sizeof bytes, "dump t%d i%d", thread, i);
        }
        if (i % 7 == 0)
            KOVSysLogMsg(__FILE__, __LINE__, C::eUserInfo, job)
                .AddFandFlush("user t%d i%d", thread, i);
    }
}

int RunThreads(int count, void (*body)(int, int), int iterations)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(body, t, iterations);
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bChangesDone{false};
std::atomic<int> g_nLogging{0};    // threads that have logged (under the first file)
std::atomic<int> g_nLoggedLast{0};  // threads that have logged after the last change

void LogUntilStopped(int thread, int iterations)
{
    KOVSysLocalLog job(g_pJobSite, "Thr", "Worker", kJobClass, kJobFunction);
    bool loggedLast = false;
    for (int i = 0; i < iterations || !g_bStop.load(); ++i) {
        const bool last = g_bChangesDone.load();
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, job).AddF("setting t%d i%d", thread, i);
        if (i == 0)
            ++g_nLogging;
        if (last && !loggedLast) {
            loggedLast = true;
            ++g_nLoggedLast;
        }
    }
}

int Settings(int count, int iterations, const char* fileA, const char* fileB)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(LogUntilStopped, t, iterations);
    // Every thread logs under the first file before the files change and under the last
    // after it, however the threads are scheduled against the rounds.
    while (g_nLogging.load() < count)
        std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        C::ParseCfgFile(round % 2 ? fileB : fileA);
        C::ParseLine("stress", "enable = info");
        C::EnableOut(C::eConsole, round % 3 == 0);
        C::EnableMessageType(C::eWarning, round % 2);
        C::SetLogfile(C::GetLogfile());
        if (round % 20 == 0)
            C::DumpSettings();
    }
    g_bChangesDone = true;
    while (g_nLoggedLast.load() < count)
        std::this_thread::yield();
    g_bStop = true;
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

int Contexts(int count, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        // A fresh record each round, so that the threads race its first read of the names.
        KOVSysLocalLog shared("Thr", "Worker", "void Shape::Draw(int)");
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&shared, &ready, count, t, round] {
                KOVSysLocalLog copy(shared);
                ++ready;
                while (ready.load() < count) {
                }
                KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, copy).AddF("context t%d r%d", t, round);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    return 0;
}

// Never ends by itself: each round raises a notice (a quoted name), which the library writes
// with its own module context, and logs through enough fresh contexts that the thread keeps
// no reference of its own to the library's.
void LogUntilTheProcessEnds(int thread)
{
    for (int round = 0;; ++round) {
        KOVSysLocalLog quoted("\"Thr", "Worker");
        for (int i = 0; i < 9; ++i) {
            KOVSysLocalLog fresh("Thr", "Worker", "Job", "Run");
            KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, fresh).AddF("exit t%d r%d", thread, round);
        }
    }
}

void LogUserMessage(const KOVSysLogSinkRecord*, void*)
{
    static KOVSysLocalLog s_Status("Thr", "Status");
    KOVSysLogMsg(__FILE__, __LINE__, C::eUserInfo, s_Status).AddF("status");
}

int SinkUser(int count, int iterations)
{
    KOVSysLogAddSink(LogUserMessage, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([iterations] {
            for (int i = 0; i < iterations; ++i)
                C::ParseLine("sinkuser", "bad line");
        });
    KOVSysLocalLog job("Thr", "Worker", "Job", "Run");
    for (int i = 0; i < iterations; ++i)
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, job).AddF("info %d", i);
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

// A rename that meets the file open for a write (Windows) is tried again.
void MoveAway(const std::string& from, const std::string& to)
{
    for (int attempt = 0; attempt < 1000 && std::rename(from.c_str(), to.c_str()) != 0; ++attempt)
        std::this_thread::yield();
}

bool HoldsAMessage(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const bool holds = std::fgetc(file) != EOF;
    std::fclose(file);
    return holds;
}

int Moves(int count, int iterations, const std::string& logfile, int rounds)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([t, iterations] {
            KOVSysLocalLog job("Thr", "Worker", "Job", "Run");
            for (int i = 0; i < iterations; ++i)
                KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, job).AddF("file t%d i%d", t, i);
        });
    KOVSysLocalLog mover("Thr", "Mover");
    for (int round = 1; round <= rounds; ++round) {
        while (!HoldsAMessage(logfile))
            std::this_thread::yield();
        MoveAway(logfile, logfile + "." + std::to_string(round));
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, mover).AddF("moved %d", round);
    }
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

int Exit(int count, int milliseconds)
{
    for (int t = 0; t < count; ++t)
        std::thread(LogUntilTheProcessEnds, t).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    const int threads = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    if (mode == "stress")
        return RunThreads(threads, Stress, count);
    if (mode == "settings" && argc == 6)
        return Settings(threads, count, argv[4], argv[5]);
    if (mode == "contexts")
        return Contexts(threads, count);
    if (mode == "exit")
        return Exit(threads, count);
    if (mode == "sinkuser")
        return SinkUser(threads, count);
    if (mode == "moves" && argc == 6)
        return Moves(threads, count, argv[4], std::atoi(argv[5]));
    return 2;
}
