// SPDX-License-Identifier: MIT
// The call-site macros: a disabled statement evaluates nothing, an enabled one logs with the
// caller's file and line, and a scope is named by the enclosing function's signature.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogMacros.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

class KOVSysLogMacros : public KOVSysLogTraceTest {};

// Plain int, so only single-threaded tests may use it; the threaded test has its own atomic
// counter. It is shared by the tests below and keeps its value between them, so each one sets it
// to 0 before its first logging call.
int g_nEvaluated = 0;

// Hands its argument back unchanged, so it can stand in a log statement's argument list and leave
// a count only if that argument is really evaluated.
int Counted(int value)
{
    ++g_nEvaluated;
    return value;
}

// The statement under test, at one call site, so that its cached flag is reused.
int LogInfo(KOVSysLocalLog& context, int value)
{
    KOVSYSLOG_MSG(C::eInfo, context, "value %d", Counted(value));
    // The caller's line is the macro's line directly above. A line inserted between the two, or a
    // statement wrapped over several lines, would make the expected file-and-line text wrong.
    return __LINE__ - 1;
}

}  // namespace

// Outside the unnamed namespace, so that the signature reads "void MacroShape::Draw()".
struct MacroShape {
    void Draw()
    {
        // The scope must open before the message: it writes Enter here and Leave when Draw
        // returns, which is why the expected text has "drawing" between the two.
        KOVSYSLOG_SCOPE("Gui", "GuiMain");
        // Draw declares no context by hand; the message still comes out under Gui, the first name
        // given to the scope above.
        KOVSYSLOG_MSG(C::eInfo, KOVSYSLOG_CONTEXT, "drawing");
    }
};

