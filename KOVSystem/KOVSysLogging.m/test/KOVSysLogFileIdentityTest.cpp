// SPDX-License-Identifier: MIT
// Whatever happens to the log file's name between two messages, the next one goes to the file
// that has the name then. Each change runs in a process of its own, once with the system's
// change notification and once without it, where every message looks the name up. The child
// is this test program again, so that it can switch the notification off through the platform
// layer's seam before its first message.
#include "KOVSysLogTestFixture.h"
#include "KOVSysLogfileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#    include <sys/wait.h>
#    include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using C = KOVSysLogConfig;

// Set in a child: the change it makes, and whether it does without the notification.
const char kCaseVar[] = "KOVSYSLOG_IDENTITY_CASE";
const char kWithoutNoticeVar[] = "KOVSYSLOG_IDENTITY_WITHOUT_NOTICE";

// Windows opens the log file by its name for every message.
const bool kOpenedPerMessage = KOVTest::Separator() == '\\';

std::string Line(const std::string& text)
{
    return "KOV-I     " + text + "\n";
}

void Info(const char* text)
{
    KOVSysLogMsg msg;
    msg.SetMessageType(C::eInfo).AddFandFlush("%s", text);
}

// What a file holds after the messages.
struct Outcome {
    std::string m_sPath;
    std::string m_sText;
};

// A change made after the message "one"; then come "two" and "three".
struct Case {
    const char* m_pId;
    std::function<void()> m_fSetUp;  // before "one"; may be empty
    std::function<void()> m_fChange;
    std::vector<Outcome> m_aFiles;
};

#if !defined(_WIN32)
// More reports than the system's queue holds, each about another name in dir.
void OverflowTheQueue(const std::string& dir)
{
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    for (long n = 0; n <= queued; ++n)
        std::ofstream(dir + "/busy" + std::to_string(n));
}
#endif

}  // namespace

class KOVSysLogFileIdentity : public KOVSysLogTest {
protected:
    void SetUp() override
    {
        KOVSysLogTest::SetUp();
        m_sDir = m_sLogfile + ".dir";  // a directory of this test's own
        m_sLog = (fs::path(m_sDir) / "app.log").string();
        fs::create_directory(m_sDir);
    }

    std::string In(const std::string& dir, const std::string& name) const
    {
        return (fs::path(dir) / name).string();
    }

    // The log file named, info messages to it and nothing else.
    void Settings(const std::string& extra = "")
    {
        ASSERT_EQ(Apply("quiet = 1\nenable = info\noutput = file\nshowloc = 0\nfile = " + m_sLog +
                        "\n" + extra),
                  0);
    }

    std::vector<Case> Cases()
    {
        const std::string two = Line("two") + Line("three");
        const std::string all = Line("one") + two;
        std::vector<Case> cases = {
            {"removed", nullptr, [this] { fs::remove(m_sLog); }, {{m_sLog, two}}},
            {"replaced by rename", nullptr,
             [this] {
                 const std::string fresh = In(m_sDir, "fresh.log");
                 KOVTest::WriteText(fresh, "written elsewhere\n");
                 fs::rename(fresh, m_sLog);
             },
             {{m_sLog, "written elsewhere\n" + two}}},
            {"renamed away", nullptr, [this] { fs::rename(m_sLog, m_sLog + ".old"); },
             {{m_sLog + ".old", Line("one")}, {m_sLog, two}}},
            {"truncated by a clear request", nullptr,
             [this] { Settings("logfilemode = clear\n"); }, {{m_sLog, two}}},
            {"a second name for the same file", nullptr,
             [this] {
                 fs::create_hard_link(m_sLog, In(m_sDir, "second.log"));
                 C::SetLogfile(In(m_sDir, "second.log").c_str());
             },
             {{m_sLog, all}, {In(m_sDir, "second.log"), all}}},
            {"the directory renamed", nullptr,
             [this] {
                 fs::rename(m_sDir, m_sDir + ".old");
                 fs::create_directory(m_sDir);
             },
             {{In(m_sDir + ".old", "app.log"), Line("one")}, {m_sLog, two}}},
        };
#if !defined(_WIN32)
        // A symlink needs a privilege on Windows.
        const std::string first = In(m_sDir, "first.log");
        const std::string second = In(m_sDir, "second.log");
        cases.push_back({"the name a symlink pointed elsewhere",
                         [this, first] { fs::create_symlink(first, m_sLog); },
                         [this, second] {
                             fs::create_symlink(second, m_sLog + ".new");
                             fs::rename(m_sLog + ".new", m_sLog);
                         },
                         {{first, Line("one")}, {second, two}}});
        // In a directory the watch of the name's directory does not see.
        const std::string target = m_sLogfile + ".target";
        cases.push_back({"the file a symlink at the name leads to renamed away",
                         [this, target] { fs::create_symlink(target, m_sLog); },
                         [target] { fs::rename(target, target + ".old"); },
                         {{target + ".old", Line("one")}, {target, two}}});
        // The queue is that of the notification of Linux.
        cases.push_back({"removed after the reports overflowed their queue", nullptr,
                         [this] {
                             OverflowTheQueue(m_sDir);
                             fs::remove(m_sLog);
                         },
                         {{m_sLog, two}}});
#endif
        return cases;
    }

