// SPDX-License-Identifier: MIT
// Loads the library with the settings its environment names, then carries out its arguments
// in order:
//   logfile=PATH   userlog=PATH   SetLogfile, SetUserLogfile
//   error=TEXT     user=TEXT      logs an error, a user info message
//   usererror=TEXT userwarning=TEXT  logs a user error, a user warning
//   errors=N       logs N error messages of 1000 characters
//   mkdir=PATH     remove=PATH    creates a directory, removes a file or directory tree
//   close=FD       closes a file descriptor
//   fsize=BYTES    limits the size of files written ("none" lifts the limit)
//   setting=LINE   reads one line of settings
#include "KOVSysLog.h"
#include "KOVTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Log(KOVSysLogConfig::eMessageType type, const char* text)
{
    KOVSysLogMsg msg;
    msg.SetMessageType(type);
    msg.AddFandFlush("%s", text);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const std::string command = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (command == "logfile") {
            KOVSysLogConfig::SetLogfile(value.c_str());
        } else if (command == "userlog") {
            KOVSysLogConfig::SetUserLogfile(value.c_str());
        } else if (command == "error") {
            Log(KOVSysLogConfig::eError, value.c_str());
        } else if (command == "user") {
            Log(KOVSysLogConfig::eUserInfo, value.c_str());
        } else if (command == "usererror") {
            Log(KOVSysLogConfig::eUserError, value.c_str());
        } else if (command == "userwarning") {
            Log(KOVSysLogConfig::eUserWarning, value.c_str());
        } else if (command == "errors") {
            const std::string text(1000, 'e');
            for (int n = std::atoi(value.c_str()); n > 0; --n)
                Log(KOVSysLogConfig::eError, text.c_str());
        } else if (command == "mkdir") {
            KOVTest::MakeDir(value);
        } else if (command == "remove") {
            KOVTest::Remove(value);
        } else if (command == "close") {
            KOVTest::CloseDescriptor(std::atoi(value.c_str()));
        } else if (command == "setting") {
            if (KOVSysLogConfig::ParseLine("kovtest_files", value.c_str()) !=
                KOVSysLogConfig::eNoError)
                return 4;
        } else if (command == "fsize") {
            if (!KOVTest::LimitFileSize(value == "none" ? -1 : std::atol(value.c_str())))
                return 3;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
