// SPDX-License-Identifier: MIT
// The settings record, its defaults and the static setters and getters over it.
#include "KOVSysLogSettings.h"
#include "KOVSysLogTestFixture.h"
#include "KOVSysMemory.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the settings record from two sides: through its own fields and through the static calls
// of KOVSysLogConfig that set, parse and read them. Setters and ParseLine change the working
// record that g_pSettings points to, while the getters answer from what was last published, so
// many tests look at both after one change. Tests that need a record in a known state put their
// own in place with SwappedRecord, which must be declared after that record so that it is undone
// first. The fixture tests work on the process's record and load whole settings texts through
// Apply.
typedef KOVSysLogConfig C;

// Makes values that no enumerator has, such as 13 or 127, so that the range checks of the library
// can be reached.
C::eMessageType Type(int value)
{
    return static_cast<C::eMessageType>(value);
}

// Puts a record of the test's own in place of the process's working record while it lives;
// the getters see it once it is published, as after any change.
class SwappedRecord {
public:
    // The old pointer is saved before Swap overwrites it. A null record is allowed and stands for
    // a process that has no working record.
    explicit SwappedRecord(KOVSysLogSettings* record) : m_pSaved(g_pSettings) { Swap(record); }
    ~SwappedRecord() { Swap(m_pSaved); }
    // A copy would put the saved pointer back a second time, perhaps over a record swapped in
    // since.
    SwappedRecord(const SwappedRecord&) = delete;
    SwappedRecord& operator=(const SwappedRecord&) = delete;

private:
    static void Swap(KOVSysLogSettings* record)
    {
        // The edit lives until the closing brace, so the new pointer is already in place when the
        // edit ends and publishes.
        KOVSysLogSettingsEdit edit;
        g_pSettings = record;
    }

    // Only borrowed, as is the record swapped in: neither is deleted here.
    KOVSysLogSettings* m_pSaved;
};

// The bytes of the record's fields, up to the end of its last one (not the padding after it,
// which is never written).
std::vector<unsigned char> Bytes(const KOVSysLogSettings& record)
{
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(&record);
    // Adding 1 to the field's address gives the end of that field. A field declared after
    // m_bCfgRead would escape the comparison, so this line has to follow the last field.
    const unsigned char* end = reinterpret_cast<const unsigned char*>(&record.m_bCfgRead + 1);
    return std::vector<unsigned char>(begin, end);
}

// Adds only a suite name to the base fixture. GoogleTest does not let TEST and TEST_F share a
// suite name, so the plain tests here use KOVSysLogSettings.
class KOVSysLogSettingsTest : public KOVSysLogTest {};

}  // namespace

TEST(KOVSysLogSettings, FreshRecordHoldsTheDefaults)
{
    KOVSysLogSettings fresh;
    SwappedRecord swap(&fresh);

    for (int type = 0; type < C::eLast; ++type) {
        EXPECT_EQ(fresh.m_aTypeEnabled[type], type == C::eMissing ? 1 : 0) << type;
        EXPECT_TRUE(fresh.m_apFilter[type].IsEmpty()) << type;
    }
    EXPECT_TRUE(fresh.m_AllFilter.IsEmpty());
    for (int dev = 0; dev < C::eLastDev; ++dev)
        EXPECT_EQ(C::IsOutEnabled(static_cast<C::eOutDevice>(dev)), 0) << dev;
    EXPECT_EQ(C::IsShowLocEnabled(), 1);
    EXPECT_EQ(fresh.m_bOdtSyslog, 0);
    EXPECT_EQ(fresh.m_bQuiet, 0);
    EXPECT_EQ(fresh.m_bUseOdtDir, 0);
    EXPECT_EQ(fresh.m_bClearLogfile, 0);
    EXPECT_EQ(fresh.m_sCfgFile.Get(), nullptr);
    ASSERT_NE(C::GetLogfile(), nullptr);
    EXPECT_STREQ(C::GetLogfile(), "");
    ASSERT_NE(C::GetUserLogfile(), nullptr);
    EXPECT_STREQ(C::GetUserLogfile(), "");

    // A question about the library's own type neither needs nor starts a read.
    EXPECT_EQ(C::IsEnabled(C::eInternal), 1);
    EXPECT_EQ(fresh.IsTypeEnabled(C::eInternal), 1);
    EXPECT_EQ(fresh.m_bCfgRead, 0);
}

