// SPDX-License-Identifier: MIT
// Live settings, each in a fresh process: a watched settings file changed under a running
// program (in place, by rename, removed and created again), many rewrites while threads log,
// and the settings lines of the KOVLOGSET variable.
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::system_clock Clock;

long long WallMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Clock::now().time_since_epoch())
        .count();
}

// Waits until the log file satisfies done, for at most 30 s (a bound, not a measure).
bool WaitForLog(const std::string& log, const std::function<bool(const std::string&)>& done)
{
    for (int i = 0; i < 1500; ++i) {
        if (done(KOVTest::ReadText(log)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ReplaceByRename(const std::string& path, const std::string& text)
{
    const std::string next = path + ".new";
    KOVTest::WriteText(next, text);
    std::filesystem::rename(next, path);
}

// One message of the ticking program: its number, its wall-clock time, and whether it has a
// thread marker.
struct Tick {
    int m_nNumber;
    long long m_nAt;
    bool m_bMarked;
};

// The ticking program's messages in the log; stray is every line that is none of its records
// (a torn or mixed line) other than the library's notices.
std::vector<Tick> Ticks(const std::string& log, std::string* stray = nullptr)
{
    static const std::regex tick("KOV-I-Tic (\\[T\\d+\\] )?tick (\\d+) at (\\d+)");
    std::vector<Tick> ticks;
    std::istringstream in(log);
    bool inNotice = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_match(line, match, tick)) {
            ticks.push_back({std::stoi(match[2]), std::stoll(match[3]), match[1].matched});
            inNotice = false;
        } else if (line.compare(0, 10, "KOV-D-Sys ") == 0) {
            inNotice = true;
        } else if (line != "KOV-E-Tic ticking" && !(inNotice && line.compare(0, 10, "          ") == 0) &&
                   stray) {
            *stray += line + "\n";
        }
    }
    return ticks;
}

// The first tick at or after the time, waited for; null when none came.
bool FirstTickAfter(const std::string& log, long long at, bool marked, Tick& first)
{
    return WaitForLog(log, [&](const std::string& text) {
        for (const Tick& tick : Ticks(text))
            if (tick.m_nAt >= at && tick.m_bMarked == marked) {
                first = tick;
                return true;
            }
        return false;
    });
}

struct Ticker {
    std::string m_sLog = KOVTest::TempPath("ticking.log");
    std::string m_sCfg = KOVTest::TempPath("ticking.cfg");
    std::string m_sStop = KOVTest::TempPath("ticking.stop");

    Ticker()
    {
        KOVTest::Remove(m_sLog);
        KOVTest::Remove(m_sStop);
        KOVTest::Remove(m_sStop + ".go");
    }

    std::string Settings(const std::string& more) const
    {
        return "quiet = 1\nshowloc = 0\noutput = file\nfile = " + m_sLog +
               "\nwatchsettings = 1\n" + more;
    }

    // Runs the ticking program while edit changes its settings; then it is stopped.
    KOVTest::ChildResult Run(const std::function<void()>& edit, const char* mode = "tick") const
    {
        std::thread editor([&] {
            if (WaitForLog(m_sLog, [](const std::string& text) {
                    return text.find("ticking") != std::string::npos;
                }))
                edit();
            KOVTest::WriteText(m_sStop, "");
        });
        KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_watch"),
                                                       {mode, m_sStop},
                                                       {KOVTest::Set("KOVLOGCFG", m_sCfg)}, "",
                                                       false);
        editor.join();
        return child;
    }
};

// The numbers of the ticks, in the order of the log, as runs of consecutive numbers.
int ConsecutiveRuns(const std::vector<Tick>& ticks)
{
    int runs = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i)
        if (i == 0 || ticks[i].m_nNumber != ticks[i - 1].m_nNumber + 1)
            ++runs;
    return runs;
}

}  // namespace

