// SPDX-License-Identifier: MIT
// Every allocation of a representative run fails once: a fresh child process per allocation
// point runs the scenario with exactly that allocation failing. The child must not crash,
// must pass the sanitizers (and leak checking, in the sanitizer build), and must keep the
// rules of a failed allocation wherever the scenario can see them.
//
// The child is this test program again: it links the library's objects, so it can arm the
// memory seam after load. The allocations of the scenario are the paths of a load (reading a
// settings file, building contexts, emitting) and of ordinary use.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"
#include "KOVSysMemory.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

// Set in a child: the number, counted from the start of the scenario, of the one allocation
// that fails.
const char kFailAtVar[] = "KOVSYSLOG_SWEEP_FAIL_AT";
const char kTestFilter[] = "--gtest_filter=KOVSysLogAllocSweep.EveryAllocationFailsOnce";

// A pattern as the settings text gives it; null for a wildcard.
struct Item {
    int m_bSelect;
    const char* m_apPattern[4];
};

const std::vector<Item> kAllList = {{1, {"App", nullptr, nullptr, nullptr}},
                                    {0, {"Sys", "Other", nullptr, nullptr}}};
const std::vector<Item> kInfoList = {{1, {"App", "Main", "Shape", nullptr}},
                                     {0, {"App", "Main", "Hidden", nullptr}},
                                     {1, {"Gui", nullptr, nullptr, nullptr}}};
const std::vector<Item> kErrorList = {{1, {"Lib", "Core", "Io", "Read"}},
                                      {1, {"App", nullptr, nullptr, nullptr}}};

bool SamePattern(const char* pattern, const char* expected)
{
    return pattern && expected ? std::string(pattern) == expected : pattern == expected;
}

// The whole list; after a failed allocation in its parse, a list cut short (a node that
// cannot be allocated ends the parse) with every node intact, or the whole list with one
// pattern left out (a string keeps its old value, here none).
// The failure rules a child saw at work, one line each on its standard output.
std::set<std::string> g_aSeen;

::testing::AssertionResult ListIs(const KOVSysLogFilterList& list,
                                  const std::vector<Item>& expected, bool mayFail)
{
    std::size_t count = 0;
    int missing = 0;
    for (const KOVSysLogFilter* node = list.First(); node; node = list.Next(node), ++count) {
        if (count >= expected.size())
            return ::testing::AssertionFailure() << "more nodes than items";
        const Item& item = expected[count];
        if (node->m_bSelect != item.m_bSelect)
            return ::testing::AssertionFailure() << "node " << count << ": select flag";
        const KOVSysLogString* patterns[4] = {&node->m_sFramework, &node->m_sModule,
                                              &node->m_sClass, &node->m_sFunction};
        for (int i = 0; i < 4; ++i) {
            if (SamePattern(patterns[i]->Get(), item.m_apPattern[i]))
                continue;
            if (patterns[i]->Get())
                return ::testing::AssertionFailure() << "node " << count << ": wrong pattern";
            ++missing;
        }
    }
    if (count == expected.size() && missing == 0)
        return ::testing::AssertionSuccess();
    if (count < expected.size())
        g_aSeen.insert("a node that cannot be allocated ends the filter parse");
    if (mayFail && (count < expected.size() ? missing == 0 : missing == 1))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << count << " of " << expected.size() << " nodes, " << missing << " patterns missing";
}

class KOVSysLogAllocSweep : public KOVSysLogTest {
protected:
    // Runs one step and notes whether the armed allocation failed in it.
    template <class F> bool Step(const char* name, F body)
    {
        const long before = g_nKOVSysMemAllocs;
        body();
        const bool failed = m_nFailAt > before && m_nFailAt <= g_nKOVSysMemAllocs;
        if (failed)
            m_sFailedStep = name;
        return failed;
    }

