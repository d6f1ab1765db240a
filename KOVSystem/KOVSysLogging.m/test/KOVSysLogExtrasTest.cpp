// SPDX-License-Identifier: MIT
// The ready-made adds of a message (stream insertion, two leading texts, time stamps, memory
// dumps, query results) and the stream-less wrapper.
#include "KOVSysLogTestFixture.h"

#include "KOVSysMemory.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// Checks the text that the ready-made adds of a message leave in the log file, and in one test on
// the console. Nearly every test loads its settings with Apply, builds messages in an inner block
// and compares LogText with the full expected text. Where the block ends matters: a message that
// was not flushed is emitted when it is destroyed, so a check inside the block sees only what a
// flush has written. Info gives a wanted message, while eTiming stands for the unwanted ones
// because no settings here enable it.
typedef KOVSysLogConfig C;

const char kSettings[] = "quiet = 1\nodtsyslog = 1\nenable = error, info\noutput = file\n";
// As wide as a full dump line: 4 address digits, a blank, 16 pairs with a blank after each (48)
// and 16 characters make 69.
const std::string kRule(69, '-');

// The two numbers are positions counted from 1: the format is the fourth parameter and its values
// start at the fifth. A parameter put before the format must shift both.
KOVSysLogMsg& AddNLS(KOVSysLogMsg& msg, const char* first, const char* second, const char* format,
                     ...) KOVSYSLOG_PRINTF(4, 5);
KOVSysLogMsg& AddNLS(KOVSysLogMsg& msg, const char* first, const char* second, const char* format,
                     ...)
{
    va_list args;
    va_start(args, format);
    msg.vAddFNLS(first, second, format, args);
    va_end(args);
    return msg;
}

// An info message without location or context.
class Info : public KOVSysLogMsg {
public:
    Info() { SetMessageType(C::eInfo); }
};

// The low 16 bits of the 16-byte line that holds the address, as the dump prints them.
std::string LineAddress(const void* at)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04lX",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(at) & 0xFFF0));
    return text;
}

// The second address is the first byte behind the block, not its last byte. A null start with size
// 40 gives 0x00000000 - 0x00000028, and a negative size gives an end below the start.
std::string MemoryLine(const void* start, int size)
{
    char text[80];
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
    std::snprintf(text, sizeof text, "Memory: 0x%08lX - 0x%08lX (%d bytes)",
                  static_cast<unsigned long>(first), static_cast<unsigned long>(first + size),
                  size);
    return text;
}

int g_nManipulatorCalls = 0;
// A manipulator is a plain function without room for extra arguments, so the test hands it the
// result through this pointer. It must be set before Redirect runs, which dereferences it.
KOVSysLogMsg* g_pManipulatorResult = nullptr;

// Returns another message than the one it is given, so that a test can tell whether the insertion
// passes on the manipulator's result or just its own left side.
KOVSysLogMsg& Redirect(KOVSysLogMsg&)
{
    ++g_nManipulatorCalls;
    return *g_pManipulatorResult;
}

}  // namespace

class KOVSysLogExtras : public KOVSysLogTest {};

