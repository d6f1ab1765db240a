// SPDX-License-Identifier: MIT
// Trace contexts: the four source names, the shared record, and the Enter, Leave and
// Module-loaded lines with their nesting depth.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLocalLogPrivate.h"
#include "KOVSysMemory.h"

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

typedef KOVSysLocalLogPrivate P;
typedef KOVSysLogConfig C;

// The tests build contexts in nested blocks under settings given as text, then compare the whole
// log file, the thread's nesting depth and the record's reference count. Where a block closes is
// therefore part of a test: the Leave line and the release of a handle's reference happen there.
class KOVSysLocalLogTest : public KOVSysLogTraceTest {
protected:
    void TearDown() override
    {
        // Disarmed before the base class cleans up, so that a test which ended early with a
        // failure still armed does not make an allocation fail here or in the next test.
        g_nKOVSysMemFailAt = 0;
        KOVSysLogTraceTest::TearDown();
    }

    // Trace lines in the log file, without location and context line.
    void Trace(const std::string& settings)
    {
        // The assertion returns from this helper alone. If the settings are refused, the calling
        // test is marked failed but runs on.
        ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\noutput = file\n" + settings), 0);
    }

    // One trace line as the log file shows it without the context line.
    static std::string Line(const std::string& tag, int blanks, const std::string& text)
    {
        // The tags passed in already end in their separating blank, so blanks counts the nesting
        // indentation alone: the tag "KOV-D-Gui " with 1 gives two blanks before the text.
        return tag + std::string(blanks, ' ') + text + "\n";
    }
};

// This is the two-line form, with the context line, as it appears while showloc is not switched
// off. The names go between the two parts. Tests that run with showloc = 0 spell out the one-line
// form and can reuse just the ending.
const char kNotice[] = "KOV-D-Sys Sys::KOVSysLogging::::\n          KOVSysLocalLog(";
const char kNoticeEnd[] = "): quotes not supported - please remove them\n";

}  // namespace

