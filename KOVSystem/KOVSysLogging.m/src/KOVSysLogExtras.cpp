// SPDX-License-Identifier: MIT
// Ready-made adds: two leading texts, time stamps, memory dumps, query results, streams.
#include "KOVSysLog.h"

#include "KOVSysLogBuffer.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogString.h"
#include "KOVSysLogTime.h"
#include "KOVSysMemory.h"

#include <cstdint>
#include <cstdio>

namespace {

// Must stay a power of two, because DumpF rounds addresses down with the mask kDumpBytesPerLine -
// 1. A larger value also lengthens each line, which has to fit DumpF's line area.
const int kDumpBytesPerLine = 16;
const char kDumpRule[] = "---------------------------------------------------------------------\n";

// One dump line for the 16-byte stretch at aligned; only bytes in [first, last) are shown.
void FormatDumpLine(char* line, std::uintptr_t aligned, const unsigned char* base,
                    std::uintptr_t first, std::uintptr_t last)
{
    // Only the low 16 bits of the address are shown, so a stretch at 0x12340 is labelled 2340 and
    // the labels start again at 0000 every 64 KB.
    char* cur = line + std::sprintf(line, "%04lX ", static_cast<unsigned long>(aligned & 0xFFFF));
    for (int i = 0; i < kDumpBytesPerLine; ++i) {
        std::uintptr_t at = aligned + i;
        if (at >= first && at < last)
            cur += std::sprintf(cur, "%02X ", base[at - first]);
        else
            cur += std::sprintf(cur, "   ");
    }
    // The hex loop writes three blanks for a position outside the range, so this text column
    // starts at the same place on every line. Here only the positions before the first byte are
    // padded; those past the end add nothing, and the newline follows the last character.
    for (int i = 0; i < kDumpBytesPerLine; ++i) {
        std::uintptr_t at = aligned + i;
        if (at < first)
            *cur++ = ' ';
        else if (at < last) {
            // Unsigned, so that bytes from 128 up compare as greater than 126 and become dots
            // instead of turning negative.
            unsigned char c = base[at - first];
            *cur++ = c < 32 || c > 126 ? '.' : static_cast<char>(c);
        }
    }
    *cur++ = '\n';
    *cur = '\0';
}

}  // namespace

