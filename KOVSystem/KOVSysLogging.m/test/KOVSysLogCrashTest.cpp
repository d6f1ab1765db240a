// SPDX-License-Identifier: MIT
// The crash record: a child that fails on purpose writes one last notice, naming the signal
// or exception and the failing function, to its log file and debugger channel, and ends just
// as it ends without the record.
#include "KOVSysLogTestFixture.h"

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#  include <csignal>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

using C = KOVSysLogConfig;

struct CrashKind {
    const char* m_pKind;
    const char* m_pFunction;
    const char* m_pRecord;  // the first line of the record, after the tag
};

#if defined(_WIN32)
// abort() ends a Windows process through the C runtime, without an exception to record.
const CrashKind kKinds[] = {
    {"segv", "KOVTestCrashSegv",
     "Unhandled exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION): the process ends."},
    {"fpe", "KOVTestCrashFpe",
     "Unhandled exception 0xC0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO): the process ends."},
    {"ill", "KOVTestCrashIll",
     "Unhandled exception 0xC000001D (EXCEPTION_ILLEGAL_INSTRUCTION): the process ends."},
    {"raise", "KOVTestCrashRaise", "Unhandled exception 0xE0000123 (exception): the process ends."},
};
// The module and function of the failing instruction, as the first frame names them.
const std::string kFramePrefix = "          #00 0x";
std::string FrameName(const char* function)
{
    return "kovtest_crash.exe!" + std::string(function) + "+0x";
}
#else
const CrashKind kKinds[] = {
    {"segv", "KOVTestCrashSegv", "Fatal signal SIGSEGV (11): the process ends."},
    {"bus", "KOVTestCrashBus", "Fatal signal SIGBUS (7): the process ends."},
    {"fpe", "KOVTestCrashFpe", "Fatal signal SIGFPE (8): the process ends."},
    {"ill", "KOVTestCrashIll", "Fatal signal SIGILL (4): the process ends."},
    {"abort", "KOVTestCrashAbort", "Fatal signal SIGABRT (6): the process ends."},
};
const std::string kFramePrefix = "          ";
std::string FrameName(const char* function)
{
    return "(" + std::string(function) + "+0x";
}
#endif

const std::string kBefore = "KOV-I     before the crash\n";

// A sanitizer of the test build keeps its hands off the fatal signals, which are the child's
// to fail with: otherwise it reports each as a finding and ends the process itself.
KOVTest::EnvVar SanitizerLeavesSignals(const char* name)
{
    const char* options = std::getenv(name);
    return KOVTest::Set(name, std::string(options ? options : "") +
                                  " handle_segv=0 handle_sigbus=0 handle_sigfpe=0 "
                                  "handle_sigill=0 handle_abort=0");
}

struct CrashRun {
    KOVTest::ChildResult m_Child;
    std::string m_sLog;
};

// The helper under settings that log info messages to a file of the run's own, or to log (a
// log that is no regular file is not read); before stands before the line that names the
// file, settings after it.
CrashRun RunCrash(const std::string& kind, const std::string& settings, const char* how = "",
                  std::string log = "", const std::string& before = "")
{
    static int s_nRun = 0;
    const std::string stem = "crash" + std::to_string(++s_nRun);
    const bool own = log.empty();
    if (own)
        log = KOVTest::TempPath(stem + ".log");
    const std::string cfg = KOVTest::TempPath(stem + ".cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nshowloc = 0\nenable = info\noutput = file\n" + before +
                                "file = " + log + "\n" + settings);
    CrashRun run;
    run.m_Child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_crash"), {kind, how},
                                    {KOVTest::Set("KOVLOGCFG", cfg),
                                     SanitizerLeavesSignals("ASAN_OPTIONS"),
                                     SanitizerLeavesSignals("TSAN_OPTIONS")},
                                    "", false);
    if (own)
        run.m_sLog = KOVTest::ReadText(log);
    return run;
}

// The record: its first line, then the frames, one of which names the failing function.
void ExpectRecord(const std::string& text, const CrashKind& kind, const std::string& line = "")
{
    const std::string head =
        "KOV-D-Sys " + (line.empty() ? std::string(kind.m_pRecord) : line) + " Backtrace:\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const std::string frames = text.substr(head.size());
    EXPECT_EQ(frames.substr(0, kFramePrefix.size()), kFramePrefix) << frames;
    EXPECT_NE(frames.find(FrameName(kind.m_pFunction)), std::string::npos) << frames;
    EXPECT_EQ(frames.back(), '\n');
}

