// SPDX-License-Identifier: MIT
// kovlog, run as a child: what check shows against what an application sees at load, and
// explain against what the library emits.
#include "KOVSysLogTestFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

namespace {

// Runs the tool to its end as a child process and hands back its exit status, output and error
// text. The variables in env are set for that child alone, so a test that cares which settings
// file, temporary directory or default name the tool picks has to pass them here.
KOVTest::ChildResult Kovlog(const std::vector<std::string>& args,
                            const std::vector<KOVTest::EnvVar>& env = {})
{
    return KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), args, env);
}

// Puts the text in a file of that name in the test's temporary place and returns the path, which
// the tests also need for the expected output, since the tool quotes it. A second call with the
// same name replaces the file, so tests that need several settings at once give each its own name.
std::string Settings(const std::string& name, const std::string& text)
{
    const std::string path = KOVTest::TempPath(name);
    KOVTest::WriteText(path, text);
    return path;
}

// The settings dump under odtsyslog, as the library's own context prints it.
std::string Dump(const std::string& devices, const std::string& types)
{
    // The time and the configuration path are compared as fixed words, not as values that change
    // from run to run. The devices text goes in just as it is given, so a caller writes the blank
    // that follows a device name itself, as in "Console ", while the types text brings its own
    // indentation and line ends.
    return "KOV-D-Sys Sys::KOVSysLogging::::\n"
           "          [ddd mmm dd hh:mm:ss 20YY]\n"
           "          Current Logmessage settings:\n"
           "            Configuration file: <file>\n"
           "            Use ODT output directory: off\n"
           "            Print source location: on\n"
           "            Enabled out devices: " +
           devices +
           "\n"
           "            Enabled message types:\n" +
           types;
}

std::string LineNotice(const std::string& path, int line, const std::string& text)
{
    return "KOV-D-Sys <file>(<line>)\n           Sys::KOVSysLogging::::\n"
           "          Logmsg configfile: " +
           path + ", line " + std::to_string(line) +
           "\n"
           "          " +
           text + "\n";
}

// What check shows after the dump when no log file is named and the user log takes its
// default name in dir.
std::string FileStatus(const std::string& dir)
{
    // Holds only for a child whose temporary directory variables point to dir, because the default
    // name is built from that directory and the user's name. The caller must set them, or the tool
    // reports a path elsewhere.
    return "Log file: none named\nUser log: " + dir + KOVTest::Separator() + "Vardelix_" +
           KOVTest::UserName() + "_userlog.log (the default name): can be opened for appending\n";
}

// This warning names the file but no line, since it is about a directive that is absent. In the
// expected texts it comes after the warnings that belong to a line.
std::string NoOutputWarning(const std::string& cfg)
{
    return "Warning: " + cfg +
           ": no output directive: every device stays off, so no message is written anywhere "
           "(only the library's own notices reach the debugger channel)\n"
           "  Probably meant: an output directive, such as output = console, file\n";
}

// The debugger channel of an application started with these settings.
std::string AppDebugText(const std::vector<KOVTest::EnvVar>& env)
{
    // The helper program gets no arguments, so what differs between two calls comes from the
    // environment, above all from KOVLOGCFG. The result is what the library shows at load, the
    // reference that the check command is held against.
    return KOVTest::RunChild(KOVTest::ProgramPath("kovtest_hello"), {}, env).DebugText();
}

}  // namespace

