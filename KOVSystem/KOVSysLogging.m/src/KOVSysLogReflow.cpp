// SPDX-License-Identifier: MIT
// Wrapping and indenting of a message text for the devices.
#include "KOVSysLogString.h"

#include "KOVSysMemory.h"

#include <cstring>

namespace {

// Counts what a reflow writes, so that the block can be sized from the text itself.
struct ReflowCounter {
    std::size_t m_nCount = 0;
    void Put(char) { ++m_nCount; }
    void Blanks(int count) { m_nCount += count; }
};

struct ReflowWriter {
    char* m_pCur;
    void Put(char c) { *m_pCur++ = c; }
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

// Runs of newlines give one line break; a line that reaches width is cut hard, and the
// character (or UTF-8 sequence) that did not fit begins the next line; other control
// characters are dropped.
template <class Out> void ReflowInto(const char* text, int indent, int width, Out& out)
{
    out.Blanks(indent);
    int column = indent;
    for (const unsigned char* cur = reinterpret_cast<const unsigned char*>(text); *cur;) {
        unsigned char c = *cur;
        if (c == '\n') {
            if (cur[1] != '\n') {
                out.Put('\n');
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
        } else {
            for (int count = UnitLength(cur, indent, width); count > 0; --count) {
                out.Put(static_cast<char>(*cur++));
                ++column;
            }
        }
    }
}

}  // namespace

char* KOVSysReflowText(const char* text, int indent, int width)
{
    if (!text || !*text)
        return nullptr;
    if (indent < 0)
        indent = 0;
    // Every line holds at least one character, so that a cut always makes progress.
    if (width <= indent)
        width = indent + 1;

    ReflowCounter counter;
    ReflowInto(text, indent, width, counter);
    char* block = static_cast<char*>(KOVSysMemAlloc(counter.m_nCount + 2));
    if (!block)
        return nullptr;
    ReflowWriter writer{block};
    ReflowInto(text, indent, width, writer);

    char* end = writer.m_pCur;
    while (end > block && end[-1] == ' ')
        --end;
    if (end == block || end[-1] != '\n')
        *end++ = '\n';
    *end = '\0';
    return block;
}

KOVSysLogString& KOVSysLogString::Reflow(int indent, int width)
{
    if (char* block = KOVSysReflowText(m_pText, indent, width))
        Adopt(block);
    return *this;
}
