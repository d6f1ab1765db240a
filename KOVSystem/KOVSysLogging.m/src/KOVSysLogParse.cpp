// SPDX-License-Identifier: MIT
// The settings-file language: one line at a time, its changes made to the record it is given
// and its notice handed back, never written.
#include "KOVSysLogDirective.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns one line of settings text into changes of a KOVSysLogSettings record. ParseSetting trims
// the line, splits it at its first '=', finds the key in a fixed table and hands the value to the
// reader for that kind of directive. The work is done in place: terminators are written into the
// caller's buffer and pointers move along it, so the line must be writable and is not whole
// afterwards. A line that is refused or corrected raises a notice; a trap marks text whose effect
// may not be the one meant, even where the line is accepted.
typedef KOVSysLogConfig C;

// In the order of the tests; no key begins with another key.
const KOVSysLogDirective kDirectives[] = {
    {"enable", kEnable, 0},
    {"disable", kDisable, 0},
    {"output", kOutput, 0},
    {"file", kFile, 0},
    {"userlogfile", kUserFile, 0},
    {"useODTdir", kUseOdtDir, 0},
    {"logfilemode", kLogfileMode, 0},
    {"logfilemaxsize", kLogfileMaxSize, 0},
    {"logfilebackups", kLogfileBackups, 0},
    {"showloc", kShowLoc, 0},
    {"threadid", kThreadId, 0},
    {"timestamp", kTimestamp, 0},
    {"odtsyslog", kOdtSyslog, 0},
    {"quiet", kQuiet, 0},
    {"crashlog", kCrashLog, 0},
    {"watchsettings", kWatchSettings, 0},
    {"scopetime", kScopeTime, 0},
    {"background", kBackground, 0},
    {"all.select", kSelect, kKOVSysLogAllTypesList},
    {"*.select", kSelect, kKOVSysLogAllTypesList},
    {"all.deselect", kDeselect, kKOVSysLogAllTypesList},
    {"*.deselect", kDeselect, kKOVSysLogAllTypesList},
    {"timing.select", kSelect, C::eTiming},
    {"timing.deselect", kDeselect, C::eTiming},
    {"info.select", kSelect, C::eInfo},
    {"info.deselect", kDeselect, C::eInfo},
    {"warning.select", kSelect, C::eWarning},
    {"warning.deselect", kDeselect, C::eWarning},
    {"error.select", kSelect, C::eError},
    {"error.deselect", kDeselect, C::eError},
    {"debug.select", kSelect, C::eDebug},
    {"debug.deselect", kDeselect, C::eDebug},
    {"enter.select", kSelect, C::eEnter},
    {"enter.deselect", kDeselect, C::eEnter},
    {"leave.select", kSelect, C::eLeave},
    {"leave.deselect", kDeselect, C::eLeave},
    {"module.select", kSelect, C::eModule},
    {"module.deselect", kDeselect, C::eModule},
};

// Words are matched by their beginning, so "user" comes after the words it begins.
const KOVSysLogListWord kTypeWords[] = {
    {"info", C::eInfo},         {"timing", C::eTiming},       {"warning", C::eWarning},
    {"error", C::eError},       {"debug", C::eDebug},         {"enter", C::eEnter},
    {"leave", C::eLeave},       {"module", C::eModule},       {"missing", C::eMissing},
    {"all", kKOVSysLogAllWord}, {"usererror", C::eUserError}, {"userwarning", C::eUserWarning},
    {"userinfo", C::eUserInfo}, {"user", kKOVSysLogUserWord},
};

// Here "debug" is the debugger channel, while in the type list the same word is a message type;
// the devices argument of KOVSysLogListWords decides which table is read.
const KOVSysLogListWord kDeviceWords[] = {{"console", C::eConsole},
                                          {"file", C::eFile},
                                          {"debug", C::eDebugout},
                                          {"all", kKOVSysLogAllWord}};

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