// The rows fix a purely textual split at the first "::". The class is what stands between the last
// blank before it and the "::"; the function runs from there to the next blank or "(". So "int
// Geo::Shape::Area() const" gives "Geo" and "Shape::Area", while a "std::" in a return type or
// parameter is taken as the split when it comes first. A tab does not count as a blank, and text
// without "::" is kept whole as the function.
TEST_F(KOVSysLocalLogTest, SignatureGivesClassAndFunctionOnce)
{
    const struct {
        const char* m_pSignature;
        const char* m_pClass;
        const char* m_pFunction;
    } cases[] = {
        {"void Shape::Draw(int)", "Shape", "Draw"},
        {"Shape::Draw", "Shape", "Draw"},
        {"S::f", "S", "f"},
        {"int Geo::Shape::Area() const", "Geo", "Shape::Area"},
        {"void Draw(int)", "", "void Draw(int)"},
        {"::Draw(int)", "", "Draw"},
        {"Shape::", "Shape", ""},
        {"Shape ::Draw", "", "Draw"},
        {"Shape:: Draw", "Shape", ""},
        {"void\tShape::Draw", "void\tShape", "Draw"},
        {"::", "", ""},
        {"", "", ""},
        // The README's table: signatures as g++ spells __PRETTY_FUNCTION__.
        {"int main()", "", "int main()"},
        {"static void Free(int, const std::string&)", "std", "string&)"},
        {"main()::<lambda()>", "main()", "<lambda"},
        {"static const char* Geo::Shape::Make(int)", "Geo", "Shape::Make"},
        {"std::string Geo::Shape::Name() const", "std", "string"},
        {"const char* Geo::Shape::operator+(int)", "Geo", "Shape::operator+"},
        {"const char* Box<T>::Put(const T&) [with T = int]", "Box<T>", "Put"},
        {"const char* Scale(T) [with T = double]", "", "const char* Scale(T) [with T = double]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pSignature);
        KOVSysLocalLog context("Gui", "GuiMain", c.m_pSignature);
        P* record = context.m_pPrivate;
        const char* className = P::NamesOf(record).m_pClass;
        const char* function = P::NamesOf(record).m_pFunction;
        EXPECT_STREQ(className, c.m_pClass);
        EXPECT_STREQ(function, c.m_pFunction);
        // Read again: the same stored text, nothing allocated.
        const long allocs = g_nKOVSysMemAllocs;
        // EXPECT_EQ on two char pointers compares addresses, not text, so deriving the names a
        // second time into other storage would fail here even if they read the same.
        EXPECT_EQ(P::NamesOf(record).m_pClass, className);
        EXPECT_EQ(P::NamesOf(record).m_pFunction, function);
        EXPECT_EQ(g_nKOVSysMemAllocs, allocs);
        EXPECT_STREQ(P::NamesOf(record).m_pFramework, "Gui");
        EXPECT_STREQ(P::NamesOf(record).m_pModule, "GuiMain");
    }
}

// Aliases match the whole name and its case. "KOVZepSyslogTest" is replaced, together with its
// framework, just under "Zep"; the other two aliased modules are replaced under whatever framework
// the rows give and leave the framework as it was. Null names read as empty strings.
TEST_F(KOVSysLocalLogTest, TestModulesReportUnderTheirAliases)
{
    const struct {
        const char* m_pFramework;
        const char* m_pModule;
        const char* m_pReadFramework;
        const char* m_pReadModule;
    } cases[] = {
        {"Zep", "KOVZepSyslogTest", "Sys", "KOVSysLogging"},
        {"Gui", "KOVZepSyslogTest", "Gui", "KOVZepSyslogTest"},
        {"zep", "KOVZepSyslogTest", "zep", "KOVZepSyslogTest"},
        {"Gui", "KOVZepSysLogTest", "Gui", "KOVZepBaseClasses"},
        {"Zep", "KOVZepSysLogTest", "Zep", "KOVZepBaseClasses"},
        {"Zep", "KOVSysLoggingTest", "Zep", "KOVSysLogging"},
        {"", "KOVSysLoggingTest", "", "KOVSysLogging"},
        {"Zep", "kovsysloggingtest", "Zep", "kovsysloggingtest"},
        {"Zep", "KOVSysLoggingTests", "Zep", "KOVSysLoggingTests"},
        {"Gui", "GuiMain", "Gui", "GuiMain"},
        {nullptr, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        // A std::string cannot be built from a null pointer, so the row of nulls needs a text of
        // its own for the trace.
        SCOPED_TRACE(std::string(c.m_pFramework ? c.m_pFramework : "(null)") + " " +
                     (c.m_pModule ? c.m_pModule : "(null)"));
        KOVSysLocalLog context(c.m_pFramework, c.m_pModule);
        EXPECT_STREQ(P::NamesOf(context.m_pPrivate).m_pFramework, c.m_pReadFramework);
        EXPECT_STREQ(P::NamesOf(context.m_pPrivate).m_pModule, c.m_pReadModule);
        EXPECT_STREQ(P::NamesOf(context.m_pPrivate).m_pClass, "");
        EXPECT_STREQ(P::NamesOf(context.m_pPrivate).m_pFunction, "");
    }
}

TEST_F(KOVSysLocalLogTest, HandleWithoutRecordIsInert)
{
    EXPECT_STREQ(P::NamesOf(nullptr).m_pFramework, "???");
    EXPECT_STREQ(P::NamesOf(nullptr).m_pModule, "???");
    EXPECT_STREQ(P::NamesOf(nullptr).m_pClass, "???");
    EXPECT_STREQ(P::NamesOf(nullptr).m_pFunction, "???");

    Trace("enable = error, enter, leave, module\n");
    {
        // The failure point is an absolute count: with 40 allocations made so far, number 41
        // fails. That is the next one, the context's record.
        g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + 1;
        KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
        // Disarmed before anything else is built, so the message below gets its memory and the
        // test sees the effect of the missing record alone.
        g_nKOVSysMemFailAt = 0;
        EXPECT_EQ(context.m_pPrivate, nullptr);
        EXPECT_EQ(Depth(), 0);
        // A message given the inert handle carries no context.
        KOVSysLogMsg msg(nullptr, 0, C::eError, context);
        msg.AddFandFlush("no context");
    }
    // Enter and leave are both enabled, yet the handle neither raised the depth when built nor
    // lowered it when destroyed.
    EXPECT_EQ(Depth(), 0);
    // Blanks fill the place of the framework in the tag, so the text starts in the same column as
    // after "KOV-E-Gui ".
    EXPECT_EQ(LogText(), "KOV-E     no context\n");
}

// A name raises the notice when it begins with a quote; a quote further in does not count, and
// neither does one at the start of a signature. Two quoted names still give a single notice. Class
// and function print as (null) when they were not passed as names, which includes the signature
// form.
TEST_F(KOVSysLocalLogTest, QuotedNameRaisesOneNotice)
{
    const struct {
        const char* m_pLabel;
        std::function<void()> m_fMake;
        const char* m_pNames;  // null: no notice
    } cases[] = {
        {"framework and module", [] { KOVSysLocalLog c("\"Gui", "\"GuiMain", "Shape", "Draw"); },
         "\"Gui:\"GuiMain:Shape:Draw"},
        {"class", [] { KOVSysLocalLog c("Gui", "GuiMain", "\"Shape", "Draw"); },
         "Gui:GuiMain:\"Shape:Draw"},
        {"function", [] { KOVSysLocalLog c("Gui", "GuiMain", "Shape", "\"Draw\""); },
         "Gui:GuiMain:Shape:\"Draw\""},
        {"module context", [] { KOVSysLocalLog c("Gui", "\"GuiMain"); },
         "Gui:\"GuiMain:(null):(null)"},
        {"framework with signature",
         [] { KOVSysLocalLog c("\"Gui", "GuiMain", "void Shape::Draw(int)"); },
         "\"Gui:GuiMain:(null):(null)"},
        {"signature", [] { KOVSysLocalLog c("Gui", "GuiMain", "\"void Shape::Draw(int)"); },
         nullptr},
        {"quote inside a name", [] { KOVSysLocalLog c("Gui", "Gui\"Main", "Sha\"pe", "Draw"); },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        // Each case starts without a log file, so the comparison of the whole text also catches a
        // second notice or a line left by the case before.
        KOVTest::Remove(m_sLogfile);
        c.m_fMake();
        EXPECT_EQ(LogText(),
                  c.m_pNames ? std::string(kNotice) + c.m_pNames + kNoticeEnd : std::string());
    }
}

// The notice is written although enter is the one type enabled here, and it comes from the
// constructor ahead of the context's own Enter line.
TEST_F(KOVSysLocalLogTest, NoticeComesBeforeTheEnterLine)
{
    Trace("enable = enter\n");
    {
        KOVSysLocalLog context("Gui", "\"GuiMain", "Shape", "Draw");
    }
    EXPECT_EQ(LogText(),
              "KOV-D-Sys KOVSysLocalLog(Gui:\"GuiMain:Shape:Draw): quotes not supported - please "
              "remove them\n"
              "KOV-D-Gui Enter Shape::Draw\n");
}

// A thread keeps one counted reference to each of the few records its messages used last and
// lends it to its next messages: a kept record outlives its handles, the oldest is let go of
// when a slot is needed, every one when the thread ends, and a message has a reference of its
// own when every slot is lent.
TEST_F(KOVSysLocalLogTest, ThreadKeepsAReferenceForItsMessages)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info\noutput = file\nshowloc = 0\n"), 0);
    KOVSysLocalLog shared("Thr", "Mod");
    P* record = shared.m_pPrivate;
    ASSERT_NE(record, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Warnings are not enabled, so these messages write nothing, but they take their
            // reference to the record all the same. Three messages in a row must leave one kept
            // reference, not three.
            for (int n = 0; n < 3; ++n)
                KOVSysLogMsg(nullptr, 0, C::eWarning, shared).AddF("unwanted");
            EXPECT_EQ(P::KeptByThisThread(record), 1);
        });
    for (std::thread& thread : threads)
        thread.join();
    // The four threads have ended and given back what they kept; what remains is the reference of
    // the handle.
    EXPECT_EQ(record->m_nRefs, 1);

    KOVSysLogMsg(nullptr, 0, C::eWarning, shared).AddF("unwanted");
    // One reference for the handle and one that the main thread now keeps after its message is
    // gone.
    EXPECT_EQ(record->m_nRefs, 2);
    P* gone = nullptr;
    {
        KOVSysLocalLog handle("Gone", "Mod");
        // The raw pointer stays usable after the handle's block because this thread's kept
        // reference holds the record. The assertion after the block checks that before the pointer
        // is used again.
        gone = handle.m_pPrivate;
        KOVSysLogMsg(nullptr, 0, C::eWarning, handle).AddF("unwanted");
    }
    ASSERT_EQ(P::KeptByThisThread(gone), 1);
    KOVSysLogMsg late;
    late.SetMessageType(C::eInfo).SetContext(gone).AddF("late");
    late.Flush();
    EXPECT_EQ(LogText(), "KOV-I-Gon late\n");

    // Nine live messages of nine other records: eight slots lent, one reference of its own.
    std::vector<std::unique_ptr<KOVSysLocalLog>> others;
    // Messages and contexts live on the heap so that the messages can be ended first, while the
    // contexts and their records can still be inspected.
    std::vector<std::unique_ptr<KOVSysLogMsg>> live;
    for (int i = 0; i < 9; ++i) {
        others.emplace_back(new KOVSysLocalLog("Oth", "Mod"));
        live.emplace_back(new KOVSysLogMsg(nullptr, 0, C::eWarning, *others.back()));
    }
    // The messages pushed out both earlier records, this one and the one without a handle, since
    // neither was lent to a live message.
    EXPECT_EQ(P::KeptByThisThread(record), 0);
    P* last = others.back()->m_pPrivate;
    EXPECT_EQ(P::KeptByThisThread(last), 0);
    // The ninth message found all eight slots lent, so the count is the handle's reference plus
    // the message's own, and nothing is kept for the thread.
    EXPECT_EQ(last->m_nRefs, 2);
    while (!live.empty())
        live.pop_back();
    EXPECT_EQ(last->m_nRefs, 1);
    // The first record got a slot, so its kept reference stays after its message ended: handle
    // plus slot makes 2, whereas the ninth record fell back to 1.
    EXPECT_EQ(others.front()->m_pPrivate->m_nRefs, 2);
    EXPECT_EQ(record->m_nRefs, 1);
}

TEST_F(KOVSysLocalLogTest, RecordIsFreedByTheLaterHolder)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info\noutput = file\n"), 0);
    const std::string line =
        "KOV-I-Gui draw.cpp(3)\n           Gui::GuiMain::Shape::Draw\n          drawn\n";

    // The message lets go last: the names derived from the signature live on in it.
    {
        // Declared outside the inner block so that the message outlives the handle it was built
        // from.
        std::unique_ptr<KOVSysLogMsg> msg;
        P* record = nullptr;
        {
            KOVSysLocalLog context("Gui", "GuiMain", "void Shape::Draw(int)");
            msg.reset(new KOVSysLogMsg("draw.cpp", 3, C::eInfo, context));
            record = context.m_pPrivate;
            EXPECT_EQ(record->m_nRefs, 2);
        }
        // Reading through the raw pointer is valid here because the message still holds the
        // record.
        EXPECT_EQ(record->m_nRefs, 1);
        msg->AddF("drawn");
    }
    EXPECT_EQ(LogText(), line);

    // The handle lets go last; a copy shares the record.
    KOVTest::Remove(m_sLogfile);
    KOVSysLocalLog context("Gui", "GuiMain", "void Shape::Draw(int)");
    {
        KOVSysLocalLog copy(context);
        EXPECT_EQ(copy.m_pPrivate, context.m_pPrivate);
        KOVSysLogMsg msg("draw.cpp", 3, C::eInfo, copy);
        // The two handles and the message hold one reference each; the message does not add a
        // second one beside the reference kept for the thread.
        EXPECT_EQ(context.m_pPrivate->m_nRefs, 3);
        msg.AddF("drawn");
    }
    // Beyond the handle's, only the reference this thread keeps for its messages.
    EXPECT_EQ(context.m_pPrivate->m_nRefs, 1 + P::KeptByThisThread(context.m_pPrivate));
    EXPECT_STREQ(P::NamesOf(context.m_pPrivate).m_pFunction, "Draw");
    EXPECT_EQ(LogText(), line);
}

