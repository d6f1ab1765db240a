// SPDX-License-Identifier: MIT
// The settings-line language: keys, values, lists, the notices for bad lines, and the two
// text tools under it.
#include "KOVSysLogFilter.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"
#include "KOVSysMemory.h"

#include <cstring>
#include <vector>

namespace {

// Checks how lines of settings text change the settings record, and what notice a bad line leaves
// in the log file. The table tests hand their rows to Run, which goes back to a baseline for each
// row, feeds the lines to ParseLine and compares the whole record, flattened to one string by
// Describe, with the expected string. The notice tests read the log file back and compare it with
// text built by Notice. The record and the log file outlive a single call, so a test resets them
// between rows or counts on what earlier lines left. The tests at the end call the keyword matcher
// and the tokenizer directly, without the fixture.
typedef KOVSysLogConfig C;

// The tag of a library notice in the log file, and the indent of its further lines.
const std::string kTag = "KOV-D-Sys ";
// Ten blanks, as wide as kTag, so that the further lines of a notice stand under the text of its
// first line.
const std::string kIndent = "          ";

// A notice as the log file shows it without source locations.
std::string Notice(const std::string& text)
{
    // The tag stands before the first line alone. For example "a\nb" becomes the tag and "a", then
    // the indent and "b", then a newline.
    std::string shown = kTag;
    for (char c : text) {
        shown += c;
        // The indent follows each newline inside the text. The closing newline is added after the
        // loop and so gets none.
        if (c == '\n')
            shown += kIndent;
    }
    return shown + "\n";
}

// Lines ("|" between them) applied one after another with ParseLine from the baseline; the
// record afterwards and the result of the last line.
struct LineCase {
    // The bar is the separator in these tables, so no line in them can contain one as part of a
    // value.
    const char* m_pLines;
    // Compared with everything Describe prints, so a row also fails when its lines change a
    // described field they should leave alone.
    std::string m_sState;
    C::eParseError m_eResult;
};

class KOVSysLogParseTest : public KOVSysLogTest {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a record
    // that did not take the baseline.
    void SetUp() override
    {
        KOVSysLogTest::SetUp();
        // Notices then show no source line of the library, which would tie the tests to it.
        ASSERT_EQ(Apply(kBaseline), 0);
    }

    // The record as one line: flags, switches, names (relative to the test directory) and the
    // select flags of the nodes in each non-empty filter list.
    static std::string Describe()
    {
        // The thread id and timestamp switches are not part of this text.
        // SwitchValuesAreReadAsIntegers checks those two fields directly.
        const KOVSysLogSettings& s = *KOVSysLogSettings::Instance();
        std::string text = "types=";
        // Digit i is element i of the array, so the position names the type: info is the third
        // digit and missing the twelfth. One digit per flag works because the flags are 0 or 1.
        for (int flag : s.m_aTypeEnabled)
            text += char('0' + flag);
        text += " out=";
        for (int flag : s.m_aOutEnabled)
            text += char('0' + flag);
        text +=
            " file=" + Relative(s.m_sLogfile.Text()) + " user=" + Relative(s.m_sUserLogfile.Text());
        text += " odtdir=" + std::to_string(s.m_bUseOdtDir) +
                " clear=" + std::to_string(s.m_bClearLogfile) +
                " showloc=" + std::to_string(s.m_bShowLoc) +
                " syslog=" + std::to_string(s.m_bOdtSyslog) +
                " quiet=" + std::to_string(s.m_bQuiet);
        text += " lists=";
        // Adds the list's name, one sign per node in list order and a closing blank. An empty list
        // adds nothing, so the baseline text ends right after "lists=" and expected lists can
        // simply be appended to it.
        auto list = [&text](const char* name, const KOVSysLogFilterList& nodes) {
            if (nodes.IsEmpty())
                return;
            text += std::string(name) + ":";
            for (const KOVSysLogFilter* node = nodes.First(); node; node = nodes.Next(node))
                text += node->m_bSelect ? '+' : '-';
            text += ' ';
        };
        // The list for all types comes first and the others follow in the order of the type
        // values, whatever the order of the lines that filled them. An expected string therefore
        // has "all:" before "Info:" even when the info line came first.
        list("all", s.m_AllFilter);
        for (int type = 0; type < C::eLast; ++type)
            list(KOVSysLogSettings::TypeName(static_cast<C::eMessageType>(type)),
                 s.m_apFilter[type]);
        return text;
    }

    // Replaces the test directory with "~", so the expected strings hold wherever that directory
    // is. A path outside it, such as "x.log", comes back unchanged, and so does one shorter than
    // the directory name, since compare then finds a difference instead of reading past the end.
    static std::string Relative(const std::string& path)
    {
        const std::string dir = KOVTest::TempDir() + KOVTest::Separator();
        return path.compare(0, dir.size(), dir) == 0 ? "~" + path.substr(dir.size()) : path;
    }