// Every flag is first set to the opposite of its default, so one that Reset skipped would show.
// The record is never swapped in, so the process's settings stay as they are.
TEST(KOVSysLogSettings, ResetKeepsTheNamesAndTheReadMark)
{
    KOVSysLogSettings record;
    record.m_sLogfile.Assign("a.log");
    record.m_sUserLogfile.Assign("u.log");
    record.m_sCfgFile.Assign("k.cfg");
    record.m_bCfgRead = 1;
    for (int type = 0; type < C::eLast; ++type)
        record.m_aTypeEnabled[type] = 1 - (type == C::eMissing);
    for (int& flag : record.m_aOutEnabled)
        flag = 1;
    record.m_bShowLoc = 0;
    record.m_bOdtSyslog = record.m_bQuiet = record.m_bUseOdtDir = record.m_bClearLogfile = 1;

    record.Reset();

    KOVSysLogSettings fresh;
    fresh.m_sLogfile.Assign("a.log");
    fresh.m_sUserLogfile.Assign("u.log");
    fresh.m_sCfgFile.Assign("k.cfg");
    fresh.m_bCfgRead = 1;
    EXPECT_EQ(
        std::memcmp(record.m_aTypeEnabled, fresh.m_aTypeEnabled, sizeof record.m_aTypeEnabled), 0);
    EXPECT_EQ(std::memcmp(record.m_aOutEnabled, fresh.m_aOutEnabled, sizeof record.m_aOutEnabled),
              0);
    EXPECT_EQ(record.m_bShowLoc, 1);
    // All four flags were 1 before the reset, so a single one left alone would make the sum 1.
    EXPECT_EQ(record.m_bOdtSyslog + record.m_bQuiet + record.m_bUseOdtDir + record.m_bClearLogfile,
              0);
    EXPECT_STREQ(record.m_sLogfile.Text(), "a.log");
    EXPECT_STREQ(record.m_sUserLogfile.Text(), "u.log");
    EXPECT_STREQ(record.m_sCfgFile.Text(), "k.cfg");
    EXPECT_EQ(record.m_bCfgRead, 1);
}

TEST_F(KOVSysLogSettingsTest, SettersStoreZeroOrOneAndAnswerThePreviousFlag)
{
    EXPECT_EQ(C::EnableMessageType(C::eWarning, 5), 0);
    // Reads the field itself, because a getter could hide a stored 5 by turning it into 1.
    EXPECT_EQ(KOVSysLogSettings::Instance()->m_aTypeEnabled[C::eWarning], 1);
    EXPECT_EQ(C::IsEnabled(C::eWarning), 1);
    EXPECT_EQ(C::EnableMessageType(C::eWarning, 0), 1);
    EXPECT_EQ(C::IsEnabled(C::eWarning), 0);
    // The missing type is on by default, so the previous flag is 1, and -3 counts as on like any
    // other nonzero value.
    EXPECT_EQ(C::EnableMessageType(C::eMissing, -3), 1);
    EXPECT_EQ(KOVSysLogSettings::Instance()->m_aTypeEnabled[C::eMissing], 1);

    // A debug flag can be on, although such messages never come out.
    EXPECT_EQ(C::EnableMessageType(C::eDebug, 1), 0);
    EXPECT_EQ(C::IsEnabled(C::eDebug), 1);

    EXPECT_EQ(C::EnableOut(C::eFile, 7), 0);
    EXPECT_EQ(KOVSysLogSettings::Instance()->m_aOutEnabled[C::eFile], 1);
    EXPECT_EQ(C::EnableOut(C::eFile, 0), 1);
    EXPECT_EQ(C::IsOutEnabled(C::eFile), 0);
    EXPECT_EQ(C::EnableOut(C::eConsole, 1), 0);
    EXPECT_EQ(C::IsOutEnabled(C::eConsole), 1);
}

TEST_F(KOVSysLogSettingsTest, DebuggerDeviceCanOnlyBeSwitchedOffBySetter)
{
    EXPECT_EQ(C::EnableOut(C::eDebugout, 1), 0);
    EXPECT_EQ(C::IsOutEnabled(C::eDebugout), 0);

    ASSERT_EQ(C::ParseLine(nullptr, "output = debug"), C::eNoError);
    EXPECT_EQ(C::IsOutEnabled(C::eDebugout), 1);
    // The answer 1 is the flag that the parsed line had set. The setter stores 0 for this device
    // even when asked for 1, so the same call also switches it off.
    EXPECT_EQ(C::EnableOut(C::eDebugout, 1), 1);
    EXPECT_EQ(C::IsOutEnabled(C::eDebugout), 0);
}