TEST_F(KOVSysLocalLogTest, EnterAndLeaveLinesShareTheirIndentation)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = enter, leave\noutput = file\n"), 0);
    // Depth() hands out the counter itself, so a test can start at a chosen nesting level.
    Depth() = 2;
    {
        KOVSysLocalLog draw("Gui", "GuiMain", "void Shape::Draw(int)");
        // Two null names passed explicitly still make a traced scope, with Enter and Leave lines
        // reading "::", unlike the two-argument form, which makes a module context.
        KOVSysLocalLog nameless("Gui", "GuiMain", nullptr, nullptr);
    }
    EXPECT_EQ(Depth(), 2);
    // On its own line the text is indented by the ten columns of the tag plus the depth: 12 blanks
    // at depth 2 and 13 at depth 3.
    EXPECT_EQ(LogText(), "KOV-D-Gui Gui::GuiMain::Shape::Draw\n            Enter Shape::Draw\n"
                         "KOV-D-Gui Gui::GuiMain::::\n             Enter ::\n"
                         "KOV-D-Gui Gui::GuiMain::::\n             Leave ::\n"
                         "KOV-D-Gui Gui::GuiMain::Shape::Draw\n            Leave Shape::Draw\n");
}

// An Enter line is written at the current depth, which is then raised by one. With leave off
// nothing lowers it again, so three scopes that follow one another, not nested, are indented by 0,
// 1 and 2.
TEST_F(KOVSysLocalLogTest, EnterAloneRaisesTheDepthForGood)
{
    Trace("enable = enter\n");
    for (int i = 0; i < 3; ++i)
        KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    EXPECT_EQ(Depth(), 3);
    EXPECT_EQ(LogText(), Line("KOV-D-Gui ", 0, "Enter Shape::Draw") +
                             Line("KOV-D-Gui ", 1, "Enter Shape::Draw") +
                             Line("KOV-D-Gui ", 2, "Enter Shape::Draw"));
}

