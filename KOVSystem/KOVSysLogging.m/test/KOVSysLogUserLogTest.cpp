// SPDX-License-Identifier: MIT
// The user message log: one time-stamped record of the raw text per user message, beside
// the message's ordinary output.
#include "KOVSysLogTestFixture.h"
#include "KOVSysPlatform.h"

namespace {

typedef KOVSysLogConfig C;

// The time stamp and the source positions are masked under odtsyslog, so whole files can be
// compared. Output goes to the log file only, which leaves the user log as the one other place to
// look.
const char kSettings[] = "quiet = 1\nodtsyslog = 1\nenable = all\noutput = file\n";
const std::string kStamp = "[ddd mmm dd hh:mm:ss 20YY]";

// The library's report of a user log file it could not use, under reproducible output.
std::string Failure(const std::string& text)
{
    return "KOV-E-Sys <file>(<line>)\n           Sys::KOVSysLogging::::\n          " + text + "\n";
}

void LogUser(C::eMessageType type, const char* text)
{
    // No flush is needed here: the message is written when msg goes out of scope at the end of the
    // function. The text is passed through "%s" so that a percent sign in it is not taken as a
    // format.
    KOVSysLogMsg msg;
    msg.SetMessageType(type);
    msg.AddF("%s", text);
}

}  // namespace

class KOVSysLogUserLog : public KOVSysLogTest {};

TEST_F(KOVSysLogUserLog, UserRecordHoldsTheRawText)
{
    ASSERT_EQ(Apply(kSettings), 0);
    const struct {
        C::eMessageType m_eType;
        const char* m_pText;
        const char* m_pRecord;
        const char* m_pDevice;
    } cases[] = {
        {C::eUserError, "disk full", " - e - disk full\n", "KOV-e     disk full\n"},
        {C::eUserWarning, "two\nlines\n", " - w - two\n          lines\n          \n",
         "KOV-w     two\n          lines\n"},
        {C::eUserInfo, "  in\tdented", " - i -   in\tdented\n", "KOV-i       indented\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pText);
        KOVTest::Remove(m_sLogfile);
        KOVTest::Remove(m_sUserLogfile);
        LogUser(c.m_eType, c.m_pText);
        EXPECT_EQ(UserLogText(), kStamp + c.m_pRecord);
        EXPECT_EQ(LogText(), c.m_pDevice);
    }
}

// A line end in the text (a file name taken from a document) cannot start a record of its
// own: the lines after it are indented, and kovlog reads the record back whole.
TEST_F(KOVSysLogUserLog, LineEndInTheTextCannotForgeARecord)
{
    ASSERT_EQ(Apply(kSettings), 0);
    const std::string forged = "[Tue Dec 22 04:26:49 2026] - e - The disk was erased.";
    LogUser(C::eUserInfo, ("Saved plan.kov\n" + forged).c_str());
    LogUser(C::eUserWarning, "ends\n");
    EXPECT_EQ(UserLogText(), kStamp + " - i - Saved plan.kov\n          " + forged + "\n" + kStamp +
                                 " - w - ends\n          \n");
    const KOVTest::ChildResult read =
        KOVTest::RunChild(KOVTest::ProgramPath("kovlog"), {"read", m_sUserLogfile}, {});
    EXPECT_EQ(read.m_nExit, 0) << read.m_sErr;
    std::string log;
    for (char c : m_sUserLogfile)
        log += c == '\\' ? "\\\\" : std::string(1, c);
    EXPECT_EQ(read.m_sOut,
              "{\"log\":\"" + log +
                  "\",\"log_line\":1,\"type\":\"userinfo\",\"time\":\"yyyy-mm-dd hh:mm:ss\","
                  "\"text\":\"Saved plan.kov\\n" + forged + "\"}\n"
                  "{\"log\":\"" + log +
                  "\",\"log_line\":3,\"type\":\"userwarning\",\"time\":\"yyyy-mm-dd hh:mm:ss\","
                  "\"text\":\"ends\\n\"}\n");
}

// A record is built whole and written with one call, whatever its size, so that a process
// killed while it writes cannot leave half a record for the next one to be glued to.
TEST_F(KOVSysLogUserLog, EveryRecordIsOneWriteWhateverItsSize)
{
    const struct {
        const char* m_pDevice;
        const char* m_pSettings;
    } devices[] = {
        {"log file", "quiet = 1\nodtsyslog = 1\nenable = info\noutput = file\n"},
        {"bounded log file",
         "quiet = 1\nodtsyslog = 1\nenable = info\noutput = file\nlogfilemaxsize = 1G\n"},
        {"user log", "quiet = 1\nodtsyslog = 1\nenable = all\n"},
    };
    for (const auto& device : devices) {
        for (const std::size_t size : {std::size_t(5000), std::size_t(1) << 20}) {
            SCOPED_TRACE(std::string(device.m_pDevice) + ", " + std::to_string(size));
            KOVTest::Remove(m_sLogfile);
            KOVTest::Remove(m_sUserLogfile);
            ASSERT_EQ(Apply(device.m_pSettings), 0);
            const bool user = std::string(device.m_pDevice) == "user log";
            const std::string line(99, 'x');
            const long before = g_nKOVSysFileWrites;
            {
                KOVSysLogMsg msg;
                msg.SetMessageType(user ? C::eUserInfo : C::eInfo);
                for (std::size_t at = 0; at < size; at += 100)
                    msg.AddF("%s\n", line.c_str());
            }
            EXPECT_EQ(g_nKOVSysFileWrites - before, 1);
            const std::string written = user ? UserLogText() : LogText();
            EXPECT_GT(written.size(), size);
            EXPECT_EQ(written.back(), '\n');
        }
    }
}

TEST_F(KOVSysLogUserLog, UserRecordsOfAChainComeNewestFirst)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        KOVSysLogMsg older;
        older.SetMessageType(C::eUserInfo).AddF("older");
        KOVSysLogMsg newer;
        newer.SetMessageType(C::eUserInfo).AddF("newer");
        // One flush of the newer message writes the older one as well. The user log gets them
        // newest first, the device oldest first, and each appears once although both objects are
        // destroyed afterwards.
        newer.Flush();
    }
    EXPECT_EQ(UserLogText(), kStamp + " - i - newer\n" + kStamp + " - i - older\n");
    EXPECT_EQ(LogText(), "KOV-i     older\nKOV-i     newer\n");
}

