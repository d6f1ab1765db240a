// SPDX-License-Identifier: MIT
// Threads logging at once, each in a fresh process: every message is written once, whole and in
// its thread's order on every device; each thread's trace is well nested; settings changed
// meanwhile are seen all old or all new; contexts are shared across threads.
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
// Every debugger-channel string is a debug event that the test waits for: fewer iterations.
const int kIterations = 40;
#else
const int kIterations = 100;
#endif

// One emitted message: its lines, the first one with the tag.
struct Record {
    std::vector<std::string> m_aLines;
    std::string Tag() const { return m_aLines[0].substr(0, 10); }
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : m_aLines)
            text += line + "\n";
        return text;
    }
};

// A record starts at each line that begins with the library's tag; every other line belongs
// to the record before it.
std::vector<Record> Records(const std::string& text, std::string* stray = nullptr)
{
    std::vector<Record> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "KOV-") == 0)
            records.push_back(Record());
        else if (records.empty() || line.compare(0, 10, std::string(10, ' ')) != 0) {
            if (stray)
                *stray += line + "\n";
            continue;
        }
        records.back().m_aLines.push_back(line);
    }
    return records;
}

// The number in "[T<n>] " right after the tag; 0 without one.
int ThreadMarker(const Record& record)
{
    const std::string& first = record.m_aLines[0];
    if (first.compare(10, 2, "[T") != 0)
        return 0;
    return std::stoi(first.substr(12));
}

int LeadingBlanks(const std::string& line)
{
    return static_cast<int>(line.find_first_not_of(' '));
}

struct Counts {
    int m_nInfo = 0;
    int m_nWarning = 0;
    int m_nDump = 0;
    int m_nUser = 0;
};

// Checks the stress program's messages as one device shows them, and counts them: each whole,
// once, and in its thread's order; each thread's trace tree well nested.
void CheckStressDevice(const std::string& device, const std::string& text, Counts& counts)
{
    static const std::regex info("info t(\\d+) i(\\d+)");
    static const std::regex warning("warning t(\\d+) i(\\d+): w+");
    static const std::regex dump("dump t(\\d+) i(\\d+)");
    static const std::regex user("user t(\\d+) i(\\d+)");
    std::string stray;
    std::map<int, int> threadOfMarker;  // marker -> the thread its texts name
    std::map<int, int> nextInfo;        // thread -> the iteration its next info must have
    std::map<int, std::vector<std::string>> scopes;
    std::map<int, int> baseIndent;
    size_t dumpLines = 0;
    for (const Record& record : Records(text, &stray)) {
        SCOPED_TRACE(device + ":\n" + record.Text());
        const std::string all = record.Text();
        const int marker = ThreadMarker(record);
        ASSERT_GT(marker, 0);
        std::smatch match;
        const std::string tag = record.Tag();
        if (tag == "KOV-I-Thr ") {
            ASSERT_TRUE(std::regex_search(all, match, info));
            const int thread = std::stoi(match[1]);
            EXPECT_EQ(std::stoi(match[2]), nextInfo[thread]++);
            EXPECT_NE(all.find("second line t" + std::string(match[1]) + "\n"), std::string::npos);
            if (!threadOfMarker.count(marker))
                threadOfMarker[marker] = thread;
            EXPECT_EQ(threadOfMarker[marker], thread);
            ++counts.m_nInfo;
        } else if (tag == "KOV-W-Thr ") {
            // The console wraps the long word; the other devices keep it on one line.
            std::string joined;
            for (const std::string& line : record.m_aLines)
                joined += line.substr(std::min<size_t>(10, line.size()));
            EXPECT_TRUE(std::regex_search(joined, match, warning));
            EXPECT_NE(joined.find(std::string(120, 'w')), std::string::npos);
            ++counts.m_nWarning;
        } else if (tag == "KOV-T-Thr ") {
            EXPECT_TRUE(std::regex_search(all, match, dump));
            if (!dumpLines)
                dumpLines = record.m_aLines.size();
            EXPECT_EQ(record.m_aLines.size(), dumpLines);
            ++counts.m_nDump;
        } else if (tag == "KOV-i-Thr ") {
            EXPECT_TRUE(std::regex_search(all, match, user));
            ++counts.m_nUser;
        } else if (tag == "KOV-D-Thr ") {
            const std::string& line = record.m_aLines.back();
            const int indent = LeadingBlanks(line);
            const std::string word = line.substr(indent, 5);
            std::vector<std::string>& open = scopes[marker];
            if (!baseIndent.count(marker))
                baseIndent[marker] = indent;
            const std::string name = line.substr(indent + 6);
            if (word == "Enter") {
                EXPECT_EQ(indent - baseIndent[marker], static_cast<int>(open.size()));
                open.push_back(name);
            } else {
                ASSERT_EQ(word, "Leave");
                ASSERT_FALSE(open.empty());
                EXPECT_EQ(open.back(), name);
                open.pop_back();
                EXPECT_EQ(indent - baseIndent[marker], static_cast<int>(open.size()));
            }
        }
    }
    EXPECT_EQ(stray, "") << device;
    for (const auto& thread : scopes)
        EXPECT_TRUE(thread.second.empty()) << device << ": a scope left open";
}

