// SPDX-License-Identifier: MIT
// Size-bounded log files: a record that would take the file past its bound starts a new file,
// the old ones kept as NAME.1, NAME.2... up to the backup count, and processes that share the
// file rotate it once and lose no record.
#include "KOVSysLogTestFixture.h"

#include "KOVSysLogSettings.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using C = KOVSysLogConfig;

// One record as the log file holds it: "KOV-I     " and the text, 20 bytes with the newline
// for a text of 9 characters (21 on Windows, where the newline is CR LF).
std::string Record(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "rec %05d", n);
    return "KOV-I     " + std::string(text) + "\n";
}

const long long kRecordBytes =
    static_cast<long long>(Record(0).size()) + (KOVTest::Separator() == '\\' ? 1 : 0);

class KOVSysLogRotation : public KOVSysLogTest {
protected:
    void TearDown() override
    {
        for (int number = 1; number <= 5; ++number)
            KOVTest::Remove(Backup(number));
    }

    std::string Backup(int number) const { return m_sLogfile + "." + std::to_string(number); }

    void Bound(const std::string& size, const std::string& backups)
    {
        ASSERT_EQ(Apply("quiet = 1\nshowloc = 0\nenable = info\noutput = file\n"
                        "logfilemaxsize = " +
                        size + "\n" +
                        (backups.empty() ? "" : "logfilebackups = " + backups + "\n")),
                  0);
    }

    static void Write(int first, int last)
    {
        for (int n = first; n <= last; ++n) {
            KOVSysLogMsg msg;
            msg.SetMessageType(C::eInfo).AddFandFlush("rec %05d", n);
        }
    }

    static std::string Records(int first, int last)
    {
        std::string text;
        for (int n = first; n <= last; ++n)
            text += Record(n);
        return text;
    }
};

}  // namespace

TEST_F(KOVSysLogRotation, SizesReadWithTheirUnits)
{
    const struct {
        const char* m_pValue;
        C::eParseError m_eResult;
        long long m_nBytes;
    } cases[] = {
        {"512", C::eNoError, 512},
        {"4K", C::eNoError, 4096},
        {"4 k", C::eNoError, 4096},
        {"3M", C::eNoError, 3LL << 20},
        {"2g", C::eNoError, 2LL << 30},
        {"0", C::eNoError, 0},
        {"1.5M", C::eInvalidKey, 77},
        {"-1", C::eInvalidKey, 77},
        {"K", C::eInvalidKey, 77},
        {"4KB", C::eInvalidKey, 77},
        {"99999999999999999999", C::eInvalidKey, 77},
        {"2000000G", C::eInvalidKey, 77},
    };
    for (const auto& c : cases) {
        {
            KOVSysLogSettingsEdit edit;
            edit.Get()->m_nLogfileMaxSize = 77;
        }
        EXPECT_EQ(C::ParseLine("t", (std::string("logfilemaxsize = ") + c.m_pValue).c_str()),
                  c.m_eResult)
            << c.m_pValue;
        EXPECT_EQ(KOVSysLogSettings::View()->m_nLogfileMaxSize, c.m_nBytes) << c.m_pValue;
    }
    const struct {
        const char* m_pValue;
        C::eParseError m_eResult;
        int m_nBackups;
    } backups[] = {{"3", C::eNoError, 3},
                   {"0", C::eNoError, 0},
                   {"999", C::eNoError, 999},
                   {"1000", C::eNoError, 999},
                   {"99999999999999999999", C::eNoError, 999},
                   {"2K", C::eInvalidKey, 0},
                   {"x", C::eInvalidKey, 0},
                   {"-1", C::eInvalidKey, 0}};
    for (const auto& c : backups) {
        EXPECT_EQ(C::ParseLine("t", (std::string("logfilebackups = ") + c.m_pValue).c_str()),
                  c.m_eResult)
            << c.m_pValue;
        if (c.m_eResult == C::eNoError) {
            EXPECT_EQ(KOVSysLogSettings::View()->m_nLogfileBackups, c.m_nBackups) << c.m_pValue;
        }
    }
}

