// SPDX-License-Identifier: MIT
#include "kovlog_traps.h"

#include "KOVSysLogDirective.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogLineReader.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogFormat.h"
#include "KOVSysPlatform.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Tells where a settings file for the logging library has an effect its wording does not suggest.
// While a KOVLogParserTraps object lives, the parser's own reports reach CollectParserTrap, which
// puts them into words through ParserTrap. KOVLogFindTraps takes such findings as its start, reads
// the file again, cuts its lines with CutLine and hands the directives to TrapFinder for further
// checks. Both sides also consult the settings, so these must already reflect the same file when
// KOVLogFindTraps runs. The result is one list sorted by line, with findings about the whole file
// at the end.
typedef KOVSysLogConfig Cfg;

// Cuts only blanks and tabs, not line ends. For "  a b " the first kept index is 2 and the last is
// 4, so 4 + 1 - 2 = 3 characters remain.
std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char outside ASCII can have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One directive line as the library cuts it: the key it matches and its value.
struct Line {
    int m_nNumber;
    // Not owned. CutLine fills a Line only when it found a directive, so this is not null in a
    // line that reaches TrapFinder.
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
    // For an empty rest the search gives npos, and substr would throw on it. The min turns it into
    // the size, which yields an empty string.
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
    const std::size_t equals = rest.find('=');
    if (rest.empty() || rest[0] == ';' || equals == std::string::npos)
        return false;
    std::string value = rest.substr(equals + 1);
    value = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
    // The closing quote must be the same character as the opening one. A value that is a single
    // quote character is its own first and last, so only one character is taken off instead of
    // two; both a lone quote and an empty pair end up as an empty value.
    if (value.size() >= 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - (value.size() > 1 ? 2 : 1));
    // The lookup takes the address of a char pointer, so it gets a writable, terminated copy of
    // the whole line and a cursor of its own. The key text and value are cut from the untouched
    // string.
    std::vector<char> key(rest.begin(), rest.end());
    key.push_back('\0');
    char* cursor = key.data();
    const KOVSysLogDirective* directive = KOVSysLogFindDirective(&cursor);
    if (directive)
        line = {number, directive, Trim(rest.substr(0, equals)), value};
    return directive != nullptr;
}

// Collects traps in two phases: Look once for each directive line, in file order, then Finish
// once. Look also records which lines named the log file, set an output or began a filter list,
// and Finish compares that with the final settings. Calling Finish early would judge half a file.
class TrapFinder {
public:
    explicit TrapFinder(KOVSysLogSettings& settings) : m_Settings(settings) {}

    void Look(const Line& line)
    {
        switch (line.m_pKey->m_eKind) {
        case kTimestamp:
            LookAtStampForm(line);
            break;
        case kFile:
        case kUserFile:
            LookAtName(line);
            break;
        case kOutput:
            // Even an output line that switches nothing on counts here, so Finish does not claim
            // that the directive is absent.
            m_bOutput = true;
            break;
        case kSelect:
        case kDeselect:
            LookAtList(line);
            break;
        // What the parser reports of these lines it tells itself (KOVLogParserTraps).
        case kEnable:
        case kDisable:
        case kLogfileMode:
        case kLogfileMaxSize:
        case kLogfileBackups:
        case kUseOdtDir:
        case kShowLoc:
        case kThreadId:
        case kOdtSyslog:
        case kQuiet:
        case kCrashLog:
        case kWatchSettings:
        case kScopeTime:
        case kBackground:
            break;
        }
    }

