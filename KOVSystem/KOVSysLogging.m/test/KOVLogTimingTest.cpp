// SPDX-License-Identifier: MIT
// Scope durations from the library to kovlog: the Leave lines under scopetime, the trace
// events, tree --time, logs read across a rotation, and a log followed while it rotates.
#include "KOVLogInput.h"
#include "KOVLogReader.h"
#include "KOVSysLogTestFixture.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The number after "key": in a line of JSON; -1 when it has none.
long long Number(const std::string& line, const std::string& key)
{
    // Searching with the quotes and the colon keeps ts from matching inside a longer key. For tid
    // the value begins 3 + 3 = 6 characters on, past the key, two quotes and a colon.
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size() + 3);
}

// Gives the string value of a key, or an empty string without the key. The value ends at the first
// quote, so this suits only values that hold no escaped quote.
std::string Text(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + key.size() + 4;
    return line.substr(begin, line.find('"', begin) - begin);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The log of the four-thread program under scopetime and microsecond stamps.
std::string WriteScopeLog(const std::string& stem)
{
    const std::string log = KOVTest::TempPath(stem + ".log");
    // An older log goes first, so that the counts the tests make cover this run alone.
    KOVTest::Remove(log);
    const std::string cfg = KOVTest::WriteBytes(KOVTest::TempPath(stem + ".cfg"),
                                      "output = file\nfile = " + log +
                                          "\nenable = error, warning, info, enter, leave\n"
                                          "scopetime = 1\ntimestamp = 2\nthreadid = 1\n");
    const KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_scope_time"), {"6", "open"}, {KOVTest::Set("KOVLOGCFG", cfg)});
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_EQ(child.m_nExit, 0) << child.m_sErr;
    return log;
}

}  // namespace

TEST(KOVLogTiming, LeaveLinesCarryDurationsAndStampsMicroseconds)
{
    const std::string log = WriteScopeLog("timing_lines");
    const std::string text = KOVTest::ReadText(log);
    int leaves = 0;
    for (const std::string& line : Lines(text)) {
        // "KOV-X-App [YYYY-MM-DD hh:mm:ss.uuuuuu] "
        if (line.rfind("KOV-", 0) == 0) {
            // The opening bracket is at column 10 and the 26 characters of the stamp fill 11 to
            // 36, so the closing one is at 37. A stamp in milliseconds would put it at 34.
            EXPECT_EQ(line.find("] ", 10), 37u) << line;
        }
        if (line.find("Leave Step::") == std::string::npos &&
            line.find("Leave Job::") == std::string::npos)
            continue;
        ++leaves;
        const std::size_t open = line.rfind(" (");
        ASSERT_NE(open, std::string::npos) << line;
        EXPECT_EQ(line.compare(line.size() - 4, 4, " ms)"), 0) << line;
        // Three decimals, thus microseconds: in "0.250 ms)" the point is eighth from the end.
        EXPECT_EQ(line[line.size() - 8], '.') << line;
    }
    // 4 threads, 6 rounds, Run, Work and two Leafs each.
    EXPECT_EQ(leaves, 4 * 6 * 4);
}

