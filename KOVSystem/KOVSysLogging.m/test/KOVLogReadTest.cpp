// SPDX-License-Identifier: MIT
// kovlog read, grep, tree and html, run as a child on log files written by hand in the shapes
// the library writes (and in shapes it does not write).
#include "KOVLogReader.h"
#include "KOVSysLogTestFixture.h"

#include "KOVLogCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#if !defined(_WIN32)
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

// Bytes exactly as given: a CR LF stays a CR LF on every build.
std::string WriteLog(const std::string& name, const std::string& bytes)
{
    // The name lands in the tests' temporary directory, where the child also resolves the relative
    // names it is given. The returned path is for tests that open or compare the file themselves.
    return KOVTest::WriteBytes(KOVTest::TempPath(name), bytes);
}

// Lets a test compare output with LF literals when the log itself has CR LF ends or the build
// writes them.
std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Expects text with bare LF ends: a CR LF already present would come out as CR CR LF.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? "\r\n" : std::string(1, c);
    return out;
}

// The columns carry the meaning. The tag is padded to 10 characters, the context line is indented
// by 11 blanks and text lines by 10. The last line has 12, so two blanks belong to its text.
const char kInfo[] = "KOV-I-Gui gui/draw.cpp(12)\n"
                     "           Gui::GuiMain::Shape::Draw\n"
                     "          scale 3\n"
                     "            indented\n";
const char kInfoJson[] =
    "{\"log\":\"m.log\",\"log_line\":1,\"type\":\"info\",\"tag\":\"KOV-I-Gui\","
    "\"framework\":\"Gui\",\"module\":\"GuiMain\",\"class\":\"Shape\",\"function\":\"Draw\","
    "\"file\":\"gui/draw.cpp\",\"line\":12,\"text\":\"scale 3\\n  indented\"}\n";

// The log name is fixed, so a test that uses this has to write its input as m.log. The fields are
// passed without braces and without a trailing comma.
std::string Json(int line, const std::string& fields)
{
    return "{\"log\":\"m.log\",\"log_line\":" + std::to_string(line) + "," + fields + "}\n";
}

// These fragments end in a comma and must be followed by another field. kDraw is built from kGui,
// so their order here matters.
const std::string kGui = "\"framework\":\"Gui\",\"module\":\"GuiMain\",";
const std::string kDraw = kGui + "\"class\":\"Shape\",\"function\":\"Draw\",";
// Empty class and function are still written as fields, which tells a context line with empty
// parts from a message that has no context line at all.
const std::string kSys = "\"framework\":\"Sys\",\"module\":\"KOVSysLogging\",\"class\":\"\","
                         "\"function\":\"\",";

}  // namespace