std::string StressSettings(const std::string& logfile, const std::string& userlog)
{
    return "quiet = 1\nenable = all\noutput = all\nthreadid = 1\nfile = " + logfile +
           "\nuserlogfile = " + userlog + "\n";
}

void RunStress(int threads, const std::string& settings = "")
{
    const bool background = settings.find("background = 1") != std::string::npos;
    // A run of its own files: the same count of threads runs with and without the background
    // writer, perhaps at the same time.
    const std::string stem = "stress" + std::to_string(threads) + (background ? "_bg" : "");
    const std::string logfile = KOVTest::TempPath(stem + ".log");
    const std::string userlog = KOVTest::TempPath(stem + "_user.log");
    const std::string cfg = KOVTest::TempPath(stem + ".cfg");
    KOVTest::Remove(logfile);
    KOVTest::Remove(userlog);
    KOVTest::WriteText(cfg, StressSettings(logfile, userlog) + settings);
    const KOVTest::ChildResult child =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_threads"),
                          {"stress", std::to_string(threads), std::to_string(kIterations)},
                          {KOVTest::Set("KOVLOGCFG", cfg)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;

    Counts expected;
    expected.m_nInfo = expected.m_nWarning = threads * kIterations;
    expected.m_nDump = threads * ((kIterations + 4) / 5);
    expected.m_nUser = threads * ((kIterations + 6) / 7);
    const std::string log = KOVTest::ReadText(logfile);
    std::vector<std::pair<std::string, std::string>> devices = {{"log file", log},
                                                                {"console", child.m_sOut}};
#if defined(_WIN32)
    // Under Wine the debugger is now and then handed one string of the writer thread twice,
    // while the log file and the console have it once.
    const bool debuggerExact = !background;
#else
    const bool debuggerExact = true;
#endif
    if (debuggerExact)
        devices.emplace_back("debugger channel", child.DebugText());
    for (const auto& device : devices) {
        Counts seen;
        CheckStressDevice(device.first, device.second, seen);
        EXPECT_EQ(seen.m_nInfo, expected.m_nInfo) << device.first;
        EXPECT_EQ(seen.m_nWarning, expected.m_nWarning) << device.first;
        EXPECT_EQ(seen.m_nDump, expected.m_nDump) << device.first;
        EXPECT_EQ(seen.m_nUser, expected.m_nUser) << device.first;
    }

    // The library's own module context writes the first line and the last.
    const std::vector<Record> records = Records(log);
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.front().Text().find("Module loaded: Sys KOVSysLogging"), std::string::npos);
    EXPECT_EQ(records.back().Tag(), "KOV-M-Sys ");
    EXPECT_NE(records.back().Text().find("Leave ::"), std::string::npos);

    // Each user record is one whole line.
    static const std::regex userRecord("\\[[^\\]]+\\] - i - user t\\d+ i\\d+");
    std::istringstream lines(KOVTest::ReadText(userlog));
    int userRecords = 0;
    for (std::string line; std::getline(lines, line); ++userRecords)
        EXPECT_TRUE(std::regex_match(line, userRecord)) << line;
    EXPECT_EQ(userRecords, expected.m_nUser);
}

}  // namespace

