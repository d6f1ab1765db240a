// SPDX-License-Identifier: MIT
// Finding and reading the settings file, the fallback without one, the object-test harness,
// and what a program sees of the library's own module context from load to exit. What the
// environment decides at load is run in a child process of its own.
#include "KOVSysLogFilter.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pwd.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

using KOVTest::ChildResult;
using KOVTest::EnvVar;
using KOVTest::RunChild;
using KOVTest::Set;
using KOVTest::Unset;

typedef std::vector<EnvVar> Env;

const std::string kSep(1, KOVTest::Separator());

std::string DefaultLogfile(const std::string& dir)
{
    return dir + kSep + "Vardelix_" + KOVTest::UserName() + ".log";
}

// A fresh directory of the test's own, inside this process's temporary directory.
std::string TestDir(const std::string& name)
{
    const std::string dir = KOVTest::TempPath(name);
    KOVTest::MakeDir(dir);
    return dir;
}

// Adds or replaces one variable, so that each name is changed once.
Env With(Env env, const EnvVar& var)
{
    for (EnvVar& old : env)
        if (old.m_sName == var.m_sName) {
            old = var;
            return env;
        }
    env.push_back(var);
    return env;
}

Env With(Env env, const Env& vars)
{
    for (const EnvVar& var : vars)
        env = With(env, var);
    return env;
}

// The home directory of a child, in the variables of the platform.
Env Home(const std::string& dir)
{
#if defined(_WIN32)
    // "C:\users\..." becomes the drive "C:" and the path "\users\...".
    return {Set("HOMEDRIVE", dir.substr(0, 2)), Set("HOMEPATH", dir.substr(2))};
#else
    return {Set("HOME", dir)};
#endif
}

// Keeps a child away from the real settings, temporary and home directories: no settings file
// in dir, default log files in dir, home in dir/home, no harness.
Env Isolated(const std::string& dir)
{
    Env env = {Set("KOVLOGCFG", dir + kSep + "missing.cfg"), Set("TMP", dir), Unset("TEMP"),
               Unset("ADL_ODT_OUT"), Unset("ADL_ODT_SLASH")};
    return With(env, Home(dir + kSep + "home"));
}

ChildResult RunQuery(const std::vector<std::string>& args, const Env& env)
{
    return RunChild(KOVTest::ProgramPath("kovtest_load_query"), args, env);
}

// What the query helper prints for "query".
std::string Answers(const std::string& types, const std::string& devices,
                    const std::string& logfile, int testObject = 0)
{
    return "types=" + types + "\ndevices=" + devices + "\nlogfile=" + logfile +
           "\ntestobject=" + std::to_string(testObject) + "\n";
}

// The library's notices name the line of their source, which moves whenever that source is
// edited: "x.cpp(123)" becomes "x.cpp(#)".
std::string MaskLines(std::string text)
{
    for (std::size_t at = 0; (at = text.find(".cpp(", at)) != std::string::npos;) {
        at += 5;
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at && end < text.size() && text[end] == ')')
            text.replace(at, end - at, "#");
    }
    return text;
}

// The fallback notice as the debugger channel and the log file show it (not wrapped).
std::string FallbackNotice(const std::string& cfgPath, const std::string& logfile)
{
    return "KOV-D-Sys KOVSystem/KOVSysLogging.m/src/KOVSysLogLoad.cpp(#)\n"
           "           Sys::KOVSysLogging::::\n"
           "          *** Information: Logmsg configfile: " +
           cfgPath +
           "\n"
           "          No configfile found.\n"
           "          Enabling all errors to the console" +
           (logfile.empty() ? "" : " and to\n          logfile " + logfile) + ".\n";
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}

const char* const kDumpTitle = "Current Logmessage settings:\n";

}  // namespace

// Reads of a settings file that the test names, in this process.
class KOVSysLogLoadRead : public KOVSysLogTest {};

