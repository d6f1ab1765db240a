// SPDX-License-Identifier: MIT
// A printf-style call captured at the call and formatted later: which calls are captured, the
// text byte for byte what vsnprintf of this build makes; then KOVSYSLOG_MSG in programs of
// their own (kovtest_captured), with and without background = 1.
#include "KOVSysLogCapture.h"
#include "KOVSysLogMacros.h"
#include "KOVTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

namespace {

// What vsnprintf of this build makes of a call, into an area of the library's size.
std::string Vsnprintf(const char* format, ...)
{
    char text[KOVSysLogScratch::kSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Captures the call, formats it as the writer does, and compares with vsnprintf; answers
// whether it was captured.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#  pragma GCC diagnostic ignored "-Wformat-security"
#endif
template <class... Args> bool CapturedAsFormatted(const char* format, const Args&... args)
{
    KOVSysLogArg packed[sizeof...(Args) + 1] = {};
    KOVSysLogArg* next = packed;
    const int filled[] = {0, (KOVSysLogCaptureOf::Fill(args, *next++), 0)...};
    (void)filled;
    // A site of its own for every case: the plan is made for its format and arguments.
    const void* site = nullptr;
    const KOVSysLogCapturePlan* plan =
        KOVSysLogPlanOf(site, __FILE__, format, packed, sizeof...(Args));
    char area[kKOVSysLogCaptureBytes];
    if (!plan || !KOVSysLogCapture(*plan, packed, sizeof...(Args), area))
        return false;
    char text[KOVSysLogScratch::kSize];
    EXPECT_EQ(std::string(KOVSysLogFormatCaptured(area, text)), Vsnprintf(format, args...))
        << format;
    EXPECT_STREQ(KOVSysLogCapturedFile(area), __FILE__);
    return true;
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

const char* volatile g_pNull = nullptr;

}  // namespace

TEST(KOVSysLogCapture, EveryConversionModifierAndFlagComesOutAsVsnprintfMakesIt)
{
    void* const address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xABCDEF));
    const signed char sc = -5;
    const short sh = -300;
    EXPECT_TRUE(
        CapturedAsFormatted("d %d i %i u %u o %o x %x X %X c %c", -1, 2, 3u, 8u, 255u, 255u, 'z'));
    EXPECT_TRUE(CapturedAsFormatted("hh %hhd %hhu h %hd %hx", sc, 300, sh, 70000));
    EXPECT_TRUE(CapturedAsFormatted("l %ld %lx ll %lld %llu", -5L, 5UL, -5LL, 5ULL));
    EXPECT_TRUE(CapturedAsFormatted("j %jd z %zu %zd t %td %tx", static_cast<std::intmax_t>(-1),
                                    sizeof(int), static_cast<std::ptrdiff_t>(-2),
                                    static_cast<std::ptrdiff_t>(-3),
                                    static_cast<std::ptrdiff_t>(4)));
    EXPECT_TRUE(CapturedAsFormatted("[%-5d] [%+d] [% d] [%#x] [%05d] [%#o]", 1, 2, 3, 4u, -5, 6u));
    EXPECT_TRUE(CapturedAsFormatted("[%*d] [%-*d] [%*d] [%.*d] [%.*s] [%*.*f]", 5, 1, 5, 2, -5, 3,
                                    3, 4, -1, "text", 9, 2, 1.5));
    EXPECT_TRUE(CapturedAsFormatted("f %f %F e %e %E g %g %G a %a %A", 1.25, 2.5, 3.0, 4.0, 5.0,
                                    6.0, 7.0, 8.0));
    EXPECT_TRUE(CapturedAsFormatted("L %Lf %Le %Lg %La, float %f", 1.5L, 2.5L, 3.5L, 4.5L, 0.25f));
    EXPECT_TRUE(CapturedAsFormatted("s %s [%8s] [%.2s] p %p %p %%", "abc", "r", "xyz", address,
                                    static_cast<void*>(nullptr)));
    EXPECT_TRUE(CapturedAsFormatted("null [%s] [%.2s] [%8s]", g_pNull, g_pNull, g_pNull));
    EXPECT_TRUE(CapturedAsFormatted("%s a literal first", "text"));
    EXPECT_TRUE(CapturedAsFormatted("%d", 0));
}

TEST(KOVSysLogCapture, LongTextsAreCutAsTheCallersText)
{
    for (std::size_t length : {4998u, 4999u, 5000u, 7000u}) {
        const std::string text(length, 'x');
        EXPECT_TRUE(CapturedAsFormatted("%s", text.c_str())) << length;
        EXPECT_TRUE(CapturedAsFormatted("ab%s|%d", text.c_str(), 5)) << length;
        EXPECT_TRUE(CapturedAsFormatted("%.10s|%.5000s", text.c_str(), text.c_str())) << length;
    }
}

// What the formatter cannot do exactly, or a text that may come out empty (which the caller's
// formatting does not emit), is left to the caller.
TEST(KOVSysLogCapture, CallsLeftToTheCaller)
{
    int count = 0;
    const std::string many(3000, 'y');
    EXPECT_FALSE(CapturedAsFormatted("%2$s %1$d", 1, "two"));
    EXPECT_FALSE(CapturedAsFormatted("%*1$d", 5));
    EXPECT_FALSE(CapturedAsFormatted("n%n", &count));
    EXPECT_FALSE(CapturedAsFormatted("%ls", L"wide"));
    EXPECT_FALSE(CapturedAsFormatted("%lc", static_cast<wint_t>(L'w')));
    EXPECT_FALSE(CapturedAsFormatted("%Ld", 5LL));
    EXPECT_FALSE(CapturedAsFormatted("%hf", 1.0));
    EXPECT_FALSE(CapturedAsFormatted("%5%"));
    EXPECT_FALSE(CapturedAsFormatted("unfinished %"));
    EXPECT_FALSE(CapturedAsFormatted("%6000d", 1));
    EXPECT_FALSE(CapturedAsFormatted("%*d", 6000, 1));
    EXPECT_FALSE(CapturedAsFormatted("%.*d", -6000, 1));
    EXPECT_FALSE(CapturedAsFormatted("%s %s %s", many.c_str(), many.c_str(), many.c_str()));
    // An argument not of the conversion's type, or missing.
    EXPECT_FALSE(CapturedAsFormatted("%d", 5LL));
    EXPECT_FALSE(CapturedAsFormatted("%s", 5));
    EXPECT_FALSE(CapturedAsFormatted("%f", 5));
    EXPECT_FALSE(CapturedAsFormatted("%d %d", 5));
    EXPECT_FALSE(CapturedAsFormatted("%s", &count));
    // Texts that may be empty.
    EXPECT_FALSE(CapturedAsFormatted(""));
    EXPECT_FALSE(CapturedAsFormatted("%s", ""));
    EXPECT_FALSE(CapturedAsFormatted("%.0s", "x"));
    EXPECT_FALSE(CapturedAsFormatted("%.0d", 0));
    EXPECT_FALSE(CapturedAsFormatted("%c and more", 0));
    EXPECT_FALSE(CapturedAsFormatted("%.3s", g_pNull));
}

namespace {

struct CapturedRun {
    KOVTest::ChildResult m_Child;
    std::string m_sLog;
};

CapturedRun RunCaptured(const std::string& stem, const std::vector<std::string>& args,
                        int background, const std::string& settings = "")
{
    const std::string name = "cap_" + stem + std::to_string(background);
    const std::string logfile = KOVTest::TempPath(name + ".log");
    const std::string cfg = KOVTest::TempPath(name + ".cfg");
    KOVTest::Remove(logfile);
    KOVTest::WriteText(cfg,
                       "quiet = 1\nshowloc = 0\nenable = info\noutput = file\nfile = " + logfile +
                           "\nbackground = " + std::to_string(background) + "\n" + settings);
    CapturedRun run;
    run.m_Child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_captured"), args,
                                    {KOVTest::Set("KOVLOGCFG", cfg)}, "", false);
    run.m_sLog = KOVTest::ReadText(logfile);
    return run;
}

// The texts of the log's lines, without their tags.
std::vector<std::string> Texts(const std::string& log)
{
    std::vector<std::string> texts;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        texts.push_back(log.substr(at + 10, end - at - 10));
    return texts;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace

// The table of formats and values comes out of the log file as vsnprintf of the same build
// formats it, line for line, with the writer thread and without it, the files the same.
TEST(KOVSysLogCapture, MacroWritesTheTableAsVsnprintfWithAndWithoutTheWriter)
{
    const CapturedRun background = RunCaptured("table", {"table"}, 1);
    const CapturedRun caller = RunCaptured("table", {"table"}, 0);
    ASSERT_EQ(background.m_Child.m_nExit, 0) << background.m_Child.m_sErr;
    ASSERT_EQ(caller.m_Child.m_nExit, 0) << caller.m_Child.m_sErr;
    EXPECT_EQ(background.m_sLog, caller.m_sLog);
    const std::vector<std::string> expected = Lines(background.m_Child.m_sOut);
    const std::vector<std::string> texts = Texts(background.m_sLog);
    ASSERT_EQ(texts.size(), expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], expected[i]) << "case " << i;
}

// Captured and directly built messages of several threads, made one after the other, come out
// in the order of their calls.
TEST(KOVSysLogCapture, CapturedAndFormattedMessagesKeepTheOrderOfTheCalls)
{
    const int threads = 4;
    const int count = 300;
    const CapturedRun run =
        RunCaptured("order", {"order", std::to_string(threads), std::to_string(count)}, 1);
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    const std::vector<std::string> texts = Texts(run.m_sLog);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(threads * count));
    for (int i = 0; i < threads * count; ++i)
        ASSERT_EQ(texts[i], "call " + std::to_string(i));
}