// Pins the exact JSON for each layout, including which fields are absent: a part the message does
// not carry gives no field rather than an empty one.
TEST(KOVLogRead, EveryShapeOfMessageGivesBackItsFields)
{
    struct Case {
        const char* m_pName;
        std::string m_sLog;
        std::string m_sJson;
    };
    // With the 10 characters of the tag column this fills a line of exactly 32000 characters, the
    // width at which a line counts as cut. The next line's "yz" is therefore joined without a
    // newline.
    const std::string longLine(32000 - 10, 'x');
    // Trace depth is the number of blanks beyond the normal start of the text: an Enter indented
    // by 12 gives depth 2, and one extra blank after "KOV-D-Gui " gives depth 1. The log_line
    // values count physical lines, so a message that follows a two-line one starts at 3.
    const Case cases[] = {
        {"location, context and two lines", kInfo, kInfoJson},
        {"CR LF line ends", Crlf(kInfo), kInfoJson},
        {"without location", "KOV-W-Gui warn 5\n          second\n",
         Json(1, "\"type\":\"warning\",\"tag\":\"KOV-W-Gui\",\"text\":\"warn 5\\nsecond\"")},
        {"without context: the text follows the location after one blank",
         "KOV-I     noctx.cpp(7)\n           no context\n",
         Json(1, "\"type\":\"info\",\"tag\":\"KOV-I\",\"file\":\"noctx.cpp\",\"line\":7,"
                 "\"text\":\"no context\"")},
        {"trace lines with the context line, depth 0 and 2",
         "KOV-D-Gui Gui::GuiMain::Shape::Draw\n          Enter Shape::Draw\n"
         "KOV-D-Gui Gui::GuiMain::Shape::Draw\n            Leave Shape::Draw\n",
         Json(1, "\"type\":\"enter\",\"tag\":\"KOV-D-Gui\"," + kDraw +
                     "\"depth\":0,\"text\":\"Enter Shape::Draw\"") +
             Json(3, "\"type\":\"leave\",\"tag\":\"KOV-D-Gui\"," + kDraw +
                         "\"depth\":2,\"text\":\"Leave Shape::Draw\"")},
        {"trace lines without the context line",
         "KOV-D-Gui  Enter Shape::Fill\nKOV-D-Gui  Leave Shape::Fill\n",
         Json(1, "\"type\":\"enter\",\"tag\":\"KOV-D-Gui\",\"depth\":1,"
                 "\"text\":\"Enter Shape::Fill\"") +
             Json(2, "\"type\":\"leave\",\"tag\":\"KOV-D-Gui\",\"depth\":1,"
                     "\"text\":\"Leave Shape::Fill\"")},
        {"module loaded and unloaded",
         "KOV-M-Gui Gui::GuiMain::::\n          Module loaded: Gui GuiMain\nKOV-M-Gui Leave ::\n",
         Json(1, "\"type\":\"module\",\"tag\":\"KOV-M-Gui\"," + kGui +
                     "\"class\":\"\",\"function\":\"\",\"depth\":0,"
                     "\"text\":\"Module loaded: Gui GuiMain\"") +
             Json(3, "\"type\":\"module\",\"tag\":\"KOV-M-Gui\",\"depth\":0,"
                     "\"text\":\"Leave ::\"")},
        {"missing code, with and without location",
         "KOV-D-Gui MISSING at x.cpp(1)\n           Gui::GuiMain::::\n          Canvas::Zoom\n"
         "KOV-D-Gui MISSING at Canvas::Pan\n",
         Json(1, "\"type\":\"missing\",\"tag\":\"KOV-D-Gui\"," + kGui +
                     "\"class\":\"\",\"function\":\"\",\"file\":\"x.cpp\",\"line\":1,"
                     "\"text\":\"Canvas::Zoom\"") +
             Json(4, "\"type\":\"missing\",\"tag\":\"KOV-D-Gui\",\"text\":\"Canvas::Pan\"")},
        {"the library's notices, located and not, and the dump",
         "KOV-D-Sys KOVSystem/src/KOVSysLogParse.cpp(277)\n           Sys::KOVSysLogging::::\n"
         "          Logmsg settings(t):\n          Unknown key \"bogus = 1\" - ignored.\n"
         "KOV-D-Sys KOVSysLocalLog(Gui:\"GuiMain:Shape:Draw): quotes not supported\n"
         "KOV-D-Sys Sys::KOVSysLogging::::\n          [ddd mmm dd hh:mm:ss 20YY]\n"
         "          Current Logmessage settings:\n            Print source location: on\n",
         Json(1, "\"type\":\"notice\",\"tag\":\"KOV-D-Sys\"," + kSys +
                     "\"file\":\"KOVSystem/src/KOVSysLogParse.cpp\",\"line\":277,"
                     "\"text\":\"Logmsg settings(t):\\nUnknown key \\\"bogus = 1\\\" - "
                     "ignored.\"") +
             Json(5, "\"type\":\"notice\",\"tag\":\"KOV-D-Sys\",\"text\":\"KOVSysLocalLog(Gui:"
                     "\\\"GuiMain:Shape:Draw): quotes not supported\"") +
             Json(6, "\"type\":\"notice\",\"tag\":\"KOV-D-Sys\"," + kSys +
                         "\"text\":\"[ddd mmm dd hh:mm:ss 20YY]\\nCurrent Logmessage "
                         "settings:\\n  Print source location: on\"")},
        {"reproducible output: placeholders for location and time",
         "KOV-E-Gui [yyyy-mm-dd hh:mm:ss.mmm] <file>(<line>)\n           "
         "Gui::GuiMain::Shape::Draw\n          failed\n",
         Json(1, "\"type\":\"error\",\"tag\":\"KOV-E-Gui\",\"time\":\"yyyy-mm-dd hh:mm:ss.mmm\"," +
                     kDraw + "\"file\":\"<file>\",\"text\":\"failed\"")},
        {"time stamp and thread marker, on a message and a trace line",
         "KOV-I-Gui [2026-12-22 07:01:02.345] [T2] gui/draw.cpp(12)\n"
         "           Gui::GuiMain::Shape::Draw\n          scale 3\n"
         "KOV-D-Gui [T2] Gui::GuiMain::Shape::Draw\n            Enter Shape::Draw\n"
         "KOV-D-Gui [T12]   Leave Shape::Draw\n",
         Json(1, "\"type\":\"info\",\"tag\":\"KOV-I-Gui\",\"thread\":2,\"time\":\"2026-12-22 "
                 "07:01:02.345\"," +
                     kDraw + "\"file\":\"gui/draw.cpp\",\"line\":12,\"text\":\"scale 3\"") +
             Json(4, "\"type\":\"enter\",\"tag\":\"KOV-D-Gui\",\"thread\":2," + kDraw +
                         "\"depth\":2,\"text\":\"Enter Shape::Draw\"") +
             Json(6, "\"type\":\"leave\",\"tag\":\"KOV-D-Gui\",\"thread\":12,\"depth\":2,"
                     "\"text\":\"Leave Shape::Draw\"")},
        {"a function named from a signature keeps its own \"::\"",
         "KOV-T-Geo geo/area.cpp(3)\n           Geo::GeoMesh::Geo::Shape::Area\n          1 ms\n",
         Json(1, "\"type\":\"timing\",\"tag\":\"KOV-T-Geo\",\"framework\":\"Geo\",\"module\":"
                 "\"GeoMesh\",\"class\":\"Geo\",\"function\":\"Shape::Area\",\"file\":\"geo/"
                 "area.cpp\",\"line\":3,\"text\":\"1 ms\"")},
        {"user types and a short framework", "KOV-e-Qt  oops\nKOV-w-Qt  hmm\nKOV-i-Qt  fine\n",
         Json(1, "\"type\":\"usererror\",\"tag\":\"KOV-e-Qt\",\"text\":\"oops\"") +
             Json(2, "\"type\":\"userwarning\",\"tag\":\"KOV-w-Qt\",\"text\":\"hmm\"") +
             Json(3, "\"type\":\"userinfo\",\"tag\":\"KOV-i-Qt\",\"text\":\"fine\"")},
        {"user log records: a day of one digit, CR LF, an indented second line, the letter "
         "of a host's direct call",
         "[Tue Dec 22 04:26:49 2026] - w - saved\r\n          [Mon Jan  5 01:02:03 2026] - e - "
         "x\r\n[Mon Jan  5 01:02:03 2027] - E - host\n",
         Json(1, "\"type\":\"userwarning\",\"time\":\"2026-12-22 04:26:49\",\"text\":\"saved\\n"
                 "[Mon Jan  5 01:02:03 2026] - e - x\"") +
             Json(3, "\"type\":\"error\",\"time\":\"2027-01-05 01:02:03\",\"text\":\"host\"")},
        {"a line cut at the wide width is joined again",
         "KOV-I     " + longLine + "\n          yz\n",
         Json(1, "\"type\":\"info\",\"tag\":\"KOV-I\",\"text\":\"" + longLine + "yz\"")},
        {"line and thread numbers past 32 bits, alike on every build",
         "KOV-I     [T9999999999] f.cpp(9999999999)\n           big\n",
         Json(1, "\"type\":\"info\",\"tag\":\"KOV-I\",\"thread\":9999999999,\"file\":\"f.cpp\","
                 "\"line\":9999999999,\"text\":\"big\"")},
        {"Latin-1 and control bytes become valid JSON", "KOV-I     caf\xe9 \x01 \xc3\xa9\n",
         Json(1, "\"type\":\"info\",\"tag\":\"KOV-I\",\"text\":\"caf\xc3\xa9 \\u0001 \xc3\xa9\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        // Each case overwrites the same file, because the expected JSON names m.log.
        WriteLog("m.log", c.m_sLog);
        const KOVTest::ChildResult result = KOVTest::RunKovlog({"read", "m.log"});
        // Output, reports and exit code are checked apart: a log that is understood completely
        // leaves the error stream empty and exits with 0.
        EXPECT_EQ(result.m_sOut, c.m_sJson);
        EXPECT_EQ(result.m_sErr, "");
        EXPECT_EQ(result.m_nExit, 0);
    }
}

// Skipped input must neither stop the reading nor pass silently. Neighbouring bad lines share one
// report with a range, the good messages around them still come out, and the exit code becomes 1.
TEST(KOVLogRead, LinesThatAreNotPartOfAMessageAreReportedAndSkipped)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) % 256 == '\n' ? 0 : (i * 7919) % 256);
    struct Case {
        const char* m_pName;
        std::string m_sLog;
        std::string m_sErr;
        int m_nMessages;
    };
    const Case cases[] = {
        {"text before the first message, and between two",
         std::string("garbage\nmore garbage\n") + kInfo + "not indented\n" + kInfo,
         "kovlog: m.log:1-2: not part of a message, skipped\n"
         "kovlog: m.log:7: not part of a message, skipped\n",
         2},
        {"binary data without a line end", binary,
         "kovlog: m.log:1: not part of a message, skipped\n", 0},
        {"binary data in the middle, NUL bytes included",
         std::string(kInfo) + std::string("\0\x01\xff\n\x80\n", 6) + kInfo,
         "kovlog: m.log:5-6: not part of a message, skipped\n", 2},
        {"a location without the context line its tag calls for",
         "KOV-I-Gui gui/draw.cpp(12)\n           scale 3\n" + std::string(kInfo),
         "kovlog: m.log:1-2: not a message the library writes (a location without its context "
         "line), skipped\n",
         1},
        {"a file cut in the middle of a message", std::string(kInfo) + "KOV-I-Gui gui/dr",
         "kovlog: m.log:5: message cut short at the end of the file, skipped\n", 1},
        {"a file cut in the indent of a message's next line",
         std::string(kInfo) + kInfo + "        ",
         "kovlog: m.log:5-9: message cut short at the end of the file, skipped\n", 1},
        {"a file cut in the tag of a message", std::string(kInfo) + "KOV-I  ",
         "kovlog: m.log:5: message cut short at the end of the file, skipped\n", 1},
        {"a file cut in the tag, after lines that are not part of a message",
         std::string(kInfo) + "garbage\nKOV-",
         "kovlog: m.log:5: not part of a message, skipped\n"
         "kovlog: m.log:6: message cut short at the end of the file, skipped\n",
         1},
        {"an empty file", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        WriteLog("m.log", c.m_sLog);
        const KOVTest::ChildResult result = KOVTest::RunKovlog({"read", "m.log"});
        EXPECT_EQ(result.m_sErr, c.m_sErr);
        const std::string out = result.m_sOut;
        // A message is one line of output, as line ends inside its text are escaped, so counting
        // newlines counts messages.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.m_nMessages);
        // Any report at all turns the exit code from 0 to 1, even when messages were read.
        EXPECT_EQ(result.m_nExit, c.m_sErr.empty() ? 0 : 1);
    }
}