TEST(KOVSysLogLoad, NormalizePathCollapsesSeparatorRuns)
{
    struct Case {
        const char* m_sIn;
        const char* m_sOut;
    };
#if defined(_WIN32)
    const Case cases[] = {
        {"", ""},
        {"/", "\\"},
        {"//server/share", "\\\\server/share"},  // only the first two characters
        {"/a/b", "\\a/b"},
        {"a//b", "a\\/b"},  // the second alone
        {"ab//c", "ab//c"},
        {"C:\\dir\\\\\\file", "C:\\dir\\file"},          // three become one
        {"\\\\\\\\server\\share", "\\\\server\\share"},  // four at the start become two
        {"\\\\server\\\\share\\\\", "\\\\server\\share\\"},
        {"C:\\\\.\\\\kovlog.cfg", "C:\\.\\kovlog.cfg"},
        {"/\\\\x", "\\\\x"},  // the slash joins the leading run
        {"C:\\dir\\", "C:\\dir\\"},
    };
#else
    const Case cases[] = {
        {"", ""},
        {"/", "/"},
        {"//server/share", "//server/share"},
        {"////server//share", "//server/share"},  // four at the start become two
        {"///x", "//x"},
        {"/a///b//c/", "/a/b/c/"},  // three become one
        {"a\\\\b", "a\\\\b"},       // a backslash is no separator here
        {"rel//dir", "rel/dir"},
    };
#endif
    for (const Case& c : cases) {
        std::string path = c.m_sIn;
        std::vector<char> area(path.begin(), path.end());
        area.push_back('\0');
        KOVSysLogSettings::NormalizePath(area.data());
        EXPECT_EQ(std::string(area.data()), c.m_sOut) << "in: " << c.m_sIn;
    }
    KOVSysLogSettings::NormalizePath(nullptr);
}

