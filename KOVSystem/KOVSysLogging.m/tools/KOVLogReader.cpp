// SPDX-License-Identifier: MIT
// The streaming log reader and the parser of one message.
#include "KOVLogReader.h"

#include "KOVSysLogFormat.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The code relies on this being ten: the indent literals below hold ten blanks and IsTag reads up
// to line[9].
const std::size_t kTagWidth = kKOVSysTagWidth;
// The library cuts file lines at this width, tag or indent included.
const std::size_t kWideWidth = kKOVSysWideWidth;
// Both the size of one read and the longest line kept, its line end included: 1048576 bytes.
const std::size_t kBlockSize = 1u << 20;

// Indexed by the value of KOVLogType, so the order must follow the enum. The assertion below
// checks the number of words, not their order.
const char* const kTypeWords[] = {"error",    "warning", "info",   "timing",    "debug",
                                  "enter",    "leave",   "module", "usererror", "userwarning",
                                  "userinfo", "missing", "notice", "unowned"};
static_assert(sizeof kTypeWords / sizeof kTypeWords[0] == static_cast<int>(KOVLogType::eCount),
              "one word per type");

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "KOV-", a type letter, then "-" with three characters and a blank, or five blanks.
bool IsTag(const char* line, std::size_t length)
{
    // Checking the length first keeps the fixed positions read below inside the line.
    if (length < kTagWidth || std::memcmp(line, kKOVSysTagPrefix, kKOVSysTagPrefixLength) != 0)
        return false;
    // strchr also finds the closing zero of its string, so a zero byte in the log would pass for a
    // type letter without the second test.
    if (!std::strchr("EWITDMewi?", line[4]) || line[4] == '\0')
        return false;
    if (line[5] == ' ')
        return std::memcmp(line + 5, "     ", 5) == 0;
    // "KOV-E-Sys " has a framework field at 6 to 8; "KOV-E     " took the branch above and has
    // none.
    return line[5] == '-' && line[9] == ' ';
}

// A record of the user log: "[Www Mmm dd hh:mm:ss yyyy] - L - text" (or the reproducible
// "[ddd mmm dd hh:mm:ss 20YY]"), its further lines indented by ten blanks as a message's are.
const char kUserStampShape[] = "[aaa aaa dd dd:dd:dd dddd] - ";
// Must be as long as the shape above, 29 characters, because both are compared over
// kUserStampWidth. The type letter then stands at 29 and the text begins at 33.
const char kUserStampPlaceholder[] = "[ddd mmm dd hh:mm:ss 20YY] - ";
const std::size_t kUserStampWidth = sizeof kUserStampShape - 1;
const std::size_t kUserTextAt = kUserStampWidth + 4;  // after the letter and " - "