TEST(KOVLogRead, OverlongLinesAndMessagesAreSkippedInBoundedMemory)
{
    // A line longer than the reader's block and a message longer than its limit; the
    // messages around them are read.
    std::string log = kInfo;
    log += std::string(3u << 20, 'z') + "\n";
    log += kInfo;
    log += "KOV-I-Gui gui/draw.cpp(12)\n           Gui::GuiMain::Shape::Draw\n";
    const std::string row = "          " + std::string(1000, 'y') + "\n";
    for (int i = 0; i < 17 * 1024; ++i)
        log += row;
    log += kInfo;
    WriteLog("big.log", log);
    const KOVTest::ChildResult result = KOVTest::RunKovlog({"read", "big.log"});
    EXPECT_EQ(result.m_sErr, "kovlog: big.log:5: line longer than 1 MiB, skipped\n"
                             "kovlog: big.log:10-17419: message longer than 16 MiB, skipped\n");
    const std::string out = result.m_sOut;
    // The three copies of kInfo are what remains: one before the long line, one between the two
    // faults and one after the long message.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    EXPECT_EQ(result.m_nExit, 1);
}

// Runs the reader in this process rather than as a child, because the memory it holds can only be
// asked of the object itself.
TEST(KOVLogRead, GluedLinesPastTheMessageLimitAreNotKept)
{
    // Lines of exactly the wide width are glued into one logical line: the limit must bound
    // that line too, or a long message would be held whole (and the 32-bit build run out of
    // memory).
    // Read last, so that what it left behind is still held.
    const std::string wide = "          " + std::string(32000 - 10, 'w') + "\n";
    std::string log = std::string(kInfo) + "KOV-I     " + std::string(32000 - 10, 'w') + "\n";
    // Three times the limit lies well above the bound checked at the end, so a reader that kept
    // the message whole could not pass.
    while (log.size() < 3 * KOVLogReader::kMaxMessage)
        log += wide;
    log += "          end\n";
    const std::string path = WriteLog("glued.log", log);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The reports go to a temporary file, to keep the expected complaint out of the test's own
    // output.
    std::FILE* reports = std::tmpfile();
    ASSERT_NE(reports, nullptr);
    KOVLogDiagnostics diagnostics(reports);
    KOVLogReader reader(file, "glued.log", diagnostics, true);
    KOVLogRecord record;
    ASSERT_TRUE(reader.Next(record));
    EXPECT_EQ(record.m_sText, "scale 3\n  indented");
    // The oversized message is passed over inside this call, and since nothing follows it the
    // reader arrives at the end of the file.
    EXPECT_FALSE(reader.Next(record));
    EXPECT_TRUE(diagnostics.Any());
    // Asked after the last read, so it covers buffers that are kept for reuse as well as the text
    // in progress.
    EXPECT_LE(reader.HeldBytes(), 2 * KOVLogReader::kMaxMessage + (1u << 20));
    std::fclose(reports);
    std::fclose(file);
    // The log is large, so it is not left in the temporary directory.
    KOVTest::Remove(path);
}