char* SkipBlanks(char* text)
{
    while (IsBlankOrTab(*text))
        ++text;
    return text;
}

// An integer read as text is read: leading white space, a sign, digits; anything else is 0,
// and a trap, as it most likely means something else ("on").
long ReadInteger(const char* value)
{
    // strtol leaves end at value when it finds no digits, which tells "on" or an empty value from
    // a real 0. Text after the digits is ignored: "1x" gives 1 without a trap.
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end == value)
        KOVSysLogReportTrap(kTrapNotANumber, value);
    return number;
}

// Any number but 0 switches on, negative ones too, and the answer is exactly 0 or 1. A word such
// as "on" reads as 0 and so switches off.
int ReadSwitch(const char* value)
{
    return ReadInteger(value) != 0;
}

// The words a list applied before the word at stop, in the value that began at start (the
// tokenizer has ended each with a terminator): for a trap's report.
KOVSysLogString WordsBefore(const char* start, const char* stop)
{
    KOVSysLogString words("");
    bool inWord = false;
    for (const char* c = start; c < stop; ++c) {
        // Terminators count as separators because the tokenizer has put them where separators
        // stood. The words "info" and "-error" come out as "info -error": one blank between words,
        // and the minus kept.
        const bool separator = !*c || std::strchr(" ,;", *c);
        if (!separator && !inWord && !words.IsEmpty())
            words.Append(' ');
        if (!separator)
            words.Append(*c);
        inWord = !separator;
    }
    return words;
}

// A word that switches one of the user types or all three of them.
bool NamesUserType(const KOVSysLogListWord& word)
{
    // The range test needs the user types to stand together in the enumeration, from eUserError to
    // eUserInfo; the loop for "user" in ApplyWordList needs the same.
    return word.m_nIndex == kKOVSysLogUserWord ||
           (word.m_nIndex >= C::eUserError && word.m_nIndex <= C::eUserInfo);
}

// 0 off, kKOVSysLogStampMicroseconds for microseconds, any other number for milliseconds.
int ReadStampForm(const char* value)
{
    const long form = ReadInteger(value);
    // Answers 0, 1 or kKOVSysLogStampMicroseconds, so that -5 is stored as 1. MessageTime later
    // compares the stored number with that constant.
    return form == kKOVSysLogStampMicroseconds ? kKOVSysLogStampMicroseconds : form != 0;
}