TEST_F(KOVSysLogSettingsTest, ValuesOutsideTheRecordAreIgnoredAndAnswerZero)
{
    KOVSysLogSettings* record = KOVSysLogSettings::Instance();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(C::ParseLine(nullptr, "enable = all"), C::eNoError);
    ASSERT_EQ(C::ParseLine(nullptr, "output = all"), C::eNoError);
    // With the types and devices switched on first, a stray 0 written over one of their flags
    // would change these bytes. Both 1 and 0 are tried below.
    const std::vector<unsigned char> before = Bytes(*record);

    // Starts at eLast, the first index past the flags, and goes on to values far beyond them.
    for (int value : {int(C::eLast), 13, 50, 98, 100, 127}) {
        EXPECT_EQ(C::EnableMessageType(Type(value), 1), 0) << value;
        EXPECT_EQ(C::EnableMessageType(Type(value), 0), 0) << value;
        EXPECT_EQ(C::IsEnabled(Type(value)), 0) << value;
        EXPECT_EQ(record->IsTypeEnabled(Type(value)), 0) << value;
    }
    // The library's own type has no flag to set, but is always enabled.
    EXPECT_EQ(C::EnableMessageType(C::eInternal, 0), 0);
    EXPECT_EQ(C::IsEnabled(C::eInternal), 1);

    EXPECT_EQ(C::EnableOut(C::eLastDev, 1), 0);
    EXPECT_EQ(C::EnableOut(C::eLastDev, 0), 0);
    EXPECT_EQ(C::IsOutEnabled(C::eLastDev), 0);

    EXPECT_EQ(Bytes(*record), before);
}

TEST_F(KOVSysLogSettingsTest, LogfileNamesAreCopiesAndNullKeepsThem)
{
    struct Name {
        void (*m_pSet)(const char*);
        const char* (*m_pGet)();
    };
    for (const Name& name :
         {Name{C::SetLogfile, C::GetLogfile}, Name{C::SetUserLogfile, C::GetUserLogfile}}) {
        std::string text = "first.log";
        name.m_pSet(text.c_str());
        // The new text is as long as the old one, 9 characters, so it normally overwrites the same
        // buffer. A setter that had kept the pointer would now answer "changed!!".
        text = "changed!!";
        EXPECT_STREQ(name.m_pGet(), "first.log");
        name.m_pSet(nullptr);
        EXPECT_STREQ(name.m_pGet(), "first.log");
        // Unlike null, an empty text is a real value and clears the name.
        name.m_pSet("");
        ASSERT_NE(name.m_pGet(), nullptr);
        EXPECT_STREQ(name.m_pGet(), "");
    }
    // Naming a file does not switch the file device on.
    EXPECT_EQ(C::IsOutEnabled(C::eFile), 0);
}

TEST_F(KOVSysLogSettingsTest, ReadingASettingsFileDropsSetterFlagsButKeepsTheLogfileName)
{
    C::EnableMessageType(C::eInfo, 1);
    C::EnableMessageType(C::eMissing, 0);
    C::EnableOut(C::eConsole, 1);
    C::SetLogfile("kept.log");
    // The settings text names neither types nor devices, so what the next checks see are the
    // defaults: info off, missing on, console off.
    ASSERT_EQ(Apply("quiet = 1\n"), 0);
    EXPECT_EQ(C::IsEnabled(C::eInfo), 0);
    EXPECT_EQ(C::IsEnabled(C::eMissing), 1);
    EXPECT_EQ(C::IsOutEnabled(C::eConsole), 0);
    EXPECT_STREQ(C::GetLogfile(), "kept.log");

    ASSERT_EQ(Apply("quiet = 1\nfile = fromfile.log\n"), 0);
    EXPECT_STREQ(C::GetLogfile(), "fromfile.log");
}