    // What only the whole file shows.
    void Finish()
    {
        // The all-types list comes just before the first message type in the numbering, so one
        // loop covers it and the list of each type.
        for (int list = kKOVSysLogAllTypesList; list < Cfg::eLast; ++list)
            LookAtFinalList(list);
        const int* out = m_Settings.m_aOutEnabled;
        // Line number 0 marks a finding that belongs to no single line; the final sort moves it to
        // the end.
        if (!m_bOutput && !out[Cfg::eConsole] && !out[Cfg::eDebugout] && !out[Cfg::eFile])
            Add(0,
                "no output directive: every device stays off, so no message is written anywhere "
                "(only the library's own notices reach the debugger channel)",
                "an output directive, such as output = console, file");
        // Needs both the line seen in the file and a name left in the settings. With several such
        // lines, the finding points at the last one.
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

    // Only 2 asks for microseconds; any other number than 0 writes milliseconds.
    void LookAtStampForm(const Line& line)
    {
        // A value that is no number at all is the parser's trap.
        const char* value = line.m_sValue.c_str();
        char* end = nullptr;
        const long form = std::strtol(value, &end, 10);
        // Only the leading number counts, so "2us" passes as 2, while "3" or "10" goes on to be
        // told. When strtol consumes nothing, end stays at value.
        if (end == value || form == 0 || form == 1 || form == kKOVSysLogStampMicroseconds)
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
        // Done before the early return below, because Finish needs this line number even when the
        // name itself raises no finding. The user file does not count for that check.
        if (line.m_pKey->m_eKind == kFile)
            m_nFileLine = line.m_nNumber;
        const std::size_t semicolon = line.m_sValue.find(';');
        // A semicolon is taken for an intended comment only when a blank or tab stands before it.
        // "a.log ; note" is told, with "a.log" as the suggestion, while "a;b.log" passes as a
        // plain name. Only the first semicolon is examined, and the test for 0 keeps the index
        // semicolon - 1 in range.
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
        // List numbers are shifted by one in m_aListLine, so that the all-types list gets index 0
        // instead of a negative one.
        const int list = line.m_pKey->m_nList;
        const std::string& value = line.m_sValue;
        // The comparison is exact on purpose of the rule told below: only this spelling empties
        // the list. The recorded line is cleared with it, so the next item line counts as the new
        // beginning of the list.
        if (value == "all") {
            m_aListLine[list + 1] = 0;
            return;
        }
        // Only the first line after an emptying is kept. It is recorded before the check for other
        // spellings of the word, since such a line also adds a node.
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
            // A ";" anywhere in the rest is taken before a ",", so commas cut only once no ";" is
            // left. "a,b;c" gives the item "a,b" and then "c".
            std::size_t end = rest.find(';');
            if (end == std::string::npos)
                end = rest.find(',');
            const std::string item = Trim(rest.substr(0, end));
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
            int fields = 0;
            std::size_t fifth = std::string::npos;
            // Each round starts at the first character of a field and jumps over the colons behind
            // it. For "a:b:c:d:e" it stops at 0, 2, 4, 6 and 8, so fields is 5 and fifth is 8.
            // "a::b" counts two fields, and an empty item none.
            for (std::size_t at = item.find_first_not_of(':'); at != std::string::npos;
                 at = item.find_first_not_of(':', item.find(':', at))) {
                if (++fields == 5)
                    fifth = at;
                if (item.find(':', at) == std::string::npos)
                    break;
            }
            // From here on fifth is a valid index, because it was set when the fifth field was
            // counted.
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
        // A pattern without text gives false and so raises no finding; strpbrk must not be called
        // with a null pointer.
        const char* text = pattern.Get();
        return text && std::strpbrk(text, " \t,;");
    }

    // Lets the library's own parser read the value and inspects the nodes it makes, so the finding
    // rests on the real result and not on a second reading of the syntax. The nodes go to a local
    // list, apart from the filter lists that LookAtFinalList examines.
    void LookAtNodes(const Line& line)
    {
        // The parser takes a writable, terminated buffer, so it works on a copy and the line's
        // value stays intact for the messages.
        std::vector<char> value(line.m_sValue.begin(), line.m_sValue.end());
        value.push_back('\0');
        KOVSysLogFilterList nodes;
        m_Settings.ParseFilterList(&nodes, value.data(), line.m_pKey->m_eKind == kSelect);
        for (const KOVSysLogFilter* node = nodes.First(); node; node = nodes.Next(node)) {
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
                // One finding per node is enough, even when several of its four patterns cannot
                // match.
                break;
            }
        }
    }