// A Leave line lowers the depth first and is written at the new value; a negative depth gives no
// indentation. From -1 the three nested scopes enter at -1, 0 and 1 and leave at 1, 0 and -1, so
// the innermost alone is indented.
TEST_F(KOVSysLocalLogTest, LeaveAloneLowersTheDepthBelowZero)
{
    Trace("enable = leave\n");
    {
        KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    }
    EXPECT_EQ(Depth(), -1);
    // Lines stay unindented until the depth has climbed above 0 again.
    KOVSysLogConfig::EnableMessageType(C::eEnter, 1);
    {
        KOVSysLocalLog outer("Gui", "GuiMain", "Shape", "Draw");
        KOVSysLocalLog middle("Gui", "GuiMain", "Shape", "Fill");
        KOVSysLocalLog inner("Gui", "GuiMain", "Shape", "Stroke");
    }
    EXPECT_EQ(Depth(), -1);
    const std::string tag = "KOV-D-Gui ";
    EXPECT_EQ(LogText(), Line(tag, 0, "Leave Shape::Draw") + Line(tag, 0, "Enter Shape::Draw") +
                             Line(tag, 0, "Enter Shape::Fill") +
                             Line(tag, 1, "Enter Shape::Stroke") +
                             Line(tag, 1, "Leave Shape::Stroke") +
                             Line(tag, 0, "Leave Shape::Fill") + Line(tag, 0, "Leave Shape::Draw"));
}

