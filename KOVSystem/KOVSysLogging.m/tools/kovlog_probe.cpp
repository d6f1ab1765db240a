// SPDX-License-Identifier: MIT
// The half of kovlog that holds the library. kovlog starts it with KOVLOGCFG naming a quiet,
// empty settings file, so that the read at load shows nothing; here the settings record is
// then built afresh and the settings file asked for is read exactly as the load reads it.
//
//   kovlog-probe check   (--cfg VALUE | --no-cfg) [--set LINES] [--strict]
//   kovlog-probe explain (--cfg VALUE | --no-cfg) [--set LINES] TYPE
//   FRAMEWORK:MODULE:CLASS:FUNCTION kovlog-probe read|grep|tree|html ARGUMENTS...
//
// --cfg and --no-cfg say what KOVLOGCFG is for that read, --set what KOVLOGSET is (kovlog
// leaves it out of the probe's environment, so that the read at load does not apply it).
// Neither command writes a file: the
// library's files are captured (a default name is only looked for, never created). check
// shows the library's notices and the dump on the debugger channel, which kovlog shows (the
// console copy is dropped), then whether the log file and the user log could be opened and
// the settings' traps. explain drops everything the library writes and prints its answer.
// The log commands read log files; grep decides --source with the library's own filter
// matching.
#include "KOVLogCommand.h"
#include "KOVSysLogDirective.h"
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogRecord.h"
#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"
#include "kovlog_traps.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  define KOV_DUP _dup
#  define KOV_DUP2 _dup2
#  define KOV_CLOSE _close
#  define KOV_NULL_DEVICE "NUL"
#  define KOV_OPEN_NULL() _open(KOV_NULL_DEVICE, _O_WRONLY)
#else
#  include <fcntl.h>
#  include <unistd.h>
#  define KOV_DUP dup
#  define KOV_DUP2 dup2
#  define KOV_CLOSE close
#  define KOV_NULL_DEVICE "/dev/null"
#  define KOV_OPEN_NULL() open(KOV_NULL_DEVICE, O_WRONLY)
#endif

