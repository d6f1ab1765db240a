// SPDX-License-Identifier: MIT
// The message object: its buffer, the chain of live messages, the flush and its setters.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogString.h"
#include "KOVSysMemory.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Info and warning messages without location go to the log file; only info is wanted.
const char* const kInfoToFile = "quiet = 1\nenable = info\noutput = file\nshowloc = 0\n";

std::string Line(const std::string& text)
{
    return "KOV-I     " + text + "\n";
}

}  // namespace

TEST(KOVSysLogBuffer, GrowsInStepsOf500AndKeepsTheText)
{
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += static_cast<char>('a' + i % 26);

    for (std::size_t piece : {1u, 7u, 1200u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        KOVSysLogBuffer buffer(nullptr);
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.m_nSize, 500);
        const long before = g_nKOVSysMemAllocs;
        for (std::size_t from = 0; from < text.size(); from += piece) {
            const std::string part = text.substr(from, piece);
            if (piece == 1)
                buffer.Append(part[0]);
            else
                buffer.Append(part.c_str());
            const std::size_t written = from + part.size();
            const int expected = written < 500 ? 500 : written < 1000 ? 1000 : 1500;
            ASSERT_EQ(buffer.m_nSize, expected) << "after " << written << " characters";
            ASSERT_GE(buffer.m_nFree, 1);
        }
        EXPECT_EQ(g_nKOVSysMemAllocs - before, 2);
        buffer.Append('\0');
        EXPECT_EQ(buffer.Data(), text);
    }

    // A null text appends a zero character, which ends the text for its readers.
    KOVSysLogBuffer buffer(nullptr);
    buffer.Append("ab");
    buffer.Append(static_cast<const char*>(nullptr));
    buffer.Append("cd");
    EXPECT_TRUE(buffer.HasText());
    EXPECT_STREQ(buffer.Data(), "ab");
    buffer.Rewind();
    EXPECT_FALSE(buffer.HasText());
    EXPECT_EQ(buffer.m_nFree, 500);

    // A rewound block that could not grow may grow again.
    const std::string full(499, 'f');
    buffer.Append(full.c_str());
    {
        FailAllocation fail(1);
        buffer.Append("g");
    }
    buffer.Rewind();
    buffer.Append(text.c_str());
    buffer.Append('\0');
    EXPECT_EQ(buffer.Data(), text);
}

class KOVSysLogMessage : public KOVSysLogTest {};

TEST_F(KOVSysLogMessage, AddFKeepsTheFirst4999Characters)
{
    Apply(kInfoToFile);
    const std::string text(4990, 'x');
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo);
        msg.AddF("%s%s", text.c_str(), "0123456789");
        msg.AddF("|");
    }
    EXPECT_EQ(LogText(), Line(text + "012345678|"));
}

TEST_F(KOVSysLogMessage, OlderMessagesComeOutFirstAndEachOnce)
{
    Apply(kInfoToFile);
    {
        KOVSysLogMsg older;
        older.SetMessageType(KOVSysLogConfig::eInfo).AddF("older");
        {
            KOVSysLogMsg newer;
            newer.SetMessageType(KOVSysLogConfig::eInfo).AddF("newer");
            newer.Flush();
            EXPECT_EQ(LogText(), Line("older") + Line("newer"));
            newer.Flush();
            newer.AddF(" more");
            older.AddF(" more");
        }
        older.Flush();
    }
    EXPECT_EQ(LogText(), Line("older") + Line("newer"));

    // Nothing of the two is left on the chain.
    KOVSysLogMsg last;
    last.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("last");
    EXPECT_EQ(LogText(), Line("older") + Line("newer") + Line("last"));
}

TEST_F(KOVSysLogMessage, WantedMessageWithoutTextUsesUpItsEmission)
{
    Apply(kInfoToFile);
    {
        KOVSysLogMsg older;
        older.SetMessageType(KOVSysLogConfig::eInfo);
        KOVSysLogMsg newer;
        newer.SetMessageType(KOVSysLogConfig::eInfo).AddF("newer");
        newer.Flush();
        older.AddF("too late");
        older.Flush();
    }
    EXPECT_EQ(LogText(), Line("newer"));
}