// What kovlog reports when the one message it skipped is the file's last, cut short.
bool OnlyTheLastMessageCutShort(const std::string& errors)
{
    const std::string cut = ": message cut short at the end of the file, skipped\n";
    return errors.find('\n') + 1 == errors.size() && errors.size() > cut.size() &&
           errors.compare(errors.size() - cut.size(), cut.size(), cut) == 0;
}

}  // namespace

TEST(KOVSysLogCrash, EachFailureWritesItsRecordAndEndsTheProcessAsWithout)
{
    for (const CrashKind& kind : kKinds) {
        SCOPED_TRACE(kind.m_pKind);
        const CrashRun without = RunCrash(kind.m_pKind, "");
        const CrashRun with = RunCrash(kind.m_pKind, "crashlog = 1\n");
        EXPECT_NE(without.m_Child.m_nExit, 3);  // it did fail
        EXPECT_EQ(with.m_Child.m_nExit, without.m_Child.m_nExit);
        EXPECT_EQ(without.m_sLog, kBefore);
        ASSERT_EQ(with.m_sLog.substr(0, kBefore.size()), kBefore);
        ExpectRecord(with.m_sLog.substr(kBefore.size()), kind);
        // On Windows the filter runs only in a process without a debugger, whose debugger
        // channel the test cannot read; on POSIX the channel is standard error.
        if (!with.m_Child.m_aDebug.empty())
            ExpectRecord(with.m_Child.DebugText(), kind);
    }
}

TEST(KOVSysLogCrash, ExportedCallSwitchesTheRecordOnAndTheDirectiveOff)
{
    const CrashKind& segv = kKinds[0];
    const CrashRun called = RunCrash(segv.m_pKind, "", "call");
    ASSERT_EQ(called.m_sLog.substr(0, kBefore.size()), kBefore);
    ExpectRecord(called.m_sLog.substr(kBefore.size()), segv);

    const CrashRun off = RunCrash(segv.m_pKind, "crashlog = 1\ncrashlog = 0\n");
    EXPECT_EQ(off.m_sLog, kBefore);
}

TEST(KOVSysLogCrash, CrashBeforeAnyMessageGoesToTheNamedLogfile)
{
    const CrashRun silent = RunCrash(kKinds[0].m_pKind, "crashlog = 1\n", "silent");
    ExpectRecord(silent.m_sLog, kKinds[0]);
    // The directive may stand before the line that names the file, as any other may.
    const CrashRun first = RunCrash(kKinds[0].m_pKind, "", "silent", "", "crashlog = 1\n");
    ExpectRecord(first.m_sLog, kKinds[0]);
}

#if !defined(_WIN32)

// The first line of a record whose signal goes on to an earlier handler of the application,
// which may let the process go on.
std::string PassedOn(const CrashKind& kind)
{
    std::string line = kind.m_pRecord;
    return line.replace(line.find("the process ends."), 17, "passed to the earlier handler.");
}

// Before any message the record opens the named log file as the library opens it: a FIFO
// without a reader is not waited for, and a symlink planted in a shared directory is not
// followed. The record still reaches standard error, and the process ends as without it.
TEST(KOVSysLogCrash, CrashBeforeAnyMessageOpensTheLogfileSafely)
{
    const std::string dir = KOVTest::TempPath("crash_open");
    KOVTest::Remove(dir);
    KOVTest::MakeDir(dir);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);  // as /tmp
    const std::string victim = KOVTest::TempPath("crash_victim.txt");
    KOVTest::WriteText(victim, "precious\n");
    const std::string fifo = dir + "/fifo.log";
    const std::string link = dir + "/link.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const int segv = RunCrash(kKinds[0].m_pKind, "").m_Child.m_nExit;
    for (const std::string& log : {fifo, link}) {
        SCOPED_TRACE(log);
        const CrashRun run = RunCrash(kKinds[0].m_pKind, "crashlog = 1\n", "silent", log);
        EXPECT_EQ(run.m_Child.m_nExit, segv);
        ExpectRecord(run.m_Child.DebugText(), kKinds[0]);
    }
    EXPECT_EQ(KOVTest::ReadText(victim), "precious\n");
}