    // Tells of a list that has nodes but no select node among them. It judges the list as it
    // stands in the settings after the whole file, since a later line may add the select node that
    // an earlier one lacks.
    void LookAtFinalList(int list)
    {
        // The all-types list is a member of its own; its number must not be used as an index into
        // the array of lists by type.
        const KOVSysLogFilterList& nodes =
            list == kKOVSysLogAllTypesList ? m_Settings.m_AllFilter : m_Settings.m_apFilter[list];
        // Without a recorded line there is nothing in this file to point at, for example when the
        // list was emptied by its last directive.
        if (nodes.IsEmpty() || !m_aListLine[list + 1])
            return;
        for (const KOVSysLogFilter* node = nodes.First(); node; node = nodes.Next(node))
            if (node->m_bSelect)
                return;
        // TypeName is asked only for real message types; the all-types list gets its name here.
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
    // Line of the last directive that named the log file, 0 while there was none.
    int m_nFileLine = 0;
    // The line that began each list since it was last emptied; 0 for none. Index 0 is the
    // all-types list.
    int m_aListLine[Cfg::eLast + 1] = {};
};

}  // namespace

namespace {

// What the library's parser reports, told as what the library does with the line.
class ParserTrap {
public:
    // The key comes with a length and is copied by it, not up to a terminator. Missing texts
    // become empty strings, because constructing a std::string from a null pointer is undefined.
    // The trap and the settings are kept by reference, so the object must not outlive them;
    // CollectParserTrap uses it as a temporary.
    ParserTrap(const KOVSysLogTrap& trap, const KOVSysLogSettings& settings)
        : m_Trap(trap), m_Settings(settings),
          m_sKey(Trim(std::string(trap.m_pKey, static_cast<std::size_t>(trap.m_nKeyLength)))),
          m_sText(trap.m_pText ? trap.m_pText : ""),
          m_sBefore(trap.m_pBefore ? trap.m_pBefore : ""),
          m_sAfter(Trim(trap.m_pAfter ? trap.m_pAfter : ""))
    {
    }

    // False when the line means what it reads after all.
    bool Tell(KOVLogTrap& told) const
    {
        told.m_nLine = m_Trap.m_nLine;
        switch (m_Trap.m_eKind) {
        case kTrapNotANumber:
            return TellNotANumber(told);
        case kTrapUnknownWord:
            return TellUnknownWord(told);
        case kTrapWordPrefix:
            told.m_sDoes = "the word '" + m_sText + "' is read as " + m_sBefore +
                           ": words are recognised by their beginning, and the rest of the word "
                           "is passed over";
            told.m_sMeant = "the word " + m_sBefore;
            return true;
        case kTrapKeyPrefix:
            told.m_sDoes = "the key '" + m_sKey + "' is read as " + m_Trap.m_pDirective->m_pKey +
                           ": keys are recognised by their beginning, and the rest of the key is "
                           "passed over";
            told.m_sMeant = std::string(m_Trap.m_pDirective->m_pKey) + " = " + m_sText;
            return true;
        case kTrapBadValue:
            return TellBadValue(told);
        case kTrapUnknownMode:
            told.m_sDoes = Written() +
                           " is read as append: only append and clear are known, and any other "
                           "value appends, with no notice";
            told.m_sMeant = m_sKey + " = clear (empty the log file at its first message) or " +
                            m_sKey + " = append";
            return true;
        case kTrapListCut:
            return TellListCut(told);
        case kTrapNeverEmitted:
            told.m_sDoes = "'" + m_sText +
                           "' switches debug messages on, but they are never emitted, whatever "
                           "the settings say";
            told.m_sMeant = "another type, such as info, whose messages are written";
            return true;
        }
        return false;
    }

private:
    std::string Written() const { return m_sKey + " = " + m_sText; }

