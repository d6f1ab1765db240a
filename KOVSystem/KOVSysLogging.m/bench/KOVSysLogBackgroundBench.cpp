// SPDX-License-Identifier: MIT
// The background writer beside the asynchronous peers, one message with an integer and a
// double to a log file:
//   latency     what one call costs its caller: every thread pinned to a processor of its own
//               makes bursts of 20 calls with a pause of 2 ms between them, and each call is
//               timed alone; the 50th and 99th percentiles over all calls of all threads
//               (this library also with a scope, its Enter and Leave lines, as one call)
//   throughput  messages a second of 1, 4 and 8 threads, the clock stopped once every message
//               is in the file (after the logger's flush)
// Usage: KOVSysLogBackgroundBench DIRECTORY [BURSTS] [MESSAGES]   (a line per figure)
#include "KOVSysLog.h"
#include "KOVSysLogMacros.h"

#include "quill/Backend.h"
#include "quill/Frontend.h"
#include "quill/LogMacros.h"
#include "quill/Logger.h"
#include "quill/sinks/FileSink.h"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using C = KOVSysLogConfig;
using Clock = std::chrono::steady_clock;

const int kBurst = 20;
const std::chrono::milliseconds kPause(2);

// One logger as the benchmark drives it: a call of thread t, iteration i, and the flush.
struct Logger {
    const char* m_pName;
    std::function<void(int, int)> m_fLog;
    std::function<void()> m_fFlush;
};

void Pin(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor % static_cast<int>(std::thread::hardware_concurrency()), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The threads run body(thread) at once, each pinned to a processor (the first left to the
// writers of the loggers).
void RunThreads(int threads, const std::function<void(int)>& body)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&body, t] {
            Pin(t + 1);
            body(t);
        });
    for (std::thread& thread : running)
        thread.join();
}

void Latency(const Logger& logger, int threads, int bursts)
{
    std::vector<std::vector<long long>> calls(threads);
    RunThreads(threads, [&](int t) {
        std::vector<long long>& mine = calls[t];
        mine.reserve(static_cast<std::size_t>(bursts) * kBurst);
        for (int burst = 0, i = 0; burst < bursts; ++burst) {
            for (int call = 0; call < kBurst; ++call, ++i) {
                const Clock::time_point start = Clock::now();
                logger.m_fLog(t, i);
                mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   Clock::now() - start)
                                   .count());
            }
            std::this_thread::sleep_for(kPause);
        }
    });
    logger.m_fFlush();
    std::vector<long long> all;
    for (const std::vector<long long>& mine : calls)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    std::printf("latency %-10s threads %d  p50 %6lld ns  p99 %6lld ns\n", logger.m_pName, threads,
                all[all.size() / 2], all[all.size() * 99 / 100]);
}

void Throughput(const Logger& logger, int threads, int messages)
{
    const Clock::time_point start = Clock::now();
    RunThreads(threads, [&](int t) {
        for (int i = 0; i < messages / threads; ++i)
            logger.m_fLog(t, i);
    });
    logger.m_fFlush();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("throughput %-10s threads %d  %.2f M/s\n", logger.m_pName, threads,
                messages / seconds / 1e6);
}

KOVSysLocalLog& Context()
{
    static KOVSysLocalLog s_Context("Bench", "KOVSysLogBackgroundBench");
    return s_Context;
}

// Not inlined, so that the scope is one call the benchmark times.
volatile int g_nScoped = 0;
__attribute__((noinline)) void Scope(int i)
{
    KOVSYSLOG_SCOPE("Bench", "KOVSysLogBackgroundBench");
    g_nScoped = i;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: KOVSysLogBackgroundBench DIRECTORY [BURSTS] [MESSAGES]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int bursts = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int messages = argc > 3 ? std::atoi(argv[3]) : 2000000;

    const std::string kovFile = dir + "/background_kov.log";
    std::remove(kovFile.c_str());
    C::SetLogfile(kovFile.c_str());
    C::EnableOut(C::eFile, 1);
    C::EnableMessageType(C::eInfo, 1);
    C::EnableMessageType(C::eEnter, 1);
    C::EnableMessageType(C::eLeave, 1);
    C::ParseLine("bench", "background = 1");
    const Logger kov = {"kov",
                        [](int t, int i) {
                            KOVSYSLOG_MSG(C::eInfo, Context(), "thread %d value %d ratio %f", t, i,
                                          i * 0.5);
                        },
                        [] { KOVSysLogFlushAll(); }};
    const Logger kovScope = {"kov-scope", [](int, int i) { Scope(i); },
                             [] { KOVSysLogFlushAll(); }};

    quill::Backend::start();
    quill::Logger* quillLogger = quill::Frontend::create_or_get_logger(
        "bench", quill::Frontend::create_or_get_sink<quill::FileSink>(dir + "/background_quill.log", [] {
            quill::FileSinkConfig config;
            config.set_open_mode('w');
            return config;
        }()));
    const Logger quillBench = {"quill",
                               [quillLogger](int t, int i) {
                                   LOG_INFO(quillLogger, "thread {} value {} ratio {}", t, i,
                                            i * 0.5);
                               },
                               [quillLogger] { quillLogger->flush_log(); }};

    spdlog::init_thread_pool(8192, 1);
    auto spdlogLogger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>(
        "bench", dir + "/background_spdlog.log", true);
    const Logger spdlogBench = {"spdlog",
                                [&spdlogLogger](int t, int i) {
                                    spdlogLogger->info("thread {} value {} ratio {}", t, i,
                                                       i * 0.5);
                                },
                                // Its flush is handed to its thread too: the file has the
                                // messages once the queue is empty and the flush is done.
                                [&spdlogLogger] {
                                    spdlogLogger->flush();
                                    while (spdlog::thread_pool()->queue_size() > 0)
                                        std::this_thread::yield();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }};

    const Logger* const loggers[] = {&kov, &quillBench, &spdlogBench};
    for (int threads : {1, 4}) {
        for (const Logger* logger : loggers)
            Latency(*logger, threads, bursts);
        Latency(kovScope, threads, bursts);
    }
    for (int threads : {1, 4, 8})
        for (const Logger* logger : loggers)
            Throughput(*logger, threads, messages);
    std::printf("kov queue waits %llu\n", KOVSysLogQueueWaits());
    return 0;
}