// Threads that write the log file alone hand their records to the one writing. While the file is
// renamed away again and again, every message is in one of the files once, whole, and in its
// thread's order across the files in the order of their renames; a message written after a
// rename is in a later file.
void RunMoves(int threads, const std::string& settings = "")
{
#if defined(_WIN32)
    // Windows opens the file for every record, without delete sharing: an open that meets a
    // rename in progress fails and its records are lost, so the file is not renamed there.
    const int kRounds = 0;
#else
    const int kRounds = 5;
#endif
    const std::string logfile = KOVTest::TempPath("moves" + std::to_string(threads) + ".log");
    const std::string cfg = KOVTest::TempPath("moves.cfg");
    std::vector<std::string> files;
    for (int round = 1; round <= kRounds; ++round)
        files.push_back(logfile + "." + std::to_string(round));
    files.push_back(logfile);
    for (const std::string& file : files)
        KOVTest::Remove(file);
    KOVTest::WriteText(cfg, "quiet = 1\nenable = info\noutput = file\nthreadid = 1\nfile = " +
                                logfile + "\n" + settings);
    const KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_threads"),
        {"moves", std::to_string(threads), std::to_string(kIterations * 5), logfile,
         std::to_string(kRounds)},
        {KOVTest::Set("KOVLOGCFG", cfg)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;

    static const std::regex message("(file t(\\d+) i(\\d+)|moved (\\d+))\n");
    std::map<int, int> next;  // thread -> the iteration its next message must have
    int messages = 0;
    for (std::size_t at = 0; at < files.size(); ++at) {
        std::string stray;
        for (const Record& record : Records(KOVTest::ReadText(files[at]), &stray)) {
            if (record.Tag() != "KOV-I-Thr ")
                continue;
            SCOPED_TRACE(files[at] + ":\n" + record.Text());
            const std::string text = record.Text();
            std::smatch match;
            ASSERT_TRUE(std::regex_search(text, match, message));
            EXPECT_EQ(match.suffix(), "");
            if (match[4].matched) {
                EXPECT_GT(at + 1, static_cast<std::size_t>(std::stoi(match[4])));
                continue;
            }
            EXPECT_EQ(std::stoi(match[3]), next[std::stoi(match[2])]++);
            ++messages;
        }
        EXPECT_EQ(stray, "") << files[at];
    }
    EXPECT_EQ(messages, threads * kIterations * 5);
}

TEST(KOVSysLogThreads, EightThreadsWritingTheFileAloneWhileItIsRenamedKeepEveryMessage)
{
    RunMoves(8);
}

// The same with the background writer, which merges the threads' queues.
const char kBackground[] = "background = 1\n";

TEST(KOVSysLogThreads, EightThreadsMovingTheFileInTheBackgroundKeepEveryMessage)
{
    RunMoves(8, kBackground);
}

TEST(KOVSysLogThreads, ThreadsInTheBackgroundWriteEveryMessageOnceWholeAndInOrder)
{
    for (int threads : {2, 8, 64}) {
        SCOPED_TRACE(threads);
        RunStress(threads, kBackground);
    }
}

TEST(KOVSysLogThreads, TwoThreadsWriteEveryMessageOnceWholeAndInOrder)
{
    RunStress(2);
}

TEST(KOVSysLogThreads, FourThreadsWriteEveryMessageOnceWholeAndInOrder)
{
    RunStress(4);
}

TEST(KOVSysLogThreads, EightThreadsWriteEveryMessageOnceWholeAndInOrder)
{
    RunStress(8);
}

TEST(KOVSysLogThreads, SixteenThreadsWriteEveryMessageOnceWholeAndInOrder)
{
    RunStress(16);
}

// Two settings files that format a message differently; every message is in the form of one.
void RunSettingsChanges(const std::string& settings)
{
    const std::string logfile = KOVTest::TempPath("changing.log");
    KOVTest::Remove(logfile);
    const std::string fileA = KOVTest::TempPath("changingA.cfg");
    const std::string fileB = KOVTest::TempPath("changingB.cfg");
    const std::string common =
        "quiet = 1\nenable = info\noutput = file\nfile = " + logfile + "\n" + settings;
    KOVTest::WriteText(fileA, common + "threadid = 1\nshowloc = 1\ninfo.select = Thr:*:*:*\n");
    KOVTest::WriteText(fileB, common + "timestamp = 1\nshowloc = 0\n");
    const KOVTest::ChildResult child =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_threads"),
                          {"settings", "4", std::to_string(kIterations), fileA, fileB},
                          {KOVTest::Set("KOVLOGCFG", fileA)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;

    static const std::regex formA(
        "KOV-I-Thr \\[T\\d+\\] \\S+\\(\\d+\\)\n {11}Thr::Worker::Job::Run\n"
        " {10}setting t(\\d+) i(\\d+)\n");
    static const std::regex formB("KOV-I-Thr \\[\\d{4}-\\d\\d-\\d\\d "
                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] setting t(\\d+) i(\\d+)\n");
    std::map<int, int> lastOfThread;
    int seenA = 0;
    int seenB = 0;
    for (const Record& record : Records(KOVTest::ReadText(logfile))) {
        if (record.Tag() != "KOV-I-Thr ")
            continue;
        const std::string text = record.Text();
        std::smatch match;
        const bool a = std::regex_match(text, match, formA);
        const bool b = !a && std::regex_match(text, match, formB);
        ASSERT_TRUE(a || b) << text;
        (a ? seenA : seenB)++;
        const int thread = std::stoi(match[1]);
        const int iteration = std::stoi(match[2]);
        if (lastOfThread.count(thread)) {
            EXPECT_GT(iteration, lastOfThread[thread]);
        }
        lastOfThread[thread] = iteration;
    }
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
    EXPECT_EQ(lastOfThread.size(), 4u);
}

TEST(KOVSysLogThreads, SettingsChangedWhileThreadsLogAreSeenAllOldOrAllNew)
{
    RunSettingsChanges("");
}

// Each queued record keeps the settings it was made with until the writer has written it.
TEST(KOVSysLogThreads, SettingsChangedWhileThreadsLogInTheBackgroundAreSeenAllOldOrAllNew)
{
    RunSettingsChanges(kBackground);
}

// Each round, threads copy a fresh signature context and read its names for the first time
// at once: every message names the class and function the signature gives.
TEST(KOVSysLogThreads, ContextsCopiedAcrossThreadsNameTheirSourceRightly)
{
    const std::string logfile = KOVTest::TempPath("contexts.log");
    const std::string cfg = KOVTest::TempPath("contexts.cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nenable = info\noutput = file\nfile = " + logfile + "\n");
    const int threads = 8;
    const int rounds = 50;
    const KOVTest::ChildResult child =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_threads"),
                          {"contexts", std::to_string(threads), std::to_string(rounds)},
                          {KOVTest::Set("KOVLOGCFG", cfg)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    int messages = 0;
    for (const Record& record : Records(KOVTest::ReadText(logfile))) {
        if (record.Tag() != "KOV-I-Thr ")
            continue;
        ASSERT_EQ(record.m_aLines.size(), 3u) << record.Text();
        EXPECT_EQ(record.m_aLines[1], "           Thr::Worker::Shape::Draw");
        ++messages;
    }
    EXPECT_EQ(messages, threads * rounds);
}

namespace {

// What a process ends with under Wine when Wine's own assertion stops it: one in its cache of
// file handles fails now and then (dlls/ntdll/unix/server.c, printed to the terminal) when the
// process ends while its threads are inside file calls.
bool EndedByWinesAssertion(int exitCode)
{
#if defined(_WIN32)
    return static_cast<unsigned>(exitCode) == 0xC0000029u;
#else
    (void)exitCode;
    return false;
#endif
}

}  // namespace

// Threads that log and raise library notices while the process ends do not crash it: the
// library's own context, which every notice carries, stays after its last line. The sanitizer
// suites see a use of freed memory here, which a plain run may survive. A run that Wine's own
// assertion ends is made again, at most four times.
TEST(KOVSysLogThreads, ThreadsLoggingWhileTheProcessEndsDoNotCrashIt)
{
    const std::string logfile = KOVTest::TempPath("exit.log");
    const std::string cfg = KOVTest::TempPath("exit.cfg");
    for (int run = 0; run < 10; ++run) {
        // Every other run with the background writer, which is stopped as the process ends.
        KOVTest::WriteText(cfg, "quiet = 1\nenable = all\noutput = file\nfile = " + logfile +
                                    "\n" + (run % 2 ? kBackground : ""));
        const auto runOnce = [&] {
            return KOVTest::RunChild(KOVTest::ProgramPath("kovtest_threads"), {"exit", "4", "30"},
                                     {KOVTest::Set("KOVLOGCFG", cfg)});
        };
        KOVTest::ChildResult child = runOnce();
        for (int again = 0; again < 4 && EndedByWinesAssertion(child.m_nExit); ++again)
            child = runOnce();
        ASSERT_EQ(child.m_nExit, 0) << "run " << run << ": " << child.m_sErr;
    }
}

// A sink that logs user messages while other threads edit the settings (and raise notices)
// goes on: with no user log named and no default name to be had, every user message asks for
// the default name, which inside a sink takes no lock of the settings.
TEST(KOVSysLogThreads, SinkLoggingUserMessagesWhileSettingsAreEditedGoesOn)
{
    const std::string cfg = KOVTest::TempPath("sinkuser.cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nenable = all\noutput = \n");
    const std::string nowhere = KOVTest::TempPath("sinkuser-nowhere") + "/missing";
    const KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_threads"), {"sinkuser", "2", "2000"},
        {KOVTest::Set("KOVLOGCFG", cfg), KOVTest::Set("TMP", nowhere),
         KOVTest::Set("TEMP", nowhere), KOVTest::Set("HOME", nowhere),
         KOVTest::Set("HOMEDRIVE", ""), KOVTest::Set("HOMEPATH", nowhere)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
}