    // The baseline state with the given parts replaced, or with lists appended.
    static std::string With(const std::string& from, const std::string& to)
    {
        // The first argument must occur in the baseline text: if find comes back empty-handed,
        // replace throws std::out_of_range. Its first occurrence is the one replaced, so callers
        // pass the field name along with the value, as in "quiet=1".
        std::string state = kBaselineState;
        state.replace(state.find(from), from.size(), to);
        return state;
    }
    // The lists must be spelled as Describe prints them, each with its closing blank, as in "all:+
    // ".
    static std::string WithLists(const std::string& lists) { return kBaselineState + lists; }

    // Every row starts from the same checked state, so rows can be added, removed or reordered
    // without touching the others.
    void Run(const std::vector<LineCase>& cases)
    {
        for (const LineCase& row : cases) {
            SCOPED_TRACE(row.m_pLines);
            ASSERT_EQ(Apply(kBaseline), 0);
            // The baseline lines name no files. These two calls supply the names that
            // kBaselineState shows as ~L and ~U.
            C::SetLogfile(KOVTest::TempPath("L").c_str());
            C::SetUserLogfile(KOVTest::TempPath("U").c_str());
            // Shows that nothing of the previous row is left, filter nodes included. A failure
            // here ends the whole table, because the later rows would be compared against a wrong
            // start.
            ASSERT_EQ(Describe(), kBaselineState);

            C::eParseError result = C::eNoError;
            const std::string lines = row.m_pLines;
            // The test is "<=" so that an empty text, or one that ends with a bar, still yields a
            // last empty line. With "a|b" the starts are 0 and 2, and the next one, 4, lies beyond
            // the size 3 and ends the loop.
            for (std::size_t start = 0; start <= lines.size();) {
                std::size_t end = lines.find('|', start);
                if (end == std::string::npos)
                    end = lines.size();
                // Each call overwrites the result of the one before, so an error in an earlier
                // line of a row shows only through the state.
                result = C::ParseLine("t", lines.substr(start, end - start).c_str());
                start = end + 1;
            }
            EXPECT_EQ(result, row.m_eResult);
            EXPECT_EQ(Describe(), row.m_sState);
        }
    }

    static const char* const kBaseline;
    static const char* const kBaselineState;
};

const char* const KOVSysLogParseTest::kBaseline = "quiet = 1\nshowloc = 0\n";
// The missing type is on without any line that enables it, which is why the last type digit is 1.
// The output devices are all off.
const char* const KOVSysLogParseTest::kBaselineState =
    "types=000000000001 out=000 file=~L user=~U odtdir=0 clear=0 showloc=0 syslog=0 quiet=1 "
    "lists=";

const C::eParseError kOk = C::eNoError;

}  // namespace

