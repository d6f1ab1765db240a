// SPDX-License-Identifier: MIT
// The settings-file language: one line at a time.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogDirective.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogWatch.h"
#include "KOVSysMemory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

const KOVSysLogListWord kDeviceWords[] = {{"console", C::eConsole},
                                          {"file", C::eFile},
                                          {"debug", C::eDebugout},
                                          {"all", kKOVSysLogAllWord}};

// This thread's trap observer, and the line it is told about.
struct TrapWatch {
    KOVSysLogTrapObserver m_fObserver;
    void* m_pContext;
    const KOVSysLogSettings* m_pSettings;
    KOVSysLogTrap m_Line;
};
thread_local TrapWatch t_Traps = {};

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
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end == value)
        KOVSysLogReportTrap(kTrapNotANumber, value);
    return number;
}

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
    return word.m_nIndex == kKOVSysLogUserWord ||
           (word.m_nIndex >= C::eUserError && word.m_nIndex <= C::eUserInfo);
}

// While it lives, the traps reported are those of one line, of settings being parsed.
class LineTraps {
public:
    LineTraps(const KOVSysLogSettings& settings, const KOVSysLogTrap& line)
    {
        if (t_Traps.m_fObserver) {
            t_Traps.m_pSettings = &settings;
            t_Traps.m_Line = line;
        }
    }
    ~LineTraps() { t_Traps.m_pSettings = nullptr; }
    LineTraps(const LineTraps&) = delete;
    LineTraps& operator=(const LineTraps&) = delete;
};

// 0 off, kKOVSysLogStampMicroseconds for microseconds, any other number for milliseconds.
int ReadStampForm(const char* value)
{
    const long form = ReadInteger(value);
    return form == kKOVSysLogStampMicroseconds ? kKOVSysLogStampMicroseconds : form != 0;
}

// Applies the words of an enable, disable or output list; the words before a bad one stay.
C::eParseError ApplyWordList(KOVSysLogSettings& settings, const char* header, char* value, int base,
                             bool devices)
{
    int count = 0;
    const KOVSysLogListWord* words = KOVSysLogListWords(devices, &count);
    int* flags = devices ? settings.m_aOutEnabled : settings.m_aTypeEnabled;
    const char* const end = value + std::strlen(value);

    for (char* word = KOVSysLogTokenize(" ,;", value); word;
         word = KOVSysLogTokenize(" ,;", nullptr)) {
        const char* const token = word;
        int flag = base;
        if (*word == '-') {
            flag = !base;
            ++word;
        }
        char* const written = word;
        const KOVSysLogListWord* match = nullptr;
        for (int i = 0; i < count && !match; ++i)
            if (KOVSysLogSettings::MatchKeyword(&word, words[i].m_pWord))
                match = &words[i];
        if (!match) {
            if (KOVSysLogTrapsObserved()) {
                const char* after = word + std::strlen(word);
                KOVSysLogReportTrap(kTrapUnknownWord, word, WordsBefore(value, token).Text(),
                                    after < end ? after + 1 : end);
            }
            KOVSysLogNotice(__FILE__, __LINE__, "%s\nInvalid key \"%s\" - ignored.", header, word);
            return C::eInvalidKey;
        }
        if (*word)
            KOVSysLogReportTrap(kTrapWordPrefix, written, match->m_pWord);
        if (!devices && flag && match->m_nIndex == C::eDebug)
            KOVSysLogReportTrap(kTrapNeverEmitted, written);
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
        count = count * 10 + (*c - '0');
        if (count > (1LL << 50))
            return false;
    }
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
    if (shift && *++c)
        return false;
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
    for (; *c >= '0' && *c <= '9'; ++c)
        count = count > kKOVSysLogMaxBackups ? count : count * 10 + (*c - '0');
    if (c == value || *c)
        return false;
    *above = count > kKOVSysLogMaxBackups;
    *backups = *above ? kKOVSysLogMaxBackups : static_cast<int>(count);
    return true;
}

C::eParseError InvalidValue(const char* header, const char* value)
{
    KOVSysLogReportTrap(kTrapBadValue, value);
    KOVSysLogNotice(__FILE__, __LINE__, "%s\nInvalid key \"%s\" - ignored.", header, value);
    return C::eInvalidKey;
}

}  // namespace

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

const KOVSysLogListWord* KOVSysLogListWords(bool devices, int* count)
{
    *count = devices ? int(sizeof kDeviceWords / sizeof *kDeviceWords)
                     : int(sizeof kTypeWords / sizeof *kTypeWords);
    return devices ? kDeviceWords : kTypeWords;
}

void KOVSysLogObserveTraps(KOVSysLogTrapObserver observer, void* context)
{
    t_Traps = TrapWatch{observer, context, nullptr, {}};
}