TEST_F(KOVSysLogMessage, UnwantedMessageFlushesOlderOnesOnlyThroughFlush)
{
    Apply(kInfoToFile);
    KOVSysLogMsg older;
    older.SetMessageType(KOVSysLogConfig::eInfo).AddF("older");
    KOVSysLogMsg unwanted;
    unwanted.SetMessageType(KOVSysLogConfig::eWarning);
    unwanted.AddFandFlush("warning");
    EXPECT_EQ(LogText(), "");
    unwanted.Flush();
    EXPECT_EQ(LogText(), Line("older"));
}

TEST_F(KOVSysLogMessage, MessageUnwantedAtAFlushIsEmittedLater)
{
    Apply(kInfoToFile);
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddF("kept");
        msg.SetMessageType(KOVSysLogConfig::eWarning);
        msg.Flush();
        EXPECT_EQ(LogText(), "");
        // Wanted again, with the settings as they are now.
        KOVSysLogConfig::ParseLine("test", "enable = warning");
    }
    EXPECT_EQ(LogText(), "KOV-W     kept\n");
}

// A message keeps its answer to whether it is wanted while the settings stay the same; every
// change between its add and its flush is still seen, also one made by this thread's own edit
// of the working record, which publishes nothing until it ends.
TEST_F(KOVSysLogMessage, KeptDecisionSeesEveryChangeBetweenAddAndFlush)
{
    typedef KOVSysLogConfig C;
    const std::string infoOff = "quiet = 1\noutput = file\nshowloc = 0\n";
    const std::string appOff = std::string(kInfoToFile) + "info.deselect = App\n";
    KOVSysLocalLog app("App", "Mod", "Cls", "Fn");
    const struct {
        const char* m_pLabel;
        std::string m_sSettings;
        std::function<void(KOVSysLogMsg&)> m_fChange;
        const char* m_pLog;
    } cases[] = {
        {"type switched off", kInfoToFile, [](KOVSysLogMsg&) { C::EnableMessageType(C::eInfo, 0); },
         ""},
        {"type switched on", infoOff, [](KOVSysLogMsg&) { C::EnableMessageType(C::eInfo, 1); },
         "KOV-I-App  after\n"},
        {"type switched off by another thread", kInfoToFile,
         [](KOVSysLogMsg&) { std::thread([] { C::EnableMessageType(C::eInfo, 0); }).join(); },
         ""},
        {"source deselected", kInfoToFile,
         [](KOVSysLogMsg&) { C::ParseLine("test", "info.deselect = App"); }, ""},
        {"other type", kInfoToFile, [](KOVSysLogMsg& msg) { msg.SetMessageType(C::eWarning); }, ""},
        {"no context", appOff, [](KOVSysLogMsg& msg) { msg.SetContext(nullptr); },
         "KOV-I      after\n"},
        {"off in this thread's edit", kInfoToFile,
         [](KOVSysLogMsg& msg) {
             KOVSysLogSettingsEdit edit;
             edit.Get()->m_aTypeEnabled[C::eInfo] = 0;
             msg.Flush();
         },
         ""},
        {"on in this thread's edit", infoOff,
         [](KOVSysLogMsg& msg) {
             KOVSysLogSettingsEdit edit;
             edit.Get()->m_aTypeEnabled[C::eInfo] = 1;
             msg.AddF("in the edit");
             msg.Flush();
         },
         "KOV-I-App in the edit\n"},
        {"nothing changed", kInfoToFile, [](KOVSysLogMsg&) {}, "KOV-I-App added twice after\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        KOVTest::Remove(m_sLogfile);
        Apply(c.m_sSettings);
        {
            KOVSysLogMsg msg(nullptr, 0, C::eInfo, app);
            msg.AddF("added ");
            msg.AddF("twice");
            c.m_fChange(msg);
            msg.AddF(" after");
        }
        EXPECT_EQ(LogText(), c.m_pLog);
    }
}

// A message is built of one allocation (its buffer, which holds its first block and a short
// file name); after the first message of a thread, it comes from the storage that the
// destroyed messages left, and the heap serves none. A long file name has a block of its own.
TEST_F(KOVSysLogMessage, MessagesReuseTheStorageOfDestroyedOnes)
{
    Apply(kInfoToFile);
    KOVSysLocalLog app("App", "Mod", "Cls", "Fn");
    const std::string longName(300, 'n');
    auto build = [&](const char* file, long expected) {
        const long allocs = g_nKOVSysMemAllocs;
        const long heap = g_nKOVSysMemHeapAllocs;
        {
            KOVSysLogMsg msg(file, 1, KOVSysLogConfig::eWarning, app);
            msg.AddF("unwanted");
            EXPECT_STREQ(msg.GetFile(), file);
        }
        EXPECT_EQ(g_nKOVSysMemAllocs - allocs, expected) << file;
        return g_nKOVSysMemHeapAllocs - heap;
    };
    // The thread's first message also makes what the thread keeps for its messages.
    KOVSysLogMsg("first.cpp", 1, KOVSysLogConfig::eWarning, app).AddF("unwanted");
    EXPECT_EQ(build("second.cpp", 1), 0);
    EXPECT_EQ(build(longName.c_str(), 2), 1);
    EXPECT_EQ(build("third.cpp", 1), 0);
}

// Each allocation of a message that kept storage would serve still fails as it did when the
// heap served it, with the same outcome; the storage stays kept for the next message.
TEST_F(KOVSysLogMessage, MessageBuiltFromKeptStorageKeepsTheFailureRules)
{
    Apply("quiet = 1\nenable = info\noutput = file\nshowloc = 1\n");
    const std::string longName(300, 'n');
    const struct {
        const char* m_pFile;
        int m_nFailAt;
        std::string m_sLog;
    } cases[] = {
        {"kept.cpp", 1, ""},                                      // the buffer: silent
        {longName.c_str(), 2, "KOV-I     failing\n"},            // a long name: no location
        {"kept.cpp", 0, "KOV-I     kept.cpp(7)\n           failing\n"},  // none
        {longName.c_str(), 0, "KOV-I     " + longName + "(7)\n           failing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("allocation " + std::to_string(c.m_nFailAt));
        KOVTest::Remove(m_sLogfile);
        {
            KOVSysLogMsg warm("warm.cpp", 1, KOVSysLogConfig::eWarning, g_SysLocalLog);
        }
        g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + c.m_nFailAt;
        {
            KOVSysLogMsg msg;
            msg.SetAt(c.m_pFile, 7).SetMessageType(KOVSysLogConfig::eInfo);
            msg.AddF("failing");
        }
        g_nKOVSysMemFailAt = 0;
        EXPECT_EQ(LogText(), c.m_sLog);
        const long heap = g_nKOVSysMemHeapAllocs;
        KOVSysLogMsg("next.cpp", 8, KOVSysLogConfig::eWarning, g_SysLocalLog).AddF("unwanted");
        EXPECT_EQ(g_nKOVSysMemHeapAllocs, heap);
    }
}

// A thread that ends frees the storage it kept and lets go of the context it kept for its
// messages; the sanitizer and memcheck runs find any block left.
TEST_F(KOVSysLogMessage, ThreadThatEndsFreesItsKeptStorage)
{
    Apply(kInfoToFile);
    KOVSysLocalLog context("Thr", "Mod");
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            KOVSysLogMsg("thread.cpp", i, KOVSysLogConfig::eInfo, context).AddF("%d ", i);
    }).join();
    EXPECT_EQ(LogText(), "KOV-I-Thr 0\nKOV-I-Thr 1\nKOV-I-Thr 2\n");
    EXPECT_EQ(context.m_pPrivate->m_nRefs, 1);
}

