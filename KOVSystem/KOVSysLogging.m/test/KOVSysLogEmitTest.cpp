// SPDX-License-Identifier: MIT
// What an emitted message looks like and which devices receive it.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"
#include "KOVSysLogThread.h"
#include "KOVSysMemory.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Sends messages through KOVSysLogMsg, or straight through a KOVSysLogBuffer, and compares the
// exact bytes in the log file, on the captured console and, for a child process, in the debugger
// channel. A message goes out when its object is destroyed or flushed, so the tests close the
// scope of a message before they read a device. Apply sets the devices and the layout beforehand,
// and the file is removed between cases to keep their texts apart. Later tests make single
// allocations fail, or order two threads by hand, to pin down what is still written and which
// numbers are given.
typedef KOVSysLogConfig C;

// The width of the tag, with or without a framework in it. In the expected texts the line after a
// file and line number starts one blank further in, at 11.
const std::string kIndent(10, ' ');

// The message types used here have no trace lines of their own.
const char kBase[] = "quiet = 1\nenable = error, warning, info\n";

// Emit covers both ways to build a message. It returns after the message object is gone, so a
// caller may read the log at once.
class KOVSysLogEmit : public KOVSysLogTest {
protected:
    // Emits one message the way a module does, with or without a context.
    void Emit(C::eMessageType type, const char* framework, const char* file, int line,
              const char* text)
    {
        // The context is declared before the message and therefore outlives it: the destructor of
        // the message still needs the context's names when it writes the text.
        if (framework) {
            KOVSysLocalLog context(framework, "Viewer", "Canvas", "Paint");
            KOVSysLogMsg msg(file, line, type, context);
            msg.AddF("%s", text);
        } else {
            // Without a context the tag keeps its width, with blanks in place of the framework,
            // and no context line is written.
            KOVSysLogMsg msg;
            msg.SetAt(file, line).SetMessageType(type);
            msg.AddF("%s", text);
        }
    }
};

}  // namespace

