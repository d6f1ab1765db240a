// SPDX-License-Identifier: MIT
// Wrapping and indenting of a message text for the devices.
#include "KOVSysLogString.h"

#include "KOVSysMemory.h"

#include <cstdint>
#include <cstring>

namespace {

struct ReflowWriter {
    char* m_pCur;
    void Put(char c) { *m_pCur++ = c; }
    void Copy(const unsigned char* text, int count)
    {
        std::memcpy(m_pCur, text, count);
        m_pCur += count;
    }
    void Blanks(int count)
    {
        std::memset(m_pCur, ' ', count);
        m_pCur += count;
    }
};

// The bytes of the UTF-8 sequence that begins with the lead byte at cur: the lead byte and
// the continuation bytes after it, at most as many as it announces; 1 for any other byte.
int SequenceLength(const unsigned char* cur)
{
    const unsigned char lead = *cur;
    const int announced = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    int length = 1;
    while (length < announced && (cur[length] & 0xC0) == 0x80)
        ++length;
    return length;
}

// The bytes that go onto a line together: a whole multi-byte UTF-8 sequence, when it fits on
// a line at all (one longer than a line is cut as bytes, since it cannot stay whole), else
// one byte. Widths count bytes.
int UnitLength(const unsigned char* cur, int indent, int width)
{
    if (*cur < 0xC0)
        return 1;
    const int length = SequenceLength(cur);
    return length <= width - indent ? length : 1;
}

// A byte that is a unit of its own and is written as it stands: neither a control character
// nor the lead byte of a UTF-8 sequence.
bool Plain(unsigned char c)
{
    return c >= 32 && c < 0xC0;
}

// The bytes of eight that are not plain, each marked by its top bit: those below 32 (the
// subtraction borrows into the top bit of such a byte) and those with both top bits set (0xC0
// and above). A borrow only runs on past a marked byte, so that the first marked byte is the
// first that is not plain.
std::uint64_t NotPlainMarks(const unsigned char* bytes)
{
    const std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t kTops = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t control = (word - kOnes * 32) & ~word & kTops;
    const std::uint64_t lead = word & (word << 1) & kTops;
    return control | lead;
}

// The place of the first marked byte among eight, marks not zero: the first byte in memory is
// the lowest of a word on the targets, which are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
int FirstMarked(std::uint64_t marks)
{
    return __builtin_ctzll(marks) / 8;
}

// The plain bytes from cur on, at most room of them and none at or past end; eight at a time,
// since most of a text is plain.
int PlainRun(const unsigned char* cur, const unsigned char* end, int room)
{
    const int limit = end - cur < room ? static_cast<int>(end - cur) : room;
    int length = 0;
    for (; length + 8 <= limit; length += 8)
        if (const std::uint64_t marks = NotPlainMarks(cur + length))
            return length + FirstMarked(marks);
    while (length < room && Plain(cur[length]))
        ++length;
    return length;
}

// Runs of newlines give one line break; a line that reaches width is cut hard, and the
// character (or UTF-8 sequence) that did not fit begins the next line; other control
// characters are dropped.
void ReflowInto(const char* text, std::size_t length, int indent, int width, ReflowWriter& out)
{
    out.Blanks(indent);
    int column = indent;
    const unsigned char* const end = reinterpret_cast<const unsigned char*>(text) + length;
    for (const unsigned char* cur = reinterpret_cast<const unsigned char*>(text); *cur;) {
        unsigned char c = *cur;
        if (c == '\n') {
            // The text's last newline opens no line: the indent would only be cut off again.
            if (cur[1] != '\n') {
                out.Put('\n');
                if (cur[1])
                    out.Blanks(indent);
                column = indent;
            }
            ++cur;
        } else if (column + UnitLength(cur, indent, width) > width) {
            out.Put('\n');
            out.Blanks(indent);
            column = indent;
        } else if (c < 32) {
            ++cur;
        } else if (Plain(c)) {
            // A run of plain bytes goes onto the line at once, as far as the line has room.
            const int run = PlainRun(cur, end, width - column);
            out.Copy(cur, run);
            cur += run;
            column += run;
        } else {
            for (int count = UnitLength(cur, indent, width); count > 0; --count) {
                out.Put(static_cast<char>(*cur++));
                ++column;
            }
        }
    }
}

// At least what a reflow writes, from the text's length and its newlines: each byte is written
// at most once, and each line adds its indent and its newline. A line is cut only once it
// holds all the room of a line but for less than one unit (at most four bytes), or one byte.
std::size_t BoundFor(std::size_t length, std::size_t newlines, int indent, int width)
{
    const int room = width - indent;
    const std::size_t lines =
        1 + newlines + length / static_cast<std::size_t>(room > 4 ? room - 3 : 1);
    return length + lines * (static_cast<std::size_t>(indent) + 1);
}

// BoundFor the text's own newlines.
std::size_t ReflowBound(const char* text, std::size_t length, int indent, int width)
{
    std::size_t newlines = 0;
    for (const char* c = text; (c = static_cast<const char*>(std::memchr(c, '\n', text + length - c)));
         ++c)
        ++newlines;
    return BoundFor(length, newlines, indent, width);
}

// Every line holds at least one character, so that a cut always makes progress.
void NormalizeLayout(int& indent, int& width)
{
    if (indent < 0)
        indent = 0;
    if (width <= indent)
        width = indent + 1;
}

// The reflow of text into block, which has room for its bound and two bytes more: trailing
// blanks dropped, one newline at the end and a terminator; answers the length.
std::size_t ReflowIntoBlock(const char* text, std::size_t length, int indent, int width,
                            char* block)
{
    ReflowWriter writer{block};
    ReflowInto(text, length, indent, width, writer);
    char* end = writer.m_pCur;
    while (end > block && end[-1] == ' ')
        --end;
    if (end == block || end[-1] != '\n')
        *end++ = '\n';
    *end = '\0';
    return static_cast<std::size_t>(end - block);
}

}  // namespace

char* KOVSysReflowText(const char* text, int indent, int width)
{
    if (!text || !*text)
        return nullptr;
    NormalizeLayout(indent, width);
    const std::size_t length = std::strlen(text);
    char* block = static_cast<char*>(KOVSysMemAlloc(ReflowBound(text, length, indent, width) + 2));
    if (block)
        ReflowIntoBlock(text, length, indent, width, block);
    return block;
}

std::size_t KOVSysReflowInto(const char* text, std::size_t length, int indent, int width,
                             char* area, std::size_t size)
{
    if (!length)
        return 0;
    NormalizeLayout(indent, width);
    // A text that would fit were each of its bytes a newline needs no count of them.
    if (size < 2 || (BoundFor(length, length, indent, width) > size - 2 &&
                     ReflowBound(text, length, indent, width) > size - 2))
        return 0;
    return ReflowIntoBlock(text, length, indent, width, area);
}

KOVSysLogString& KOVSysLogString::Reflow(int indent, int width)
{
    if (char* block = KOVSysReflowText(m_pText, indent, width))
        Adopt(block);
    return *this;
}