    // A message built in one step and flushed in the next: when its construction failed,
    // it may have no buffer, and then it stays silent on every device.
    template <class Build, class Use>
    void SilentWithoutBuffer(const char* name, Build build, Use use)
    {
        const std::string log = LogText();
        const std::string userLog = UserLogText();
        const long before = g_nKOVSysMemAllocs;
        std::unique_ptr<KOVSysLogMsg> msg;
        const bool failed = Step(name, [&] { msg.reset(build()); });
        // The buffer (its first block inside it, or one this thread kept) is the message's
        // first allocation; the thread's first message of a context keeps a reference next.
        const bool noBuffer = failed && m_nFailAt <= before + 1;
        Step(name, [&] {
            use(*msg);
            msg.reset();
        });
        if (noBuffer) {
            g_aSeen.insert("a message without a buffer stays silent");
            EXPECT_EQ(LogText(), log) << name;
            EXPECT_EQ(UserLogText(), userLog) << name;
        }
    }

    void Scenario(long failAt)
    {
        const std::string settings = "quiet = 1\n"
                                     "enable = all\n"
                                     "output = file, console\n"
                                     "file = " +
                                     m_sLogfile +
                                     "\n"
                                     "userlogfile = " +
                                     m_sUserLogfile +
                                     "\n"
                                     "all.select = App:*:*:*; -Sys:Other:*:*\n"
                                     "info.select = App:Main:Shape:*; -App:Main:Hidden:*; Gui\n";
        m_nFailAt = failAt ? g_nKOVSysMemAllocs + failAt : 0;
        g_nKOVSysMemFailAt = m_nFailAt;

        const bool readFailed = Step("settings file", [&] { Apply(settings); });
        KOVSysLogSettings* record = KOVSysLogSettings::Instance();
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(ListIs(record->m_AllFilter, kAllList, readFailed));
        EXPECT_TRUE(ListIs(record->m_apFilter[C::eInfo], kInfoList, readFailed));

        C::eParseError parsed = C::eNoError;
        const bool parseFailed = Step("settings line", [&] {
            parsed = C::ParseLine("sweep", "error.select = Lib:Core:Io:Read; App");
        });
        // A line that cannot be copied applies nothing.
        if (parsed == C::eInvalidLineFormat) {
            g_aSeen.insert("a line that cannot be copied applies nothing");
            EXPECT_TRUE(record->m_apFilter[C::eError].IsEmpty());
        } else {
            EXPECT_TRUE(ListIs(record->m_apFilter[C::eError], kErrorList, parseFailed));
        }

        std::unique_ptr<KOVSysLocalLog> module;
        Step("module", [&] { module.reset(new KOVSysLocalLog("App", "Main")); });
        std::unique_ptr<KOVSysLocalLog> scope;
        const std::string beforeScope = LogText();
        Step("scope",
             [&] { scope.reset(new KOVSysLocalLog("App", "Main", "void Shape::Draw(int)")); });
        // A handle without a record is inert: no Enter line, and messages carry no context.
        const bool inert = !scope->m_pPrivate;
        if (inert) {
            g_aSeen.insert("a context without a record is inert");
            EXPECT_EQ(LogText(), beforeScope);
        }

        SilentWithoutBuffer(
            "message", [] { return new KOVSysLogMsg(); },
            [](KOVSysLogMsg& msg) {
                msg.SetAt("sweep.cpp", 10).SetMessageType(C::eWarning);
                msg.AddF("a warning %d", 1);
                msg.Flush();
            });
        SilentWithoutBuffer(
            "context message", [&] { return new KOVSysLogMsg("sweep.cpp", 20, C::eInfo, *scope); },
            [&](KOVSysLogMsg& msg) {
                const std::string log = LogText();
                msg << "in the scope " << 42 << endl;
                msg.Flush();
                if (inert) {
                    EXPECT_EQ(LogText().find("App::Main", log.size()), std::string::npos);
                }
            });
        SilentWithoutBuffer(
            "long message", [&] { return new KOVSysLogMsg("sweep.cpp", 30, C::eError, *scope); },
            [](KOVSysLogMsg& msg) {
                msg.AddF("%s", std::string(1700, 'x').c_str()).AddF("%s", "tail");
            });
        SilentWithoutBuffer(
            "dump", [&] { return new KOVSysLogMsg("sweep.cpp", 40, C::eTiming, *module); },
            [](KOVSysLogMsg& msg) {
                const char bytes[] = "sixteen or more bytes of memory to dump";
                msg.DumpF(bytes, sizeof bytes, "the bytes");
            });
        SilentWithoutBuffer(
            "user message", [&] { return new KOVSysLogMsg("sweep.cpp", 50, C::eUserInfo, *scope); },
            [](KOVSysLogMsg& msg) { msg.AddFandFlush("a user note"); });
        Step("heap message", [&] {
            KOVSysLogMsgNoStreams msg("sweep.cpp", 60, C::eError, *module);
            msg.AddFandFlushNLS("first", "second", "%s", "third");
        });
        Step("settings dump", [] { C::DumpSettings(); });

        const std::string userLog = m_sUserLogfile + ".next";
        const std::string oldUserLog = C::GetUserLogfile();
        const bool renameFailed =
            Step("user log name", [&] { C::SetUserLogfile(userLog.c_str()); });
        // The failed allocation may be the name's copy (the old name stays) or that of the
        // settings snapshot (the working record is then published itself: the name is new).
        const std::string seenUserLog = C::GetUserLogfile();
        if (renameFailed && seenUserLog == oldUserLog)
            g_aSeen.insert("a string keeps its old value");
        else
            EXPECT_EQ(seenUserLog, userLog);
        Step("second user message", [&] {
            KOVSysLogMsg msg("sweep.cpp", 70, C::eUserError, *scope);
            msg.AddFandFlush("another user note");
        });
        Step("scope end", [&] {
            scope.reset();
            module.reset();
        });
        g_nKOVSysMemFailAt = 0;
    }