bool IsUserRecord(const char* line, std::size_t length)
{
    // The length test comes first and covers the letter and both dashes; a record whose text is
    // empty still passes.
    if (length < kUserTextAt || std::memcmp(line + kUserStampWidth + 1, " - ", 3) != 0 ||
        !line[kUserStampWidth] || !std::strchr("EWITDMewi", line[kUserStampWidth]))
        return false;
    if (std::memcmp(line, kUserStampPlaceholder, kUserStampWidth) == 0)
        return true;
    for (std::size_t i = 0; i < kUserStampWidth; ++i) {
        const char shape = kUserStampShape[i];
        const char c = line[i];
        // Position 9 is the first digit of the day, which is a blank for days below ten, as in
        // "[Mon Jan  5 10:20:30 2024]".
        const bool fits = shape == 'd'   ? IsDigit(c) || (i == 9 && c == ' ')
                          : shape == 'a' ? (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                         : c == shape;
        if (!fits)
            return false;
    }
    return true;
}

// The stamp as "YYYY-MM-DD hh:mm:ss", the placeholder as "yyyy-mm-dd hh:mm:ss".
std::string UserRecordTime(const char* line)
{
    if (std::memcmp(line, kUserStampPlaceholder, kUserStampWidth) == 0)
        return "yyyy-mm-dd hh:mm:ss";
    // The month is the index of its three letters in this string: "Mar" is found at 3 * 2, so
    // month is 2 and prints as 03.
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    while (month < 12 && std::memcmp(kMonths + 3 * month, line + 5, 3) != 0)
        ++month;
    char time[32];
    // The pieces are picked by position: year at 21, day at 9 and 10, time at 12. "[Mon Jan  5
    // 10:20:30 2024]" becomes "2024-01-05 10:20:30", with no fraction, so KOVLogTimeMicroseconds
    // refuses it.
    std::snprintf(time, sizeof time, "%.4s-%02d-%c%c %.8s", line + 21, month + 1,
                  line[9] == ' ' ? '0' : line[9], line[10], line + 12);
    return time;
}

bool IsContinuation(const char* line, std::size_t length)
{
    // An empty line within a message must therefore still carry its ten blanks; a bare line end
    // closes the message.
    return length >= kTagWidth && std::memcmp(line, "          ", kTagWidth) == 0;
}

// The file's last line, without its line end, ended by a write cut short within its first
// ten characters: in the indent of a message's next line, or in the tag of a new message.
bool IsCutIndent(const char* line, std::size_t length)
{
    return length > 0 && length < kTagWidth && std::memcmp(line, "          ", length) == 0;
}

bool IsCutTag(const char* line, std::size_t length)
{
    // Compares as much of the tag as is there: "K" and "KOV-E-Sy" both count, "KOV-X" does not.
    // From ten characters on, IsTag decides.
    return length > 0 && length < kTagWidth &&
           std::memcmp(line, "KOV-", length < 4 ? length : 4) == 0 &&
           (length < 5 || (line[4] && std::strchr("EWITDMewi?", line[4])));
}

KOVLogType TypeOfLetter(char letter)
{
    // Gives the type as far as the letter tells it. Enter, leave, missing and notice messages all
    // carry 'D' and are told apart later by KOVLogParseMessage.
    switch (letter) {
    case 'E':
        return KOVLogType::eError;
    case 'W':
        return KOVLogType::eWarning;
    case 'I':
        return KOVLogType::eInfo;
    case 'T':
        return KOVLogType::eTiming;
    case 'M':
        return KOVLogType::eModule;
    case 'e':
        return KOVLogType::eUserError;
    case 'w':
        return KOVLogType::eUserWarning;
    case 'i':
        return KOVLogType::eUserInfo;
    case '?':
        return KOVLogType::eUnowned;
    default:
        return KOVLogType::eDebug;
    }
}

// A time marker of one shape ('d' a digit) or its placeholder.
bool TakeTimeMarker(std::string_view& text, std::string& time, std::string_view shape,
                    std::string_view placeholder)
{
    // On failure neither text nor time is changed, so another shape can be tried on the same text.
    const std::size_t width = shape.size();
    if (text.size() < width || text[0] != '[')
        return false;
    const bool isPlaceholder = text.compare(0, width, placeholder) == 0;
    for (std::size_t i = 0; i < width && !isPlaceholder; ++i)
        if (shape[i] == 'd' ? !IsDigit(text[i]) : text[i] != shape[i])
            return false;
    // The width includes "[" and "] ", which are dropped: a marker of 26 characters leaves a time
    // of 23, the shorter length that KOVLogTimeMicroseconds accepts.
    time.assign(text.data() + 1, width - 3);
    text.remove_prefix(width);
    return true;
}

// "[YYYY-MM-DD hh:mm:ss.mmm] ", with microseconds "[YYYY-MM-DD hh:mm:ss.uuuuuu] ", or the
// reproducible placeholder of either.
bool TakeTimeMarker(std::string_view& text, std::string& time)
{
    return TakeTimeMarker(text, time, kKOVSysLogStampShape, kKOVSysLogStampPlaceholder) ||
           TakeTimeMarker(text, time, kKOVSysLogStampShapeUs, kKOVSysLogStampPlaceholderUs);
}

// The duration that ends a Leave line, " (1.234 ms)", in microseconds; the text keeps it.
bool ParseDuration(std::string_view text, long long& microseconds)
{
    // On any failure the result is left as it was, so a Leave line without a duration keeps the -1
    // set by ClearFields.
    const std::string_view close = kKOVSysLogDurationClose;
    if (text.size() < close.size() ||
        text.compare(text.size() - close.size(), close.size(), close) != 0)
        return false;
    text.remove_suffix(close.size());
    // Searching from the end passes over brackets that belong to the function's own text.
    const std::size_t open = text.rfind(kKOVSysLogDurationOpen);
    if (open == std::string_view::npos)
        return false;
    const std::string_view number = text.substr(open + sizeof kKOVSysLogDurationOpen - 1);
    const std::size_t point = number.find('.');
    const std::size_t decimals = kKOVSysLogDurationDecimals;
    // At least one digit must precede the point and the decimals must be exact in number. At most
    // 15 digits before it, with three after, make 18, which a long long holds.
    if (point == 0 || point == std::string_view::npos || point > 15 ||
        number.size() - point - 1 != decimals)
        return false;
    long long value = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i == point)
            continue;
        if (!IsDigit(number[i]))
            return false;
        // The point is skipped and the digits are read as one number, so "1.234" gives 1234
        // microseconds with no rounding.
        value = value * 10 + (number[i] - '0');
    }
    // The form's last decimal is a microsecond when it has three.
    for (std::size_t i = decimals; i < 3; ++i)
        value *= 10;
    microseconds = value;
    return true;
}

