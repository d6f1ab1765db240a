// SPDX-License-Identifier: MIT
// Owned texts, the formatting area and the wrapping of message texts.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogString.h"
#include "KOVSysMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tells no text from an empty one.
std::string Value(const KOVSysLogString& text)
{
    // A text is put in quotes and a missing one is not, so an empty string gives "" and a null
    // gives <null>; even a text that reads <null> stays distinct.
    return text.Get() ? "\"" + std::string(text.Get()) + "\"" : "<null>";
}

// Builds the form Value() gives for a string that has a text; text must not be null.
std::string Quoted(const char* text)
{
    return "\"" + std::string(text) + "\"";
}

// A text of count characters that differ from their neighbours, so that a cut shows where.
std::string Pattern(std::size_t count)
{
    // The letters repeat after 26, so neighbours differ but distant parts can look alike:
    // Pattern(69) ends in 'q', and the next character would be 'r'.
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Matches the indent of 10 that the reflow tests pass; at width 79 it leaves 79 - 10 = 69 columns
// for the text.
const std::string kIndent(10, ' ');

// The reflow into a heap block; the reflow into an area of the caller's, with room for it,
// writes the same text.
std::string Reflowed(const char* text, int indent, int width)
{
    // Every case that goes through this helper checks both ways of reflowing: the heap result is
    // returned for comparison with the table, and the result in the caller's area must equal it.
    KOVSysLogString string(text);
    string.Reflow(indent, width);
    const std::size_t length = std::strlen(text);
    // The room suits the texts used here and is no bound for every input, since each output line
    // adds an indent and a newline. 2000 lines of 69 characters have length 140000 and come out as
    // 2000 * 80 = 160000 characters, well below the 280104 reserved; many very short lines with a
    // large indent would need more. The '#' filling makes the check for the closing zero
    // meaningful.
    std::vector<char> area(2 * length + 4 * static_cast<std::size_t>(indent) + 64, '#');
    const std::size_t written =
        KOVSysReflowInto(text, length, indent, width, area.data(), area.size());
    EXPECT_EQ(std::string(area.data(), written), string.Text());
    EXPECT_EQ(area[written], '\0');
    return string.Text();
}

}  // namespace