// Applies the words of an enable, disable or output list; the words before a bad one stay.
C::eParseError ApplyWordList(KOVSysLogSettings& settings, const char* header, char* value, int base,
                             bool devices, KOVSysLogPendingNotice& notice)
{
    int count = 0;
    const KOVSysLogListWord* words = KOVSysLogListWords(devices, &count);
    int* flags = devices ? settings.m_aOutEnabled : settings.m_aTypeEnabled;
    // Taken before the first word is cut off: once the tokenizer has written terminators, strlen
    // would no longer reach the end of the whole value.
    const char* const end = value + std::strlen(value);

    for (char* word = KOVSysLogTokenize(" ,;", value); word;
         word = KOVSysLogTokenize(" ,;", nullptr)) {
        const char* const token = word;
        int flag = base;
        // A minus turns the list's own sense round: "enable=all,-info" leaves info off, and
        // "disable=-info" switches it on. Words apply from left to right, so a later word
        // overrides an earlier one.
        if (*word == '-') {
            flag = !base;
            ++word;
        }
        char* const written = word;
        const KOVSysLogListWord* match = nullptr;
        // A match moves word past the keyword, so what is left at word afterwards is the part the
        // table does not know. The first entry that fits wins, which is why the order of the table
        // matters.
        for (int i = 0; i < count && !match; ++i)
            if (KOVSysLogSettings::MatchKeyword(&word, words[i].m_pWord))
                match = &words[i];
        if (!match) {
            if (KOVSysLogTrapsObserved()) {
                // The tokenizer ended this word with a terminator, so the rest of the value begins
                // one byte after it. When the word was the last one, after equals end and the rest
                // is the empty text there.
                const char* after = word + std::strlen(word);
                KOVSysLogReportTrap(kTrapUnknownWord, word, WordsBefore(value, token).Text(),
                                    after < end ? after + 1 : end);
            }
            notice.Raise(__FILE__, __LINE__, "%s\nInvalid key \"%s\" - ignored.", header, word);
            return C::eInvalidKey;
        }
        // A longer word still counts: "information" matches "info", leaves "rmation" and is
        // applied as info, with a trap to tell of it.
        if (*word)
            KOVSysLogReportTrap(kTrapWordPrefix, written, match->m_pWord);
        if (!devices && flag && match->m_nIndex == C::eDebug)
            KOVSysLogReportTrap(kTrapNeverEmitted, written);
        // The index of "user" and of "all" is a marker and not a place in flags, so both must be
        // sorted out before flags is indexed with it.
        if (match->m_nIndex == kKOVSysLogUserWord) {
            for (int type = C::eUserError; type <= C::eUserInfo; ++type)
                flags[type] = flag;
        } else if (match->m_nIndex != kKOVSysLogAllWord) {
            flags[match->m_nIndex] = flag;
        } else if (devices) {
            for (int dev = 0; dev < C::eLastDev; ++dev)
                flags[dev] = flag;
        } else {
            for (int type = C::eError; type <= C::eUserInfo; ++type)
                flags[type] = flag;
            // "all" leaves missing-code reports on even in a disable list. Only the word "missing"
            // itself switches them off, and an "all" after it switches them on again.
            flags[C::eMissing] = 1;
        }
        if (!devices && NamesUserType(*match))
            settings.m_bUserTypesNamed = 1;
    }
    return C::eNoError;
}

// A count of bytes: digits, then K, M or G (any case, blanks before it allowed) for 1024,
// 1024 * 1024 or 1024 * 1024 * 1024 of them. False for anything else or more than 2^50.
bool ReadByteCount(const char* value, long long* bytes)
{
    long long count = 0;
    const char* c = value;
    for (; *c >= '0' && *c <= '9'; ++c) {
        // The limit is tested after each digit, so count is at most 2^50 before the next
        // multiplication and cannot overflow, however many digits follow.
        count = count * 10 + (*c - '0');
        if (count > (1LL << 50))
            return false;
    }
    // At least one digit is required, which refuses an empty value, a sign and a lone "K".
    if (c == value)
        return false;
    while (IsBlankOrTab(*c))
        ++c;
    int shift = 0;
    switch (std::toupper(static_cast<unsigned char>(*c))) {
    case 'K':
        shift = 10;
        break;
    case 'M':
        shift = 20;
        break;
    case 'G':
        shift = 30;
        break;
    case '\0':
        break;
    default:
        return false;
    }
    // Nothing may follow the unit, so "10KB" is refused. Without a unit c already stands on the
    // terminator and must not be moved.
    if (shift && *++c)
        return false;
    // Compared before shifting, so that the shift cannot overflow: with G the largest count is
    // 2^50 >> 30 = 1048576. "2 M" passes and gives 2 << 20 = 2097152.
    if (count > ((1LL << 50) >> shift))
        return false;
    *bytes = count << shift;
    return true;
}

// A count of backups: digits only; a count above kKOVSysLogMaxBackups is taken as that
// maximum, and above says so.
bool ReadBackupCount(const char* value, int* backups, bool* above)
{
    long long count = 0;
    const char* c = value;
    // Once above the maximum, count stops growing but the digits are still walked over: a very
    // long number cannot overflow, and a stray character after it is still found.
    for (; *c >= '0' && *c <= '9'; ++c)
        count = count > kKOVSysLogMaxBackups ? count : count * 10 + (*c - '0');
    if (c == value || *c)
        return false;
    *above = count > kKOVSysLogMaxBackups;
    *backups = *above ? kKOVSysLogMaxBackups : static_cast<int>(count);
    return true;
}