// The destructor goes by the settings in force when the scope ends and not by what the constructor
// did, so the depth is lowered without having been raised.
TEST_F(KOVSysLocalLogTest, TracingSwitchedOnInsideAScopeGivesItsLeaveLineOnly)
{
    Trace("");
    {
        KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
        KOVSysLogConfig::EnableMessageType(C::eEnter, 1);
        KOVSysLogConfig::EnableMessageType(C::eLeave, 1);
    }
    EXPECT_EQ(Depth(), -1);
    EXPECT_EQ(LogText(), Line("KOV-D-Gui ", 0, "Leave Shape::Draw"));
}

// The filter suppresses the lines of the hidden scope but not its effect on the depth, so the
// scope inside it is written with one blank and the depth still balances to 0.
TEST_F(KOVSysLocalLogTest, FilteredScopeStillIndentsItsNestedScopes)
{
    Trace("enable = enter, leave\nall.deselect = *:*:Hidden\nall.select = *\n");
    {
        KOVSysLocalLog hidden("Gui", "GuiMain", "Hidden", "Run");
        KOVSysLocalLog shown("Gui", "GuiMain", "void Shape::Draw(int)");
        EXPECT_EQ(Depth(), 2);
    }
    EXPECT_EQ(Depth(), 0);
    EXPECT_EQ(LogText(), Line("KOV-D-Gui ", 1, "Enter Shape::Draw") +
                             Line("KOV-D-Gui ", 1, "Leave Shape::Draw"));
}