// Which settings file is read at load: the one KOVLOGCFG names, else kovlog.cfg at home. The
// settings dump names it after the separators have been normalised.
TEST(KOVSysLogLoad, SettingsFileIsNamedByTheEnvironmentOrFoundAtHome)
{
    const std::string dir = TestDir("found");
    const std::string home = dir + kSep + "home";
    KOVTest::MakeDir(home);
    const std::string named = dir + kSep + "named.cfg";
    const std::string atHome = home + kSep + "kovlog.cfg";
    // Each names a log file of its own, which tells which was read.
    const std::string namedLog = dir + kSep + "named.log";
    const std::string homeLog = dir + kSep + "home.log";
    KOVTest::WriteText(named, "file = " + namedLog + "\n");
    KOVTest::WriteText(atHome, "file = " + homeLog + "\n");
    const std::string doubled = kSep + kSep;

    struct Case {
        const char* m_sName;
        Env m_aEnv;
        std::string m_sCfgFile;
        std::string m_sLogfile;
    };
    const Case cases[] = {
        {"named", {Set("KOVLOGCFG", named)}, named, namedLog},
        {"named, separators doubled",
         {Set("KOVLOGCFG", dir + doubled + "named.cfg")},
         named,
         namedLog},
        {"empty name", {Set("KOVLOGCFG", "")}, atHome, homeLog},
        {"no name", {Unset("KOVLOGCFG")}, atHome, homeLog},
        {"home with doubled separators",
         With({Unset("KOVLOGCFG")}, Home(dir + doubled + "home" + doubled)), atHome, homeLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const ChildResult child = RunQuery({}, With(Isolated(dir), c.m_aEnv));
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_NE(child.m_sOut.find("logfile=" + c.m_sLogfile + "\n"), std::string::npos)
            << child.m_sOut;
        EXPECT_EQ(Count(child.DebugText(), "  Configuration file: " + c.m_sCfgFile + "\n"), 1)
            << child.DebugText();
    }
}

// Without a readable settings file the notice names the path that was looked for.
TEST(KOVSysLogLoad, FallbackNoticeNamesThePathLookedFor)
{
    const std::string dir = TestDir("lookedfor");
    const std::string logfile = DefaultLogfile(dir);
    const std::string longName(400, 'k');
    struct Case {
        const char* m_sName;
        Env m_aEnv;
        std::string m_sCfgFile;
    };
    std::vector<Case> cases = {
        {"a directory", {Set("KOVLOGCFG", dir)}, dir},
        {"missing file", {}, dir + kSep + "missing.cfg"},
        {"too long a name is cut",
         {Set("KOVLOGCFG", dir + kSep + longName)},
         (dir + kSep + longName).substr(0, 299)},
#if defined(_WIN32)
        {"home from the variables", With({Unset("KOVLOGCFG")}, Home(dir + "\\\\nohome\\\\")),
         dir + "\\nohome\\kovlog.cfg"},
        {"drive only",
         {Unset("KOVLOGCFG"), Set("HOMEDRIVE", "C:"), Unset("HOMEPATH")},
         "C:\\.\\kovlog.cfg"},
        {"path only",
         {Unset("KOVLOGCFG"), Unset("HOMEDRIVE"), Set("HOMEPATH", "\\nohome")},
         "C:\\nohome\\kovlog.cfg"},
        {"too long a home is cut",
         {Unset("KOVLOGCFG"), Set("HOMEDRIVE", "C:"), Set("HOMEPATH", longName)},
         ("C:\\" + longName).substr(0, 299)},
#else
        {"home from the variable",
         {Unset("KOVLOGCFG"), Set("HOME", "/" + dir + "//nohome//")},
         "/" + dir + "/nohome/kovlog.cfg"},
        {"too long a home is cut",
         {Unset("KOVLOGCFG"), Set("HOME", dir + "/" + longName)},
         (dir + "/" + longName).substr(0, 299)},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const ChildResult child = RunQuery({}, With(Isolated(dir), c.m_aEnv));
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(MaskLines(child.DebugText()), FallbackNotice(c.m_sCfgFile, logfile));
        EXPECT_EQ(MaskLines(KOVTest::ReadText(logfile)), FallbackNotice(c.m_sCfgFile, logfile));
    }
}

// A settings file that opens but fails when it is read (here the process's own memory, whose
// first page is not mapped) is one that cannot be read, not an empty one: the fallback and
// its notice at load, no settings dump; read again later, the lines it gave are undone, and
// the settings are those before the read with the fallback.
TEST(KOVSysLogLoad, SettingsFileThatFailsWhenReadGetsTheFallback)
{
    const std::string dir = TestDir("readerror");
    const std::string logfile = DefaultLogfile(dir);
#if defined(_WIN32)
    // Wine reads the file of its Linux process.
    const std::string unreadable = "Z:\\proc\\self\\mem";
#else
    const std::string unreadable = "/proc/self/mem";
#endif
    const ChildResult atLoad = RunQuery({}, With(Isolated(dir), Set("KOVLOGCFG", unreadable)));
    EXPECT_EQ(atLoad.m_nExit, 0);
    EXPECT_EQ(MaskLines(atLoad.DebugText()), FallbackNotice(unreadable, logfile));
    EXPECT_NE(atLoad.m_sOut.find(Answers("100000000001", "101", logfile)), std::string::npos)
        << atLoad.m_sOut;

    const std::string good = dir + kSep + "good.cfg";
    KOVTest::WriteText(good, "quiet = 1\nenable = info\n");
    const ChildResult later =
        RunQuery({"parse=" + unreadable, "query"}, With(Isolated(dir), Set("KOVLOGCFG", good)));
    EXPECT_EQ(later.m_nExit, 0);
    EXPECT_EQ(MaskLines(later.DebugText()), FallbackNotice(unreadable, logfile));
    EXPECT_NE(later.m_sOut.find("parse=1\n" + Answers("101000000001", "101", logfile)),
              std::string::npos)
        << later.m_sOut;
}

// Where HOME (POSIX) or HOMEDRIVE and HOMEPATH (Windows) are not set.
TEST(KOVSysLogLoad, HomeDirectoryWhenItsVariablesAreUnset)
{
    const std::string dir = TestDir("nohome");
#if defined(_WIN32)
    const std::string cfgFile = "C:\\.\\kovlog.cfg";
    const Env cases[] = {{Unset("HOMEDRIVE"), Unset("HOMEPATH")}};
#else
    passwd* entry = getpwuid(geteuid());
    if (!entry || !*entry->pw_dir)
        GTEST_SKIP() << "the user has no home directory in the password database";
    const std::string cfgFile = std::string(entry->pw_dir) + "/kovlog.cfg";
    const Env cases[] = {{Unset("HOME")}, {Set("HOME", "")}};
#endif
    if (KOVTest::Exists(cfgFile))
        GTEST_SKIP() << cfgFile << " exists on this machine";
    for (const Env& vars : cases) {
        const ChildResult child = RunQuery({}, With(With(Isolated(dir), Unset("KOVLOGCFG")), vars));
        EXPECT_EQ(MaskLines(child.DebugText()), FallbackNotice(cfgFile, DefaultLogfile(dir)));
    }
}

// The default log file is truncated, starts with the notice, and errors reach it and the
// console afterwards; the notice also goes to the console, since nothing says quiet.
TEST(KOVSysLogLoad, FallbackStartsATruncatedDefaultLogfile)
{
    const std::string dir = TestDir("fallback");
    const std::string logfile = DefaultLogfile(dir);
    KOVTest::WriteText(logfile, "an older run\n");
    const std::string cfgFile = dir + kSep + "missing.cfg";
    const ChildResult child = RunQuery({"query", "error"}, Isolated(dir));
    EXPECT_EQ(child.m_nExit, 0);
    const std::string error = "KOV-E     query.cpp(1)\n           an error\n";
    EXPECT_EQ(MaskLines(KOVTest::ReadText(logfile)),
              MaskLines(FallbackNotice(cfgFile, logfile) + error));
    const std::string answers = Answers("100000000001", "101", logfile) + error;
    ASSERT_GE(child.m_sOut.size(), answers.size());
    EXPECT_EQ(child.m_sOut.substr(child.m_sOut.size() - answers.size()), answers);
    EXPECT_EQ(child.m_sOut.rfind("KOV-D-Sys KOVSystem/KOVSysLogging.m/src/KOVSysLogLoad.cpp(", 0),
              0u)
        << child.m_sOut;
    EXPECT_NE(child.m_sOut.find("\n          No configfile found.\n"), std::string::npos);
}

// A restart without a settings file keeps what the last run left in the default log file as
// NAME.1 (one generation, its owner's only) before the file begins again; an empty file
// leaves NAME.1 as it is.
TEST(KOVSysLogLoad, FallbackKeepsTheLastRunsLogAsBackup)
{
    const std::string dir = TestDir("kept");
    const std::string logfile = DefaultLogfile(dir);
    const std::string backup = logfile + ".1";
    const std::string cfgFile = dir + kSep + "missing.cfg";
    const std::string error = "KOV-E     query.cpp(1)\n           an error\n";
    const std::string run = MaskLines(FallbackNotice(cfgFile, logfile) + error);
    KOVTest::WriteText(logfile, "an older run\n");
#if !defined(_WIN32)
    ASSERT_EQ(chmod(logfile.c_str(), 0644), 0);
#endif
    EXPECT_EQ(RunQuery({"query", "error"}, Isolated(dir)).m_nExit, 0);
    EXPECT_EQ(MaskLines(KOVTest::ReadText(logfile)), run);
    EXPECT_EQ(KOVTest::ReadText(backup), "an older run\n");
#if !defined(_WIN32)
    struct stat info;
    ASSERT_EQ(stat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
#endif
    // The next run keeps this one's log in its place; there is no second generation.
    EXPECT_EQ(RunQuery({"query", "error"}, Isolated(dir)).m_nExit, 0);
    EXPECT_EQ(MaskLines(KOVTest::ReadText(backup)), run);
    EXPECT_EQ(MaskLines(KOVTest::ReadText(logfile)), run);
    EXPECT_FALSE(KOVTest::Exists(logfile + ".2"));
    // Nothing to keep: the backup stays.
    KOVTest::WriteText(logfile, "");
    EXPECT_EQ(RunQuery({}, Isolated(dir)).m_nExit, 0);
    EXPECT_EQ(MaskLines(KOVTest::ReadText(backup)), run);
}

// A settings file that asks to clear the log file has it emptied, as before: no backup.
TEST(KOVSysLogLoad, ClearRequestOfASettingsFileKeepsNoBackup)
{
    const std::string dir = TestDir("cleared");
    const std::string logfile = DefaultLogfile(dir);
    const std::string cfg = dir + kSep + "clear.cfg";
    KOVTest::WriteText(cfg, "quiet = 1\nenable = error\noutput = file\nshowloc = 0\nfile = " +
                                logfile + "\nlogfilemode = clear\n");
    KOVTest::WriteText(logfile, "an older run\n");
    const ChildResult child = RunChild(KOVTest::ProgramPath("kovtest_files"), {"error=new"},
                                       With(Isolated(dir), Set("KOVLOGCFG", cfg)));
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(KOVTest::ReadText(logfile), "KOV-E     new\n");
    EXPECT_FALSE(KOVTest::Exists(logfile + ".1"));
}

#if !defined(_WIN32)
// In a shared directory a backup name that another user holds is not replaced: the last
// run's log is appended to instead of lost (needs root to plant the file).
TEST(KOVSysLogLoad, FallbackAppendsWhenTheBackupNameIsAnotherUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's file needs root (chown)";
    const std::string dir = TestDir("kept_shared");
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string logfile = DefaultLogfile(dir);
    const std::string backup = logfile + ".1";
    KOVTest::WriteText(logfile, "an older run\n");
    ASSERT_EQ(chmod(logfile.c_str(), 0600), 0);
    KOVTest::WriteText(backup, "planted\n");
    ASSERT_EQ(chown(backup.c_str(), 65534, 65534), 0);
    const ChildResult child = RunQuery({"query", "error"}, Isolated(dir));
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(KOVTest::ReadText(backup), "planted\n");
    const std::string cfgFile = dir + kSep + "missing.cfg";
    EXPECT_EQ(MaskLines(KOVTest::ReadText(logfile)),
              MaskLines("an older run\n" + FallbackNotice(cfgFile, logfile) +
                        "KOV-E     query.cpp(1)\n           an error\n"));
}
#endif

// The default log file lies in the first of TMP, TEMP and home where it can be created.
TEST(KOVSysLogLoad, FallbackLogfileIsSoughtInTmpTempAndHome)
{
    const std::string dir = TestDir("dirs");
    const std::string tmp = TestDir("dirs" + kSep + "tmp");
    const std::string temp = TestDir("dirs" + kSep + "temp");
    const std::string home = TestDir("dirs" + kSep + "home");
    const std::string missing = dir + kSep + "missing";
    const std::string plainFile = dir + kSep + "plain";
    KOVTest::WriteText(plainFile, "not a directory\n");
    const Env homeIsMissing = Home(missing);

    struct Case {
        const char* m_sName;
        Env m_aEnv;
        std::string m_sLogfile;  // "" for none
    };
    std::vector<Case> cases = {
        {"TMP", {Set("TMP", tmp), Set("TEMP", temp)}, DefaultLogfile(tmp)},
        {"TMP unset", {Unset("TMP"), Set("TEMP", temp)}, DefaultLogfile(temp)},
        {"TMP empty", {Set("TMP", ""), Set("TEMP", temp)}, DefaultLogfile(temp)},
        {"TMP missing", {Set("TMP", missing), Set("TEMP", temp)}, DefaultLogfile(temp)},
        {"TMP a file, TEMP missing",
         {Set("TMP", plainFile), Set("TEMP", missing)},
         DefaultLogfile(home)},
        {"TMP too long, TEMP unset",
         {Set("TMP", missing + kSep + std::string(450, 't'))},
         DefaultLogfile(home)},
        {"nowhere", With({Set("TMP", missing), Set("TEMP", plainFile)}, homeIsMissing), ""},
#if !defined(_WIN32)
        // Windows cannot create a directory this deep.
        {"name cut to its area", {}, ""},
#endif
    };
#if !defined(_WIN32)
    std::string deep = dir + "/deep";
    while (deep.size() < 390)
        deep += "/" + std::string(std::min<std::size_t>(390 - deep.size(), 60), 'd');
    KOVTest::MakeDir(deep);
    cases.back().m_aEnv = {Set("TMP", deep)};
    cases.back().m_sLogfile = DefaultLogfile(deep).substr(0, 399);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const Env env = With(With(Isolated(dir), Home(home)), c.m_aEnv);
        const ChildResult child = RunQuery({}, env);
        EXPECT_EQ(child.m_nExit, 0);
        const std::string notice = FallbackNotice(dir + kSep + "missing.cfg", c.m_sLogfile);
        EXPECT_EQ(MaskLines(child.DebugText()), notice);
        EXPECT_NE(child.m_sOut.find(
                      Answers("100000000001", c.m_sLogfile.empty() ? "100" : "101", c.m_sLogfile)),
                  std::string::npos)
            << child.m_sOut;
        if (!c.m_sLogfile.empty()) {
            EXPECT_EQ(MaskLines(KOVTest::ReadText(c.m_sLogfile)), notice);
            KOVTest::Remove(c.m_sLogfile);
        }
    }
}

// Lines are read whole, of any length, and numbered as lines: the tail of a long comment is
// no setting, a long list and a long path are taken whole, and a notice names the line.
TEST_F(KOVSysLogLoadRead, SettingsLinesAreReadWholeAndNumberedAsLines)
{
    const std::string comment = ";" + std::string(497, 'x') + "output = console, debug";
    std::string list = "info.select = ";
    int items = 0;
    while (list.size() < 5000)
        list += "Geo" + std::to_string(items++) + ":Mesh:*:*,";
    list += "Net:Core:*:*";
    const std::string userLogfile = KOVTest::TempPath(std::string(519, 'p'));
    const std::string path = KOVTest::TempPath("long_lines.cfg");
    KOVTest::WriteText(path, "quiet = 1\r\n\n" + comment + "\r\nenable = info\n" + list +
                                 "\nuserlogfile = " + userLogfile + "\n; comment\n" +
                                 std::string(3000, ' ') + "\nbogus\n");
    EXPECT_EQ(KOVSysLogConfig::ParseCfgFile(path.c_str()), 1);
    EXPECT_EQ(KOVSysLogConfig::IsOutEnabled(KOVSysLogConfig::eConsole), 0);
    EXPECT_EQ(KOVSysLogConfig::IsOutEnabled(KOVSysLogConfig::eDebugout), 0);
    EXPECT_EQ(KOVSysLogConfig::GetUserLogfile(), userLogfile);
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    ASSERT_NE(settings, nullptr);
    int nodes = 0;
    const KOVSysLogFilterList& info = settings->m_apFilter[KOVSysLogConfig::eInfo];
    for (const KOVSysLogFilter* node = info.First(); node; node = info.Next(node))
        ++nodes;
    EXPECT_EQ(nodes, items + 1);
    EXPECT_EQ(settings->IsSourceEnabled(KOVSysLogConfig::eInfo, "Net", "Core", "", ""), 1);
    EXPECT_EQ(settings->IsSourceEnabled(KOVSysLogConfig::eInfo, "Geo7", "Mesh", "", ""), 1);
    EXPECT_EQ(settings->IsSourceEnabled(KOVSysLogConfig::eInfo, "Geo", "Mesh", "", ""), 0);
    EXPECT_EQ(MaskLines(LogText()),
              "KOV-D-Sys KOVSystem/KOVSysLogging.m/src/KOVSysLogParse.cpp(#)\n"
              "           Sys::KOVSysLogging::::\n"
              "          Logmsg configfile: " +
                  path +
                  ", line 9\n"
                  "          Invalid line format - ignored.\n");
}

// A file read replaces the settings by its lines on top of the defaults, whatever its line
// ends; nothing is reported for any of these files.
TEST_F(KOVSysLogLoadRead, SettingsFilesOfEveryLineEndAreRead)
{
    struct Case {
        const char* m_sName;
        std::string m_sBytes;
        int m_bInfo;
    };
    const Case cases[] = {
        {"LF", "quiet = 1\nenable = info\n", 1},
        {"CR LF", "quiet = 1\r\nenable = info\r\n", 1},
        {"no final line end", "quiet = 1\nenable = info", 1},
        {"no final line end after CR LF", "quiet = 1\r\nenable = info", 1},
        {"only quiet", "quiet = 1\r\n", 0},
    };
    const std::string path = KOVTest::TempPath("lineends.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eWarning, 1);
        KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eInfo, 1 - c.m_bInfo);
        KOVTest::WriteBytes(path, c.m_sBytes);
        EXPECT_EQ(KOVSysLogConfig::ParseCfgFile(path.c_str()), 0);
        EXPECT_EQ(KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eInfo), c.m_bInfo);
        EXPECT_EQ(KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eWarning), 0);
    }
    EXPECT_EQ(LogText(), "");

    // An empty file is all defaults, quiet off included; the read prints nothing.
    KOVTest::StdoutCapture console;
    KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eWarning, 1);
    KOVTest::WriteBytes(path, "");
    EXPECT_EQ(KOVSysLogConfig::ParseCfgFile(path.c_str()), 0);
    EXPECT_EQ(KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eWarning), 0);
    EXPECT_EQ(KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eMissing), 1);
    EXPECT_EQ(console.Finish(), "");
    EXPECT_EQ(LogText(), "");
}