TEST_F(KOVSysLogExtras, InsertionWritesEachTypeOfValue)
{
    ASSERT_EQ(Apply(kSettings), 0);
    const unsigned char unsignedText[] = "uchars";
    const signed char signedText[] = "schars";
    // Each row adds its values through a function, since the overload is chosen by the static type
    // of the value. The smallest int is written as a difference because 2147483648 does not fit an
    // int. Floating values come out with six decimals.
    const struct {
        const char* m_pLabel;
        std::function<void(KOVSysLogMsg&)> m_fAdd;
        const char* m_pText;
    } cases[] = {
        {"short", [](KOVSysLogMsg& m) { m << static_cast<short>(-5); }, "-5"},
        {"unsigned short", [](KOVSysLogMsg& m) { m << static_cast<unsigned short>(65535); },
         "65535"},
        {"int", [](KOVSysLogMsg& m) { m << (-2147483647 - 1); }, "-2147483648"},
        {"unsigned int", [](KOVSysLogMsg& m) { m << 4294967295u; }, "4294967295"},
        {"long", [](KOVSysLogMsg& m) { m << -7L; }, "-7"},
        {"unsigned long", [](KOVSysLogMsg& m) { m << 4000000000UL; }, "4000000000"},
        {"double", [](KOVSysLogMsg& m) { m << 1.5; }, "1.500000"},
        {"float", [](KOVSysLogMsg& m) { m << 0.25f; }, "0.250000"},
        {"long double", [](KOVSysLogMsg& m) { m << -2.5L; }, "-2.500000"},
        {"char", [](KOVSysLogMsg& m) { m << 'A'; }, "A"},
        {"unsigned char", [](KOVSysLogMsg& m) { m << static_cast<unsigned char>(65); }, "A"},
        {"signed char", [](KOVSysLogMsg& m) { m << static_cast<signed char>('B'); }, "B"},
        {"text", [](KOVSysLogMsg& m) { m << "chars"; }, "chars"},
        {"unsigned text", [&](KOVSysLogMsg& m) { m << unsignedText; }, "uchars"},
        {"signed text", [&](KOVSysLogMsg& m) { m << signedText; }, "schars"},
        {"zero character adds nothing", [](KOVSysLogMsg& m) { m << "a" << '\0' << "b"; }, "ab"},
        {"chain", [](KOVSysLogMsg& m) { m << "x=" << 3 << ", y=" << 0.5; }, "x=3, y=0.500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        // Messages are appended to the log file, so it is removed first to let the comparison
        // cover this case alone.
        KOVTest::Remove(m_sLogfile);
        {
            Info msg;
            c.m_fAdd(msg);
        }
        EXPECT_EQ(LogText(), std::string("KOV-I     ") + c.m_pText + "\n");
    }
}

TEST_F(KOVSysLogExtras, InsertionIntoAnUnwantedMessageAddsNothing)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(C::eTiming);
        msg << "text" << 5 << 'c' << 1.0 << endl;
        // The type becomes wanted only after the insertions. Text that had been kept could now be
        // emitted at the end of the block, so an empty log shows that it was dropped on insertion.
        KOVSysLogConfig::EnableMessageType(C::eTiming, 1);
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogExtras, ManipulatorsAreCalledWithTheMessage)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        Info other;
        Info msg;
        msg << "a" << endl;
        EXPECT_EQ(LogText(), "");  // endl does not flush
        g_pManipulatorResult = &other;
        g_nManipulatorCalls = 0;
        // The result is the message that Redirect returned, not msg. The later "b" still goes to
        // msg, behind the line break from endl, and so appears indented by the ten columns of the
        // tag.
        KOVSysLogMsg& result = msg << Redirect;
        EXPECT_EQ(&result, &other);
        EXPECT_EQ(g_nManipulatorCalls, 1);
        msg << "b";
    }
    EXPECT_EQ(LogText(), "KOV-I     a\n          b\n");
}

TEST_F(KOVSysLogExtras, LeadingTextsComeBeforeTheFormattedText)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        Info msg;
        AddNLS(msg, "A", "B", "%d", 7);
    }
    EXPECT_EQ(LogText(), "KOV-I     A - B - 7\n");

    // The leading texts count towards the 4999 characters of one formatting.
    KOVTest::Remove(m_sLogfile);
    const std::string first(10, 'F');
    const std::string body(5000, 'x');
    {
        Info msg;
        AddNLS(msg, first.c_str(), "S", "%s", body.c_str());
    }
    // The leading part is 10 + 3 + 1 + 3 = 17 characters with its two separators, so 4982 of the
    // 5000 x remain.
    EXPECT_EQ(LogText(), "KOV-I     " + first + " - S - " + std::string(4999 - 17, 'x') + "\n");
}

TEST_F(KOVSysLogExtras, AddAndFlushWithLeadingTextsFlushesOnlyWhenWanted)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        Info older;
        older.AddF("older");
        KOVSysLogMsg unwanted;
        unwanted.SetMessageType(C::eTiming);
        unwanted.AddFandFlushNLS("A", "B", "%d", 1);
        // The unwanted message neither adds its text nor flushes, so the older message is still
        // waiting.
        EXPECT_EQ(LogText(), "");
        Info wanted;
        wanted.AddFandFlushNLS("A", "B", "%d", 2);
        // The flush of the wanted message also emits the older pending one, and emits it first.
        // The same check after the block shows that destruction does not write either of them
        // again.
        EXPECT_EQ(LogText(), "KOV-I     older\nKOV-I     A - B - 2\n");
    }
    EXPECT_EQ(LogText(), "KOV-I     older\nKOV-I     A - B - 2\n");
}

TEST_F(KOVSysLogExtras, TimeStampUnderReproducibleOutput)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        Info msg;
        // With odtsyslog set, a fixed pattern takes the place of the date and time, which lets the
        // whole line be compared.
        msg.TimeStampF("started %d", 3);
        EXPECT_EQ(LogText(), "");  // not flushed
        KOVSysLogMsg unwanted;
        unwanted.SetMessageType(C::eTiming);
        unwanted.TimeStampF("never");
    }
    EXPECT_EQ(LogText(), "KOV-I     [ddd mmm dd hh:mm:ss 20YY] started 3\n");
}