TEST_F(KOVSysLocalLogTest, CopyWritesALeaveLineOfItsOwn)
{
    Trace("enable = enter, leave\n");
    Depth() = 2;
    {
        KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
        // Copying writes no Enter line and does not raise the depth, but the copy's destructor
        // lowers it like any other. From 2 the context raises it to 3; the copy, destroyed first,
        // leaves at 2 and the context at 1, one below the start.
        KOVSysLocalLog copy(context);
        EXPECT_EQ(Depth(), 3);
    }
    EXPECT_EQ(Depth(), 1);
    const std::string tag = "KOV-D-Gui ";
    EXPECT_EQ(LogText(), Line(tag, 2, "Enter Shape::Draw") + Line(tag, 2, "Leave Shape::Draw") +
                             Line(tag, 1, "Leave Shape::Draw"));
}

// Enabling module is enough for both kinds of line, the Leave line included, and neither moves the
// depth. The copy writes no loaded line but does write its own Leave line, hence three lines for
// two handles. The names shown are the aliases.
TEST_F(KOVSysLocalLogTest, ModuleContextWritesLoadedAndLeaveLinesAtTheSameDepth)
{
    Trace("enable = module\n");
    Depth() = 1;
    {
        KOVSysLocalLog module("Zep", "KOVZepSyslogTest");
        KOVSysLocalLog copy(module);
        EXPECT_EQ(Depth(), 1);
    }
    EXPECT_EQ(Depth(), 1);
    const std::string tag = "KOV-M-Sys ";
    EXPECT_EQ(LogText(), Line(tag, 1, "Module loaded: Sys KOVSysLogging") +
                             Line(tag, 1, "Leave ::") + Line(tag, 1, "Leave ::"));
}