// "[T<n>] " with n a decimal number from 1.
bool TakeThreadMarker(std::string_view& text, long long& thread)
{
    // The shortest marker is "[T1] ", five characters. A leading 0 is refused, which keeps 0 free
    // to mean that no thread is known.
    if (!StartsWith(text, "[T") || text.size() < 5 || text[2] == '0')
        return false;
    long long value = 0;
    std::size_t i = 2;
    // Stops after ten digits, at index 12, so the value cannot overflow; an eleventh digit then
    // fails the test for "] ".
    for (; i < text.size() && IsDigit(text[i]) && i < 12; ++i)
        value = value * 10 + (text[i] - '0');
    if (i == 2 || text.compare(i, 2, "] ") != 0)
        return false;
    thread = value;
    text.remove_prefix(i + 2);
    return true;
}

// "file(line)", or the placeholder "<file>(<line>)".
bool ParseLocation(std::string_view text, KOVLogRecord& record)
{
    // The closing bracket required here also stops the digit loop below, which has no bounds test
    // of its own.
    if (text.empty() || text.back() != ')')
        return false;
    if (text == "<file>(<line>)") {
        record.m_sFile = "<file>";
        record.m_nLine = 0;
        record.m_bLineKnown = false;
        return true;
    }
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos)
        return false;
    std::size_t i = open + 1;
    const bool negative = i < text.size() && text[i] == '-';
    i += negative;
    const std::size_t digits = i;
    long long value = 0;
    for (; IsDigit(text[i]) && i - digits < 10; ++i)
        value = value * 10 + (text[i] - '0');
    // There must be a digit, and the number must reach right up to the final bracket; "f(12a)" and
    // a number of more than ten digits are refused.
    if (i == digits || i != text.size() - 1)
        return false;
    record.m_sFile.assign(text.data(), open);
    record.m_nLine = negative ? -value : value;
    record.m_bLineKnown = true;
    return true;
}

// The tag shows the framework's first three characters, a control character as '?'.
bool FrameworkFitsTag(std::string_view framework, std::string_view tagField)
{
    for (std::size_t i = 0; i < 3; ++i) {
        // A framework shorter than three characters is compared as if filled up with blanks, so
        // "AB" fits the field "AB ".
        const char shown = i < framework.size() ? framework[i] : ' ';
        if (tagField[i] != shown && tagField[i] != '?')
            return false;
    }
    return true;
}