// Messages in a thread-local object, which ends with its thread: one still live then, lent
// its context by the thread, and one built then. What they give back is freed with the rest
// of what the thread kept, and the context is let go of.
TEST_F(KOVSysLogMessage, MessagesEndingWithTheirThreadGiveBackWhatItKept)
{
#if defined(_WIN32)
    GTEST_SKIP() << "mingw runs thread-local destructors after the thread-local storage is gone";
#endif
    Apply(kInfoToFile);
    static KOVSysLocalLog* s_pContext = nullptr;
    KOVSysLocalLog context("Thr", "Mod");
    s_pContext = &context;
    struct LogsAtThreadEnd {
        ~LogsAtThreadEnd()
        {
            KOVSysLogMsg("end.cpp", 1, KOVSysLogConfig::eInfo, *s_pContext).AddF("last");
        }
        std::unique_ptr<KOVSysLogMsg> m_pLive;
    };
    std::thread([] {
        // Built after the thread's view of the settings, so that it ends before that view.
        KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eInfo);
        static thread_local LogsAtThreadEnd s_End;
        s_End.m_pLive.reset(new KOVSysLogMsg("live.cpp", 1, KOVSysLogConfig::eInfo, *s_pContext));
        s_End.m_pLive->AddF("live");
    }).join();
    s_pContext = nullptr;
    EXPECT_EQ(LogText(), "KOV-I-Thr live\nKOV-I-Thr last\n");
    EXPECT_EQ(context.m_pPrivate->m_nRefs, 1);
}

