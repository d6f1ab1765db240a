// SPDX-License-Identifier: MIT
#include "KOVSysLogString.h"

#include "KOVSysMemory.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>

char* KOVSysDuplicate(const char* text)
{
    std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(KOVSysMemAlloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void KOVSysFormatCut(char* area, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(area, size, format, args) < 0)
        area[0] = '\0';
    va_end(args);
}

namespace {

// first followed by length characters of second, in a new block; null when out of memory.
char* Concatenate(const char* first, const char* second, std::size_t length)
{
    std::size_t firstLength = first ? std::strlen(first) : 0;
    char* joined = static_cast<char*>(KOVSysMemAlloc(firstLength + length + 1));
    if (!joined)
        return nullptr;
    if (firstLength)
        std::memcpy(joined, first, firstLength);
    std::memcpy(joined + firstLength, second, length);
    joined[firstLength + length] = '\0';
    return joined;
}

}  // namespace

KOVSysLogString::KOVSysLogString(const char* text) : m_pText(text ? KOVSysDuplicate(text) : nullptr)
{
}

KOVSysLogString::KOVSysLogString(const KOVSysLogString& other)
    : m_pText(other.m_pText ? KOVSysDuplicate(other.m_pText) : nullptr)
{
}

KOVSysLogString::~KOVSysLogString()
{
    KOVSysMemFree(m_pText);
}

void KOVSysLogString::Adopt(char* block)
{
    KOVSysMemFree(m_pText);
    m_pText = block;
}

KOVSysLogString& KOVSysLogString::Assign(const char* text)
{
    if (!text || text == m_pText)
        return *this;
    // The copy is complete before Adopt frees the old block, so text may point inside the current
    // value.
    if (char* copy = KOVSysDuplicate(text))
        Adopt(copy);
    return *this;
}

KOVSysLogString& KOVSysLogString::Assign(const KOVSysLogString& other)
{
    return Assign(other.Text());
}

KOVSysLogString& KOVSysLogString::Append(const char* text)
{
    if (!text)
        return *this;
    // Appending "" to a null value therefore gives an empty text, not null.
    if (IsEmpty())
        return Assign(text);
    if (char* joined = Concatenate(m_pText, text, std::strlen(text)))
        Adopt(joined);
    return *this;
}

KOVSysLogString& KOVSysLogString::Append(char c)
{
    if (c == '\0')
        return *this;
    // No terminator follows c, so its length is passed as 1 and Concatenate adds the zero.
    if (char* joined = Concatenate(m_pText, &c, 1))
        Adopt(joined);
    return *this;
}

void KOVSysLogString::Clear()
{
    Adopt(nullptr);
}

KOVSysLogString& KOVSysLogString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KOVSysLogScratch scratch;
    const char* text = scratch.vFormat(format, args);
    va_end(args);
    return Assign(text);
}

namespace {

// The conversions that the library writes itself, since the C library's formatter costs more
// to set up than a short text takes to write: d i u x X (of an int, or with l of a long), f (of
// a double), c, s and %%, without flags, width or precision. c points past the '%'.
bool IsPlainConversion(const char* c)
{
    if (*c == '%' || *c == 'c' || *c == 's')
        return true;
    if (*c == 'l')
        ++c;
    return *c == 'd' || *c == 'i' || *c == 'u' || *c == 'x' || *c == 'X' || *c == 'f';
}

// Writes into an area as the C library's snprintf does: what does not fit is cut.
class CutWriter {
public:
    CutWriter(char* area, std::size_t size) : m_pArea(area), m_pAt(area), m_pEnd(area + size - 1) {}
    void Put(char c)
    {
        if (m_pAt < m_pEnd)
            *m_pAt++ = c;
    }
    void Copy(const char* text)
    {
        for (; *text && m_pAt < m_pEnd; ++text)
            *m_pAt++ = *text;
    }
    template <unsigned kBase> void Number(unsigned long magnitude, const char* symbols)
    {
        char digits[kKOVSysDigitsRoom];
        const std::size_t count = KOVSysDigitsOf<kBase>(magnitude, symbols, digits);
        for (std::size_t i = 0; i < count; ++i)
            Put(digits[i]);
    }
    std::size_t End()
    {
        *m_pAt = '\0';
        return static_cast<std::size_t>(m_pAt - m_pArea);
    }

private:
    char* const m_pArea;
    char* m_pAt;
    char* const m_pEnd;
};

// The integer conversions of a plain format, and its string's, as FormatPlain and a captured
// call's common conversions write them.
inline void PutSigned(CutWriter& out, long value)
{
    // Counted as unsigned, so that the most negative value has a magnitude.
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        out.Put('-');
        magnitude = 0ul - magnitude;
    }
    out.Number<10>(magnitude, "0123456789");
}

