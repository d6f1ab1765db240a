// The call-site macros: a disabled statement evaluates nothing, an enabled one logs with the
// caller's file and line, and a scope is named by the enclosing function's signature.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLocalLogTracer.h"
#include "KOVSysLogMacros.h"

namespace {

typedef KOVSysLogConfig C;

class KOVSysLogMacros : public KOVSysLogTest {
protected:
    void SetUp() override
    {
        KOVSysLogTest::SetUp();
        m_nSavedDepth = KOVSysLocalLogTracer::Instance().m_nDepth;
        KOVSysLocalLogTracer::Instance().m_nDepth = 0;
    }
    void TearDown() override { KOVSysLocalLogTracer::Instance().m_nDepth = m_nSavedDepth; }

    int m_nSavedDepth = 0;
};

int g_nEvaluated = 0;

int Counted(int value)
{
    ++g_nEvaluated;
    return value;
}

// The statement under test, at one call site, so that its cached flag is reused.
int LogInfo(KOVSysLocalLog& context, int value)
{
    KOVSYSLOG_MSG(C::eInfo, context, "value %d", Counted(value));
    return __LINE__ - 1;
}

}  // namespace

// Outside the unnamed namespace, so that the signature reads "void MacroShape::Draw()".
struct MacroShape {
    void Draw()
    {
        KOVSYSLOG_SCOPE("Gui", "GuiMain");
        KOVSYSLOG_MSG(C::eInfo, KOVSYSLOG_CONTEXT, "drawing");
    }
};

TEST_F(KOVSysLogMacros, DisabledStatementEvaluatesNothingAndFollowsTheFlag)
{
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
    EXPECT_EQ(LogText(), "KOV-I-Gui " + std::string(__FILE__) + "(" + std::to_string(line) +
                             ")\n           Gui::GuiMain::::\n          value 2\n");

    C::EnableMessageType(C::eInfo, 0);
    LogInfo(context, 3);
    EXPECT_EQ(g_nEvaluated, 1);
}

TEST_F(KOVSysLogMacros, DebugStatementIsNeverEvaluated)
{
    Apply("quiet = 1\nenable = all\ndisable = module\noutput = file\n");
    KOVSysLocalLog context("Gui", "GuiMain");
    g_nEvaluated = 0;
    KOVSYSLOG_MSG(C::eDebug, context, "%d", Counted(1));
    EXPECT_EQ(g_nEvaluated, 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogMacros, ScopeIsNamedByTheEnclosingSignature)
{
    Apply("quiet = 1\nshowloc = 0\nenable = info, enter, leave\noutput = file\n");
    MacroShape().Draw();
    EXPECT_EQ(LogText(), "KOV-D-Gui Enter MacroShape::Draw\n"
                         "KOV-I-Gui drawing\n"
                         "KOV-D-Gui Leave MacroShape::Draw\n");
}