TEST(KOVSysLogString, ConstructAssignAppendAndClear)
{
    struct Case {
        const char* m_pName;
        const char* m_pStart;  // null: no text
        std::function<void(KOVSysLogString&)> m_fnChange;
        std::string m_sExpected;
    };
    // Both strings are captured by reference in the table, so they have to outlive it. They differ
    // on purpose: assigning none gives an empty text, while copy construction from it, checked at
    // the end of the test, gives no text.
    const KOVSysLogString none;
    const KOVSysLogString empty("");
    // In the cases that use s.Get() the source lies inside the string being changed, so the old
    // characters must stay readable until they have been copied. Appending "ab" to itself must
    // give "abab", which also requires the length to be taken before the end moves.
    const std::vector<Case> cases = {
        {"assign a text", "old", [](KOVSysLogString& s) { s.Assign("new"); }, Quoted("new")},
        {"assign null keeps", "old", [](KOVSysLogString& s) { s.Assign(nullptr); }, Quoted("old")},
        {"assign null to none", nullptr, [](KOVSysLogString& s) { s.Assign(nullptr); }, "<null>"},
        {"operator= of a text", "old", [](KOVSysLogString& s) { s = "new"; }, Quoted("new")},
        {"assign a string without text gives empty", "old",
         [&](KOVSysLogString& s) { s.Assign(none); }, Quoted("")},
        {"assign an empty string", nullptr, [&](KOVSysLogString& s) { s = empty; }, Quoted("")},
        {"assign its own text", "abcd", [](KOVSysLogString& s) { s.Assign(s.Get()); },
         Quoted("abcd")},
        {"assign the tail of its own text", "abcd",
         [](KOVSysLogString& s) { s.Assign(s.Get() + 2); }, Quoted("cd")},
        {"append to a text", "old", [](KOVSysLogString& s) { s.Append("new"); }, Quoted("oldnew")},
        {"append to none", nullptr, [](KOVSysLogString& s) { s.Append("new"); }, Quoted("new")},
        {"append to empty", "", [](KOVSysLogString& s) { s.Append("new"); }, Quoted("new")},
        {"append null", "old", [](KOVSysLogString& s) { s.Append(nullptr); }, Quoted("old")},
        {"append null to none", nullptr, [](KOVSysLogString& s) { s.Append(nullptr); }, "<null>"},
        {"append its own text", "ab", [](KOVSysLogString& s) { s.Append(s.Get()); },
         Quoted("abab")},
        {"append a character", "ab", [](KOVSysLogString& s) { s.Append('c'); }, Quoted("abc")},
        {"append a character to none", nullptr, [](KOVSysLogString& s) { s.Append('c'); },
         Quoted("c")},
        {"append a zero character", "ab", [](KOVSysLogString& s) { s.Append('\0'); }, Quoted("ab")},
        {"append a zero character to none", nullptr, [](KOVSysLogString& s) { s.Append('\0'); },
         "<null>"},
        {"clear", "old", [](KOVSysLogString& s) { s.Clear(); }, "<null>"},
        {"format", "old", [](KOVSysLogString& s) { s.Format("%d-%s", 7, "x"); }, Quoted("7-x")},
    };
    // Each case changes a string of its own, so the order of the table does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        KOVSysLogString text(c.m_pStart);
        c.m_fnChange(text);
        EXPECT_EQ(Value(text), c.m_sExpected);
    }

    KOVSysLogString original("text");
    KOVSysLogString copy(original);
    EXPECT_EQ(Value(copy), Quoted("text"));
    // Equal text at different addresses: the copy owns a block of its own, and changing or
    // destroying one string cannot affect the other.
    EXPECT_NE(copy.Get(), original.Get());
    EXPECT_EQ(Value(KOVSysLogString(empty)), Quoted(""));
    EXPECT_EQ(Value(KOVSysLogString(none)), "<null>");
    EXPECT_EQ(Value(KOVSysLogString(static_cast<const char*>(nullptr))), "<null>");
}