TEST(KOVSysLogWatch, ChangesInPlaceAndByRenameAreReadWithinOneSecond)
{
    const Ticker ticker;
    KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error\n"));
    long long inPlaceLatency = -1;
    long long renameLatency = -1;
    const KOVTest::ChildResult child = ticker.Run([&] {
        const long long inPlace = WallMilliseconds();
        KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error, info\n"));
        Tick first{};
        if (FirstTickAfter(ticker.m_sLog, inPlace, false, first))
            inPlaceLatency = first.m_nAt - inPlace;
        // Info off again, then on by a rename, with thread markers that tell the new ticks.
        KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long long renamed = WallMilliseconds();
        ReplaceByRename(ticker.m_sCfg, ticker.Settings("enable = error, info\nthreadid = 1\n"));
        if (FirstTickAfter(ticker.m_sLog, renamed, true, first))
            renameLatency = first.m_nAt - renamed;
    });
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    EXPECT_GE(inPlaceLatency, 0) << "no tick after the change in place";
    EXPECT_LE(inPlaceLatency, 1000);
    EXPECT_GE(renameLatency, 0) << "no tick after the rename";
    EXPECT_LE(renameLatency, 1000);

    std::string stray;
    const std::vector<Tick> ticks = Ticks(KOVTest::ReadText(ticker.m_sLog), &stray);
    EXPECT_EQ(stray, "");
    // Two stretches with info on, each without a gap: the program went on through each read.
    EXPECT_EQ(ConsecutiveRuns(ticks), 2);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LE(ticks[i - 1].m_bMarked, ticks[i].m_bMarked);
}

// The watch begins after the read: a change made in between is read when it begins.
TEST(KOVSysLogWatch, AChangeBeforeTheWatchBeganIsReadWhenItBegins)
{
    const Ticker ticker;
    const std::string settings = ticker.Settings("enable = error\n");
    // Read at load without the watch, which a line switches on later.
    KOVTest::WriteText(ticker.m_sCfg, settings.substr(0, settings.find("watchsettings")) +
                                          "enable = error\n");
    bool read = false;
    const KOVTest::ChildResult child = ticker.Run(
        [&] {
            KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error, info\n"));
            KOVTest::WriteText(ticker.m_sStop + ".go", "");
            Tick first{};
            read = FirstTickAfter(ticker.m_sLog, 0, false, first);
        },
        "latewatch");
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    EXPECT_TRUE(read) << "the change before the watch began was not read";
}

// A child made by fork has no watcher thread of the parent's; a read of its own starts one.
TEST(KOVSysLogWatch, AChildMadeByForkWatchesAfterAReadOfItsOwn)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops a child of a multi-threaded fork that starts a thread";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator (of this toolchain) is not held over a fork: the "
                    "child hangs on its lock if the watcher thread was just starting";
#endif
    const Ticker ticker;
    KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error\n"));
    bool read = false;
    const KOVTest::ChildResult child = ticker.Run(
        [&] {
            KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error, info\n"));
            Tick first{};
            read = FirstTickAfter(ticker.m_sLog, 0, false, first);
        },
        "forktick");
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    EXPECT_TRUE(read) << "the child did not read the change";
}

TEST(KOVSysLogWatch, AFileRemovedThenCreatedWithBadLinesKeepsTheGoodOnesAndSaysSoOnce)
{
    const Ticker ticker;
    KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error\n"));
    bool read = false;
    const KOVTest::ChildResult child = ticker.Run([&] {
        KOVTest::Remove(ticker.m_sCfg);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        KOVTest::WriteText(ticker.m_sCfg, ticker.Settings("enable = error, info\nbogus line\n"
                                                          "threadid = 1\nunknownkey = 3\n"));
        Tick first{};
        read = FirstTickAfter(ticker.m_sLog, 0, true, first);
    });
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    EXPECT_TRUE(read) << "the lines after the bad ones were not applied";
    const std::string log = KOVTest::ReadText(ticker.m_sLog);
    // The removal left the settings as they were: no fallback.
    EXPECT_EQ(log.find("No configfile found"), std::string::npos) << log;
    const std::string notice =
        "] *** Information: Logmsg configfile: " + ticker.m_sCfg +
        "\n          Read again after a change; the lines below were not accepted and are "
        "ignored, every other line applies.\n          Logmsg configfile: " +
        ticker.m_sCfg + ", line 7\n          Invalid line format - ignored.\n"
        "          Logmsg configfile: " + ticker.m_sCfg + ", line 9\n"
        "          Unknown key \"unknownkey = 3\" - ignored.\n";
    const std::size_t at = log.find(notice);
    EXPECT_NE(at, std::string::npos) << log;
    // One notice for the read: no other names a line.
    EXPECT_EQ(log.find("Read again after a change"), log.rfind("Read again after a change"));
    EXPECT_EQ(log.find(", line 7\n"), log.rfind(", line 7\n")) << log;
}

