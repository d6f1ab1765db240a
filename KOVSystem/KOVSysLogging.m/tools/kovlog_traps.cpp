#include "kovlog_traps.h"

#include "KOVSysLogDirective.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogLineReader.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTimeForm.h"
#include "KOVSysPlatform.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

typedef KOVSysLogConfig Cfg;

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One directive line as the library cuts it: the key it matches and its value.
struct Line {
    int m_nNumber;
    const KOVSysLogDirective* m_pKey;
    std::string m_sKeyText;  // the key as written
    std::string m_sValue;
};

// The same steps as the library's line parser: the end cut, the key at the first "=", blanks
// before the value, one pair of quotes around it.
bool CutLine(const char* text, int number, Line& line)
{
    std::string rest(text);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n'))
        rest.pop_back();
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
    const std::size_t equals = rest.find('=');
    if (rest.empty() || rest[0] == ';' || equals == std::string::npos)
        return false;
    std::string value = rest.substr(equals + 1);
    value = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
    if (value.size() >= 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - (value.size() > 1 ? 2 : 1));
    std::vector<char> key(rest.begin(), rest.end());
    key.push_back('\0');
    char* cursor = key.data();
    const KOVSysLogDirective* directive = KOVSysLogFindDirective(&cursor);
    if (directive)
        line = {number, directive, Trim(rest.substr(0, equals)), value};
    return directive != nullptr;
}

bool BeginsWithNumber(const std::string& value)
{
    std::size_t at = value.find_first_not_of(" \t\n\v\f\r");
    if (at != std::string::npos && (value[at] == '+' || value[at] == '-'))
        ++at;
    return at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]));
}

class TrapFinder {
public:
    explicit TrapFinder(KOVSysLogSettings& settings) : m_Settings(settings) {}

    void Look(const Line& line)
    {
        switch (line.m_pKey->m_eKind) {
        case kTimestamp:
            LookAtNumber(line);
            LookAtStampForm(line);
            break;
        case kUseOdtDir:
        case kShowLoc:
        case kThreadId:
        case kOdtSyslog:
        case kQuiet:
        case kCrashLog:
        case kScopeTime:
            LookAtNumber(line);
            break;
        case kFile:
        case kUserFile:
            LookAtName(line);
            break;
        case kOutput:
            m_bOutput = true;
            break;
        case kSelect:
        case kDeselect:
            LookAtList(line);
            break;
        case kEnable:
        case kDisable:
        case kLogfileMode:
        case kLogfileMaxSize:
        case kLogfileBackups:
            break;
        }
    }

    // What only the whole file shows.
    void Finish()
    {
        for (int list = kKOVSysLogAllTypesList; list < Cfg::eLast; ++list)
            LookAtFinalList(list);
        const int* out = m_Settings.m_aOutEnabled;
        if (!m_bOutput && !out[Cfg::eConsole] && !out[Cfg::eDebugout] && !out[Cfg::eFile])
            Add(0,
                "no output directive: every device stays off, so no message is written anywhere "
                "(only the library's own notices reach the debugger channel)",
                "an output directive, such as output = console, file");
        if (m_nFileLine && !m_Settings.m_aOutEnabled[Cfg::eFile] &&
            !m_Settings.m_sLogfile.IsEmpty())
            Add(m_nFileLine,
                "the log file is named, but the file device is off: messages do not reach it "
                "(only the library's own notices do)",
                "the word file in the output directive, such as output = file");
    }

    std::vector<KOVLogTrap> m_aTraps;

private:
    void Add(int number, const std::string& does, const std::string& meant)
    {
        m_aTraps.push_back({number, does, meant});
    }

    void LookAtNumber(const Line& line)
    {
        const std::string word = Lower(Trim(line.m_sValue));
        if (word.empty() || BeginsWithNumber(word) || word == "no" || word == "off" ||
            word == "false")
            return;
        const bool on = word == "yes" || word == "on" || word == "true" || word == "y" ||
                        word == "enable" || word == "enabled";
        Add(line.m_nNumber,
            line.m_sKeyText + " = " + line.m_sValue +
                " is read as 0 (off): a value that does not begin with a number counts as 0",
            on ? line.m_sKeyText + " = 1" : "a number: 1 for on, 0 for off");
    }

    // Only 2 asks for microseconds; any other number than 0 writes milliseconds.
    void LookAtStampForm(const Line& line)
    {
        if (!BeginsWithNumber(line.m_sValue))
            return;
        const long form = std::strtol(line.m_sValue.c_str(), nullptr, 10);
        if (form == 0 || form == 1 || form == kKOVSysLogStampMicroseconds)
            return;
        Add(line.m_nNumber,
            line.m_sKeyText + " = " + line.m_sValue +
                " writes time stamps in milliseconds: only " +
                std::to_string(kKOVSysLogStampMicroseconds) + " writes microseconds",
            line.m_sKeyText + " = 1 for milliseconds, or " + line.m_sKeyText + " = " +
                std::to_string(kKOVSysLogStampMicroseconds) + " for microseconds");
    }

    void LookAtName(const Line& line)
    {
        if (line.m_pKey->m_eKind == kFile)
            m_nFileLine = line.m_nNumber;
        const std::size_t semicolon = line.m_sValue.find(';');
        if (semicolon == std::string::npos || semicolon == 0 ||
            (line.m_sValue[semicolon - 1] != ' ' && line.m_sValue[semicolon - 1] != '\t'))
            return;
        Add(line.m_nNumber,
            "the name is '" + line.m_sValue +
                "': a \";\" after a value is part of it, comments stand on lines of their own",
            line.m_sKeyText + " = " + Trim(line.m_sValue.substr(0, semicolon)));
    }