TEST(KOVSysLogString, FailedAllocationLeavesTheValue)
{
    struct Case {
        const char* m_pName;
        const char* m_pStart;
        std::function<void(KOVSysLogString&)> m_fnChange;
        std::string m_sExpected;
    };
    // Built before any failure is set up, so that it surely has a text when the cases copy from
    // it.
    const KOVSysLogString source("source");
    // An operation that cannot get memory must leave the string as if it had not been called:
    // "old" stays "old", no text stays no text, and the failed reflow leaves "abc" without indent
    // or newline.
    const std::vector<Case> cases = {
        {"assign", "old", [](KOVSysLogString& s) { s.Assign("new"); }, Quoted("old")},
        {"assign to none", nullptr, [](KOVSysLogString& s) { s.Assign("new"); }, "<null>"},
        {"assign a string", "old", [&](KOVSysLogString& s) { s.Assign(source); }, Quoted("old")},
        {"append", "old", [](KOVSysLogString& s) { s.Append("new"); }, Quoted("old")},
        {"append a character", "old", [](KOVSysLogString& s) { s.Append('c'); }, Quoted("old")},
        {"format", "old", [](KOVSysLogString& s) { s.Format("%d", 5); }, Quoted("old")},
        {"reflow", "abc", [](KOVSysLogString& s) { s.Reflow(10, 79); }, Quoted("abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        // The starting text is set before the guard in the block below exists, so only the change
        // itself runs into the failure; the guard is gone again when the result is read.
        KOVSysLogString text(c.m_pStart);
        {
            FailAllocation fail(1);
            c.m_fnChange(text);
        }
        EXPECT_EQ(Value(text), c.m_sExpected);
    }

    // A constructor has no earlier value to fall back on, so a copy that gets no memory ends up
    // without a text instead of with an empty one.
    FailAllocation fail(1);
    KOVSysLogString copy(source);
    EXPECT_EQ(Value(copy), "<null>");
}

// The conversions the library writes itself, and a few it leaves to the C library, write what
// snprintf writes, cut at the same place.
TEST(KOVSysLogScratch, FormatsAsSnprintfDoes)
{
    // Read through a volatile, so that no compiler sees the null at the call.
    const char* volatile noText = nullptr;
    const char* const none = noText;
    // One character short of the 4999 that a formatting can hold, so exactly one more character
    // fits after it.
    const std::string long4998 = Pattern(4998);
    // Holds copies as strings, because both the scratch area and expected are overwritten by the
    // next formatting.
    std::vector<std::pair<std::string, std::string>> results;
    char expected[KOVSysLogScratch::kSize];
    KOVSysLogScratch scratch;
// Formats the same arguments twice, first with snprintf and then with the scratch area, and stores
// the pair for the comparison at the end. The arguments are evaluated twice, so they must have no
// side effects.
#define KOV_SAME_AS_SNPRINTF(...)                                                                  \
  do {                                                                                             \
    std::snprintf(expected, sizeof expected, __VA_ARGS__);                                         \
    results.emplace_back(scratch.Format(__VA_ARGS__), expected);                                   \
  } while (false)
    KOV_SAME_AS_SNPRINTF("plain text");
    KOV_SAME_AS_SNPRINTF("value %d\n", 42);
    // INT_MIN has no positive counterpart in an int, so a conversion that simply negates the value
    // would go wrong here.
    KOV_SAME_AS_SNPRINTF("%d %i %d %d", 0, -7, INT_MIN, INT_MAX);
    KOV_SAME_AS_SNPRINTF("%u %u %x %X %x", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu, 0u);
    KOV_SAME_AS_SNPRINTF("%ld %ld %li %lu %lx %lX", LONG_MIN, LONG_MAX, -1L, ULONG_MAX, ULONG_MAX,
                         255UL);
    KOV_SAME_AS_SNPRINTF("%s|%s|%c%c|100%%", "text", "", 'a', 'Z');
    KOV_SAME_AS_SNPRINTF("%s", none);
    // The stored strings end at the zero character, so this compares "before " and does not look
    // at what follows it.
    KOV_SAME_AS_SNPRINTF("before %c after", '\0');
    // Only the '1' of 12345 still fits: a number is cut in the middle, not dropped as a whole.
    KOV_SAME_AS_SNPRINTF("%s%d", long4998.c_str(), 12345);
    // The 'x' takes the last free place and nothing of "cut" is left.
    KOV_SAME_AS_SNPRINTF("%s%c%s", long4998.c_str(), 'x', "cut");
    KOV_SAME_AS_SNPRINTF("%s%f", long4998.c_str(), 1.5);
    KOV_SAME_AS_SNPRINTF("thread %d value %d ratio %f", 3, 41, 20.5);
    KOV_SAME_AS_SNPRINTF("%5d|%-3s|%.2f|%lld|%zu|%p", 7, "a", 2.5, -5LL, static_cast<size_t>(9),
                         static_cast<const void*>(nullptr));
    // Plain conversions before another one: the C library takes the format from its start.
    KOV_SAME_AS_SNPRINTF("%d %s then %5d %s", 1, "two", 3, "four");
    // By the time %e is reached, a double and an unsigned long have been taken from the arguments;
    // starting over means that they have to be read again from the first one.
    KOV_SAME_AS_SNPRINTF("%f %lu %e|", 1.5, 7UL, 2.5);
#undef KOV_SAME_AS_SNPRINTF
    // The number shown on a failure counts the macro calls above from zero.
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].first, results[i].second) << "case " << i;
}