// An application handler installed before the record gets what it gets without it: a fault
// with the kernel's siginfo (its code and address), a sent signal as sent.
TEST(KOVSysLogCrash, EarlierHandlerGetsTheSignalsOwnInformation)
{
    for (const CrashKind& kind : kKinds) {
        SCOPED_TRACE(kind.m_pKind);
        const CrashRun without = RunCrash(kind.m_pKind, "", "prior");
        const CrashRun with = RunCrash(kind.m_pKind, "", "prior call");
        EXPECT_EQ(without.m_Child.m_nExit, 4);
        EXPECT_EQ(with.m_Child.m_nExit, 4);
        const std::string code = without.m_Child.m_sOut.substr(0, without.m_Child.m_sOut.find(' '));
        EXPECT_EQ(with.m_Child.m_sOut.substr(0, code.size() + 1), code + " ");
        // Only abort sends its signal; the faults come from their instructions.
        EXPECT_EQ(code == "si_code=" + std::to_string(SI_TKILL),
                  std::string(kind.m_pKind) == "abort")
            << code;
        ExpectRecord(with.m_sLog.substr(kBefore.size()), kind, PassedOn(kind));
    }
    EXPECT_EQ(RunCrash("segv", "", "prior call").m_Child.m_sOut, "si_code=1 si_addr=0\n");
}

// A fatal signal the application recovers from (its handler, installed before the record,
// jumps back) leaves the record in place for a later one: the abort afterwards is recorded
// too and ends the process as without the record.
TEST(KOVSysLogCrash, FailureAfterARecoveredOneIsRecordedToo)
{
    const CrashRun without = RunCrash("abort", "", "recover");
    const CrashRun with = RunCrash("abort", "", "recover call");
    EXPECT_EQ(without.m_Child.m_nExit, 128 + SIGABRT);
    EXPECT_EQ(with.m_Child.m_nExit, 128 + SIGABRT);
    const std::string log = with.m_sLog.substr(kBefore.size());
    const std::string second = "KOV-D-Sys Fatal signal SIGABRT";
    const std::size_t at = log.find(second);
    ASSERT_NE(at, std::string::npos) << log;
    ExpectRecord(log.substr(0, at), kKinds[0], PassedOn(kKinds[0]));
    ExpectRecord(log.substr(at), kKinds[4]);
}

// A second fault after the application recovered from the first is recorded as well (its
// handler, installed before the record, ends the process the second time): each record says
// that the earlier handler decides, as the process may go on.
TEST(KOVSysLogCrash, SecondFaultAfterARecoveredOneIsRecordedToo)
{
    const CrashRun without = RunCrash("segv", "", "recover");
    const CrashRun with = RunCrash("segv", "", "recover call");
    EXPECT_EQ(without.m_Child.m_nExit, 128 + SIGSEGV);
    EXPECT_EQ(with.m_Child.m_nExit, 128 + SIGSEGV);
    const std::string log = with.m_sLog.substr(kBefore.size());
    const std::string head = "KOV-D-Sys " + PassedOn(kKinds[0]);
    const std::size_t second = log.find(head, 1);
    ASSERT_NE(second, std::string::npos) << log;
    ExpectRecord(log.substr(0, second), kKinds[0], PassedOn(kKinds[0]));
    ExpectRecord(log.substr(second), kKinds[0], PassedOn(kKinds[0]));
}

#  if defined(__x86_64__)
// A fault inside the handler (the backtrace of an abort whose stack is broken) ends the
// process at once, as the abort would have, with the record's first line written.
TEST(KOVSysLogCrash, FaultInsideTheHandlerEndsTheProcessAsTheSignalWould)
{
    const CrashRun without = RunCrash("unwind", "");
    const CrashRun with = RunCrash("unwind", "crashlog = 1\n");
    EXPECT_EQ(without.m_Child.m_nExit, 128 + SIGABRT);
    EXPECT_EQ(with.m_Child.m_nExit, 128 + SIGABRT);
    const std::string head = "KOV-D-Sys " + std::string(kKinds[4].m_pRecord) + " Backtrace:\n";
    EXPECT_EQ(with.m_sLog.substr(0, kBefore.size() + head.size()), kBefore + head) << with.m_sLog;
}
#  endif

// A stack overflow on a thread other than the one that switched the record on (a thread that
// logged) is recorded, and the process ends as without the record. (Not on Windows: Wine runs
// no unhandled-exception filter for a stack overflow and ends only the thread.)
TEST(KOVSysLogCrash, StackOverflowOnAnotherThreadIsRecorded)
{
    const CrashKind overflow = {"overflow", "KOVTestCrashRecurse",
                                "Fatal signal SIGSEGV (11): the process ends."};
    const CrashRun without = RunCrash(overflow.m_pKind, "");
    const CrashRun with = RunCrash(overflow.m_pKind, "crashlog = 1\n");
    EXPECT_NE(without.m_Child.m_nExit, 3);
    EXPECT_EQ(with.m_Child.m_nExit, without.m_Child.m_nExit);
    const std::string before = kBefore + "KOV-I     overflow thread\n";
    ASSERT_EQ(with.m_sLog.substr(0, before.size()), before) << with.m_sLog;
    ExpectRecord(with.m_sLog.substr(before.size()), overflow);
}