TEST_F(KOVSysLogMessage, UnwantedAddsFormatAndAllocateNothing)
{
    Apply(kInfoToFile);
    KOVSysLogMsg msg;
    msg.SetMessageType(KOVSysLogConfig::eWarning);
    // %n stores how many characters the formatting produced: only a formatting writes it.
    int formatted = -1;
    const long before = g_nKOVSysMemAllocs;
    msg.AddF("unwanted%n", &formatted);
    msg.AddFandFlush("unwanted%n", &formatted);
    msg.Flush();
    EXPECT_EQ(g_nKOVSysMemAllocs, before);
    EXPECT_EQ(formatted, -1);

    msg.SetMessageType(KOVSysLogConfig::eInfo);
    msg.AddF("wanted%n", &formatted);
    EXPECT_EQ(g_nKOVSysMemAllocs, before);  // the first block holds it
    EXPECT_EQ(formatted, 6);
}

TEST_F(KOVSysLogMessage, DebugMessageIsNeverEmitted)
{
    Apply("quiet = 1\nenable = all\noutput = all\nshowloc = 0\n");
    KOVTest::StdoutCapture console;
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eDebug).AddF("hidden");
        msg.AddFandFlush("hidden");
        msg.Flush();
        // Its buffer stayed empty: a flush as a wanted type writes nothing and uses it up.
        msg.SetMessageType(KOVSysLogConfig::eInfo).Flush();
        msg.AddF("too late");
    }
    EXPECT_EQ(console.Finish(), "");
    EXPECT_EQ(LogText(), "");
    Apply("quiet = 1\n");
}

TEST_F(KOVSysLogMessage, SetAtKeepsOrDropsTheFileName)
{
    KOVSysLocalLog context("App", "Mod", "Cls", "Fn");
    KOVSysLogMsg msg("first.cpp", 3, KOVSysLogConfig::eInfo, context);
    EXPECT_STREQ(msg.GetFile(), "first.cpp");
    EXPECT_EQ(msg.GetLine(), 3);
    msg.SetAt(nullptr, 12);
    EXPECT_STREQ(msg.GetFile(), "first.cpp");
    EXPECT_EQ(msg.GetLine(), 12);
    msg.SetAt("second.cpp", 13);
    EXPECT_STREQ(msg.GetFile(), "second.cpp");
    msg.SetAt("", 14);
    EXPECT_EQ(msg.GetFile(), nullptr);
    EXPECT_EQ(msg.GetLine(), 14);

    KOVSysLogMsg plain;
    plain.SetAt(nullptr, 5);
    EXPECT_EQ(plain.GetFile(), nullptr);
    EXPECT_EQ(plain.GetLine(), 5);
}