// The common refusal of a malformed size or backup count. The readers write their result only on
// success, so the record keeps the setting it had.
C::eParseError InvalidValue(const char* header, const char* value, KOVSysLogPendingNotice& notice)
{
    KOVSysLogReportTrap(kTrapBadValue, value);
    notice.Raise(__FILE__, __LINE__, "%s\nInvalid key \"%s\" - ignored.", header, value);
    return C::eInvalidKey;
}

}  // namespace

const KOVSysLogListWord* KOVSysLogListWords(bool devices, int* count)
{
    *count = devices ? int(sizeof kDeviceWords / sizeof *kDeviceWords)
                     : int(sizeof kTypeWords / sizeof *kTypeWords);
    return devices ? kDeviceWords : kTypeWords;
}

// On success the cursor stands just after the key, on failure at its first character that is not
// blank. Only the beginning is compared, so the caller must check what follows the key.
const KOVSysLogDirective* KOVSysLogFindDirective(char** cursor)
{
    for (const KOVSysLogDirective& directive : kDirectives)
        if (KOVSysLogSettings::MatchKeyword(cursor, directive.m_pKey))
            return &directive;
    return nullptr;
}

int KOVSysLogSettings::MatchKeyword(char** cursor, const char* keyword)
{
    *cursor = SkipBlanks(*cursor);
    const char* text = *cursor;
    for (; *keyword; ++keyword, ++text) {
        // Case is ignored. A text shorter than the keyword ends the loop here, since its
        // terminator differs from every keyword character. The casts are needed because toupper is
        // undefined for negative char values.
        if (std::toupper(static_cast<unsigned char>(*text)) !=
            std::toupper(static_cast<unsigned char>(*keyword)))
            return 0;
    }
    *cursor = const_cast<char*>(text);
    return 1;
}

