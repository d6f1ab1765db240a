// SPDX-License-Identifier: MIT
// Runs its arguments as steps, under the settings its environment names: "write=N" writes N
// info messages "rec <n>" (n counting on from 1 across the steps), "line=TEXT" applies a
// settings line, "rmdir=PATH" removes an empty directory.
#include "KOVSysLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#  include <direct.h>
#  define rmdir _rmdir
#else
#  include <unistd.h>
#endif

int main(int argc, char** argv)
{
    int next = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t equals = step.find('=');
        const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
        if (step.compare(0, equals, "write") == 0) {
            for (int last = next + std::atoi(value.c_str()); next < last; ++next) {
                KOVSysLogMsg msg;
                msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("rec %05d", next);
            }
        } else if (step.compare(0, equals, "line") == 0) {
            KOVSysLogConfig::ParseLine("steps", value.c_str());
        } else if (step.compare(0, equals, "rmdir") == 0) {
            if (rmdir(value.c_str()) != 0)
                return 3;
        } else {
            return 2;
        }
    }
    return 0;
}
