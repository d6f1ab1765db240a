// The settings-file language: one line at a time.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogDirective.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTimeForm.h"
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
    {"scopetime", kScopeTime, 0},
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

// A list word and the flags it sets; -1 stands for "all".
struct ListWord {
    const char* m_pWord;
    int m_nIndex;
};

const int kAllWord = -1;

const ListWord kTypeWords[] = {
    {"info", C::eInfo},   {"timing", C::eTiming}, {"warning", C::eWarning},
    {"error", C::eError}, {"debug", C::eDebug},   {"enter", C::eEnter},
    {"leave", C::eLeave}, {"module", C::eModule}, {"missing", C::eMissing},
    {"all", kAllWord},
};

const ListWord kDeviceWords[] = {
    {"console", C::eConsole}, {"file", C::eFile}, {"debug", C::eDebugout}, {"all", kAllWord}};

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

// An integer read as text is read: leading white space, a sign, digits; anything else is 0.
int ReadSwitch(const char* value)
{
    return std::strtol(value, nullptr, 10) != 0;
}

// 0 off, kKOVSysLogStampMicroseconds for microseconds, any other number for milliseconds.
int ReadStampForm(const char* value)
{
    const long form = std::strtol(value, nullptr, 10);
    return form == kKOVSysLogStampMicroseconds ? kKOVSysLogStampMicroseconds : form != 0;
}

// Applies the words of an enable, disable or output list; the words before a bad one stay.
C::eParseError ApplyWordList(KOVSysLogSettings& settings, const char* header, char* value, int base,
                             bool devices)
{
    const ListWord* words = devices ? kDeviceWords : kTypeWords;
    const int count = devices ? int(sizeof kDeviceWords / sizeof *kDeviceWords)
                              : int(sizeof kTypeWords / sizeof *kTypeWords);
    int* flags = devices ? settings.m_aOutEnabled : settings.m_aTypeEnabled;

    for (char* word = KOVSysLogTokenize(" ,;", value); word;
         word = KOVSysLogTokenize(" ,;", nullptr)) {
        int flag = base;
        if (*word == '-') {
            flag = !base;
            ++word;
        }
        const ListWord* match = nullptr;
        for (int i = 0; i < count && !match; ++i)
            if (KOVSysLogSettings::MatchKeyword(&word, words[i].m_pWord))
                match = &words[i];
        if (!match) {
            KOVSysLogNotice(__FILE__, __LINE__, "%s\nInvalid key \"%s\" - ignored.", header, word);
            return C::eInvalidKey;
        }
        if (match->m_nIndex != kAllWord) {
            flags[match->m_nIndex] = flag;
        } else if (devices) {
            for (int dev = 0; dev < C::eLastDev; ++dev)
                flags[dev] = flag;
        } else {
            for (int type = C::eError; type <= C::eUserInfo; ++type)
                flags[type] = flag;
            flags[C::eMissing] = 1;
        }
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

// A count of backups: digits only; a count above kMaxBackups is taken as kMaxBackups, and
// above says so.
const int kMaxBackups = 999;
bool ReadBackupCount(const char* value, int* backups, bool* above)
{
    long long count = 0;
    const char* c = value;
    for (; *c >= '0' && *c <= '9'; ++c)
        count = count > kMaxBackups ? count : count * 10 + (*c - '0');
    if (c == value || *c)
        return false;
    *above = count > kMaxBackups;
    *backups = *above ? kMaxBackups : static_cast<int>(count);
    return true;
}

C::eParseError InvalidValue(const char* header, const char* value)
{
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

    const KOVSysLogDirective* directive = KOVSysLogFindDirective(&key);
    if (directive) {
        KOVSysLogFilter** list = directive->m_nList == kKOVSysLogAllTypesList
                                     ? &m_pAllFilter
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
            SetClearRequest(!MatchKeyword(&word, "append") && MatchKeyword(&word, "clear"));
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
            if (above)
                KOVSysLogNotice(__FILE__, __LINE__,
                                "%s\nBackup count \"%s\" above the maximum %d - %d kept.", header,
                                value, kMaxBackups, kMaxBackups);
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
        case kOdtSyslog:
            m_bOdtSyslog = ReadSwitch(value);
            break;
        case kQuiet: {
            long quiet = std::strtol(value, nullptr, 10);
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
        }
        return C::eNoError;
    }
    KOVSysLogNotice(__FILE__, __LINE__, "%s\nUnknown key \"%s\" - ignored.", header, key);
    return C::eUnknownKey;
}
