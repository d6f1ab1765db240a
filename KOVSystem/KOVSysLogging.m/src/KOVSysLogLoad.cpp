// SPDX-License-Identifier: MIT
// Finding and reading the settings file, and applying settings lines: the loader writes the
// notices the parser hands back, in the order of the lines. Default log-file names, and the
// object-test harness.
#include "KOVSysLogDump.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogLineReader.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogWatch.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kPathSize = 300;     // settings-file path and home directory
const int kLogNameSize = 400;  // a default log-file name

// Settings lines from the environment, applied after the settings file. '|' ends a line as a
// newline does: no directive's value needs it, except a POSIX path or a filter on a function
// named operator| (neither can be given in the variable; the settings file takes them).
const char kSettingsVariable[] = "KOVLOGSET";
const char kSettingsVariableSeparators[] = "\n|";

// Set and not empty; null otherwise.
const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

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
    const eParseError result = settings->ApplyLine(label, -1, copy);
    KOVSysMemFree(copy);
    KOVSysLogFollowSettingsFile(*settings);
    return result;
}

int KOVSysLogConfig::ParseCfgFile(const char* path)
{
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* settings = edit.Get();
    if (!settings)
        return 0;
    const int result = settings->Load(path);
    KOVSysLogFollowSettingsFile(*settings);
    return result;
}

int KOVSysLogConfig::IsTestObjectRun()
{
    KOVSysLogString dir;
    KOVSysLogString separator;
    return KOVSysLogGetOdtDirs(dir, separator);
}

int KOVSysLogGetOdtDirs(KOVSysLogString& dir, KOVSysLogString& separator)
{
    const char* out = NonEmptyVariable("ADL_ODT_OUT");
    const char* slash = NonEmptyVariable("ADL_ODT_SLASH");
    if (!out || !slash)
        return 0;
    dir.Assign(out);
    separator.Assign(slash);
    return 1;
}

const KOVSysLogSettings* KOVSysLogSettings::LoadedView()
{
    if (!ReadPublished()) {
        KOVSysLogSettingsEdit edit;
        KOVSysLogSettings* working = edit.Get();
        if (working && !working->m_bCfgRead) {
            working->Load(nullptr);
            KOVSysLogFollowSettingsFile(*working);
        }
    }
    return View();
}

int KOVSysLogConfig::IsEnabled(eMessageType type)
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::LoadedView();
    return settings ? settings->IsTypeEnabled(type) : 0;
}

const int* KOVSysLogConfig::TypeFlags()
{
    return KOVSysLogSettings::LoadedView() ? KOVSysLogSettings::PublishedTypeFlags() : nullptr;
}

int KOVSysLogSettings::Load(const char* path)
{
    if (path) {
        const int result = ReadFile(path);
        return ApplySettingsVariable() | result;
    }

    char cfgPath[kPathSize];
    if (const char* named = NonEmptyVariable("KOVLOGCFG")) {
        KOVSysFormatCut(cfgPath, sizeof cfgPath, "%s", named);
    } else {
        char home[kPathSize];
        KOVSysHomeDirectory(home, sizeof home);
        KOVSysFormatCut(cfgPath, sizeof cfgPath, "%s%ckovlog.cfg", home, KOVSysPathSeparator());
    }
    NormalizePath(cfgPath);

    int result = ReadFile(cfgPath);
    result |= ApplySettingsVariable();
    if (result == 0 && !m_bQuiet)
        KOVSysLogDumpSettings(*this);
    return result;
}

int KOVSysLogSettings::ReadFile(const char* path)
{
    // First, so that no message emitted during the read starts another one.
    m_bCfgRead = 1;
    // Before the open: a change after it makes the watch read the file once more.
    const KOVSysFileStamp stamp = KOVSysFileStampOf(path);
    std::FILE* file = KOVSysSettingsFileOpen(path);
    if (!file) {
        ApplyFallback(path);
        return 1;
    }

    // What a read error gives back: the settings as they were before the read.
    KOVSysLogSettings* before = Clone();
    Reset();
    int result = 0;
    bool failed;
    {
        // Whole lines, numbered as lines; one that cannot be held is not applied.
        KOVSysLogLineReader lines(file);
        bool whole;
        for (int number = 1; lines.Next(whole); ++number)
            if (!whole || ApplyLine(path, number, lines.Line()) != KOVSysLogConfig::eNoError)
                result = 1;
        failed = lines.Failed();
    }
    std::fclose(file);
    if (failed) {
        // A file that cannot be read to its end is one that cannot be read: the lines read
        // before the error are undone (without the copy, as if the file were empty).
        if (!before || !CopyFrom(*before))
            Reset();
        m_bCfgRead = 1;
        ApplyFallback(path);
        result = 1;
    } else {
        m_sCfgFile.Assign(path);
        m_CfgStamp = stamp;
        ApplyOdtDir();
    }
    Destroy(before);
    return result;
}