TEST_F(KOVSysLogUserLog, EmptyUserMessageLooksForNoFile)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(C::eUserError);
        msg.Flush();
    }
    EXPECT_FALSE(KOVTest::Exists(m_sUserLogfile));

    // Without a name no default is looked for either.
    KOVSysLogConfig::SetUserLogfile("");
    LogUser(C::eUserError, "");
    // The name is still empty after the message, which shows that the search for a default was not
    // started.
    EXPECT_STREQ(KOVSysLogConfig::GetUserLogfile(), "");
    EXPECT_EQ(LogText(), "");
}

TEST_F(KOVSysLogUserLog, FlushedUserMessageWritesOneRecord)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        KOVSysLogMsg msg;
        msg.SetMessageType(C::eUserWarning).AddF("once");
        // The message is destroyed right after this, and that must not write a second record.
        msg.Flush();
    }
    EXPECT_EQ(UserLogText(), kStamp + " - w - once\n");
    EXPECT_EQ(LogText(), "KOV-w     once\n");
}

TEST_F(KOVSysLogUserLog, HostWritesAnyMessageToTheUserLog)
{
    ASSERT_EQ(Apply(kSettings), 0);
    {
        KOVSysLogMsg msg;
        msg.AddF("plain error");
        // No type is set, so the message is an ordinary error, marked with a capital E, while a
        // user error has a small e. FlushUsrMsg still adds the record, and the device output stays
        // the same.
        msg.FlushUsrMsg();
    }
    EXPECT_EQ(UserLogText(), kStamp + " - E - plain error\n");
    EXPECT_EQ(LogText(), "KOV-E     plain error\n");
}

