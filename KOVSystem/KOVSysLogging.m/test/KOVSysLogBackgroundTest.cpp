// SPDX-License-Identifier: MIT
// The background writer, each case in a fresh process of its own (kovtest_background): the
// calls' order across threads, the flush, a full queue, a fork, and what the end of the
// process writes.
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BackgroundRun {
    KOVTest::ChildResult m_Child;
    std::string m_sLog;
    std::string m_sLogfile;
};

// The helper with background = 1 (or the given settings) and info messages to a log file of
// its own.
BackgroundRun RunBackground(const std::string& stem, std::vector<std::string> args,
                            const std::string& settings = "background = 1\n")
{
    BackgroundRun run;
    run.m_sLogfile = KOVTest::TempPath("bg_" + stem + ".log");
    const std::string cfg = KOVTest::TempPath("bg_" + stem + ".cfg");
    KOVTest::Remove(run.m_sLogfile);
    KOVTest::WriteText(cfg, "quiet = 1\nshowloc = 0\nenable = info\noutput = file\nfile = " +
                                run.m_sLogfile + "\n" + settings);
    for (std::string& arg : args)
        if (arg == "LOGFILE")
            arg = run.m_sLogfile;
    run.m_Child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_background"), args,
                                    {KOVTest::Set("KOVLOGCFG", cfg)}, "", false);
    run.m_sLog = KOVTest::ReadText(run.m_sLogfile);
    return run;
}

// The lines of the log that begin with the info tag, without it.
std::vector<std::string> InfoLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        if (log.compare(at, 10, "KOV-I     ") == 0)
            lines.push_back(log.substr(at + 10, end - at - 10));
    return lines;
}

}  // namespace

// Calls made one after the other by different threads come out in the order of the calls, each
// once, and the end of the process writes them all.
TEST(KOVSysLogBackground, CallsOfManyThreadsComeOutInTheOrderOfTheCalls)
{
    const int threads = 8;
    const int count = 500;
    const BackgroundRun run =
        RunBackground("order", {"order", std::to_string(threads), std::to_string(count)});
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    const std::vector<std::string> lines = InfoLines(run.m_sLog);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * count));
    for (int i = 0; i < threads * count; ++i)
        ASSERT_EQ(lines[i], "call " + std::to_string(i));
}

// Once KOVSysLogFlushAll returns, what was logged before is in the file: an end that writes
// nothing more (_exit) loses none of it. Without background the call changes nothing.
TEST(KOVSysLogBackground, FlushAllReturnsWithEveryEarlierMessageInTheFile)
{
    const int count = 3000;
    for (const char* settings : {"background = 1\n", "background = 0\n"}) {
        SCOPED_TRACE(settings);
        const BackgroundRun run =
            RunBackground("flush", {"flush", std::to_string(count), "LOGFILE"}, settings);
        ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
        EXPECT_EQ(run.m_Child.m_sOut, "lines " + std::to_string(count) + "\n");
        EXPECT_EQ(InfoLines(run.m_sLog).size(), static_cast<std::size_t>(count));
    }
}

// The writer asks for the lock while a flush writes (a slow sink keeps them both long at it):
// the flush lets it have the lock and goes on after it, and returns only once the file holds
// every earlier message.
TEST(KOVSysLogBackground, FlushAllGoesOnAfterTheWriterHadTheLock)
{
    const int count = 20;
    const BackgroundRun run =
        RunBackground("flushslow", {"flushslow", std::to_string(count), "LOGFILE"});
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    EXPECT_EQ(run.m_Child.m_sOut, "lines " + std::to_string(count) + "\n");
    EXPECT_EQ(InfoLines(run.m_sLog).size(), static_cast<std::size_t>(count));
}

// A queue that is full blocks its caller until the writer made room: nothing is dropped, the
// wait is counted, and the sinks run on the writer thread, not on the caller's.
TEST(KOVSysLogBackground, FullQueueBlocksItsCallerAndDropsNothing)
{
    const int count = 200;
    const BackgroundRun run = RunBackground("full", {"full", std::to_string(count)});
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    EXPECT_EQ(run.m_Child.m_sOut, "waited\n");
    const std::vector<std::string> lines = InfoLines(run.m_sLog);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(lines[i], "full " + std::to_string(i) + " " + std::string(4000, 'x'));
}

// The writer thread, started by a thread pinned to one processor, runs where the main thread
// may, as every other thread of the library does.
TEST(KOVSysLogBackground, WriterRunsWhereTheMainThreadMayNotWhereItsStarterIsPinned)
{
#if !defined(__linux__)
    GTEST_SKIP() << "only Linux starts a thread on the processors of the thread that starts it";
#else
    const BackgroundRun run = RunBackground("pinned", {"pinned"});
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = run.m_Child.m_sOut.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(run.m_Child.m_sOut.substr(at, end - at));
    ASSERT_GE(lines.size(), 3u) << run.m_Child.m_sOut;
    EXPECT_EQ(lines[0], "pinned Cpus_allowed_list:\t0");
    const std::string& main = lines[1];
    if (main == "Cpus_allowed_list:\t0")
        GTEST_SKIP() << "the process may run on one processor only";
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], main);
    EXPECT_EQ(InfoLines(run.m_sLog), std::vector<std::string>{"pinned"});
#endif
}

// ThreadSanitizer ends a child made by a process with threads (the writer) that starts one.
#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// A fork starts the child with empty queues: the parent's messages are written once, by the
// parent, and the child's own writer writes the child's.
TEST(KOVSysLogBackground, ForkedChildStartsEmptyAndWritesItsOwn)
{
    const BackgroundRun run = RunBackground("fork", {"fork"});
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    EXPECT_EQ(InfoLines(run.m_sLog), (std::vector<std::string>{"before", "child", "after"}))
        << run.m_sLog;
}
#endif