// Threads that reach a site for the first time at once share its plan: every call comes out
// once and whole, in its thread's order.
TEST(KOVSysLogCapture, ThreadsThatReachASiteAtOnceWriteEveryCallWhole)
{
    const int threads = 8;
    const int count = 200;
    const CapturedRun run =
        RunCaptured("first", {"first", std::to_string(threads), std::to_string(count)}, 1);
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    const std::vector<std::string> texts = Texts(run.m_sLog);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(threads * count));
    std::vector<int> next(threads, 0);
    for (const std::string& text : texts) {
        int thread = -1, call = -1;
        char ratio[32] = {};
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d call %d of the site ratio %31s", &thread,
                              &call, ratio),
                  3)
            << text;
        ASSERT_TRUE(thread >= 0 && thread < threads) << text;
        EXPECT_EQ(call, next[thread]++) << text;
        char expected[32];
        std::snprintf(expected, sizeof expected, "%f", call * 0.25);
        EXPECT_STREQ(ratio, expected) << text;
    }
}

// A record's source names, copied as one block or one by one when they are long, come out as
// without the writer.
TEST(KOVSysLogCapture, NamesShortAndLongComeOutAsWithoutTheWriter)
{
    const std::string settings = "showloc = 1\nenable = info, enter, leave\n";
    const CapturedRun background = RunCaptured("names", {"names"}, 1, settings);
    const CapturedRun caller = RunCaptured("names", {"names"}, 0, settings);
    ASSERT_EQ(background.m_Child.m_nExit, 0) << background.m_Child.m_sErr;
    ASSERT_EQ(caller.m_Child.m_nExit, 0) << caller.m_Child.m_sErr;
    EXPECT_EQ(background.m_sLog, caller.m_sLog);
    EXPECT_NE(caller.m_sLog.find(std::string(150, 'n') + "::Scope"), std::string::npos)
        << caller.m_sLog;
    EXPECT_NE(caller.m_sLog.find("long 2"), std::string::npos) << caller.m_sLog;
}