TEST_F(KOVSysLogMessage, SetContextTakesTheNewReferenceFirst)
{
    Apply("quiet = 1\nenable = info\noutput = file\n");
    KOVSysLocalLog first("App", "Mod", "Cls", "Fn");
    KOVSysLocalLog second("Other", "Mod", "Cls", "Fn");
    KOVSysLocalLogPrivate* record = first.m_pPrivate;
    ASSERT_NE(record, nullptr);
    ASSERT_NE(second.m_pPrivate, nullptr);
    // A count beyond the handle's is the message's reference, or the one this thread keeps
    // for its messages and lends them.
    typedef KOVSysLocalLogPrivate P;
    EXPECT_EQ(record->m_nRefs, 1);
    {
        KOVSysLogMsg msg(nullptr, 0, KOVSysLogConfig::eInfo, first);
        EXPECT_EQ(record->m_nRefs, 2);
        msg.SetContext(record).SetContext(first);
        EXPECT_EQ(record->m_nRefs, 2);
        msg.SetContext(second);
        EXPECT_EQ(record->m_nRefs, 1 + P::KeptByThisThread(record));
        EXPECT_EQ(second.m_pPrivate->m_nRefs, 2);
        msg.SetContext(nullptr);
        EXPECT_EQ(second.m_pPrivate->m_nRefs, 1 + P::KeptByThisThread(second.m_pPrivate));
        msg.SetContext(first);
    }
    EXPECT_EQ(record->m_nRefs, 1 + P::KeptByThisThread(record));

    // A message that holds the only reference keeps its record through setting it again.
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo);
        KOVSysLocalLogPrivate* own = nullptr;
        {
            KOVSysLocalLog scope("Own", "Mod", "Cls", "Fn");
            own = scope.m_pPrivate;
            msg.SetContext(scope);
        }
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->m_nRefs, 1);
        msg.SetContext(own);
        EXPECT_EQ(own->m_nRefs, 1);
        msg.AddF("alive");
    }
    EXPECT_EQ(LogText(), "KOV-I-Own Own::Mod::Cls::Fn\n          alive\n");
}

