// SPDX-License-Identifier: MIT
// The insertions the headers add for standard library types, scoped enumerations, bool, wide
// texts, paths and types with an operator<< for std::ostream: each writes the text the
// table shows, the same on both builds.
#include "KOVSysLogTestFixture.h"
#include "KOVSysLogMacros.h"
#include "KOVSysLogOstream.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

enum class Shade : char { eLight = 'L' };
// The value is -(2^53 + 1), which neither 32 bits nor a double can hold exactly, so a detour
// through either would change the digits.
enum class Offset : long long { eBack = -9007199254740993LL };
enum Plain { ePlainThree = 3 };

struct Size {
    int m_nWidth;
    int m_nHeight;
};
std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.m_nWidth << 'x' << size.m_nHeight;
}

// Goes up by one whenever a Counted is really written to a stream, which shows whether a log
// statement evaluated its insertions at all.
int g_nCountedWrites = 0;
struct Counted {};
std::ostream& operator<<(std::ostream& out, const Counted&)
{
    ++g_nCountedWrites;
    return out << "counted";
}

// A message of type eInfo without location or context.
class Info : public KOVSysLogMsg {
public:
    Info() { SetMessageType(C::eInfo); }
};

// One insertion and its result. m_fAdd writes into the message it is given; m_sText is the text
// alone, without the "KOV-I" prefix and the closing newline, which the test adds.
struct Case {
    const char* m_pLabel;
    std::function<void(KOVSysLogMsg&)> m_fAdd;
    std::string m_sText;
};

// The "temporary message" case ignores the message it is given and writes through its own Info, so
// its expected text holds only if the untouched outer message adds nothing to the log. Its "1x276"
// is "1x2" from Size followed by 76 for Shade::eLight, the code of 'L'.
std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"string_view of part of a text",
         [](KOVSysLogMsg& m) { m << std::string_view("shapes and more").substr(0, 6); },
         "shapes"},
        {"string_view up to its zero character",
         [](KOVSysLogMsg& m) { m << std::string_view("ab\0cd", 5); }, "ab"},
        {"empty string_view", [](KOVSysLogMsg& m) { m << "[" << std::string_view() << "]"; },
         "[]"},
        {"scoped enumeration of char as a number", [](KOVSysLogMsg& m) { m << Shade::eLight; },
         "76"},
        {"scoped enumeration of long long",
         [](KOVSysLogMsg& m) { m << Offset::eBack; }, "-9007199254740993"},
        {"unscoped enumeration as before", [](KOVSysLogMsg& m) { m << ePlainThree; }, "3"},
        {"bool", [](KOVSysLogMsg& m) { m << true << ' ' << false; }, "true false"},
        {"char as the character", [](KOVSysLogMsg& m) { m << 'c'; }, "c"},
        {"wide text", [](KOVSysLogMsg& m) { m << L"plain"; }, "plain"},
        {"wide text of two, three and four bytes",
         [](KOVSysLogMsg& m) { m << L"\u00e9 \u20ac \U0001F600"; },
         "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"null wide text", [](KOVSysLogMsg& m) { m << static_cast<const wchar_t*>(nullptr); },
         "(null)"},
        {"wstring", [](KOVSysLogMsg& m) { m << std::wstring(L"caf\u00e9"); }, "caf\xc3\xa9"},
        {"wstring_view", [](KOVSysLogMsg& m) { m << std::wstring_view(L"abc", 2); }, "ab"},
        {"long wide text in blocks",
         [](KOVSysLogMsg& m) { m << std::wstring(300, L'\u20ac'); }, [] {
             // 300 characters of three UTF-8 bytes each give 900 bytes, so a character split or
             // lost between two blocks would show.
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "\xe2\x82\xac";
             return text;
         }()},
        {"path as UTF-8, unquoted",
         [](KOVSysLogMsg& m) { m << std::filesystem::u8path("caf\xc3\xa9 1.txt"); },
         "caf\xc3\xa9 1.txt"},
        {"type with an operator<< for std::ostream",
         [](KOVSysLogMsg& m) { m << Size{3, 4} << " " << Size{10, 2}; }, "3x4 10x2"},
        {"temporary message", [](KOVSysLogMsg&) { Info() << Size{1, 2} << Shade::eLight; },
         "1x276"},
    };
    // wchar_t holds UTF-16 on Windows and UTF-32 elsewhere: what is no character becomes
    // U+FFFD.
    const std::wstring notACharacter =
        sizeof(wchar_t) == 2 ? std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"
                             : std::wstring(1, static_cast<wchar_t>(0x110000)) + L"x";
    // Captured by value, because the function object is called after this function has returned
    // and its local string is gone.
    cases.push_back({"no character", [notACharacter](KOVSysLogMsg& m) { m << notACharacter; },
                     "\xef\xbf\xbdx"});
    return cases;
}

}  // namespace

class KOVSysLogStreamForms : public KOVSysLogTest {};

TEST_F(KOVSysLogStreamForms, EachFormWritesItsText)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info\noutput = file\n"), 0);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.m_pLabel);
        // Each case starts without a log file, so the comparison below sees the text of this case
        // only and not that of earlier ones.
        KOVTest::Remove(m_sLogfile);
        {
            // The inner block ends the life of msg, and with it the message, before the log is
            // read.
            Info msg;
            c.m_fAdd(msg);
        }
        EXPECT_EQ(LogText(), "KOV-I     " + c.m_sText + "\n");
    }
}

TEST_F(KOVSysLogStreamForms, AnUnwantedMessageGetsNothing)
{
    ASSERT_EQ(Apply("quiet = 1\noutput = file\n"), 0);
    for (const Case& c : Cases()) {
        // The same insertions as in the test above, but eInfo is not enabled here; the log is read
        // once, after all cases, and must still be empty.
        Info msg;
        c.m_fAdd(msg);
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogStreamForms, AStreamStatementOfAnUnwantedTypeCallsNoOperator)
{
    // With showloc = 0 the expected line has no file and line number, so it does not depend on
    // where the statement stands in this source.
    ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\noutput = file\n"), 0);
    KOVSysLocalLog context("Gui", "GuiMain");
    // The counter is global and keeps its value between runs of the test in one process, so it
    // starts from zero here.
    g_nCountedWrites = 0;
    KOVSYSLOG_STREAM(C::eInfo, context) << Counted();
    EXPECT_EQ(g_nCountedWrites, 0);
    // The type is switched on while the program runs; the same statement then has to call the
    // operator exactly once, which takes the counter from 0 to 1.
    C::EnableMessageType(C::eInfo, 1);
    KOVSYSLOG_STREAM(C::eInfo, context) << Counted();
    EXPECT_EQ(g_nCountedWrites, 1);
    EXPECT_EQ(LogText(), "KOV-I-Gui counted\n");
}