// "Framework::Module::Class::Function": the first three "::" part the names (a function
// taken from a signature may hold "::" itself).
bool ParseContext(std::string_view text, std::string_view tagField, KOVLogRecord& record)
{
    // A failed search is carried on as npos, so testing the third covers all three.
    // "Sys::M::C::A::B" splits into Sys, M, C and the function "A::B".
    const std::size_t first = text.find("::");
    const std::size_t second = first == text.npos ? first : text.find("::", first + 2);
    const std::size_t third = second == text.npos ? second : text.find("::", second + 2);
    // Comparing with the tag keeps ordinary text that merely holds three "::" from being taken for
    // a context line.
    if (third == text.npos || !FrameworkFitsTag(text.substr(0, first), tagField))
        return false;
    record.m_sFramework.assign(text.substr(0, first));
    record.m_sModule.assign(text.substr(first + 2, second - first - 2));
    record.m_sClass.assign(text.substr(second + 2, third - second - 2));
    record.m_sFunction.assign(text.substr(third + 2));
    return true;
}

// An Enter, Leave or Module-loaded line: the depth in blanks, then the trace text.
bool TakeTraceLine(std::string_view line, char letter, KOVLogRecord& record)
{
    // A line that is empty or all blanks has no trace text and stays an ordinary message.
    const std::size_t depth = line.find_first_not_of(' ');
    if (depth == line.npos)
        return false;
    const std::string_view text = line.substr(depth);
    // With 'M' the type stays eModule as the caller set it, even for a line that begins with the
    // Leave word; such a line gets a depth but no duration. Nothing in the record is changed when
    // the line is refused.
    if (letter == 'D' && StartsWith(text, kKOVSysLogEnterWord))
        record.m_eType = KOVLogType::eEnter;
    else if (letter == 'D' && StartsWith(text, kKOVSysLogLeaveWord))
        record.m_eType = KOVLogType::eLeave;
    else if (letter != 'M' ||
             !(StartsWith(text, kKOVSysLogLoadedWords) || StartsWith(text, kKOVSysLogLeaveWord)))
        return false;
    record.m_nDepth = static_cast<int>(depth);
    record.m_sText.assign(text);
    if (record.m_eType == KOVLogType::eLeave)
        ParseDuration(text, record.m_nDuration);
    return true;
}

void JoinText(const std::string_view* lines, std::size_t count, std::string& text)
{
    // Line ends go between the lines and not after the last, so a single line is stored as it is.
    text.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += '\n';
        text.append(lines[i]);
    }
}

bool IsLibraryContext(const KOVLogRecord& record)
{
    // The names allow an exact test. Without them just the tag's framework field is left, so every
    // message of "Sys" counts as the library's.
    if (record.m_bHasNames)
        return record.m_sFramework == "Sys" && record.m_sModule == "KOVSysLogging";
    return record.m_sTagFramework == "Sys";
}

void ClearFields(KOVLogRecord& record)
{
    // Resets what an earlier message may have left, since the caller can pass the same record
    // again. The tag, the context flag and the log line are not touched: TakeStart has set them by
    // now and the parser needs them. m_bLineKnown can stay because ParseLocation sets it with
    // every location.
    record.m_bHasNames = false;
    record.m_sFramework.clear();
    record.m_sModule.clear();
    record.m_sClass.clear();
    record.m_sFunction.clear();
    record.m_bHasLocation = false;
    record.m_sFile.clear();
    record.m_nLine = 0;
    record.m_nDepth = -1;
    record.m_nDuration = -1;
    record.m_nThread = 0;
    record.m_sTime.clear();
}

}  // namespace

const char* KOVLogTypeWord(KOVLogType type)
{
    return kTypeWords[static_cast<int>(type)];
}