// Each row is run twice: first an application is started with the settings and its debugger
// channel compared with the expected text, then the tool must print that same text, followed by
// the dump if the application did not show it, the state of the files and the warnings.
TEST(KOVSysLogTool, CheckShowsTheReadAsTheApplicationSeesItThenTheDump)
{
    // Without quiet, odtsyslog makes the application print the dump itself at load. The row for
    // this file therefore expects nothing added by the tool, which catches a dump shown twice.
    const std::string clean =
        Settings("clean.cfg", "odtsyslog = 1\nenable = info\noutput = console\n"
                              "info.select = Geo:GeoMesh:*:*\n");
    const std::string quiet = Settings("quiet.cfg", "quiet = 1\nodtsyslog = 1\n");
    const std::string bad = Settings("bad.cfg", "quiet = 1\nodtsyslog = 1\nbogus = 1\n"
                                                "enable = info, foo\n");
    // Info has a filter list here, so its pattern follows on a line of its own and the type word
    // keeps a blank behind it. Missing is listed in all three dumps although none of the settings
    // texts enables it.
    const std::string cleanDump =
        Dump("Console ", "              Info \n                for Geo:GeoMesh:*:*\n"
                         "              Missing for all\n");
    const std::string defaultDump = Dump("<none>", "              Missing for all\n");
    const std::string badDump = Dump("<none>", "              Info for all\n"
                                               "              Missing for all\n");
    const std::string badNotices = LineNotice(bad, 3, "Unknown key \"bogus = 1\" - ignored.") +
                                   LineNotice(bad, 4, "Invalid key \"foo\" - ignored.");
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sEnvCfg;    // KOVLOGCFG of the tool
        std::string m_sAppCfg;    // the settings an application starts with
        std::string m_sAppSees;   // what it shows on its debugger channel at load
        std::string m_sToolAdds;  // what the tool shows after that
        int m_nExit;
    };
    // Where a row passes a file, KOVLOGCFG of the tool names a different one with different
    // output. If the tool read the variable instead of its argument, the row for clean would show
    // the notices of bad, and the other way round.
    const Case cases[] = {
        // The file's own dump; nothing of the settings that KOVLOGCFG names.
        {{"check", clean}, bad, clean, cleanDump, "", 0},
        // Quiet: the application sees nothing, the tool still shows the dump.
        {{"check", quiet}, bad, quiet, "", defaultDump, 0},
        {{"check", bad}, clean, bad, badNotices, badDump, 1},
        // Without a file: the library's own search, here KOVLOGCFG.
        {{"check"}, bad, bad, badNotices, badDump, 1},
    };
    // The settings name no user log, so the tool reports the default name. Pointing both TMP and
    // TEMP to a directory made for this test gives that name a known beginning, on which
    // FileStatus relies.
    const std::string dir = KOVTest::TempPath("check_tmp");
    KOVTest::MakeDir(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_aArgs.back());
        // Comparing the application with the constant first keeps the two sides apart: if the
        // library's wording changes, this comparison fails, not just the one of the tool further
        // down.
        const std::string appSees = AppDebugText({KOVTest::Set("KOVLOGCFG", c.m_sAppCfg)});
        EXPECT_EQ(appSees, c.m_sAppSees);
        KOVTest::ChildResult tool =
            Kovlog(c.m_aArgs, {KOVTest::Set("KOVLOGCFG", c.m_sEnvCfg), KOVTest::Set("TMP", dir),
                               KOVTest::Set("TEMP", dir)});
        // The status tells whether every line of the settings was accepted: 0 for clean and quiet,
        // 1 for both rows that read bad. The warning about absent output leaves it alone, as the
        // row for quiet shows.
        EXPECT_EQ(tool.m_nExit, c.m_nExit);
        // After what the application sees: the files, the warning of the bad list word, and
        // the warnings of files without output.
        const std::string badWord =
            c.m_sAppCfg != bad
                ? ""
                : "Warning: " + bad +
                      ", line 4: 'foo' is not a type word: the list ends there, so only the "
                      "words before it take effect (info); the library's notice names only "
                      "'foo', as an invalid key\n  Probably meant: one of the type words: info "
                      "timing warning error debug enter leave module missing all usererror "
                      "userwarning userinfo user\n";
        // Three outcomes follow from the file that is read: clean names an output and has no
        // warning, quiet has only the one about output, and bad has the list word first and the
        // output warning after it.
        const std::string warnings =
            c.m_sAppCfg == clean ? "" : badWord + NoOutputWarning(c.m_sAppCfg);
        // Comparing the whole output, not parts of it, pins the order of the sections and shows
        // that nothing else is printed between or after them.
        EXPECT_EQ(tool.m_sOut, c.m_sAppSees + c.m_sToolAdds + FileStatus(dir) + warnings);
        EXPECT_EQ(tool.m_sErr, "");
    }
}

TEST(KOVSysLogTool, CheckShowsTheLogfileBoundAndTheCrashRecordOnlyWhenSet)
{
    // The size is given with a unit and shown in bytes: 1M is 1024 times 1024, which makes the
    // 1048576 expected below. The two backups are shown on the same line of the dump.
    const std::string bounded =
        Settings("bounded.cfg", "quiet = 1\nodtsyslog = 1\noutput = file\n"
                                "logfilemaxsize = 1M\nlogfilebackups = 2\ncrashlog = 1\n");
    const KOVTest::ChildResult tool = Kovlog({"check", bounded}, {});
    EXPECT_EQ(tool.m_nExit, 0);
    EXPECT_NE(tool.m_sOut.find("\n            Logfile:             <file>\n"
                               "            Logfile size bound:  1048576 bytes, 2 backups\n"),
              std::string::npos)
        << tool.m_sOut;
    EXPECT_NE(tool.m_sOut.find("\n            Crash record: on\n"), std::string::npos);

    // The file device is on here as well, so the only difference that matters is that no bound and
    // no crash record are set. The dump is shown even though odtsyslog is not, and must then leave
    // out both entries.
    const std::string unbounded = Settings("unbounded.cfg", "quiet = 1\noutput = file\n");
    const KOVTest::ChildResult plain = Kovlog({"check", unbounded}, {});
    EXPECT_EQ(plain.m_sOut.find("size bound"), std::string::npos) << plain.m_sOut;
    EXPECT_EQ(plain.m_sOut.find("Crash record"), std::string::npos);
}

