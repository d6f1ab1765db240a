// SPDX-License-Identifier: MIT
#include "KOVSysLogTestFixture.h"

// A program that loads the library after start-up (a plugin that links it): the library's
// thread-local storage must fit in the room the system keeps for such libraries.
TEST(KOVSysLogLateLoadChild, LibraryLoadedAfterStartUpLogs)
{
    const std::string cfg = KOVTest::TempPath("late.cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nenable = info\noutput = console\nshowloc = 0\n");
    const std::string host = KOVTest::ProgramPath("kovtest_late_load");
    const std::string plugin =
        host.substr(0, host.rfind(KOVTest::Separator()) + 1) + KOVTEST_PLUGIN_NAME;
    KOVTest::ChildResult child =
        KOVTest::RunChild(host, {plugin}, {KOVTest::Set("KOVLOGCFG", cfg)});
    EXPECT_EQ(child.m_nExit, 0) << child.m_sOut;
    EXPECT_EQ(child.m_sOut, "KOV-I-Plg from the main thread\nKOV-I-Plg from a later thread\n");
}
