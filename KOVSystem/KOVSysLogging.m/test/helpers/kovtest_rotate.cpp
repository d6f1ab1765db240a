// Writes COUNT info messages "<ID> <n>", n from 1, under the settings its environment names,
// as one of several processes that share a size-bounded log file. With a third argument
// FORKS (POSIX), it writes "<ID> 0" first, which opens the log file, then makes FORKS
// children by fork that each write the COUNT messages as "<ID><k> <n>", k from 0, and waits
// for them.
#include "KOVSysLog.h"

#include <cstdlib>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int count = std::atoi(argv[2]);
#if !defined(_WIN32)
    if (argc > 3) {
        KOVSysLogMsg first;
        first.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("%s 0", argv[1]);
        const int forks = std::atoi(argv[3]);
        for (int k = 0; k < forks; ++k) {
            const pid_t child = fork();
            if (child < 0)
                return 3;
            if (child > 0)
                continue;
            for (int n = 1; n <= count; ++n) {
                KOVSysLogMsg msg;
                msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("%s%d %d", argv[1], k, n);
            }
            _exit(0);
        }
        int status = 0;
        bool passed = true;
        while (wait(&status) > 0)
            passed = passed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return passed ? 0 : 4;
    }
#endif
    for (int n = 1; n <= count; ++n) {
        KOVSysLogMsg msg;
        msg.SetMessageType(KOVSysLogConfig::eInfo).AddFandFlush("%s %d", argv[1], n);
    }
    return 0;
}