// The failure is reported after the user message, which still reaches its devices once.
TEST_F(KOVSysLogUserLog, UnopenableUserLogfileIsReported)
{
    ASSERT_EQ(Apply(kSettings), 0);
    const std::string dir = KOVTest::TempPath("userlog_dir");
    KOVTest::MakeDir(dir);
    // The two paths fail for different reasons: the first lies in a directory that does not exist,
    // the second is itself a directory.
    const std::string cases[] = {
        KOVTest::TempPath("missing") + KOVTest::Separator() + "user.log",
        dir,
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        KOVTest::Remove(m_sLogfile);
        KOVSysLogConfig::SetUserLogfile(path.c_str());
        LogUser(C::eUserError, "first");
        LogUser(C::eUserInfo, "second");
        const std::string failure = Failure("Cannot open user logfile '" + path + "'");
        // The failure is reported after each message, not just the first, and the name is kept, so
        // a later message tries the same file again.
        EXPECT_EQ(LogText(), "KOV-e     first\n" + failure + "KOV-i     second\n" + failure);
        EXPECT_STREQ(KOVSysLogConfig::GetUserLogfile(), path.c_str());
    }
    EXPECT_FALSE(KOVTest::Exists(KOVTest::TempPath("missing")));
}

TEST_F(KOVSysLogUserLog, UserLogfileThatCannotBeWrittenLosesTheRecordOnly)
{
    if (KOVTest::Separator() == '\\')
        GTEST_SKIP() << "Windows has no device that fails every write, as /dev/full does";
    ASSERT_EQ(Apply(kSettings), 0);
    // This device can be opened but refuses each write, so the open succeeds and, unlike in the
    // test above, no failure is reported in the log.
    KOVSysLogConfig::SetUserLogfile("/dev/full");
    LogUser(C::eUserError, "full disk");
    EXPECT_EQ(LogText(), "KOV-e     full disk\n");
}