TEST_F(KOVSysLogEmit, TagLocationAndContextLine)
{
    // Each case adds its settings to kBase and gives the complete text of the file after one
    // message.
    struct Case {
        const char* m_pName;
        const char* m_pSettings;
        C::eMessageType m_eType;
        const char* m_pFramework;  // null: no context
        const char* m_pFile;
        const char* m_pText;
        std::string m_sExpected;
    };
    const Case cases[] = {
        {"context and location", "", C::eError, "Sys", "canvas.cpp", "boom",
         "KOV-E-Sys canvas.cpp(7)\n           Sys::Viewer::Canvas::Paint\n" + kIndent + "boom\n"},
        {"location only", "", C::eError, nullptr, "canvas.cpp", "boom",
         "KOV-E     canvas.cpp(7)\n           boom\n"},
        {"reproducible location", "odtsyslog = 1\n", C::eError, "Sys", "canvas.cpp", "boom",
         "KOV-E-Sys <file>(<line>)\n           Sys::Viewer::Canvas::Paint\n" + kIndent + "boom\n"},
        {"reproducible, no context", "odtsyslog = 1\n", C::eWarning, nullptr, "canvas.cpp", "boom",
         "KOV-W     <file>(<line>)\n           boom\n"},
        {"location off", "showloc = 0\n", C::eInfo, "Sys", "canvas.cpp", "boom",
         "KOV-I-Sys boom\n"},
        {"context without file", "", C::eWarning, "App", nullptr, "boom",
         "KOV-W-App App::Viewer::Canvas::Paint\n" + kIndent + "boom\n"},
        {"framework cut to three", "", C::eInfo, "Framework", nullptr, "boom",
         "KOV-I-Fra Framework::Viewer::Canvas::Paint\n" + kIndent + "boom\n"},
        {"short framework padded", "", C::eInfo, "Q", nullptr, "boom",
         "KOV-I-Q   Q::Viewer::Canvas::Paint\n" + kIndent + "boom\n"},
        {"unnamed framework shows no context line", "", C::eInfo, "?ab", "canvas.cpp", "boom",
         "KOV-I-?ab canvas.cpp(7)\n           boom\n"},
        {"missing, location off", "showloc = 0\n", C::eMissing, "App", "canvas.cpp", "Zoom",
         "KOV-D-App MISSING at canvas.cpp(7)\n           App::Viewer::Canvas::Paint\n" + kIndent +
             "Zoom\n"},
        {"missing without file or context", "showloc = 0\n", C::eMissing, nullptr, nullptr, "Zoom",
         "KOV-D     MISSING at Zoom\n"},
        {"several lines", "showloc = 0\n", C::eInfo, nullptr, nullptr, "one\ntwo\n\nthree\n",
         "KOV-I     one\n" + kIndent + "two\n" + kIndent + "three\n"},
        {"leading newline leaves the tag alone", "showloc = 0\n", C::eInfo, nullptr, nullptr,
         "\nbody", "KOV-I     \n" + kIndent + "body\n"},
        {"only blanks", "showloc = 0\n", C::eInfo, nullptr, nullptr, "   ", "KOV-I     \n"},
        // This process's only thread is the first that writes a message.
        {"thread marker", "threadid = 1\n", C::eError, "Sys", "canvas.cpp", "boom",
         "KOV-E-Sys [T1] canvas.cpp(7)\n           Sys::Viewer::Canvas::Paint\n" + kIndent +
             "boom\n"},
        {"reproducible time stamp, then the marker",
         "odtsyslog = 1\ntimestamp = 1\nthreadid = 1\nshowloc = 0\n", C::eInfo, nullptr, nullptr,
         "boom", "KOV-I     [yyyy-mm-dd hh:mm:ss.mmm] [T1] boom\n"},
        {"reproducible time stamp in microseconds", "odtsyslog = 1\ntimestamp = 2\nshowloc = 0\n",
         C::eInfo, nullptr, nullptr, "boom", "KOV-I     [yyyy-mm-dd hh:mm:ss.uuuuuu] boom\n"},
        {"a timestamp value other than 2 writes milliseconds",
         "odtsyslog = 1\ntimestamp = 3\nshowloc = 0\n", C::eInfo, nullptr, nullptr, "boom",
         "KOV-I     [yyyy-mm-dd hh:mm:ss.mmm] boom\n"},
        // A control character in the framework would break the tag's line.
        {"control characters in the tag", "showloc = 0\n", C::eInfo, "\x1b\nA", nullptr, "boom",
         "KOV-I-??A boom\n"},
        {"delete in the tag", "showloc = 0\n", C::eInfo, "A\x7f", nullptr, "boom",
         "KOV-I-A?  boom\n"},
        {"tab and code 200 in the tag", "showloc = 0\n", C::eInfo, "\t\xC8", nullptr, "boom",
         "KOV-I-?\xC8  boom\n"},
    };
    for (const Case& c : cases) {
        KOVTest::Remove(m_sLogfile);
        // The settings of the case come last, after the common ones, and the line number is 7
        // throughout, as in "canvas.cpp(7)".
        Apply(std::string(kBase) + "output = file\n" + c.m_pSettings);
        Emit(c.m_eType, c.m_pFramework, c.m_pFile, 7, c.m_pText);
        EXPECT_EQ(LogText(), c.m_sExpected) << c.m_pName;
    }
}

// Notices and missing-code reports ignore the device switches: they go to the file, and to the
// console unless quiet is set. Ordinary messages do the opposite, following the switches and
// ignoring quiet.
TEST_F(KOVSysLogEmit, FixedRoutingOfNoticesAndMissingCode)
{
    struct Case {
        const char* m_pName;
        C::eMessageType m_eType;
        const char* m_pSettings;
        bool m_bConsole;
        bool m_bFile;
    };
    // The third and fifth cases have the same settings and differ in the type: with quiet = 1 and
    // the console on, the notice stays off the console and the info message appears there.
    const Case cases[] = {
        {"missing, every device off", C::eMissing, "quiet = 0\n", true, true},
        {"missing, quiet", C::eMissing, "quiet = 1\n", false, true},
        {"notice, quiet, console on", C::eInternal, "quiet = 1\noutput = console\n", false, true},
        {"notice, every device off", C::eInternal, "quiet = 0\n", true, true},
        {"info to the console, quiet", C::eInfo, "quiet = 1\noutput = console\n", true, false},
        {"info, every device off", C::eInfo, "quiet = 0\n", false, false},
    };
    for (const Case& c : cases) {
        KOVTest::Remove(m_sLogfile);
        Apply(std::string("enable = info\nshowloc = 0\n") + c.m_pSettings);
        // Notices and missing-code reports share the letter D; the words "MISSING at" tell them
        // apart.
        const std::string letter = c.m_eType == C::eInfo ? "I" : "D";
        const std::string prefix = c.m_eType == C::eMissing ? "MISSING at " : "";
        const std::string expected = "KOV-" + letter + "     " + prefix + "note\n";
        // The capture has to be in place before the message goes out, and Finish ends it before
        // the file is compared.
        KOVTest::StdoutCapture capture;
        Emit(c.m_eType, nullptr, nullptr, 0, "note");
        EXPECT_EQ(capture.Finish(), c.m_bConsole ? expected : "") << c.m_pName;
        EXPECT_EQ(LogText(), c.m_bFile ? expected : "") << c.m_pName;
    }
}

