// SPDX-License-Identifier: MIT
// Logs each argument as a user info message, with the settings its environment names, and
// prints the user log file's name after each. After --from-sink the arguments are logged by a
// sink instead, inside the delivery of an info message.
#include "KOVSysLog.h"

#include <cstdio>
#include <cstring>

namespace {

void LogUserInfo(const char* text)
{
    KOVSysLogMsg msg;
    msg.SetMessageType(KOVSysLogConfig::eUserInfo);
    msg.AddFandFlush("%s", text);
}

void UserInfoSink(const KOVSysLogSinkRecord* record, void*)
{
    LogUserInfo(record->m_pText);
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool fromSink = argc > 1 && std::strcmp(argv[1], "--from-sink") == 0;
    if (fromSink) {
        KOVSysLogAddSink(UserInfoSink, nullptr, KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eInfo));
        ++first;
    }
    for (int i = first; i < argc; ++i) {
        if (fromSink)
            KOVSysLogMsg().SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("%s", argv[i]);
        else
            LogUserInfo(argv[i]);
        std::printf("userlog=%s\n", KOVSysLogConfig::GetUserLogfile());
        std::fflush(stdout);
    }
    return 0;
}