TEST_F(KOVSysLogMacros, DisabledStatementEvaluatesNothingAndFollowsTheFlag)
{
    // No enable line here, so the info type starts off and the first call must stay silent.
    Apply("quiet = 1\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    g_nEvaluated = 0;
    LogInfo(context, 1);
    EXPECT_EQ(g_nEvaluated, 0);
    EXPECT_EQ(LogText(), "");

    // The call site keeps a pointer to the flag: switching the type on later is seen.
    C::EnableMessageType(C::eInfo, 1);
    const int line = LogInfo(context, 2);
    EXPECT_EQ(g_nEvaluated, 1);
    // The class and function parts of the context line are empty because this context was built
    // from two names only, hence "Gui::GuiMain" followed by four colons. The silent first call
    // left nothing in front of this text.
    EXPECT_EQ(LogText(), "KOV-I-Gui " + std::string(__FILE__) + "(" + std::to_string(line) +
                             ")\n           Gui::GuiMain::::\n          value 2\n");

    // The flag must also work in the other direction: the count stays at 1 after a third call
    // through the same site.
    C::EnableMessageType(C::eInfo, 0);
    LogInfo(context, 3);
    EXPECT_EQ(g_nEvaluated, 1);
}

TEST_F(KOVSysLogMacros, DebugStatementIsNeverEvaluated)
{
    // The settings ask for all types but module, so the silence expected below does not come from
    // an enable list that was left empty.
    Apply("quiet = 1\nenable = all\ndisable = module\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    g_nEvaluated = 0;
    KOVSYSLOG_MSG(C::eDebug, context, "%d", Counted(1));
    EXPECT_EQ(g_nEvaluated, 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogMacros, ScopeIsNamedByTheEnclosingSignature)
{
    // With showloc = 0 the file, line and context lines are gone from the output, so the expected
    // text does not depend on where the statements stand.
    Apply("quiet = 1\nshowloc = 0\nenable = info, enter, leave\noutput = file\n");
    // The scope ends inside this call, so the Leave line is already written when the log is read.
    MacroShape().Draw();
    EXPECT_EQ(LogText(), "KOV-D-Gui Enter MacroShape::Draw\n"
                         "KOV-I-Gui drawing\n"
                         "KOV-D-Gui Leave MacroShape::Draw\n");
}

namespace {

int LogStream(KOVSysLocalLog& context, int value)
{
    KOVSYSLOG_STREAM(C::eInfo, context) << "value " << Counted(value);
    // Same rule as in LogInfo: the stream statement has to stay on the single line just above.
    return __LINE__ - 1;
}

// Runs one statement of each counting form, with the evaluations of its argument counted.
void EveryThird(KOVSysLocalLog& context, int value)
{
    // The count lives at this one call site and carries over from call to call. A second test
    // calling this function would start in the middle of the count, and so would one calling
    // FirstTwo.
    KOVSYSLOG_MSG_EVERY_N(3, C::eInfo, context, "every %d", Counted(value));
}
void FirstTwo(KOVSysLocalLog& context, int value)
{
    KOVSYSLOG_STREAM_FIRST_N(2, C::eInfo, context) << "first " << Counted(value);
}

}  // namespace

TEST_F(KOVSysLogMacros, StreamStatementEvaluatesNothingWhenOffAndFlushesAtItsEnd)
{
    Apply("quiet = 1\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    g_nEvaluated = 0;
    LogStream(context, 1);
    EXPECT_EQ(g_nEvaluated, 0);
    EXPECT_EQ(LogText(), "");

    C::EnableMessageType(C::eInfo, 1);
    const int line = LogStream(context, 2);
    EXPECT_EQ(g_nEvaluated, 1);
    // The closing newline was not inserted by the statement; it is added when the statement ends,
    // with no explicit flush by the caller.
    EXPECT_EQ(LogText(), "KOV-I-Gui " + std::string(__FILE__) + "(" + std::to_string(line) +
                             ")\n           Gui::GuiMain::::\n          value 2\n");
}

TEST_F(KOVSysLogMacros, StreamStatementIsOneStatementInAnUnbracedIf)
{
    Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    // The missing braces are the point of the test. If the macro expanded to a bare if, the else
    // would attach to that one instead of to i == 0. Pass 0 must write "then" and pass 1 "else".
    for (int i = 0; i < 2; ++i)
        if (i == 0)
            KOVSYSLOG_STREAM(C::eInfo, context) << "then";
        else
            KOVSYSLOG_STREAM(C::eInfo, context) << "else";
    KOVSYSLOG_STREAM(C::eInfo, context);  // nothing inserted: an empty message writes nothing
    EXPECT_EQ(LogText(), "KOV-I-Gui then\nKOV-I-Gui else\n");
}

TEST_F(KOVSysLogMacros, StreamInsertsWideIntegersAddressesAndStrings)
{
    Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    const std::string name = "drawing.kov";
    // The magnitude is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change the last digit.
    const std::int64_t offset = -9007199254740993LL;
    // The unsigned value is 2^64 - 1 and would print as -1 if taken as signed. The smallest long
    // long is written as a subtraction because 9223372036854775808 does not fit the type as a
    // positive literal. A null address is expected as 0x0.
    KOVSYSLOG_STREAM(C::eInfo, context)
        << name << " " << offset << " " << std::uint64_t(18446744073709551615ULL) << " "
        << static_cast<long long>(-9223372036854775807LL - 1) << " "
        << reinterpret_cast<const void*>(std::uintptr_t(0xbeef)) << " "
        << static_cast<const void*>(nullptr) << " " << std::string("tail");
    EXPECT_EQ(LogText(), "KOV-I-Gui drawing.kov -9007199254740993 18446744073709551615 "
                         "-9223372036854775808 0xbeef 0x0 tail\n");
}

TEST_F(KOVSysLogMacros, EveryNAndFirstNCountOnlyWhileTheTypeIsOn)
{
    Apply("quiet = 1\nshowloc = 0\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    g_nEvaluated = 0;
    // Four rounds with the type off must leave both counters untouched. Had they counted, the
    // seven rounds below would be calls 5 to 11: "every" would pass at i = 3 and 6, and "first"
    // not at all.
    for (int i = 0; i < 4; ++i) {
        EveryThird(context, i);
        FirstTwo(context, i);
    }
    EXPECT_EQ(g_nEvaluated, 0);

    C::EnableMessageType(C::eInfo, 1);
    for (int i = 1; i <= 7; ++i) {
        EveryThird(context, i);
        FirstTwo(context, i);
    }
    // "Every 3" passes on calls 1, 4 and 7 and "first 2" on calls 1 and 2, which makes 3 + 2 = 5
    // evaluations.
    EXPECT_EQ(g_nEvaluated, 5);
    EXPECT_EQ(LogText(), "KOV-I-Gui every 1\nKOV-I-Gui first 1\nKOV-I-Gui first 2\n"
                         "KOV-I-Gui every 4\nKOV-I-Gui every 7\n");
}

TEST(KOVSysLogSiteCounter, CountsExactlyUnderThreads)
{
    // Of 80000 calls, every 7th starting with the first gives 79999 / 7 + 1 = 11429 in integer
    // division. N = 0 is an edge case in both forms: Every then passes each call, as with 1, while
    // First passes none. A First limit above the number of calls, 90000, lets all 80000 through.
    const struct {
        unsigned m_nN;
        bool m_bEvery;
        long m_nExpected;  // of kThreads * kCalls calls
    } cases[] = {{7, true, 11429},  {1, true, 80000}, {0, true, 80000},
                 {100, false, 100}, {0, false, 0},    {90000, false, 80000}};
    const int kThreads = 8;
    const int kCalls = 10000;
    for (const auto& c : cases) {
        // A new counter for each case, since a count carried over would spoil the next total.
        KOVSysLogSiteCounter counter;
        std::atomic<long> passed(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kCalls; ++i)
                    if (c.m_bEvery ? counter.Every(c.m_nN) : counter.First(c.m_nN))
                        ++passed;
            });
        // The threads hold references to counter, passed and c, so they must be joined before the
        // total is read and before these go out of scope.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(passed.load(), c.m_nExpected) << c.m_nN << (c.m_bEvery ? " every" : " first");
    }
}

namespace {

// The names KOVSysLogSignature::Split finds in a signature, as texts.
std::pair<std::string, std::string> SplitNames(const char* signature)
{
    const KOVSysLogSignature::Names names =
        KOVSysLogSignature::Split(signature, std::strlen(signature));
    // Spans are offsets into the signature, with the end one past the last character: "main" in
    // "int main()" is 4 to 8. Equal offsets give an empty string, the result for a function
    // without a class.
    auto text = [signature](KOVSysLogSignature::Span span) {
        return std::string(signature + span.m_nBegin, span.m_nEnd - span.m_nBegin);
    };
    return {text(names.m_Class), text(names.m_Function)};
}

// The work is done by the compiler.
constexpr KOVSysLogScopeNames<sizeof("void geo::Shape::Draw(int) const")>
    kCompiled("void geo::Shape::Draw(int) const", true);
// A wrong name stops the build. Only the first letter and the terminator are compared: "Shape" has
// five letters, so its zero is at index 5, and "Draw" has its own at index 4.
static_assert(kCompiled.Class()[0] == 'S' && kCompiled.Class()[5] == '\0', "class Shape");
static_assert(kCompiled.Function()[0] == 'D' && kCompiled.Function()[4] == '\0', "function Draw");

}  // namespace

TEST(KOVSysLogSignature, DerivesClassAndFunctionNames)
{
    // Return types, namespaces, template arguments, parameters and the trailing "with" list are
    // dropped, and the innermost class wins, so Shape::Inner::List gives Inner. An operator keeps
    // its symbol even where that looks like a bracket, as in "operator<" or "operator()". A lambda
    // takes the names of the function around it, but a method of a local class keeps its own.
    const struct {
        const char* m_pSignature;
        const char* m_pClass;
        const char* m_pFunction;
    } cases[] = {
        // the shapes g++ writes
        {"int main()", "", "main"},
        {"void Free(int, char)", "", "Free"},
        {"void geo::Shape::Draw(int) const", "Shape", "Draw"},
        {"static geo::Shape geo::Shape::Make()", "Shape", "Make"},
        {"geo::Shape::Shape()", "Shape", "Shape"},
        {"virtual geo::Shape::~Shape()", "Shape", "~Shape"},
        {"std::vector<std::__cxx11::basic_string<char> > geo::Shape::Inner::List()", "Inner",
         "List"},
        {"T geo::Box<T>::Put(T) [with T = int]", "Box", "Put"},
        {"void geo::Shape::Move(T) [with T = std::pair<int, int>]", "Shape", "Move"},
        {"bool geo::Shape::operator==(const geo::Shape&) const", "Shape", "operator=="},
        {"void geo::Shape::operator()(int)", "Shape", "operator()"},
        {"bool geo::Shape::operator<(const geo::Shape&) const", "Shape", "operator<"},
        {"geo::Shape& geo::Shape::operator<<(int)", "Shape", "operator<<"},
        {"geo::Shape::operator bool() const", "Shape", "operator bool"},
        {"static void* geo::Shape::operator new(std::size_t)", "Shape", "operator new"},
        {"const char* geo::Shape::operator->()", "Shape", "operator->"},
        {"bool operator<(const geo::Shape&, const geo::Shape&)", "", "operator<"},
        {"geo::Shape::Lambda()::<lambda(int)>", "Shape", "Lambda"},
        {"geo::Shape::Lambda()::<lambda(int)>::<lambda()>", "Shape", "Lambda"},
        {"geo::Box<T>::Put(T)::<lambda()> [with T = int]", "Box", "Put"},
        {"main()::<lambda()>", "", "main"},
        {"void geo::{anonymous}::Anon()", "", "Anon"},
        {"void geo::{anonymous}::AnonShape::Draw()", "AnonShape", "Draw"},
        {"void Outer()::Local::Run()", "Local", "Run"},
        {"bool geo::Shape::operator==(const geo::Shape&) const::Local::Get()", "Local", "Get"},
        // the shapes clang writes
        {"geo::Shape &geo::Shape::operator<<(int)", "Shape", "operator<<"},
        {"const char *geo::Shape::operator->()", "Shape", "operator->"},
        {"T geo::Box<int>::Put(T) [T = int]", "Box", "Put"},
        {"auto geo::Shape::Lambda()::(anonymous class)::operator()(int) const", "Shape", "Lambda"},
        {"auto geo::Shape::Lambda()::(lambda at a.cpp:3:9)::operator()() const", "Shape", "Lambda"},
        {"void geo::(anonymous namespace)::Anon()", "", "Anon"},
        // what a compiler without a signature gives
        {"Draw", "", "Draw"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitNames(c.m_pSignature),
                  std::make_pair(std::string(c.m_pClass), std::string(c.m_pFunction)))
            << c.m_pSignature;
}

// Scopes in functions of the shapes the table lists, named by this compiler's signatures.
namespace geo {
namespace {
void Helper()
{
    KOVSYSLOG_FREE_SCOPE("Gui", "GuiMain");
}
}  // namespace

struct Canvas {
    struct Layer {
        // Expected as Layer::Paint: the enclosing Canvas is not part of the name.
        void Paint() const { KOVSYSLOG_SCOPE("Gui", "GuiMain"); }
    };
    // A static function has no object, so the scope has to get its class name without "this".
    static void Create() { KOVSYSLOG_SCOPE("Gui", "GuiMain"); }
    bool operator==(const Canvas&) const
    {
        KOVSYSLOG_SCOPE("Gui", "GuiMain");
        return true;
    }
    void Each()
    {
        // The scope opens inside the lambda but is expected as Canvas::Each, the function around
        // it.
        auto step = [](int) { KOVSYSLOG_SCOPE("Gui", "GuiMain"); };
        step(1);
    }
};

// Logged as Box::Put, without the template argument, so one filter item can serve every
// instantiation.
template <class T> struct Box {
    T Put(T value)
    {
        KOVSYSLOG_SCOPE("Gui", "GuiMain");
        return value;
    }
};
}  // namespace geo

// A free function using the same scope macro as the members; its class name comes out empty.
void KOVSysLogMacrosFree()
{
    KOVSYSLOG_SCOPE("Gui", "GuiMain");
}

TEST_F(KOVSysLogMacros, ScopesOfEveryShapeGetTheirNames)
{
    // Filter items select each scope by its derived names; an empty class matches "*" only.
    Apply("quiet = 1\nshowloc = 0\nenable = enter, leave\noutput = file\n"
          "enter.select = Gui:GuiMain:Layer:Paint, Gui:GuiMain:*:Helper, Gui:GuiMain:Box:Put, "
          "Gui:GuiMain:Canvas:Create, Gui:GuiMain:Canvas:operator==, Gui:GuiMain:Canvas:Each, "
          "Gui:GuiMain:*:KOVSysLogMacrosFree\n"
          "leave.deselect = *:*:*:*\n");
    // The expected lines follow the order of these calls, not the order of the items in the select
    // list.
    geo::Helper();
    geo::Canvas::Layer().Paint();
    geo::Canvas::Create();
    (void)(geo::Canvas() == geo::Canvas());
    geo::Canvas().Each();
    geo::Box<int>().Put(1);
    KOVSysLogMacrosFree();
    // Leave is enabled but deselected by a pattern that matches every scope, so only Enter lines
    // remain.
    EXPECT_EQ(LogText(), "KOV-D-Gui Enter ::Helper\n"
                         "KOV-D-Gui Enter Layer::Paint\n"
                         "KOV-D-Gui Enter Canvas::Create\n"
                         "KOV-D-Gui Enter Canvas::operator==\n"
                         "KOV-D-Gui Enter Canvas::Each\n"
                         "KOV-D-Gui Enter Box::Put\n"
                         "KOV-D-Gui Enter ::KOVSysLogMacrosFree\n");
}

namespace {

std::atomic<long> g_nThreadEvaluated(0);

long ThreadCounted()
{
    // The value comes from the atomic increment itself, so each call gets its own number, starting
    // at 1 after a reset, even when threads collide.
    return ++g_nThreadEvaluated;
}

void EveryTenthFromThreads(KOVSysLocalLog& context)
{
    KOVSYSLOG_MSG_EVERY_N(10, C::eInfo, context, "%ld", ThreadCounted());
}

void FirstFiveFromThreads(KOVSysLocalLog& context)
{
    KOVSYSLOG_STREAM_FIRST_N(5, C::eInfo, context) << ThreadCounted();
}

}  // namespace

TEST_F(KOVSysLogMacros, CountingStatementsLogExactlyTheirShareUnderThreads)
{
    Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    // Each function holds one call site shared by all threads. Eight threads with 1000 calls make
    // 8000, of which every tenth is 800.
    const struct {
        void (*m_pStatement)(KOVSysLocalLog&);
        long m_nExpected;
    } cases[] = {{EveryTenthFromThreads, 800}, {FirstFiveFromThreads, 5}};
    for (const auto& c : cases) {
        // Clearing the file and the counter makes each case start with an empty log and with
        // number 1.
        KOVTest::Remove(m_sLogfile);
        g_nThreadEvaluated = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i)
                    c.m_pStatement(context);
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(g_nThreadEvaluated.load(), c.m_nExpected);
        // Each logged statement wrote one line: its own evaluation's number, each once.
        const std::string log = LogText();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.m_nExpected);
        // Together with the line count this rules out lost, doubled or mixed lines: n lines that
        // contain all numbers from 1 to n hold each once. The prefix and the newline keep 1 from
        // matching inside 10.
        for (long n = 1; n <= c.m_nExpected; ++n)
            EXPECT_NE(log.find("KOV-I-Gui " + std::to_string(n) + "\n"), std::string::npos) << n;
    }
}