    void LookAtList(const Line& line)
    {
        const int list = line.m_pKey->m_nList;
        const std::string& value = line.m_sValue;
        if (value == "all") {
            m_aListLine[list + 1] = 0;
            return;
        }
        if (!m_aListLine[list + 1])
            m_aListLine[list + 1] = line.m_nNumber;
        if (Lower(value) == "all") {
            Add(line.m_nNumber,
                line.m_sKeyText + " = " + value +
                    " is read as an item: a node for a framework named " + value +
                    ", which no other source matches (only the lower-case word all "
                    "empties a list)",
                line.m_sKeyText + " = all");
            return;
        }
        LookAtItems(line);
        LookAtNodes(line);
    }

    // Fields are counted as the parser reads them: runs of ":" count as one.
    void LookAtItems(const Line& line)
    {
        std::string rest = line.m_sValue;
        while (!rest.empty()) {
            std::size_t end = rest.find(';');
            if (end == std::string::npos)
                end = rest.find(',');
            const std::string item = Trim(rest.substr(0, end));
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
            int fields = 0;
            std::size_t fifth = std::string::npos;
            for (std::size_t at = item.find_first_not_of(':'); at != std::string::npos;
                 at = item.find_first_not_of(':', item.find(':', at))) {
                if (++fields == 5)
                    fifth = at;
                if (item.find(':', at) == std::string::npos)
                    break;
            }
            if (fields < 5)
                continue;
            Add(line.m_nNumber,
                "the item '" + item + "' has " + std::to_string(fields) +
                    " fields: its first four make one node, and '" + item.substr(fifth) +
                    "' is read as a new item",
                "one item of four fields, framework:module:class:function");
        }
    }

    // A pattern with a blank or a separator in it matches no name a program gives.
    static bool MatchesNoName(const KOVSysLogString& pattern)
    {
        const char* text = pattern.Get();
        return text && std::strpbrk(text, " \t,;");
    }

    void LookAtNodes(const Line& line)
    {
        std::vector<char> value(line.m_sValue.begin(), line.m_sValue.end());
        value.push_back('\0');
        KOVSysLogFilter* nodes = nullptr;
        m_Settings.ParseFilterList(&nodes, value.data(), line.m_pKey->m_eKind == kSelect);
        for (const KOVSysLogFilter* node = nodes; node; node = node->m_pNext) {
            const KOVSysLogString* const patterns[4] = {&node->m_sFramework, &node->m_sModule,
                                                        &node->m_sClass, &node->m_sFunction};
            for (const KOVSysLogString* pattern : patterns) {
                if (!MatchesNoName(*pattern))
                    continue;
                Add(line.m_nNumber,
                    std::string("the list gets a node with the pattern '") + pattern->Get() +
                        "', which matches no source",
                    "items of the form framework:module:class:function, separated by \";\" or "
                    "\",\"");
                break;
            }
        }
        KOVSysLogFilter::FreeList(nodes);
    }

    void LookAtFinalList(int list)
    {
        const KOVSysLogFilter* nodes =
            list == kKOVSysLogAllTypesList ? m_Settings.m_pAllFilter : m_Settings.m_apFilter[list];
        if (!nodes || !m_aListLine[list + 1])
            return;
        for (const KOVSysLogFilter* node = nodes; node; node = node->m_pNext)
            if (node->m_bSelect)
                return;
        const std::string name =
            list == kKOVSysLogAllTypesList
                ? std::string("all")
                : Lower(KOVSysLogSettings::TypeName(static_cast<Cfg::eMessageType>(list)));
        const std::string messages = list == kKOVSysLogAllTypesList
                                         ? "every message of a type without a list of its own"
                                         : "every " + name + " message";
        Add(m_aListLine[list + 1],
            "the " + name + " list only deselects: " + messages +
                " is dropped, since a source that no node selects is not wanted",
            "a select node for every other source behind it: " + name + ".select = *:*:*:*");
    }

    KOVSysLogSettings& m_Settings;
    bool m_bOutput = false;
    int m_nFileLine = 0;
    // The line that began each list since it was last emptied; 0 for none. Index 0 is the
    // all-types list.
    int m_aListLine[Cfg::eLast + 1] = {};
};

}  // namespace

std::vector<KOVLogTrap> KOVLogFindTraps(const char* path, KOVSysLogSettings& settings)
{
    TrapFinder finder(settings);
    std::FILE* file = KOVSysSettingsFileOpen(path);
    if (!file)
        return finder.m_aTraps;
    {
        KOVSysLogLineReader lines(file);
        bool whole;
        Line line;
        for (int number = 1; lines.Next(whole); ++number)
            if (whole && CutLine(lines.Line(), number, line))
                finder.Look(line);
    }
    std::fclose(file);
    finder.Finish();
    // In the order of the file; what concerns the whole file comes last.
    std::stable_sort(finder.m_aTraps.begin(), finder.m_aTraps.end(),
                     [](const KOVLogTrap& a, const KOVLogTrap& b) {
                         return (a.m_nLine ? a.m_nLine : INT_MAX) <
                                (b.m_nLine ? b.m_nLine : INT_MAX);
                     });
    return finder.m_aTraps;
}
