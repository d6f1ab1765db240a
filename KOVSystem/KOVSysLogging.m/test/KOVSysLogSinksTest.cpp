// SPDX-License-Identifier: MIT
// Application sinks: each emitted message of a sink's types reaches it, whichever devices are
// on, in the devices' order, with the text the log file gets; sinks come and go while threads
// log, and a sink that logs does not reach the sinks again.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogSinks.h"
#include "KOVSysLogThread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using C = KOVSysLogConfig;

// What a sink saw, copied out of the records.
struct Seen {
    int m_nType;
    std::string m_sNames;  // framework:module:class:function
    std::string m_sPlace;  // file(line)
    std::string m_sText;
    unsigned m_nThread;
    std::string m_sLogText;
    long long m_nDuration;
};

struct Collector {
    std::mutex m_Lock;
    std::vector<Seen> m_aSeen;

    static void Take(const KOVSysLogSinkRecord* record, void* user)
    {
        Collector& self = *static_cast<Collector*>(user);
        std::lock_guard<std::mutex> lock(self.m_Lock);
        self.m_aSeen.push_back(
            {record->m_nType,
             std::string(record->m_pFramework) + ":" + record->m_pModule + ":" + record->m_pClass +
                 ":" + record->m_pFunction,
             std::string(record->m_pFile) + "(" + std::to_string(record->m_nLine) + ")",
             record->m_pText, record->m_nThread, record->m_pLogText,
             record->m_nSize > offsetof(KOVSysLogSinkRecord, m_nDurationNs) ? record->m_nDurationNs
                                                                            : -2});
    }
    std::string LogTexts()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::string text;
        for (const Seen& seen : m_aSeen)
            text += seen.m_sLogText;
        return text;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_aSeen.size();
    }
};

// Registers a collector for one test.
class SinkTest : public KOVSysLogTest {
protected:
    // Runs after the test body, when its local collectors are already gone, so nothing may be
    // logged between the end of the body and these removals. An id that was removed earlier, or a
    // 0 from a failed registration, does no harm here: removal just answers 0.
    void TearDown() override
    {
        for (int id : m_aIds)
            KOVSysLogRemoveSink(id);
    }
    // The collector must stay alive for as long as the body logs. The id is returned for tests
    // that check it or pass it on.
    int Add(Collector& collector, unsigned types)
    {
        const int id = KOVSysLogAddSink(Collector::Take, &collector, types);
        m_aIds.push_back(id);
        return id;
    }
    std::vector<int> m_aIds;
};

// Types combine by or-ing their bits. Warning is left out, so that an enabled type the sink did
// not ask for can be seen to pass it by.
const unsigned kInfoAndUserError =
    KOVSYSLOG_SINK_TYPE(C::eInfo) | KOVSYSLOG_SINK_TYPE(C::eUserError);

}  // namespace

TEST_F(SinkTest, SinkGetsItsTypesWithEveryFieldAndTheLogfileText)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info, warning\noutput = file\n"), 0);
    // Has to follow Apply, since reading settings resets the flags and the settings above enable
    // just info and warning.
    C::EnableMessageType(C::eUserError, 1);
    Collector collector;
    ASSERT_GT(Add(collector, kInfoAndUserError), 0);
    KOVSysLocalLog context("App", "Viewer", "Canvas", "Paint");
    // The message goes out when the temporary is destroyed at the end of the statement, so these
    // three need no Flush; the named message further down does.
    KOVSysLogMsg("paint.cpp", 12, C::eInfo, context).AddF("drawn %d\nshapes", 3);
    KOVSysLogMsg("paint.cpp", 13, C::eWarning, context).AddF("not for the sink");
    KOVSysLogMsg("paint.cpp", 14, C::eUserError, context).AddF("Printer offline.");
    KOVSysLogMsg plain;
    plain.SetMessageType(C::eInfo).AddFandFlush("no context");

    // Four messages were logged and the warning is filtered out, which leaves three. Stops the
    // test here if not, because the elements are indexed next.
    ASSERT_EQ(collector.Count(), 3u);
    const Seen& info = collector.m_aSeen[0];
    EXPECT_EQ(info.m_nType, C::eInfo);
    EXPECT_EQ(info.m_sNames, "App:Viewer:Canvas:Paint");
    EXPECT_EQ(info.m_sPlace, "paint.cpp(12)");
    EXPECT_EQ(info.m_sText, "drawn 3\nshapes");
    EXPECT_EQ(info.m_sLogText,
              "KOV-I-App paint.cpp(12)\n           App::Viewer::Canvas::Paint\n          drawn 3\n"
              "          shapes\n");
    EXPECT_EQ(collector.m_aSeen[1].m_nType, C::eUserError);
    EXPECT_EQ(collector.m_aSeen[1].m_sText, "Printer offline.");
    const Seen& plainSeen = collector.m_aSeen[2];
    EXPECT_EQ(plainSeen.m_sNames, ":::");
    EXPECT_EQ(plainSeen.m_sPlace, "(0)");
    EXPECT_EQ(plainSeen.m_sLogText, "KOV-I     no context\n");
    // What the log file got of the sink's types, in the same order.
    const std::string log = LogText();
    const std::size_t warning = log.find("KOV-W-App");
    ASSERT_NE(warning, std::string::npos);
    const std::size_t next = log.find("KOV-", warning + 1);
    // Cuts the warning's record out of the log, from its tag up to the next tag, and what remains
    // must equal the sink's texts byte for byte.
    EXPECT_EQ(log.substr(0, warning) + log.substr(next), collector.LogTexts());
}