TEST_F(KOVSysLogEmit, ConsoleCopyIsWrappedAt79)
{
    Apply(std::string(kBase) + "output = console, file\nshowloc = 0\n");
    // The tag takes 10 of the 79 columns and leaves 69 for text, so 150 characters split into 69,
    // 69 and 12. The line end in the text is kept on both devices, but the file gets the long line
    // in one piece.
    const std::string text = std::string(150, 'x') + "\nend";
    KOVTest::StdoutCapture capture;
    Emit(C::eInfo, nullptr, nullptr, 0, text.c_str());
    EXPECT_EQ(capture.Finish(), "KOV-I     " + std::string(69, 'x') + "\n" + kIndent +
                                    std::string(69, 'x') + "\n" + kIndent + std::string(12, 'x') +
                                    "\n" + kIndent + "end\n");
    EXPECT_EQ(LogText(), "KOV-I     " + std::string(150, 'x') + "\n" + kIndent + "end\n");
}

// Setting the mode does not touch the file. The request is carried out by the first message that
// is routed to the file, and later ones append.
TEST_F(KOVSysLogEmit, ClearRequestEmptiesTheFileOnce)
{
    KOVTest::WriteText(m_sLogfile, "old\n");
    Apply(std::string(kBase) + "output = console, file\nshowloc = 0\nlogfilemode = clear\n");
    {
        // Keeps the console copies of these messages out of the output of the test program.
        KOVTest::StdoutCapture capture;
        // Not routed to the file: the request waits.
        C::EnableOut(C::eFile, 0);
        Emit(C::eInfo, nullptr, nullptr, 0, "console only");
        C::EnableOut(C::eFile, 1);
        // Neither the message for the console nor switching the file device back on has emptied
        // the file.
        EXPECT_EQ(LogText(), "old\n");
        Emit(C::eInfo, nullptr, nullptr, 0, "first");
        Emit(C::eInfo, nullptr, nullptr, 0, "second");
    }
    EXPECT_EQ(LogText(), "KOV-I     first\nKOV-I     second\n");

    // The counterpart: in append mode the old content survives the first message.
    KOVTest::WriteText(m_sLogfile, "old\n");
    Apply(std::string(kBase) + "output = file\nshowloc = 0\nlogfilemode = append\n");
    Emit(C::eInfo, nullptr, nullptr, 0, "added");
    EXPECT_EQ(LogText(), "old\nKOV-I     added\n");
}

// A notice is routed to the file whatever the switches say, so it takes the pending request with
// it even though there is no file to empty at that moment.
TEST_F(KOVSysLogEmit, ANoticeWithoutLogFileUsesUpTheClearRequest)
{
    KOVTest::WriteText(m_sLogfile, "old\n");
    Apply(std::string(kBase) + "output = file\nshowloc = 0\nlogfilemode = clear\n");
    C::SetLogfile("");
    // The unknown key is what makes the library write its notice, here while no log file is named.
    EXPECT_EQ(C::ParseLine("t", "no such key = 1"), C::eUnknownKey);
    // The name is back, but the request is spent: the next message is added after "old".
    C::SetLogfile(m_sLogfile.c_str());
    Emit(C::eInfo, nullptr, nullptr, 0, "appended");
    EXPECT_EQ(LogText(), "old\nKOV-I     appended\n");
}