namespace {

typedef KOVSysLogConfig Cfg;

const int kUsage = 2;
const int kFailure = 3;

// Sends file descriptors to the null device while it lives.
class Mute {
public:
    Mute(bool out, bool err)
    {
        std::fflush(nullptr);
        const int device = KOV_OPEN_NULL();
        if (out)
            Redirect(1, device);
        if (err)
            Redirect(2, device);
        if (device >= 0)
            KOV_CLOSE(device);
    }
    ~Mute()
    {
        std::fflush(nullptr);
        for (int i = 0; i < m_nCount; ++i) {
            KOV_DUP2(m_aSaved[i], m_aFd[i]);
            KOV_CLOSE(m_aSaved[i]);
        }
    }
    Mute(const Mute&) = delete;
    Mute& operator=(const Mute&) = delete;

private:
    void Redirect(int fd, int device)
    {
        if (device < 0)
            return;
        m_aFd[m_nCount] = fd;
        m_aSaved[m_nCount] = KOV_DUP(fd);
        KOV_DUP2(device, fd);
        ++m_nCount;
    }
    int m_aFd[2] = {0, 0};
    int m_aSaved[2] = {0, 0};
    int m_nCount = 0;
};

const char kLinesVariable[] = "KOVLOGSET";

void SetVariable(const char* name, const char* value)
{
#if defined(_WIN32)
    // An empty value removes the variable, which the library treats as unset all the same.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A fresh settings record, then the read the library makes when it is loaded.
int LoadAsAtStart(KOVSysLogSettings*& settings)
{
    if (KOVSysLogSettings* old = g_pSettings) {
        old->ClearFilters();
        g_pSettings = nullptr;
        KOVSysDelete(old);
    }
    settings = KOVSysLogSettings::Instance();
    KOVSysLogSettingsEdit edit;
    return settings ? settings->Load(nullptr) : 1;
}

// The Leave line of the library's own context at exit belongs to no settings read.
void EndQuietly(KOVSysLogSettings* settings)
{
    KOVSysLogSettingsEdit edit;
    if (settings)
        settings->m_aTypeEnabled[Cfg::eModule] = 0;
}

// What the library would have written to one file.
struct Captured {
    std::string m_sPath;
    bool m_bClear;
    std::string m_sText;
};

std::vector<Captured> g_aCaptured;

void Capture(const char* path, bool clear, const char* text)
{
    g_aCaptured.push_back({path, clear, text});
}

std::string ReasonText(int reason)
{
    char area[256];
    return KOVSysReasonText(reason, area, sizeof area);
}

std::string Openable(const char* path)
{
    const int reason = KOVSysAppendCheck(path);
    return reason ? "cannot be opened for appending: " + ReasonText(reason)
                  : "can be opened for appending";
}

bool HoldsText(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    const bool holds = file && std::fgetc(file) != EOF;
    if (file)
        std::fclose(file);
    return holds;
}

void ShowLogfile(const KOVSysLogSettings& settings)
{
    if (settings.m_sLogfile.IsEmpty()) {
        std::printf("Log file: none named\n");
        return;
    }
    const char* path = settings.m_sLogfile.Get();
    if (const int reason = KOVSysAppendCheck(path)) {
        std::printf("Log file: %s: cannot be opened for appending: %s\n", path,
                    ReasonText(reason).c_str());
        return;
    }
    int lines = 0;
    bool emptied = false;
    for (const Captured& captured : g_aCaptured) {
        if (captured.m_sPath != path)
            continue;
        for (char c : captured.m_sText)
            lines += c == '\n';
        emptied = emptied || captured.m_bClear;
    }
    std::string what = "can be opened for appending";
    // Without a settings file the fallback keeps the last run's log before it empties it.
    const std::string kept = emptied && settings.m_sCfgFile.IsEmpty() && HoldsText(path)
                                 ? std::string("keeps what it holds as ") + path + ".1, "
                                 : std::string();
    if (lines)
        what += std::string("; the read at load ") + kept +
                (emptied ? "empties it and writes " : "appends ") + std::to_string(lines) +
                (lines == 1 ? " line" : " lines") + " (the notices above)";
    else if (settings.m_bClearLogfile)
        what += "; its first message empties it";
    std::printf("Log file: %s: %s\n", path, what.c_str());
}

// Without a name of its own, the user log takes the first default name that can be created.
void ShowUserLogfile(const KOVSysLogSettings& settings)
{
    if (!settings.m_sUserLogfile.IsEmpty()) {
        const char* path = settings.m_sUserLogfile.Get();
        std::printf("User log: %s: %s\n", path, Openable(path).c_str());
        return;
    }
    const KOVSysLogString name = KOVSysLogSettings::DefaultLogfile(1);
    if (name.IsEmpty())
        std::printf("User log: no default name can be used (TMP, TEMP and the home directory "
                    "were tried)\n");
    else
        std::printf("User log: %s (the default name): can be opened for appending\n", name.Get());
}

// Answers how many warnings there were.
std::size_t ShowTraps(KOVSysLogSettings& settings, const std::vector<KOVLogTrap>& fromParser)
{
    if (settings.m_sCfgFile.IsEmpty())
        return 0;
    const char* path = settings.m_sCfgFile.Get();
    const std::vector<KOVLogTrap> traps = KOVLogFindTraps(path, settings, fromParser);
    for (const KOVLogTrap& trap : traps) {
        if (trap.m_nLine)
            std::printf("Warning: %s, line %d: %s\n", path, trap.m_nLine, trap.m_sDoes.c_str());
        else
            std::printf("Warning: %s: %s\n", path, trap.m_sDoes.c_str());
        std::printf("  Probably meant: %s\n", trap.m_sMeant.c_str());
    }
    return traps.size();
}

const char* Pattern(const KOVSysLogString& pattern)
{
    return pattern.IsEmpty() ? "*" : pattern.Get();
}

std::string NodeText(const KOVSysLogFilter* node)
{
    return std::string(node->m_bSelect ? "for " : "not ") + Pattern(node->m_sFramework) + ":" +
           Pattern(node->m_sModule) + ":" + Pattern(node->m_sClass) + ":" +
           Pattern(node->m_sFunction);
}

// The settings that check compares, each as a name and a text of its value.
std::vector<std::pair<std::string, std::string>> Facts(const KOVSysLogSettings& settings)
{
    std::vector<std::pair<std::string, std::string>> facts;
    auto onOff = [](int flag) { return std::string(flag ? "on" : "off"); };
    auto list = [](const KOVSysLogFilterList& nodes) {
        std::string text;
        for (const KOVSysLogFilter* node = nodes.First(); node; node = nodes.Next(node))
            text += (text.empty() ? "" : ", ") + NodeText(node);
        return text.empty() ? std::string("none") : text;
    };
    for (int type = 0; type < Cfg::eLast; ++type) {
        const std::string name = KOVSysLogSettings::TypeName(static_cast<Cfg::eMessageType>(type));
        facts.push_back({name, onOff(settings.m_aTypeEnabled[type])});
        facts.push_back({name + " list", list(settings.m_apFilter[type])});
    }
    facts.push_back({"all-types list", list(settings.m_AllFilter)});
    for (int dev = 0; dev < Cfg::eLastDev; ++dev)
        facts.push_back({KOVSysLogSettings::DeviceName(static_cast<Cfg::eOutDevice>(dev)),
                         onOff(settings.m_aOutEnabled[dev])});
    facts.push_back({"file", settings.m_sLogfile.Text()});
    facts.push_back({"userlogfile", settings.m_sUserLogfile.Text()});
    facts.push_back({"logfilemode", settings.m_bClearLogfile ? "clear" : "append"});
    facts.push_back({"logfilemaxsize", std::to_string(settings.m_nLogfileMaxSize)});
    facts.push_back({"logfilebackups", std::to_string(settings.m_nLogfileBackups)});
    facts.push_back({"useODTdir", onOff(settings.m_bUseOdtDir)});
    facts.push_back({"showloc", onOff(settings.m_bShowLoc)});
    facts.push_back({"threadid", onOff(settings.m_bThreadId)});
    facts.push_back({"timestamp", onOff(settings.m_bTimestamp)});
    facts.push_back({"odtsyslog", onOff(settings.m_bOdtSyslog)});
    facts.push_back({"quiet", onOff(settings.m_bQuiet)});
    facts.push_back({"watchsettings", onOff(settings.m_bWatchSettings)});
    facts.push_back({"background", onOff(settings.m_bBackground)});
    return facts;
}

// The settings as the file alone leaves them: read again into a record of its own, its
// notices (shown already) kept back.
KOVSysLogSettings* FileOnly(const KOVSysLogSettings& settings)
{
    KOVSysLogSettings* file = KOVSysNew<KOVSysLogSettings>();
    if (!file)
        return nullptr;
    KOVSysLogNoticeCollector notices;
    Mute console(true, false);
    file->ReadFile(settings.m_sCfgFile.Text());
    return file;
}

// The lines of KOVLOGSET, and what they change in the settings that the file leaves.
void ShowVariable(const KOVSysLogSettings& settings)
{
    const char* lines = std::getenv(kLinesVariable);
    if (!lines || !*lines)
        return;
    std::printf("%s: applied after the settings file, line by line:\n", kLinesVariable);
    std::string line;
    for (const char* c = lines;; ++c) {
        if (*c && *c != '\n' && *c != '|') {
            line += *c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::printf("  %s\n", line.c_str());
        line.clear();
        if (!*c)
            break;
    }
    KOVSysLogSettings* file = FileOnly(settings);
    if (!file)
        return;
    const auto before = Facts(*file);
    const auto after = Facts(settings);
    bool any = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (before[i].second == after[i].second)
            continue;
        std::printf("  Changes %s: %s -> %s\n", after[i].first.c_str(), before[i].second.c_str(),
                    after[i].second.c_str());
        any = true;
    }
    if (!any)
        std::printf("  Changes nothing\n");
    KOVSysLogSettings::Destroy(file);
}

void ShowWatch(const KOVSysLogSettings& settings)
{
    if (!settings.m_bWatchSettings)
        return;
    if (settings.m_sCfgFile.IsEmpty())
        std::printf("Watched: no settings file was read, so none is read again\n");
    else
        std::printf("Watched: %s is read again when it changes\n", settings.m_sCfgFile.Get());
}

int Check(KOVSysLogSettings*& settings, bool strict)
{
    int result;
    KOVLogParserTraps parserTraps;
    {
        Mute console(true, false);
        result = LoadAsAtStart(settings);
        // The dump follows the read at load only after a clean, loud read; show it always.
        if (!settings || result != 0 || settings->m_bQuiet)
            Cfg::DumpSettings();
    }
    if (!settings)
        return kFailure;
    ShowLogfile(*settings);
    ShowUserLogfile(*settings);
    ShowWatch(*settings);
    ShowVariable(*settings);
    const std::size_t warnings = ShowTraps(*settings, parserTraps.m_aTraps);
    std::fflush(stdout);
    if (result)
        return 1;
    return strict && warnings ? 1 : 0;
}

bool SameWord(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// A word of the settings language that names one type, its display name, or internal, in
// any letter case.
bool FindType(const char* text, Cfg::eMessageType& type)
{
    if (SameWord(text, "internal")) {
        type = Cfg::eInternal;
        return true;
    }
    int count = 0;
    const KOVSysLogListWord* words = KOVSysLogListWords(false, &count);
    for (int i = 0; i < count; ++i) {
        const Cfg::eMessageType named = static_cast<Cfg::eMessageType>(words[i].m_nIndex);
        if (KOVSysLogSettings::IsRecordType(named) &&
            (SameWord(text, words[i].m_pWord) ||
             SameWord(text, KOVSysLogSettings::TypeName(named)))) {
            type = named;
            return true;
        }
    }
    return false;
}

const char* TypeLabel(Cfg::eMessageType type)
{
    return type == Cfg::eInternal ? "Internal" : KOVSysLogSettings::TypeName(type);
}

// Exactly four fields; empty ones are names too ("" is what a context without a class has).
bool SplitSource(const std::string& text, std::string names[4])
{
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t colon = text.find(':', start);
        if ((field < 3) == (colon == std::string::npos))
            return false;
        names[field] = text.substr(start, field < 3 ? colon - start : std::string::npos);
        start = colon + 1;
    }
    return true;
}

struct Decision {
    int m_bWanted = 0;
    std::string m_sReason;
};

// The reason is found by walking the list with the library's own pattern test; the verdict
// is the library's own decision, and the two must agree.
Decision Decide(KOVSysLogSettings& settings, Cfg::eMessageType type, const char* const names[4])
{
    Decision decision;
    const char* label = TypeLabel(type);
    if (type == Cfg::eDebug) {
        decision.m_sReason = "Debug messages are never emitted";
        return decision;
    }
    decision.m_bWanted = settings.IsSourceEnabled(type, names[0], names[1], names[2], names[3]);
    if (type == Cfg::eInternal) {
        decision.m_sReason = "library notices are always emitted";
        return decision;
    }
    if (!settings.m_aTypeEnabled[type]) {
        decision.m_sReason = std::string("the type ") + label + " is disabled";
        return decision;
    }
    const bool own = !settings.m_apFilter[type].IsEmpty();
    const KOVSysLogFilterList* list = settings.ListFor(type);
    if (!list) {
        decision.m_sReason =
            std::string("no filter list applies: neither ") + label + " nor all types have one";
        return decision;
    }
    const std::string listName =
        own ? std::string("the ") + label + " list" : std::string("the all-types list");
    const std::string fallback =
        own ? std::string() : std::string(" (") + label + " has no list of its own)";
    int index = 0;
    int count = 0;
    const KOVSysLogFilter* decider = nullptr;
    for (const KOVSysLogFilter* node = list->First(); node; node = list->Next(node)) {
        ++count;
        if (!decider && KOVSysLogFilter::Matches(node->m_sFramework.Get(), names[0]) &&
            KOVSysLogFilter::Matches(node->m_sModule.Get(), names[1]) &&
            KOVSysLogFilter::Matches(node->m_sClass.Get(), names[2]) &&
            KOVSysLogFilter::Matches(node->m_sFunction.Get(), names[3])) {
            decider = node;
            index = count;
        }
    }
    if (decider)
        decision.m_sReason = "node " + std::to_string(index) + " of " + listName + fallback +
                             " is the first that matches: " + NodeText(decider);
    else
        decision.m_sReason = "no node of " + listName + fallback + " matches (" +
                             std::to_string(count) + (count == 1 ? " node)" : " nodes)");
    if (decision.m_bWanted != (decider ? decider->m_bSelect : 0))
        decision.m_sReason = "internal error: the library decides otherwise";
    return decision;
}

// The devices; a log file that cannot be opened is left out and named in note.
std::string Devices(const KOVSysLogSettings& settings, Cfg::eMessageType type, std::string& note)
{
    const KOVSysLogDevices devices = KOVSysLogRoute(settings, type);
    const bool console = devices.m_bConsole;
    const bool debug = devices.m_bDebug;
    const bool file = devices.m_bFile && !settings.m_sLogfile.IsEmpty();
    std::string text;
    if (console)
        text += "Console ";
    if (debug)
        text += "Debugout ";
    if (file) {
        const char* path = settings.m_sLogfile.Get();
        if (const int reason = KOVSysAppendCheck(path))
            note = std::string("  Log file: ") + path +
                   " cannot be opened for appending: " + ReasonText(reason) + "\n";
        else
            text += std::string("File ") + path + " ";
    }
    if (text.empty())
        text = "<none> ";
    text.pop_back();
    if (type == Cfg::eInternal || type == Cfg::eMissing)
        text += settings.m_bQuiet ? " (fixed routing, quiet)" : " (fixed routing)";
    return text;
}

int Explain(KOVSysLogSettings*& settings, const char* typeText, const char* sourceText)
{
    Cfg::eMessageType type = Cfg::eError;
    std::string names[4];
    if (!FindType(typeText, type)) {
        std::fprintf(stderr, "kovlog: unknown message type '%s'\nTry 'kovlog --help'.\n", typeText);
        return kUsage;
    }
    if (!SplitSource(sourceText, names)) {
        std::fprintf(stderr,
                     "kovlog: bad source '%s': expected FRAMEWORK:MODULE:CLASS:FUNCTION\n"
                     "Try 'kovlog --help'.\n",
                     sourceText);
        return kUsage;
    }

    int result;
    KOVSysLocalLogPrivate* record = nullptr;
    {
        Mute everything(true, true);
        result = LoadAsAtStart(settings);
        if (settings) {
            record = KOVSysNew<KOVSysLocalLogPrivate>(names[0].c_str(), names[1].c_str(),
                                                      names[2].c_str(), names[3].c_str(), nullptr,
                                                      Cfg::eInfo);
            if (record)
                record->AddRef();
        }
    }
    if (!settings || !record) {
        KOVSysLocalLogPrivate::Release(record);
        std::fprintf(stderr, "kovlog: out of memory\n");
        return kFailure;
    }
    // The names as a message from that context reports them, aliases applied.
    const KOVSysLocalLogPrivate::Names read = KOVSysLocalLogPrivate::NamesOf(record);
    const char* const seen[4] = {read.m_pFramework, read.m_pModule, read.m_pClass,
                                 read.m_pFunction};
    const Decision decision = Decide(*settings, type, seen);

    std::printf("%s from %s: %s\n", TypeLabel(type), sourceText,
                decision.m_bWanted ? "emitted" : "not emitted");
    if (std::strcmp(seen[0], names[0].c_str()) != 0 || std::strcmp(seen[1], names[1].c_str()) != 0)
        std::printf("  Reported as: %s:%s:%s:%s\n", seen[0], seen[1], seen[2], seen[3]);
    if (settings->m_sCfgFile.IsEmpty())
        std::printf("  Settings: none found, the library's fallback applies\n");
    else
        std::printf("  Settings: %s%s\n", settings->m_sCfgFile.Get(),
                    result ? " (some lines not accepted, see kovlog check)" : "");
    if (const char* lines = std::getenv(kLinesVariable))
        if (*lines)
            std::printf("  Settings from %s applied after them\n", kLinesVariable);
    std::printf("  Reason: %s\n", decision.m_sReason.c_str());
    std::string note;
    std::printf("  Devices: %s\n",
                decision.m_bWanted ? Devices(*settings, type, note).c_str() : "<none>");
    std::fputs(note.c_str(), stdout);
    if (decision.m_bWanted && type == Cfg::eLeave && settings->m_bScopeTime)
        std::printf("  Scope duration: at the end of the line, as \"Leave Class::Function "
                    "(1.234 ms)\" (scopetime)\n");
    if (decision.m_bWanted && settings->m_bBackground)
        std::printf("  Written: by the library's writer thread, after the call returns "
                    "(background)\n");
    const bool user =
        type == Cfg::eUserError || type == Cfg::eUserWarning || type == Cfg::eUserInfo;
    if (decision.m_bWanted && user)
        std::printf("  User log: %s\n", settings->m_sUserLogfile.IsEmpty()
                                            ? "the default user log file"
                                            : settings->m_sUserLogfile.Get());
    KOVSysLocalLogPrivate::Release(record);
    return decision.m_bWanted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && KOVLogIsCommand(argv[1]))
        return KOVLogRun(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    if (argc < 3) {
        std::fprintf(stderr, "kovlog-probe: started by kovlog only\n");
        return kUsage;
    }
    const std::string command = argv[1];
    const std::string cfg = argv[2];
    int next = 3;
    if (cfg == "--cfg" && argc > 3)
        SetVariable("KOVLOGCFG", argv[next++]);
    else if (cfg == "--no-cfg")
        SetVariable("KOVLOGCFG", nullptr);
    else
        return kUsage;
    if (next + 1 < argc && std::strcmp(argv[next], "--set") == 0) {
        SetVariable(kLinesVariable, argv[next + 1]);
        next += 2;
    }

    // From here on the library writes no file: what it would write is collected.
    KOVSysSetFileCapture(Capture);
    KOVSysLogSettings* settings = nullptr;
    int status = kUsage;
    if (command == "check" && argc == next)
        status = Check(settings, false);
    else if (command == "check" && argc == next + 1 && std::strcmp(argv[next], "--strict") == 0)
        status = Check(settings, true);
    else if (command == "explain" && argc == next + 2)
        status = Explain(settings, argv[next], argv[next + 1]);
    EndQuietly(settings ? settings : g_pSettings);
    return status;
}