TEST_F(KOVSysLogMessage, MessageTypeAccessors)
{
    KOVSysLogMsg msg;
    EXPECT_EQ(msg.GetMessageType(), KOVSysLogConfig::eError);
    EXPECT_EQ(msg.GetFile(), nullptr);
    EXPECT_EQ(msg.GetLine(), 0);

    struct Case {
        int m_nType;
        const char* m_pName;
        const char* m_pLetter;
    };
    const Case cases[] = {
        {KOVSysLogConfig::eError, "Error", "E"},
        {KOVSysLogConfig::eDebug, "Debug", "D"},
        {KOVSysLogConfig::eModule, "Module", "M"},
        {KOVSysLogConfig::eUserInfo, "Unserinfo", "i"},
        {KOVSysLogConfig::eMissing, "Missing", "D"},
        {KOVSysLogConfig::eLast, "<eLast>", "D"},
        {KOVSysLogConfig::eInternal, "<unknown>", "D"},
        {42, "<unknown>", "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nType);
        const auto type = static_cast<KOVSysLogConfig::eMessageType>(c.m_nType);
        msg.SetMessageType(type);
        EXPECT_EQ(msg.GetMessageType(), type);
        EXPECT_STREQ(msg.GetMessageTypeStr(), c.m_pName);
        EXPECT_STREQ(msg.GetMessageTypeChar(), c.m_pLetter);
    }
}

TEST_F(KOVSysLogMessage, MessageDestroyedOutOfOrderLeavesTheChain)
{
    Apply(kInfoToFile);
    std::unique_ptr<KOVSysLogMsg> oldest(new KOVSysLogMsg);
    std::unique_ptr<KOVSysLogMsg> middle(new KOVSysLogMsg);
    std::unique_ptr<KOVSysLogMsg> newest(new KOVSysLogMsg);
    // The oldest holds text but is not wanted for now.
    oldest->SetMessageType(KOVSysLogConfig::eInfo).AddF("oldest");
    oldest->SetMessageType(KOVSysLogConfig::eWarning);
    middle->SetMessageType(KOVSysLogConfig::eInfo).AddF("middle");
    newest->SetMessageType(KOVSysLogConfig::eInfo).AddF("newest");

    middle.reset();
    EXPECT_EQ(LogText(), Line("middle"));

    // The newest still reaches the oldest.
    oldest->SetMessageType(KOVSysLogConfig::eInfo);
    newest->Flush();
    EXPECT_EQ(LogText(), Line("middle") + Line("oldest") + Line("newest"));

    // The oldest leaves from the end of the chain while the newest is alive.
    oldest.reset();
    newest->Flush();
    newest.reset();
    KOVSysLogMsg last;
    last.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("last");
    EXPECT_EQ(LogText(), Line("middle") + Line("oldest") + Line("newest") + Line("last"));
}

TEST_F(KOVSysLogMessage, MessageWithoutBufferObjectStaysSilent)
{
    // A buffer-less message is an error message: even that stays silent.
    Apply("quiet = 1\nenable = error, info\noutput = file\n");
    KOVSysLocalLog context("App", "Mod", "Cls", "Fn");
    ASSERT_NE(context.m_pPrivate, nullptr);
    {
        FailAllocation fail(1);
        KOVSysLogMsg msg("lost.cpp", 3, KOVSysLogConfig::eInfo, context);
        EXPECT_EQ(msg.GetMessageType(), KOVSysLogConfig::eError);
        EXPECT_EQ(msg.GetFile(), nullptr);
        EXPECT_EQ(msg.GetLine(), 0);
        EXPECT_EQ(context.m_pPrivate->m_nRefs, 1);
        msg.AddF("text");
        msg.AddFandFlush("text");
        msg.Flush();
    }
    EXPECT_EQ(LogText(), "");
}

// The first block and a short file name are inside the buffer: once a message is built, a
// text that fits its first block asks for no allocation, so none that fails can cut it.
TEST_F(KOVSysLogMessage, BufferHoldsTheFirstBlockAndAShortName)
{
    Apply("quiet = 1\nenable = info\noutput = file\nshowloc = 0\n");
    KOVSysLocalLog context("App", "Mod", "Cls", "Fn");
    {
        KOVSysLogMsg msg("kept.cpp", 3, KOVSysLogConfig::eInfo, context);
        const long before = g_nKOVSysMemAllocs;
        {
            FailAllocation fail(1);
            msg.SetAt("other.cpp", 4);
            msg.AddF("%s", std::string(499, 't').c_str());
        }
        EXPECT_EQ(g_nKOVSysMemAllocs, before);
        EXPECT_STREQ(msg.GetFile(), "other.cpp");
        EXPECT_EQ(msg.GetLine(), 4);
    }
    EXPECT_EQ(LogText(), "KOV-I-App " + std::string(499, 't') + "\n");
}

// A growth that failed ends the text's growth: the rest is dropped without a further attempt
// for each character (a long text would ask the heap once per character), and the text that
// fitted is emitted.
TEST_F(KOVSysLogMessage, FailedGrowthEndsTheTextWithoutAnotherAttempt)
{
    Apply(kInfoToFile);
    const std::string first(499, 'a');
    const std::string more(600, 'b');
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddF("%s", first.c_str());
        const long before = g_nKOVSysMemAllocs;
        {
            FailAllocation fail(1);
            msg.AddF("XYZ").AddF("%s", more.c_str());
            msg << more.c_str() << 'c';
        }
        EXPECT_EQ(g_nKOVSysMemAllocs - before, 1);
    }
    EXPECT_EQ(LogText(), Line(first));
}

// A short name is kept in the message's buffer; a long one needs a block of its own, and
// without it the message keeps the name and line it had.
TEST_F(KOVSysLogMessage, FailedFileNameStoresNeitherFileNorLine)
{
    const std::string longName(300, 'f');
    KOVSysLogMsg msg;
    {
        FailAllocation fail(1);
        msg.SetAt(longName.c_str(), 5);
    }
    EXPECT_EQ(msg.GetFile(), nullptr);
    EXPECT_EQ(msg.GetLine(), 0);
    msg.SetAt("file.cpp", 6);
    EXPECT_STREQ(msg.GetFile(), "file.cpp");
    EXPECT_EQ(msg.GetLine(), 6);
    {
        FailAllocation fail(1);
        msg.SetAt(longName.c_str(), 7);
    }
    EXPECT_STREQ(msg.GetFile(), "file.cpp");
    EXPECT_EQ(msg.GetLine(), 6);
    // A name moved within the kept room, a long name and back again, each read whole.
    msg.SetAt(msg.GetFile() + 1, 8);
    EXPECT_STREQ(msg.GetFile(), "ile.cpp");
    msg.SetAt(longName.c_str(), 9);
    EXPECT_EQ(msg.GetFile(), longName);
    msg.SetAt(msg.GetFile() + 290, 10);
    EXPECT_STREQ(msg.GetFile(), "ffffffffff");
}