bool KOVLogTimeMicroseconds(const std::string& time, long long& microseconds)
{
    // "YYYY-MM-DD hh:mm:ss." then 3 or 6 digits.
    if (time.size() != 23 && time.size() != 26)
        return false;
    static const char kDigitAt[] = "dddd-dd-dd dd:dd:dd.dddddd";
    long long fraction = 0;
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (kDigitAt[i] == 'd' ? !IsDigit(time[i]) : time[i] != kDigitAt[i])
            return false;
        // Position 19 is the point, so the digits after it are the fraction.
        if (i > 19)
            fraction = fraction * 10 + (time[i] - '0');
    }
    // Milliseconds are brought to microseconds: ".123" gives 123000.
    if (time.size() == 23)
        fraction *= 1000;
    const auto number = [&](std::size_t at, std::size_t width) {
        long long value = 0;
        for (std::size_t i = at; i < at + width; ++i)
            value = value * 10 + (time[i] - '0');
        return value;
    };
    // Days from 1970-01-01 of the civil date (the proleptic Gregorian calendar).
    long long year = number(0, 4);
    const long long month = number(5, 2);
    const long long day = number(8, 2);
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last.
    year -= month <= 2;
    const long long era = year / 400;
    const long long yearOfEra = year - era * 400;
    // The days before a month, counted from March: January is month 10, (153 * 10 + 2) / 5 = 306.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, 146097 days. For 1970-01-01 the year is 1969, era 4, dayOfEra 135080,
    // and 584388 + 135080 - 719468 = 0.
    const long long days = era * 146097 + dayOfEra - 719468;
    const long long seconds = days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 +
                              number(17, 2);
    // The clock time is taken as written; no time zone is applied.
    microseconds = seconds * 1000000 + fraction;
    return true;
}

bool KOVLogFindType(const std::string& word, KOVLogType& type)
{
    // The word must match exactly; an unknown one leaves type unchanged.
    for (int i = 0; i < static_cast<int>(KOVLogType::eCount); ++i) {
        if (word == kTypeWords[i]) {
            type = static_cast<KOVLogType>(i);
            return true;
        }
    }
    return false;
}

bool KOVLogParseMessage(const std::vector<std::string>& lines, std::size_t count,
                        KOVLogRecord& record)
{
    // Expects at least one line, the first with its tag and the others without their indent, and
    // the tag fields already filled by TakeStart. Just the first count lines belong to this
    // message; the vector may hold more from earlier ones.
    ClearFields(record);
    const std::string& first = lines[0];
    // TakeStart trims the tag's blanks no further than five characters, so the letter is there.
    const char letter = record.m_sTag[4];
    // Read from the line and not from m_sTag, whose trailing blanks are gone: a short framework
    // would leave fewer than three characters there.
    const std::string_view tagField = std::string_view(first).substr(6, 3);
    // At most a few lines are looked at for their shape; the text is joined from all.
    thread_local std::vector<std::string_view> views;
    // From here on prefixes are cut from the views, which leaves the strings alone and copies no
    // text until JoinText.
    views.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
    views[0].remove_prefix(kTagWidth);
    // The time marker stands before the thread marker, so it must be taken off first for the other
    // to be seen.
    TakeTimeMarker(views[0], record.m_sTime);
    TakeThreadMarker(views[0], record.m_nThread);

    std::size_t at = 0;
    const bool missing = letter == 'D' && StartsWith(views[0], "MISSING at ");
    if (missing)
        views[0].remove_prefix(11);
    // A location is followed by a line of its own, led by one blank.
    if (count > 1 && StartsWith(views[1], " ") && ParseLocation(views[0], record)) {
        // at is the index of the first line not yet used up. With "f.cpp(12)", " Sys::M::C::F" and
        // "text", it becomes 1 here, 2 after the context line, and the text is the third line.
        record.m_bHasLocation = true;
        views[1].remove_prefix(1);
        at = 1;
    }
    // With a location shown, the context line is shown too unless the framework begins
    // with '?'; without one it may have been left out with the location.
    if (record.m_bHasContext && at + 1 < count && ParseContext(views[at], tagField, record)) {
        // The test above asks for one more line after the context, so a message whose last line
        // merely looks like a context keeps it as its text.
        record.m_bHasNames = true;
        ++at;
    } else if (record.m_bHasLocation && record.m_bHasContext && tagField[0] != '?') {
        // A '?' in the tag may stand for a control character or a real one, so a missing context
        // line is let pass there; otherwise Next reports the message.
        return false;
    }

    record.m_eType = missing ? KOVLogType::eMissing : TypeOfLetter(letter);
    // A trace has one line left and no location; anything longer is an ordinary message, even if
    // it begins with the Enter or Leave word.
    const bool trace = !missing && !record.m_bHasLocation && record.m_bHasContext &&
                       count - at == 1 && (letter == 'D' || letter == 'M');
    if (trace && TakeTraceLine(views[at], letter, record))
        return true;
    // Comes after the trace lines have been dealt with, so what is left of the library's own 'D'
    // messages are its notices.
    if (record.m_eType == KOVLogType::eDebug && IsLibraryContext(record))
        record.m_eType = KOVLogType::eNotice;
    JoinText(views.data() + at, count - at, record.m_sText);
    return true;
}