// A count above the maximum is taken as the maximum, and a notice names the value.
TEST_F(KOVSysLogRotation, BackupCountAboveTheMaximumIsTakenAsTheMaximum)
{
    ASSERT_EQ(Apply("quiet = 1\nodtsyslog = 1\nlogfilebackups = 2\n"), 0);
    EXPECT_EQ(C::ParseLine("host", "logfilebackups = 5000"), C::eNoError);
    EXPECT_EQ(KOVSysLogSettings::View()->m_nLogfileBackups, 999);
    EXPECT_EQ(LogText(), "KOV-D-Sys <file>(<line>)\n"
                         "           Sys::KOVSysLogging::::\n"
                         "          Logmsg settings(host):\n"
                         "          Backup count \"5000\" above the maximum 999 - 999 kept.\n");
}

TEST_F(KOVSysLogRotation, RecordThatWouldPassTheBoundStartsANewFile)
{
    // Room for exactly ten records.
    Bound(std::to_string(10 * kRecordBytes), "");
    Write(1, 10);
    EXPECT_EQ(LogText(), Records(1, 10));
    EXPECT_FALSE(KOVTest::Exists(Backup(1)));
    Write(11, 11);
    EXPECT_EQ(KOVTest::ReadText(Backup(1)), Records(1, 10));
    EXPECT_EQ(LogText(), Records(11, 11));
    // One backup by default: the next rotation replaces it.
    Write(12, 21);
    EXPECT_EQ(KOVTest::ReadText(Backup(1)), Records(11, 20));
    EXPECT_EQ(LogText(), Records(21, 21));
    EXPECT_FALSE(KOVTest::Exists(Backup(2)));
}

TEST_F(KOVSysLogRotation, BackupsShiftUpToTheirCount)
{
    const struct {
        const char* m_pBackups;
        int m_nKept;
    } cases[] = {{"0", 0}, {"1", 1}, {"3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pBackups);
        TearDown();
        KOVTest::Remove(m_sLogfile);
        Bound(std::to_string(4 * kRecordBytes), c.m_pBackups);
        Write(1, 18);  // files of 4 records: 1-4, 5-8, 9-12, 13-16, 17-18
        EXPECT_EQ(LogText(), Records(17, 18));
        for (int number = 1; number <= 4; ++number) {
            const int last = 16 - 4 * (number - 1);
            if (number <= c.m_nKept)
                EXPECT_EQ(KOVTest::ReadText(Backup(number)), Records(last - 3, last)) << number;
            else
                EXPECT_FALSE(KOVTest::Exists(Backup(number))) << number;
        }
    }
}

// A file of the rotation held open without delete sharing (a viewer) can be neither renamed
// nor replaced: the rotation changes nothing while it is held, every record goes to the log
// file past its bound, and the first record after it is let go rotates as usual.
TEST_F(KOVSysLogRotation, FileHeldWithoutDeleteSharingStopsTheRotationWhole)
{
#if !defined(_WIN32)
    GTEST_SKIP() << "a POSIX system renames a file whoever holds it open";
#else
    const struct {
        const char* m_pName;
        int m_nHeld;  // 0: the log file, else the backup with that number
    } cases[] = {{"log file", 0}, {"first backup", 1}, {"oldest backup", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pName);
        TearDown();
        KOVTest::Remove(m_sLogfile);
        Bound(std::to_string(4 * kRecordBytes), "3");
        Write(1, 12);  // the log file 9-12, backups 5-8 and 1-4
        const std::string held = c.m_nHeld ? Backup(c.m_nHeld) : m_sLogfile;
        const HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << held;
        Write(13, 20);
        EXPECT_EQ(LogText(), Records(9, 20));
        EXPECT_EQ(KOVTest::ReadText(Backup(1)), Records(5, 8));
        EXPECT_EQ(KOVTest::ReadText(Backup(2)), Records(1, 4));
        EXPECT_FALSE(KOVTest::Exists(Backup(3)));
        CloseHandle(handle);
        Write(21, 21);
        EXPECT_EQ(LogText(), Records(21, 21));
        EXPECT_EQ(KOVTest::ReadText(Backup(1)), Records(9, 20));
        EXPECT_EQ(KOVTest::ReadText(Backup(2)), Records(5, 8));
        EXPECT_EQ(KOVTest::ReadText(Backup(3)), Records(1, 4));
    }
#endif
}

TEST_F(KOVSysLogRotation, RecordLargerThanTheBoundIsWrittenWholeToAnEmptyFile)
{
    Bound(std::to_string(kRecordBytes - 1), "2");
    Write(1, 2);
    EXPECT_EQ(LogText(), Records(2, 2));
    EXPECT_EQ(KOVTest::ReadText(Backup(1)), Records(1, 1));
}

TEST_F(KOVSysLogRotation, DumpShowsTheBoundOnlyWhenSet)
{
    Bound("0", "");
    C::DumpSettings();
    EXPECT_EQ(LogText().find("size bound"), std::string::npos);
    Bound("2M", "3");
    C::DumpSettings();
    EXPECT_NE(LogText().find("\n            Logfile size bound:  2097152 bytes, 3 backups\n"),
              std::string::npos)
        << LogText();
}

namespace {

// The files of a shared rotation, oldest first: every record is in one of them exactly once,
// in each writer's order (next holds each writer's first number and ends past its last), and
// every backup was full when it was rotated, so no rotation was made twice. The files are
// removed afterwards.
void ExpectEachRecordOnceAndFullBackups(const std::string& log, int backups, long long maxSize,
                                        long long longest, std::map<std::string, int>& next)
{
    std::vector<std::string> files;  // oldest first
    for (int number = backups; number >= 1; --number)
        if (KOVTest::Exists(log + "." + std::to_string(number)))
            files.push_back(log + "." + std::to_string(number));
    files.push_back(log);
    ASSERT_GT(files.size(), 5u);
    ASSERT_LT(files.size(), static_cast<std::size_t>(backups));

    for (std::size_t i = 0; i < files.size(); ++i) {
        const long long size = KOVTest::FileSize(files[i]);
        EXPECT_LE(size, maxSize) << files[i];
        if (i + 1 < files.size()) {
            EXPECT_GT(size + longest, maxSize) << files[i] << " was rotated before it was full";
        }
        std::istringstream lines(KOVTest::ReadText(files[i]));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line.substr(10));
            std::string who;
            int n = 0;
            fields >> who >> n;
            ASSERT_TRUE(next.count(who)) << line;
            EXPECT_EQ(n, next[who]) << files[i] << ": " << line;
            next[who] = n + 1;
        }
    }
    for (const std::string& file : files)
        KOVTest::Remove(file);
}

