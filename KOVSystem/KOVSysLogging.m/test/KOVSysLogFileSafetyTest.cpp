// SPDX-License-Identifier: MIT
// The library's files against a hostile or broken file system: names planted in a shared
// directory, files that would block, a log file that cannot be written, and closed standard
// streams. Each case runs in a child process with its own settings and directories.
#include "KOVSysLogTestFixture.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

using KOVTest::ChildResult;
using KOVTest::EnvVar;
using KOVTest::Set;

const std::string kSep(1, KOVTest::Separator());

std::string FreshDir(const std::string& name)
{
    const std::string dir = KOVTest::TempPath(name);
    KOVTest::Remove(dir);
    KOVTest::MakeDir(dir);
    return dir;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Runs kovtest_files with these settings; the default directories are the test's own.
ChildResult Files(const std::vector<std::string>& args, const std::string& settings)
{
    static int s_nRun = 0;
    const std::string dir = FreshDir("files" + std::to_string(++s_nRun));
    const std::string cfg = dir + kSep + "settings.cfg";
    KOVTest::WriteText(cfg, settings);
    return KOVTest::RunChild(KOVTest::ProgramPath("kovtest_files"), args,
                             {Set("KOVLOGCFG", cfg), Set("TMP", dir), Set("TEMP", dir)});
}

std::string FailureNotice(const std::string& path, int reason)
{
    return "KOV-D-Sys Cannot write to logfile '" + path + "': " + std::strerror(reason) + "\n";
}

// The failure notices of the debugger channel, each one line there.
std::string Notices(const ChildResult& child)
{
    const std::string text = child.DebugText();
    const std::string start = "KOV-D-Sys Cannot write to logfile '";
    std::string notices;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
        notices += text.substr(at, text.find('\n', at) + 1 - at);
    return notices;
}

const char kLoud[] = "enable = error\noutput = console, file\nshowloc = 0\n";
const char kQuiet[] = "quiet = 1\nenable = error\noutput = console, file\nshowloc = 0\n";

}  // namespace

// The first failure of a name is reported, a repeat of it is not; another name, or the same
// one after a record was written, is reported again. The notice reaches the debugger channel
// and the console (not when quiet), and never the log file.
TEST(KOVSysLogFileSafety, UnwritableLogfileIsReportedOncePerNameAndReason)
{
    const std::string dir = FreshDir("unwritable");
    const std::string missing = dir + kSep + "none";
    const std::string logfile = missing + kSep + "x.log";
    const std::string other = dir + kSep + "other" + kSep + "y.log";
    const std::vector<std::string> args = {
        "logfile=" + logfile, "error=first",        "error=repeated",      "logfile=" + other,
        "error=other name",   "logfile=" + logfile, "error=name back",     "mkdir=" + missing,
        "error=written",      "remove=" + missing,  "error=after a write", "error=repeated again"};
    const std::string notice = FailureNotice(logfile, ENOENT);
    const std::string expected = notice + FailureNotice(other, ENOENT) + notice + notice;
    for (const char* settings : {kLoud, kQuiet}) {
        SCOPED_TRACE(settings);
        const bool quiet = settings == kQuiet;
        const ChildResult child = Files(args, settings);
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(Notices(child), expected);
        EXPECT_EQ(Count(child.m_sOut, "KOV-D-Sys Cannot write to logfile '"), quiet ? 0 : 4)
            << child.m_sOut;
        // Every message still reaches the console.
        EXPECT_NE(child.m_sOut.find("KOV-E     repeated again\n"), std::string::npos);
    }
    // While the file could be written it received its record and no notice.
    const ChildResult child =
        Files({"logfile=" + logfile, "error=lost", "mkdir=" + missing, "error=written"}, kQuiet);
    EXPECT_EQ(KOVTest::ReadText(logfile), "KOV-E     written\n");
}