TEST(KOVLogRead, ManyMessagesAcrossBlockBoundaries)
{
    // Lines of every length from 11 to 3000 characters, so that lines and CR LF pairs fall
    // across the reader's blocks.
    std::string log;
    std::string expected;
    int line = 1;
    for (int i = 0; i < 1500; ++i) {
        // 37 and 3000 have no common factor, so the 1500 lengths all differ: 1, 38, 75 and so on.
        // They stay far below 32000, so no line is taken for a cut one and joined with the next.
        const std::string text = std::string(1 + (i * 37) % 3000, static_cast<char>('a' + i % 26));
        // The number on the second line makes a lost, repeated or swapped message visible in the
        // comparison.
        log += Crlf("KOV-I     " + text + "\n          #" + std::to_string(i) + "\n");
        expected += "{\"log\":\"many.log\",\"log_line\":" + std::to_string(line) +
                    ",\"type\":\"info\",\"tag\":\"KOV-I\",\"text\":\"" + text + "\\n#" +
                    std::to_string(i) + "\"}\n";
        // Each message takes two lines of the file, so the starts are 1, 3, 5 and so on.
        line += 2;
    }
    WriteLog("many.log", log);
    const KOVTest::ChildResult result = KOVTest::RunKovlog({"read", "many.log"});
    EXPECT_EQ(result.m_sOut, expected);
    EXPECT_EQ(result.m_nExit, 0);
}

// Separates the exit codes: 2 for a command line that is refused, 3 for a file that cannot be
// opened, as opposed to the 1 of a log that was read with reports.
TEST(KOVLogRead, UsageAndFilesThatCannotBeOpened)
{
    EXPECT_EQ(KOVTest::RunKovlog({"read"}).m_nExit, 2);
    EXPECT_EQ(KOVTest::RunKovlog({"read", "--bogus", "m.log"}).m_nExit, 2);
    const KOVTest::ChildResult missing = KOVTest::RunKovlog({"read", "no-such.log"});
    EXPECT_EQ(missing.m_nExit, 3);
    // Only the start of the report is compared; what follows the file name is left open.
    EXPECT_NE(missing.m_sErr.find("kovlog: cannot open no-such.log"), std::string::npos);
}

namespace {

// Two threads interleave, so scopes nest correctly only if each thread has its own stack. Thread 1
// enters Shape::Draw at depth 0 and Shape::Fill twice inside it at depth 1, with the error in the
// first call; thread 2 stays in Job::Run. The module message comes before any scope is entered.
const char kTraceLog[] =
    "KOV-M-Gui [T1] Gui::GuiMain::::\n          Module loaded: Gui GuiMain\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Draw\n          Enter Shape::Draw\n"
    "KOV-I-Gui [T1] gui/draw.cpp(12)\n           Gui::GuiMain::Shape::Draw\n          scale 3\n"
    "KOV-D-Gui [T2] Gui::GuiMain::Job::Run\n          Enter Job::Run\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Fill\n           Enter Shape::Fill\n"
    "KOV-E-Gui [T1] gui/fill.cpp(5)\n           Gui::GuiMain::Shape::Fill\n          bad fill\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Fill\n           Leave Shape::Fill\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Fill\n           Enter Shape::Fill\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Fill\n           Leave Shape::Fill\n"
    "KOV-T-Gui [T2] gui/job.cpp(9)\n           Gui::GuiMain::Job::Run\n          3 ms\n"
    "KOV-D-Gui [T2] Gui::GuiMain::Job::Run\n          Leave Job::Run\n"
    "KOV-D-Gui [T1] Gui::GuiMain::Shape::Draw\n          Leave Shape::Draw\n";

}  // namespace