// Under scopetime a Leave record carries the scope's duration, as its line shows it; other
// records, and Leave records without scopetime, carry -1.
TEST_F(SinkTest, LeaveRecordsCarryTheScopesDurationUnderScopetime)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info, enter, leave\noutput = file\nscopetime = 1\n"), 0);
    Collector collector;
    ASSERT_GT(Add(collector, KOVSYSLOG_SINK_ALL), 0);
    {
        KOVSysLocalLog scope("App", "Viewer", "Canvas", "Paint");
        KOVSysLogMsg("paint.cpp", 12, C::eInfo, scope).AddF("painting");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    C::ParseLine("test", "scopetime = 0");
    { KOVSysLocalLog untimed("App", "Viewer", "Canvas", "Clear"); }

    ASSERT_EQ(collector.Count(), 5u);
    const std::vector<Seen>& seen = collector.m_aSeen;
    EXPECT_EQ(seen[0].m_nDuration, -1);  // Enter
    EXPECT_EQ(seen[1].m_nDuration, -1);  // info
    ASSERT_EQ(seen[2].m_nType, C::eLeave);
    EXPECT_GE(seen[2].m_nDuration, 2000000);
    // The line shows the same duration in milliseconds, rounded to three decimals.
    char shown[32];
    std::snprintf(shown, sizeof shown, " (%lld.%03lld ms)\n",
                  (seen[2].m_nDuration + 500) / 1000 / 1000,
                  (seen[2].m_nDuration + 500) / 1000 % 1000);
    EXPECT_NE(seen[2].m_sLogText.find(std::string("Leave Canvas::Paint") + shown), std::string::npos)
        << seen[2].m_sLogText;
    EXPECT_EQ(seen[4].m_nType, C::eLeave);
    EXPECT_EQ(seen[4].m_nDuration, -1);
    EXPECT_EQ(seen[4].m_sLogText, "KOV-D-App App::Viewer::Canvas::Clear\n          Leave Canvas::Clear\n");
}

TEST_F(SinkTest, SinkGetsMessagesWhicheverDevicesAreOnAndLibraryNoticesWhenAsked)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\n"), 0);  // no device
    Collector infos;
    Collector notices;
    Add(infos, KOVSYSLOG_SINK_TYPE(C::eInfo));
    // Library notices have a bit of their own. The two collectors show both directions: the notice
    // does not reach the info sink, and the info message does not reach this one.
    Add(notices, KOVSYSLOG_SINK_INTERNAL);
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).AddFandFlush("to nowhere but the sink");
    // A line without an equals sign makes the library raise a notice, which is expected to arrive
    // although the settings enable just info.
    C::ParseLine("test", "no equals sign");
    ASSERT_EQ(infos.Count(), 1u);
    EXPECT_EQ(infos.m_aSeen[0].m_sLogText, "KOV-I     to nowhere but the sink\n");
    ASSERT_EQ(notices.Count(), 1u);
    EXPECT_EQ(notices.m_aSeen[0].m_nType, C::eInternal);
    EXPECT_EQ(notices.m_aSeen[0].m_sText, "Logmsg settings(test):\nInvalid line format - ignored.");
}

TEST_F(SinkTest, BadRegistrationsAndRemovalsAnswerZero)
{
    Collector collector;
    EXPECT_EQ(KOVSysLogAddSink(nullptr, &collector, KOVSYSLOG_SINK_ALL), 0);
    // Registered directly instead of through Add, because the test removes the sink itself and
    // checks the answer of both the first and the second removal.
    const int id = KOVSysLogAddSink(Collector::Take, &collector, KOVSYSLOG_SINK_ALL);
    ASSERT_GT(id, 0);
    EXPECT_EQ(KOVSysLogRemoveSink(id), 1);
    EXPECT_EQ(KOVSysLogRemoveSink(id), 0);
    EXPECT_EQ(KOVSysLogRemoveSink(0), 0);
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eError).AddFandFlush("after removal");
    EXPECT_EQ(collector.Count(), 0u);
}