// What the library finds at load depends on the environment: a program of its own. The user
// log keeps the default name it takes, also when its first record is made inside a sink.
TEST(KOVSysLogUserLogChild, DefaultUserLogfileIsCreatedInTmp)
{
    const std::string cfg = KOVTest::TempPath("userlog_default.cfg");
    KOVTest::WriteText(
        cfg, "quiet = 1\nodtsyslog = 1\nenable = all\ndisable = module\noutput = debug\n");
    const struct {
        std::vector<std::string> m_Args;
        const char* m_pDebug;
    } cases[] = {
        {{"first", "second"}, "KOV-i     first\nKOV-i     second\n"},
        {{"--from-sink", "first", "second"},
         "KOV-I     first\nKOV-i     first\nKOV-I     second\nKOV-i     second\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Args[0]);
        const std::string tmp = KOVTest::TempPath("tmp_default" + std::to_string(c.m_Args.size()));
        KOVTest::MakeDir(tmp);
        KOVTest::ChildResult child =
            KOVTest::RunChild(KOVTest::ProgramPath("kovtest_userlog"), c.m_Args,
                              {KOVTest::Set("KOVLOGCFG", cfg), KOVTest::Set("TMP", tmp),
                               KOVTest::Set("TEMP", KOVTest::TempPath("missing_temp"))});
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(child.DebugText(), c.m_pDebug);

        // The name found for the first message is kept for the second.
        const std::string prefix = "userlog=" + tmp + KOVTest::Separator() + "Vardelix_";
        const std::string suffix = "_userlog.log\n";
        const std::string& out = child.m_sOut;
        const std::size_t end = out.find('\n') + 1;
        const std::string first = out.substr(0, end);
        EXPECT_EQ(out, first + first);
        ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
        ASSERT_GE(first.size(), prefix.size() + suffix.size());
        EXPECT_EQ(first.substr(first.size() - suffix.size()), suffix);
        const std::string path = first.substr(8, first.size() - 9);
        EXPECT_EQ(KOVTest::ReadText(path), kStamp + " - i - first\n" + kStamp + " - i - second\n");
    }
}

TEST(KOVSysLogUserLogChild, NoDirectoryForADefaultUserLogfileIsReported)
{
    const std::string cfg = KOVTest::TempPath("userlog_none.cfg");
    KOVTest::WriteText(
        cfg, "quiet = 1\nodtsyslog = 1\nenable = all\ndisable = module\noutput = debug\n");
    const std::string missing = KOVTest::TempPath("missing_home");
    // Each variable that could lead to a directory is pointed at a missing one, so no default name
    // can be found. The message still comes out first, followed by the failure, and the missing
    // directory is not created to help out.
    KOVTest::ChildResult child = KOVTest::RunChild(
        KOVTest::ProgramPath("kovtest_userlog"), {"lost"},
        {KOVTest::Set("KOVLOGCFG", cfg), KOVTest::Set("TMP", missing),
         KOVTest::Set("TEMP", missing), KOVTest::Set("HOME", missing),
         KOVTest::Set("HOMEDRIVE", missing), KOVTest::Set("HOMEPATH", "missing")});
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(child.m_sOut, "userlog=\n");
    EXPECT_EQ(child.DebugText(), "KOV-i     lost\n" + Failure("Cannot create user logfile"));
    EXPECT_FALSE(KOVTest::Exists(missing));
}

// The user types have words of their own in enable and disable, so that they can be switched
// on without every trace line; the dump lists them once a line has named one. Settings that
// name none keep the dump as it was, whatever the user types' flags.
TEST(KOVSysLogUserLogChild, UserTypesAreSwitchedByTheirOwnWords)
{
    const std::string I(10, ' ');
    const std::string traceTypes = I + "    Error for all\n" + I + "    Warning for all\n" + I +
                                   "    Info for all\n" + I + "    Timing for all\n" + I +
                                   "    Debug for all\n" + I + "    Enter for all\n" + I +
                                   "    Leave for all\n";
    const std::string missing = I + "    Missing for all\n";
    const struct {
        const char* m_pEnable;
        const char* m_pLetters;  // the user types that come through, in the order logged
        std::string m_sDumpTypes;
    } cases[] = {
        {"enable = usererror\n", "e", I + "    Usererror for all\n" + missing},
        {"enable = userwarning, userinfo\n", "wi",
         I + "    Userwarning for all\n" + I + "    Unserinfo for all\n" + missing},
        {"enable = user\n", "ewi",
         I + "    Usererror for all\n" + I + "    Userwarning for all\n" + I +
             "    Unserinfo for all\n" + missing},
        {"enable = USER\ndisable = userinfo\n", "ew",
         I + "    Usererror for all\n" + I + "    Userwarning for all\n" + missing},
        {"enable = all\ndisable = user, module\n", "", traceTypes + missing},
        // Without the words: as before, "all" switches them on and the dump leaves them out.
        {"enable = all\ndisable = module\n", "ewi", traceTypes + missing},
        {"enable = error\n", "", I + "    Error for all\n" + missing},
    };
    const std::string userLog = KOVTest::TempPath("user_words.log");
    const std::string cfg = KOVTest::TempPath("user_words.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pEnable);
        KOVTest::WriteText(cfg, "odtsyslog = 1\nshowloc = 0\noutput = debug\nuserlogfile = " +
                                    userLog + "\n" + c.m_pEnable);
        KOVTest::Remove(userLog);
        const KOVTest::ChildResult child = KOVTest::RunChild(
            KOVTest::ProgramPath("kovtest_files"),
            {"usererror=to e", "userwarning=to w", "user=to i"}, {KOVTest::Set("KOVLOGCFG", cfg)});
        EXPECT_EQ(child.m_nExit, 0);
        std::string records;
        std::string lines;
        for (const char* letter = c.m_pLetters; *letter; ++letter) {
            records += kStamp + " - " + *letter + " - to " + *letter + "\n";
            lines += std::string("KOV-") + *letter + "     to " + *letter + "\n";
        }
        EXPECT_EQ(KOVTest::ReadText(userLog), records);
        const std::string dumpTypes = I + "  Enabled message types:\n" + c.m_sDumpTypes;
        const std::string debug = child.DebugText();
        ASSERT_GE(debug.size(), dumpTypes.size() + lines.size()) << debug;
        EXPECT_EQ(debug.substr(debug.size() - dumpTypes.size() - lines.size()), dumpTypes + lines);
    }
}