    long m_nFailAt = 0;
    std::string m_sFailedStep;
};

TEST_F(KOVSysLogAllocSweep, EveryAllocationFailsOnce)
{
    if (const char* failAt = std::getenv(kFailAtVar)) {
        // The child: one run with the allocation failing, checked from within.
        Scenario(std::atol(failAt));
        for (const std::string& rule : g_aSeen)
            std::printf("rule: %s\n", rule.c_str());
        std::printf("allocation %s failed in step: %s\n", failAt, m_sFailedStep.c_str());
        return;
    }

    // The reference run counts the allocation points and shows that the scenario reaches
    // what it is meant to.
    KOVTest::StdoutCapture console;
    const long start = g_nKOVSysMemAllocs;
    Scenario(0);
    const long points = g_nKOVSysMemAllocs - start;
    console.Finish();
    const std::string log = LogText();
    for (const char* seen :
         {"Enter Shape::Draw", "a warning 1", "in the scope 42", "xxxxtail", "the bytes",
          "a user note", "first - second - third", "Current Logmessage settings",
          "another user note", "Leave Shape::Draw"})
        EXPECT_NE(log.find(seen), std::string::npos) << seen;
    EXPECT_NE(UserLogText().find("a user note"), std::string::npos);
    ASSERT_GT(points, 50);

    std::printf("%ld allocation points\n", points);
    std::set<std::string> seen;
    for (long point = 1; point <= points; ++point) {
        const KOVTest::ChildResult child =
            KOVTest::RunChild(KOVTest::ProgramPath("KOVSysLoggingTests"), {kTestFilter},
                              {KOVTest::Set(kFailAtVar, std::to_string(point))});
        EXPECT_EQ(child.m_nExit, 0) << "allocation " << point << "\n"
                                    << child.m_sOut << child.m_sErr;
        EXPECT_NE(child.m_sOut.find("failed in step: "), std::string::npos);
        EXPECT_EQ(child.m_sOut.find("failed in step: \n"), std::string::npos)
            << "allocation " << point << " was never made";
        for (std::size_t at = child.m_sOut.find("rule: "); at != std::string::npos;
             at = child.m_sOut.find("rule: ", at + 1))
            seen.insert(child.m_sOut.substr(at + 6, child.m_sOut.find('\n', at) - at - 6));
    }
    // Every rule the scenario can show was shown by some allocation.
    EXPECT_EQ(seen, (std::set<std::string>{"a context without a record is inert",
                                           "a line that cannot be copied applies nothing",
                                           "a message without a buffer stays silent",
                                           "a node that cannot be allocated ends the filter parse",
                                           "a string keeps its old value"}));
}

}  // namespace