// Calls of the same scope under the same parent are merged and counted, and a scope's totals
// include those of the scopes inside it. The lines for Enter and Leave build the tree but are not
// counted as messages.
TEST(KOVLogTree, ScopesPerThreadWithCountsFoldingAndMarks)
{
    WriteLog("trace.log", kTraceLog);
    // The error in Shape::Fill appears again in Shape::Draw and in the thread, and the "!" marks
    // the whole way down to it. The module message counts for the thread only. Fill's two calls
    // give x2 with one error.
    const std::string threadOne = "! thread 1: error 1, info 1, module 1\n"
                                  "!   Shape::Draw (Gui::GuiMain) x1: error 1, info 1\n"
                                  "!     Shape::Fill (Gui::GuiMain) x2: error 1\n";
    // Nothing failed in this thread, so two blanks stand in place of the mark and the columns stay
    // aligned.
    const std::string threadTwo = "  thread 2: timing 1\n"
                                  "    Job::Run (Gui::GuiMain) x1: timing 1\n";
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sOut;
    };
    // Folding counts scopes, not calls: at depth 1 the hidden Shape::Fill is one scope although it
    // was entered twice, and at depth 0 Shape::Draw joins it, giving 2. Totals and marks stay as
    // they were. Options are accepted before and after the file name.
    const Case cases[] = {
        {{"tree", "trace.log"}, threadOne + threadTwo},
        {{"tree", "--thread", "2", "trace.log"}, threadTwo},
        {{"tree", "trace.log", "--depth", "1"},
         "! thread 1: error 1, info 1, module 1\n"
         "!   Shape::Draw (Gui::GuiMain) x1: error 1, info 1 [1 scopes folded]\n" +
             threadTwo},
        {{"tree", "--depth", "0", "--thread", "1", "trace.log"},
         "! thread 1: error 1, info 1, module 1 [2 scopes folded]\n"},
    };
    for (const Case& c : cases) {
        const KOVTest::ChildResult result = KOVTest::RunKovlog(c.m_aArgs);
        EXPECT_EQ(result.m_sOut, c.m_sOut) << c.m_aArgs.back();
        EXPECT_EQ(result.m_nExit, 0);
    }
    // A depth that is not a number is refused instead of being read as 0, which would fold
    // everything.
    EXPECT_EQ(KOVTest::RunKovlog({"tree", "--depth", "x", "trace.log"}).m_nExit, 2);
    // Several files are one log in their order (a rotated set); a bad option is still refused.
    EXPECT_EQ(KOVTest::RunKovlog({"tree", "--sort", "name", "trace.log"}).m_nExit, 2);
    EXPECT_EQ(KOVTest::RunKovlog({"tree", "--frobnicate", "trace.log"}).m_nExit, 2);
}

TEST(KOVLogTree, DepthsResynchroniseAMissingOrExtraLine)
{
    // Tracing switched on inside a scope (a Leave without its Enter), then a new run at depth 0.
    WriteLog("resync.log", "KOV-D-Gui  Leave Inner::Step\n"
                           "KOV-D-Gui Leave Outer::Run\n"
                           "KOV-D-Gui Enter Outer::Run\n"
                           "KOV-D-Gui  Enter Inner::Step\n"
                           "KOV-W-Gui careful\n"
                           "KOV-D-Gui Enter Outer::Run\n"
                           "KOV-I-Gui fine\n");
    // A Leave without its Enter opens no scope and adds no call. The warning falls into
    // Inner::Step and so into its parents. The second Enter of Outer::Run at depth 0 then closes
    // both scopes still open, which is why "fine" counts for Outer::Run and not for Inner::Step.
    // Without thread markers the root is called "log".
    EXPECT_EQ(KOVTest::RunKovlog({"tree", "resync.log"}).m_sOut, "! log: warning 1, info 1\n"
                                                     "!   Outer::Run x2: warning 1, info 1\n"
                                                     "!     Inner::Step x1: warning 1\n");
}

TEST(KOVLogTree, ThreadsPastTheFirstThousandShareOneRoot)
{
    // A program that starts a thread per request: the tree keeps a root for each of the
    // first 1000 thread numbers only, so that its memory does not grow with every one seen.
    std::string log;
    std::string expected;
    // All threads do the same work, so the expected lines differ only in the number. Threads 1 to
    // 1000 each get a root; the 500 after them add up in one.
    for (int thread = 1; thread <= 1500; ++thread) {
        const std::string marker = "[T" + std::to_string(thread) + "] ";
        log += "KOV-D-Gui " + marker + "Enter Job::Run\nKOV-I-Gui " + marker + "done\n" +
               "KOV-D-Gui " + marker + "Leave Job::Run\n";
        if (thread <= 1000)
            expected += "  thread " + std::to_string(thread) + ": info 1\n    Job::Run x1: info 1\n";
    }
    // Under the shared root the equal scopes merge as they do within one thread: 500 messages and
    // 500 calls.
    expected += "  other threads: info 500\n    Job::Run x500: info 500\n";
    WriteLog("requests.log", log);
    EXPECT_EQ(KOVTest::RunKovlog({"tree", "requests.log"}).m_sOut, expected);
    // Thread 1200 did write messages, but they can no longer be told from the rest. The command
    // has to say so, since an empty tree alone would look like a thread that never ran.
    const KOVTest::ChildResult one = KOVTest::RunKovlog({"tree", "--thread", "1200", "requests.log"});
    EXPECT_EQ(one.m_sOut, "");
    EXPECT_EQ(one.m_sErr, "kovlog: no messages of thread 1200 apart (the threads after the "
                          "first 1000 are shown together as \"other threads\")\n");
}