TEST_F(KOVSysLogEmit, ABufferWithoutMessageIsRoutedByTheDeviceFlags)
{
    {
        // No message means no type to route by. With the devices off, as at this point, the text
        // goes nowhere.
        KOVSysLogBuffer buffer(nullptr);
        buffer.Append("lost");
        buffer.Emit(*KOVSysLogSettings::View());
    }
    EXPECT_EQ(LogText(), "");
    Apply(std::string(kBase) + "output = file\n");
    KOVSysLogBuffer buffer(nullptr);
    buffer.Append("orphan");
    buffer.Emit(*KOVSysLogSettings::View());
    // A buffer is written once: this second call adds nothing to the expected text, which holds a
    // single line. The "?" in the tag stands where the letter of the type would be, and the
    // appended text follows the fixed words without a separator.
    buffer.Emit(*KOVSysLogSettings::View());
    EXPECT_EQ(LogText(), "KOV-?     Internal error in loggingorphan\n");
}

TEST_F(KOVSysLogEmit, AFileThatCannotBeOpenedIsSkipped)
{
    Apply(std::string(kBase) + "output = console, file\nshowloc = 0\n");
    // A directory cannot be opened for writing as a file, which makes the open fail without
    // depending on access rights.
    C::SetLogfile(KOVTest::TempDir().c_str());
    KOVTest::StdoutCapture capture;
    Emit(C::eInfo, nullptr, nullptr, 0, "still shown");
    EXPECT_EQ(capture.Finish(), "KOV-I     still shown\n");
}

TEST_F(KOVSysLogEmit, BadInputIsHarmless)
{
    Apply(std::string(kBase) + "output = file\n");
    // A typed null pointer, so that the calls below pick the const char* overloads.
    const char* const none = nullptr;
    {
        // A null file gives no location and a null format adds nothing, while a streamed null
        // pointer is written as "(null)"; together with the two texts this makes "a(null)b".
        KOVSysLogMsg msg;
        msg.SetAt(none, 1).SetMessageType(C::eInfo);
        msg.AddF(none);
        msg.AddF("%s", "a");
        msg << none << "b";
    }
    {
        // Four null names still count as a context: the tag keeps its second hyphen before the
        // blanks, and the context line shrinks to its three separators, "::::::".
        KOVSysLocalLog unnamed(none, none, none, none);
        KOVSysLogMsg msg(none, 2, C::eInfo, unnamed);
        EXPECT_EQ(msg.GetFile(), nullptr);
        msg.AddF("c");
    }
    {
        KOVSysLogMsg msg;
        msg.SetAt("", 3).SetMessageType(C::eInfo);
        msg.AddF("d");
    }
    // One formatting holds at most 4999 characters.
    const std::string half(3000, 'x');
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(C::eInfo);
        // The two halves make 6000 characters, cut to 4999. The limit holds for one call and not
        // for the message, so the next AddF still adds its "|".
        msg.AddF("%s%s", half.c_str(), half.c_str()).AddF("|");
    }
    EXPECT_EQ(LogText(), "KOV-I     a(null)b\n"
                         "KOV-I-    ::::::\n" +
                             kIndent +
                             "c\n"
                             "KOV-I     d\n"
                             "KOV-I     " +
                             std::string(4999, 'x') + "|\n");
}

