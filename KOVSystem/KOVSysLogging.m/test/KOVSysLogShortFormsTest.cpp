// SPDX-License-Identifier: MIT
// The short call-site forms: the file's context named once, KOV_<TYPE> and KOV_STREAM with it
// or with the innermost KOV_SCOPE, and scopes nested in blocks and lambdas.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogMacros.h"

#include <string>

// Drives the short logging macros through small helper functions and compares the resulting log
// text. Each test applies its settings text first, runs the helpers, then reads the log back. The
// context named here is what messages outside a scope carry, hence "Doc::DocShort::::" with empty
// class and function. Expected strings hold source lines and function names, so moving statements
// or renaming helpers can break them.
KOVSYSLOG_FILE_CONTEXT("Doc", "DocShort");

namespace {

typedef KOVSysLogConfig C;

int g_nEvaluated = 0;

// The counter makes the evaluation of a macro's argument visible: it stays unchanged if the macro
// skips its arguments.
int Counted(int value)
{
    ++g_nEvaluated;
    return value;
}

// Returns the line of its first statement; each further one is on the next line.
int LogEveryType(int value)
{
    // Must stay directly above the first log statement, with one statement per line below it,
    // because the test computes each message's line from this value.
    const int first = __LINE__ + 1;
    KOV_ERROR("error %d", value);
    KOV_WARNING("warning %d", value);
    KOV_INFO("info %d", value);
    KOV_TIMING("timing %d", value);
    KOV_USERERROR("user error %d", value);
    KOV_USERWARNING("user warning %d", value);
    KOV_USERINFO("user info %d", value);
    KOV_STREAM(Info) << "stream " << value;
    return first;
}

void LogCounted()
{
    KOV_INFO("%d", Counted(1));
    KOV_STREAM(Info) << Counted(2);
}

void FreeFunction()
{
    KOV_FREE_SCOPE();
    KOV_INFO("in a free scope");
}

}  // namespace

// Outside the unnamed namespace, so that the signature reads "void ShortShape::Draw()".
struct ShortShape {
    void Draw()
    {
        KOV_SCOPE();
        KOV_INFO("outer");
        {
            KOV_SCOPE();
            KOV_INFO("inner block");
        }
        // Called after the inner block has closed, so its scope nests one level deep, not two, and
        // is still reported as ShortShape::Draw.
        const auto lambda = [] {
            KOV_SCOPE();
            KOV_INFO("in a lambda");
        };
        lambda();
        KOV_INFO("outer again");
    }
};

class KOVSysLogShortForms : public KOVSysLogTraceTest {};

TEST_F(KOVSysLogShortForms, EachTypeLogsWithTheFileContext)
{
    Apply("quiet = 1\nenable = all\ndisable = module, enter, leave\noutput = file\n");
    const int firstLine = LogEveryType(4);
    std::string expected;
    const char* const lines[][2] = {
        {"E", "error 4"},      {"W", "warning 4"},      {"I", "info 4"},
        {"T", "timing 4"},     {"e", "user error 4"},   {"w", "user warning 4"},
        {"i", "user info 4"},  {"I", "stream 4"},
    };
    // Entry i was logged at firstLine + i; the stream message, i = 7, is seven lines below the
    // error.
    for (int i = 0; i < 8; ++i)
        expected += std::string("KOV-") + lines[i][0] + "-Doc " + __FILE__ + "(" +
                    std::to_string(firstLine + i) + ")\n           Doc::DocShort::::\n          " +
                    lines[i][1] + "\n";
    EXPECT_EQ(LogText(), expected);
}

TEST_F(KOVSysLogShortForms, AnUnwantedTypeEvaluatesNothing)
{
    // Info is not enabled here, so neither the printf form nor the stream form may call Counted.
    Apply("quiet = 1\noutput = file\n");
    g_nEvaluated = 0;
    LogCounted();
    EXPECT_EQ(g_nEvaluated, 0);
    EXPECT_EQ(LogText(), "");
    C::EnableMessageType(C::eInfo, 1);
    LogCounted();
    EXPECT_EQ(g_nEvaluated, 2);
}

TEST_F(KOVSysLogShortForms, NestedScopesNameTheirFunctionsAndMessagesTakeTheInnermost)
{
    Apply("quiet = 1\nshowloc = 0\nenable = info, enter, leave\noutput = file\n");
    ShortShape().Draw();
    FreeFunction();
    // Enter and Leave gain one space per enclosing scope, while info lines are not indented.
    EXPECT_EQ(LogText(), "KOV-D-Doc Enter ShortShape::Draw\n"
                         "KOV-I-Doc outer\n"
                         "KOV-D-Doc  Enter ShortShape::Draw\n"
                         "KOV-I-Doc inner block\n"
                         "KOV-D-Doc  Leave ShortShape::Draw\n"
                         "KOV-D-Doc  Enter ShortShape::Draw\n"
                         "KOV-I-Doc in a lambda\n"
                         "KOV-D-Doc  Leave ShortShape::Draw\n"
                         "KOV-I-Doc outer again\n"
                         "KOV-D-Doc Leave ShortShape::Draw\n"
                         "KOV-D-Doc Enter ::FreeFunction\n"
                         "KOV-I-Doc in a free scope\n"
                         "KOV-D-Doc Leave ::FreeFunction\n");
}