std::string SharedSettings(const std::string& log, int backups, const std::string& bound = "2K")
{
    const std::string cfg = log + ".cfg";
    KOVTest::WriteText(cfg, "quiet = 1\nshowloc = 0\nenable = info\noutput = file\nfile = " + log +
                                "\nlogfilemaxsize = " + bound + "\nlogfilebackups = " +
                                std::to_string(backups) + "\n");
    return cfg;
}

}  // namespace

// Two processes write one file with room for about a tenth of their records.
TEST(KOVSysLogRotationShared, TwoProcessesRotateOnceAndKeepEveryRecord)
{
    const std::string log = KOVTest::TempPath("shared.log");
    const int count = 400;
    const std::vector<KOVTest::ChildResult> children =
        KOVTest::RunChildrenTogether(KOVTest::ProgramPath("kovtest_rotate"),
                                     {{"A", std::to_string(count)}, {"B", std::to_string(count)}},
                                     {KOVTest::Set("KOVLOGCFG", SharedSettings(log, 60))});
    for (const KOVTest::ChildResult& child : children)
        EXPECT_EQ(child.m_nExit, 0);

    std::map<std::string, int> next = {{"A", 1}, {"B", 1}};
    const long long longest = static_cast<long long>(std::string("KOV-I     A 400\n").size()) + 1;
    ExpectEachRecordOnceAndFullBackups(log, 60, 2048, longest, next);
    EXPECT_EQ(next["A"], count + 1);
    EXPECT_EQ(next["B"], count + 1);
}