#endif

// While 8 threads log, the record of the main thread's fault is one whole message among
// theirs, with its frames, as kovlog reads it; 20 runs. The system may cut short the write of
// a thread that logs as the process is ended: only that last message may be skipped.
TEST(KOVSysLogCrash, RecordWhileThreadsLogReadsBackAsOneMessage)
{
    const CrashKind& segv = kKinds[0];
    const std::string head = "KOV-D-Sys " + std::string(segv.m_pRecord) + " Backtrace:";
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const std::string log = KOVTest::TempPath("crash_threads.log");
        KOVTest::Remove(log);
        RunCrash(segv.m_pKind, "crashlog = 1\n", "threads", log);
        const KOVTest::ChildResult read =
            KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), {"read", log}, {}, "", false);
        EXPECT_TRUE(read.m_nExit == 0 || OnlyTheLastMessageCutShort(read.m_sErr)) << read.m_sErr;
        int records = 0;
        std::size_t end = 0;
        for (std::size_t at = 0; at < read.m_sOut.size(); at = end + 1) {
            end = read.m_sOut.find('\n', at);
            const std::string message = read.m_sOut.substr(at, end - at);
            if (message.find("Fatal signal") == std::string::npos &&
                message.find("Unhandled exception") == std::string::npos)
                continue;
            ++records;
            EXPECT_NE(message.find(std::string(segv.m_pRecord) + " Backtrace:\\n"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(FrameName(segv.m_pFunction)), std::string::npos) << message;
        }
        EXPECT_EQ(records, 1) << KOVTest::ReadText(log);
    }
}

// With the background writer, the messages still queued at the failure are written before
// the record, every one in the order of the calls; and the record among threads that log in
// the background reads back as one message, as without it.
TEST(KOVSysLogCrash, QueuedMessagesAreWrittenBeforeTheRecord)
{
    const CrashKind& segv = kKinds[0];
    const CrashRun run = RunCrash(segv.m_pKind, "crashlog = 1\nbackground = 1\n", "many");
    std::string expected = kBefore;
    for (int i = 0; i < 2000; ++i)
        expected += "KOV-I     queued " + std::to_string(i) + "\n";
    ASSERT_EQ(run.m_sLog.substr(0, expected.size()), expected);
    ExpectRecord(run.m_sLog.substr(expected.size()), segv);
}

TEST(KOVSysLogCrash, RecordWhileThreadsLogInTheBackgroundReadsBackAsOneMessage)
{
    const CrashKind& segv = kKinds[0];
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const std::string log = KOVTest::TempPath("crash_bg_threads.log");
        KOVTest::Remove(log);
        RunCrash(segv.m_pKind, "crashlog = 1\nbackground = 1\n", "threads", log);
        const KOVTest::ChildResult read =
            KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), {"read", log}, {}, "", false);
        EXPECT_TRUE(read.m_nExit == 0 || OnlyTheLastMessageCutShort(read.m_sErr)) << read.m_sErr;
        std::size_t records = 0;
        for (std::size_t at = 0; (at = read.m_sOut.find(segv.m_pRecord, at)) != std::string::npos;
             ++at)
            ++records;
        EXPECT_EQ(records, 1u) << KOVTest::ReadText(log);
    }
}

TEST_F(KOVSysLogTest, DumpShowsTheCrashRecordOnlyWhenOn)
{
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\noutput = file\n"), 0);
    EXPECT_EQ(C::EnableCrashLog(1), 0);
    EXPECT_EQ(C::IsCrashLogEnabled(), 1);
    C::DumpSettings();
    EXPECT_EQ(C::EnableCrashLog(0), 1);
    const std::string on = LogText();
    EXPECT_NE(on.find("\n            Crash record: on\n"), std::string::npos) << on;

    KOVTest::Remove(m_sLogfile);
    C::DumpSettings();
    EXPECT_EQ(LogText().find("Crash record"), std::string::npos);
    EXPECT_EQ(C::IsCrashLogEnabled(), 0);
}