// Names come from the log, and a terminal would act on control sequences in them. The expected
// output shows them as visible escapes, with printable UTF-8 left alone.
TEST(KOVLogTree, ControlCharactersInNamesReachTheTerminalEscaped)
{
    struct Case {
        const char* m_pName;
        std::string m_sScope;
        std::string m_sShown;
    };
    const Case cases[] = {
        {"a title set", "\x1b]0;owned\x07Job::Run", "\\u001b]0;owned\\u0007Job::Run"},
        {"colours", "\x1b[31mJob::Run\x1b[0m", "\\u001b[31mJob::Run\\u001b[0m"},
        {"a cursor move that hides lines", "Job::Run\x1b[1A\x1b[2K\rok",
         "Job::Run\\u001b[1A\\u001b[2K\\u000dok"},
        {"C1 in UTF-8 and DEL", "Job\xc2\x9b" "2J::Run\x7f", "Job\\u009b2J::Run\\u007f"},
        {"a backslash stays told apart", "Job\\u001b::Run", "Job\\\\u001b::Run"},
        {"UTF-8 as it is", "Caf\xc3\xa9::Run", "Caf\xc3\xa9::Run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        // The module name carries a control sequence too, so the context in parentheses is tested
        // along with the scope name. The Enter is left open, which puts the message "hi" inside
        // the scope.
        WriteLog("escapes.log", "KOV-D-Gui Gui::Gui\x1b[8m::Job::Run\n          Enter " + c.m_sScope +
                                    "\nKOV-I-Gui hi\n");
        EXPECT_EQ(KOVTest::RunKovlog({"tree", "escapes.log"}).m_sOut,
                  "  log: info 1\n    " + c.m_sShown + " (Gui::Gui\\u001b[8m) x1: info 1\n");
    }
}

// A message is selected or left out as a whole: a match in its text also prints its location and
// context lines. When both --type and --text are given, both must hold.
TEST(KOVLogGrep, TypeAndTextSelectWholeMessagesAsInTheFile)
{
    const std::string log = Crlf(kTraceLog);
    WriteLog("trace.log", log);
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sOut;
        int m_nExit;
    };
    // The comma in --type means either type, and "^" refers to the message text, not to the line
    // in the file with its indent. Selecting nothing gives exit code 1 without any error, as grep
    // does.
    const Case cases[] = {
        {{"grep", "--type", "error", "trace.log"},
         "KOV-E-Gui [T1] gui/fill.cpp(5)\n           Gui::GuiMain::Shape::Fill\n"
         "          bad fill\n",
         0},
        {{"grep", "--type", "timing,module", "--text", "^(3 ms|Module)", "trace.log"},
         "KOV-M-Gui [T1] Gui::GuiMain::::\n          Module loaded: Gui GuiMain\n"
         "KOV-T-Gui [T2] gui/job.cpp(9)\n           Gui::GuiMain::Job::Run\n          3 ms\n",
         0},
        {{"grep", "--text", "Leave Job", "trace.log"},
         "KOV-D-Gui [T2] Gui::GuiMain::Job::Run\n          Leave Job::Run\n",
         0},
        {{"grep", "--type", "warning", "trace.log"}, "", 1},
    };
    for (const Case& c : cases) {
        const KOVTest::ChildResult result = KOVTest::RunKovlog(c.m_aArgs);
        EXPECT_EQ(WithoutCr(result.m_sOut), c.m_sOut);
        EXPECT_EQ(result.m_nExit, c.m_nExit);
    }
    // Without a filter the log comes back complete, which shows that no line is lost or reordered
    // on the way.
    EXPECT_EQ(WithoutCr(KOVTest::RunKovlog({"grep", "trace.log"}).m_sOut), kTraceLog);
    // An unknown type name, a malformed expression and an option without its value are usage
    // errors with code 2, kept apart from the 1 of an empty selection.
    EXPECT_EQ(KOVTest::RunKovlog({"grep", "--type", "errors", "trace.log"}).m_nExit, 2);
    EXPECT_EQ(KOVTest::RunKovlog({"grep", "--text", "(", "trace.log"}).m_nExit, 2);
    EXPECT_EQ(KOVTest::RunKovlog({"grep", "--source"}).m_nExit, 2);
}

// Adds nothing to its base; it gives these tests a suite name of their own while they use the
// fixture's settings and log file.
class KOVLogGrepSource : public KOVSysLogTest {};

