// SPDX-License-Identifier: MIT
// Capturing a printf-style call at the call and formatting it later. Both sides read the
// format with the one parser below. Each conversion is formatted alone, with its own flags,
// width, precision and values, by the C library or, for the common ones, as the library's own
// formatting at the call writes them: the pieces join to what vsnprintf makes of the whole
// call, the null string and every platform's own rules included.
#include "KOVSysLogCapture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// What a conversion takes from the arguments, as vsnprintf reads it.
enum Reads {
    eReadsNothing,  // "%%"
    eReadsInt,
    eReadsUnsigned,
    eReadsLong,
    eReadsUnsignedLong,
    eReadsLongLong,
    eReadsUnsignedLongLong,
    eReadsIntMax,
    eReadsUnsignedIntMax,
    eReadsSize,
    eReadsSignedSize,
    eReadsPtrdiff,
    eReadsUnsignedPtrdiff,
    eReadsDouble,
    eReadsLongDouble,
    eReadsText,
    eReadsPointer,
    eReadsUnknown  // the caller formats the call
};

typedef std::make_signed<std::size_t>::type SignedSize;
typedef std::make_unsigned<std::ptrdiff_t>::type UnsignedPtrdiff;

// A width or precision above the text's bound is left to the caller: its text is cut there
// anyway, and a huge one could make vsnprintf fail as a whole.
const int kLargest = KOVSysLogScratch::kSize;
// The room for one conversion's text, from its '%', with its zero.
const std::size_t kConversionRoom = 32;