    // In the child: the change between two messages, then one more message, which needs no
    // lookup of the name where the notification is used.
    void RunCase(const std::string& id)
    {
        const bool notice = !std::getenv(kWithoutNoticeVar);
        g_bKOVSysNoChangeNotice = !notice;
        for (Case& c : Cases()) {
            if (id != c.m_pId)
                continue;
            if (c.m_fSetUp)
                c.m_fSetUp();
            Settings();
            Info("one");
            c.m_fChange();
            Info("two");
            const long lookups = g_nKOVSysLogfileLookups;
            Info("three");
            EXPECT_EQ(g_nKOVSysLogfileLookups - lookups, notice && !kOpenedPerMessage ? 0 : 1);
            for (const Outcome& file : c.m_aFiles)
                EXPECT_EQ(KOVTest::ReadText(file.m_sPath), file.m_sText) << file.m_sPath;
            return;
        }
        ADD_FAILURE() << "no case " << id;
    }

    // Each case in a child of its own; the child runs this same test.
    void RunEachCase(bool notice)
    {
        if (const char* id = std::getenv(kCaseVar)) {
            RunCase(id);
            return;
        }
        const std::string filter =
            std::string("--gtest_filter=KOVSysLogFileIdentity.") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const Case& c : Cases()) {
            std::vector<KOVTest::EnvVar> env = {KOVTest::Set(kCaseVar, c.m_pId)};
            env.push_back(notice ? KOVTest::Unset(kWithoutNoticeVar)
                                 : KOVTest::Set(kWithoutNoticeVar, "1"));
            const KOVTest::ChildResult child =
                KOVTest::RunChild(KOVTest::ProgramPath("KOVSysLoggingTests"), {filter}, env);
            EXPECT_EQ(child.m_nExit, 0) << c.m_pId << "\n" << child.m_sOut << child.m_sErr;
        }
    }

    std::string m_sDir;
    std::string m_sLog;
};

TEST_F(KOVSysLogFileIdentity, EachChangeIsFollowedWithTheChangeNotification)
{
    RunEachCase(true);
}

TEST_F(KOVSysLogFileIdentity, EachChangeIsFollowedWhenEveryMessageLooksTheNameUp)
{
    RunEachCase(false);
}

// With the notification, messages to a file that nothing changes look its name up no more.
TEST_F(KOVSysLogFileIdentity, UnchangedFileNeedsNoLookup)
{
    if (kOpenedPerMessage)
        GTEST_SKIP() << "Windows opens the log file by its name for every message";
    Settings();
    Info("one");
    const long lookups = g_nKOVSysLogfileLookups;
    for (int n = 0; n < 100; ++n)
        Info("again");
    EXPECT_EQ(g_nKOVSysLogfileLookups, lookups);
    // Another file in the directory is no change of the log file.
    KOVTest::WriteText(In(m_sDir, "other.log"), "x\n");
    fs::rename(In(m_sDir, "other.log"), In(m_sDir, "other2.log"));
    Info("again");
    EXPECT_EQ(g_nKOVSysLogfileLookups, lookups);
}

// A process made by fork reads reports of its own: the change that one of the two follows is
// followed by the other too.
TEST_F(KOVSysLogFileIdentity, ForkedProcessesEachFollowTheChange)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#else
    Settings();
    Info("one");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Info("child");
        fs::rename(m_sLog, m_sLog + ".old");
        Info("child after the rename");
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Info("parent after the rename");
    EXPECT_EQ(KOVTest::ReadText(m_sLog + ".old"), Line("one") + Line("child"));
    EXPECT_EQ(KOVTest::ReadText(m_sLog),
              Line("child after the rename") + Line("parent after the rename"));
#endif
}
