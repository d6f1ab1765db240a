// SPDX-License-Identifier: MIT
// The inputs of the reading commands.
#include "KOVLogInput.h"

#include "KOVLogCommand.h"
#include "KOVSysPlatform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Collects log paths from a command's arguments and follows a growing log across rotations.
// KOVLogTakeInput handles one argument per call and may move the caller's index past a value;
// KOVLogOpenOutputOfLogs drives it for a command that also takes -o. KOVLogFollower remembers how
// far it has read and how the current file begins, and Read uses both to tell a file that has
// merely stopped growing from one that was replaced. Each read names a path and an offset, so the
// follower itself holds no open file between polls.
const std::size_t kHeadSize = 64;
const int kPollMilliseconds = 100;

bool Exists(const std::string& path)
{
    // An empty file gives 0 bytes and still counts as existing; only a negative answer means there
    // is none to read.
    char byte;
    return KOVSysReadFileAt(path.c_str(), 0, &byte, 1) >= 0;
}

// The backups of the library's size-bounded rotation, FILE.1 the newest, oldest first.
void AddRotatedSet(const std::string& file, std::vector<std::string>& files)
{
    int count = 0;
    // Counting ends at the first gap: with FILE.1, FILE.2 and FILE.4 present, count is 2 and the
    // set becomes FILE.2, FILE.1, FILE.
    while (count < 999 && Exists(file + "." + std::to_string(count + 1)))
        ++count;
    for (int n = count; n >= 1; --n)
        files.push_back(file + "." + std::to_string(n));
    files.push_back(file);
}

}  // namespace

int KOVLogTakeInput(const std::vector<std::string>& args, std::size_t& at, KOVLogInputs& inputs,
                    bool follow)
{
    const std::string& arg = args[at];
    if (arg == "--rotated") {
        if (at + 1 == args.size())
            return KOVLogUsageError("--rotated needs a log file");
        AddRotatedSet(args[++at], inputs.m_aFiles);
        return 1;
    }
    if (follow && arg == "--follow") {
        inputs.m_bFollow = true;
        return 1;
    }
    if (follow && arg == "--idle") {
        char* end = nullptr;
        const long long seconds =
            at + 1 < args.size() ? std::strtoll(args[at + 1].c_str(), &end, 10) : -1;
        // A missing value leaves seconds at -1, which ends the test before args[at + 1] is
        // touched. "5x" fails on *end, and the empty string needs its own test because strtoll
        // reads it as 0 with nothing left over.
        if (seconds < 0 || !end || *end || args[at + 1].empty())
            return KOVLogUsageError("--idle needs a number of seconds");
        inputs.m_nIdleSeconds = seconds;
        ++at;
        return 1;
    }
    // A lone "-" has size 1, so it passes on and is taken as an input name.
    if (arg.size() > 1 && arg[0] == '-')
        return 0;
    inputs.m_aFiles.push_back(arg);
    return 1;
}

KOVLogFollower::KOVLogFollower(const std::string& path, long long idleSeconds)
    : m_sPath(path), m_nIdleSeconds(idleSeconds)
{
}

void KOVLogFollower::KeepHead(const char* data, std::size_t size)
{
    // Needs m_nOffset as it was before these bytes, so Read calls this first and advances
    // afterwards. At offset 40 a read of 100 bytes adds 24, which keeps m_sHead at the first 64
    // bytes or all that was read, if less.
    if (m_nOffset < static_cast<long long>(kHeadSize))
        m_sHead.append(data, std::min(size, kHeadSize - static_cast<std::size_t>(m_nOffset)));
}

// A file at the path that is shorter than what was read, or begins otherwise, is a new one.
bool KOVLogFollower::Rotated()
{
    // Nothing has been read yet, so there is nothing to compare; a file that does not exist yet is
    // simply waited for.
    if (m_sHead.empty())
        return false;
    char last;
    // The last byte already read must still be there; if the path is missing or its file is
    // shorter, this read fails.
    if (KOVSysReadFileAt(m_sPath.c_str(), m_nOffset - 1, &last, 1) != 1)
        return true;
    char head[kHeadSize];
    const long long got = KOVSysReadFileAt(m_sPath.c_str(), 0, head, m_sHead.size());
    return got != static_cast<long long>(m_sHead.size()) ||
           m_sHead.compare(0, m_sHead.size(), head, m_sHead.size()) != 0;
}

std::size_t KOVLogFollower::Read(char* data, std::size_t size, void (*onWait)(void*),
                                 void* context)
{
    long long waited = 0;
    for (;;) {
        const std::string path = m_bDraining ? m_sPath + ".1" : m_sPath;
        const long long got = KOVSysReadFileAt(path.c_str(), m_nOffset, data, size);
        if (got > 0) {
            KeepHead(data, static_cast<std::size_t>(got));
            m_nOffset += got;
            return static_cast<std::size_t>(got);
        }
        // While draining, an empty read means the backup is used up. Otherwise Rotated decides,
        // and m_nOffset is kept on the switch to the backup so that reading goes on where it
        // stopped.
        if (m_bDraining || Rotated()) {
            // The old file is read to its end under its backup name, then the new one begins.
            m_bDraining = !m_bDraining && !m_sHead.empty();
            // Offset and head belong to one file and are reset together, or the new file would be
            // compared with the old one's beginning.
            if (!m_bDraining) {
                m_nOffset = 0;
                m_sHead.clear();
            }
            continue;
        }
        // waited starts at 0 in each call, so any bytes restart the idle time. With 2 seconds, 20
        // sleeps of 100 ms pass before 0 is returned; with 0 seconds the first empty read ends it.
        if (m_nIdleSeconds >= 0 && waited >= m_nIdleSeconds * 1000)
            return 0;
        onWait(context);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        waited += kPollMilliseconds;
    }
}

int KOVLogOpenOutputOfLogs(const std::vector<std::string>& args, const char* command,
                           const char* what, const char* shape, KOVLogInputs& inputs,
                           std::string& output, std::FILE*& file)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 == args.size())
                return KOVLogUsageError("-o needs a file name");
            output = args[++i];
            continue;
        }
        // Passing false makes --follow and --idle unknown options here. On 0 the index has not
        // moved, so args[i] is still the option to name in the message.
        const int taken = KOVLogTakeInput(args, i, inputs, false);
        if (taken == 0)
            return KOVLogUsageError("unknown option '" + args[i] + "'");
        if (taken != 1)
            return taken;
    }
    if (inputs.m_aFiles.empty() || output.empty())
        return KOVLogUsageError(std::string(command) + " needs a log file and -o " + shape);
    // The output would replace a log it is made of.
    for (const std::string& log : inputs.m_aFiles) {
        if (KOVSysSameFile(log.c_str(), output.c_str())) {
            std::fprintf(stderr, "kovlog: the %s %s is the log %s itself; nothing written\n", what,
                         output.c_str(), log.c_str());
            return kKOVLogUsage;
        }
    }
    file = KOVSysReplaceFileOpen(output.c_str());
    if (!file) {
        std::fprintf(stderr, "kovlog: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return kKOVLogFailure;
    }
    return 0;
}