// One conversion, from its '%' to m_pEnd.
struct Conversion {
    const char* m_pEnd;
    Reads m_eReads;
    bool m_bStarWidth;
    bool m_bStarPrecision;
    int m_nPrecision;  // a literal precision; -1 for none
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Switches, not a search of a set: every conversion of every call is read this way.
bool IsFlag(char c)
{
    switch (c) {
    case '-':
    case '+':
    case ' ':
    case '#':
    case '0':
        return true;
    default:
        return false;
    }
}

bool IsLengthModifier(char c)
{
    switch (c) {
    case 'h':
    case 'l':
    case 'j':
    case 'z':
    case 't':
    case 'L':
        return true;
    default:
        return false;
    }
}

// The literal number at c, c moved past it; kLargest + 1 for any larger one.
int LiteralNumber(const char*& c)
{
    int value = 0;
    for (; IsDigit(*c); ++c)
        if ((value = value * 10 + (*c - '0')) > kLargest)
            value = kLargest + 1;
    return value;
}

// hh is 'H', ll is 'q'; 0 for none.
char LengthModifier(const char*& c)
{
    if (!IsLengthModifier(*c))
        return '\0';
    const char length = *c++;
    if ((length == 'h' || length == 'l') && *c == length) {
        ++c;
        return length == 'h' ? 'H' : 'q';
    }
    return length;
}

Reads IntegerReads(char length, bool isSigned)
{
    switch (length) {
    case '\0':
    case 'H':
    case 'h':
        return isSigned ? eReadsInt : eReadsUnsigned;
    case 'l':
        return isSigned ? eReadsLong : eReadsUnsignedLong;
    case 'q':
        return isSigned ? eReadsLongLong : eReadsUnsignedLongLong;
    case 'j':
        return isSigned ? eReadsIntMax : eReadsUnsignedIntMax;
    case 'z':
        return isSigned ? eReadsSignedSize : eReadsSize;
    case 't':
        return isSigned ? eReadsPtrdiff : eReadsUnsignedPtrdiff;
    default:
        return eReadsUnknown;
    }
}

// Wide characters (%lc, %ls) and every other pairing are left to the caller.
Reads ReadsOf(char length, char conversion)
{
    switch (conversion) {
    case 'd':
    case 'i':
        return IntegerReads(length, true);
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return IntegerReads(length, false);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return length == '\0' || length == 'l' ? eReadsDouble
               : length == 'L'                 ? eReadsLongDouble
                                               : eReadsUnknown;
    case 'c':
        return length == '\0' ? eReadsInt : eReadsUnknown;
    case 's':
        return length == '\0' ? eReadsText : eReadsUnknown;
    case 'p':
        return length == '\0' ? eReadsPointer : eReadsUnknown;
    default:
        return eReadsUnknown;
    }
}

// A star, c moved past it.
bool Star(const char*& c)
{
    if (*c != '*')
        return false;
    ++c;
    return true;
}

// The conversion whose '%' is at percent.
Conversion Parse(const char* percent)
{
    Conversion conversion = {percent + 1, eReadsUnknown, false, false, -1};
    const char*& c = conversion.m_pEnd;
    if (*c == '%') {
        conversion.m_eReads = eReadsNothing;
        ++c;
        return conversion;
    }
    while (IsFlag(*c))
        ++c;
    conversion.m_bStarWidth = Star(c);
    // Digits after a star, or a '$' after digits, are positional.
    if ((conversion.m_bStarWidth && IsDigit(*c)) || LiteralNumber(c) > kLargest || *c == '$')
        return conversion;
    if (*c == '.') {
        ++c;
        conversion.m_bStarPrecision = Star(c);
        if (conversion.m_bStarPrecision && IsDigit(*c))
            return conversion;
        if (!conversion.m_bStarPrecision && (conversion.m_nPrecision = LiteralNumber(c)) > kLargest)
            return conversion;
    }
    const char length = LengthModifier(c);
    const char letter = *c;
    if (letter == '\0' || static_cast<std::size_t>(c + 1 - percent) >= kConversionRoom)
        return conversion;
    ++c;
    conversion.m_eReads = ReadsOf(length, letter);
    return conversion;
}

std::size_t IntegerSize(Reads reads)
{
    switch (reads) {
    case eReadsInt:
    case eReadsUnsigned:
        return sizeof(int);
    case eReadsLong:
    case eReadsUnsignedLong:
        return sizeof(long);
    case eReadsLongLong:
    case eReadsUnsignedLongLong:
        return sizeof(long long);
    case eReadsIntMax:
    case eReadsUnsignedIntMax:
        return sizeof(std::intmax_t);
    case eReadsSize:
    case eReadsSignedSize:
        return sizeof(std::size_t);
    case eReadsPtrdiff:
    case eReadsUnsignedPtrdiff:
        return sizeof(std::ptrdiff_t);
    default:
        return 0;
    }
}

// A string's length in the area: what follows is its bytes and a zero; kNull for a null one.
const std::uint32_t kNull = 0xFFFFFFFFu;

class Encoder {
public:
    explicit Encoder(char (&area)[kKOVSysLogCaptureBytes]) : m_pArea(area) {}
    template <class T> bool Put(const T& value) { return Bytes(&value, sizeof value); }
    // The whole format, with its zero, or nothing.
    bool PutFormat(const char* format)
    {
        const std::size_t length = std::strlen(format);
        return Put(static_cast<std::uint32_t>(length)) && Bytes(format, length + 1);
    }
    // At most limit bytes of text, where the conversion would stop reading.
    bool PutText(const char* text, std::size_t limit)
    {
        if (!text)
            return Put(kNull);
        std::uint32_t length = 0;
        while (length < limit && text[length] != '\0')
            ++length;
        return Put(length) && Bytes(text, length) && Put('\0');
    }
    std::size_t Length() const { return m_nLength; }

private:
    bool Bytes(const void* from, std::size_t count)
    {
        if (count > kKOVSysLogCaptureBytes - m_nLength)
            return false;
        std::memcpy(m_pArea + m_nLength, from, count);
        m_nLength += count;
        return true;
    }