TEST(KOVSysLogTool, CheckOfAMissingFileShowsTheFallbackNotice)
{
    const std::string missing = KOVTest::TempPath("missing.cfg");
    const std::string dir = KOVTest::TempPath("fallback");
    KOVTest::MakeDir(dir);
    // The application gets the missing path through KOVLOGCFG, the tool gets it as an argument.
    // Both use the same directory for TMP, so that what the fallback derives from it is the same
    // in the two outputs.
    const std::vector<KOVTest::EnvVar> env = {KOVTest::Set("KOVLOGCFG", missing),
                                              KOVTest::Set("TMP", dir)};
    const std::string notice = AppDebugText(env);
    // This has to stop the test on failure. With an empty notice the comparison of the tool's
    // first characters below would hold for whatever the tool prints.
    ASSERT_NE(notice.find("Logmsg configfile: " + missing + "\n          No configfile found.\n"),
              std::string::npos);

    KOVTest::ChildResult tool = Kovlog({"check", missing}, {KOVTest::Set("TMP", dir)});
    EXPECT_EQ(tool.m_nExit, 1);
    // Also an ASSERT, because the next line cuts the output at the length of the notice: substr
    // throws when the position lies behind the end of the string.
    ASSERT_EQ(tool.m_sOut.substr(0, notice.size()), notice);
    const std::string dump = tool.m_sOut.substr(notice.size());
    EXPECT_EQ(dump.rfind("KOV-D-Sys Sys::KOVSysLogging::::\n          [", 0), 0u) << dump;
    // No file was read, so the dump leaves the configuration name empty. The settings in force are
    // then the fallback ones, with Error and Missing enabled for all sources.
    EXPECT_NE(dump.find("            Configuration file: \n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("              Error for all\n              Missing for all\n"),
              std::string::npos)
        << dump;
}

// Status 2 is kept apart from status 1, with which check reports a line that was not accepted and
// explain a message that is not emitted. A script can so tell a wrong call from a negative answer.
TEST(KOVSysLogTool, UsageErrorsExitWithTwo)
{
    const std::string clean = Settings("usage.cfg", "quiet = 1\n");
    const std::string missing = KOVTest::TempPath("no-such.cfg");
    const std::string hint = "\nTry 'kovlog --help'.\n";
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sErr;
    };
    // A settings file that cannot be read is a usage error for explain, while check of a missing
    // file shows the fallback and ends with 1. A source needs exactly four fields: three and five
    // are both refused, but a field may be empty, as other tests here use.
    const Case cases[] = {
        {{}, "kovlog: a command is needed"},
        {{"frobnicate"}, "kovlog: unknown command 'frobnicate'"},
        {{"check", clean, clean}, "kovlog: check takes at most one settings file"},
        {{"check", "--quiet"}, "kovlog: unknown option '--quiet'"},
        {{"explain", "info"}, "kovlog: explain needs a message type and a source"},
        {{"explain", "--config"}, "kovlog: --config needs a settings file"},
        {{"explain", "--config", missing, "info", "A:B:C:D"},
         "kovlog: cannot read settings file '" + missing + "'"},
        {{"explain", "--config", clean, "fatal", "A:B:C:D"},
         "kovlog: unknown message type 'fatal'"},
        {{"explain", "--config", clean, "info", "A:B:C"},
         "kovlog: bad source 'A:B:C': expected FRAMEWORK:MODULE:CLASS:FUNCTION"},
        {{"explain", "--config", clean, "info", "A:B:C:D:E"},
         "kovlog: bad source 'A:B:C:D:E': expected FRAMEWORK:MODULE:CLASS:FUNCTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sErr);
        KOVTest::ChildResult tool = Kovlog(c.m_aArgs);
        EXPECT_EQ(tool.m_nExit, 2);
        // Nothing may reach the standard output on a usage error, so that whoever reads the answer
        // from a pipe does not take an error text for one.
        EXPECT_EQ(tool.m_sOut, "");
        EXPECT_EQ(tool.m_sErr, c.m_sErr + hint);
    }
}

TEST(KOVSysLogTool, HelpAndVersion)
{
    KOVTest::ChildResult help = Kovlog({"--help"});
    EXPECT_EQ(help.m_nExit, 0);
    // rfind with position 0 looks only at the very beginning, so a result of 0 means that the text
    // starts with this line. What follows it is left open here.
    EXPECT_EQ(help.m_sOut.rfind("Usage: kovlog check [--strict] [FILE]\n", 0), 0u);
    KOVTest::ChildResult version = Kovlog({"--version"});
    EXPECT_EQ(version.m_nExit, 0);
    EXPECT_EQ(version.m_sOut, std::string("kovlog ") + KOVSYSLOG_TEST_VERSION + "\n");
}

TEST(KOVSysLogTool, EveryCommandAnswersHelpWithItsUsageAndParagraph)
{
    // The option is honoured wherever it stands and whatever else is incomplete: the html row has
    // an -o without a name after it, and the grep, explain and trace rows lack the arguments those
    // commands need. Each row has at least two words, which the trace text below depends on.
    const struct {
        std::vector<std::string> m_aArgs;
        std::string m_sUsage;
    } cases[] = {
        {{"check", "--help"}, "kovlog check [--strict] [FILE]"},
        {{"check", "--strict", "--help"}, "kovlog check [--strict] [FILE]"},
        {{"explain", "--help"},
         "kovlog explain [--config FILE] TYPE FRAMEWORK:MODULE:CLASS:FUNCTION"},
        {{"explain", "info", "--help"},
         "kovlog explain [--config FILE] TYPE FRAMEWORK:MODULE:CLASS:FUNCTION"},
        {{"read", "--help"}, "kovlog read [--follow [--idle N]] LOG..."},
        {{"grep", "--type", "error", "--help"},
         "kovlog grep [--type WORDS] [--source ITEMS] [--text REGEX] [--follow] LOG..."},
        {{"tree", "--help"}, "kovlog tree [--depth N] [--thread N] [--time] [--sort time] LOG..."},
        {{"html", "--help", "-o"}, "kovlog html LOG... -o REPORT.html"},
        {{"trace", "--help"}, "kovlog trace LOG... -o TRACE.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_aArgs[0] + " " + c.m_aArgs[1]);
        const KOVTest::ChildResult help = Kovlog(c.m_aArgs);
        EXPECT_EQ(help.m_nExit, 0);
        EXPECT_EQ(help.m_sErr, "");
        // The paragraph begins with the command's name filled up with blanks to nine columns:
        // check gets four, explain gets two. A command name of more than nine characters would
        // make the subtraction wrap around and the string constructor throw.
        const std::string opening = c.m_aArgs[0] + std::string(9 - c.m_aArgs[0].size(), ' ');
        EXPECT_EQ(help.m_sOut.rfind("Usage: " + c.m_sUsage + "\n\n" + opening, 0), 0u)
            << help.m_sOut;
        const std::string closing = "\n\nExit status 2: a usage error; 3: the tool itself failed.\n";
        // Guards the subtraction in the next line: with an output shorter than the closing text
        // the unsigned difference would wrap around and substr would throw instead of the test
        // reporting a failure.
        ASSERT_GE(help.m_sOut.size(), closing.size());
        EXPECT_EQ(help.m_sOut.substr(help.m_sOut.size() - closing.size()), closing);
        // Only the command's own paragraph: no other command's.
        for (const std::string other : {"check    ", "explain  ", "read     ", "tree     "}) {
            // Only the command's own paragraph may begin like this, so its entry is passed over.
            // For grep, html and trace none of the four entries is their own, and all of them must
            // be absent.
            if (other != opening) {
                EXPECT_EQ(help.m_sOut.find("\n" + other), std::string::npos) << other;
            }
        }
    }
}

namespace {

// The devices of the answer, each file with its name.
std::set<std::string> AnsweredDevices(const std::string& answer)
{
    // Reads the answer line by line and turns it into the same words that EmittedDevices builds,
    // so the two sets can be compared directly. "  Devices: Console File a.log" gives "Console"
    // and "File a.log"; the order and repeated names are lost in the set.
    std::set<std::string> devices;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        // The prefix is 12 characters long and the rest of the line is the name. The word User in
        // front keeps this entry apart from the log file, even if both had the same path.
        if (line.rfind("  User log: ", 0) == 0)
            devices.insert("User " + line.substr(12));
        if (line.rfind("  Devices: ", 0) != 0)
            continue;
        std::istringstream words(line.substr(11));
        for (std::string word; words >> word;) {
            // The word File takes the next word as its name, so a path with a blank in it would be
            // cut short here. Words that name no device, such as the one for none or the remark on
            // fixed routing, match neither branch and are dropped.
            if (word == "Console" || word == "Debugout")
                devices.insert(word);
            else if (word == "File" && words >> word)
                devices.insert("File " + word);
        }
    }
    return devices;
}

// Where the helper's message shows up when an application emits it under these settings.
std::set<std::string> EmittedDevices(const std::string& cfg, int type, const std::string& source,
                                     const std::string& logfile, const std::string& userLogfile)
{
    // The helper takes the type as a number and then the four names of the source, so the vector
    // must end up with five entries.
    std::vector<std::string> args = {std::to_string(type)};
    // getline gives no last field when the text ends right after a separator. With the extra colon
    // "Net:Core::" yields Net, Core and two empty fields, four in all; without it only one empty
    // field would come out.
    std::istringstream fields(source + ":");
    for (std::string field; std::getline(fields, field, ':');)
        args.push_back(field);
    // Fills up a source that was given with fewer than four fields, so that the helper gets the
    // same number of arguments each time.
    while (args.size() < 5)
        args.push_back("");
    // The rows of a table share these two files. What an earlier run left in them would contain
    // the marker too and count as written by this one.
    KOVTest::Remove(logfile);
    KOVTest::Remove(userLogfile);
    KOVTest::ChildResult app = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_tool_emit"), args,
                                                 {KOVTest::Set("KOVLOGCFG", cfg)});
    // Each device is asked only whether the text is there at all. How often it occurs or how it is
    // laid out does not matter to the comparison with the tool's answer.
    const std::string marker = "emitted-by-the-helper";
    std::set<std::string> devices;
    if (app.m_sOut.find(marker) != std::string::npos)
        devices.insert("Console");
    if (app.DebugText().find(marker) != std::string::npos)
        devices.insert("Debugout");
    if (KOVTest::ReadText(logfile).find(marker) != std::string::npos)
        devices.insert("File " + logfile);
    if (KOVTest::ReadText(userLogfile).find(marker) != std::string::npos)
        devices.insert("User " + userLogfile);
    return devices;
}

}  // namespace