inline void PutUnsigned(CutWriter& out, char conversion, unsigned long value)
{
    if (conversion == 'u')
        out.Number<10>(value, "0123456789");
    else
        out.Number<16>(value, conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF");
}

void PutText(CutWriter& out, const char* text)
{
    out.Copy(text ? text : "(null)");
}

// Room for %f of any double: 309 digits before the point.
const std::size_t kFixedRoom = 400;

#if defined(__GLIBC__) && defined(__SIZEOF_INT128__)
// %f as this C library writes it (the exact value rounded to six decimals, a tie to the even
// one, the sign of a negative zero kept), for a finite value of fewer than 2^64 millionths;
// false for any other. The C library's formatter works on big numbers for every value.
bool FixedDigits(double value, char (&text)[kFixedRoom])
{
    typedef unsigned __int128 Wide;
    const unsigned kMillion = 1000000;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    if (biased == 0x7FF)
        return false;  // infinite or not a number
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    const std::uint64_t mantissa = biased ? fraction | std::uint64_t(1) << 52 : fraction;
    const int shift = (biased ? biased : 1) - 1075;              // value = mantissa * 2^shift
    const Wide scaled = static_cast<Wide>(mantissa) * kMillion;  // below 2^73
    Wide units = 0;                                              // millionths, rounded
    if (shift >= 0) {
        if (shift > 54)
            return false;
        units = scaled << shift;
    } else if (shift > -128) {
        const int right = -shift;
        units = scaled >> right;
        const Wide rest = scaled & ((Wide(1) << right) - 1);
        const Wide half = Wide(1) << (right - 1);
        if (rest > half || (rest == half && (units & 1)))
            ++units;
    }  // else below half a millionth: 0
    if (units >> 64)
        return false;
    const std::uint64_t millionths = static_cast<std::uint64_t>(units);
    char* at = text;
    if (bits >> 63)
        *at++ = '-';
    at += KOVSysDigitsOf<10>(static_cast<unsigned long>(millionths / kMillion), "0123456789", at);
    for (const char* point = std::localeconv()->decimal_point; *point;)
        *at++ = *point++;
    unsigned long decimals = static_cast<unsigned long>(millionths % kMillion);
    for (int i = 5; i >= 0; --i, decimals /= 10)
        at[i] = static_cast<char>('0' + decimals % 10);
    at[6] = '\0';
    return true;
}
#else
bool FixedDigits(double, char (&)[kFixedRoom])
{
    return false;
}
#endif

void PutFixed(CutWriter& out, double value)
{
    char text[kFixedRoom];
    if (!FixedDigits(value, text))
        std::snprintf(text, sizeof text, "%f", value);
    out.Copy(text);
}

// One plain conversion (its '%' at percent) of its argument.
void PutConversion(CutWriter& out, const char* percent, const KOVSysPlainArgument& argument)
{
    const bool isLong = percent[1] == 'l';
    const char conversion = percent[isLong ? 2 : 1];
    const unsigned long integer = argument.m_nInteger;
    if (conversion == '%')
        out.Put('%');
    else if (conversion == 'c')
        out.Put(static_cast<char>(integer));
    else if (conversion == 's')
        PutText(out, argument.m_pText);
    else if (conversion == 'f')
        PutFixed(out, argument.m_dReal);
    else if (conversion == 'd' || conversion == 'i')
        PutSigned(out, isLong ? static_cast<long>(integer) : static_cast<int>(integer));
    else
        PutUnsigned(out, conversion, isLong ? integer : static_cast<unsigned>(integer));
}

// The argument of a plain conversion, taken from args as the conversion reads it; a signed one
// sign-extended.
KOVSysPlainArgument TakeArgument(bool isLong, char conversion, va_list* args)
{
    KOVSysPlainArgument argument = {0, 0.0, nullptr};
    if (conversion == 's')
        argument.m_pText = va_arg(*args, const char*);
    else if (conversion == 'f')
        argument.m_dReal = va_arg(*args, double);
    else if (conversion == 'c')
        argument.m_nInteger = static_cast<unsigned long>(va_arg(*args, int));
    else if (conversion == 'd' || conversion == 'i')
        argument.m_nInteger =
            static_cast<unsigned long>(isLong ? va_arg(*args, long) : va_arg(*args, int));
    else if (conversion != '%')
        argument.m_nInteger = isLong ? va_arg(*args, unsigned long) : va_arg(*args, unsigned);
    return argument;
}

// A format of plain conversions alone, written in one pass; false at the first other
// conversion, what the area holds then being of no use: that format goes to the C library whole.
bool FormatPlain(char* area, int size, const char* format, va_list* args)
{
    CutWriter out(area, static_cast<std::size_t>(size));
    for (const char* c = format; *c; ++c) {
        if (*c != '%') {
            out.Put(*c);
            continue;
        }
        const char* const percent = c++;
        if (!IsPlainConversion(c))
            return false;
        const bool isLong = *c == 'l';
        if (isLong)
            ++c;
        PutConversion(out, percent, TakeArgument(isLong, *c, args));
    }
    out.End();
    return true;
}

}  // namespace

