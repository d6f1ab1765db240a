// SPDX-License-Identifier: MIT
// The settings dump as the devices show it. Every line after the first is indented by ten
// blanks, and the devices print a run of line ends as one: the empty lines that the dump puts
// after a filter list do not show on any device.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"

#include <functional>
#include <regex>

namespace {

// Applies settings through the fixture, calls DumpSettings and compares the text that reaches the
// log file or the captured console with one assembled here from pieces. With odtsyslog on, time
// and paths become fixed placeholders, so OdtDump can build the whole text; without it,
// WithoutTimeStamp first replaces the one part that changes from run to run. The comparisons take
// the log file as a whole, which is why tests that dump more than once remove it in between.
typedef KOVSysLogConfig C;

// As wide as the tag "KOV-D-Sys ", which takes 10 characters, so that continued lines start below
// the text of the first.
const std::string I(10, ' ');

// Reproducible output, no location: the dump's own lines only.
const char kOdt[] = "quiet = 1\nodtsyslog = 1\nshowloc = 0\n";

std::string OdtDump(const std::string& devices, const std::string& files, const std::string& types,
                    const std::string& warning = "")
{
    return "KOV-D-Sys [ddd mmm dd hh:mm:ss 20YY]\n" + I + "Current Logmessage settings:\n" + I +
           "  Configuration file: <file>\n" + I + "  Use ODT output directory: off\n" + I +
           "  Print source location: off\n" + I + "  Enabled out devices: " + devices + "\n" +
           files + I + "  Enabled message types:" + types + "\n" + warning;
}

const std::string kUserlogLine = I + "  Userlogfile:         <file>\n";

// The console cuts the warning after 79 columns.
const std::string kWarning =
    I + "*** Warning: Logfile enabled but no file specified - use 'file' direc\n" + I + "tive\n";

// The local time stamp replaced by "[stamp]", once its shape has been checked.
std::string WithoutTimeStamp(const std::string& text)
{
    // Static, so that the expression is compiled once. A stamp such as [Mon Jan 01 09:05:00 2024]
    // matches; one of another shape stays in the text and makes the caller's comparison fail.
    static const std::regex stamp(
        "\\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\\]");
    // Replaces the first stamp only, so a second one would remain visible to the comparison.
    return std::regex_replace(text, stamp, "[stamp]", std::regex_constants::format_first_only);
}

}  // namespace

class KOVSysLogDump : public KOVSysLogTest {};