void KOVLogDiagnostics::Report(const std::string& log, unsigned long first, unsigned long last,
                               const char* what)
{
    ++m_nReports;
    if (first == last)
        std::fprintf(m_pOut, "kovlog: %s:%lu: %s\n", log.c_str(), first, what);
    else
        std::fprintf(m_pOut, "kovlog: %s:%lu-%lu: %s\n", log.c_str(), first, last, what);
}

KOVLogReader::KOVLogReader(std::FILE* file, const std::string& name, KOVLogDiagnostics& diagnostics,
                           bool keepRaw)
    : KOVLogReader([file](char* data,
                          std::size_t size) { return std::fread(data, 1, size, file); },
                   name, diagnostics, keepRaw)
{
}

KOVLogReader::KOVLogReader(Source source, const std::string& name,
                           KOVLogDiagnostics& diagnostics, bool keepRaw)
    : m_Source(std::move(source)), m_sName(name), m_rDiagnostics(diagnostics),
      m_bKeepRaw(keepRaw), m_aBlock(kBlockSize)
{
}

// The next line of the file into m_sLine; a line longer than the block is passed over and
// marked too long.
bool KOVLogReader::ReadLine()
{
    m_sLine.clear();
    m_bLineTooLong = false;
    m_bLineEnded = false;
    for (;;) {
        // The bytes from m_nBegin to m_nEnd are read but not yet used. A line may span several
        // blocks and is gathered in m_sLine piece by piece.
        const char* begin = m_aBlock.data() + m_nBegin;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', m_nEnd - m_nBegin));
        const std::size_t take =
            newline ? static_cast<std::size_t>(newline - begin) + 1 : m_nEnd - m_nBegin;
        // Once a line is too long its bytes are dropped, yet the scan goes on to its line end so
        // that the next line starts in the right place. m_sLine then holds at most a part, so
        // callers test m_bLineTooLong first.
        if (!m_bLineTooLong) {
            if (m_sLine.size() + take > kBlockSize)
                m_bLineTooLong = true;
            else
                m_sLine.append(begin, take);
        }
        m_nBegin += take;
        if (newline) {
            m_bLineEnded = true;
            break;
        }
        // Reached when the block is used up without a line end, so refilling it from the start
        // loses nothing.
        if (!m_bEof) {
            m_nBegin = 0;
            m_nEnd = m_Source(m_aBlock.data(), m_aBlock.size());
            // Zero bytes mean the end; a short read does not.
            m_bEof = m_nEnd == 0;
        }
        if (m_bEof) {
            // A last line without a line end is still returned, with m_bLineEnded false, which is
            // how a cut message is found.
            if (m_sLine.empty() && !m_bLineTooLong)
                return false;
            break;
        }
    }
    ++m_nLineNumber;
    // m_nContent leaves out "\n" or "\r\n", while m_sLine keeps them for the raw text and the
    // message size.
    std::size_t content = m_sLine.size();
    if (content && m_sLine[content - 1] == '\n')
        --content;
    if (content && m_sLine[content - 1] == '\r')
        --content;
    m_nContent = content;
    // Marks a line read ahead and not yet used. The line that ends one message is kept this way as
    // the possible start of the next.
    m_bHaveLine = true;
    return true;
}