TEST_F(KOVSysLogParseTest, EveryDirectiveSetsItsOwnField)
{
    // Each row moves its field away from the baseline value, so a line that is ignored cannot
    // pass; quiet is therefore set to 0 and the other switches to 1. The keys "all" and "*" fill
    // the same list. In the row with three lines, the semicolon in "b:x:y:z;c" separates two
    // nodes, which gives the two minus signs.
    Run({
        {"enable = info", With("types=000000000001", "types=001000000001"), kOk},
        {"disable = missing", With("types=000000000001", "types=000000000000"), kOk},
        {"output = console", With("out=000", "out=100"), kOk},
        {"file = x.log", With("file=~L", "file=x.log"), kOk},
        {"userlogfile = u.log", With("user=~U", "user=u.log"), kOk},
        {"useODTdir = 3", With("odtdir=0", "odtdir=1"), kOk},
        {"logfilemode = clear", With("clear=0", "clear=1"), kOk},
        {"showloc = 4", With("showloc=0", "showloc=1"), kOk},
        {"odtsyslog = 1", With("syslog=0", "syslog=1"), kOk},
        {"quiet = 0", With("quiet=1", "quiet=0"), kOk},
        {"all.select = a", WithLists("all:+ "), kOk},
        {"*.select = a", WithLists("all:+ "), kOk},
        {"all.deselect = a", WithLists("all:- "), kOk},
        {"*.deselect = a", WithLists("all:- "), kOk},
        {"timing.select = a", WithLists("Timing:+ "), kOk},
        {"timing.deselect = a", WithLists("Timing:- "), kOk},
        {"info.select = a", WithLists("Info:+ "), kOk},
        {"info.deselect = a", WithLists("Info:- "), kOk},
        {"warning.select = a", WithLists("Warning:+ "), kOk},
        {"warning.deselect = a", WithLists("Warning:- "), kOk},
        {"error.select = a", WithLists("Error:+ "), kOk},
        {"error.deselect = a", WithLists("Error:- "), kOk},
        {"debug.select = a", WithLists("Debug:+ "), kOk},
        {"debug.deselect = a", WithLists("Debug:- "), kOk},
        {"enter.select = a", WithLists("Enter:+ "), kOk},
        {"enter.deselect = a", WithLists("Enter:- "), kOk},
        {"leave.select = a", WithLists("Leave:+ "), kOk},
        {"leave.deselect = a", WithLists("Leave:- "), kOk},
        {"module.select = a", WithLists("Module:+ "), kOk},
        {"module.deselect = a", WithLists("Module:- "), kOk},
        // Lines add up; a later line overrides an earlier one.
        {"info.select = a|info.deselect = b:x:y:z;c|all.select = d", WithLists("all:+ Info:+-- "),
         kOk},
        {"file = x.log|file = y.log", With("file=~L", "file=y.log"), kOk},
    });
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogParseTest, KeysAreRecognisedByTheirBeginningWithoutCase)
{
    const std::string info = With("types=000000000001", "types=001000000001");
    // A key may run on after its known beginning, and so may a list word such as "information". As
    // a result "filemode = append" is taken as the file key and names the log file "append". A
    // shorter word like "fil" does not match, and neither does a key in quotes.
    Run({
        {"ENABLE = info", info, kOk},
        {"Enable    \t= INFO", info, kOk},
        {" \t enable=info", info, kOk},
        {"enabled = info", info, kOk},
        {"enable = information", info, kOk},
        {"filename = n.log", With("file=~L", "file=n.log"), kOk},
        {"filemode = append", With("file=~L", "file=append"), kOk},
        {"quietly = 0", With("quiet=1", "quiet=0"), kOk},
        {"Output=ALL", With("out=000", "out=111"), kOk},
        {"enable = errors", With("types=000000000001", "types=100000000001"), kOk},
        {"INFO.SELECT = x", WithLists("Info:+ "), kOk},
        {"*.SELECT = x", WithLists("all:+ "), kOk},
        {"\"file\" = q", kBaselineState, C::eUnknownKey},
        {"fil = q", kBaselineState, C::eUnknownKey},
    });
}

TEST_F(KOVSysLogParseTest, ValuesQuotesAndLineEnds)
{
    // Builds the expected state for a log file name, as most of what these rows vary is the text
    // of that one value.
    auto file = [](const std::string& name) { return With("file=~L", "file=" + name); };
    // Blanks, tabs and newlines at the end go first; then a pair of quotes is removed if the first
    // and last characters are the same quote. A lone quote counts as both and leaves an empty
    // value, while "\"x" keeps its quote. A carriage return stays, so in "\"name\"\r" the last
    // character is not a quote and both quotes remain. The first equals sign divides key from
    // value, and a semicolon inside a value starts no comment.
    Run({
        {"file = \"a b\"", file("a b"), kOk},
        {"file = \"a b'", file("\"a b'"), kOk},
        {"file = 'x'", file("x"), kOk},
        {"file = '", file(""), kOk},
        {"file = \"", file(""), kOk},
        {"file = \"\"", file(""), kOk},
        {"file = \"x", file("\"x"), kOk},
        {"file = \" x \"  \t", file(" x "), kOk},
        {"file =", file(""), kOk},
        {"file = x = y", file("x = y"), kOk},
        {"file = 1 ; remark", file("1 ; remark"), kOk},
        {"file = a b \t \n\n", file("a b"), kOk},
        // A carriage return is not cut.
        {"file = name\r", file("name\r"), kOk},
        {"file = name\r \t", file("name\r"), kOk},
        {"file = \"name\"\r", file("\"name\"\r"), kOk},
        {"file = \xe4\xff\x01", file("\xe4\xff\x01"), kOk},
    });
}