TEST_F(KOVSysLogExtras, DumpShowsSixteenBytesALine)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = info\noutput = file, console\n"), 0);
    // The alignment decides the expected lines: the block must start on a 16-byte boundary for the
    // first case, and memory + 8 must fall in the middle of a line.
    alignas(16) static unsigned char memory[64];
    for (int i = 0; i < 64; ++i)
        memory[i] = static_cast<unsigned char>('a' + i % 26);
    // The values sit on both sides of the printable range: 32 and 126 appear as themselves, while
    // 0, 31, 127 and 255 become dots.
    alignas(16) static const unsigned char special[16] = {0, 31, 32, 126, 127, 255};

    const std::string b = std::string(24, ' ');  // eight missing hexadecimal pairs
    // Dump lines follow 16-byte boundaries, not the start of the block. 32 bytes from memory + 8
    // therefore take three lines of 8, 16 and 8 bytes, with blanks in place of the missing pairs
    // and of the characters before the start. Size 0 gives no line when aligned, but one blank
    // line when unaligned: 48 columns of pairs and 8 of characters.
    const struct {
        const char* m_pLabel;
        const unsigned char* m_pStart;
        int m_nSize;
        std::vector<std::string> m_aLines;  // after the address and its blank
    } cases[] = {
        {"aligned, one line",
         memory,
         16,
         {"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 abcdefghijklmnop"}},
        {"unaligned, short last line",
         memory + 8,
         32,
         {b + "69 6A 6B 6C 6D 6E 6F 70         ijklmnop",
          "71 72 73 74 75 76 77 78 79 7A 61 62 63 64 65 66 qrstuvwxyzabcdef",
          "67 68 69 6A 6B 6C 6D 6E " + b + "ghijklmn"}},
        {"characters", special, 6, {"00 1F 20 7E 7F FF " + std::string(30, ' ') + ".. ~.."}},
        {"size 0, aligned", memory, 0, {}},
        {"size 0, unaligned", memory + 8, 0, {std::string(48 + 8, ' ')}},
        {"negative size", memory, -5, {}},
        // No memory, nothing to read: the caption and the memory line only.
        {"null memory", nullptr, 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        KOVTest::Remove(m_sLogfile);
        std::string expected = "KOV-I     Dump of " + std::to_string(c.m_nSize) + "\n          " +
                               MemoryLine(c.m_pStart, c.m_nSize) + "\n          " + kRule + "\n";
        for (std::size_t line = 0; line < c.m_aLines.size(); ++line)
            expected +=
                "          " + LineAddress(c.m_pStart + 16 * line) + " " + c.m_aLines[line] + "\n";
        expected += "          " + kRule + "\n";
        KOVTest::StdoutCapture console;
        {
            Info msg;
            msg.DumpF(c.m_pStart, c.m_nSize, "Dump of %d", c.m_nSize);
            // Flushed at once: an added text is not emitted any more.
            msg.AddF("after");
        }
        // 69 characters a line behind the tag: the console does not break them either.
        EXPECT_EQ(console.Finish(), expected);
        EXPECT_EQ(LogText(), expected);
    }
}

TEST_F(KOVSysLogExtras, DumpOfAnUnwantedMessageDoesNotFlush)
{
    ASSERT_EQ(Apply(kSettings), 0);
    const char bytes[4] = {1, 2, 3, 4};
    {
        Info older;
        older.AddF("older");
        KOVSysLogMsg unwanted;
        unwanted.SetMessageType(C::eTiming);
        // Unlike LogQuery, an unwanted dump leaves older messages pending.
        unwanted.DumpF(bytes, 4, "never");
        EXPECT_EQ(LogText(), "");
    }
    EXPECT_EQ(LogText(), "KOV-I     older\n");
}

TEST_F(KOVSysLogExtras, FourKilobyteDumpReachesTheLogFileWhole)
{
    ASSERT_EQ(Apply(kSettings), 0);
    alignas(16) static unsigned char memory[4096];
    for (int i = 0; i < 4096; ++i)
        memory[i] = static_cast<unsigned char>(i);
    {
        Info msg;
        msg.DumpF(memory, 4096, "4 KB");
    }
    std::vector<std::string> lines;
    std::istringstream log(LogText());
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    // Caption, memory line and rule, then 4096 / 16 = 256 dump lines and the closing rule. This
    // must stop the test on a mismatch, because the checks below index into the lines.
    ASSERT_EQ(lines.size(), 3u + 256u + 1u);
    EXPECT_EQ(lines[0], "KOV-I     4 KB");
    EXPECT_EQ(lines[2], "          " + kRule);
    // Ten columns of tag or indent and the 69 of a dump line make 79.
    for (std::size_t i = 3; i < 3 + 256; ++i)
        EXPECT_EQ(lines[i].size(), 79u) << "line " << i;
    // Byte 4080 starts the last line, and 4080 modulo 256 is 0xF0. All its values lie above 126,
    // so the text column is dots only.
    EXPECT_EQ(lines[3 + 255], "          " + LineAddress(memory + 4080) +
                                  " F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF "
                                  "................");
    EXPECT_EQ(lines.back(), "          " + kRule);
}