void KOVLogReader::TakeUserRecord(KOVLogRecord& record)
{
    ClearFields(record);
    const std::string& first = m_aLines[0];
    // The letter and the stamp must be read before the erase below removes the first 33
    // characters.
    record.m_eType = TypeOfLetter(first[kUserStampWidth]);
    record.m_sTime = UserRecordTime(first.data());
    m_aLines[0].erase(0, kUserTextAt);
    thread_local std::vector<std::string_view> views;
    views.assign(m_aLines.begin(), m_aLines.begin() + static_cast<std::ptrdiff_t>(m_nLines));
    JoinText(views.data(), m_nLines, record.m_sText);
}

void KOVLogReader::EndBadRun()
{
    // Line numbers start at 1, so 0 means that no run is open.
    if (m_nBadFirst)
        m_rDiagnostics.Report(m_sName, m_nBadFirst, m_nBadLast, "not part of a message, skipped");
    m_nBadFirst = m_nBadLast = 0;
}

// Lines before the next tag, reported as one run.
void KOVLogReader::SkipBadLines()
{
    // A line left over from the last message is looked at before another is read. On return
    // m_bHaveLine is true with the start of a message, or false at the end of the file.
    while ((m_bHaveLine || ReadLine()) &&
           (m_bLineTooLong || !(IsTag(m_sLine.data(), m_nContent) ||
                                IsUserRecord(m_sLine.data(), m_nContent)))) {
        // A tag cut off at the end of the file gets a report of its own; the open run is closed
        // first so that the reports follow the order of the lines.
        if (!m_bLineEnded && IsCutTag(m_sLine.data(), m_nContent)) {
            EndBadRun();
            m_rDiagnostics.Report(m_sName, m_nLineNumber, m_nLineNumber,
                                  "message cut short at the end of the file, skipped");
            m_bHaveLine = false;
            continue;
        }
        if (m_bLineTooLong)
            m_rDiagnostics.Report(m_sName, m_nLineNumber, m_nLineNumber,
                                  "line longer than 1 MiB, skipped");
        else if (!m_nBadFirst)
            m_nBadFirst = m_nLineNumber;
        if (!m_bLineTooLong)
            m_nBadLast = m_nLineNumber;
        m_bHaveLine = false;
    }
    EndBadRun();
}

std::size_t KOVLogReader::HeldBytes() const
{
    // m_nHeld is the sum of the strings' capacities, kept up to date by LineAt and KeepText so
    // that the lines need not be walked through.
    return m_nHeld + m_aLines.capacity() * sizeof(std::string);
}

std::string& KOVLogReader::LineAt(std::size_t index)
{
    // Lines are added one at a time, so index may be at most the present size. The new string's
    // capacity is counted at once because KeepText subtracts it before writing.
    if (index == m_aLines.size()) {
        m_aLines.emplace_back();
        m_nHeld += m_aLines.back().capacity();
    }
    return m_aLines[index];
}

void KOVLogReader::KeepText(std::string& line, const char* text, std::size_t size, bool glue)
{
    // The old capacity is taken off before the change and the new one added after, since either
    // call may grow the string.
    m_nHeld -= line.capacity();
    if (glue)
        line.append(text, size);
    else
        line.assign(text, size);
    m_nHeld += line.capacity();
}

// The lines keep their room from one message to the next; after a long message it is given
// back, so that what the reader holds stays bounded by one message, not by all it has read.
void KOVLogReader::LetGoOfLongLines()
{
    if (HeldBytes() <= kMaxMessage)
        return;
    // Swapping with an empty vector gives up the memory; clear would keep the vector's own array.
    std::vector<std::string>().swap(m_aLines);
    m_nHeld = 0;
}