TEST(KOVLogTiming, TraceEventsNestPerThreadAndTreeTotalsAgreeWithTheLeaveLines)
{
    const std::string log = WriteScopeLog("timing_trace");
    const std::string trace = KOVTest::TempPath("timing_trace.json");
    const KOVTest::ChildResult made = KOVTest::RunKovlog({"trace", log, "-o", trace});
    ASSERT_EQ(made.m_nExit, 0) << made.m_sErr;
    const std::string json = KOVTest::ReadText(trace);
    ASSERT_EQ(json.rfind("{\"displayTimeUnit\":\"ms\"", 0), 0u);
    ASSERT_NE(json.find("\n]}\n"), std::string::npos);

    // Per thread, each E closes the newest open B, and a scope lies within the one around it.
    struct Slice {
        long long m_nBegin;
        long long m_nEnd;
    };
    std::map<long long, std::vector<Slice>> open;
    int slices = 0;
    int unfinished = 0;
    for (const std::string& line : Lines(json)) {
        const std::string phase = Text(line, "ph");
        const long long tid = Number(line, "tid");
        const long long ts = Number(line, "ts");
        if (phase == "B") {
            open[tid].push_back({ts, -1});
        } else if (phase == "E") {
            // Fatal, because back and pop_back on an empty vector are undefined.
            ASSERT_FALSE(open[tid].empty()) << line;
            Slice slice = open[tid].back();
            open[tid].pop_back();
            EXPECT_GE(ts, slice.m_nBegin) << line;
            // After the pop, the back is the enclosing scope of the same thread, which must not
            // have begun later.
            if (!open[tid].empty()) {
                EXPECT_GE(slice.m_nBegin, open[tid].back().m_nBegin) << line;
            }
            // The slice is at least as long as the Leave line says.
            const long long duration = Number(line, "duration_us");
            if (duration >= 0) {
                EXPECT_GE(ts - slice.m_nBegin, duration) << line;
            }
            // The comparison adds 0 or 1, so this counts the closing events marked as unfinished.
            unfinished += line.find("\"unfinished\":true") != std::string::npos;
            ++slices;
            if (!open[tid].empty())
                open[tid].back().m_nEnd = std::max(open[tid].back().m_nEnd, ts);
        } else if (phase == "i") {
            EXPECT_NE(line.find("\"text\":"), std::string::npos) << line;
        }
    }
    for (const auto& thread : open)
        EXPECT_TRUE(thread.second.empty()) << "thread " << thread.first;
    // The 96 scopes that have a Leave line and the one that stays open make 97.
    EXPECT_EQ(slices, 4 * 6 * 4 + 1);
    EXPECT_EQ(unfinished, 1);  // Job::Open, never left

    // tree --time: each scope's total is the sum of its Leave lines' durations.
    std::map<std::string, long long> sums;  // "thread class::function"
    // Keys look like "1 Job::Run". Calls of one scope in one thread add up, as the two Leafs of
    // each round do, to match the tree's total.
    for (const std::string& line : Lines(KOVTest::RunKovlog({"read", log}).m_sOut))
        if (Text(line, "type") == "leave")
            sums[std::to_string(Number(line, "thread")) + " " + Text(line, "class") +
                 "::" + Text(line, "function")] += Number(line, "duration_us");
    const KOVTest::ChildResult tree = KOVTest::RunKovlog({"tree", "--time", log});
    EXPECT_EQ(tree.m_nExit, 0) << tree.m_sErr;
    std::string thread;
    int checked = 0;
    for (const std::string& line : Lines(tree.m_sOut)) {
        // A heading such as "thread 1: no messages" holds no ::, which tells it from a scope line.
        // Its number applies to the scope lines that follow.
        if (line.find("thread ") != std::string::npos && line.find("::") == std::string::npos) {
            thread = line.substr(line.find("thread ") + 7);
            thread = thread.substr(0, thread.find(':'));
            continue;
        }
        // Skips the indentation and any ! mark; the name then runs to the next blank, giving
        // Job::Run, the form used in the keys of sums.
        const std::size_t name = line.find_first_not_of("! ");
        const std::string scope = line.substr(name, line.find(' ', name) - name);
        const std::size_t total = line.find("total ");
        if (total == std::string::npos)
            continue;
        const double ms = std::atof(line.c_str() + total + 6);
        // Adding 0.5 before the cast rounds to whole microseconds, since the product may fall just
        // short of one. A scope absent from sums reads as 0 there.
        EXPECT_EQ(static_cast<long long>(ms * 1000 + 0.5), sums[thread + " " + scope]) << line;
        ++checked;
    }
    // Four threads with Run, Work and Leaf, where the two Leafs of a round share one line. This
    // also fails if the loop recognised no totals.
    EXPECT_EQ(checked, 4 * 3);
    EXPECT_NE(tree.m_sOut.find("Job::Open (App::AppJob) x1: warning 1; no time"), std::string::npos)
        << tree.m_sOut;
}

TEST(KOVLogTiming, ARotatedSetIsOneLogAndAScopeAcrossTheBoundaryIsJoined)
{
    const std::string base = KOVTest::TempPath("timing_rotated.log");
    // A backup left by an earlier run could join the set that --rotated reads.
    KOVTest::Remove(base + ".2");
    // The older file ends with both scopes open, and their Leave lines stand in the newer one. The
    // extra blank before Enter Step::Work puts it one level deeper.
    KOVTest::WriteBytes(base + ".1", "KOV-D-App [T1] App::AppJob::Job::Run\n"
                           "          Enter Job::Run\n"
                           "KOV-D-App [T1] App::AppJob::Step::Work\n"
                           "           Enter Step::Work\n");
    KOVTest::WriteBytes(base, "KOV-D-App [T1] App::AppJob::Step::Work\n"
                    "           Leave Step::Work (0.250 ms)\n"
                    "KOV-D-App [T1] App::AppJob::Job::Run\n"
                    "          Leave Job::Run (1.000 ms)\n");
    // Self time leaves out the inner scope: 1.000 - 0.250 = 0.750 ms for Job::Run. This needs the
    // open scopes of thread 1 to be carried from one file into the next.
    const std::string expected =
        "  thread 1: no messages\n"
        "    Job::Run (App::AppJob) x1: no messages; total 1.000 ms, self 0.750 ms, mean 1.000 "
        "ms, max 1.000 ms\n"
        "      Step::Work (App::AppJob) x1: no messages; total 0.250 ms, self 0.250 ms, mean "
        "0.250 ms, max 0.250 ms\n";
    // Naming the files oldest first must give the same as --rotated; in the other order the Leave
    // lines would come before their Enter lines.
    for (const auto& args : {std::vector<std::string>{"tree", "--time", "--rotated", base},
                             std::vector<std::string>{"tree", "--time", base + ".1", base}}) {
        const KOVTest::ChildResult tree = KOVTest::RunKovlog(args);
        EXPECT_EQ(tree.m_nExit, 0) << tree.m_sErr;
        EXPECT_EQ(tree.m_sOut, expected);
    }
    const KOVTest::ChildResult read = KOVTest::RunKovlog({"read", "--rotated", base});
    const std::vector<std::string> lines = Lines(read.m_sOut);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("timing_rotated.log.1"), std::string::npos);
    EXPECT_EQ(Number(lines[3], "duration_us"), 1000);
}

