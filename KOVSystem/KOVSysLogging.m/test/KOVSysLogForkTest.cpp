// SPDX-License-Identifier: MIT
// A fork while other threads are inside the library: each child, in a fresh process of the
// test, finds every lock of the library usable and logs to its log file as before the fork.
// Windows makes no process by fork, so these tests are POSIX only.
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)

namespace {

struct ForkRun {
    KOVTest::ChildResult m_Child;
    std::string m_sLog;
};

ForkRun RunFork(const std::vector<std::string>& args, const std::string& settings = "",
                std::vector<KOVTest::EnvVar> env = {})
{
    static int s_nRun = 0;
    const std::string stem = "fork" + std::to_string(++s_nRun);
    const std::string log = KOVTest::TempPath(stem + ".log");
    const std::string cfg = KOVTest::TempPath(stem + ".cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nshowloc = 0\nenable = info\noutput = file\nfile = " + log +
                                "\n" + settings);
    ForkRun run;
    env.push_back(KOVTest::Set("KOVLOGCFG", cfg));
    run.m_Child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_fork"), args, env, "", false);
    run.m_sLog = KOVTest::ReadText(log);
    return run;
}

// Every child's message, once.
void ExpectChildren(const std::string& log, int children)
{
    for (int child = 1; child <= children; ++child) {
        const std::string line = "KOV-I     child " + std::to_string(child) + "\n";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
    }
}

// With and without the background writer, whose thread is there when the process forks: a
// child made by a process with threads cannot start one of its own under ThreadSanitizer.
#  if defined(__SANITIZE_THREAD__)
const char* const kWriters[] = {""};
#  else
const char* const kWriters[] = {"", "background = 1\n"};
#  endif

}  // namespace

// The child of a fork made while a sink on another thread holds the emission lock, and the
// child of a fork made inside a sink (its thread holding the lock), log and end.
TEST(KOVSysLogFork, ChildOfAForkInsideAMessageLogs)
{
#  if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizers' allocators (of this toolchain) are not held over a fork: a child made
    // just as the holder frees its message's text (right after the lock is let go) may hang in
    // its own first malloc, on a lock of the allocator that the holder held.
    const char* const modes[] = {"insink"};
#  else
    const char* const modes[] = {"holder", "insink"};
#  endif
    for (const char* mode : modes) {
        for (const char* settings : kWriters) {
            SCOPED_TRACE(std::string(mode) + " " + settings);
            const ForkRun run = RunFork({mode}, settings);
            EXPECT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
            ExpectChildren(run.m_sLog, 1);
        }
    }
}

// Threads that log fork while another changes the settings: no child hangs, each logs.
TEST(KOVSysLogFork, ForksFromLoggingThreadsLeaveEveryLockUsable)
{
    const int threads = 5;
    const int forks = 20;
    for (const char* settings : kWriters) {
        SCOPED_TRACE(settings);
        const ForkRun run =
            RunFork({"stress", std::to_string(threads), std::to_string(forks)}, settings);
        EXPECT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
        ExpectChildren(run.m_sLog, (threads - 1) * forks);
    }
}

// A fork while another thread makes what the library keeps for it at its first message (the
// making slowed down, so that the fork finds it under way): the child logs and ends.
TEST(KOVSysLogFork, ForkDuringAnotherThreadsFirstMessageLeavesTheChildGoing)
{
    // The preloaded library goes after the sanitizer's runtime, which would stop the program.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
    const ForkRun run =
        RunFork({"firstuse"}, "",
                {KOVTest::Set("LD_PRELOAD", KOVTest::ProgramPath(KOVTEST_SLOW_KEYS_NAME)),
                 KOVTest::Set("ASAN_OPTIONS", asan)});
    EXPECT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    ExpectChildren(run.m_sLog, 1);
}

#endif
