// SPDX-License-Identifier: MIT
#include "KOVSysLogTestFixture.h"

class KOVSysLogSmoke : public KOVSysLogTest {};

TEST_F(KOVSysLogSmoke, MessageReachesTheLogFile)
{
    Apply("quiet = 1\nenable = info\noutput = file\n");
    KOVSysLogMsg msg;
    msg.SetAt("here.cpp", 7).SetMessageType(KOVSysLogConfig::eInfo);
    msg.AddF("hello %d", 42);
    // The message is still in scope at the check below, so this call has to write it before
    // LogText() reads the file.
    msg.Flush();
    EXPECT_EQ(LogText(), "KOV-I     here.cpp(7)\n           hello 42\n");
}