// A line's notice is written before the next line is read: it sees the settings as the lines
// up to its own leave them.
KOVSysLogConfig::eParseError KOVSysLogSettings::ApplyLine(const char* source, int lineNumber,
                                                          char* line)
{
    KOVSysLogPendingNotice notice;
    const eParseError result = ParseSetting(source, lineNumber, line, notice);
    KOVSysLogWriteNotice(notice);
    return result;
}

int KOVSysLogSettings::ApplySettingsVariable()
{
    const char* value = NonEmptyVariable(kSettingsVariable);
    if (!value)
        return 0;
    char* lines = KOVSysDuplicate(value);
    if (!lines)
        return 1;
    int result = 0;
    for (char* line = lines; line;) {
        char* end = line + std::strcspn(line, kSettingsVariableSeparators);
        char* next = *end ? end + 1 : nullptr;
        // A line ended by CR LF means what it means in the settings file.
        if (*end == '\n' && end > line && end[-1] == '\r')
            --end;
        *end = '\0';
        if (ApplyLine(kSettingsVariable, -1, line) != KOVSysLogConfig::eNoError)
            result = 1;
        line = next;
    }
    KOVSysMemFree(lines);
    return result;
}

// No settings file: errors go to the console and, when one can be created, a default log file.
// The file begins empty for this run; what the last run left in it is kept as NAME.1, and
// when it cannot be kept the file is appended to rather than lost.
void KOVSysLogSettings::ApplyFallback(const char* path)
{
    KOVSysLogString logfile = DefaultLogfile(0);
    KOVSysLogString suffix("");
    if (!logfile.IsEmpty()) {
        suffix.Assign(" and to\nlogfile ").Append(logfile.Get());
        m_aOutEnabled[KOVSysLogConfig::eFile] = 1;
        m_sLogfile.Assign(logfile);
        SetClearRequest(KOVSysKeepDefaultLog(logfile.Get()));
    }
    KOVSysLogNotice(__FILE__, __LINE__,
                    "*** Information: Logmsg configfile: %s\nNo configfile found.\n"
                    "Enabling all errors to the console%s.",
                    path, suffix.Text());
    m_aTypeEnabled[KOVSysLogConfig::eError] = 1;
    m_aOutEnabled[KOVSysLogConfig::eConsole] = 1;
}

// Leading forward slashes become the separator (Windows only), and runs of separators
// collapse to one, except a leading run, which keeps two (a network path).
void KOVSysLogSettings::NormalizePath(char* path)
{
    if (!path || !*path)
        return;
    const char separator = KOVSysPathSeparator();
    if (separator != '/') {
        for (int i = 0; i < 2 && path[i]; ++i)
            if (path[i] == '/')
                path[i] = separator;
    }
    const char* from = path;
    char* to = path;
    int leading = 0;
    while (*from == separator) {
        ++from;
        ++leading;
    }
    for (int kept = 0; kept < leading && kept < 2; ++kept)
        *to++ = separator;
    for (; *from; ++from) {
        if (*from == separator && to > path && to[-1] == separator)
            continue;
        *to++ = *from;
    }
    *to = '\0';
}

KOVSysLogString KOVSysLogSettings::DefaultLogfile(int user)
{
    const char* const dirs[] = {std::getenv("TMP"), std::getenv("TEMP")};
    for (const char* dir : dirs) {
        // An empty value names no directory (not the root of the file system).
        if (!dir || !*dir)
            continue;
        KOVSysLogString name = MakeLogfileName(dir, user);
        if (!name.IsEmpty())
            return name;
    }
    char home[kPathSize];
    KOVSysHomeDirectory(home, sizeof home);
    return MakeLogfileName(home, user);
}

KOVSysLogString KOVSysLogSettings::MakeLogfileName(const char* dir, int user)
{
    KOVSysLogString name;
    if (!dir)
        return name;
    char userName[50];
    KOVSysUserName(userName, sizeof userName);
    char candidate[kLogNameSize];
    KOVSysFormatCut(candidate, sizeof candidate,
                    user ? "%s%cVardelix_%s_userlog.log" : "%s%cVardelix_%s.log", dir,
                    KOVSysPathSeparator(), userName);
    NormalizePath(candidate);
    // Taking the name creates an empty file and leaves an existing one unchanged.
    if (KOVSysClaimDefaultFile(candidate))
        name.Assign(candidate);
    return name;
}

void KOVSysLogSettings::ApplyOdtDir()
{
    if (!m_bUseOdtDir)
        return;
    KOVSysLogString dir;
    KOVSysLogString separatorText;
    if (!KOVSysLogGetOdtDirs(dir, separatorText))
        return;
    const char separator = separatorText.Get()[0];
    const char* base = m_sLogfile.Text();
    if (const char* last = std::strrchr(base, separator))
        base = last + 1;
    KOVSysLogString moved(dir);
    const char* dirText = dir.Get();
    if (dirText[std::strlen(dirText) - 1] != separator)
        moved.Append(separator);
    moved.Append(base);
    m_sLogfile.Assign(moved);
}
