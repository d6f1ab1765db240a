// SPDX-License-Identifier: MIT
// Capturing a printf-style call at the call and formatting it later. The format is read once
// per call site, by the one parser below, into the site's plan, which both sides follow.
// Each conversion is formatted alone, with its own flags,
// width, precision and values, by the C library or, for the common ones, as the library's own
// formatting at the call writes them: the pieces join to what vsnprintf makes of the whole
// call, the null string and every platform's own rules included.
#include "KOVSysLogCapture.h"

#include "KOVSysMemory.h"

#include <atomic>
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

// Whether the argument is of the type the conversion reads (its stars aside).
bool Takes(Reads reads, const KOVSysLogArg& arg)
{
    switch (reads) {
    case eReadsDouble:
        return arg.m_eKind == KOVSysLogArg::eDouble;
    case eReadsLongDouble:
        return arg.m_eKind == KOVSysLogArg::eLongDouble;
    case eReadsText:
        return arg.m_eKind == KOVSysLogArg::eText;
    case eReadsPointer:
        return arg.m_eKind == KOVSysLogArg::eText || arg.m_eKind == KOVSysLogArg::ePointer;
    default:
        return arg.m_eKind == KOVSysLogArg::eInteger && arg.m_nSize == IntegerSize(reads);
    }
}

bool IsStarValue(const KOVSysLogArg& arg)
{
    return arg.m_eKind == KOVSysLogArg::eInteger && arg.m_nSize == sizeof(int);
}

// Whether the arguments from arg on are what the conversion reads, arg moved past them.
bool ReadsArguments(const Conversion& conversion, const KOVSysLogArg*& arg, const KOVSysLogArg* end)
{
    if (conversion.m_eReads == eReadsUnknown)
        return false;
    if (conversion.m_bStarWidth && (arg == end || !IsStarValue(*arg++)))
        return false;
    if (conversion.m_bStarPrecision && (arg == end || !IsStarValue(*arg++)))
        return false;
    return arg != end && Takes(conversion.m_eReads, *arg++);
}

// A star's value, its magnitude within kLargest.
bool CaptureStar(const KOVSysLogArg*& arg, Encoder& out, int& value)
{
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
        return out.Put(arg.m_dReal);
    case eReadsLongDouble:
        return out.Put(arg.m_lReal);
    case eReadsText: {
        const std::size_t bound = KOVSysLogScratch::kSize - 1;
        const std::size_t limit =
            precision >= 0 && static_cast<std::size_t>(precision) < bound ? precision : bound;
        return out.PutText(static_cast<const char*>(arg.m_pPointer), limit);
    }
    case eReadsPointer:
        return out.Put(arg.m_pPointer);
    default:
        return out.Put(arg.m_nInteger);
    }
}

// One conversion of a plan that reads arguments.
struct Step {
    Conversion m_Conversion;  // pointing into the plan's copy of the format
    bool m_bFirst;            // at the start of the format
};