bool KOVSysIsPlainConversion(const char* percent)
{
    return IsPlainConversion(percent + 1);
}

std::size_t KOVSysFormatPlainConversion(const char* percent, const KOVSysPlainArgument& argument,
                                        char* area, std::size_t size)
{
    CutWriter out(area, size);
    PutConversion(out, percent, argument);
    return out.End();
}

const char* KOVSysLogScratch::vFormat(const char* format, va_list args)
{
    m_aText[0] = '\0';
    if (!format)
        return m_aText;
    // A copy to take the arguments from: where va_list is an array, a parameter of its type
    // cannot be passed on by its address; and the C library takes them from the start.
    va_list copy;
    va_copy(copy, args);
    const bool plain = FormatPlain(m_aText, kSize, format, &copy);
    va_end(copy);
    if (!plain && std::vsnprintf(m_aText, kSize, format, args) < 0)
        m_aText[0] = '\0';
    return m_aText;
}

const char* KOVSysLogScratch::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = vFormat(format, args);
    va_end(args);
    return text;
}

char* KOVSysLogTokenize(const char* delimiters, char* text)
{
    thread_local char* s_pSaved = nullptr;
    bool isDelimiter[256] = {};
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(delimiters); *d; ++d)
        isDelimiter[*d] = true;

    char* cur = text ? text : s_pSaved;
    if (!cur)
        return nullptr;
    while (*cur && isDelimiter[static_cast<unsigned char>(*cur)])
        ++cur;
    if (!*cur) {
        s_pSaved = cur;
        return nullptr;
    }
    char* token = cur;
    while (*cur && !isDelimiter[static_cast<unsigned char>(*cur)])
        ++cur;
    if (*cur)
        *cur++ = '\0';
    s_pSaved = cur;
    return token;
}