// Allocations of one message: its buffer, first block, file string and name, the joined text,
// the console copy and the two wrappings. Whichever fails, each device gets the message, the
// text unwrapped, or nothing.
TEST_F(KOVSysLogEmit, EveryFailedAllocationIsSafe)
{
    Apply(std::string(kBase) + "output = console, file\nshowloc = 0\n");
    KOVSysLocalLog context("App", "Viewer", "Canvas", "Paint");
    const std::string tag = "KOV-I-App ";
    struct Case {
        // What went in, what the console and the file get when nothing fails, and the form left
        // when the text could not be wrapped, which has no line end and has lost the leading
        // blanks.
        std::string m_sText;
        std::string m_sConsole;
        std::string m_sFile;
        std::string m_sUnwrapped;
    };
    // The leading blank takes a column on the console: tag 10, blank 1 and 68 characters fill the
    // 79, and the remaining 32 go to the next line.
    const Case cases[] = {
        {" " + std::string(100, 'x'),
         tag + " " + std::string(68, 'x') + "\n" + kIndent + std::string(32, 'x') + "\n",
         tag + " " + std::string(100, 'x') + "\n", tag + std::string(100, 'x')},
        {"  ", tag + "\n", tag + "\n", tag},
    };
    for (const Case& c : cases) {
        // Runs one message with the allocation numbered failAt failing, counted from 1; 0 lets
        // them all succeed. Returns the console text and the file text.
        const auto run = [&](long failAt) {
            KOVTest::Remove(m_sLogfile);
            KOVTest::StdoutCapture capture;
            // The hook compares with a running total, so the relative number is added to the
            // allocations made so far.
            g_nKOVSysMemFailAt = failAt ? g_nKOVSysMemAllocs + failAt : 0;
            {
                // The inner scope makes the message go out while the failure is still armed.
                KOVSysLogMsg msg("canvas.cpp", 3, C::eInfo, context);
                msg.AddF("%s", c.m_sText.c_str());
            }
            // Disarmed before the results are collected, so that a failure cannot hit the reading
            // of them.
            g_nKOVSysMemFailAt = 0;
            return std::make_pair(capture.Finish(), LogText());
        };
        // The clean run checks the normal output and also measures how many allocations there are,
        // which gives the loop below its upper end.
        const long before = g_nKOVSysMemAllocs;
        ASSERT_EQ(run(0), std::make_pair(c.m_sConsole, c.m_sFile));
        const long count = g_nKOVSysMemAllocs - before;
        // Without its own copy the console gets the file's text.
        const std::vector<std::string> console = {"", c.m_sConsole, c.m_sFile, c.m_sUnwrapped};
        // The empty text stands for a message that is lost altogether. Text wrapped for the
        // console is not in this list: it must not end up in the file.
        const std::vector<std::string> file = {"", c.m_sFile, c.m_sUnwrapped};
        for (long nth = 1; nth <= count; ++nth) {
            const auto out = run(nth);
            EXPECT_NE(std::find(console.begin(), console.end(), out.first), console.end())
                << "allocation " << nth << ", console: " << out.first;
            EXPECT_NE(std::find(file.begin(), file.end(), out.second), file.end())
                << "allocation " << nth << ", file: " << out.second;
        }
    }
}

// A message whose lines cannot be joined for want of memory (a long text when memory is
// short) still reaches the devices: its tag and markers, then its text; a notice says that
// its location was left out. Whichever allocation of the emission fails, the text is there.
TEST_F(KOVSysLogEmit, MessageWithoutMemoryForItsJoinedLinesKeepsItsText)
{
    Apply(std::string(kBase) + "output = file\nshowloc = 1\nthreadid = 1\n");
    KOVSysLocalLog context("App", "Viewer", "Canvas", "Paint");
    // Asks the library for this thread's number instead of assuming 1, as other threads may have
    // taken numbers before.
    const std::string marker = "[T" + std::to_string(KOVSysLogThreadNumber()) + "] ";
    // Long enough that its lines are joined in a block of their own, not on the stack.
    const std::string shapes = "3 shapes" + std::string(1200, '.');
    // Writes one message into an empty file, with the failure limited to its emission.
    const auto emit = [&](long failAt) {
        KOVTest::Remove(m_sLogfile);
        KOVSysLogMsg msg("canvas.cpp", 3, C::eInfo, context);
        msg.AddF("drawn\n%s", shapes.c_str());
        // Created after the text has been added, so that allocation 1 is the first of Flush and
        // not one that builds the message. It is also destroyed before the message.
        FailAllocation fail(failAt);
        msg.Flush();
    };
    const long before = g_nKOVSysMemAllocs;
    emit(0);
    // The difference includes the allocations that build the message, so it is at least as large
    // as the number made by the emission, and the loop below misses none of those.
    const long count = g_nKOVSysMemAllocs - before;
    EXPECT_EQ(LogText(), "KOV-I-App " + marker +
                             "canvas.cpp(3)\n           App::Viewer::Canvas::Paint\n" + kIndent +
                             "drawn\n" + kIndent + shapes + "\n");

    // The joined lines are the emission's first allocation.
    emit(1);
    const std::string log = LogText();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The notice must follow directly after the message.
    EXPECT_EQ(log.rfind("KOV-I-App " + marker + "drawn\n" + kIndent + shapes + "\nKOV-D-Sys ", 0),
              0u)
        << log;
    // The count covers the text of the caller without tag or marker: 6 for "drawn" and its line
    // end plus 1208 for the shapes gives 1214.
    EXPECT_NE(log.find("\n" + kIndent +
                       "Logmsg: no memory for a message of " + std::to_string(6 + shapes.size()) +
                       " characters - written without its location.\n"),
              std::string::npos)
        << log;
    // Allocation 1 has been checked in detail above. For the others the text has to be present,
    // whatever else is missing around it.
    for (long nth = 2; nth <= count; ++nth) {
        emit(nth);
        EXPECT_NE(LogText().find(shapes), std::string::npos) << "allocation " << nth;
    }
}