TEST(KOVSysLogWatch, ThousandRewritesWhileEightThreadsLogLeaveEveryMessageWhole)
{
    const std::string log = KOVTest::TempPath("rewrites.log");
    const std::string cfg = KOVTest::TempPath("rewrites.cfg");
    const std::string fileA = KOVTest::TempPath("rewritesA.cfg");
    const std::string fileB = KOVTest::TempPath("rewritesB.cfg");
    KOVTest::Remove(log);
    // Not quiet: each read with every line accepted dumps the settings, which counts the reads.
    const std::string common = "output = file\nfile = " + log + "\nwatchsettings = 1\n";
    KOVTest::WriteText(fileA, common + "enable = info\nthreadid = 1\nshowloc = 0\n");
    KOVTest::WriteText(fileB, common + "enable = info, timing\ntimestamp = 1\nshowloc = 0\n");
    KOVTest::WriteText(cfg, KOVTest::ReadText(fileA));
    const KOVTest::ChildResult child =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_watch"),
                          {"stress", "8", "1000", cfg, fileA, fileB},
                          {KOVTest::Set("KOVLOGCFG", cfg)}, "", false);
    ASSERT_EQ(child.m_nExit, 0) << child.m_sOut << child.m_sErr;

    static const std::regex formA("KOV-I-Thr \\[T\\d+\\] setting t(\\d) i(\\d+)");
    static const std::regex formB("KOV-I-Thr \\[\\d{4}-\\d\\d-\\d\\d "
                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] setting t(\\d) i(\\d+)");
    std::istringstream in(KOVTest::ReadText(log));
    std::vector<int> last(8, -1);
    int seenA = 0;
    int seenB = 0;
    bool inNotice = false;
    int reads = 0;
    for (std::string line; std::getline(in, line);) {
        reads += line.find("Current Logmessage settings:") != std::string::npos;
        // The library's own records (a read caught in the middle of a write in place, which
        // the next read mends, may dump the settings or name a line cut short).
        if (line.compare(0, 10, "KOV-D-Sys ") == 0)
            inNotice = true;
        if (inNotice && (line.compare(0, 10, "KOV-D-Sys ") == 0 || line.compare(0, 10, std::string(10, ' ')) == 0))
            continue;
        inNotice = false;
        std::smatch match;
        const bool a = std::regex_match(line, match, formA);
        const bool b = !a && std::regex_match(line, match, formB);
        ASSERT_TRUE(a || b) << line;
        (a ? seenA : seenB)++;
        const int thread = std::stoi(match[1]);
        const int iteration = std::stoi(match[2]);
        EXPECT_GT(iteration, last[thread]);
        last[thread] = iteration;
    }
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
    // A thousand rewrites, a few reads: the changes were taken together (without that, one read
    // for nearly every rewrite).
    EXPECT_GT(reads, 0);
    EXPECT_LT(reads, 100);
}

// The variable's lines apply after the file's, in order, whichever separates them, and again
// after every later read; a bad one is named by the variable.
TEST(KOVSysLogWatch, SettingsVariableLinesOverrideTheFileAndNameTheVariable)
{
    const std::string cfg = KOVTest::TempPath("variable.cfg");
    const std::string other = KOVTest::TempPath("variable_other.cfg");
    const std::string log = KOVTest::TempPath("variable.log");
    KOVTest::WriteText(cfg, "quiet = 1\nenable = error, warning\noutput = console\nwrongline\n");
    KOVTest::WriteText(other, "quiet = 1\nenable = timing\n");
    const KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_load_query"), {"query", "parse=" + other, "query"},
        {KOVTest::Set("KOVLOGCFG", cfg),
         KOVTest::Set("KOVLOGSET", "disable = warning|enable = info\nnokey = 1|output = file\r\n"
                                   "file = " + log)});
    ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
    const std::string query = "types=101000000001\ndevices=101\nlogfile=" + log + "\ntestobject=0\n";
    const std::string reread = "types=001100000001\ndevices=001\nlogfile=" + log + "\ntestobject=0\n";
    EXPECT_EQ(child.m_sOut, query + "parse=1\n" + reread);
    const std::string debug = child.DebugText();
    const std::size_t fileLine = debug.find("Logmsg configfile: " + cfg + ", line 4\n"
                                            "          Invalid line format - ignored.");
    const std::string variable = "Logmsg settings(KOVLOGSET):\n          Unknown key \"nokey = 1\" - ignored.";
    const std::size_t first = debug.find(variable);
    EXPECT_NE(fileLine, std::string::npos) << debug;
    EXPECT_NE(first, std::string::npos) << debug;
    EXPECT_LT(fileLine, first) << debug;
    // The read that the program asked for applied the variable once more.
    EXPECT_NE(debug.find(variable, first + 1), std::string::npos) << debug;
}

