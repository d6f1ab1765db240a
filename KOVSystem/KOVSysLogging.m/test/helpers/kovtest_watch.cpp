// SPDX-License-Identifier: MIT
// A running program whose settings file changes under it; the settings come from the
// environment.
//   kovtest_watch tick STOPFILE
//       an error message "ticking", then an info message "tick N at MS" (MS: the wall-clock
//       time in milliseconds) every 10 ms until STOPFILE exists (at most two minutes)
//   kovtest_watch latewatch STOPFILE
//       "ticking", then, once STOPFILE.go exists, ParseLine("watchsettings = 1") and the ticks
//   kovtest_watch forktick STOPFILE
//       (POSIX) forks; the child reads the settings again (ParseCfgFile) and ticks as above,
//       the parent waits for it and answers its exit status
//   kovtest_watch stress THREADS REWRITES CFG FILE_A FILE_B
//       threads log info messages while the main thread writes the texts of FILE_A and FILE_B
//       in turn over the settings file CFG, by rename and in place by turns, B last; then it
//       waits until B's settings are read (timing enabled), and the threads stop
#include "KOVSysLog.h"
#include "KOVTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

typedef KOVSysLogConfig C;

long long WallMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Ticks(KOVSysLocalLog& log, const std::string& stopFile)
{
    for (int n = 0; n < 12000 && !KOVTest::Exists(stopFile); ++n) {
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, log)
            .AddFandFlush("tick %d at %lld", n, WallMilliseconds());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Tick(const std::string& stopFile)
{
    KOVSysLocalLog log("Tick", "Ticker");
    KOVSysLogMsg(__FILE__, __LINE__, C::eError, log).AddFandFlush("ticking");
    Ticks(log, stopFile);
    return 0;
}

int LateWatch(const std::string& stopFile)
{
    KOVSysLocalLog log("Tick", "Ticker");
    KOVSysLogMsg(__FILE__, __LINE__, C::eError, log).AddFandFlush("ticking");
    for (int wait = 0; wait < 6000 && !KOVTest::Exists(stopFile + ".go"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    C::ParseLine("late", "watchsettings = 1");
    Ticks(log, stopFile);
    return 0;
}

int ForkTick(const std::string& stopFile)
{
#if defined(_WIN32)
    (void)stopFile;
    return 2;
#else
    const pid_t child = fork();
    if (child == 0) {
        C::ParseCfgFile(nullptr);
        std::exit(Tick(stopFile));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
#endif
}

void Replace(const std::string& cfg, const std::string& text, bool byRename)
{
    if (!byRename) {
        KOVTest::WriteText(cfg, text);
        return;
    }
    const std::string next = cfg + ".new";
    KOVTest::WriteText(next, text);
    // Windows refuses the rename while the library reads the file: then it is written in place.
    std::error_code error;
    std::filesystem::rename(next, cfg, error);
    if (error)
        KOVTest::WriteText(cfg, text);
}

int Stress(int threads, int rewrites, const std::string& cfg, const std::string& fileA,
           const std::string& fileB)
{
    const std::string texts[] = {KOVTest::ReadText(fileA), KOVTest::ReadText(fileB)};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &stop] {
            KOVSysLocalLog log("Thr", "Worker", "Job", "Run");
            for (int i = 0; !stop.load(); ++i)
                KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, log)
                    .AddFandFlush("setting t%d i%d", t, i);
        });
    for (int i = 0; i < rewrites; ++i) {
        Replace(cfg, texts[(rewrites - 1 - i) % 2 == 0], (rewrites - 1 - i) % 2 != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool read = false;
    for (int wait = 0; wait < 3000 && !read; ++wait) {
        read = C::IsEnabled(C::eTiming) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    std::printf("read=%d\n", read ? 1 : 0);
    return read ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "tick") == 0)
        return Tick(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "latewatch") == 0)
        return LateWatch(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "forktick") == 0)
        return ForkTick(argv[2]);
    if (argc == 7 && std::strcmp(argv[1], "stress") == 0)
        return Stress(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6]);
    std::fprintf(stderr, "usage: kovtest_watch tick STOPFILE | stress THREADS REWRITES CFG A B\n");
    return 2;
}