// For each list of items, grep --source selects exactly the messages the library emits when a
// settings file selects with the same items.
TEST_F(KOVLogGrepSource, AgreesWithTheLibrarysOwnDecision)
{
    // Framework, module, class and function. The second row is the first in other letter case, two
    // rows have empty class and function, and the last keeps a "::" inside its function name.
    const char* const names[][4] = {
        {"Gui", "GuiMain", "Shape", "Draw"},
        {"gui", "guimain", "SHAPE", "draw"},
        {"Gui", "GuiMain", "", ""},
        {"Gui", "Other", "Shape", "Fill"},
        {"Geo", "GeoMesh", "Mesh", "Build"},
        {"Sys", "KOVSysLogging", "", ""},
        {"Geo", "GeoMesh", "Geo", "Shape::Area"},
    };
    // Covers short items, empty parts, wildcards, exclusions with a leading minus, both separators
    // and a blank after one. An item that only excludes is included as well.
    const char* const items[] = {
        "Gui:*:*:*",
        "-Gui:GuiMain:*:*;*:*:*:*",
        "gui:guimain:shape:draw",
        "Geo:GeoMesh",
        "*",
        "Gui::Shape:Draw",
        "Gui:GuiMain:Shape:Draw,Geo:*:*:*",
        "Gui:*:Shape:*;Gui:Other:*:*",
        "Geo:GeoMesh:Geo:Shape::Area",
        "-*:*:*:*",
        "Sys:KOVSysLogging:*:*; Gui:Other:Shape:Fill",
    };
    std::string log;
    for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        const std::string framework = names[i][0];
        // At most three letters of the framework enter the tag, so the padding is at least one
        // blank, the subtraction cannot wrap and the tag column stays 10 wide. The context line
        // carries the full name.
        log += "KOV-I-" + framework.substr(0, 3) +
               std::string(4 - framework.substr(0, 3).size(), ' ') + "f.cpp(1)\n           " +
               framework + "::" + names[i][1] + "::" + names[i][2] + "::" + names[i][3] +
               "\n          #" + std::to_string(i) + "\n";
    }
    // A tag without a framework promises no context line, so the text may follow the location
    // directly.
    log += "KOV-I     f.cpp(1)\n           #context-less\n";
    WriteLog("sources.log", log);

    // The numbers of the messages in a log text, in order.
    const auto numbers = [](const std::string& text) {
        std::string found;
        std::istringstream lines(WithoutCr(text));
        for (std::string line; std::getline(lines, line);)
            if (line.find('#') != std::string::npos &&
                line.find_first_not_of(' ') == line.find('#'))
                found += line.substr(line.find('#')) + "\n";
        return found;
    };
    // Collects the different selections, so that the test can tell at its end whether the items
    // discriminated at all.
    std::set<std::string> decisions;
    for (const char* item : items) {
        SCOPED_TRACE(item);
        // The log from the previous item has to go, or its messages would be counted for this one.
        KOVTest::Remove(m_sLogfile);
        ASSERT_EQ(Apply(std::string("quiet = 1\nenable = info\noutput = file\ninfo.select = ") +
                        item + "\n"),
                  0);
        for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            // The message is declared after the context it refers to and is therefore destroyed
            // first, at the end of each round.
            KOVSysLocalLog context(names[i][0], names[i][1], names[i][2], names[i][3]);
            KOVSysLogMsg msg("f.cpp", 1, KOVSysLogConfig::eInfo, context);
            msg.AddF("#%d", static_cast<int>(i));
        }
        KOVSysLogMsg plain;
        plain.SetAt("f.cpp", 1).SetMessageType(KOVSysLogConfig::eInfo);
        // Flushed explicitly because this object is still alive when the log is read on the next
        // line.
        plain.AddFandFlush("#context-less");
        const std::string emitted = numbers(LogText());
        // Neither side is compared with a fixed list: the library's own output is the expectation,
        // so a change in its selection rules has to be followed by grep.
        EXPECT_EQ(numbers(KOVTest::RunKovlog({"grep", "--source", item, "sources.log"}).m_sOut), emitted);
        decisions.insert(emitted);
    }
    // The table tells the items apart: most of them select differently.
    EXPECT_GE(decisions.size(), 8u);
}
// The tag of the first message names a framework, but the context line that would name module,
// class and function is not there, so it is left out and counted. The second names no framework
// and is kept, as the library keeps a message without context.
TEST(KOVLogGrep, SourceCannotDecideMessagesWithoutTheirContextLine)
{
    WriteLog("noloc.log", "KOV-I-Gui drawn\nKOV-I     plain\n");
    const KOVTest::ChildResult result = KOVTest::RunKovlog({"grep", "--source", "Gui:*:*:*", "noloc.log"});
    EXPECT_EQ(WithoutCr(result.m_sOut), "KOV-I     plain\n");
    EXPECT_EQ(result.m_sErr, "kovlog: 1 message(s) without their context line (written with "
                             "showloc = 0) left out: --source cannot decide them\n");
}

// The page has to show the name from the command line, not a shortened or completed one, whether
// it is bare, relative with a directory or absolute.
TEST(KOVLogHtml, NamesTheLogAsItWasGiven)
{
    KOVTest::MakeDir(KOVTest::TempPath("logs"));
    const std::string absolute = KOVTest::TempPath("named.log");
    for (const std::string& given : {std::string("named.log"), std::string("logs/named.log"),
                                     absolute}) {
        SCOPED_TRACE(given);
        // An absolute name is used as it is; the others are placed where the child will look for
        // them from its working directory.
        KOVTest::WriteText(given == absolute ? absolute : KOVTest::TempPath(given),
                           "KOV-I-Gui drawn\n");
        const KOVTest::ChildResult result = KOVTest::RunKovlog({"html", given, "-o", "named.html"});
        EXPECT_EQ(result.m_nExit, 0);
        std::string json;
        // The expected name is encoded by the same function as JSON in the reader, so separators
        // that need escaping in an absolute path compare equal on each platform.
        KOVLogAppendJson(json, given, true);
        EXPECT_NE(KOVTest::ReadText(KOVTest::TempPath("named.html")).find("{\"log\":" + json + ","),
                  std::string::npos);
    }
}

TEST(KOVLogHtml, WritesOnePageThatNoMessageCanBreakOutOf)
{
    // The message closes a script element and opens another, text that would run in the browser if
    // it were copied into a data block unchanged.
    WriteLog("page.log",
             std::string(kTraceLog) + "KOV-W-Gui </script><script>alert(1)</script> & more\n");
    const std::string report = KOVTest::TempPath("page.html");
    const KOVTest::ChildResult result = KOVTest::RunKovlog({"html", "page.log", "-o", "page.html"});
    EXPECT_EQ(result.m_nExit, 0);
    EXPECT_EQ(result.m_sErr, "");
    const std::string page = KOVTest::ReadText(report);
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    // The page's own scripts end where they should, and nothing is fetched.
    std::size_t ends = 0;
    // Counts the literal closing tags. The message holds two of them, so if they came through
    // unescaped the count would be 7 instead of 5.
    for (std::size_t at = page.find("</script>"); at != std::string::npos;
         at = page.find("</script>", at + 1))
        ++ends;
    // The data blocks (messages, names, scopes), the tables and the page's own script.
    EXPECT_EQ(ends, 5u);
    // The SVG namespace is an identifier that a browser does not load, so it is the one such text
    // accepted as the first on the page.
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));
    EXPECT_EQ(page.find("https://"), std::string::npos);
    // The message is still in the page, with its angle brackets written as escapes: it was
    // encoded, not dropped.
    EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
    // The command has no default for the report's name, so leaving out -o is a usage error.
    EXPECT_EQ(KOVTest::RunKovlog({"html", "page.log"}).m_nExit, 2);
}

