// SPDX-License-Identifier: MIT
#include "KOVSysLog.h"

#include <gtest/gtest.h>

#include <string>

// The header's macros, the library's answer at run time and the version the build stamps
// into the library's file name and packages are one version.
TEST(KOVSysLogVersion, HeaderLibraryAndBuildAgree)
{
    const std::string composed = std::to_string(KOVSYSLOG_VERSION_MAJOR) + "." +
                                 std::to_string(KOVSYSLOG_VERSION_MINOR) + "." +
                                 std::to_string(KOVSYSLOG_VERSION_PATCH);
    EXPECT_EQ(composed, KOVSYSLOG_VERSION_STRING);
    EXPECT_STREQ(KOVSysLogVersion(), KOVSYSLOG_VERSION_STRING);
    EXPECT_STREQ(KOVSysLogVersion(), KOVSYSLOG_TEST_VERSION);
}

TEST(KOVSysLogVersion, NumberOrdersAsTheVersion)
{
    EXPECT_EQ(KOVSYSLOG_VERSION, KOVSYSLOG_VERSION_MAJOR * 10000 + KOVSYSLOG_VERSION_MINOR * 100 +
                                     KOVSYSLOG_VERSION_PATCH);
    static_assert(KOVSYSLOG_VERSION_MINOR < 100 && KOVSYSLOG_VERSION_PATCH < 100,
                  "KOVSYSLOG_VERSION holds minor and patch in two digits each");
}
