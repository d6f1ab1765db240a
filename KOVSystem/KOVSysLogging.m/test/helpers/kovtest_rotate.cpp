// SPDX-License-Identifier: MIT
// Writes COUNT info messages "<ID> <n>", n from 1, under the settings its environment names,
// as one of several processes that share a size-bounded log file. With a third argument
// FORKS (POSIX), it writes "<ID> 0" first, which opens the log file, then makes FORKS
// children by fork that each write the COUNT messages as "<ID><k> <n>", k from 0, and waits
// for them. With KOVTEST_RECORD_BYTES set, each text is padded with 'x' after a blank so that
// its record in the log file has that many bytes (the tag and the newline included).
#include "KOVSysLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

// "<name> <n>", and the padding.
void Write(const char* name, int n)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s %d", name, n);
    std::string text = head;
    const char* bytes = std::getenv("KOVTEST_RECORD_BYTES");
    const std::size_t wanted = bytes ? static_cast<std::size_t>(std::atoi(bytes)) : 0;
    const std::size_t framing = 10 + 1 + 1;  // the tag, the blank, the newline
    if (wanted > text.size() + framing)
        text += " " + std::string(wanted - text.size() - framing, 'x');
    KOVSysLogMsg msg;
    msg.SetMessageType(KOVSysLogConfig::eInfo);
    // One formatting holds at most 4999 characters: the text goes in pieces.
    for (std::size_t at = 0; at < text.size(); at += 4000)
        msg.AddF("%s", text.substr(at, 4000).c_str());
    msg.Flush();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int count = std::atoi(argv[2]);
#if !defined(_WIN32)
    if (argc > 3) {
        Write(argv[1], 0);
        const int forks = std::atoi(argv[3]);
        for (int k = 0; k < forks; ++k) {
            const pid_t child = fork();
            if (child < 0)
                return 3;
            if (child > 0)
                continue;
            const std::string name = argv[1] + std::to_string(k);
            for (int n = 1; n <= count; ++n)
                Write(name.c_str(), n);
            _exit(0);
        }
        int status = 0;
        bool passed = true;
        while (wait(&status) > 0)
            passed = passed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return passed ? 0 : 4;
    }
#endif
    for (int n = 1; n <= count; ++n)
        Write(argv[1], n);
    return 0;
}
