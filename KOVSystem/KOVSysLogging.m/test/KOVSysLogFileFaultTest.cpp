// SPDX-License-Identifier: MIT
// Faults of the file system under the log files and the settings file: a message that cannot
// reach its file still reaches the other devices, nothing crashes, and the next message after
// the fault is gone is written to whatever then has the name. (The tests run as root, so no
// fault here comes from permissions.)
#include "KOVSysLogTestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

const std::string kSep(1, KOVTest::Separator());

class KOVSysLogFileFault : public KOVSysLogTest {
protected:
    void SetUp() override
    {
        KOVSysLogTest::SetUp();
        Apply("quiet = 1\nenable = all\noutput = console, file\n");
    }

    // Emits one message of the type and answers what the console got.
    static std::string Log(C::eMessageType type, const char* text)
    {
        KOVTest::StdoutCapture console;
        {
            KOVSysLogMsg msg;
            msg.SetAt("fault.cpp", 1).SetMessageType(type);
            msg.AddFandFlush("%s", text);
        }
        return console.Finish();
    }
};

struct PathFault {
    const char* m_pName;
    // Makes the fault in dir and answers the log-file name that meets it.
    std::function<std::string(const std::string& dir)> m_fMake;
    // Takes the fault away, so that the name can be created.
    std::function<void(const std::string& dir)> m_fMend;
};

TEST_F(KOVSysLogFileFault, LogfileThatCannotBeOpenedLeavesTheConsoleServed)
{
    const std::vector<PathFault> faults = {
        {"missing directory",
         [](const std::string& dir) { return dir + kSep + "none" + kSep + "x.log"; },
         [](const std::string& dir) { KOVTest::MakeDir(dir + kSep + "none"); }},
        {"name of a directory",
         [](const std::string& dir) {
             KOVTest::MakeDir(dir + kSep + "x.log");
             return dir + kSep + "x.log";
         },
         [](const std::string& dir) { KOVTest::Remove(dir + kSep + "x.log"); }},
        {"path through a regular file",
         [](const std::string& dir) {
             KOVTest::WriteText(dir + kSep + "plain", "not a directory\n");
             return dir + kSep + "plain" + kSep + "x.log";
         },
         [](const std::string& dir) {
             KOVTest::Remove(dir + kSep + "plain");
             KOVTest::MakeDir(dir + kSep + "plain");
         }},
    };
    int number = 0;
    for (const PathFault& fault : faults) {
        SCOPED_TRACE(fault.m_pName);
        const std::string dir = KOVTest::TempPath("fault" + std::to_string(++number));
        KOVTest::MakeDir(dir);
        const std::string logfile = fault.m_fMake(dir);
        C::SetLogfile(logfile.c_str());

        EXPECT_NE(Log(C::eError, "during the fault").find("during the fault"), std::string::npos);
        fault.m_fMend(dir);
        EXPECT_NE(Log(C::eError, "after the fault").find("after the fault"), std::string::npos);
        const std::string text = KOVTest::ReadText(logfile);
        EXPECT_NE(text.find("after the fault"), std::string::npos);
        EXPECT_EQ(text.find("during the fault"), std::string::npos);
    }
}

TEST_F(KOVSysLogFileFault, NextMessageWritesToWhateverHasTheNameThen)
{
    struct Change {
        const char* m_pName;
        std::function<void(const std::string& path)> m_fBetween;
        const char* m_pBefore;  // what the file holds before the second message
    };
    const std::vector<Change> changes = {
        {"removed", [](const std::string& path) { KOVTest::Remove(path); }, ""},
        {"replaced",
         [](const std::string& path) {
             KOVTest::Remove(path);
             KOVTest::WriteText(path, "another file\n");
         },
         "another file\n"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.m_pName);
        const std::string logfile = KOVTest::TempPath(std::string(change.m_pName) + ".log");
        C::SetLogfile(logfile.c_str());
        Log(C::eError, "first message");
        ASSERT_NE(KOVTest::ReadText(logfile).find("first message"), std::string::npos);
        change.m_fBetween(logfile);
        Log(C::eError, "second message");
        const std::string text = KOVTest::ReadText(logfile);
        EXPECT_EQ(text.compare(0, std::string(change.m_pBefore).size(), change.m_pBefore), 0);
        EXPECT_NE(text.find("second message"), std::string::npos);
        EXPECT_EQ(text.find("first message"), std::string::npos);
    }
}

TEST_F(KOVSysLogFileFault, FullDeviceAsLogfileAndUserLogfile)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no full device to write to";
#else
    C::SetLogfile("/dev/full");
    EXPECT_NE(Log(C::eError, "to a full log").find("to a full log"), std::string::npos);
    C::SetLogfile(m_sLogfile.c_str());
    Log(C::eError, "log again");
    EXPECT_NE(LogText().find("log again"), std::string::npos);

    // The user message still reaches its devices when its user log cannot take it.
    C::SetUserLogfile("/dev/full");
    EXPECT_NE(Log(C::eUserError, "to a full user log").find("to a full user log"),
              std::string::npos);
    EXPECT_NE(LogText().find("to a full user log"), std::string::npos);
    C::SetUserLogfile(m_sUserLogfile.c_str());
    Log(C::eUserInfo, "user log again");
    EXPECT_NE(UserLogText().find("user log again"), std::string::npos);
    EXPECT_EQ(UserLogText().find("to a full user log"), std::string::npos);
#endif
}

// The settings file is read at load: a directory in its place gets the fallback.
TEST(KOVSysLogFileFaultChild, SettingsFileThatIsADirectoryGetsTheFallback)
{
    const std::string dir = KOVTest::TempPath("cfgdir");
    KOVTest::MakeDir(dir);
    const std::string tmp = KOVTest::TempPath("cfgdir_tmp");
    KOVTest::MakeDir(tmp);
    const KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_load_query"), {"query", "error"},
        {KOVTest::Set("KOVLOGCFG", dir), KOVTest::Set("TMP", tmp), KOVTest::Set("TEMP", tmp)});
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_NE(child.m_sOut.find("No configfile found"), std::string::npos) << child.m_sOut;
    // Errors (and reports of missing code) to the console and the default log file.
    EXPECT_NE(child.m_sOut.find("types=100000000001\ndevices=101\n"), std::string::npos)
        << child.m_sOut;
    EXPECT_NE(child.m_sOut.find("an error"), std::string::npos);
    const std::size_t name = child.m_sOut.find("logfile=");
    ASSERT_NE(name, std::string::npos);
    const std::string logfile =
        child.m_sOut.substr(name + 8, child.m_sOut.find('\n', name) - name - 8);
    EXPECT_NE(KOVTest::ReadText(logfile).find("an error"), std::string::npos) << logfile;
}

}  // namespace