// A thread takes its number when a record first shows it: trace lines written while no marker
// is asked for take none, so a thread that logs later with the marker on counts after the
// threads that showed theirs meanwhile.
TEST_F(KOVSysLogEmit, TraceLinesWithoutTheMarkerTakeNoThreadNumber)
{
    Apply(std::string(kBase) + "enable = enter, leave\noutput = file\nshowloc = 0\n");
    std::mutex mutex;
    std::condition_variable changed;
    // Orders the threads: 1 means the tracer has written its trace lines, 2 that the other
    // thread's message is out.
    int phase = 0;
    std::thread tracer([&] {
        // A temporary, destroyed at the end of the statement, so the Enter and the Leave line are
        // both written before phase becomes 1.
        KOVSysLocalLog("App", "Viewer", "Canvas", "Paint");
        std::unique_lock<std::mutex> lock(mutex);
        phase = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return phase == 2; });
        // Released before logging, so the message is written without holding the test's mutex.
        lock.unlock();
        KOVSysLogMsg(nullptr, 0, C::eInfo, g_SysLocalLog).AddF("tracer");
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return phase == 1; });
    }
    // The marker is switched on while the tracer waits, after its trace lines and before either
    // message.
    Apply(std::string(kBase) + "output = file\nshowloc = 0\nthreadid = 1\n");
    // Joined at once, so "other" has been written and has its number before the tracer may go on.
    std::thread([] { KOVSysLogMsg(nullptr, 0, C::eInfo, g_SysLocalLog).AddF("other"); }).join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        phase = 2;
        changed.notify_all();
    }
    tracer.join();
    const std::string log = LogText();
    // Picks the two messages with their numbers. The trace lines were written without a marker and
    // do not match.
    const std::regex marker(R"(\[T(\d+)\] (other|tracer))");
    std::vector<std::pair<std::string, int>> numbers;
    for (std::sregex_iterator it(log.begin(), log.end(), marker), end; it != end; ++it)
        numbers.emplace_back((*it)[2], std::stoi((*it)[1]));
    ASSERT_EQ(numbers.size(), 2u) << log;
    EXPECT_EQ(numbers[0].first, "other");
    // Had the trace lines taken a number, the tracer would hold the smaller one, since it ran
    // first.
    EXPECT_GT(numbers[1].second, numbers[0].second) << log;
}

// The helper logs an info message, a warning with a context and a missing-code report.
TEST(KOVSysLogEmitChild, EveryDeviceReceivesTheSameBytes)
{
    const std::string logfile = KOVTest::TempPath("emit_child.log");
    const std::string cfg = KOVTest::TempPath("emit_child.cfg");
    KOVTest::WriteText(cfg,
                       "quiet = 1\nenable = info, warning\noutput = all\nfile = " + logfile + "\n");
    // Tags and texts alternate, as they are handed to the debugger on Windows; the other devices
    // are compared with the pieces joined together.
    const std::vector<std::string> pieces = {
        "KOV-I     ",
        "paint.cpp(12)\n           drawn 3 shapes\n",
        "KOV-W-App ",
        "paint.cpp(40)\n           App::Viewer::Canvas::Paint\n" + kIndent + "first line\n" +
            kIndent + "second line\n",
        "KOV-D-App ",
        "MISSING at paint.cpp(41)\n           App::Viewer::Canvas::Paint\n" + kIndent +
            "Canvas::Zoom\n",
    };
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    // Quiet: the missing-code report stays off the console.
    const std::string console = pieces[0] + pieces[1] + pieces[2] + pieces[3];

    KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_emit"), {},
                                                   {KOVTest::Set("KOVLOGCFG", cfg)});
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(child.m_sOut, console);
    // The file has the missing-code report too, which quiet keeps from the console.
    EXPECT_EQ(KOVTest::ReadText(logfile), all);
    EXPECT_EQ(child.DebugText(), all);