TEST_F(KOVSysLogParseTest, SwitchValuesAreReadAsIntegers)
{
    struct Switch {
        const char* m_pLine;
        // A pointer to the member lets one table check switches that live in different fields.
        int KOVSysLogSettings::*m_pField;
        int m_nExpected;
    };
    // Reading stops at the first character that is no digit, so "0x1" and "yes" give 0 and "12abc"
    // gives 12. The quiet rows follow the lowest bit: 2 gives 0, while -1 and 7 give 1. The other
    // numeric switches take any of their non-zero values as 1, as with -5 for showloc. The
    // logfilemode rows compare a word instead, by its beginning and without case.
    const Switch rows[] = {
        {"quiet = 2", &KOVSysLogSettings::m_bQuiet, 0},
        {"quiet = -1", &KOVSysLogSettings::m_bQuiet, 1},
        {"quiet = yes", &KOVSysLogSettings::m_bQuiet, 0},
        {"quiet = 1 ; and a remark", &KOVSysLogSettings::m_bQuiet, 1},
        {"quiet = \" +7\"", &KOVSysLogSettings::m_bQuiet, 1},
        {"quiet = 0x1", &KOVSysLogSettings::m_bQuiet, 0},
        {"quiet = 02", &KOVSysLogSettings::m_bQuiet, 0},
        {"showloc = on", &KOVSysLogSettings::m_bShowLoc, 0},
        {"showloc = 1", &KOVSysLogSettings::m_bShowLoc, 1},
        {"showloc = -5", &KOVSysLogSettings::m_bShowLoc, 1},
        {"threadid = on", &KOVSysLogSettings::m_bThreadId, 0},
        {"ThreadId = 1", &KOVSysLogSettings::m_bThreadId, 1},
        {"timestamp = yes", &KOVSysLogSettings::m_bTimestamp, 0},
        {"timestamps = 3", &KOVSysLogSettings::m_bTimestamp, 1},
        {"odtsyslog = true", &KOVSysLogSettings::m_bOdtSyslog, 0},
        {"odtsyslog = 12abc", &KOVSysLogSettings::m_bOdtSyslog, 1},
        {"useODTdir = ", &KOVSysLogSettings::m_bUseOdtDir, 0},
        {"useODTdir = 2", &KOVSysLogSettings::m_bUseOdtDir, 1},
        {"logfilemode = Clear", &KOVSysLogSettings::m_bClearLogfile, 1},
        {"logfilemode = \t clearly", &KOVSysLogSettings::m_bClearLogfile, 1},
        {"logfilemode = append", &KOVSysLogSettings::m_bClearLogfile, 0},
        {"logfilemode = appendix", &KOVSysLogSettings::m_bClearLogfile, 0},
        {"logfilemode = truncate", &KOVSysLogSettings::m_bClearLogfile, 0},
        {"logfilemode = ", &KOVSysLogSettings::m_bClearLogfile, 0},
    };
    // The same object is read after every call, so this test relies on ParseLine changing the
    // record in place.
    KOVSysLogSettings& record = *KOVSysLogSettings::Instance();
    for (const Switch& row : rows) {
        SCOPED_TRACE(row.m_pLine);
        // Start from the opposite, so that a line that is not applied shows.
        record.*row.m_pField = !row.m_nExpected;
        EXPECT_EQ(C::ParseLine(nullptr, row.m_pLine), C::eNoError);
        EXPECT_EQ(record.*row.m_pField, row.m_nExpected);
    }
    // A switch value that is no number counts as 0 and raises no notice, unlike an unknown word in
    // a type or device list.
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogParseTest, TypeAndDeviceLists)
{
    // The second replacement can count on finding "out=000", because the first one changes nothing
    // but the type digits. The 7 is the length of that text.
    auto state = [](const std::string& types, const std::string& out) {
        std::string text = With("types=000000000001", "types=" + types);
        return text.replace(text.find("out=000"), 7, "out=" + out);
    };
    const std::string none = kBaselineState;
    // Words take effect from left to right, and a minus sign turns the directive round for its
    // word, so "disable = -info" enables info. "all" covers the missing type too. The device
    // digits are console, debug and file in that order: "all, -console" gives 011 and all without
    // debug gives 101.
    Run({
        {"enable = info timing,warning;error debug enter leave module",
         state("111111110001", "000"), kOk},
        {"enable = ,, info;;\t", state("001000000001", "000"), kOk},  // a tab is no separator
        {"enable = info\r", state("001000000001", "000"), kOk},
        {"enable = -\tinfo", none, kOk},
        {"enable = info|enable = -info", none, kOk},
        {"disable = -info", state("001000000001", "000"), kOk},
        {"enable = all", state("111111111111", "000"), kOk},
        {"enable = all|disable = info", state("110111111111", "000"), kOk},
        {"enable = all|enable = -all", none, kOk},
        {"enable = all|disable = all", none, kOk},
        {"disable = missing|enable = all", state("111111111111", "000"), kOk},
        {"disable = missing|disable = all", none, kOk},
        {"enable = -missing", state("000000000000", "000"), kOk},
        {"enable = missing", none, kOk},
        {"enable = ", none, kOk},
        {"enable = , ;;  ,", none, kOk},
        {"enable = info, bogus, warning", state("001000000001", "000"), C::eInvalidKey},
        {"enable = bogus, warning", none, C::eInvalidKey},
        {"output = all, -console", state("000000000001", "011"), kOk},
        {"output = console file debug", state("000000000001", "111"), kOk},
        {"output = all|output = -debug", state("000000000001", "101"), kOk},
        {"output = -all", none, kOk},
    });
}