TEST(KOVSysLogFileSafety, LogfileThatIsADirectoryIsReported)
{
    const std::string dir = FreshDir("dirlog");
    const ChildResult child = Files({"logfile=" + dir, "error=one", "error=two"}, kQuiet);
    EXPECT_EQ(Count(Notices(child), "KOV-D-Sys Cannot write to logfile '" + dir + "': "), 1)
        << child.DebugText();
}

// With standard output closed, the log file must not become descriptor 1: the console copy
// of every message would land in it too.
TEST(KOVSysLogFileSafety, ClosedStandardStreamsAreNotReusedForFiles)
{
    const std::string dir = FreshDir("closed");
    const std::string logfile = dir + kSep + "closed.log";
    const std::string userLogfile = dir + kSep + "closed_user.log";
    const ChildResult child =
        Files({"close=1", "logfile=" + logfile, "userlog=" + userLogfile, "error=one", "user=two",
               "error=three"},
              "quiet = 1\nenable = all\ndisable = module\noutput = console, file\n"
              "showloc = 0\nodtsyslog = 1\n");
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(KOVTest::ReadText(logfile), "KOV-E     one\nKOV-i     two\nKOV-E     three\n");
    EXPECT_EQ(KOVTest::ReadText(userLogfile), "[ddd mmm dd hh:mm:ss 20YY] - i - two\n");
}

#if !defined(_WIN32)