#if defined(_WIN32)
    // One debugger string for the tag, one for the text.
    EXPECT_EQ(child.m_aDebug, pieces);
#endif
}

TEST_F(KOVSysLogEmit, TimeStampIsTheLocalTimeWithMilliseconds)
{
    Apply(std::string(kBase) + "output = file\nshowloc = 0\ntimestamp = 1\n");
    Emit(C::eInfo, nullptr, nullptr, 0, "stamped");
    // Checks the shape of the stamp with three digits after the point; whether it shows the right
    // time is left to the test of the running clock.
    static const std::regex stamped(
        "KOV-I     \\[20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:"
        "[0-6][0-9]\\.[0-9]{3}\\] stamped\n");
    EXPECT_TRUE(std::regex_match(LogText(), stamped)) << LogText();
}

// The local time of a second as the marker writes it, "YYYY-MM-DD hh:mm:ss".
std::string LocalSecond(std::time_t seconds)
{
    std::tm local = {};
#if defined(_WIN32)
    // The two platforms take the arguments in opposite order. Both functions fill the caller's
    // structure instead of a shared one.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // Room for the 19 characters of the format and the terminating null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The part of the marker up to the second is made once a second: messages of two seconds, the
// second one's made as soon as its second began, each show the local time of its call.
TEST_F(KOVSysLogEmit, TimeStampFollowsTheClockFromSecondToSecond)
{
    Apply(std::string(kBase) + "output = file\nshowloc = 0\ntimestamp = 1\n");
    // The clock just before and just after each call; the index is the number in the message text.
    std::vector<std::pair<std::time_t, std::time_t>> around;
    for (int message = 0; message < 3; ++message) {
        const std::time_t first = std::time(nullptr);
        // The later messages wait for the next second to begin.
        std::time_t before = first;
        // Spins until the clock shows a new second and leaves that second in before. Message 0
        // skips the wait, since the short-circuit leaves before equal to first.
        while (message > 0 && (before = std::time(nullptr)) == first)
            std::this_thread::yield();
        Emit(C::eInfo, nullptr, nullptr, 0, ("second " + std::to_string(message)).c_str());
        around.emplace_back(before, std::time(nullptr));
    }
    // The first group is the stamp up to the second, the other the number of the message.
    static const std::regex marker("\\[([0-9-]+ [0-9:]+)\\.[0-9]{3}\\] second ([0-9])");
    const std::string log = LogText();
    std::size_t lines = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), marker), end; it != end; ++it, ++lines) {
        // Uses at, so a number that was not sent throws instead of reading past the vector.
        const std::pair<std::time_t, std::time_t>& call = around.at(std::stoul((*it)[2].str()));
        const std::string shown = (*it)[1].str();
        // The second may change during the call, so the time on either side of it is accepted.
        EXPECT_TRUE(shown == LocalSecond(call.first) || shown == LocalSecond(call.second))
            << shown << " in " << log;
    }
    // Without this count, a log with no matching line would pass, as the loop would not run at
    // all.
    EXPECT_EQ(lines, 3u) << log;
}

TEST_F(KOVSysLogEmit, TimeStampTwoIsTheLocalTimeWithMicroseconds)
{
    Apply(std::string(kBase) + "output = file\nshowloc = 0\ntimestamp = 2\n");
    Emit(C::eInfo, nullptr, nullptr, 0, "stamped");
    // The same shape with six digits after the point instead of three.
    static const std::regex stamped(
        "KOV-I     \\[20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:"
        "[0-6][0-9]\\.[0-9]{6}\\] stamped\n");
    EXPECT_TRUE(std::regex_match(LogText(), stamped)) << LogText();
}