TEST_F(KOVSysLogExtras, QueryResultNamesItsCode)
{
    ASSERT_EQ(Apply(kSettings), 0);
    // Three forms occur: name with a remark, name with the number, and the number alone. The code
    // is shown in hexadecimal and as a signed int: 0x8000FFFF is 2147549183, and less 4294967296
    // that is -2147418113.
    const struct {
        unsigned int m_nCode;
        const char* m_pResult;
    } cases[] = {
        {0u, "S_OK, no error"},
        {0x80004002u, "E_NOINTERFACE, failed"},
        {0x8000FFFFu, "E_UNEXPECTED, HRESULT=0x8000FFFF (-2147418113)"},
        {1u, "HRESULT=0x00000001 (1)"},
        {0x80070005u, "HRESULT=0x80070005 (-2147024891)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pResult);
        KOVTest::Remove(m_sLogfile);
        Info msg;
        msg.LogQuery("IShape", static_cast<int>(c.m_nCode));
        // The message is still alive here, so the text can only be in the file because LogQuery
        // flushed it.
        EXPECT_EQ(LogText(),
                  std::string("KOV-I     QueryInterface(IShape): ") + c.m_pResult + "\n");
    }
}

TEST_F(KOVSysLogExtras, QueryFlushesOlderMessagesEvenWhenUnwanted)
{
    ASSERT_EQ(Apply(kSettings), 0);
    Info older;
    older.AddF("older");
    KOVSysLogMsg unwanted;
    unwanted.SetMessageType(C::eTiming);
    unwanted.LogQuery("IShape", 0);
    // Both messages still exist, so only the flush in LogQuery can have written the older one. The
    // query of the unwanted message itself leaves no text.
    EXPECT_EQ(LogText(), "KOV-I     older\n");
}

TEST_F(KOVSysLogExtras, WrapperAddsAndFlushesOnlyWhenWanted)
{
    ASSERT_EQ(Apply(kSettings), 0);
    KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    {
        Info older;
        older.AddF("older");
        KOVSysLogMsgNoStreams unwanted("shape.cpp", 4, C::eTiming, context);
        unwanted.AddFandFlush("never");
        unwanted.AddFandFlushNLS("A", "B", "never");
        EXPECT_EQ(LogText(), "");
    }
    EXPECT_EQ(LogText(), "KOV-I     older\n");

    // The first add emits the message; the second adds text that is never emitted.
    KOVTest::Remove(m_sLogfile);
    {
        // Without arguments the wrapper's message is an error, hence the E in the expected tag.
        KOVSysLogMsgNoStreams wrapper;
        wrapper.AddFandFlushNLS("A", "B", "%d", 1);
        wrapper.AddFandFlush("second");
        KOVSysLogMsgNoStreams silent;  // destroyed without an add
    }
    EXPECT_EQ(LogText(), "KOV-E     A - B - 1\n");
}

TEST_F(KOVSysLogExtras, WrapperWritesWhatAMessageWrites)
{
    ASSERT_EQ(Apply("quiet = 1\nenable = error\noutput = file\n"), 0);
    KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    // Both ways are compared with this fixed text and not with each other, so a change that alters
    // both alike is noticed too.
    const std::string expected =
        "KOV-E-Gui shape.cpp(12)\n           Gui::GuiMain::Shape::Draw\n          boom 1\n";
    {
        KOVSysLogMsgNoStreams wrapper("shape.cpp", 12, C::eError, context);
        wrapper.AddFandFlush("boom %d", 1);
    }
    EXPECT_EQ(LogText(), expected);
    KOVTest::Remove(m_sLogfile);
    {
        KOVSysLogMsg msg("shape.cpp", 12, C::eError, context);
        msg.AddFandFlush("boom %d", 1);
    }
    EXPECT_EQ(LogText(), expected);
}

TEST_F(KOVSysLogExtras, WrapperWithoutMessageIsHarmless)
{
    ASSERT_EQ(Apply(kSettings), 0);
    KOVSysLocalLog context("Gui", "GuiMain", "Shape", "Draw");
    {
        // Makes the next allocation fail, so the wrapper is built without its message. The number
        // is set anew for the second wrapper because the count has moved on by then.
        g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + 1;
        KOVSysLogMsgNoStreams plain;
        g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + 1;
        KOVSysLogMsgNoStreams located("shape.cpp", 12, C::eError, context);
        // Cleared before the adds, so they run with working allocations: the text is lost because
        // the wrappers hold no message, not because the adds themselves run out of memory.
        g_nKOVSysMemFailAt = 0;
        plain.AddFandFlush("lost");
        located.AddFandFlushNLS("A", "B", "lost");
    }
    g_nKOVSysMemFailAt = 0;
    EXPECT_EQ(LogText(), "");
}