KOVSysLogConfig::eParseError KOVSysLogSettings::ParseSetting(const char* source, int lineNumber,
                                                             char* line,
                                                             KOVSysLogPendingNotice& notice)
{
    char header[1000];
    // A negative number stands for settings that have no line to name; the notices then carry the
    // source alone.
    if (lineNumber < 0)
        std::snprintf(header, sizeof header, "Logmsg settings(%s):", source);
    else
        std::snprintf(header, sizeof header, "Logmsg configfile: %s, line %d", source, lineNumber);

    // Blanks, tabs and line feeds at the end go; a carriage return stays.
    for (char* end = line + std::strlen(line);
         end > line && (IsBlankOrTab(end[-1]) || end[-1] == '\n');)
        *--end = '\0';

    char* key = SkipBlanks(line);
    // Empty lines and comment lines must be passed over before the search for '=', or they would
    // be reported as badly formed.
    if (!*key || *key == ';')
        return C::eNoError;

    // The first '=' divides the line, so a value may contain further ones.
    char* equals = std::strchr(key, '=');
    if (!equals) {
        notice.Raise(__FILE__, __LINE__, "%s\nInvalid line format - ignored.", header);
        return C::eInvalidLineFormat;
    }
    char* value = SkipBlanks(equals + 1);
    std::size_t length = std::strlen(value);
    // Quotes go only as a matching pair, and blanks inside them stay. A value that is a single
    // quote mark becomes empty: the mark is overwritten and value steps onto the old terminator.
    if (length && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
        value[length - 1] = '\0';
        ++value;
    }

    char* const keyWritten = key;
    const KOVSysLogDirective* directive = KOVSysLogFindDirective(&key);
    // The reports below pass just a kind and texts; the line number, the directive and the key as
    // written are held here, in an object that lives until the method returns.
    const KOVSysLogLineTraps lineTraps(
        *this, KOVSysLogTrap{kTrapKeyPrefix, lineNumber, directive, keyWritten,
                             static_cast<int>(equals - keyWritten), nullptr, nullptr, nullptr, 0});
    if (directive) {
        // A key with more letters than the table's is reported but still obeyed: "filename=x" sets
        // the log file.
        if (*SkipBlanks(key) != '=')
            KOVSysLogReportTrap(kTrapKeyPrefix, value);
        // Worked out for every directive but used only by select and deselect; the others carry
        // list 0, which is a valid index.
        KOVSysLogFilterList* list = directive->m_nList == kKOVSysLogAllTypesList
                                        ? &m_AllFilter
                                        : &m_apFilter[directive->m_nList];
        switch (directive->m_eKind) {
        case kEnable:
            return ApplyWordList(*this, header, value, 1, false, notice);
        case kDisable:
            return ApplyWordList(*this, header, value, 0, false, notice);
        case kOutput:
            return ApplyWordList(*this, header, value, 1, true, notice);
        case kFile:
            m_sLogfile.Assign(value);
            break;
        case kUserFile:
            m_sUserLogfile.Assign(value);
            break;
        case kUseOdtDir:
            m_bUseOdtDir = ReadSwitch(value);
            break;
        case kLogfileMode: {
            // A cursor of its own, as MatchKeyword moves it and the trap needs the value as
            // written.
            char* word = value;
            const bool append = MatchKeyword(&word, "append");
            const bool clear = !append && MatchKeyword(&word, "clear");
            if (!append && !clear)
                KOVSysLogReportTrap(kTrapUnknownMode, value);
            // Any mode but "clear", even an unknown one, withdraws an earlier request. Each
            // "clear" draws a new request number, so a repeated one can be told from the first.
            SetClearRequest(clear);
            break;
        }
        case kLogfileMaxSize:
            if (!ReadByteCount(value, &m_nLogfileMaxSize))
                return InvalidValue(header, value, notice);
            break;
        case kLogfileBackups: {
            bool above = false;
            if (!ReadBackupCount(value, &m_nLogfileBackups, &above))
                return InvalidValue(header, value, notice);
            // The maximum is already stored at this point. The notice tells of the correction, but
            // the line counts as accepted and answers eNoError.
            if (above) {
                KOVSysLogReportTrap(kTrapBadValue, value);
                notice.Raise(__FILE__, __LINE__,
                             "%s\nBackup count \"%s\" above the maximum %d - %d kept.", header,
                             value, kKOVSysLogMaxBackups, kKOVSysLogMaxBackups);
            }
            break;
        }
        case kShowLoc:
            m_bShowLoc = ReadSwitch(value);
            break;
        case kThreadId:
            m_bThreadId = ReadSwitch(value);
            break;
        case kTimestamp:
            m_bTimestamp = ReadStampForm(value);
            break;
        case kScopeTime:
            m_bScopeTime = ReadSwitch(value);
            break;
        case kBackground:
            m_bBackground = ReadSwitch(value);
            break;
        case kOdtSyslog:
            m_bOdtSyslog = ReadSwitch(value);
            break;
        case kQuiet: {
            long quiet = ReadInteger(value);
            // Both 0 and 2 mean not quiet; every other number, 1 or -1 for example, means quiet.
            m_bQuiet = quiet != 0 && quiet != 2;
            break;
        }
        case kSelect:
            ParseFilterList(list, value, 1);
            break;
        case kDeselect:
            ParseFilterList(list, value, 0);
            break;
        case kCrashLog:
            // Goes to a static method instead of a field of this record, unlike the switches
            // around it.
            C::EnableCrashLog(ReadSwitch(value));
            break;
        case kWatchSettings:
            m_bWatchSettings = ReadSwitch(value);
            break;
        }
        return C::eNoError;
    }
    // No terminator was written at the '=', so the notice shows the key together with its value,
    // as in "colour=1".
    notice.Raise(__FILE__, __LINE__, "%s\nUnknown key \"%s\" - ignored.", header, key);
    return C::eUnknownKey;
}