// With its lines off or its source deselected, a context costs its record and builds no
// message; the depth is where it was.
TEST_F(KOVSysLocalLogTest, UntracedContextCostsOneAllocation)
{
    const struct {
        const char* m_pLabel;
        const char* m_pSettings;
    } cases[] = {
        {"defaults", ""},
        {"deselected", "enable = enter, leave, module\nall.deselect = Gui\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        Trace(c.m_pSettings);
        // Taken after the settings are applied, so that the allocations made in reading them are
        // not counted against the context.
        long allocs = g_nKOVSysMemAllocs;
        {
            KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
            EXPECT_EQ(g_nKOVSysMemAllocs - allocs, 1);
        }
        // The same figure as inside the block: ending the scope allocates nothing, so no message
        // was built for a Leave line either.
        EXPECT_EQ(g_nKOVSysMemAllocs - allocs, 1);
        allocs = g_nKOVSysMemAllocs;
        {
            KOVSysLocalLog module("Gui", "GuiMain");
        }
        EXPECT_EQ(g_nKOVSysMemAllocs - allocs, 1);
        EXPECT_EQ(Depth(), 0);
        EXPECT_EQ(LogText(), "");
    }
}

TEST_F(KOVSysLocalLogTest, AliasedNamesAreReadOnceAndStayTheSame)
{
    static const char framework[] = "Gui";
    static const char module[] = "GuiMain";
    KOVSysLocalLog context(framework, module);
    // Taken before the first read, so the check further down covers that read too: plain names
    // cost no allocation even the first time.
    const long allocs = g_nKOVSysMemAllocs;
    const P::Names first = P::NamesOf(context.m_pPrivate);
    // The caller's texts when no alias applies, read as the same texts every time.
    EXPECT_STREQ(first.m_pFramework, framework);
    EXPECT_STREQ(first.m_pModule, module);
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(P::NamesOf(context.m_pPrivate).m_pFramework, first.m_pFramework);
        EXPECT_EQ(P::NamesOf(context.m_pPrivate).m_pModule, first.m_pModule);
    }
    EXPECT_EQ(g_nKOVSysMemAllocs, allocs);

    KOVSysLocalLog aliased("Zep", "KOVZepSyslogTest");
    const char* readFramework = P::NamesOf(aliased.m_pPrivate).m_pFramework;
    const char* readModule = P::NamesOf(aliased.m_pPrivate).m_pModule;
    EXPECT_STREQ(readFramework, "Sys");
    EXPECT_STREQ(readModule, "KOVSysLogging");
    KOVSysLocalLog copy(aliased);
    // The copy shares the record, so the aliased names come back at the same addresses.
    EXPECT_EQ(P::NamesOf(copy.m_pPrivate).m_pModule, readModule);
    EXPECT_EQ(P::NamesOf(copy.m_pPrivate).m_pFramework, readFramework);
}