// Without a working record, and none to be had, no change is made: the setters answer 0 and
// the getters keep answering the published settings.
// Threads that read the settings and end give back the snapshot they read: at the next change
// it is freed, and the records alive are as many as before the threads ran.
TEST_F(KOVSysLogSettingsTest, SnapshotOfThreadsThatEndedIsFreedAtTheNextChange)
{
    Apply("enable = info\noutput = file\n");
    // This thread looks at the current settings before the count is taken, and again after each
    // change, so that the counts are compared in the same state.
    ASSERT_NE(KOVSysLogSettings::View(), nullptr);
    const int live = KOVSysLogSettings::LiveRecords();
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> threads;
        // Asking for a flag is enough to make each thread take hold of the snapshot.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] { EXPECT_EQ(C::IsEnabled(C::eInfo), 1); });
        // The threads must have ended before the change below, since a running one could still
        // hold its snapshot.
        for (std::thread& thread : threads)
            thread.join();
        C::EnableOut(C::eConsole, round & 1);
        ASSERT_NE(KOVSysLogSettings::View(), nullptr);
        EXPECT_EQ(KOVSysLogSettings::LiveRecords(), live) << "round " << round;
    }
}

// A change costs what it changes, however long the filter lists are: the snapshot it
// publishes shares the lists with the working record, so that applying select lines one at
// a time takes time linear in their number. Counted as allocations through the seam.
TEST_F(KOVSysLogSettingsTest, EachChangeCostsWhatItChangesWhateverTheListsHold)
{
    Apply("quiet = 1\nenable = info\n");
    int line = 0;
    const auto allocationsOf = [](const std::function<void()>& change) {
        const long before = g_nKOVSysMemAllocs;
        change();
        return g_nKOVSysMemAllocs - before;
    };
    const auto select = [&line] {
        const std::string text =
            "info.select = Geo" + std::to_string(line++) + ":Mesh:*:*; Vis:*:*:*";
        ASSERT_EQ(C::ParseLine("test", text.c_str()), C::eNoError);
    };
    const auto setter = [] { C::EnableOut(C::eFile, 1); };
    for (int warm = 0; warm < 10; ++warm)
        select();
    const long shortLine = allocationsOf(select);
    const long shortSetter = allocationsOf(setter);
    while (line < 3000)
        select();
    EXPECT_EQ(allocationsOf(select), shortLine);
    EXPECT_EQ(allocationsOf(setter), shortSetter);

    // Every node is there, in order, and decides.
    const KOVSysLogFilterList* list = KOVSysLogSettings::View()->ListFor(C::eInfo);
    ASSERT_NE(list, nullptr);
    int nodes = 0;
    for (const KOVSysLogFilter* node = list->First(); node; node = list->Next(node))
        ++nodes;
    EXPECT_EQ(nodes, 2 * 3001);
    EXPECT_EQ(list->First()->m_sFramework.Text(), std::string("Geo0"));
    EXPECT_EQ(KOVSysLogSettings::View()->IsSourceEnabled(C::eInfo, "geo2999", "mesh", "", ""), 1);
    EXPECT_EQ(KOVSysLogSettings::View()->IsSourceEnabled(C::eInfo, "Geo3001", "Mesh", "", ""), 0);
}

// Threads that decide with their snapshots while another applies lines one at a time (and
// now and then empties the list) see each list whole as it was published: node i holds the
// pattern of line i, and a snapshot's list ends where it ended when it was published.
TEST_F(KOVSysLogSettingsTest, ReadersKeepTheirListsWhileLinesAreAppended)
{
    Apply("quiet = 1\nenable = info\n");
    static const int kLines = 400;
    static const int kLinesPerList = 100;
    std::atomic<bool> done(false);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&done] {
            while (!done) {
                const KOVSysLogSettings* view = KOVSysLogSettings::View();
                const KOVSysLogFilterList* list = view ? view->ListFor(C::eInfo) : nullptr;
                int index = 0;
                for (const KOVSysLogFilter* node = list ? list->First() : nullptr; node;
                     node = list->Next(node), ++index) {
                    ASSERT_EQ(node->m_sFramework.Text(), "Geo" + std::to_string(index));
                }
                ASSERT_LE(index, kLinesPerList);
                if (list) {
                    EXPECT_EQ(view->IsSourceEnabled(C::eInfo, "Geo0", "", "", ""), 1);
                }
            }
        });
    for (int line = 0; line < kLines; ++line) {
        if (line % kLinesPerList == 0)
            C::ParseLine("test", "info.select = all");
        const std::string text = "info.select = Geo" + std::to_string(line % kLinesPerList);
        C::ParseLine("test", text.c_str());
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
}