// Sixteen processes write records of 4 KB to a file of 64 KB, so that a process often finds
// the file rotated again between its open and its lock: however often, it writes only under
// the lock and after the size check.
TEST(KOVSysLogRotationShared, SixteenProcessesKeepTheBoundAndEveryRecord)
{
    const std::string log = KOVTest::TempPath("sixteen.log");
    const int processes = 16;
    const int count = 300;
    const int backups = 400;
    const int recordBytes = 4096;
    std::vector<std::vector<std::string>> args;
    std::map<std::string, int> next;
    for (int p = 0; p < processes; ++p) {
        const std::string who = "W" + std::to_string(p);
        args.push_back({who, std::to_string(count)});
        next[who] = 1;
    }
    const std::vector<KOVTest::ChildResult> children = KOVTest::RunChildrenTogether(
        KOVTest::ProgramPath("kovtest_rotate"), args,
        {KOVTest::Set("KOVLOGCFG", SharedSettings(log, backups, "64K")),
         KOVTest::Set("KOVTEST_RECORD_BYTES", std::to_string(recordBytes))});
    for (const KOVTest::ChildResult& child : children)
        EXPECT_EQ(child.m_nExit, 0);
    // Windows writes CR LF: one byte more.
    ExpectEachRecordOnceAndFullBackups(log, backups, 64 * 1024, recordBytes + 1, next);
    for (const auto& writer : next)
        EXPECT_EQ(writer.second, count + 1) << writer.first;
}

namespace {

std::string Rec(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "rec %05d", n);
    return text;
}

// The records first to last of the steps helper, one per line.
std::string Recs(int first, int last)
{
    std::string text;
    for (int n = first; n <= last; ++n)
        text += "KOV-I     " + Rec(n) + "\n";
    return text;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

// A backup that the rotation cannot rename or replace (a directory of its name, planted as
// the first backup or further up) stops the rotation whole, before anything is renamed: it is
// reported once, every backup keeps its records, and the records go on at the end of the log
// file, each at the cost of an unbounded one, until the settings change; then it is tried
// again, and once the way is free, the file rotates as before.
TEST(KOVSysLogRotationChild, BackupThatCannotBeReplacedStopsTheRotationUntilTheSettingsChange)
{
    const struct {
        const char* m_pName;
        int m_nBackups;
        int m_nPlanted;  // the backup number planted as a directory
    } cases[] = {{"first backup", 1, 1}, {"second backup", 3, 2}, {"oldest backup", 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pName);
        const std::string log = KOVTest::TempPath("blocked" + std::to_string(c.m_nPlanted) + ".log");
        const std::string backups = std::to_string(c.m_nBackups);
        auto backup = [&](int number) { return log + "." + std::to_string(number); };
        // Room for 4 records; the log file holds 9 to 12, the backups 5 to 8 and (with three)
        // 1 to 4.
        const std::string cfg = SharedSettings(log, c.m_nBackups, std::to_string(4 * kRecordBytes));
        KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_rotate_steps"),
                                                       {"write=12"}, {KOVTest::Set("KOVLOGCFG", cfg)});
        ASSERT_EQ(child.m_nExit, 0);
        const std::string before1 = KOVTest::ReadText(backup(1));
        const std::string before2 = KOVTest::ReadText(backup(2));
        KOVTest::Remove(backup(c.m_nPlanted));
        KOVTest::MakeDir(backup(c.m_nPlanted));

        child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_rotate_steps"),
                                  {"write=20", "line=logfilebackups = " + backups, "write=2",
                                   "rmdir=" + backup(c.m_nPlanted), "write=1",
                                   "line=logfilebackups = " + backups, "write=1"},
                                  {KOVTest::Set("KOVLOGCFG", cfg)});
        ASSERT_EQ(child.m_nExit, 0);
        // Once for the settings read at load, once after the first change.
        const std::string notice = "Cannot rotate logfile '" + log + "': '" +
                                   backup(c.m_nPlanted) + "': ";
        EXPECT_EQ(Count(child.DebugText(), notice), 2) << child.DebugText();
        EXPECT_NE(child.DebugText().find(" - it grows past its size bound until the settings change"),
                  std::string::npos);
        // rec 1 to 22 of this run, then one more after the directory went: the next record
        // after the second change rotates.
        EXPECT_EQ(KOVTest::ReadText(backup(1)), Recs(9, 12) + Recs(1, 23)) << c.m_pName;
        EXPECT_EQ(KOVTest::ReadText(log), Recs(24, 24));
        if (c.m_nBackups > 1) {
            EXPECT_EQ(KOVTest::ReadText(backup(2)), before1);
            if (c.m_nPlanted == 2)
                EXPECT_FALSE(KOVTest::Exists(backup(3)));
            else
                EXPECT_EQ(KOVTest::ReadText(backup(3)), before2);
        }
        for (int number = 1; number <= 3; ++number)
            KOVTest::Remove(backup(number));
        KOVTest::Remove(log);
    }
}