// Trace lines, their blanks as deep as 600 levels, and the module context's lines come out
// as without the writer.
TEST(KOVSysLogCapture, TraceLinesComeOutAsWithoutTheWriter)
{
    const std::string settings = "showloc = 1\nenable = info, enter, leave, module\n";
    const CapturedRun background = RunCaptured("traces", {"traces", "600"}, 1, settings);
    const CapturedRun caller = RunCaptured("traces", {"traces", "600"}, 0, settings);
    ASSERT_EQ(background.m_Child.m_nExit, 0) << background.m_Child.m_sErr;
    ASSERT_EQ(caller.m_Child.m_nExit, 0) << caller.m_Child.m_sErr;
    EXPECT_EQ(background.m_sLog, caller.m_sLog);
    EXPECT_NE(caller.m_sLog.find(std::string(600, ' ') + "Enter Nest::Level"), std::string::npos);
    EXPECT_NE(caller.m_sLog.find("Module loaded: Test Traces"), std::string::npos);
}

// Time stamps, with milliseconds and with microseconds, on messages and trace lines: the same
// lines with the writer as without it (their placeholder under odtsyslog, which is the same in
// every run), and the real marker on each line under the writer.
TEST(KOVSysLogCapture, TimeStampsComeOutAsWithoutTheWriter)
{
    for (const char* stamp : {"1", "2"}) {
        const std::string settings = "showloc = 1\nenable = info, enter, leave, module\n"
                                     "timestamp = " +
                                     std::string(stamp) + "\n";
        const CapturedRun background =
            RunCaptured("stamps", {"traces", "3"}, 1, settings + "odtsyslog = 1\n");
        const CapturedRun caller =
            RunCaptured("stamps", {"traces", "3"}, 0, settings + "odtsyslog = 1\n");
        ASSERT_EQ(background.m_Child.m_nExit, 0) << background.m_Child.m_sErr;
        ASSERT_EQ(caller.m_Child.m_nExit, 0) << caller.m_Child.m_sErr;
        EXPECT_EQ(background.m_sLog, caller.m_sLog);
        EXPECT_NE(caller.m_sLog.find(std::string(stamp) == "1" ? "[yyyy-mm-dd hh:mm:ss.mmm] "
                                                               : "[yyyy-mm-dd hh:mm:ss.uuuuuu] "),
                  std::string::npos)
            << caller.m_sLog;
        const CapturedRun real = RunCaptured("stamps", {"traces", "3"}, 1, settings);
        ASSERT_EQ(real.m_Child.m_nExit, 0) << real.m_Child.m_sErr;
        const std::regex marked(std::string("KOV-.{6}\\[20[0-9]{2}-[01][0-9]-[0-3][0-9] "
                                            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{") +
                                (std::string(stamp) == "1" ? "3" : "6") + "}\\] .*");
        std::size_t tags = 0;
        for (const std::string& line : Lines(real.m_sLog))
            if (line.compare(0, 4, "KOV-") == 0) {
                ++tags;
                EXPECT_TRUE(std::regex_match(line, marked)) << line;
            }
        EXPECT_GT(tags, 6u) << real.m_sLog;
    }
}

// The text is copied at the call: the caller's buffer changed right after it changes nothing.
TEST(KOVSysLogCapture, TextIsCopiedAtTheCall)
{
    const CapturedRun run = RunCaptured("copy", {"copy"}, 1);
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    EXPECT_EQ(Texts(run.m_sLog),
              std::vector<std::string>({"copied [as it was at the call] [as it ]"}));
}

// The thread's live message goes out before a captured message, wanted or not, once: with the
// writer as without it.
TEST(KOVSysLogCapture, LiveMessagesOfTheThreadGoOutFirstAndOnce)
{
    for (int background : {1, 0}) {
        const CapturedRun run =
            RunCaptured("live", {"live"}, background, "info.select = -*:Refused:*:*;*:*:*:*\n");
        ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
        EXPECT_EQ(Texts(run.m_sLog), std::vector<std::string>({"live before captured", "captured 1",
                                                               "live before refused"}))
            << "background = " << background;
    }
}

// What changes without a change of the settings is followed by every call, the writer's
// thread's own too: the log file and the sink get the same texts with the writer as without.
TEST(KOVSysLogCapture, SinksAddedAndRemovedBetweenCallsGetWhatTheyWouldWithoutTheWriter)
{
    const CapturedRun background = RunCaptured("sinks", {"sinks"}, 1);
    const CapturedRun caller = RunCaptured("sinks", {"sinks"}, 0);
    ASSERT_EQ(background.m_Child.m_nExit, 0) << background.m_Child.m_sErr;
    ASSERT_EQ(caller.m_Child.m_nExit, 0) << caller.m_Child.m_sErr;
    EXPECT_EQ(
        Texts(background.m_sLog),
        std::vector<std::string>({"before the sink 0", "before the sink 1", "before the sink 2",
                                  "with the sink 0", "from the sink 7", "with the sink 1",
                                  "with the sink 2", "after the sink 0", "after the sink 1"}));
    EXPECT_EQ(background.m_sLog, caller.m_sLog);
    const std::vector<std::string> sunk = {"with the sink 0",    "with the sink 1",
                                           "with the sink 2",    "to the sink only 0",
                                           "to the sink only 1", "to the sink only 2"};
    EXPECT_EQ(Lines(background.m_Child.m_sOut), sunk);
    EXPECT_EQ(Lines(caller.m_Child.m_sOut), sunk);
}

// A disabled statement evaluates none of its arguments, an enabled one each once.
TEST(KOVSysLogCapture, DisabledStatementEvaluatesNoArgument)
{
    const CapturedRun run = RunCaptured("evaluate", {"evaluate"}, 1);
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    EXPECT_EQ(run.m_Child.m_sOut, "disabled 0 enabled 1\n");
    EXPECT_EQ(Texts(run.m_sLog), std::vector<std::string>({"enabled text 1"}));
}

// The records of a plugin that is unloaded right after it logged still have their formats.
TEST(KOVSysLogCapture, RecordsOutliveThePluginWhoseFormatsTheyCaptured)
{
    const int count = 2000;
    const std::string host = KOVTest::ProgramPath("kovtest_captured");
    const std::string plugin =
        host.substr(0, host.rfind(KOVTest::Separator()) + 1) + KOVTEST_PLUGIN_NAME;
    const CapturedRun run = RunCaptured("unload", {"unload", plugin, std::to_string(count)}, 1);
    ASSERT_EQ(run.m_Child.m_nExit, 0) << run.m_Child.m_sErr;
    const std::vector<std::string> texts = Texts(run.m_sLog);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(texts[i], "plugin message " + std::to_string(i) + " of the plugin");
}
