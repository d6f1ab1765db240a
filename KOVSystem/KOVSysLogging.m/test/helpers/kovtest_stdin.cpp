// SPDX-License-Identifier: MIT
// Runs a command with its standard input read from a file: kovtest_stdin FILE PROGRAM ARGS...
// (arguments without blanks, passed to the shell as they are: quotes would be read otherwise
// by the Windows shell), so that a test can give a program a standard input of its own on
// every build. Exits with the command's status.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || !std::freopen(argv[1], "rb", stdin))
        return 125;
    std::string command;
    for (int i = 2; i < argc; ++i)
        command += std::string(i > 2 ? " " : "") + argv[i];
    std::fflush(stdout);
    const int status = std::system(command.c_str());
    return status < 0 ? 125 : status > 255 ? status >> 8 : status;
}