namespace {

void Plant(const std::string& path, const std::string& text, mode_t mode)
{
    KOVTest::WriteText(path, text);
    chmod(path.c_str(), mode);
}

// A directory as /tmp is: anyone may create entries, only an entry's owner may remove it.
std::string SharedDir(const std::string& name)
{
    const std::string dir = FreshDir(name);
    chmod(dir.c_str(), 01777);
    return dir;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A program with these default directories and no settings file, or for a user log, one
// that lets user messages through.
ChildResult WithDefaults(bool user, const std::string& tmp, const std::string& temp)
{
    const std::string cfg = temp + "/settings.cfg";
    KOVTest::WriteText(cfg, "quiet = 1\nenable = all\ndisable = module\n");
    return KOVTest::RunChild(KOVTest::ProgramPath(user ? "kovtest_userlog" : "kovtest_load_query"),
                             user ? std::vector<std::string>{"hello"}
                                  : std::vector<std::string>{"error", "query"},
                             {Set("KOVLOGCFG", user ? cfg : temp + "/missing.cfg"), Set("TMP", tmp),
                              Set("TEMP", temp), Set("HOME", temp)});
}

std::string DefaultName(const std::string& dir, bool user)
{
    return dir + "/Vardelix_" + KOVTest::UserName() + (user ? "_userlog.log" : ".log");
}

}  // namespace

// Another user plants the default names in a shared temporary directory: the library writes
// to none of them and takes the next directory.
TEST(KOVSysLogFileSafety, NamesPlantedInASharedDirectoryAreNotWritten)
{
    const std::string victimDir = FreshDir("victim");
    const std::string victim = victimDir + "/precious.txt";
    struct Case {
        const char* m_pName;
        bool m_bUser;  // the user log's name, else the log file's
        std::function<void(const std::string& planted)> m_fPlant;
        bool m_bNeedsRoot;
    };
    const std::vector<Case> cases = {
        {"symlink to the user's file", false,
         [&](const std::string& planted) {
             ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
         },
         false},
        {"hard link to the user's file", false,
         [&](const std::string& planted) { ASSERT_EQ(link(victim.c_str(), planted.c_str()), 0); },
         false},
        {"another user's file for all to read", false,
         [&](const std::string& planted) {
             Plant(planted, "planted\n", 0666);
             ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
         },
         true},
        {"dangling symlink at the user log", true,
         [&](const std::string& planted) {
             ASSERT_EQ(symlink((victimDir + "/chosen.log").c_str(), planted.c_str()), 0);
         },
         false},
        {"FIFO at the log file", false,
         [&](const std::string& planted) { ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        if (c.m_bNeedsRoot && geteuid() != 0) {
            std::printf("skipped: planting another user's file needs root (chown)\n");
            continue;
        }
        Plant(victim, "precious\n", 0644);
        KOVTest::Remove(victimDir + "/chosen.log");
        const std::string shared = SharedDir("shared");
        const std::string own = FreshDir("own");
        const std::string planted = DefaultName(shared, c.m_bUser);
        c.m_fPlant(planted);
        // A FIFO is not read here: that would wait for a writer.
        const bool regular = IsRegularFile(planted);
        const std::string before = regular ? KOVTest::ReadText(planted) : "";
        const ChildResult child = WithDefaults(c.m_bUser, shared, own);
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_NE(child.m_sOut.find((c.m_bUser ? "userlog=" : "logfile=") +
                                    DefaultName(own, c.m_bUser) + "\n"),
                  std::string::npos)
            << child.m_sOut;
        EXPECT_EQ(KOVTest::ReadText(victim), "precious\n");
        EXPECT_FALSE(KOVTest::Exists(victimDir + "/chosen.log"));
        if (regular) {
            EXPECT_EQ(KOVTest::ReadText(planted), before);
        }
    }
}

// The default files are the user's alone, wherever they are created; a file the settings
// name is created as any file of the program.
TEST(KOVSysLogFileSafety, DefaultFilesAreCreatedForTheirOwnerOnly)
{
    const mode_t mask = umask(022);
    umask(mask);
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared directory" : "own directory");
        const std::string dir = shared ? SharedDir("modes") : FreshDir("modes");
        WithDefaults(false, dir, dir);
        WithDefaults(true, dir, dir);
        EXPECT_EQ(ModeOf(DefaultName(dir, false)), 0600u);
        EXPECT_EQ(ModeOf(DefaultName(dir, true)), 0600u);
    }
    const std::string dir = FreshDir("named");
    Files({"logfile=" + dir + "/named.log", "error=one"}, kQuiet);
    EXPECT_EQ(ModeOf(dir + "/named.log"), 0666u & ~mask);
}

// A default file made again, after it was removed or when rotation replaced it, is still
// the user's alone (file modes: POSIX only).
TEST(KOVSysLogFileSafety, DefaultFilesMadeAgainAreForTheirOwnerOnly)
{
    const mode_t mask = umask(022);
    const struct {
        const char* m_pName;
        bool m_bUser;  // the user log (under settings that let user messages through), else
                       // the log file of a program without settings
        std::vector<std::string> m_aArgs;  // REMOVED stands for the file's name
        bool m_bRotated;
    } cases[] = {
        {"log file removed", false, {"error=one", "remove=REMOVED", "error=two"}, false},
        {"log file rotated",
         false,
         {"setting=logfilemaxsize = 1K", "error=one", "errors=3", "error=two"},
         true},
        {"user log removed", true, {"user=one", "remove=REMOVED", "user=two"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pName);
        const std::string dir = FreshDir("again");
        const std::string file = DefaultName(dir, c.m_bUser);
        const std::string cfg = dir + "/settings.cfg";
        KOVTest::WriteText(cfg, "quiet = 1\nenable = all\ndisable = module\n");
        std::vector<std::string> args = c.m_aArgs;
        for (std::string& arg : args)
            if (arg == "remove=REMOVED")
                arg = "remove=" + file;
        const ChildResult child = KOVTest::RunChild(
            KOVTest::ProgramPath("kovtest_files"), args,
            {Set("KOVLOGCFG", c.m_bUser ? cfg : dir + "/missing.cfg"), Set("TMP", dir),
             Set("TEMP", dir), Set("HOME", dir)});
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_NE(KOVTest::ReadText(file).find(c.m_bUser ? " - i - two\n" : "KOV-E     two\n"),
                  std::string::npos)
            << KOVTest::ReadText(file);
        EXPECT_EQ(ModeOf(file), 0600u);
        if (c.m_bRotated) {
            ASSERT_TRUE(KOVTest::Exists(file + ".1"));
            EXPECT_EQ(ModeOf(file + ".1"), 0600u);
        }
    }
    umask(mask);
}

// Outside shared directories a symlink the settings name is followed, as any program follows
// it; inside one it is refused and reported.
TEST(KOVSysLogFileSafety, ConfiguredSymlinkIsFollowedOutsideSharedDirectories)
{
    const std::string own = FreshDir("linked");
    const std::string target = own + "/target.log";
    Plant(target, "", 0644);
    ASSERT_EQ(symlink(target.c_str(), (own + "/link.log").c_str()), 0);
    Files({"logfile=" + own + "/link.log", "error=through the link"}, kQuiet);
    EXPECT_EQ(KOVTest::ReadText(target), "KOV-E     through the link\n");

    const std::string shared = SharedDir("linked_shared");
    ASSERT_EQ(symlink(target.c_str(), (shared + "/link.log").c_str()), 0);
    const ChildResult child = Files({"logfile=" + shared + "/link.log", "error=refused"}, kQuiet);
    EXPECT_EQ(Notices(child), FailureNotice(shared + "/link.log", ELOOP));
    EXPECT_EQ(KOVTest::ReadText(target), "KOV-E     through the link\n");
}

// Nothing the library opens can stop the program: not a FIFO at the default log name, as
// the settings file, or as the log file or user log, with or without a reader.
TEST(KOVSysLogFileSafety, OpeningAndWritingNeverBlock)
{
    const std::string dir = FreshDir("fifos");
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& cfg : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(cfg);
        const std::string tmp = FreshDir("fifo_tmp");
        const ChildResult child = KOVTest::RunChild(
            KOVTest::ProgramPath("kovtest_load_query"), {},
            {Set("KOVLOGCFG", cfg), Set("TMP", tmp), Set("TEMP", tmp), Set("HOME", tmp)});
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_NE(child.DebugText().find("Logmsg configfile: " + cfg +
                                         "\n          No configfile found."),
                  std::string::npos)
            << child.DebugText();
    }

    // Without a reader the FIFO cannot be opened, and that is reported.
    ChildResult child = Files({"logfile=" + fifo, "error=one", "userlog=" + fifo, "user=two"},
                              "quiet = 1\nenable = all\noutput = file\nshowloc = 0\n");
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(Notices(child), FailureNotice(fifo, ENXIO));

    // A reader that never reads: the pipe fills, and the writes go on without waiting.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    child = Files({"logfile=" + fifo, "errors=200", "userlog=" + fifo, "user=x", "user=y"},
                  "quiet = 1\nenable = all\noutput = file\n");
    EXPECT_EQ(child.m_nExit, 0);
    close(reader);
}

// A full device: reported once; a record cut short by it is ended with a newline before the
// next one, so that no two records share a line.
TEST(KOVSysLogFileSafety, FullDeviceIsReportedAndACutRecordIsEnded)
{
    ChildResult child = Files({"logfile=/dev/full", "error=one", "error=two"}, kQuiet);
    EXPECT_EQ(Notices(child), FailureNotice("/dev/full", ENOSPC));

    const std::string logfile = FreshDir("cut") + "/cut.log";
    const std::string first = "KOV-E     " + std::string(2000, 'a') + "\n";
    const std::string limit = std::to_string(first.size() + 20);
    child = Files({"logfile=" + logfile, "error=" + std::string(2000, 'a'), "fsize=" + limit,
                   "error=" + std::string(100, 'b'), "error=lost", "fsize=none", "error=third"},
                  kQuiet);
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(KOVTest::ReadText(logfile),
              first + "KOV-E     " + std::string(10, 'b') + "\nKOV-E     third\n");
    EXPECT_EQ(Notices(child), FailureNotice(logfile, EFBIG));
}

#endif