    bool TellNotANumber(KOVLogTrap& told) const
    {
        const std::string word = Lower(Trim(m_sText));
        // These words, and an empty value, already mean off, which is what the 0 read from them
        // does. There is nothing to tell.
        if (word.empty() || word == "no" || word == "off" || word == "false")
            return false;
        // For words that plainly mean on, the suggestion is the exact line with 1; for others,
        // such as "maybe", it only explains the two numbers.
        const bool on = word == "yes" || word == "on" || word == "true" || word == "y" ||
                        word == "enable" || word == "enabled";
        told.m_sDoes = Written() +
                       " is read as 0 (off): a value that does not begin with a number counts as 0";
        told.m_sMeant = on ? m_sKey + " = 1" : "a number: 1 for on, 0 for off";
        return true;
    }

    // The number of single-character edits from one word to the other.
    static std::size_t Distance(const std::string& a, const std::string& b)
    {
        // Keeps a single row of the edit table. Before it is overwritten, row[j] is the cell
        // above, row[j - 1] is already the cell to the left, and diagonal holds the old row[j -
        // 1]. For "ab" against "b" the row goes from 0 1 to 1 1 and then 2 1, so the distance is
        // 1.
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min(
                    {row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    }

    // Tells where the word list ended and suggests the closest known word. If none is close
    // enough, the suggestion lists all the known words of that kind.
    bool TellUnknownWord(KOVLogTrap& told) const
    {
        const bool devices = m_Trap.m_pDirective->m_eKind == kOutput;
        const std::string kind = devices ? "device word" : "type word";
        told.m_sDoes =
            "'" + m_sText + "' is not a " + kind + ": the list ends there, so " +
            (m_sBefore.empty() ? std::string("no word of the line takes effect")
                               : "only the words before it take effect (" + m_sBefore + ")") +
            (m_sAfter.empty() ? std::string() : ", and '" + m_sAfter + "' after it is not read") +
            "; the library's notice names only '" + m_sText + "', as an invalid key";
        int count = 0;
        const KOVSysLogListWord* words = KOVSysLogListWords(devices, &count);
        std::string nearest;
        std::string all;
        std::size_t best = 3;  // no more edits than this
        for (int i = 0; i < count; ++i) {
            all += std::string(all.empty() ? "" : " ") + words[i].m_pWord;
            const std::size_t distance = Distance(Lower(m_sText), words[i].m_pWord);
            // With best starting at 3, a word qualifies at two edits or fewer. "fiel" is two edits
            // from "file", as a swap of letters counts as two. On a tie the word met first stays.
            if (distance < best) {
                best = distance;
                nearest = words[i].m_pWord;
            }
        }
        told.m_sMeant =
            nearest.empty() ? "one of the " + kind + "s: " + all : "the " + kind + " " + nearest;
        return true;
    }

    // The value was refused, so the settings still hold what was in force before this line; the
    // messages quote that as the remaining limit.
    bool TellBadValue(KOVLogTrap& told) const
    {
        const std::string head = Written() + " is ignored: '" + m_sText + "' is not ";
        const std::string notice = ", though the library's notice calls the value an invalid key";
        switch (m_Trap.m_pDirective->m_eKind) {
        case kLogfileMaxSize: {
            const long long bound = m_Settings.m_nLogfileMaxSize;
            // A bound of 0 stands for no limit.
            told.m_sDoes = head + "a size (digits, then K, M or G)" + notice + "; the log file " +
                           (bound ? "stays bounded at " + std::to_string(bound) + " bytes"
                                  : std::string("stays unbounded"));
            const std::size_t digits = m_sText.find_first_not_of("0123456789");
            const std::string unit =
                digits == std::string::npos ? "" : Lower(m_sText.substr(digits));
            // Handles a unit with a needless "b". For "10MB" digits is 2 and the unit "mb", so the
            // first 3 characters give the suggestion "10M". If the text has no digits in front, or
            // nothing but digits, the general advice is given.
            told.m_sMeant = digits > 0 && (unit == "kb" || unit == "mb" || unit == "gb")
                                ? m_sKey + " = " + m_sText.substr(0, digits + 1)
                                : "a count of bytes, such as " + m_sKey +
                                      " = 10M (K, M and G count 1024, 1024 * 1024 and "
                                      "1024 * 1024 * 1024 bytes)";
            return true;
        }
        case kLogfileBackups: {
            const int backups = m_Settings.m_nLogfileBackups;
            const std::string range = "0 to " + std::to_string(kKOVSysLogMaxBackups);
            const std::string kept =
                std::to_string(backups) + (backups == 1 ? " backup" : " backups");
            // A refused value made of digits alone can only be too large, so it gets its own
            // wording and the maximum as the suggestion. Signs, letters or an empty value are told
            // as not being a count.
            const bool tooMany =
                !m_sText.empty() && m_sText.find_first_not_of("0123456789") == std::string::npos;
            told.m_sDoes = tooMany ? Written() + " is above the maximum: the log file keeps " +
                                         kept + ", as the library's notice says"
                                   : head + "a count from " + range + notice +
                                         "; the log file keeps " + kept;
            told.m_sMeant = tooMany ? m_sKey + " = " + std::to_string(kKOVSysLogMaxBackups)
                                    : "a count from " + range;
            return true;
        }
        default:
            told.m_sDoes =
                Written() + " is ignored: the value '" + m_sText + "' is refused" + notice;
            told.m_sMeant = "a value the directive takes";
            return true;
        }
    }

    // Rebuilds the node the cut item became and suggests a line in which the rest of the list
    // would be read as well.
    bool TellListCut(KOVLogTrap& told) const
    {
        std::string node = m_sText;
        // Fills the missing fields with "*". With two fields, "a:b" becomes "a:b:*:*"; with none,
        // the first "*" gets no colon, which gives "*:*:*:*". With four fields the loop adds
        // nothing.
        for (int field = m_Trap.m_nCount; field < 4; ++field)
            node += std::string(field ? ":" : "") + "*";
        const std::string item = m_Trap.m_nCount ? "the item '" + m_sText + "'" : "an empty item";
        const std::string why =
            m_Trap.m_nCount < 4
                ? item + " has fewer than four fields, which ends the list: it becomes the node " +
                      node
                : "the list ends after the item '" + m_sText +
                      "', at the separator right after its fourth field";
        told.m_sDoes = why + ", and '" + m_sAfter + "' after it is not read";
        told.m_sMeant = m_sKey + " = " + node + ", " + m_sAfter;
        return true;
    }

    const KOVSysLogTrap& m_Trap;
    const KOVSysLogSettings& m_Settings;
    const std::string m_sKey;
    const std::string m_sText;
    const std::string m_sBefore;
    const std::string m_sAfter;
};

// The context is the KOVLogParserTraps object that registered this function. The finding is stored
// as strings of its own, so it does not depend on the trap's pointers after the call.
void CollectParserTrap(const KOVSysLogTrap& trap, const KOVSysLogSettings& settings, void* context)
{
    KOVLogTrap told;
    if (ParserTrap(trap, settings).Tell(told))
        static_cast<KOVLogParserTraps*>(context)->m_aTraps.push_back(told);
}

}  // namespace

KOVLogParserTraps::KOVLogParserTraps()
{
    // Registers the address of this object, so it has to stay in place until its destructor runs.
    // Only settings parsed within that time contribute findings.
    KOVSysLogObserveTraps(CollectParserTrap, this);
}

KOVLogParserTraps::~KOVLogParserTraps()
{
    // Ends the observation before m_aTraps goes away; a later report would otherwise write into a
    // destroyed object.
    KOVSysLogObserveTraps(nullptr, nullptr);
}

// The path should name the file the settings were loaded from, since line findings and final
// settings are combined. The findings in fromParser are copied in first.
std::vector<KOVLogTrap> KOVLogFindTraps(const char* path, KOVSysLogSettings& settings,
                                        const std::vector<KOVLogTrap>& fromParser)
{
    TrapFinder finder(settings);
    finder.m_aTraps = fromParser;
    std::FILE* file = KOVSysSettingsFileOpen(path);
    // A file that cannot be opened yields just the parser's findings, in the order they came.
    if (!file)
        return finder.m_aTraps;
    {
        KOVSysLogLineReader lines(file);
        bool whole;
        Line line;
        // The number goes up for each line read, including those that are skipped, so it matches
        // the position in the file.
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