namespace {

// A sink that logs once for every record it gets, and counts its calls.
std::atomic<int> g_nLoggingSinkCalls(0);
// If its own message were delivered to sinks again, this function would call itself without end;
// the counter shows that it ran once per outside message.
void LoggingSink(const KOVSysLogSinkRecord* record, void*)
{
    ++g_nLoggingSinkCalls;
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).AddFandFlush("sink saw: %s", record->m_pText);
}

// A sink that removes the sink whose id its user pointer holds, and the sink it removes.
void RemovingSink(const KOVSysLogSinkRecord*, void* user)
{
    KOVSysLogRemoveSink(*static_cast<int*>(user));
}

}  // namespace

TEST_F(SinkTest, MessageLoggedInsideASinkReachesTheDevicesButNoSink)
{
    // File output is on, so that the inner message can be found in the log although no sink gets
    // it.
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"), 0);
    Collector collector;
    // The counter is global and keeps its value when the test is repeated in one process.
    g_nLoggingSinkCalls = 0;
    m_aIds.push_back(KOVSysLogAddSink(LoggingSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo)));
    Add(collector, KOVSYSLOG_SINK_TYPE(C::eInfo));
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).AddFandFlush("hello");
    EXPECT_EQ(g_nLoggingSinkCalls, 1);
    // The collector is registered after the logging sink and takes info too, so a leaked inner
    // message would appear here as a second record.
    ASSERT_EQ(collector.Count(), 1u);
    EXPECT_EQ(collector.m_aSeen[0].m_sText, "hello");
    // The sink's message goes out while the first one is delivered, so it comes after it.
    EXPECT_EQ(LogText(), "KOV-I     hello\nKOV-I     sink saw: hello\n");
}

namespace {

// For each notice: switches the console on and logs what it saw; the locks are not recursive,
// so this runs inside the settings read's edit and the emission's hold, taking neither again.
void SettingSink(const KOVSysLogSinkRecord* record, void*)
{
    C::EnableOut(C::eConsole, 1);
    const int length = static_cast<int>(std::strlen(record->m_pText));
    KOVSysLogMsg().SetMessageType(C::eInfo).AddFandFlush("sink saw a notice of %d characters", length);
}

}  // namespace

TEST_F(SinkTest, SinkOfANoticeOfASettingsReadMayChangeTheSettingsAndLog)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"), 0);
    m_aIds.push_back(KOVSysLogAddSink(SettingSink, nullptr, KOVSYSLOG_SINK_INTERNAL));
    KOVTest::StdoutCapture console;
    EXPECT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\nbogus\n"), 1);
    console.Finish();
    EXPECT_EQ(C::IsOutEnabled(C::eConsole), 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("KOV-I     sink saw a notice of "), std::string::npos) << log;
}

namespace {

// A sink that throws, as a C++ application's sink may.
struct SinkFailure {};
void ThrowingSink(const KOVSysLogSinkRecord*, void*)
{
    throw SinkFailure();
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

// The exception stays in the library: the delivery goes on to the next sink, the thread's
// later messages reach the sinks again, and the sink is reported once.
TEST_F(SinkTest, SinkThatThrowsIsReportedOnceAndDeliveryGoesOn)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"), 0);
    Collector before;
    Collector after;
    Add(before, KOVSYSLOG_SINK_TYPE(C::eInfo));
    const int thrower = KOVSysLogAddSink(ThrowingSink, nullptr, KOVSYSLOG_SINK_TYPE(C::eInfo));
    m_aIds.push_back(thrower);
    Add(after, KOVSYSLOG_SINK_TYPE(C::eInfo));
    for (const char* text : {"first", "second", "third"}) {
        bool escaped = false;
        try {
            KOVSysLogMsg msg;
            msg.SetMessageType(C::eInfo).AddFandFlush("%s", text);
        } catch (const SinkFailure&) {
            escaped = true;
        }
        EXPECT_FALSE(escaped) << text;
        EXPECT_FALSE(KOVSysLogSinksDelivering()) << text;
    }
    ASSERT_EQ(before.Count(), 3u);
    ASSERT_EQ(after.Count(), 3u);
    EXPECT_EQ(after.m_aSeen[2].m_sText, "third");
    const std::string notice = "Logmsg sink " + std::to_string(thrower) +
                               " threw an exception - caught; the sink is still called.";
    EXPECT_EQ(Occurrences(LogText(), notice), 1u) << LogText();
    EXPECT_EQ(LogText().rfind("KOV-I     first\nKOV-D-Sys ", 0), 0u) << LogText();
}

// The same from an application that links the shared library: the exception is thrown in the
// program and caught in the library.
TEST(SinkChild, ExceptionOfAnApplicationsSinkStaysInTheLibrary)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the program and the DLL each link the C++ runtime, whose exceptions do not "
                    "pass from one into the other";
#else
    const std::string cfg = KOVTest::TempPath("sink_throw.cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nshowloc = 0\nenable = info\n");
    const KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_sink_throw"),
                                                         {}, {KOVTest::Set("KOVLOGCFG", cfg)});
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_NE(child.m_sOut.find("escaped=0 delivered=3\n"), std::string::npos) << child.m_sOut;
#endif
}

