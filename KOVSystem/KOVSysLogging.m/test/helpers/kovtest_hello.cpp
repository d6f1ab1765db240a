// SPDX-License-Identifier: MIT
// Loads the library with the settings its environment names and logs one info message.
#include "KOVSysLog.h"

int main()
{
    KOVSysLogMsg msg;
    msg.SetAt("hello.cpp", 3).SetMessageType(KOVSysLogConfig::eInfo);
    msg.AddFandFlush("hello");
    return 0;
}
