// Writes COUNT info messages "<ID> <n>", n from 1, under the settings its environment names,
// as one of several processes that share a size-bounded log file.
#include "KOVSysLog.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int count = std::atoi(argv[2]);
    for (int n = 1; n <= count; ++n) {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("%s %d", argv[1], n);
    }
    return 0;
}