// %f is written by the library: every double comes out as snprintf writes it. The table holds
// the edges (zeros, ties of the sixth decimal, the largest values the library writes itself
// and the first it leaves to the C library, subnormals, infinities, not a number), then
// doubles of random bits (a fixed seed) at every scale the text shows.
TEST(KOVSysLogScratch, FixedConversionsComeOutAsSnprintfWritesThem)
{
    // 1/128 is exactly 0.0078125 and 3/128 exactly 0.0234375, so both lie halfway between two
    // results of six decimals; rounding to even gives 0.007812 and 0.023438. The two values near
    // 18446744073709.55 fall on either side of 2^64 once multiplied by a million, which is where a
    // 64-bit integer stops holding them.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -1e-9,
                                  1e-7,
                                  4.9999999e-7,
                                  5e-7,
                                  1.0 / 128,
                                  3.0 / 128,
                                  -5.0 / 128,
                                  0.0000015,
                                  2.5,
                                  123456.7890125,
                                  1e13,
                                  18446744073709.551,
                                  18446744073709.553,
                                  1e14,
                                  1e22,
                                  1.7976931348623157e308,
                                  4.9406564584124654e-324,
                                  2.2250738585072014e-308,
                                  HUGE_VAL,
                                  -HUGE_VAL,
                                  std::nan("")};
    // Shifts and exclusive-ors would turn zero into zero for ever, so the seed must not be zero.
    // Being fixed, it yields the same doubles in every run, and a failure can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Exponents from 2^-40 to 2^50, where the six decimals and the rounding show.
        const std::uint64_t exponent = 1023 - 40 + (state >> 7) % 91;
        // Keeps the sign and the 52 fraction bits and replaces the exponent. With exponents from
        // 983 to 1073 the result is always a normal number; zeros, subnormals, infinities and NaN
        // come from the table only.
        const std::uint64_t bits = (state & 0x800FFFFFFFFFFFFFu) | (exponent << 52);
        double value;
        // Copies the bit pattern; an assignment would convert the integer to a double of the same
        // numeric value.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    KOVSysLogScratch scratch;
    char expected[KOVSysLogScratch::kSize];
    int differ = 0;
    for (const double value : values) {
        // Two conversions in one format also check that the second one takes the next argument;
        // %lf means the same as %f here.
        std::snprintf(expected, sizeof expected, "%f|%lf", value, value);
        const std::string made = scratch.Format("%f|%lf", value, value);
        // Counts every difference but reports only the first ten, so that a general error does not
        // flood the output; the check after the loop states the total.
        if (made != expected && ++differ <= 10)
            ADD_FAILURE() << made << " for " << expected;
    }
    EXPECT_EQ(differ, 0);
}

TEST(KOVSysLogScratch, OneFormattingHoldsAtMost4999Characters)
{
    // The lengths lie around the limit: 4998 and 4999 characters come out whole, 5000 loses one
    // and 6000 loses 1001.
    for (std::size_t length : {4998u, 4999u, 5000u, 6000u}) {
        SCOPED_TRACE(length);
        const std::string text = Pattern(length);
        const std::string kept = text.substr(0, 4999);
        KOVSysLogScratch scratch;
        EXPECT_EQ(scratch.Format("%s", text.c_str()), kept);

        // Formatting into an owned string is held to the same limit, although its text lives on
        // the heap.
        KOVSysLogString formatted;
        formatted.Format("%s", text.c_str());
        EXPECT_EQ(formatted.Text(), kept);
    }
}