    char* m_pArea;
    std::size_t m_nLength = 0;
};

class Decoder {
public:
    explicit Decoder(const char* captured) : m_pAt(captured) {}
    template <class T> T Take()
    {
        T value;
        std::memcpy(&value, m_pAt, sizeof value);
        m_pAt += sizeof value;
        return value;
    }
    const char* TakeText()
    {
        const std::uint32_t length = Take<std::uint32_t>();
        if (length == kNull)
            return nullptr;
        const char* text = m_pAt;
        m_pAt += length + 1;
        return text;
    }

private:
    const char* m_pAt;
};

// A star's value: an int, its magnitude within kLargest.
bool CaptureStar(const KOVSysLogArg*& arg, const KOVSysLogArg* end, Encoder& out, int& value)
{
    if (arg == end || arg->m_eKind != KOVSysLogArg::eInteger || arg->m_nSize != sizeof(int))
        return false;
    value = static_cast<int>((arg++)->m_nInteger);
    return value >= -kLargest && value <= kLargest && out.Put(value);
}

// Whether the first conversion of a format surely writes a character other than zero: a text
// that may be empty is the caller's to leave out.
bool ShowsACharacter(const Conversion& conversion, const KOVSysLogArg& arg, int precision)
{
    switch (conversion.m_eReads) {
    case eReadsDouble:
    case eReadsLongDouble:
    case eReadsPointer:
        return true;
    case eReadsText:
        return arg.m_pPointer ? precision != 0 && *static_cast<const char*>(arg.m_pPointer) != '\0'
                              : precision < 0;
    case eReadsInt:
        if (conversion.m_pEnd[-1] == 'c')
            return static_cast<char>(arg.m_nInteger) != '\0';
        return precision < 0;
    default:
        return precision < 0;
    }
}

bool CaptureValue(Reads reads, const KOVSysLogArg& arg, int precision, Encoder& out)
{
    switch (reads) {
    case eReadsDouble:
        return arg.m_eKind == KOVSysLogArg::eDouble && out.Put(arg.m_dReal);
    case eReadsLongDouble:
        return arg.m_eKind == KOVSysLogArg::eLongDouble && out.Put(arg.m_lReal);
    case eReadsText: {
        const std::size_t bound = KOVSysLogScratch::kSize - 1;
        const std::size_t limit =
            precision >= 0 && static_cast<std::size_t>(precision) < bound ? precision : bound;
        return arg.m_eKind == KOVSysLogArg::eText &&
               out.PutText(static_cast<const char*>(arg.m_pPointer), limit);
    }
    case eReadsPointer:
        return (arg.m_eKind == KOVSysLogArg::eText || arg.m_eKind == KOVSysLogArg::ePointer) &&
               out.Put(arg.m_pPointer);
    default:
        return arg.m_eKind == KOVSysLogArg::eInteger && arg.m_nSize == IntegerSize(reads) &&
               out.Put(arg.m_nInteger);
    }
}

// The stars and the value of one conversion; false when the caller formats the call.
bool CaptureConversion(const Conversion& conversion, const KOVSysLogArg*& arg,
                       const KOVSysLogArg* end, Encoder& out, bool first)
{
    int width = 0;
    int precision = conversion.m_nPrecision;
    if (conversion.m_eReads == eReadsUnknown ||
        (conversion.m_bStarWidth && !CaptureStar(arg, end, out, width)) ||
        (conversion.m_bStarPrecision && !CaptureStar(arg, end, out, precision)) || arg == end)
        return false;
    // A negative star precision counts as none.
    if (precision < -1)
        precision = -1;
    const KOVSysLogArg& value = *arg++;
    return CaptureValue(conversion.m_eReads, value, precision, out) &&
           (!first || ShowsACharacter(conversion, value, precision));
}

// Writes into the area as vsnprintf does: what does not fit is cut.
class Output {
public:
    explicit Output(char (&area)[KOVSysLogScratch::kSize]) : m_pArea(area) {}
    void Put(char c)
    {
        if (m_nLength < KOVSysLogScratch::kSize - 1)
            m_pArea[m_nLength++] = c;
    }
    // One conversion, by the C library unless the library writes it itself as it does at the
    // call; false when it fails.
    bool Format(const char* percent, const Conversion& conversion, Decoder& in)
    {
        if (KOVSysIsPlainConversion(percent)) {
            m_nLength += Plain(percent, conversion.m_eReads, in);
            return true;
        }
        char piece[kConversionRoom];
        const std::size_t length = static_cast<std::size_t>(conversion.m_pEnd - percent);
        std::memcpy(piece, percent, length);
        piece[length] = '\0';
        int stars[2];
        int count = 0;
        if (conversion.m_bStarWidth)
            stars[count++] = in.Take<int>();
        if (conversion.m_bStarPrecision)
            stars[count++] = in.Take<int>();
        const int made = Value(conversion.m_eReads, piece, stars, count, in);
        if (made < 0)
            return false;
        const std::size_t room = KOVSysLogScratch::kSize - 1 - m_nLength;
        m_nLength += static_cast<std::size_t>(made) < room ? static_cast<std::size_t>(made) : room;
        return true;
    }
    const char* End()
    {
        m_pArea[m_nLength] = '\0';
        return m_pArea;
    }

private:
    std::size_t Plain(const char* percent, Reads reads, Decoder& in)
    {
        const bool isText = reads == eReadsText;
        const char* text = isText ? in.TakeText() : nullptr;
        const unsigned long integer =
            isText ? 0 : static_cast<unsigned long>(in.Take<unsigned long long>());
        return KOVSysFormatPlainConversion(percent, integer, text, m_pArea + m_nLength,
                                           KOVSysLogScratch::kSize - m_nLength);
    }
    template <class T> int One(const char* piece, const int* stars, int count, T value)
    {
        char* at = m_pArea + m_nLength;
        const std::size_t room = KOVSysLogScratch::kSize - m_nLength;
        if (count == 0)
            return std::snprintf(at, room, piece, value);
        if (count == 1)
            return std::snprintf(at, room, piece, stars[0], value);
        return std::snprintf(at, room, piece, stars[0], stars[1], value);
    }
    template <class T> int Integer(const char* piece, const int* stars, int count, Decoder& in)
    {
        return One(piece, stars, count, static_cast<T>(in.Take<unsigned long long>()));
    }
    int Value(Reads reads, const char* piece, const int* stars, int count, Decoder& in)
    {
        switch (reads) {
        case eReadsInt:
            return Integer<int>(piece, stars, count, in);
        case eReadsUnsigned:
            return Integer<unsigned>(piece, stars, count, in);
        case eReadsLong:
            return Integer<long>(piece, stars, count, in);
        case eReadsUnsignedLong:
            return Integer<unsigned long>(piece, stars, count, in);
        case eReadsLongLong:
            return Integer<long long>(piece, stars, count, in);
        case eReadsUnsignedLongLong:
            return Integer<unsigned long long>(piece, stars, count, in);
        case eReadsIntMax:
            return Integer<std::intmax_t>(piece, stars, count, in);
        case eReadsUnsignedIntMax:
            return Integer<std::uintmax_t>(piece, stars, count, in);
        case eReadsSize:
            return Integer<std::size_t>(piece, stars, count, in);
        case eReadsSignedSize:
            return Integer<SignedSize>(piece, stars, count, in);
        case eReadsPtrdiff:
            return Integer<std::ptrdiff_t>(piece, stars, count, in);
        case eReadsUnsignedPtrdiff:
            return Integer<UnsignedPtrdiff>(piece, stars, count, in);
        case eReadsDouble:
            return One(piece, stars, count, in.Take<double>());
        case eReadsLongDouble:
            return One(piece, stars, count, in.Take<long double>());
        case eReadsText:
            return One(piece, stars, count, in.TakeText());
        default:
            return One(piece, stars, count, in.Take<const void*>());
        }
    }