// Opening the report for writing would empty the log before it was read. The comparison therefore
// has to recognise the same file under another spelling, not just an equal name.
TEST(KOVLogHtml, AReportThatNamesItsLogIsRefusedBeforeAnythingIsOpened)
{
    const std::string log = std::string(kTraceLog);
    const std::string path = WriteLog("own.log", log);
    std::vector<std::string> names = {"own.log", "." + std::string(1, KOVTest::Separator()) + "own.log"};
#if !defined(_WIN32)
    // symlink and link fail if the name exists, so leftovers of an earlier run are removed first.
    KOVTest::Remove(KOVTest::TempPath("own-symlink.log"));
    KOVTest::Remove(KOVTest::TempPath("own-hardlink.log"));
    // The target is relative and is resolved from the directory of the link, where own.log lies.
    // The hard link has no target to follow: it is a second name for the same file, which a
    // comparison of resolved paths would miss.
    ASSERT_EQ(symlink("own.log", KOVTest::TempPath("own-symlink.log").c_str()), 0);
    ASSERT_EQ(link(path.c_str(), KOVTest::TempPath("own-hardlink.log").c_str()), 0);
    names.push_back("own-symlink.log");
    names.push_back("own-hardlink.log");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const KOVTest::ChildResult result = KOVTest::RunKovlog({"html", "own.log", "-o", name});
        EXPECT_EQ(result.m_nExit, 2);
        EXPECT_EQ(result.m_sErr,
                  "kovlog: the report " + name + " is the log own.log itself; nothing written\n");
        // Checked after each attempt, since a refusal that comes too late would leave a log
        // already truncated.
        EXPECT_EQ(KOVTest::ReadText(path), log);
    }
}

#if !defined(_WIN32)
// A name another user planted in a shared directory is not followed: the report is opened as
// the library opens its own files there.
TEST(KOVLogHtml, AReportIsNotWrittenThroughANamePlantedInASharedDirectory)
{
    WriteLog("shared.log", kTraceLog);
    const std::string shared = KOVTest::TempPath("shared-reports");
    // Both names are cleared first: the link could not be created over an old one, and an old
    // fresh.html could keep the mode of an earlier run.
    KOVTest::Remove(shared + "/planted.html");
    KOVTest::Remove(shared + "/fresh.html");
    KOVTest::MakeDir(shared);
    // World-writable with the sticky bit, as /tmp is. It is set with chmod because the umask does
    // not reduce a mode given that way.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = WriteLog("victim.txt", "precious\n");
    // Following this link would replace the contents of victim.txt, so the victim's text shows
    // whether the report went through it.
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/planted.html").c_str()), 0);
    const KOVTest::ChildResult planted =
        KOVTest::RunKovlog({"html", "shared.log", "-o", shared + "/planted.html"});
    // The command line is valid here and the opening fails, hence 3 and not the usage code 2.
    EXPECT_EQ(planted.m_nExit, 3);
    EXPECT_NE(planted.m_sErr.find("kovlog: cannot write " + shared + "/planted.html: "),
              std::string::npos);
    EXPECT_EQ(KOVTest::ReadText(victim), "precious\n");
    // A name of its own there is written, for its owner only.
    EXPECT_EQ(KOVTest::RunKovlog({"html", "shared.log", "-o", shared + "/fresh.html"}).m_nExit, 0);
    struct stat info;
    ASSERT_EQ(stat((shared + "/fresh.html").c_str(), &info), 0);
    // The mask leaves only the permission bits, without the file type. The report repeats what the
    // log says, so in a shared directory group and others get no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
#else
// Windows has no shared directory whose sticky bit lets other users plant names.
#endif

#if !defined(_WIN32)
// kovlog runs the probe it finds beside itself: a copy of kovlog beside a probe that a signal
// ends (as a crash or the OOM killer would) tells what happened.
TEST(KOVLogRead, AProbeEndedByASignalIsReported)
{
    const std::string dir = KOVTest::TempPath("killed-probe");
    // copy_file does not overwrite an existing file by default, so the copies of an earlier run
    // have to go first.
    KOVTest::Remove(dir + "/kovlog");
    KOVTest::Remove(dir + "/kovlog-probe");
    KOVTest::MakeDir(dir);
    std::filesystem::copy_file(KOVTest::ProgramPath("kovlog"), dir + "/kovlog");
    // The script sends itself signal 9, which a process cannot catch, so it ends without an exit
    // code of its own.
    KOVTest::WriteText(dir + "/kovlog-probe", "#!/bin/sh\nkill -KILL $$\n");
    ASSERT_EQ(chmod((dir + "/kovlog").c_str(), 0755), 0);
    // A script written as a plain text file cannot be started without the execute bit, and the
    // failure would then be a different one.
    ASSERT_EQ(chmod((dir + "/kovlog-probe").c_str(), 0755), 0);
    // Runs the copy by its full path, so that the probe beside it is the script. No m.log is
    // needed in this directory: the probe ends before it could read one.
    const KOVTest::ChildResult result = KOVTest::RunChild(dir + "/kovlog", {"read", "m.log"}, {}, dir);
    EXPECT_EQ(result.m_nExit, 3);
    // The report names the probe, the command it was started for and the signal, so the empty
    // output is not taken for an empty log.
    EXPECT_EQ(result.m_sErr, "kovlog: kovlog-probe (for 'read') ended by signal 9 (Killed)\n");
}
#else
// On Windows a crash ends the probe with its exception code, which no script can give.
#endif