TEST_F(KOVSysLogParseTest, EmptyAndCommentLinesAreAcceptedSilently)
{
    const std::string before = Describe();
    // A semicolon makes a comment only as the first character after any blanks. The number sign
    // does not; BadLinesRaiseTheirNotice has rows for it.
    for (const char* line : {"", "   \t ", "\n", "; enable = all", "  \t;x", ";"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(C::ParseLine(nullptr, line), C::eNoError);
    }
    EXPECT_EQ(Describe(), before);
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogParseTest, BadLinesRaiseTheirNotice)
{
    struct Row {
        const char* m_pLabel;
        const char* m_pLine;
        C::eParseError m_eResult;
        const char* m_pNotice;
    };
    // A line without an equals sign is a format error, one with an unknown key before the sign is
    // a key error, and a known key with an unknown word is a value error. A null or empty label is
    // shown as "<internal>". The text quoted in a notice is the line after its value was trimmed
    // in place, so foo="bar" is shown without its last quote.
    const Row rows[] = {
        {nullptr, "garbage", C::eInvalidLineFormat,
         "Logmsg settings(<internal>):\nInvalid line format - ignored."},
        {"", "# enable info", C::eInvalidLineFormat,
         "Logmsg settings(<internal>):\nInvalid line format - ignored."},
        {"host", "#enable = info", C::eUnknownKey,
         "Logmsg settings(host):\nUnknown key \"#enable = info\" - ignored."},
        {"host", "  foo = 1  ", C::eUnknownKey,
         "Logmsg settings(host):\nUnknown key \"foo = 1\" - ignored."},
        {"host", "foo=\"bar\"", C::eUnknownKey,
         "Logmsg settings(host):\nUnknown key \"foo=\"bar\" - ignored."},
        {"host", "= info", C::eUnknownKey,
         "Logmsg settings(host):\nUnknown key \"= info\" - ignored."},
        {"host", "enable = info, foo warning", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"foo\" - ignored."},
        {"host", "enable = -", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"\" - ignored."},
        {"host", "enable = -\t\tfoo", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"foo\" - ignored."},
        {"host", "enable = \"info", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"\"info\" - ignored."},
        {"host", "disable = console", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"console\" - ignored."},
        {"host", "output = file printer console", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"printer\" - ignored."},
        {"host", "output = info", C::eInvalidKey,
         "Logmsg settings(host):\nInvalid key \"info\" - ignored."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pLine);
        // Leaves the file with this row's notice alone. The notices reach it although the baseline
        // enables neither the debug type nor any output device.
        KOVTest::Remove(m_sLogfile);
        EXPECT_EQ(C::ParseLine(row.m_pLabel, row.m_pLine), row.m_eResult);
        EXPECT_EQ(LogText(), Notice(row.m_pNotice));
    }
    // The words before a bad word stay applied, those after it are not looked at; lines
    // without a directive change nothing.
    EXPECT_EQ(C::IsEnabled(C::eInfo), 1);
    EXPECT_EQ(C::IsEnabled(C::eWarning), 0);
    EXPECT_EQ(C::IsOutEnabled(C::eFile), 1);
    EXPECT_EQ(C::IsOutEnabled(C::eConsole), 0);
}

TEST_F(KOVSysLogParseTest, SettingsFileNoticesNameTheFileAndLine)
{
    const std::string cfg = KOVTest::TempPath("lines.cfg");
    const std::string other = KOVTest::TempPath("other.log");
    // A file left by an earlier run must not add its text to what is compared below.
    KOVTest::Remove(other);
    KOVTest::WriteText(cfg, std::string(kBaseline) + "\n; a comment\nbogus line\n" +
                                "file = " + other + "\nenable = info nothing\nfoo = 1\n");
    // Returns 1 although three lines are bad: a bad line does not end the reading, and the lines
    // after it are still applied.
    EXPECT_EQ(C::ParseCfgFile(cfg.c_str()), 1);
    // A file line counts for the notices of the lines after it.
    EXPECT_EQ(LogText(),
              Notice("Logmsg configfile: " + cfg + ", line 5\nInvalid line format - ignored."));
    EXPECT_EQ(
        KOVTest::ReadText(other),
        Notice("Logmsg configfile: " + cfg + ", line 7\nInvalid key \"nothing\" - ignored.") +
            Notice("Logmsg configfile: " + cfg + ", line 8\nUnknown key \"foo = 1\" - ignored."));
    // The info type was enabled before the unknown word in the same list ended it.
    EXPECT_EQ(C::IsEnabled(C::eInfo), 1);
}

TEST_F(KOVSysLogParseTest, LongHeaderIsCutAndTheNoticeFollowsOnItsOwnLine)
{
    const std::string label(2000, 'x');
    EXPECT_EQ(C::ParseLine(label.c_str(), "no equals"), C::eInvalidLineFormat);
    // The opening words take 16 characters, so 983 of the 2000 label characters remain and the
    // closing "):" is lost. The newline that ended the header is cut as well, yet the notice text
    // must still begin on a new line.
    const std::string header = ("Logmsg settings(" + label).substr(0, 999);
    EXPECT_EQ(LogText(), Notice(header + "\nInvalid line format - ignored."));
}

TEST_F(KOVSysLogParseTest, ControlCharactersAreAppliedButNotShownInNotices)
{
    // The devices drop control characters; a carriage return kept in the line shows only so.
    EXPECT_EQ(C::ParseLine("host", "enable = info\r"), C::eNoError);
    // The word here is "info\r", which is still recognised by its beginning.
    EXPECT_EQ(C::IsEnabled(C::eInfo), 1);
    EXPECT_EQ(C::ParseLine("host", "foo = 1\r"), C::eUnknownKey);
    // The bytes 0x01, 0x02 and 0x1b are dropped, but 0x7f passes, so the key is shown as "="
    // followed by 0x7f.
    EXPECT_EQ(C::ParseLine("host", "\x01\x02=\x7f\x1b"), C::eUnknownKey);
    EXPECT_EQ(C::ParseLine("host", "\x1b[31m"), C::eInvalidLineFormat);
    EXPECT_EQ(LogText(), Notice("Logmsg settings(host):\nUnknown key \"foo = 1\" - ignored.") +
                             Notice("Logmsg settings(host):\nUnknown key \"=\x7f\" - ignored.") +
                             Notice("Logmsg settings(host):\nInvalid line format - ignored."));
}

TEST_F(KOVSysLogParseTest, BytesAboveAsciiAreOrdinaryCharacters)
{
    // Where char is signed, these bytes are negative numbers. A plain comparison with the blank
    // would take them for control characters, so they are checked both in matching and in the
    // notice, which must show them unchanged.
    EXPECT_EQ(C::ParseLine("host", "\xe4nable = info"), C::eUnknownKey);
    EXPECT_EQ(C::ParseLine("host", "enable = \xe4\xff"), C::eInvalidKey);
    EXPECT_EQ(C::ParseLine("host", "enable = info\xff"), C::eNoError);
    EXPECT_EQ(C::IsEnabled(C::eInfo), 1);
    EXPECT_EQ(LogText(),
              Notice("Logmsg settings(host):\nUnknown key \"\xe4nable = info\" - ignored.") +
                  Notice("Logmsg settings(host):\nInvalid key \"\xe4\xff\" - ignored."));
}

TEST_F(KOVSysLogParseTest, VeryLongLines)
{
    // The notice is formatted in the 5000-byte scratch area and cut there.
    const std::string key(100000, 'k');
    EXPECT_EQ(C::ParseLine(nullptr, (key + "=1").c_str()), C::eUnknownKey);
    const std::string full =
        "Logmsg settings(<internal>):\nUnknown key \"" + key + "=1\" - ignored.";
    // The cut applies to the text before the tag and the indent are added, so Notice is given the
    // first 4999 characters. That leaves room for the terminator in the 5000 bytes.
    EXPECT_EQ(LogText(), Notice(full.substr(0, 4999)));

    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += i % 2 ? "info," : "timing ";
    // The last word is a type the others do not name, so it is enabled only if the list is read to
    // its end.
    EXPECT_EQ(C::ParseLine(nullptr, ("enable = " + words + "warning").c_str()), C::eNoError);
    EXPECT_EQ(C::IsEnabled(C::eInfo) + C::IsEnabled(C::eTiming) + C::IsEnabled(C::eWarning), 3);

    const std::string name(100000, 'n');
    // The limit on notices does not apply to values: the name comes back with all its 100000
    // characters.
    EXPECT_EQ(C::ParseLine(nullptr, ("userlogfile = '" + name + "'").c_str()), C::eNoError);
    EXPECT_EQ(C::GetUserLogfile(), name);
}

// The parser changes the record it is given and hands its notice back: it writes nothing, and
// the notice, written, is the one ParseLine writes.
TEST_F(KOVSysLogParseTest, ParseSettingHandsBackItsNoticeAndWritesNothing)
{
    const std::string header = "Logmsg configfile: t, line 7\n";
    // A notice does not always mean an error. The backups row returns the success code and still
    // has one, because 5000 is lowered to 999, so a caller has to look at the notice as well as
    // the result.
    const struct {
        const char* m_pLine;
        C::eParseError m_eResult;
        std::string m_sNotice;  // empty for none
    } cases[] = {
        {"quiet = 1", kOk, ""},
        {"; comment", kOk, ""},
        {"bogus", C::eInvalidLineFormat, header + "Invalid line format - ignored."},
        {"foo = 1", C::eUnknownKey, header + "Unknown key \"foo = 1\" - ignored."},
        {"enable = info, foo", C::eInvalidKey, header + "Invalid key \"foo\" - ignored."},
        {"logfilemaxsize = 3X", C::eInvalidKey, header + "Invalid key \"3X\" - ignored."},
        {"logfilebackups = 5000", kOk,
         header + "Backup count \"5000\" above the maximum 999 - 999 kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLine);
        KOVTest::Remove(m_sLogfile);
        // ParseSetting writes into the line it is given, so the literal is copied into a buffer,
        // with one more byte for its terminator.
        std::vector<char> line(c.m_pLine, c.m_pLine + std::strlen(c.m_pLine) + 1);
        // Declared outside the block of the edit, because the notice has to outlive the edit and
        // be written after it.
        KOVSysLogPendingNotice notice;
        {
            // The edit ends with this block, before the log file is read, so the empty log below
            // shows that ending it writes no notice either.
            KOVSysLogSettingsEdit edit;
            EXPECT_EQ(edit.Get()->ParseSetting("t", 7, line.data(), notice), c.m_eResult);
        }
        EXPECT_EQ(LogText(), "");
        EXPECT_EQ(notice.m_sText.Text(), c.m_sNotice);
        // Also called for rows without a notice, where it must leave the log empty.
        KOVSysLogWriteNotice(notice);
        EXPECT_EQ(LogText(), c.m_sNotice.empty() ? "" : Notice(c.m_sNotice));
    }
}

// A notice is no message of the thread: it leaves a live message without text as it is, and
// the text added after the notice is written after it. (As a message, the notice flushed the
// live message first, which then had its one emission used up without any text.)
TEST_F(KOVSysLogParseTest, NoticeLeavesTheThreadsLiveMessagesAlone)
{
    // A new message has the error type, so that type and the file device must be on for its text
    // to appear.
    ASSERT_EQ(C::ParseLine("host", "enable = error"), kOk);
    ASSERT_EQ(C::ParseLine("host", "output = file"), kOk);
    {
        // Alive but still without text when the bad line raises its notice, which is the case at
        // stake. Its own text is written when the block ends, so it comes second in the file.
        KOVSysLogMsg msg;
        EXPECT_EQ(C::ParseLine("host", "bogus"), C::eInvalidLineFormat);
        msg.AddF("after the notice");
    }
    EXPECT_EQ(LogText(), Notice("Logmsg settings(host):\nInvalid line format - ignored.") +
                             "KOV-E     after the notice\n");
}

TEST_F(KOVSysLogParseTest, ParseLineLeavesItsLineUnchanged)
{
    // The closing quote and the blanks behind it are what ParseSetting would overwrite, so a
    // ParseLine that worked on the caller's text instead of a copy would change these bytes.
    const char line[] = "enable = \"info, warning\"  \t";
    char copy[sizeof line];
    std::memcpy(copy, line, sizeof line);
    EXPECT_EQ(C::ParseLine(nullptr, copy), C::eNoError);
    // Compares the full array with its terminator, since a string comparison would stop at the
    // first zero byte and miss changes behind it.
    EXPECT_EQ(std::memcmp(copy, line, sizeof line), 0);
    EXPECT_EQ(C::IsEnabled(C::eInfo) + C::IsEnabled(C::eWarning), 2);
}

TEST_F(KOVSysLogParseTest, ParseSettingWorksInPlace)
{
    // A writable array of 15 characters. The closing quote, two blanks and the newline become four
    // zero bytes, while the opening quote stays because the value simply starts behind it.
    char line[] = "file = 'a b'  \n";
    {
        KOVSysLogSettingsEdit edit;
        KOVSysLogPendingNotice notice;
        EXPECT_EQ(edit.Get()->ParseSetting("t", 1, line, notice), C::eNoError);
        EXPECT_FALSE(notice.IsRaised());
    }
    EXPECT_STREQ(C::GetLogfile(), "a b");
    // The closing quote and the blanks at the end were overwritten with terminators.
    EXPECT_EQ(std::string(line, sizeof line - 1), std::string("file = 'a b\0\0\0\0", 15));
}

TEST_F(KOVSysLogParseTest, LineThatCannotBeCopiedIsNotApplied)
{
    const long savedFailAt = g_nKOVSysMemFailAt;
    // Makes the very next allocation fail, which is the copy that ParseLine needs before it can
    // parse.
    g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + 1;
    const C::eParseError result = C::ParseLine(nullptr, "enable = info");
    // Restored before the checks, whose own work must not run with a failure still set.
    g_nKOVSysMemFailAt = savedFailAt;
    // The same code as for a line without an equals sign, but here no notice is written, so the
    // result is the caller's one sign of the failure.
    EXPECT_EQ(result, C::eInvalidLineFormat);
    EXPECT_EQ(C::IsEnabled(C::eInfo), 0);
    EXPECT_EQ(LogText(), "");
}

TEST(KOVSysLogParse, MatchKeyword)
{
    struct Row {
        const char* m_pText;
        const char* m_pKeyword;
        int m_nResult;
        int m_nCursor;  // where the cursor stands afterwards
    };
    // Blanks and tabs before the word are skipped even when the match fails, so the cursor in "
    // \tfoo" ends at 3; a newline is not skipped. On a match it stands behind the keyword, and an
    // empty keyword matches at once. "[" and "{" differ only in the bit that separates upper from
    // lower case, so folding must be limited to letters.
    const Row rows[] = {
        {"enable", "enable", 1, 6},
        {"  \tENABLE=x", "enable", 1, 9},
        {"EnAbLeD", "enable", 1, 6},
        {"ena", "enable", 0, 0},
        {"  \tfoo", "enable", 0, 3},
        {"\n enable", "enable", 0, 0},
        {"", "x", 0, 0},
        {"  ", "x", 0, 2},
        {" x", "", 1, 1},
        {"\xe4x", "\xe4", 1, 1},
        {"\xe4", "\xe5", 0, 0},
        {"1a", "1A", 1, 2},
        {"[", "{", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pText);
        std::string text = row.m_pText;
        // Valid for the empty text too: the address is then that of the terminator.
        char* cursor = &text[0];
        EXPECT_EQ(KOVSysLogSettings::MatchKeyword(&cursor, row.m_pKeyword), row.m_nResult);
        EXPECT_EQ(cursor - &text[0], row.m_nCursor);
        // Matching moves the cursor but writes nothing, so a caller can try one keyword after
        // another on the same text.
        EXPECT_EQ(text, row.m_pText);
    }
}

TEST(KOVSysLogParse, TokenizeSplitsInPlace)
{
    struct Row {
        const char* m_pText;
        const char* m_pDelimiters;
        std::vector<const char*> m_aTokens;
    };
    // Runs of delimiters, also at either end, give no empty tokens, and an empty delimiter set
    // returns the text whole. One literal is split after "\xff" because the "b" would otherwise be
    // read as another hex digit.
    const Row rows[] = {
        {",,a b;;c,", " ,;", {"a", "b", "c"}},
        {"abc", " ,;", {"abc"}},
        {"", " ,;", {}},
        {";;, ;", " ,;", {}},
        {"a\tb c", " ", {"a\tb", "c"}},
        {"a\xff\xff"
         "b\x80",
         "\xff",
         {"a", "b\x80"}},
        {"x:y", "", {"x:y"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pText);
        std::string text = row.m_pText;
        std::vector<std::string> tokens;
        // The first call passes the text and the later ones pass null to go on from where the last
        // token ended. That position is kept between calls, so two texts cannot be split in turns.
        for (char* token = KOVSysLogTokenize(row.m_pDelimiters, &text[0]); token;
             token = KOVSysLogTokenize(row.m_pDelimiters, nullptr)) {
            EXPECT_GE(token, &text[0]);
            // Below the end, not at it: a token always has at least one character.
            EXPECT_LT(token, &text[0] + text.size());
            tokens.push_back(token);
        }
        EXPECT_EQ(tokens, std::vector<std::string>(row.m_aTokens.begin(), row.m_aTokens.end()));
        // Once the text is used up, further calls find nothing.
        EXPECT_EQ(KOVSysLogTokenize(row.m_pDelimiters, nullptr), nullptr);
    }

    // The delimiter after a token becomes a terminator; the delimiters may change per call.
    char text[] = "a:b;c,d:e";
    EXPECT_STREQ(KOVSysLogTokenize(":", text), "a");
    // Goes on behind the terminator that replaced the first colon. The semicolon and comma stay in
    // the token, because this call does not name them as delimiters.
    EXPECT_STREQ(KOVSysLogTokenize(":", nullptr), "b;c,d");
    EXPECT_STREQ(KOVSysLogTokenize(":;,", nullptr), "e");
    EXPECT_EQ(KOVSysLogTokenize(":;,", nullptr), nullptr);
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("a\0b;c,d\0e", 9));

    char again[] = "p;q";
    // A text that is not null starts over and replaces the position kept from the text before.
    EXPECT_STREQ(KOVSysLogTokenize(";", again), "p");
    // No colon is left in the rest, so the token runs to the end of the text and the next call
    // finds nothing.
    EXPECT_STREQ(KOVSysLogTokenize(":", nullptr), "q");
    EXPECT_EQ(KOVSysLogTokenize(":", nullptr), nullptr);
}