    char* m_pArea;
    std::size_t m_nLength = 0;
};

}  // namespace

std::size_t KOVSysLogCapture(const char* format, const KOVSysLogArg* args, unsigned count,
                             char (&area)[kKOVSysLogCaptureBytes])
{
    Encoder out(area);
    if (!format || !*format || !out.PutFormat(format))
        return 0;
    const KOVSysLogArg* const end = args + count;
    for (const char* c = format; (c = std::strchr(c, '%')) != nullptr;) {
        const Conversion conversion = Parse(c);
        if (conversion.m_eReads != eReadsNothing &&
            !CaptureConversion(conversion, args, end, out, c == format))
            return 0;
        c = conversion.m_pEnd;
    }
    return out.Length();
}

const char* KOVSysLogFormatCaptured(const char* captured, char (&area)[KOVSysLogScratch::kSize])
{
    Decoder in(captured);
    const char* const format = in.TakeText();
    Output out(area);
    for (const char* c = format; *c;) {
        if (*c != '%') {
            out.Put(*c++);
            continue;
        }
        const Conversion conversion = Parse(c);
        if (conversion.m_eReads == eReadsNothing) {
            out.Put('%');
        } else if (!out.Format(c, conversion, in)) {
            area[0] = '\0';  // as vsnprintf's failure leaves the caller's text
            return area;
        }
        c = conversion.m_pEnd;
    }
    return out.End();
}