// Adds the line without flushing, which is left to the callers. The texts "a" and "b" with the
// format "n=%d" and 5 give "a - b - n=5"; a null leading text shows as "(null)".
KOVSysLogMsg& KOVSysLogMsg::vAddFNLS(const char* first, const char* second, const char* format,
                                     va_list args)
{
    if (!CheckEnabled() || !m_pBuffer)
        return *this;
    // Both texts and the formatted text are cut together at the scratch area's limit.
    KOVSysLogScratch scratch;
    char prefixed[KOVSysLogScratch::kSize];
    std::snprintf(prefixed, sizeof prefixed, "%s - %s - %s", first ? first : "(null)",
                  second ? second : "(null)", scratch.vFormat(format, args));
    // Appended as finished text, not passed through AddF, so percent signs in the leading texts
    // are never read as conversions.
    m_pBuffer->Append(prefixed);
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::AddFandFlushNLS(const char* first, const char* second,
                                            const char* format, ...)
{
    // A disabled message returns before Flush as well, so the call leaves it as it was.
    if (!CheckEnabled())
        return *this;
    va_list args;
    va_start(args, format);
    vAddFNLS(first, second, format, args);
    va_end(args);
    Flush();
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::TimeStampF(const char* format, ...)
{
    if (!CheckEnabled())
        return *this;
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    // The stamp and the text are two adds to the same message, with no flush here. Without
    // settings the stamp is asked for with false, as when m_bOdtSyslog is off.
    AddF("%s ", KOVSysLogTimeStamp(settings && settings->m_bOdtSyslog));
    va_list args;
    va_start(args, format);
    vAddF(format, args);
    va_end(args);
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::DumpF(const void* memory, int size, const char* format, ...)
{
    if (!CheckEnabled())
        return *this;
    va_list args;
    va_start(args, format);
    vAddF(format, args);
    va_end(args);

    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(memory);
    // One past the last byte. A size of zero or less makes the range empty, so the loop below
    // reads no memory.
    const std::uintptr_t last = first + (size > 0 ? size : 0);
    AddF("\nMemory: 0x%08lX - 0x%08lX (%d bytes)\n", static_cast<unsigned long>(first),
         static_cast<unsigned long>(first + size), size);
    AddF("%s", kDumpRule);
    const unsigned char* bytes = static_cast<const unsigned char*>(memory);
    // Lines start at multiples of 16. Four bytes at 0x100E give last = 0x1012 and two lines, at
    // 0x1000 and 0x1010, with two bytes each. An aligned start with size 0 gives no line, just the
    // two rules.
    std::uintptr_t aligned = first & ~static_cast<std::uintptr_t>(kDumpBytesPerLine - 1);
    // A line begins once its first byte position is due: an unaligned start always gets one.
    // Null memory has no bytes to show.
    for (bool firstLine = true; memory && (aligned < last || (firstLine && aligned < first));
         aligned += kDumpBytesPerLine, firstLine = false) {
        // A full line takes 71 characters: 5 for the address, 48 for the hex column, 16 for the
        // text, the newline and the closing zero.
        char line[100];
        FormatDumpLine(line, aligned, bytes, first, last);
        // Through "%s", because the text column can hold percent signs from the dumped memory.
        AddF("%s", line);
    }
    AddF("%s", kDumpRule);
    Flush();
    return *this;
}

// Names three results and shows every other one as hex and signed decimal, so 1 reads
// "HRESULT=0x00000001 (1)". The longest text, for 0x8000FFFF, takes 46 characters and fits the
// area.
KOVSysLogMsg& KOVSysLogMsg::LogQuery(const char* interfaceName, int result)
{
    char text[64];
    // Compared as unsigned, since failure codes have the top bit set and are negative as an int.
    const unsigned int code = static_cast<unsigned int>(result);
    if (code == 0)
        std::snprintf(text, sizeof text, "S_OK, no error");
    else if (code == 0x80004002u)
        std::snprintf(text, sizeof text, "E_NOINTERFACE, failed");
    else if (code == 0x8000FFFFu)
        std::snprintf(text, sizeof text, "E_UNEXPECTED, HRESULT=0x%08X (%ld)", code,
                      static_cast<long>(result));
    else
        std::snprintf(text, sizeof text, "HRESULT=0x%08X (%ld)", code, static_cast<long>(result));
    AddF("QueryInterface(%s): %s\n", interfaceName ? interfaceName : "(null)", text);
    Flush();
    return *this;
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(const char* text)
{
    return CheckEnabled() ? AddF("%s", text ? text : "(null)") : *this;
}

// The text need not end in a zero if length characters can be read; a zero before that ends it
// early. Null adds nothing, whereas operator<< writes "(null)".
KOVSysLogMsg& KOVSysLogMsg::AddText(const char* text, std::size_t length)
{
    const std::size_t kMaxPrecision = 0x7FFFFFFF;
    if (!CheckEnabled() || !text)
        return *this;
    // The precision argument of "%.*s" is an int, and a negative one counts as not given, which
    // would read on to the closing zero. Hence the clamp before the cast.
    return AddF("%.*s", static_cast<int>(length < kMaxPrecision ? length : kMaxPrecision), text);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(const signed char* text)
{
    return *this << reinterpret_cast<const char*>(text);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(const unsigned char* text)
{
    return *this << reinterpret_cast<const char*>(text);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(char value)
{
    return CheckEnabled() ? AddF("%c", value) : *this;
}

// Both signed and unsigned char are written as characters, not numbers: 65 gives "A".
KOVSysLogMsg& KOVSysLogMsg::operator<<(signed char value)
{
    return *this << static_cast<char>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(unsigned char value)
{
    return *this << static_cast<char>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(short value)
{
    return *this << static_cast<long>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(int value)
{
    return *this << static_cast<long>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(long value)
{
    return CheckEnabled() ? AddF("%ld", value) : *this;
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(unsigned short value)
{
    return *this << static_cast<unsigned long>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(unsigned int value)
{
    return *this << static_cast<unsigned long>(value);
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(unsigned long value)
{
    return CheckEnabled() ? AddF("%lu", value) : *this;
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(long long value)
{
    return CheckEnabled() ? AddF("%lld", value) : *this;
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(unsigned long long value)
{
    return CheckEnabled() ? AddF("%llu", value) : *this;
}

KOVSysLogMsg& KOVSysLogMsg::operator<<(float value)
{
    return *this << static_cast<double>(value);
}

// Fixed notation with six decimals: 0.5 gives "0.500000" and 1e-7 gives "0.000000".
KOVSysLogMsg& KOVSysLogMsg::operator<<(double value)
{
    return CheckEnabled() ? AddF("%f", value) : *this;
}

// Written as a double: the C runtimes of the two platforms disagree on long double.
KOVSysLogMsg& KOVSysLogMsg::operator<<(long double value)
{
    return *this << static_cast<double>(value);
}

// Not "%p": the C runtimes write it differently (prefix, padding, null).
KOVSysLogMsg& KOVSysLogMsg::operator<<(const void* address)
{
    return CheckEnabled()
               ? AddF("0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)))
               : *this;
}

// Runs the manipulator even on a disabled message; what it streams makes its own check.
KOVSysLogMsg& KOVSysLogMsg::operator<<(KOVSysLogMsg& (*manipulator)(KOVSysLogMsg&))
{
    return manipulator(*this);
}

// Adds a newline and, unlike std::endl, does not flush.
KOVSysLogMsg& endl(KOVSysLogMsg& msg)
{
    return msg << '\n';
}

// The pointer may be null when the message could not be made, so the adds below test it before
// use.
KOVSysLogMsgNoStreams::KOVSysLogMsgNoStreams() : m_pMsg(KOVSysNew<KOVSysLogMsg>()) {}

KOVSysLogMsgNoStreams::KOVSysLogMsgNoStreams(const char* file, int line,
                                             KOVSysLogConfig::eMessageType type,
                                             KOVSysLocalLog& context)
    : m_pMsg(KOVSysNew<KOVSysLogMsg>(file, line, type, context))
{
}

KOVSysLogMsgNoStreams::~KOVSysLogMsgNoStreams()
{
    KOVSysDelete(m_pMsg);
    m_pMsg = nullptr;
}

void KOVSysLogMsgNoStreams::AddFandFlush(const char* format, ...)
{
    if (!m_pMsg || !m_pMsg->CheckEnabled())
        return;
    va_list args;
    va_start(args, format);
    // The arguments go on as a va_list, since a variadic function cannot pass its own "..." to
    // another.
    m_pMsg->vAddF(format, args);
    va_end(args);
    m_pMsg->Flush();
}

void KOVSysLogMsgNoStreams::AddFandFlushNLS(const char* first, const char* second,
                                            const char* format, ...)
{
    if (!m_pMsg || !m_pMsg->CheckEnabled())
        return;
    va_list args;
    va_start(args, format);
    m_pMsg->vAddFNLS(first, second, format, args);
    va_end(args);
    m_pMsg->Flush();
}