TEST(KOVSysLogReflow, WrapsIndentsAndCleansTheText)
{
    const std::string letters = Pattern(100);
    // Exactly the 69 columns that are left at width 79 after an indent of 10.
    const std::string full = Pattern(69);
    struct Case {
        const char* m_pName;
        std::string m_sText;
        std::string m_sExpected;
    };
    // The 100 letters break into 69 and 31. Code 200 is followed by a letter and not by a
    // continuation byte, so it counts as one column: 1 + 68 fill the line and "yz" moves on. For a
    // text of blanks only, the removal of final blanks takes the indent too, and just the newline
    // remains.
    const std::vector<Case> cases = {
        {"short text", "abc", kIndent + "abc\n"},
        {"final newline kept once", "abc\n", kIndent + "abc\n"},
        {"run of newlines gives one break", "abc\n\n\ndef", kIndent + "abc\n" + kIndent + "def\n"},
        {"cut hard at the width", letters,
         kIndent + letters.substr(0, 69) + "\n" + kIndent + letters.substr(69) + "\n"},
        {"a full line needs no break", full, kIndent + full + "\n"},
        {"newline at the width breaks once", full + "\nx", kIndent + full + "\n" + kIndent + "x\n"},
        {"a blank at the cut begins the next line", full + " x",
         kIndent + full + "\n" + kIndent + " x\n"},
        {"tab and carriage return dropped", "a\tb\rc", kIndent + "abc\n"},
        {"code 200 kept as one column", "\xC8" + Pattern(68) + "yz",
         kIndent + "\xC8" + Pattern(68) + "\n" + kIndent + "yz\n"},
        {"final blanks removed", "abc   ", kIndent + "abc\n"},
        {"blanks before an inner newline stay", "ab  \ncd", kIndent + "ab  \n" + kIndent + "cd\n"},
        {"leading newline leaves the first line to the indent", "\nabc",
         kIndent + "\n" + kIndent + "abc\n"},
        {"only blanks", "     ", "\n"},
        {"only tabs", "\t\t", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        EXPECT_EQ(Reflowed(c.m_sText.c_str(), 10, 79), c.m_sExpected);
    }

    // Without an indent the whole width is available to the text, here two columns.
    EXPECT_EQ(Reflowed("abc", 0, 2), "ab\nc\n");

    // Checked on the strings directly, as Value() tells an empty text from none. Neither gains a
    // newline, unlike a text of blanks, which becomes a single newline.
    KOVSysLogString empty("");
    EXPECT_EQ(Value(empty.Reflow(10, 79)), Quoted(""));
    KOVSysLogString none;
    EXPECT_EQ(Value(none.Reflow(10, 79)), "<null>");
}

// Widths count bytes; a forced break moves a multi-byte UTF-8 sequence that would not fit to
// the next line whole, so that no line ends or begins inside one.
TEST(KOVSysLogReflow, ForcedBreaksKeepUtf8SequencesWhole)
{
    const std::string e2 = "\xC3\xA9";          // two bytes
    const std::string e3 = "\xE2\x82\xAC";      // three bytes
    const std::string e4 = "\xF0\x9F\x98\x80";  // four bytes
    const std::string x = "x";
    std::string pairs;
    // 40 pairs are 80 bytes. As 69 is odd, the first line takes 34 pairs, or 68 bytes, and the
    // other 6 pairs go to the second line.
    for (int i = 0; i < 40; ++i)
        pairs += e2;
    struct Case {
        const char* m_pName;
        std::string m_sText;
        std::string m_sExpected;
    };
    // Each sequence is tried where it just fits and where it is one byte too long: 66 + 3 = 69
    // stays on the line, while 67 + 3 = 70 moves the three bytes down and leaves a line of 67. The
    // literals are split after "\xC3" and "\xA9" because a following a or b would be read as
    // another digit of the escape.
    const std::vector<Case> cases = {
        {"two bytes at the last column", Pattern(68) + e2 + "ab",
         kIndent + Pattern(68) + "\n" + kIndent + e2 + "ab\n"},
        {"two bytes fill the line", Pattern(67) + e2 + "ab",
         kIndent + Pattern(67) + e2 + "\n" + kIndent + "ab\n"},
        {"three bytes one short", Pattern(67) + e3 + x,
         kIndent + Pattern(67) + "\n" + kIndent + e3 + x + "\n"},
        {"three bytes fill the line", Pattern(66) + e3 + x,
         kIndent + Pattern(66) + e3 + "\n" + kIndent + x + "\n"},
        {"four bytes", Pattern(66) + e4 + x,
         kIndent + Pattern(66) + "\n" + kIndent + e4 + x + "\n"},
        {"a run of pairs", pairs,
         kIndent + pairs.substr(0, 68) + "\n" + kIndent + pairs.substr(68) + "\n"},
        // A lead byte without its continuation bytes is one byte; so is a stray one.
        {"lead byte alone", Pattern(68) + "\xC3" + "ab",
         kIndent + Pattern(68) + "\xC3\n" + kIndent + "ab\n"},
        {"stray continuation byte", Pattern(69) + "\xA9" + "b",
         kIndent + Pattern(69) + "\n" + kIndent + "\xA9" + "b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        EXPECT_EQ(Reflowed(c.m_sText.c_str(), 10, 79), c.m_sExpected);
    }
    // A sequence longer than a whole line cannot stay whole: it is cut as bytes.
    EXPECT_EQ(Reflowed((e3 + e3).c_str(), 0, 2), "\xE2\x82\n\xAC\xE2\n\x82\xAC\n");
    // At width 3 a sequence fills the line exactly, so it stays whole where width 2 had to cut it.
    EXPECT_EQ(Reflowed((e3 + e3).c_str(), 0, 3), e3 + "\n" + e3 + "\n");
}

// An area without room for what the reflow may write is left as it was.
TEST(KOVSysLogReflow, IntoAnAreaTooSmallWritesNothing)
{
    // Too small on purpose: the result needs 10 + 3 + 1 = 14 characters and a closing zero, 15
    // bytes in all.
    char area[12];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(KOVSysReflowInto("abc", 3, 10, 79, area, sizeof area), 0u);
    EXPECT_EQ(KOVSysReflowInto("", 0, 10, 79, area, sizeof area), 0u);
    // Compares all 12 bytes by length, since an untouched area has no closing zero; even a partly
    // written indent would show.
    EXPECT_EQ(std::string(area, sizeof area), std::string(sizeof area, '#'));
    char room[16];
    // The return value counts the characters without the closing zero, so 14 characters fit an
    // area of 16.
    EXPECT_EQ(KOVSysReflowInto("abc", 3, 10, 79, room, sizeof room), 14u);
    EXPECT_STREQ(room, (kIndent + "abc\n").c_str());
}

TEST(KOVSysLogReflow, LongTextsComeOutWhole)
{
    // Beyond about 110 lines a block sized by a fixed room would lose the end of the text.
    struct Case {
        int m_nLines;
        int m_nLength;
        int m_nWidth;
    };
    // At width 32000 no line wraps, so 110 and 111 lines differ by just one output line. At width
    // 79 each line of 100 characters becomes two, and 111 lines turn into 222.
    const Case cases[] = {{110, 69, 32000}, {111, 69, 32000}, {111, 100, 79}, {2000, 69, 32000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nLines) + " lines of " + std::to_string(c.m_nLength) +
                     " at width " + std::to_string(c.m_nWidth));
        // The columns left for text after the indent of 10, for example 69 at width 79; the
        // expected text is cut into pieces of this size.
        const std::size_t room = static_cast<std::size_t>(c.m_nWidth - 10);
        std::string text;
        std::string expected;
        for (int line = 0; line < c.m_nLines; ++line) {
            std::string content = std::to_string(line) + ":" + Pattern(c.m_nLength);
            content.resize(static_cast<std::size_t>(c.m_nLength));
            text += content + "\n";
            for (std::size_t from = 0; from < content.size(); from += room)
                expected += kIndent + content.substr(from, room) + "\n";
        }
        // The whole text is compared, so a missing end is found as well as a wrong break.
        EXPECT_EQ(Reflowed(text.c_str(), 10, c.m_nWidth), expected);
    }
}