TEST_F(KOVSysLogDump, DumpListsTypesDevicesAndFilters)
{
    // In the filter case, error.deselect = -Zep:*:Shape is expected as "for Zep:*:Shape:*": the
    // minus turns the deselection into a selection, and absent parts are filled with "*". Error
    // has a list of its own and so does not show the all.deselect entry, which appears under Info
    // and Missing.
    const struct {
        const char* m_pLabel;
        const char* m_pSettings;
        std::string m_sExpected;
    } cases[] = {
        {"no types", "disable = missing\n", OdtDump("<none>", kUserlogLine, "<none>")},
        {"every device", "output = all\n",
         OdtDump("Console Debugout File ", I + "  Logfile:             <file>\n" + kUserlogLine,
                 "\n" + I + "    Missing for all")},
        // User types are never listed, whatever their flags.
        {"every type", "enable = all\n",
         OdtDump("<none>", kUserlogLine,
                 "\n" + I + "    Error for all\n" + I + "    Warning for all\n" + I +
                     "    Info for all\n" + I + "    Timing for all\n" + I + "    Debug for all\n" +
                     I + "    Enter for all\n" + I + "    Leave for all\n" + I +
                     "    Module for all\n" + I + "    Missing for all")},
        // A type's own list, and the all-types list under each type without one.
        {"filter lists",
         "enable = error, info\nerror.select = Gui:GuiMain\nerror.deselect = -Zep:*:Shape\n"
         "all.deselect = Zep:*:*:Draw\n",
         OdtDump("<none>", kUserlogLine,
                 "\n" + I + "    Error \n" + I + "      for Gui:GuiMain:*:*\n" + I +
                     "      for Zep:*:Shape:*\n" + I + "    Info \n" + I +
                     "      not Zep:*:*:Draw\n" + I + "    Missing \n" + I +
                     "      not Zep:*:*:Draw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        // Without this the text would still hold the dump of the case before, and the comparison
        // of the whole file would fail.
        KOVTest::Remove(m_sLogfile);
        ASSERT_EQ(Apply(std::string(kOdt) + c.m_pSettings), 0);
        EXPECT_EQ(KOVSysLogConfig::DumpSettings(), 0);
        EXPECT_EQ(LogText(), c.m_sExpected);
    }
}

TEST_F(KOVSysLogDump, DumpNeverListsUserTypes)
{
    ASSERT_EQ(Apply(std::string(kOdt) + "enable = error\n"), 0);
    // Here the user types are switched on one by one through the exported call rather than by
    // "enable = all"; the expected list still holds Error and Missing alone.
    KOVSysLogConfig::EnableMessageType(C::eUserError, 1);
    KOVSysLogConfig::EnableMessageType(C::eUserWarning, 1);
    KOVSysLogConfig::EnableMessageType(C::eUserInfo, 1);
    KOVSysLogConfig::DumpSettings();
    EXPECT_EQ(LogText(), OdtDump("<none>", kUserlogLine,
                                 "\n" + I + "    Error for all\n" + I + "    Missing for all"));
}

TEST_F(KOVSysLogDump, DumpWarnsLastAboutAFileDeviceWithoutName)
{
    // Without a log-file name the dump reaches the console only.
    ASSERT_EQ(Apply("odtsyslog = 1\nshowloc = 0\noutput = file\n"), 0);
    KOVSysLogConfig::SetLogfile("");
    KOVTest::StdoutCapture console;
    KOVSysLogConfig::DumpSettings();
    EXPECT_EQ(console.Finish(),
              OdtDump("File ", I + "  Logfile:             <file>\n" + kUserlogLine,
                      "\n" + I + "    Missing for all", kWarning));

    // Without reproducible output the line shows the empty name.
    ASSERT_EQ(Apply("showloc = 0\noutput = file\n"), 0);
    KOVSysLogConfig::SetLogfile("");
    // With this name empty too, the expected tail goes from the Logfile line straight to the
    // message types, without a Userlogfile line.
    KOVSysLogConfig::SetUserLogfile("");
    KOVTest::StdoutCapture plain;
    KOVSysLogConfig::DumpSettings();
    const std::string text = plain.Finish();
    // Only the end of the dump is compared, since its start carries the current time.
    const std::string tail = I + "  Enabled out devices: File \n" + I +
                             "  Logfile:             \n" + I + "  Enabled message types:\n" + I +
                             "    Missing for all\n" + kWarning;
    // Must stop the test when the dump is too short: the subtraction below is unsigned and would
    // wrap to a huge position, for which substr throws.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The first line shows a context that names just a framework and a module. The two empty names
// after them leave their separators behind, which gives "Sys::KOVSysLogging::::".
TEST_F(KOVSysLogDump, DumpShowsPathsAndTheTimeUnlessReproducible)
{
    ASSERT_EQ(Apply("quiet = 1\noutput = file\n"), 0);
    KOVSysLogConfig::DumpSettings();
    EXPECT_EQ(WithoutTimeStamp(LogText()),
              "KOV-D-Sys Sys::KOVSysLogging::::\n" + I + "[stamp]\n" + I +
                  "Current Logmessage settings:\n" + I +
                  "  Configuration file: " + KOVTest::TempPath("settings.cfg") + "\n" + I +
                  "  Use ODT output directory: off\n" + I + "  Print source location: on\n" + I +
                  "  Enabled out devices: File \n" + I + "  Logfile:             " + m_sLogfile +
                  "\n" + I + "  Userlogfile:         " + m_sUserLogfile + "\n" + I +
                  "  Enabled message types:\n" + I + "    Missing for all\n");
}

TEST_F(KOVSysLogDump, QuietKeepsTheDumpOffTheConsoleOnly)
{
    // The settings enable the console and not the file, yet the file is expected to hold the dump
    // in both rounds: quiet decides about the console copy alone.
    for (const int quiet : {1, 0}) {
        SCOPED_TRACE(quiet);
        KOVTest::Remove(m_sLogfile);
        ASSERT_EQ(Apply("quiet = " + std::to_string(quiet) +
                        "\nodtsyslog = 1\nshowloc = 0\noutput = console\n"),
                  0);
        const std::string dump =
            OdtDump("Console ", kUserlogLine, "\n" + I + "    Missing for all");
        KOVTest::StdoutCapture console;
        KOVSysLogConfig::DumpSettings();
        EXPECT_EQ(console.Finish(), quiet ? "" : dump);
        EXPECT_EQ(LogText(), dump);
    }
}

// A record with nothing but its defaults, no settings file read, and no file names.
TEST_F(KOVSysLogDump, DumpOfAFreshRecord)
{
    // The fixture's record is set aside and has to be back before the test ends, as later code
    // works through the same global pointer.
    KOVSysLogSettings* const saved = g_pSettings;
    g_pSettings = KOVSysNew<KOVSysLogSettings>();
    ASSERT_NE(g_pSettings, nullptr);
    KOVTest::StdoutCapture console;
    KOVSysLogConfig::DumpSettings();
    // The text and the flag are copied out while the fresh record still exists; after KOVSysDelete
    // neither the record nor its members may be touched.
    const std::string text = console.Finish();
    const int cfgRead = g_pSettings->m_bCfgRead;
    KOVSysDelete(g_pSettings);
    g_pSettings = saved;

    // A settings file read on the way would have filled in values, and the defaults expected below
    // would no longer be what is tested.
    EXPECT_EQ(cfgRead, 0);  // the dump reads no settings file
    EXPECT_EQ(WithoutTimeStamp(text),
              "KOV-D-Sys Sys::KOVSysLogging::::\n" + I + "[stamp]\n" + I +
                  "Current Logmessage settings:\n" + I + "  Configuration file: \n" + I +
                  "  Use ODT output directory: off\n" + I + "  Print source location: on\n" + I +
                  "  Enabled out devices: <none>\n" + I + "  Enabled message types:\n" + I +
                  "    Missing for all\n");
}

// The two markers are listed only when on, so that a dump without them reads as it always did.
TEST_F(KOVSysLogTest, DumpListsTheMarkersOnlyWhenOn)
{
    // The order is that of the dump, not of the settings: threadid is set before timestamp below,
    // but the time stamp is still expected first.
    const std::string markers =
        I + "  Time stamp on every message: on\n" + I + "  Thread marker: on\n";
    const std::string location = I + "  Print source location: off\n";
    ASSERT_EQ(Apply(std::string(kOdt) + "output = file\n"), 0);
    KOVSysLogConfig::DumpSettings();
    EXPECT_EQ(LogText().find(markers), std::string::npos);
    KOVTest::Remove(m_sLogfile);
    ASSERT_EQ(Apply(std::string(kOdt) + "output = file\nthreadid = 1\ntimestamp = 1\n"), 0);
    KOVSysLogConfig::DumpSettings();
    // Searching for the joined text also fixes the place of the markers, directly after the
    // location line.
    EXPECT_NE(LogText().find(location + markers), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("Scope duration"), std::string::npos);
    KOVTest::Remove(m_sLogfile);
    ASSERT_EQ(Apply(std::string(kOdt) + "output = file\ntimestamp = 2\nscopetime = 1\n"), 0);
    KOVSysLogConfig::DumpSettings();
    // The thread marker is off in this round, so the scope line has to follow the time stamp line
    // without a gap.
    EXPECT_NE(LogText().find(location + I + "  Time stamp on every message: on, microseconds\n" +
                             I + "  Scope duration on Leave lines: on\n"),
              std::string::npos)
        << LogText();
}

// The background writer is listed only when on.
TEST_F(KOVSysLogTest, DumpListsTheBackgroundWriterOnlyWhenOn)
{
    const std::string line = I + "  Written by a background thread: on\n";
    // The word "on" is accepted by Apply without an error but is expected to leave the writer off;
    // of the three values, just "1" switches it on.
    for (const char* value : {"0", "1", "on"}) {
        KOVTest::Remove(m_sLogfile);
        ASSERT_EQ(Apply(std::string(kOdt) + "output = file\nbackground = " + value + "\n"), 0);
        KOVSysLogConfig::DumpSettings();
        // With the writer on, the dump may still be queued when DumpSettings returns. Reading the
        // file before the flush could miss it.
        KOVSysLogFlushAll();
        EXPECT_EQ(LogText().find(line) != std::string::npos, *value == '1') << value << LogText();
    }
}
