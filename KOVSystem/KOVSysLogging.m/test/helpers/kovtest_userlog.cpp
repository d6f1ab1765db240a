// SPDX-License-Identifier: MIT
// Logs each argument as a user info message, with the settings its environment names, and
// prints the user log file's name after each.
#include "KOVSysLog.h"

#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eUserInfo);
        msg.AddFandFlush("%s", argv[i]);
        std::printf("userlog=%s\n", KOVSysLogConfig::GetUserLogfile());
        std::fflush(stdout);
    }
    return 0;
}
