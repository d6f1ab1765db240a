// SPDX-License-Identifier: MIT
// Owned texts and the one area in which the library formats.
#ifndef KOVSYSLOGSTRING_H
#define KOVSYSLOGSTRING_H

#include "KOVSysLog.h"

#include <cstdarg>
#include <cstddef>

// One owned, zero-terminated heap text, or null for no text. An allocation that fails leaves
// the value unchanged.
class KOVSysLogString {
public:
    KOVSysLogString() : m_pText(nullptr) {}
    explicit KOVSysLogString(const char* text);
    KOVSysLogString(const KOVSysLogString& other);
    KOVSysLogString(KOVSysLogString&& other) noexcept : m_pText(other.m_pText)
    {
        other.m_pText = nullptr;
    }
    ~KOVSysLogString();

    KOVSysLogString& operator=(const char* text) { return Assign(text); }
    KOVSysLogString& operator=(const KOVSysLogString& other) { return Assign(other); }

    // A copy of text; null keeps the value.
    KOVSysLogString& Assign(const char* text);
    // A copy of the other's text; a null other gives "".
    KOVSysLogString& Assign(const KOVSysLogString& other);
    KOVSysLogString& Append(const char* text);
    KOVSysLogString& Append(char c);
    void Clear();
    KOVSysLogString& Format(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);
    // Wraps the text at width columns and indents every line by indent blanks (the first one
    // included); the result always ends with one newline.
    KOVSysLogString& Reflow(int indent, int width);

    // Takes ownership of a block from KOVSysMemAlloc.
    void Adopt(char* block);
    // Gives up the block to the caller, who frees it; the value becomes null.
    char* Detach()
    {
        char* block = m_pText;
        m_pText = nullptr;
        return block;
    }

    const char* Get() const { return m_pText; }                  // may be null
    const char* Text() const { return m_pText ? m_pText : ""; }  // never null
    bool IsEmpty() const { return !m_pText || !*m_pText; }

private:
    char* m_pText;
};

// An area, on the stack of the function that formats, in which one printf-style formatting
// is produced; at most 4999 characters, longer output is cut. The text is valid until the
// area's next formatting or its end. (A thread-local area would cost every thread-local access
// of the shared library the general model, and a library loaded after start-up its room.)
class KOVSysLogScratch {
public:
    static const int kSize = 5000;
    const char* vFormat(const char* format, va_list args);
    const char* Format(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);

private:
    char m_aText[kSize];
};

// Whether the conversion at percent (its '%') is one that KOVSysLogScratch writes itself
// rather than the C library: d i u x X (of an int, or with l of a long), f (of a double, with
// or without l), c, s and %%, without flags, width or precision.
bool KOVSysIsPlainConversion(const char* percent);
// The argument of such a conversion: m_nInteger that of d i u x X or c (a signed one
// sign-extended from its type), m_dReal that of f, m_pText that of s.
struct KOVSysPlainArgument {
    unsigned long m_nInteger;
    double m_dReal;
    const char* m_pText;
};
// Such a conversion of its argument into area (size bytes with the zero), cut as snprintf
// cuts. Answers the length written.
std::size_t KOVSysFormatPlainConversion(const char* percent, const KOVSysPlainArgument& argument,
                                        char* area, std::size_t size);
// printf into a fixed area; a longer text is cut to fit, never written beyond the area.
void KOVSysFormatCut(char* area, int size, const char* format, ...) KOVSYSLOG_PRINTF(3, 4);

// KOVSysLogString::Reflow of text into a new heap block; null for a null or empty text or when
// the block cannot be had.
char* KOVSysReflowText(const char* text, int indent, int width);
// The same reflow of text (zero-terminated, length bytes long) into area when what it may
// write fits in size bytes; answers the length of the reflowed text, or 0 for an empty text or
// one that may not fit (and area is left as it was).
std::size_t KOVSysReflowInto(const char* text, std::size_t length, int indent, int width,
                             char* area, std::size_t size);

// A copy of text in a new heap block of its length plus one; null when it cannot be had.
char* KOVSysDuplicate(const char* text);

// The digits of magnitude in kBase, most significant first, as symbols names them, into area,
// which has room for kKOVSysDigitsRoom; answers how many, without a terminator. The base is a
// constant of each use, so that no digit costs a division. Pure: the crash record uses it too.
constexpr std::size_t kKOVSysDigitsRoom = sizeof(unsigned long) * 8;
template <unsigned kBase>
std::size_t KOVSysDigitsOf(unsigned long magnitude, const char* symbols, char* area)
{
    char reversed[kKOVSysDigitsRoom];
    std::size_t count = 0;
    do {
        reversed[count++] = symbols[magnitude % kBase];
        magnitude /= kBase;
    } while (magnitude);
    for (std::size_t i = 0; i < count; ++i)
        area[i] = reversed[count - 1 - i];
    return count;
}

// The standard string tokenizer's rules, with a saved position of its own.
char* KOVSysLogTokenize(const char* delimiters, char* text);

#endif