// The dump names the watch only when it is on.
TEST(KOVSysLogWatch, DumpShowsTheWatchOnlyWhenOn)
{
    const std::string cfg = KOVTest::TempPath("dumpwatch.cfg");
    for (const char* watch : {"0", "1"}) {
        KOVTest::WriteText(cfg, std::string("watchsettings = ") + watch + "\n");
        const KOVTest::ChildResult child = KOVTest::RunChild(
            KOVTest::ProgramPath("kovtest_load_query"), {}, {KOVTest::Set("KOVLOGCFG", cfg)});
        ASSERT_EQ(child.m_nExit, 0) << child.m_sErr;
        const std::string debug = child.DebugText();
        EXPECT_NE(debug.find("Print source location: on\n"), std::string::npos) << debug;
        EXPECT_EQ(debug.find("Read again when changed: on\n") != std::string::npos,
                  *watch == '1')
            << debug;
    }
}

// kovlog check shows the watch and the variable's lines with what they change, each notice
// once; explain decides with the lines applied.
TEST(KOVSysLogWatch, ToolShowsTheWatchAndTheVariableAndDecidesWithIt)
{
    const std::string cfg = KOVTest::TempPath("toolwatch.cfg");
    KOVTest::WriteText(cfg, "output = console\nwatchsettings = 1\nenable = error\n");
    const std::string lines = "enable = info|info.select = Geo:*:*:*\nbogus";
    const KOVTest::ChildResult check =
        KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), {"check", cfg},
                          {KOVTest::Set("KOVLOGSET", lines)});
    EXPECT_EQ(check.m_nExit, 1) << check.m_sOut << check.m_sErr;
    EXPECT_NE(check.m_sOut.find("Watched: " + cfg +
                                " is read again when it changes\n"
                                "KOVLOGSET: applied after the settings file, line by line:\n"
                                "  enable = info\n  info.select = Geo:*:*:*\n  bogus\n"
                                "  Changes Info: off -> on\n"
                                "  Changes Info list: none -> for Geo:*:*:*\n"),
              std::string::npos)
        << check.m_sOut;
    const std::string notice = "Logmsg settings(KOVLOGSET):\n          Invalid line format - ignored.";
    EXPECT_NE(check.m_sOut.find(notice), std::string::npos) << check.m_sOut;
    EXPECT_EQ(check.m_sOut.find(notice), check.m_sOut.rfind(notice)) << check.m_sOut;
    EXPECT_NE(check.m_sOut.find("  Read again when changed: on\n"), std::string::npos);

    const std::vector<std::string> explain = {"explain", "--config", cfg, "info", "Geo:A:B:C"};
    const KOVTest::ChildResult with = KOVTest::RunChild(
        KOVTest::ProgramPath("kovlog"), explain, {KOVTest::Set("KOVLOGSET", lines)});
    EXPECT_EQ(with.m_nExit, 0) << with.m_sOut;
    EXPECT_NE(with.m_sOut.find("  Settings from KOVLOGSET applied after them\n  Reason: node 1 "
                               "of the Info list is the first that matches: for Geo:*:*:*\n"),
              std::string::npos)
        << with.m_sOut;
    const KOVTest::ChildResult without = KOVTest::RunChild(
        KOVTest::ProgramPath("kovlog"), explain, {KOVTest::Unset("KOVLOGSET")});
    EXPECT_EQ(without.m_nExit, 1) << without.m_sOut;
    EXPECT_EQ(without.m_sOut.find("KOVLOGSET"), std::string::npos) << without.m_sOut;
}