// The follower reads a file as it grows, then past a rotation the rest of the old file (now
// FILE.1) and the new file from its start; the writer runs a bounded number of steps.
TEST(KOVLogTiming, AFollowedLogIsReadOnAcrossItsRotation)
{
    const std::string path = KOVTest::TempPath("timing_follow.log");
    KOVTest::Remove(path);
    KOVTest::Remove(path + ".1");
    // Builds a whole message of location, context and text lines. Only the last, without its
    // indentation, is expected back in m_sText.
    auto message = [](int n) {
        return "KOV-I-App [T1] app/a.cpp(1)\n           App::AppJob::Job::Run\n          message " +
               std::to_string(n) + "\n";
    };
    KOVTest::WriteBytes(path, message(1));
    std::thread writer([&] {
        // The pauses give the reader time to reach the end of the file between steps, so that it
        // has to wait for growth and notice the rotation.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        KOVTest::WriteBytes(path, message(2), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The rotation: the old file takes its backup name, then one more line reaches it
        // from a writer that still has it open, and a new file begins.
        std::rename(path.c_str(), (path + ".1").c_str());
        // What reaches the old file after the rename must still be read before message 4, which
        // begins the new file.
        KOVTest::WriteBytes(path + ".1", message(3), true);
        KOVTest::WriteBytes(path, message(4));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        KOVTest::WriteBytes(path, message(5), true);
    });
    KOVLogFollower follower(path, 2);
    KOVLogDiagnostics diagnostics(stderr);
    KOVLogReader reader(
        [&](char* data, std::size_t size) {
            return follower.Read(data, size, [](void*) {}, nullptr);
        },
        path, diagnostics, false);
    std::vector<std::string> texts;
    KOVLogRecord record;
    // Runs beside the writer until Next gives false. One record serves all the calls, so its text
    // is copied out each time.
    while (reader.Next(record))
        texts.push_back(record.m_sText);
    // The thread uses path and message by reference, so it must end before they go out of scope.
    writer.join();
    std::string joined;
    for (const std::string& text : texts)
        joined += text + ";";
    EXPECT_EQ(joined, "message 1;message 2;message 3;message 4;message 5;");
    EXPECT_FALSE(diagnostics.Any());
}

// "-" reads standard input, alone or between files; and tree tells of a log that begins
// inside scopes (only the newest file of a rotated set) instead of exiting 0.
TEST(KOVLogTiming, StandardInputIsALogAndALogBeginningInsideScopesIsReported)
{
    // This file holds only the Enter of Job::Run and the next one its Leave, so the times below
    // come out only if both are read in order as one log.
    const std::string first = KOVTest::WriteBytes(KOVTest::TempPath("timing_stdin_first.log"),
                                        "KOV-D-App Enter Job::Run\n");
    const std::string rest = KOVTest::WriteBytes(KOVTest::TempPath("timing_stdin_rest.log"),
                                       "KOV-D-App  Enter Step::Work\n"
                                       "KOV-D-App  Leave Step::Work (0.500 ms)\n"
                                       "KOV-D-App Leave Job::Run (2.000 ms)\n");
    // The helper takes the file to feed to standard input, then the program and its arguments; the
    // "-" after first sets where that input comes in the order.
    const KOVTest::ChildResult piped =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_stdin"),
                          {rest, KOVTest::ProgramPath("kovlog"), "tree", "--time", first, "-"}, {});
    EXPECT_EQ(piped.m_nExit, 0) << piped.m_sErr;
    // Job::Run's self time is 2.000 - 0.500 = 1.500 ms. The lines carry no thread marker or
    // context, so the heading is "log" and no names follow in brackets.
    EXPECT_EQ(piped.m_sOut, "  log: no messages\n"
                            "    Job::Run x1: no messages; total 2.000 ms, self 1.500 ms, mean "
                            "2.000 ms, max 2.000 ms\n"
                            "      Step::Work x1: no messages; total 0.500 ms, self 0.500 ms, "
                            "mean 0.500 ms, max 0.500 ms\n");
    const KOVTest::ChildResult read = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_stdin"), {rest, KOVTest::ProgramPath("kovlog"), "read", "-"}, {});
    EXPECT_EQ(Lines(read.m_sOut).size(), 3u);
    EXPECT_NE(read.m_sOut.find("{\"log\":\"-\",\"log_line\":1,"), std::string::npos) << read.m_sOut;

    // Read alone, the Step::Work pair still matches and only the Leave of Job::Run lacks its
    // partner, hence a count of 1 and a nonzero exit.
    const KOVTest::ChildResult alone = KOVTest::RunKovlog({"tree", rest});
    EXPECT_EQ(alone.m_nExit, 1);
    EXPECT_NE(alone.m_sErr.find("kovlog: 1 Leave line(s) without their Enter"), std::string::npos)
        << alone.m_sErr;
}