TEST_F(SinkTest, SinkRemovedByAnEarlierSinkIsNotCalledInTheSameDelivery)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info\n"), 0);
    Collector collector;
    int victim = 0;
    // Registered first, so that it is called first. It gets the address of victim, which is read
    // at the call and not now, so the id can be filled in after the next registration; no message
    // may be logged before that.
    m_aIds.push_back(KOVSysLogAddSink(RemovingSink, &victim, KOVSYSLOG_SINK_ALL));
    victim = Add(collector, KOVSYSLOG_SINK_ALL);
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).AddFandFlush("one");
    // The delivery has to check again, before calling a sink, that it is still registered: a list
    // copied at the start would give 1 here.
    EXPECT_EQ(collector.Count(), 0u);
}

TEST_F(SinkTest, ManyThreadsEachMessageOnceInTheLogfilesOrderWithItsThreadNumber)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"), 0);
    Collector collector;
    Add(collector, KOVSYSLOG_SINK_ALL);
    const int kThreads = 8;
    const int kMessages = 300;
    // Sized before the threads start, so that no element moves. A thread writes just its own
    // element and the test reads them after the joins, so no lock is needed.
    std::vector<unsigned> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &numbers] {
            numbers[t] = KOVSysLogThreadNumber();
            for (int n = 0; n < kMessages; ++n) {
                KOVSysLogMsg msg;
                msg.SetMessageType(C::eInfo).AddFandFlush("t%d n%d", t, n);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(collector.Count(), std::size_t(kThreads * kMessages));
    // Threads interleave differently on each run, but writing to the file and calling the sink
    // must happen as one step per message, or the two orders would drift apart.
    EXPECT_EQ(collector.LogTexts(), LogText());
    // Holds per thread the n its next message must carry: a lost, repeated or swapped message
    // makes the comparison below fail.
    std::vector<int> next(kThreads, 0);
    for (const Seen& seen : collector.m_aSeen) {
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(seen.m_sText.c_str(), "t%d n%d", &t, &n), 2) << seen.m_sText;
        // Both bounds are checked before t is used as an index.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(n, next[t]++);
        EXPECT_EQ(seen.m_nThread, numbers[t]);
    }
}

TEST_F(SinkTest, SinksComeAndGoWhileThreadsLogAndARemovedSinkIsCalledNoMore)
{
    // No device is on, so the busy messages go to the sinks alone.
    ASSERT_EQ(Apply("quiet = 1\nenable = info\n"), 0);
    std::atomic<bool> stop(false);
    std::vector<std::thread> threads;
    // Each logging thread lets the others run between its messages, so that the removals,
    // which wait for the emission lock, get their turn even under valgrind.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop] {
            while (!stop) {
                KOVSysLogMsg msg;
                msg.SetMessageType(C::eInfo).AddFandFlush("busy");
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < 100; ++round) {
        // Freed right after removal: a late call would be a use after free.
        Collector* collector = new Collector;
        const int id = KOVSysLogAddSink(Collector::Take, collector, KOVSYSLOG_SINK_ALL);
        ASSERT_GT(id, 0);
        // Waits for a first call, so that the removal meets a sink in active use and not one no
        // thread has noticed yet.
        while (collector->Count() == 0)
            std::this_thread::yield();
        ASSERT_EQ(KOVSysLogRemoveSink(id), 1);
        // Taken after the removal has returned. The yield then gives the loggers a chance to make
        // a late call, which would raise the count.
        const std::size_t atRemoval = collector->Count();
        std::this_thread::yield();
        EXPECT_EQ(collector->Count(), atRemoval);
        delete collector;
    }
    // Must come before the joins, as the logging loops end on nothing else.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
}