void KOVLogReader::TakeStart(KOVLogRecord& record)
{
    record.m_nLogLine = m_nLineNumber;
    // Counts whole lines with tag, indent and line ends, and starts anew for each message.
    m_nMessageSize = m_sLine.size();
    if (m_bKeepRaw)
        record.m_sRaw = m_sLine;
    // A user-log record has no tag.
    m_bUserRecord = !IsTag(m_sLine.data(), m_nContent);
    std::size_t tagEnd = m_bUserRecord ? 0 : kTagWidth;
    // "KOV-E     " is cut to "KOV-E" and "KOV-E-Sys " to "KOV-E-Sys". Stopping at 5 keeps the type
    // letter.
    while (tagEnd > 5 && m_sLine[tagEnd - 1] == ' ')
        --tagEnd;
    record.m_sTag.assign(m_sLine.data(), tagEnd);
    record.m_bHasContext = !m_bUserRecord && m_sLine[5] == '-';
    record.m_sTagFramework.assign(record.m_bHasContext ? m_sLine.data() + 6 : "",
                                  record.m_bHasContext ? tagEnd - 6 : 0);
    // Has to come before LineAt, as it may destroy all the lines; those of the message before are
    // no longer needed here.
    LetGoOfLongLines();
    KeepText(LineAt(0), m_sLine.data(), m_nContent, false);
    m_nLines = 1;
    // A line of exactly the full width was cut by the library, so the next one carries on the same
    // line of text. User-log records are not cut this way.
    m_bGlue = !m_bUserRecord && m_nContent == kWideWidth;
    m_bMessageEnded = m_bLineEnded;
    m_bHaveLine = false;
}

// Adds the current line to the message when it continues one; false when it does not. Past
// kMaxMessage the text is no longer kept, a line glued to the one before included.
bool KOVLogReader::TakeContinuation()
{
    // The fragment is swallowed and the message marked as not ended, so Next reports one cut
    // message and not a stray line after it.
    if (!m_bLineEnded && IsCutIndent(m_sLine.data(), m_nContent)) {
        m_bMessageEnded = false;
        m_bHaveLine = false;
        return true;
    }
    if (m_bLineTooLong || !IsContinuation(m_sLine.data(), m_nContent))
        return false;
    // Goes on counting past the limit although the text is dropped; Next recognises a message that
    // is too long by this number.
    m_nMessageSize += m_sLine.size();
    if (m_nMessageSize <= kMaxMessage) {
        // A glued piece goes to the end of the last line, so m_nLines grows just for a real new
        // line.
        const std::size_t index = m_bGlue ? m_nLines - 1 : m_nLines++;
        KeepText(LineAt(index), m_sLine.data() + kTagWidth, m_nContent - kTagWidth, m_bGlue);
    }
    m_bGlue = !m_bUserRecord && m_nContent == kWideWidth;
    m_bMessageEnded = m_bLineEnded;
    m_bHaveLine = false;
    return true;
}

bool KOVLogReader::Next(KOVLogRecord& record)
{
    for (;;) {
        SkipBadLines();
        if (!m_bHaveLine)
            return false;
        TakeStart(record);
        // When TakeContinuation refuses a line, it stays held for the next call of SkipBadLines.
        while (ReadLine() && TakeContinuation())
            if (m_bKeepRaw && m_nMessageSize <= kMaxMessage)
                record.m_sRaw += m_sLine;
        const bool tooLong = m_nMessageSize > kMaxMessage;
        const unsigned long last = m_nLineNumber - (m_bHaveLine ? 1 : 0);
        // Tested before any parsing, since the lines kept of such a message are incomplete. Each
        // report here leads on to the next message, so false is returned at the end of the file
        // alone.
        if (tooLong) {
            m_rDiagnostics.Report(m_sName, record.m_nLogLine, last,
                                  "message longer than 16 MiB, skipped");
            continue;
        }
        // Every message the library writes ends with a line end.
        if (!m_bMessageEnded) {
            m_rDiagnostics.Report(m_sName, record.m_nLogLine, last,
                                  "message cut short at the end of the file, skipped");
            continue;
        }
        if (m_bUserRecord) {
            TakeUserRecord(record);
            return true;
        }
        if (KOVLogParseMessage(m_aLines, m_nLines, record))
            return true;
        m_rDiagnostics.Report(m_sName, record.m_nLogLine, last,
                              "not a message the library writes (a location without its "
                              "context line), skipped");
    }
}