// The scopes of one call site share the record that its first scope made, with its two line
// texts: a scope there derives nothing and allocates nothing. A scope whose framework or module
// reads differently, whose names raise the quote notice, or whose time is shown has its own.
TEST_F(KOVSysLocalLogTest, ScopesOfASiteShareOneRecordWhileItsNamesHold)
{
    Trace("enable = enter, leave\n");
    static const char kClass[] = "Shape";
    static const char kFunction[] = "Draw";
    // One such static pointer stands for one call site. It starts as null and is passed to every
    // scope of that site, which is how a later scope finds the record of the first.
    static const void* site = nullptr;
    // A writable buffer, so that the framework can change its text while its address stays the
    // same. Sharing must therefore depend on what the name reads, not on where it is stored.
    char framework[8] = "Gui";
    // The pointer is returned after its context has ended. It may be followed just for a record
    // that lasts, as the first one is asserted to; the results of the other calls are merely
    // compared.
    const auto scope = [&framework](const char* module) -> const P* {
        KOVSysLocalLog context(site, framework, module, kClass, kFunction);
        return context.m_pPrivate;
    };
    const P* first = scope("GuiMain");
    ASSERT_TRUE(first && first->Lasts());
    const long allocs = g_nKOVSysMemAllocs;
    EXPECT_EQ(scope("GuiMain"), first);
    EXPECT_EQ(g_nKOVSysMemAllocs, allocs);
    // Four bytes: the three letters and the terminating null.
    std::memcpy(framework, "Net", 4);
    const P* other = scope("GuiMain");
    EXPECT_NE(other, first);
    std::memcpy(framework, "Gui", 4);
    EXPECT_NE(scope("GuiView"), first);
    // The scopes with differing names did not take over the site; once the names read as they did
    // at first, the first record is used again.
    EXPECT_EQ(scope("GuiMain"), first);
    const std::string draw =
        Line("KOV-D-Gui ", 0, "Enter Shape::Draw") + Line("KOV-D-Gui ", 0, "Leave Shape::Draw");
    // Five scopes were run, the third of them as "Net". The scope in GuiView gives the same lines
    // as the others because the module is not part of them.
    EXPECT_EQ(LogText(), draw + draw + Line("KOV-D-Net ", 0, "Enter Shape::Draw") +
                             Line("KOV-D-Net ", 0, "Leave Shape::Draw") + draw + draw);
    EXPECT_EQ(Depth(), 0);

    KOVTest::Remove(m_sLogfile);
    // A fresh site, so the record kept for the first one plays no part in what follows.
    static const void* quotedSite = nullptr;
    for (int i = 0; i < 2; ++i)
        KOVSysLocalLog context(quotedSite, "\"Gui", "GuiMain", kClass, kFunction);
    const std::string notice = std::string("KOV-D-Sys KOVSysLocalLog(\"Gui:GuiMain:Shape:Draw") +
                               kNoticeEnd + Line("KOV-D-\"Gu ", 0, "Enter Shape::Draw") +
                               Line("KOV-D-\"Gu ", 0, "Leave Shape::Draw");
    // Both passes write the notice. A record shared by the site would have let the second pass
    // skip it. The tag shows the first three characters of the framework, here the quote and "Gu".
    EXPECT_EQ(LogText(), notice + notice);

    Trace("enable = enter, leave\nscopetime = 1\n");
    {
        // Site and names are those of the first record, so the shown time is the one reason left
        // for a record of its own.
        KOVSysLocalLog context(site, framework, "GuiMain", kClass, kFunction);
        EXPECT_NE(context.m_pPrivate, first);
        EXPECT_FALSE(context.m_pPrivate->Lasts());
    }
    const std::string timed = LogText();
    // Just the start of the time is compared, since its digits differ from run to run; the check
    // expects the scope to last less than a second.
    EXPECT_NE(timed.find("Leave Shape::Draw (0."), std::string::npos) << timed;
}

// A context keeps the answer of the settings that decided on its last message of a type, and
// asks again once other settings are published.
TEST_F(KOVSysLocalLogTest, AContextsKeptDecisionFollowsTheSettings)
{
    // Built once, ahead of all the settings, so that an answer kept from one row would show up as
    // a wrong result in the next.
    KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    const struct {
        const char* m_pSettings;
        bool m_bWanted;
    } cases[] = {
        {"enable = info\n", true},
        {"enable = info\ninfo.deselect = Gui:*:*:*\n", false},
        {"enable = info\ninfo.deselect = Gui:*:*:*\ninfo.select = Gui:GuiMain:*:*\n", false},
        {"enable = info\ninfo.select = Gui:GuiMain:*:*\n", true},
        {"disable = info\n", false},
        {"enable = info\n", true},
    };
    // The order of the rows matters. The wanted answer changes between most neighbours, the third
    // row shows that deselecting wins over selecting the same source, and the last repeats the
    // first after the type was disabled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pSettings);
        ASSERT_EQ(Apply(std::string("quiet = 1\noutput = file\nshowloc = 0\n") + c.m_pSettings), 0);
        KOVTest::Remove(m_sLogfile);
        // The first message has to ask the new settings, and the second can use the kept answer;
        // both must come out alike. The newline that ends the format does not add an empty line to
        // the log.
        for (int i = 0; i < 2; ++i)
            KOVSysLogMsg::EmitF(__FILE__, __LINE__, C::eInfo, context, "call %d\n", i);
        EXPECT_EQ(LogText(), c.m_bWanted ? "KOV-I-Gui call 0\nKOV-I-Gui call 1\n" : "");
    }
}