TEST(KOVSysLogSettings, WithoutAWorkingRecordNothingChanges)
{
    const int consoleBefore = C::IsOutEnabled(C::eConsole);
    const int errorBefore = C::IsEnabled(C::eError);
    // Copied into a string, so that the comparison at the end does not depend on the library's own
    // buffer.
    const std::string logfileBefore = C::GetLogfile();
    SwappedRecord swap(nullptr);
    const long savedFailAt = g_nKOVSysMemFailAt;
    // Each call tries to create the record again; make every one of those attempts fail.
    auto failNext = [] { g_nKOVSysMemFailAt = g_nKOVSysMemAllocs + 1; };

    failNext();
    EXPECT_EQ(KOVSysLogSettings::Instance(), nullptr);
    failNext();
    // Asks for the opposite of the current flag, so a change that got through would show in the
    // getters below.
    EXPECT_EQ(C::EnableOut(C::eConsole, !consoleBefore), 0);
    failNext();
    EXPECT_EQ(C::EnableMessageType(C::eError, !errorBefore), 0);
    failNext();
    C::SetLogfile("x.log");
    failNext();
    C::SetUserLogfile("x.log");
    failNext();
    // The line's format error is reported even though there is no record to change.
    EXPECT_EQ(C::ParseLine(nullptr, "no equals sign"), C::eInvalidLineFormat);
    EXPECT_EQ(g_pSettings, nullptr);
    // Has to come before the last Instance call, which needs its allocation to succeed.
    g_nKOVSysMemFailAt = savedFailAt;
    EXPECT_EQ(C::IsOutEnabled(C::eConsole), consoleBefore);
    EXPECT_EQ(C::IsEnabled(C::eError), errorBefore);
    EXPECT_EQ(C::GetLogfile(), logfileBefore);

    // The next call without a failure creates the record.
    KOVSysLogSettings* created = KOVSysLogSettings::Instance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, g_pSettings);
    EXPECT_EQ(created->m_bCfgRead, 0);
    // SwappedRecord puts the saved pointer back without deleting what it replaces, so the test
    // frees the record it caused to be created.
    KOVSysDelete(created);
}

TEST(KOVSysLogSettings, TypeNamesAndLetters)
{
    struct Row {
        int m_nType;
        const char* m_pName;
        const char* m_pLetter;
    };
    // Types without a letter of their own fall back to "D". The end marker eLast has a name, while
    // 13, 127 and the library's own type answer "<unknown>".
    const Row rows[] = {
        {C::eError, "Error", "E"},         {C::eWarning, "Warning", "W"},
        {C::eInfo, "Info", "I"},           {C::eTiming, "Timing", "T"},
        {C::eDebug, "Debug", "D"},         {C::eEnter, "Enter", "D"},
        {C::eLeave, "Leave", "D"},         {C::eModule, "Module", "M"},
        {C::eUserError, "Usererror", "e"}, {C::eUserWarning, "Userwarning", "w"},
        {C::eUserInfo, "Unserinfo", "i"},  {C::eMissing, "Missing", "D"},
        {C::eLast, "<eLast>", "D"},        {13, "<unknown>", "D"},
        {C::eInternal, "<unknown>", "D"},  {127, "<unknown>", "D"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(KOVSysLogSettings::TypeName(Type(row.m_nType)), row.m_pName) << row.m_nType;
        EXPECT_STREQ(KOVSysLogTypeChar(Type(row.m_nType)), row.m_pLetter) << row.m_nType;
    }
}

TEST(KOVSysLogSettings, DeviceNames)
{
    EXPECT_STREQ(KOVSysLogSettings::DeviceName(C::eConsole), "Console");
    EXPECT_STREQ(KOVSysLogSettings::DeviceName(C::eDebugout), "Debugout");
    EXPECT_STREQ(KOVSysLogSettings::DeviceName(C::eFile), "File");
    EXPECT_STREQ(KOVSysLogSettings::DeviceName(C::eLastDev), "<eLastDev>");
}

TEST(KOVSysLogSettings, ConfigAssignmentCopiesNothing)
{
    KOVSysLogConfig first;
    KOVSysLogConfig second;
    // Settings are reached through static calls, so all that is asked of the assignment is that it
    // answers its left operand, which the addresses show.
    EXPECT_EQ(&(first = second), &first);
}
