// SPDX-License-Identifier: MIT
#include "KOVSysLogTestFixture.h"

// Runs a helper program whose settings file is named by KOVLOGCFG in the child's environment, and
// checks that one info message reaches the console and the debugger channel in the same form.
TEST(KOVSysLogChildSmoke, SettingsFileNamedByTheEnvironmentDecidesAtLoad)
{
    const std::string cfg = KOVTest::TempPath("child.cfg");
    KOVTest::WriteText(cfg, "quiet = 1\nenable = info\noutput = console, debug\n");
    KOVTest::ChildResult child = KOVTest::RunChild(KOVTest::ProgramPath("kovtest_hello"), {},
                                                   {KOVTest::Set("KOVLOGCFG", cfg)});
    EXPECT_EQ(child.m_nExit, 0);
    EXPECT_EQ(child.m_sOut, "KOV-I     hello.cpp(3)\n           hello\n");
    EXPECT_EQ(child.DebugText(), "KOV-I     hello.cpp(3)\n           hello\n");
}