// A path given by the host is read as given, and no dump follows, good file or bad.
TEST_F(KOVSysLogLoadRead, ExplicitPathIsReadAsGivenWithoutADump)
{
    const std::string path = KOVTest::TempDir() + kSep + kSep + "explicit.cfg";
    KOVTest::StdoutCapture console;
    KOVTest::WriteText(path, "enable = info\n");
    EXPECT_EQ(KOVSysLogConfig::ParseCfgFile(path.c_str()), 0);
    EXPECT_EQ(KOVSysLogConfig::IsEnabled(KOVSysLogConfig::eInfo), 1);
    KOVTest::WriteText(path, "enable = info\nbogus\n");
    EXPECT_EQ(KOVSysLogConfig::ParseCfgFile(path.c_str()), 1);
    EXPECT_EQ(console.Finish().find(kDumpTitle), std::string::npos);
    const std::string log = LogText();
    EXPECT_EQ(log.find(kDumpTitle), std::string::npos);
    EXPECT_NE(log.find("Logmsg configfile: " + path + ", line 2\n"), std::string::npos) << log;
    Apply("quiet = 1\n");
}

// The dump follows a default read only when every line was accepted and nothing says quiet;
// a host's read with a path never dumps, a default read by the host does.
TEST(KOVSysLogLoad, AutomaticDumpFollowsACleanDefaultRead)
{
    const std::string dir = TestDir("dump");
    const std::string good = dir + kSep + "good.cfg";
    const std::string quiet = dir + kSep + "quiet.cfg";
    const std::string bad = dir + kSep + "bad.cfg";
    KOVTest::WriteText(good, "enable = info\n");
    KOVTest::WriteText(quiet, "enable = info\nquiet = 1\n");
    KOVTest::WriteText(bad, "enable = info\nbogus\n");
    struct Case {
        const char* m_sName;
        std::string m_sCfgFile;
        std::vector<std::string> m_aArgs;
        int m_nDumps;
        const char* m_sOut;  // what the helper's arguments print
    };
    const Case cases[] = {
        {"clean", good, {}, 1, ""},
        {"quiet", quiet, {}, 0, ""},
        {"a bad line", bad, {}, 0, ""},
        {"no file", dir + kSep + "missing.cfg", {}, 0, ""},
        {"default read again", good, {"default"}, 2, "default=0\n"},
        {"read with a path", good, {"parse=" + good}, 1, "parse=0\n"},
        {"bad file, read with a path", bad, {"parse=" + bad}, 0, "parse=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const ChildResult child =
            RunQuery(c.m_aArgs, With(Isolated(dir), Set("KOVLOGCFG", c.m_sCfgFile)));
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(Count(child.DebugText(), kDumpTitle), c.m_nDumps) << child.DebugText();
        EXPECT_EQ(Count(child.m_sOut, kDumpTitle), c.m_nDumps) << child.m_sOut;
        EXPECT_NE(child.m_sOut.find(c.m_sOut), std::string::npos);
    }
}

// The settings file is looked for once: later questions and contexts do not read it again,
// even when it is gone; a default read by the host looks again.
TEST(KOVSysLogLoad, DefaultReadHappensOnceAtLoad)
{
    const std::string dir = TestDir("once");
    const std::string cfgFile = dir + kSep + "once.cfg";
    KOVTest::WriteText(cfgFile, "enable = info\n");
    const ChildResult child = RunQuery({"remove=" + cfgFile, "scope", "query", "default"},
                                       With(Isolated(dir), Set("KOVLOGCFG", cfgFile)));
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(Count(child.DebugText(), kDumpTitle), 1);
    const std::size_t at = child.m_sOut.find(Answers("001000000001", "000", ""));
    ASSERT_NE(at, std::string::npos) << child.m_sOut;
    EXPECT_EQ(child.m_sOut.substr(0, at).find("No configfile found."), std::string::npos);
    EXPECT_NE(child.m_sOut.find("No configfile found.", at), std::string::npos);
    EXPECT_NE(child.m_sOut.find("default=1\n", at), std::string::npos);
}

// The harness variables move the log file into the harness's directory after a read, when the
// settings ask for it; the separator is any character the harness names.
TEST(KOVSysLogLoad, ObjectTestHarnessMovesTheLogfile)
{
    const std::string dir = TestDir("odt");
    const std::string cfgFile = dir + kSep + "odt.cfg";
    struct Case {
        const char* m_sName;
        const char* m_sOut;    // ADL_ODT_OUT, null for unset
        const char* m_sSlash;  // ADL_ODT_SLASH, null for unset
        const char* m_sSettings;
        const char* m_sLogfile;
        int m_bTestObject;
    };
    const char* const moveIt = "useODTdir = 1\nfile = p#q#r.log\n";
    const Case cases[] = {
        {"moved", "D#out", "#", moveIt, "D#out#r.log", 1},
        {"directory ends with the separator", "D#out#", "#", moveIt, "D#out#r.log", 1},
        {"first character of the separator", "D#out", "#/", moveIt, "D#out#r.log", 1},
        {"name without a separator", "D#out", "#", "useODTdir = 1\nfile = r.log\n", "D#out#r.log",
         1},
        {"empty name", "D#out", "#", "useODTdir = 1\nfile =\n", "D#out#", 1},
        {"switch off", "D#out", "#", "file = p#q#r.log\n", "p#q#r.log", 1},
        {"separator empty", "D#out", "", moveIt, "p#q#r.log", 0},
        {"separator unset", "D#out", nullptr, moveIt, "p#q#r.log", 0},
        {"directory empty", "", "#", moveIt, "p#q#r.log", 0},
        {"directory unset", nullptr, "#", moveIt, "p#q#r.log", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        KOVTest::WriteText(cfgFile, std::string("quiet = 1\n") + c.m_sSettings);
        const Env harness = {c.m_sOut ? Set("ADL_ODT_OUT", c.m_sOut) : Unset("ADL_ODT_OUT"),
                             c.m_sSlash ? Set("ADL_ODT_SLASH", c.m_sSlash) : Unset("ADL_ODT_SLASH"),
                             Set("KOVLOGCFG", cfgFile)};
        const ChildResult child = RunQuery({}, With(Isolated(dir), harness));
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(child.m_sOut, Answers("000000000001", "000", c.m_sLogfile, c.m_bTestObject));
    }
}

// Loading prints the library's Module-loaded line before anything of the program, scopes show
// as an indented tree, and the library's Leave line is the last thing at exit.
TEST(KOVSysLogLoad, LoadAndUnloadFrameTheProgramsTrace)
{
    const std::string dir = TestDir("trace");
    const std::string cfgFile = dir + kSep + "trace.cfg";
    KOVTest::WriteText(cfgFile, "quiet = 1\nenable = module, enter, leave\noutput = console\n");
    const ChildResult child = RunChild(KOVTest::ProgramPath("kovtest_load_scopes"), {},
                                       With(Isolated(dir), Set("KOVLOGCFG", cfgFile)));
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(child.m_sOut, "KOV-M-Sys Sys::KOVSysLogging::::\n"
                            "          Module loaded: Sys KOVSysLogging\n"
                            "main begins\n"
                            "KOV-D-Gui Gui::GuiMain::App::Run\n"
                            "          Enter App::Run\n"
                            "KOV-D-Gui Gui::GuiMain::Shape::Draw\n"
                            "           Enter Shape::Draw\n"
                            "KOV-D-Gui Gui::GuiMain::Shape::Fill\n"
                            "            Enter Shape::Fill\n"
                            "KOV-D-Gui Gui::GuiMain::Shape::Fill\n"
                            "            Leave Shape::Fill\n"
                            "KOV-D-Gui Gui::GuiMain::Shape::Draw\n"
                            "           Leave Shape::Draw\n"
                            "KOV-M-Sys Sys::KOVSysLogging::::\n"
                            "           Module loaded: Sys KOVSysLogging\n"
                            "KOV-M-Sys Sys::KOVSysLogging::::\n"
                            "           Leave ::\n"
                            "KOV-D-Gui Gui::GuiMain::App::Run\n"
                            "          Leave App::Run\n"
                            "main ends\n"
                            "KOV-M-Sys Sys::KOVSysLogging::::\n"
                            "          Leave ::\n");
}