#if !defined(_WIN32)

// In a directory shared with other users, a backup name that another user took first is
// never renamed over: the rotation stops, says so once, and every backup stays as it was.
TEST(KOVSysLogRotationChild, BackupOfAnotherUserInASharedDirectoryStopsTheRotation)
{
    const std::string dir = KOVTest::TempPath("shared-rotation");
    KOVTest::MakeDir(dir);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    for (const int planted : {1, 2}) {
        SCOPED_TRACE(planted);
        const std::string log = dir + "/app" + std::to_string(planted) + ".log";
        auto backup = [&](int number) { return log + "." + std::to_string(number); };
        const std::string cfg = SharedSettings(log, 2, std::to_string(4 * kRecordBytes));
        // The log file holds 9 to 12, the backups 5 to 8 and 1 to 4.
        KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_rotate_steps"),
                                                       {"write=12"}, {KOVTest::Set("KOVLOGCFG", cfg)});
        ASSERT_EQ(child.m_nExit, 0);
        KOVTest::Remove(backup(planted));
        KOVTest::WriteText(backup(planted), "another user's\n");
        if (chown(backup(planted).c_str(), 65534, 65534) != 0 || geteuid() == 65534)
            GTEST_SKIP() << "only a test run by root can make a file of another user";
        const std::string other = planted == 1 ? Recs(1, 4) : Recs(5, 8);

        child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_rotate_steps"), {"write=10"},
                                  {KOVTest::Set("KOVLOGCFG", cfg)});
        EXPECT_EQ(child.m_nExit, 0);
        EXPECT_EQ(Count(child.DebugText(), "Cannot rotate logfile '" + log + "': '" +
                                               backup(planted) + "': Operation not permitted"),
                  1)
            << child.DebugText();
        EXPECT_EQ(KOVTest::ReadText(backup(planted)), "another user's\n");
        EXPECT_EQ(KOVTest::ReadText(backup(3 - planted)), other);
        EXPECT_EQ(KOVTest::ReadText(log), Recs(9, 12) + Recs(1, 10));
        for (int number = 1; number <= 2; ++number)
            KOVTest::Remove(backup(number));
        KOVTest::Remove(log);
    }
}

// Children made by fork after the parent opened the log file: each one rotates under a lock
// of its own, as separate processes do.
TEST(KOVSysLogRotationShared, ChildrenMadeByForkRotateOnceAndKeepEveryRecord)
{
    const std::string log = KOVTest::TempPath("forked.log");
    const int count = 2000;
    const int forks = 4;
    const int backups = 999;
    const KOVTest::ChildResult parent =
        KOVTest::RunChild(KOVTest::ProgramPath("kovtest_rotate"),
                          {"P", std::to_string(count), std::to_string(forks)},
                          {KOVTest::Set("KOVLOGCFG", SharedSettings(log, backups))}, "", false);
    EXPECT_EQ(parent.m_nExit, 0);

    std::map<std::string, int> next = {{"P", 0}};
    for (int k = 0; k < forks; ++k)
        next["P" + std::to_string(k)] = 1;
    const long long longest = static_cast<long long>(std::string("KOV-I     P0 2000\n").size());
    ExpectEachRecordOnceAndFullBackups(log, backups, 2048, longest, next);
    EXPECT_EQ(next["P"], 1);
    for (int k = 0; k < forks; ++k)
        EXPECT_EQ(next["P" + std::to_string(k)], count + 1) << k;
}

#endif