bool KOVSysLogTrapsObserved()
{
    return t_Traps.m_fObserver && t_Traps.m_pSettings;
}

void KOVSysLogReportTrap(KOVSysLogTrapKind kind, const char* text, const char* before,
                         const char* after, int count)
{
    if (!KOVSysLogTrapsObserved())
        return;
    KOVSysLogTrap trap = t_Traps.m_Line;
    trap.m_eKind = kind;
    trap.m_pText = text;
    trap.m_pBefore = before;
    trap.m_pAfter = after;
    trap.m_nCount = count;
    t_Traps.m_fObserver(trap, *t_Traps.m_pSettings, t_Traps.m_pContext);
}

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
        if (std::toupper(static_cast<unsigned char>(*text)) !=
            std::toupper(static_cast<unsigned char>(*keyword)))
            return 0;
    }
    *cursor = const_cast<char*>(text);
    return 1;
}

KOVSysLogConfig::eParseError KOVSysLogConfig::ParseLine(const char* label, const char* line)
{
    if (!line)
        return eInvalidLineFormat;
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* settings = edit.Get();
    if (!settings)
        return eInvalidLineFormat;
    if (!label || !*label)
        label = "<internal>";
    char* copy = KOVSysDuplicate(line);
    if (!copy)
        return eInvalidLineFormat;
    eParseError result = settings->ParseSetting(label, -1, copy);
    KOVSysMemFree(copy);
    KOVSysLogFollowSettingsFile(*settings);
    return result;
}

KOVSysLogConfig::eParseError KOVSysLogSettings::ParseSetting(const char* source, int lineNumber,
                                                             char* line)
{
    char header[1000];
    if (lineNumber < 0)
        std::snprintf(header, sizeof header, "Logmsg settings(%s):", source);
    else
        std::snprintf(header, sizeof header, "Logmsg configfile: %s, line %d", source, lineNumber);

    // Blanks, tabs and line feeds at the end go; a carriage return stays.
    for (char* end = line + std::strlen(line);
         end > line && (IsBlankOrTab(end[-1]) || end[-1] == '\n');)
        *--end = '\0';

    char* key = SkipBlanks(line);
    if (!*key || *key == ';')
        return C::eNoError;

    char* equals = std::strchr(key, '=');
    if (!equals) {
        KOVSysLogNotice(__FILE__, __LINE__, "%s\nInvalid line format - ignored.", header);
        return C::eInvalidLineFormat;
    }
    char* value = SkipBlanks(equals + 1);
    std::size_t length = std::strlen(value);
    if (length && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
        value[length - 1] = '\0';
        ++value;
    }

    char* const keyWritten = key;
    const KOVSysLogDirective* directive = KOVSysLogFindDirective(&key);
    const LineTraps lineTraps(
        *this, KOVSysLogTrap{kTrapKeyPrefix, lineNumber, directive, keyWritten,
                             static_cast<int>(equals - keyWritten), nullptr, nullptr, nullptr, 0});
    if (directive) {
        if (*SkipBlanks(key) != '=')
            KOVSysLogReportTrap(kTrapKeyPrefix, value);
        KOVSysLogFilterList* list = directive->m_nList == kKOVSysLogAllTypesList
                                        ? &m_AllFilter
                                        : &m_apFilter[directive->m_nList];
        switch (directive->m_eKind) {
        case kEnable:
            return ApplyWordList(*this, header, value, 1, false);
        case kDisable:
            return ApplyWordList(*this, header, value, 0, false);
        case kOutput:
            return ApplyWordList(*this, header, value, 1, true);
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
            char* word = value;
            const bool append = MatchKeyword(&word, "append");
            const bool clear = !append && MatchKeyword(&word, "clear");
            if (!append && !clear)
                KOVSysLogReportTrap(kTrapUnknownMode, value);
            SetClearRequest(clear);
            break;
        }
        case kLogfileMaxSize:
            if (!ReadByteCount(value, &m_nLogfileMaxSize))
                return InvalidValue(header, value);
            break;
        case kLogfileBackups: {
            bool above = false;
            if (!ReadBackupCount(value, &m_nLogfileBackups, &above))
                return InvalidValue(header, value);
            if (above) {
                KOVSysLogReportTrap(kTrapBadValue, value);
                KOVSysLogNotice(__FILE__, __LINE__,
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
            C::EnableCrashLog(ReadSwitch(value));
            break;
        case kWatchSettings:
            m_bWatchSettings = ReadSwitch(value);
            break;
        }
        return C::eNoError;
    }
    KOVSysLogNotice(__FILE__, __LINE__, "%s\nUnknown key \"%s\" - ignored.", header, key);
    return C::eUnknownKey;
}