// The stars and the value of one step, whose arguments the plan checked; false when the
// caller formats the call.
bool CaptureStep(const Step& step, const KOVSysLogArg*& arg, Encoder& out)
{
    const Conversion& conversion = step.m_Conversion;
    int width = 0;
    int precision = conversion.m_nPrecision;
    if ((conversion.m_bStarWidth && !CaptureStar(arg, out, width)) ||
        (conversion.m_bStarPrecision && !CaptureStar(arg, out, precision)))
        return false;
    // A negative star precision counts as none.
    if (precision < -1)
        precision = -1;
    const KOVSysLogArg& value = *arg++;
    return CaptureValue(conversion.m_eReads, value, precision, out) &&
           (!step.m_bFirst || ShowsACharacter(conversion, value, precision));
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
        KOVSysPlainArgument argument = {0, 0.0, nullptr};
        if (reads == eReadsText)
            argument.m_pText = in.TakeText();
        else if (reads == eReadsDouble)
            argument.m_dReal = in.Take<double>();
        else
            argument.m_nInteger = static_cast<unsigned long>(in.Take<unsigned long long>());
        return KOVSysFormatPlainConversion(percent, argument, m_pArea + m_nLength,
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

// One block: this head, its steps, then the copies of its format and of its file name.
struct KOVSysLogCapturePlan {
    KOVSysLogCapturePlan* m_pNext;  // every plan made, newest first: all stay reachable
    const char* m_pFormat;
    const char* m_pFile;    // null for none
    unsigned m_nArguments;  // of the call it was made for
    unsigned m_nSteps;
    bool m_bCaptured;  // false: the caller formats every call of the site
    bool m_bWords;     // every argument is one step's value of eight bytes, with nothing to check
    const Step* Steps() const { return reinterpret_cast<const Step*>(this + 1); }
};

namespace {

static_assert(sizeof(KOVSysLogCapturePlan) % alignof(Step) == 0, "steps follow the head");

std::atomic<KOVSysLogCapturePlan*> g_pPlans{nullptr};

// The steps of the format, counted (into null steps) or filled in; false when the arguments
// are not what they read.
bool ReadSteps(const char* format, const KOVSysLogArg* args, unsigned count, Step* steps,
               unsigned& made)
{
    made = 0;
    const KOVSysLogArg* arg = args;
    for (const char* c = format; (c = std::strchr(c, '%')) != nullptr;) {
        const Conversion conversion = Parse(c);
        if (conversion.m_eReads != eReadsNothing) {
            if (!ReadsArguments(conversion, arg, args + count))
                return false;
            if (steps)
                steps[made] = {conversion, c == format};
            ++made;
        }
        c = conversion.m_pEnd;
    }
    return true;
}

// Whether a step takes its one argument's eight bytes as they stand: what CaptureStep would do,
// with nothing to check.
bool IsWord(const Step& step)
{
    const Conversion& conversion = step.m_Conversion;
    if (conversion.m_bStarWidth || conversion.m_bStarPrecision)
        return false;
    switch (conversion.m_eReads) {
    case eReadsDouble:
        return true;
    case eReadsPointer:
        return sizeof(const void*) == sizeof(unsigned long long);
    case eReadsText:
    case eReadsLongDouble:
        return false;
    default:
        return !step.m_bFirst || (conversion.m_nPrecision < 0 && conversion.m_pEnd[-1] != 'c');
    }
}

bool AllWords(const Step* steps, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (!IsWord(steps[i]))
            return false;
    return true;
}

KOVSysLogCapturePlan* MakePlan(const char* file, const char* format, const KOVSysLogArg* args,
                               unsigned count)
{
    unsigned steps = 0;
    const bool captured = format && *format && ReadSteps(format, args, count, nullptr, steps);
    if (!captured)
        steps = 0;
    const std::size_t length = captured ? std::strlen(format) : 0;
    const std::size_t fileLength = file && *file ? std::strlen(file) + 1 : 0;
    const std::size_t size =
        sizeof(KOVSysLogCapturePlan) + steps * sizeof(Step) + length + 1 + fileLength;
    KOVSysLogCapturePlan* plan = static_cast<KOVSysLogCapturePlan*>(KOVSysMemAlloc(size));
    if (!plan)
        return nullptr;
    char* copy = reinterpret_cast<char*>(plan + 1) + steps * sizeof(Step);
    std::memcpy(copy, captured ? format : "", length + 1);
    char* fileCopy = fileLength ? copy + length + 1 : nullptr;
    if (fileCopy)
        std::memcpy(fileCopy, file, fileLength);
    *plan = {nullptr, copy, fileCopy, count, steps, captured, false};
    if (captured) {
        ReadSteps(copy, args, count, reinterpret_cast<Step*>(plan + 1), steps);
        plan->m_bWords = steps == count && AllWords(plan->Steps(), steps);
    }
    return plan;
}

void Keep(KOVSysLogCapturePlan* plan)
{
    plan->m_pNext = g_pPlans.load(std::memory_order_relaxed);
    while (!g_pPlans.compare_exchange_weak(plan->m_pNext, plan, std::memory_order_release,
                                           std::memory_order_relaxed))
        ;
}

}  // namespace

const KOVSysLogCapturePlan* KOVSysLogPlanMade(const void* const& site)
{
    return static_cast<const KOVSysLogCapturePlan*>(__atomic_load_n(&site, __ATOMIC_ACQUIRE));
}

const KOVSysLogCapturePlan* KOVSysLogPlanOf(const void*& site, const char* file, const char* format,
                                            const KOVSysLogArg* args, unsigned count)
{
    if (const KOVSysLogCapturePlan* made = KOVSysLogPlanMade(site))
        return made;
    KOVSysLogCapturePlan* plan = MakePlan(file, format, args, count);
    if (!plan)
        return nullptr;
    // Calls of the site on several threads may make a plan at once: the first one stays.
    const void* first = nullptr;
    if (!__atomic_compare_exchange_n(&site, &first, static_cast<const void*>(plan), false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        KOVSysMemFree(plan);
        return static_cast<const KOVSysLogCapturePlan*>(first);
    }
    Keep(plan);
    return plan;
}

std::size_t KOVSysLogWordsLength(const KOVSysLogCapturePlan& plan, unsigned count)
{
    return plan.m_bWords && count == plan.m_nArguments
               ? sizeof(const KOVSysLogCapturePlan*) + count * sizeof(unsigned long long)
               : 0;
}

// The plan, then each argument's eight bytes.
void KOVSysLogCaptureWords(const KOVSysLogCapturePlan& plan, const KOVSysLogArg* args,
                           unsigned count, char* area)
{
    const KOVSysLogCapturePlan* const head = &plan;
    std::memcpy(area, &head, sizeof head);
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(area + sizeof head + i * sizeof(unsigned long long), &args[i].m_nInteger,
                    sizeof(unsigned long long));
}

std::size_t KOVSysLogCapture(const KOVSysLogCapturePlan& plan, const KOVSysLogArg* args,
                             unsigned count, char (&area)[kKOVSysLogCaptureBytes])
{
    if (const std::size_t words = KOVSysLogWordsLength(plan, count)) {
        if (words > sizeof area)
            return 0;
        KOVSysLogCaptureWords(plan, args, count, area);
        return words;
    }
    Encoder out(area);
    if (!plan.m_bCaptured || count != plan.m_nArguments || !out.Put(&plan))
        return 0;
    const KOVSysLogArg* arg = args;
    for (const Step* step = plan.Steps(); step != plan.Steps() + plan.m_nSteps; ++step)
        if (!CaptureStep(*step, arg, out))
            return 0;
    return out.Length();
}

const char* KOVSysLogCapturedFile(const char* captured)
{
    return Decoder(captured).Take<const KOVSysLogCapturePlan*>()->m_pFile;
}

const char* KOVSysLogFormatCaptured(const char* captured, char (&area)[KOVSysLogScratch::kSize])
{
    Decoder in(captured);
    // The plan's steps are the format's conversions that read arguments, in their order: the
    // format is not read for them again.
    const KOVSysLogCapturePlan& plan = *in.Take<const KOVSysLogCapturePlan*>();
    const Step* step = plan.Steps();
    Output out(area);
    for (const char* c = plan.m_pFormat; *c;) {
        if (*c != '%') {
            out.Put(*c++);
            continue;
        }
        if (c[1] == '%') {
            out.Put('%');
            c += 2;
            continue;
        }
        const Conversion& conversion = (step++)->m_Conversion;
        if (!out.Format(c, conversion, in)) {
            area[0] = '\0';  // as vsnprintf's failure leaves the caller's text
            return area;
        }
        c = conversion.m_pEnd;
    }
    return out.End();
}
