// kovlog, run as a child: what check shows against what an application sees at load, and
// explain against what the library emits.
#include "KOVSysLogTestFixture.h"

#include <set>
#include <sstream>

namespace {

KOVTest::ChildResult Kovlog(const std::vector<std::string>& args,
                            const std::vector<KOVTest::EnvVar>& env = {})
{
    return KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), args, env);
}

std::string Settings(const std::string& name, const std::string& text)
{
    const std::string path = KOVTest::TempPath(name);
    KOVTest::WriteText(path, text);
    return path;
}

// The settings dump under odtsyslog, as the library's own context prints it.
std::string Dump(const std::string& devices, const std::string& types)
{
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

// The debugger channel of an application started with these settings.
std::string AppDebugText(const std::vector<KOVTest::EnvVar>& env)
{
    return KOVTest::RunChild(KOVTest::ProgramPath("kovtest_hello"), {}, env).DebugText();
}

}  // namespace

TEST(KOVSysLogTool, CheckShowsTheReadAsTheApplicationSeesItThenTheDump)
{
    const std::string clean =
        Settings("clean.cfg", "odtsyslog = 1\nenable = info\noutput = console\n"
                              "info.select = Geo:GeoMesh:*:*\n");
    const std::string quiet = Settings("quiet.cfg", "quiet = 1\nodtsyslog = 1\n");
    const std::string bad = Settings("bad.cfg", "quiet = 1\nodtsyslog = 1\nbogus = 1\n"
                                                "enable = info, foo\n");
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
    const Case cases[] = {
        // The file's own dump; nothing of the settings that KOVLOGCFG names.
        {{"check", clean}, bad, clean, cleanDump, "", 0},
        // Quiet: the application sees nothing, the tool still shows the dump.
        {{"check", quiet}, bad, quiet, "", defaultDump, 0},
        {{"check", bad}, clean, bad, badNotices, badDump, 1},
        // Without a file: the library's own search, here KOVLOGCFG.
        {{"check"}, bad, bad, badNotices, badDump, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_aArgs.back());
        const std::string appSees = AppDebugText({KOVTest::Set("KOVLOGCFG", c.m_sAppCfg)});
        EXPECT_EQ(appSees, c.m_sAppSees);
        KOVTest::ChildResult tool = Kovlog(c.m_aArgs, {KOVTest::Set("KOVLOGCFG", c.m_sEnvCfg)});
        EXPECT_EQ(tool.m_nExit, c.m_nExit);
        EXPECT_EQ(tool.m_sOut, c.m_sAppSees + c.m_sToolAdds);
        EXPECT_EQ(tool.m_sErr, "");
    }
}

TEST(KOVSysLogTool, CheckShowsTheLogfileBoundAndTheCrashRecordOnlyWhenSet)
{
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
    const std::vector<KOVTest::EnvVar> env = {KOVTest::Set("KOVLOGCFG", missing),
                                              KOVTest::Set("TMP", dir)};
    const std::string notice = AppDebugText(env);
    ASSERT_NE(notice.find("Logmsg configfile: " + missing + "\n          No configfile found.\n"),
              std::string::npos);

    KOVTest::ChildResult tool = Kovlog({"check", missing}, {KOVTest::Set("TMP", dir)});
    EXPECT_EQ(tool.m_nExit, 1);
    ASSERT_EQ(tool.m_sOut.substr(0, notice.size()), notice);
    const std::string dump = tool.m_sOut.substr(notice.size());
    EXPECT_EQ(dump.rfind("KOV-D-Sys Sys::KOVSysLogging::::\n          [", 0), 0u) << dump;
    EXPECT_NE(dump.find("            Configuration file: \n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("              Error for all\n              Missing for all\n"),
              std::string::npos)
        << dump;
}

TEST(KOVSysLogTool, UsageErrorsExitWithTwo)
{
    const std::string clean = Settings("usage.cfg", "quiet = 1\n");
    const std::string missing = KOVTest::TempPath("no-such.cfg");
    const std::string hint = "\nTry 'kovlog --help'.\n";
    struct Case {
        std::vector<std::string> m_aArgs;
        std::string m_sErr;
    };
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
        EXPECT_EQ(tool.m_sOut, "");
        EXPECT_EQ(tool.m_sErr, c.m_sErr + hint);
    }
}

TEST(KOVSysLogTool, HelpAndVersion)
{
    KOVTest::ChildResult help = Kovlog({"--help"});
    EXPECT_EQ(help.m_nExit, 0);
    EXPECT_EQ(help.m_sOut.rfind("Usage: kovlog check [FILE]\n", 0), 0u);
    KOVTest::ChildResult version = Kovlog({"--version"});
    EXPECT_EQ(version.m_nExit, 0);
    EXPECT_EQ(version.m_sOut, std::string("kovlog ") + KOVSYSLOG_TEST_VERSION + "\n");
}

namespace {

// The devices of the answer, each file with its name.
std::set<std::string> AnsweredDevices(const std::string& answer)
{
    std::set<std::string> devices;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  User log: ", 0) == 0)
            devices.insert("User " + line.substr(12));
        if (line.rfind("  Devices: ", 0) != 0)
            continue;
        std::istringstream words(line.substr(11));
        for (std::string word; words >> word;) {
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
    std::vector<std::string> args = {std::to_string(type)};
    std::istringstream fields(source + ":");
    for (std::string field; std::getline(fields, field, ':');)
        args.push_back(field);
    while (args.size() < 5)
        args.push_back("");
    KOVTest::Remove(logfile);
    KOVTest::Remove(userLogfile);
    KOVTest::ChildResult app = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_tool_emit"), args,
                                                 {KOVTest::Set("KOVLOGCFG", cfg)});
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

TEST(KOVSysLogTool, ExplainNamesTheDecisionAndAgreesWithTheLibrary)
{
    typedef KOVSysLogConfig C;
    const std::string log = KOVTest::TempPath("explain.log");
    const std::string userLog = KOVTest::TempPath("explain_user.log");
    const std::string filtered = Settings(
        "filtered.cfg", "quiet = 1\nenable = all\ndisable = enter, leave, module\noutput = all\n"
                        "file = " +
                            log + "\nuserlogfile = " + userLog +
                            "\n"
                            "info.select = Geo:GeoMesh:*:*, -Geo:*:*:*\nall.select = Net:*:*:*\n");
    const std::string plain = Settings("plain.cfg", "enable = info\noutput = console\n");
    const std::string all = "Console Debugout File " + log;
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
        EXPECT_EQ(tool.m_nExit, c.m_sAnswer == "emitted" ? 0 : 1);
        EXPECT_EQ(tool.m_sOut, c.m_sLabel + " from " + c.m_sSource + ": " + c.m_sAnswer +
                                   "\n  Settings: " + c.m_sCfg + "\n  Reason: " + c.m_sReason +
                                   "\n  Devices: " + c.m_sDevices + "\n");
        EXPECT_EQ(AnsweredDevices(tool.m_sOut),
                  EmittedDevices(c.m_sCfg, c.m_nType, c.m_sSource, log, userLog));
    }
}

TEST(KOVSysLogTool, ExplainReportsTheNamesAfterTheAliases)
{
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