// Each answer is checked twice: its wording against the table, and its devices against a real
// application that emits such a message under the same settings. The second check fails when the
// tool's reasoning and the library drift apart, even if the table agrees with the tool.
TEST(KOVSysLogTool, ExplainNamesTheDecisionAndAgreesWithTheLibrary)
{
    typedef KOVSysLogConfig C;
    const std::string log = KOVTest::TempPath("explain.log");
    const std::string userLog = KOVTest::TempPath("explain_user.log");
    // The Info list has two nodes, one that selects a module of Geo and one that excludes the rest
    // of Geo, and the order decides because the first match counts. The list for all types has
    // only Net, and serves the types that have no list of their own.
    const std::string filtered = Settings(
        "filtered.cfg", "quiet = 1\nenable = all\ndisable = enter, leave, module\noutput = all\n"
                        "file = " +
                            log + "\nuserlogfile = " + userLog +
                            "\n"
                            "info.select = Geo:GeoMesh:*:*, -Geo:*:*:*\nall.select = Net:*:*:*\n");
    // Not quiet, and without a log file. Together with the quiet filtered settings this shows both
    // forms of the fixed routing: a Missing message goes to the console and the debugger here, but
    // to the debugger and the log file there.
    const std::string plain = Settings("plain.cfg", "enable = info\noutput = console\n");
    const std::string all = "Console Debugout File " + log;
    // The type is held in three forms: the word given to the tool, the number for the helper that
    // emits, and the name the tool answers with. The word may differ from the name in case, as
    // INFO and Info do.
    struct Case {
        std::string m_sCfg;
        std::string m_sType;  // as given to the tool
        int m_nType;
        std::string m_sLabel;  // as the tool names it
        std::string m_sSource;
        std::string m_sAnswer;  // the verdict, after "TYPE from SOURCE: "
        std::string m_sReason;
        std::string m_sDevices;
    };
    // For geo:Other:Shape: the first Info node fails on the module, and the second, an exclusion
    // of Geo, matches despite the small letter, so the message is not emitted. A user message that
    // is emitted goes to the ordinary devices and to the user log, which is why its devices text
    // runs on to a second line.
    const Case cases[] = {
        {filtered, "enter", C::eEnter, "Enter", "Geo:GeoMesh:Shape:Draw", "not emitted",
         "the type Enter is disabled", "<none>"},
        {plain, "INFO", C::eInfo, "Info", "X:Y:Z:W", "emitted",
         "no filter list applies: neither Info nor all types have one", "Console"},
        {filtered, "info", C::eInfo, "Info", "Geo:GeoMesh:Shape:Draw", "emitted",
         "node 1 of the Info list is the first that matches: for Geo:GeoMesh:*:*", all},
        {filtered, "Info", C::eInfo, "Info", "geo:Other:Shape:", "not emitted",
         "node 2 of the Info list is the first that matches: not Geo:*:*:*", "<none>"},
        // The all-types list would take Net; a type with a list of its own never asks it.
        {filtered, "info", C::eInfo, "Info", "Net:Core:Socket:Open", "not emitted",
         "no node of the Info list matches (2 nodes)", "<none>"},
        {filtered, "warning", C::eWarning, "Warning", "Net:Core:Socket:Open", "emitted",
         "node 1 of the all-types list (Warning has no list of its own) is the first that "
         "matches: for Net:*:*:*",
         all},
        {filtered, "timing", C::eTiming, "Timing", "X:Y:Z:W", "not emitted",
         "no node of the all-types list (Timing has no list of its own) matches (1 node)",
         "<none>"},
        {filtered, "Unserinfo", C::eUserInfo, "Unserinfo", "Net:Core::", "emitted",
         "node 1 of the all-types list (Unserinfo has no list of its own) is the first that "
         "matches: for Net:*:*:*",
         all + "\n  User log: " + userLog},
        {filtered, "debug", C::eDebug, "Debug", "Net:Core:Socket:Open", "not emitted",
         "Debug messages are never emitted", "<none>"},
        {filtered, "internal", C::eInternal, "Internal", "X:Y:Z:W", "emitted",
         "library notices are always emitted", "Debugout File " + log + " (fixed routing, quiet)"},
        {filtered, "missing", C::eMissing, "Missing", "Net:Core:Socket:Open", "emitted",
         "node 1 of the all-types list (Missing has no list of its own) is the first that "
         "matches: for Net:*:*:*",
         "Debugout File " + log + " (fixed routing, quiet)"},
        {plain, "missing", C::eMissing, "Missing", "X:Y:Z:W", "emitted",
         "no filter list applies: neither Missing nor all types have one",
         "Console Debugout (fixed routing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sType + " " + c.m_sSource);
        KOVTest::ChildResult tool =
            Kovlog({"explain", "--config", c.m_sCfg, c.m_sType, c.m_sSource});
        // The exit status repeats the verdict, 0 for emitted and 1 for not emitted, so a script
        // needs no parsing.
        EXPECT_EQ(tool.m_nExit, c.m_sAnswer == "emitted" ? 0 : 1);
        EXPECT_EQ(tool.m_sOut, c.m_sLabel + " from " + c.m_sSource + ": " + c.m_sAnswer +
                                   "\n  Settings: " + c.m_sCfg + "\n  Reason: " + c.m_sReason +
                                   "\n  Devices: " + c.m_sDevices + "\n");
        // Here the sets must be equal, not just overlap: a device that the tool claims but the
        // message does not reach fails as much as one it forgets. For a message that is not
        // emitted both sets are empty.
        EXPECT_EQ(AnsweredDevices(tool.m_sOut),
                  EmittedDevices(c.m_sCfg, c.m_nType, c.m_sSource, log, userLog));
    }
}

TEST(KOVSysLogTool, ExplainReportsTheNamesAfterTheAliases)
{
    // The only node names the module as it is called after the alias. The source given below uses
    // the other name, so it can be emitted only if the filter looks at the name after the alias
    // has been applied; class and function stay as they were given.
    const std::string cfg = Settings("alias.cfg", "quiet = 1\nenable = info\noutput = console\n"
                                                  "info.select = Sys:KOVSysLogging:*:*\n");
    KOVTest::ChildResult tool =
        Kovlog({"explain", "--config", cfg, "info", "Zep:KOVZepSyslogTest:A:f"});
    EXPECT_EQ(tool.m_nExit, 0);
    EXPECT_EQ(tool.m_sOut, "Info from Zep:KOVZepSyslogTest:A:f: emitted\n"
                           "  Reported as: Sys:KOVSysLogging:A:f\n"
                           "  Settings: " +
                               cfg +
                               "\n"
                               "  Reason: node 1 of the Info list is the first that matches: "
                               "for Sys:KOVSysLogging:*:*\n"
                               "  Devices: Console\n");
}

TEST(KOVSysLogTool, CheckKnowsTheMarkerDirectives)
{
    const std::string path =
        Settings("markers.cfg", "odtsyslog = 1\nthreadid = 1\ntimestamp = 1\noutput = console\n");
    const KOVTest::ChildResult child = Kovlog({"check", path});
    EXPECT_EQ(child.m_nExit, 0) << child.m_sOut << child.m_sErr;
    // The three entries are searched as one piece of text, so the test also fixes their order and
    // that nothing stands between them.
    EXPECT_NE(child.m_sOut.find("Print source location: on\n"
                                "            Time stamp on every message: on\n"
                                "            Thread marker: on\n"),
              std::string::npos)
        << child.m_sOut;
}

namespace {

// Counts line ends, so a last line without one would not be counted. The number is compared with
// the line count that the tool states for the notices it shows.
int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Repeats the line as it is, so the caller supplies the line end. A count of 0 gives an empty
// text.
std::string Lines(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

}  // namespace

// Checking settings that clear the log file leaves the log as it is, and checking without a
// settings file creates no default file: what the library would write is shown instead.
TEST(KOVSysLogTool, CheckAndExplainWriteNoFile)
{
    // The test works in directories of its own, so that a file which appears there can only come
    // from the runs below. The first half uses named log files, the second half the default names.
    const std::string dir = KOVTest::TempPath("nofile");
    KOVTest::MakeDir(dir);
    const std::string sep(1, KOVTest::Separator());
    const std::string log = dir + sep + "app.log";
    const std::string userLog = dir + sep + "user.log";
    // The old content must come back unchanged after the commands have run. Settings that ask for
    // a cleared log make any real opening by the library visible at once.
    const std::string old = Lines("an old line\n", 106);
    KOVTest::WriteText(log, old);
    const std::string cfg = Settings(
        "clears.cfg", "odtsyslog = 1\nlogfilemode = clear\nfile = " + log +
                          "\noutput = file\nuserlogfile = " + userLog + "\nenable = all\nbogus\n");
    KOVTest::ChildResult tool = Kovlog({"check", cfg});
    EXPECT_EQ(tool.m_nExit, 1);
    // Splits the output into the notices and the state of the files. The dump writes its own entry
    // as one word, Logfile, so this search does not stop there.
    const std::size_t status = tool.m_sOut.find("Log file: ");
    ASSERT_NE(status, std::string::npos) << tool.m_sOut;
    // The number of lines is taken from the output itself: whatever the tool shows before this
    // point is what the library would write to the log at load. A change in the dump therefore
    // needs no change here, as long as the two agree.
    EXPECT_EQ(tool.m_sOut.substr(status),
              "Log file: " + log + ": can be opened for appending; the read at load empties it " +
                  "and writes " + std::to_string(LineCount(tool.m_sOut.substr(0, status))) +
                  " lines (the notices above)\nUser log: " + userLog +
                  ": can be opened for appending\n");
    // A user error is wanted under these settings and would go to the log file as well as to the
    // user log, so this is the call most likely to touch either. Both are looked at right after
    // it.
    tool = Kovlog({"explain", "--config", cfg, "usererror", "App:Main:Window:Show"});
    EXPECT_EQ(tool.m_nExit, 0);
    EXPECT_EQ(KOVTest::ReadText(log), old);
    EXPECT_FALSE(KOVTest::Exists(userLog));

    const std::string empty = KOVTest::TempPath("nofile_tmp");
    KOVTest::MakeDir(empty);
    const std::string missing = KOVTest::TempPath("nofile_missing.cfg");
    const std::string defaultLog = empty + sep + "Vardelix_" + KOVTest::UserName() + ".log";
    // The directory is still empty, so the default log does not exist yet and the tool speaks only
    // of emptying it. After the run neither default name may be there.
    tool = Kovlog({"check", missing}, {KOVTest::Set("TMP", empty), KOVTest::Set("TEMP", empty)});
    EXPECT_EQ(tool.m_nExit, 1);
    EXPECT_NE(tool.m_sOut.find("Log file: " + defaultLog +
                               ": can be opened for appending; the read at load empties it"),
              std::string::npos)
        << tool.m_sOut;
    EXPECT_FALSE(KOVTest::Exists(defaultLog));
    EXPECT_FALSE(KOVTest::Exists(empty + sep + "Vardelix_" + KOVTest::UserName() + "_userlog.log"));

    // An application would keep the last run's default log as NAME.1 first; check renames
    // nothing.
    KOVTest::WriteText(defaultLog, old);
    // The same call as before, but now the default log has content. The answer must change to say
    // that the content would be kept under the name with .1 behind it, while the file keeps its
    // text and no such backup appears.
    tool = Kovlog({"check", missing}, {KOVTest::Set("TMP", empty), KOVTest::Set("TEMP", empty)});
    EXPECT_NE(tool.m_sOut.find("Log file: " + defaultLog +
                               ": can be opened for appending; the read at load keeps what it "
                               "holds as " +
                               defaultLog + ".1, empties it"),
              std::string::npos)
        << tool.m_sOut;
    EXPECT_EQ(KOVTest::ReadText(defaultLog), old);
    EXPECT_FALSE(KOVTest::Exists(defaultLog + ".1"));
}

TEST(KOVSysLogTool, CheckAndExplainTellWhyAFileCannotBeOpened)
{
    const std::string sep(1, KOVTest::Separator());
    // The two directories are named but not made by this test, so opening a file in them fails
    // because the path does not exist, and each has a name of its own to tell the two reports
    // apart.
    const std::string log = KOVTest::TempPath("gone") + sep + "x.log";
    const std::string userLog = KOVTest::TempPath("gone_too") + sep + "u.log";
    const std::string cfg = Settings(
        "unopenable.cfg", "quiet = 1\nenable = error\noutput = console, file\nfile = " + log +
                              "\nuserlogfile = " + userLog + "\n");
    // The wording comes from the C library and differs between platforms, so the expected text
    // asks for it in place of spelling it out.
    const std::string reason = std::strerror(ENOENT);
    KOVTest::ChildResult tool = Kovlog({"check", cfg});
    // A log that cannot be opened does not change the status: every line of the settings was
    // accepted, and that is what the status tells.
    EXPECT_EQ(tool.m_nExit, 0);
    EXPECT_NE(tool.m_sOut.find("Log file: " + log + ": cannot be opened for appending: " + reason +
                               "\nUser log: " + userLog +
                               ": cannot be opened for appending: " + reason + "\n"),
              std::string::npos)
        << tool.m_sOut;
    // The message would reach the console; the log file is not claimed.
    tool = Kovlog({"explain", "--config", cfg, "error", "App:Main:Window:Show"});
    // The file device is switched on but is left out of the devices, since nothing would arrive
    // there, and the cause follows on a line of its own. The user log is not mentioned, because an
    // error is not a user message.
    EXPECT_EQ(tool.m_sOut, "Error from App:Main:Window:Show: emitted\n  Settings: " + cfg +
                               "\n  Reason: no filter list applies: neither Error nor all types "
                               "have one\n  Devices: Console\n  Log file: " +
                               log + " cannot be opened for appending: " + reason + "\n");
}

// Lines the library reads as written but that most likely mean something else: a warning
// each, with the line, what the library does and what was probably meant.
TEST(KOVSysLogTool, CheckWarnsOfSettingsTraps)
{
    const std::string sep(1, KOVTest::Separator());
    const std::string log = KOVTest::TempPath("traps.log");
    const std::string traps = Settings(
        "traps.cfg", "quiet = yes\nshowloc = on\nfile = " + log +
                         " ; the log\ninfo.select = ALL\nwarning.select = ,,,;;;\n"
                         "error.deselect = Net:*:*:*\ndebug.select = App:Net:net::Connection:*\n"
                         "output = console, file\nuseODTdir = off\ntimestamp = yes\n");
    const std::string unwritten = Settings("unwritten.cfg", "enable = info\nfile = " + log + "\n");
    const std::string clean = Settings("clean_traps.cfg", "quiet = 1\noutput = console\n");
    const std::string expected =
        "Warning: " + traps +
        ", line 1: quiet = yes is read as 0 (off): a value that does not begin with a number "
        "counts as 0\n  Probably meant: quiet = 1\n"
        "Warning: " +
        traps +
        ", line 2: showloc = on is read as 0 (off): a value that does not begin with a number "
        "counts as 0\n  Probably meant: showloc = 1\n"
        "Warning: " +
        traps + ", line 3: the name is '" + log +
        " ; the log': a \";\" after a value is part of it, comments stand on lines of their "
        "own\n  Probably meant: file = " +
        log + "\nWarning: " + traps +
        ", line 4: info.select = ALL is read as an item: a node for a framework named ALL, "
        "which no other source matches (only the lower-case word all empties a list)\n"
        "  Probably meant: info.select = all\n"
        "Warning: " +
        traps +
        ", line 5: the list gets a node with the pattern ',,,', which matches no source\n"
        "  Probably meant: items of the form framework:module:class:function, separated by "
        "\";\" or \",\"\n"
        "Warning: " +
        traps +
        ", line 6: the error list only deselects: every error message is dropped, since a "
        "source that no node selects is not wanted\n"
        "  Probably meant: a select node for every other source behind it: error.select = "
        "*:*:*:*\n"
        "Warning: " +
        traps +
        ", line 7: the item 'App:Net:net::Connection:*' has 5 fields: its first four make one "
        "node, and '*' is read as a new item\n"
        "  Probably meant: one item of four fields, framework:module:class:function\n"
        "Warning: " +
        traps +
        ", line 10: timestamp = yes is read as 0 (off): a value that does not begin with a "
        "number counts as 0\n  Probably meant: timestamp = 1\n";
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sWarnings;
        int m_nExit;
    };
    // Under --strict a warning is enough for status 1, while the same file without it gives 0,
    // since the library accepts every line. The option may stand before or after the file, and a
    // file without warnings passes with it.
    const Case cases[] = {
        {{"check", traps}, expected, 0},
        {{"check", "--strict", traps}, expected, 1},
        {{"check", unwritten, "--strict"},
         "Warning: " + unwritten +
             ", line 2: the log file is named, but the file device is off: messages do not "
             "reach it (only the library's own notices do)\n"
             "  Probably meant: the word file in the output directive, such as output = file\n" +
             NoOutputWarning(unwritten),
         1},
        {{"check", "--strict", clean}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_aArgs[1] + " " + c.m_aArgs.back());
        const KOVTest::ChildResult tool = Kovlog(c.m_aArgs);
        EXPECT_EQ(tool.m_nExit, c.m_nExit);
        // The warnings are the last part of the output, so everything from the first one to the
        // end is compared. That makes an extra warning fail as well, and a file without any must
        // give an empty text.
        const std::size_t first = tool.m_sOut.find("Warning: ");
        EXPECT_EQ(first == std::string::npos ? "" : tool.m_sOut.substr(first), c.m_sWarnings);
    }
}

// Each trap that the library's own parser meets, told with its line, what the library does
// and what was probably meant: --strict fails on every one, and without it the exit status
// still only tells whether every line was accepted.
TEST(KOVSysLogTool, CheckWarnsOfEachTrapThatTheParserMeets)
{
    // The status without --strict separates two kinds of trap: 1 where the library rejects
    // something on the line, 0 where it takes the line but reads it in another way than was
    // probably meant.
    struct Case {
        const char* m_pLine;
        std::string m_sDoes;
        std::string m_sMeant;
        int m_nExit;  // without --strict
    };
    // Two rows show the difference: logfilebackups = 1000 is lowered to 999 and accepted, so the
    // status is 0, while logfilebackups = many is ignored as no count and gives 1.
    const Case cases[] = {
        {"enable = info, eror, warning",
         "'eror' is not a type word: the list ends there, so only the words before it take "
         "effect (info), and 'warning' after it is not read; the library's notice names only "
         "'eror', as an invalid key",
         "the type word error", 1},
        {"output = -screen",
         "'screen' is not a device word: the list ends there, so no word of the line takes "
         "effect; the library's notice names only 'screen', as an invalid key",
         "one of the device words: console file debug all", 1},
        {"logfilemaxsize = 10MB",
         "logfilemaxsize = 10MB is ignored: '10MB' is not a size (digits, then K, M or G), "
         "though the library's notice calls the value an invalid key; the log file stays "
         "unbounded",
         "logfilemaxsize = 10M", 1},
        {"logfilebackups = 1000",
         "logfilebackups = 1000 is above the maximum: the log file keeps 999 backups, as the "
         "library's notice says",
         "logfilebackups = 999", 0},
        {"logfilebackups = many",
         "logfilebackups = many is ignored: 'many' is not a count from 0 to 999, though the "
         "library's notice calls the value an invalid key; the log file keeps 1 backup",
         "a count from 0 to 999", 1},
        {"logfilemode = truncate",
         "logfilemode = truncate is read as append: only append and clear are known, and any "
         "other value appends, with no notice",
         "logfilemode = clear (empty the log file at its first message) or logfilemode = append",
         0},
        {"info.select = A:B, *:*:*:*",
         "the item 'A:B' has fewer than four fields, which ends the list: it becomes the node "
         "A:B:*:*, and '*:*:*:*' after it is not read",
         "info.select = A:B:*:*, *:*:*:*", 0},
        {"all.select = A:B:C:D:, E:*:*:*",
         "the list ends after the item 'A:B:C:D', at the separator right after its fourth "
         "field, and 'E:*:*:*' after it is not read",
         "all.select = A:B:C:D, E:*:*:*", 0},
        {"timestamps = 1",
         "the key 'timestamps' is read as timestamp: keys are recognised by their beginning, "
         "and the rest of the key is passed over",
         "timestamp = 1", 0},
        {"enable = warnings",
         "the word 'warnings' is read as warning: words are recognised by their beginning, and "
         "the rest of the word is passed over",
         "the word warning", 0},
        {"threadid = true",
         "threadid = true is read as 0 (off): a value that does not begin with a number counts "
         "as 0",
         "threadid = 1", 0},
        {"enable = debug",
         "'debug' switches debug messages on, but they are never emitted, whatever the settings "
         "say",
         "another type, such as info, whose messages are written", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pLine);
        // The line under test comes third, which is where the expected warning places it. The
        // output directive before it is needed, since without one each row would also get the
        // warning that no device is on.
        const std::string cfg =
            Settings("parser_trap.cfg", std::string("quiet = 1\noutput = console\n") + c.m_pLine);
        const std::string warning = "Warning: " + cfg + ", line 3: " + c.m_sDoes +
                                    "\n  Probably meant: " + c.m_sMeant + "\n";
        // Both calls must print the same warning; only the status may differ. This shows that
        // --strict changes the verdict and not what is looked for.
        for (bool strict : {false, true}) {
            const KOVTest::ChildResult tool =
                Kovlog(strict ? std::vector<std::string>{"check", "--strict", cfg}
                              : std::vector<std::string>{"check", cfg});
            EXPECT_EQ(tool.m_nExit, strict ? 1 : c.m_nExit);
            const std::size_t first = tool.m_sOut.find("Warning: ");
            EXPECT_EQ(first == std::string::npos ? "" : tool.m_sOut.substr(first), warning);
        }
    }
}

// scopetime and timestamp = 2 are known: check warns of a stamp form that writes milliseconds
// where a number other than 1 was given, explain tells that Leave lines carry the duration.
TEST(KOVSysLogTool, CheckAndExplainKnowTheTimeSettings)
{
    const std::string cfg = Settings("time_forms.cfg", "quiet = 1\noutput = console\nenable = leave, info\n"
                                                       "scopetime = 1\ntimestamp = 5\n");
    const KOVTest::ChildResult check = Kovlog({"check", cfg});
    EXPECT_NE(check.m_sOut.find("Warning: " + cfg +
                                ", line 5: timestamp = 5 writes time stamps in milliseconds: only "
                                "2 writes microseconds\n  Probably meant: timestamp = 1 for "
                                "milliseconds, or timestamp = 2 for microseconds\n"),
              std::string::npos)
        << check.m_sOut;
    EXPECT_NE(check.m_sOut.find("Scope duration on Leave lines: on"), std::string::npos)
        << check.m_sOut;
    // The duration belongs to Leave messages alone. Under the same settings, with scopetime on and
    // both types enabled, the answer for leave has this line and the one for info must not.
    const std::string line = "  Scope duration: at the end of the line";
    EXPECT_NE(Kovlog({"explain", "--config", cfg, "leave", "A:B:C:D"}).m_sOut.find(line),
              std::string::npos);
    EXPECT_EQ(Kovlog({"explain", "--config", cfg, "info", "A:B:C:D"}).m_sOut.find(line),
              std::string::npos);
    // The counterpart to the value 5: with 2 the form is the one asked for, so no warning of any
    // sort may appear. The output directive is there so that its absence does not cause one.
    const std::string micro = Settings("time_micro.cfg", "quiet = 1\noutput = console\ntimestamp = 2\n");
    EXPECT_EQ(Kovlog({"check", micro}).m_sOut.find("Warning"), std::string::npos);
}

// check shows the background writer in the dump and as a change of the file's lines, explain
// says that a wanted message is written by the writer thread.
TEST(KOVSysLogTool, CheckAndExplainKnowTheBackgroundWriter)
{
    const std::string cfg = Settings("background.cfg", "quiet = 1\noutput = console\nenable = info\n"
                                                       "background = 1\n");
    const KOVTest::ChildResult check = Kovlog({"check", cfg});
    EXPECT_EQ(check.m_nExit, 0) << check.m_sOut << check.m_sErr;
    EXPECT_NE(check.m_sOut.find("Written by a background thread: on"), std::string::npos)
        << check.m_sOut;
    // The tool tells who writes a message only if the message is wanted. Info is enabled and gets
    // the line; error is not enabled, so nothing would be written and the line must be absent,
    // although the background writer is on.
    const std::string line = "  Written: by the library's writer thread";
    EXPECT_NE(Kovlog({"explain", "--config", cfg, "info", "A:B:C:D"}).m_sOut.find(line),
              std::string::npos);
    EXPECT_EQ(Kovlog({"explain", "--config", cfg, "error", "A:B:C:D"}).m_sOut.find(line),
              std::string::npos);
    // With the writer off the dump has no entry for it at all, in place of one that says off, so
    // settings that do not use it keep the dump they had.
    const std::string off = Settings("background_off.cfg", "quiet = 1\noutput = console\n");
    EXPECT_EQ(Kovlog({"check", off}).m_sOut.find("Written by a background"), std::string::npos);
}
