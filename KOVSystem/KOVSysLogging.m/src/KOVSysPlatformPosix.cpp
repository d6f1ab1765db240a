#include "KOVSysPlatform.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>

char KOVSysPathSeparator()
{
    return '/';
}

// Standard error is the usual stand-in for the system debug log; it is unbuffered.
void KOVSysDebugOutput(const char* text)
{
    std::fputs(text, stderr);
}

namespace {

const char* PasswordEntryField(bool wantHome, char* store, std::size_t storeSize)
{
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, store, storeSize, &found) != 0 || !found)
        return nullptr;
    return wantHome ? found->pw_dir : found->pw_name;
}

void CopyCut(char* to, int size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

}  // namespace

void KOVSysUserName(char* name, int size)
{
    char store[4096];
    const char* found = PasswordEntryField(false, store, sizeof store);
    if (!found || std::strlen(found) > 49)
        found = "";
    CopyCut(name, size, found);
}

void KOVSysHomeDirectory(char* dir, int size)
{
    const char* home = std::getenv("HOME");
    char store[4096];
    if (!home || !*home)
        home = PasswordEntryField(true, store, sizeof store);
    if (!home || !*home)
        home = ".";
    CopyCut(dir, size, home);
}

std::FILE* KOVSysFileOpen(const char* path, const char* mode)
{
    std::FILE* file = std::fopen(path, mode);
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

namespace {

// The log file stays open between messages (appending, so that every write lands at the end
// of the file as it is then). Before each write the name is looked up again: when it no longer
// names the open file (removed, replaced, renamed, or another name), the file is opened anew,
// which is what opening by name for every message would write to.
// Constant-initialised and never destroyed, so that messages written while the process ends
// (the module context's last line) still find it; the system closes the file at exit.
struct OpenLogfile {
    // The open file while the name still names it: a different name for the same file
    // writes to the same file, as opening by that name would.
    int Get(const char* path, bool clear)
    {
        if (!clear && m_nFd >= 0 && StillNamed(path))
            return m_nFd;
        Close();
        int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (clear ? O_TRUNC : 0);
        int fd;
        do
            fd = open(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return -1;
        struct stat info;
        if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            close(fd);
            return -1;
        }
        m_nFd = fd;
        m_nDevice = info.st_dev;
        m_nInode = info.st_ino;
        return m_nFd;
    }

    void Close()
    {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
    }

    bool StillNamed(const char* path) const
    {
        struct stat info;
        return stat(path, &info) == 0 && info.st_dev == m_nDevice && info.st_ino == m_nInode;
    }

    int m_nFd;
    dev_t m_nDevice;
    ino_t m_nInode;
};

OpenLogfile g_Logfile = {-1, 0, 0};

// Writes both texts whole, in one call when the system takes them at once.
void WriteAll(int fd, const char* tag, const char* body)
{
    iovec parts[2] = {{const_cast<char*>(tag), std::strlen(tag)},
                      {const_cast<char*>(body), std::strlen(body)}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        ssize_t written = writev(fd, part, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::size_t done = static_cast<std::size_t>(written);
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
}

}  // namespace

bool KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    int fd = g_Logfile.Get(path, clear);
    if (fd < 0)
        return false;
    WriteAll(fd, tag, body);
    return true;
}

// Rotation of a size-bounded log file. The lock is an advisory lock on the open log file
// itself, and a process that gets it checks that the file still has the name: once another
// process has renamed it, the name leads to the new file.
namespace {

void LockWhole(int fd, int operation)
{
    while (flock(fd, operation) != 0 && errno == EINTR)
        ;
}

// path.number, in an area of its own; false when it does not fit.
bool BackupName(char (&name)[4096], const char* path, int number)
{
    const int length = std::snprintf(name, sizeof name, "%s.%d", path, number);
    return length > 0 && static_cast<std::size_t>(length) < sizeof name;
}

// path.backups - 1 to path.backups and so on down, then path itself to path.1, or removed.
void ShiftBackups(const char* path, int backups)
{
    char from[4096];
    char to[4096];
    for (int number = backups - 1; number >= 1; --number)
        if (BackupName(from, path, number) && BackupName(to, path, number + 1))
            rename(from, to);
    if (backups == 0)
        unlink(path);
    else if (BackupName(to, path, 1))
        rename(path, to);
}

bool WouldPass(int fd, std::size_t length, long long maxSize)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_size > 0 &&
           static_cast<long long>(info.st_size) + static_cast<long long>(length) > maxSize;
}

}  // namespace

bool KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                               long long maxSize, int backups)
{
    const std::size_t length = std::strlen(tag) + std::strlen(body);
    // A few rounds: each one that does not write follows a rotation by some process.
    for (int round = 0; round < 16; ++round) {
        const int fd = g_Logfile.Get(path, clear);
        if (fd < 0)
            return false;
        clear = false;
        LockWhole(fd, LOCK_EX);
        if (!g_Logfile.StillNamed(path)) {
            LockWhole(fd, LOCK_UN);
            continue;  // Get opens the file that has the name now
        }
        if (WouldPass(fd, length, maxSize)) {
            ShiftBackups(path, backups);
            LockWhole(fd, LOCK_UN);
            continue;
        }
        WriteAll(fd, tag, body);
        LockWhole(fd, LOCK_UN);
        return true;
    }
    return KOVSysLogfileWrite(path, false, tag, body);
}

bool KOVSysGetLocalTime(KOVSysLocalTime& now)
{
    timespec clock;
    std::tm local;
    if (clock_gettime(CLOCK_REALTIME, &clock) != 0 || !localtime_r(&clock.tv_sec, &local))
        return false;
    now = KOVSysLocalTime{local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday,        local.tm_wday,
                          local.tm_hour,        local.tm_min,
                          local.tm_sec,         static_cast<int>(clock.tv_nsec / 1000000)};
    return true;
}

// The crash record. The handler runs in a process that may be broken anywhere: it allocates
// nothing, takes no lock, and calls only async-signal-safe functions (backtrace has been
// called once beforehand, so that its first-call loading is done).
namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int kCrashSignalCount = sizeof kCrashSignals / sizeof *kCrashSignals;
const char kCrashIndent[] = "          ";

struct CrashRecord {
    bool m_bOn;
    char m_aTag[16];
    // The log file named when the record was switched on, for a crash before any message.
    char m_aLogfile[4096];
    struct sigaction m_aPrevious[kCrashSignalCount];
};

CrashRecord g_Crash;
std::atomic<bool> g_bCrashing(false);
// Room for the handler when the stack itself has overflowed.
alignas(16) char g_aCrashStack[64 * 1024];

const char* CrashSignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Appends text at *end in a fixed area, cut at its end.
void CrashAppend(char* area, std::size_t size, std::size_t* end, const char* text)
{
    while (*text && *end + 1 < size)
        area[(*end)++] = *text++;
    area[*end] = '\0';
}

void CrashAppendDecimal(char* area, std::size_t size, std::size_t* end, int value)
{
    char digits[12];
    int count = 0;
    unsigned rest = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do
        digits[count++] = static_cast<char>('0' + rest % 10);
    while ((rest /= 10) != 0 && count < 11);
    if (value < 0)
        CrashAppend(area, size, end, "-");
    char reversed[12];
    for (int i = 0; i < count; ++i)
        reversed[i] = digits[count - 1 - i];
    reversed[count] = '\0';
    CrashAppend(area, size, end, reversed);
}

void CrashWrite(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

int CrashSignalIndex(int sig)
{
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (kCrashSignals[i] == sig)
            return i;
    return -1;
}

// The log file the library writes to (or, before the first message, the one named when the
// record was switched on), and the debugger channel (standard error); a log file that is
// standard error itself is written once.
int CrashDestinations(int (&fds)[2])
{
    int count = 0;
    int logfile = g_Logfile.m_nFd;
    if (logfile < 0 && g_Crash.m_aLogfile[0])
        logfile = open(g_Crash.m_aLogfile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (logfile >= 0 && logfile != STDERR_FILENO)
        fds[count++] = logfile;
    fds[count++] = STDERR_FILENO;
    return count;
}

// The instruction the signal interrupted, where the machine is known; null elsewhere.
void* InterruptedInstruction(const void* context)
{
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(machine->uc_mcontext.pc);
#else
    (void)machine;
    return nullptr;
#endif
}

// The frames from the interrupted instruction outwards, without the handler's own. The
// frames after it are return addresses, named by the byte before them: the call itself, in
// the calling function even when the call was its last instruction.
int CrashFrames(void* (&frames)[64], const void* context)
{
    int count = backtrace(frames, 64);
    void* const interrupted = InterruptedInstruction(context);
    int first = 1;  // this function
    for (int i = 1; i < count; ++i)
        if (interrupted && frames[i] == interrupted)
            first = i;
    int kept = 0;
    for (int i = first; i < count; ++i) {
        char* frame = static_cast<char*>(frames[i]);
        frames[kept++] = i > first && first > 1 ? frame - 1 : frame;
    }
    return kept;
}

void WriteCrashRecord(int sig, const void* context)
{
    char head[160];
    std::size_t end = 0;
    CrashAppend(head, sizeof head, &end, g_Crash.m_aTag);
    CrashAppend(head, sizeof head, &end, "Fatal signal ");
    CrashAppend(head, sizeof head, &end, CrashSignalName(sig));
    CrashAppend(head, sizeof head, &end, " (");
    CrashAppendDecimal(head, sizeof head, &end, sig);
    CrashAppend(head, sizeof head, &end, "): the process ends. Backtrace:\n");

    void* frames[64];
    const int count = CrashFrames(frames, context);
    int fds[2];
    const int destinations = CrashDestinations(fds);
    for (int d = 0; d < destinations; ++d) {
        CrashWrite(fds[d], head, end);
        for (int i = 0; i < count; ++i) {
            CrashWrite(fds[d], kCrashIndent, sizeof kCrashIndent - 1);
            backtrace_symbols_fd(&frames[i], 1, fds[d]);
        }
    }
}

// What the process would have done without the record: the earlier handler, or the default
// action (an ignored fatal signal would only come back).
void RestorePreviousAction(int sig)
{
    const int index = CrashSignalIndex(sig);
    struct sigaction previous = g_Crash.m_aPrevious[index];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
}

void CrashHandler(int sig, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    // A second thread that fails meanwhile waits for the first to end the process.
    if (g_bCrashing.exchange(true)) {
        for (;;)
            pause();
    }
    WriteCrashRecord(sig, context);
    RestorePreviousAction(sig);
    errno = savedErrno;
    // Delivered when the handler returns (the signal is blocked in it); a fault comes back by
    // itself when its instruction runs again.
    raise(sig);
}

void UseCrashStack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // the application's own
    stack_t stack = {};
    stack.ss_sp = g_aCrashStack;
    stack.ss_size = sizeof g_aCrashStack;
    sigaltstack(&stack, nullptr);
}

bool InstallCrashHandler()
{
    void* warm[1];
    backtrace(warm, 1);
    UseCrashStack();
    struct sigaction action = {};
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (sigaction(kCrashSignals[i], &action, &g_Crash.m_aPrevious[i]) != 0)
            return false;
    return true;
}

void RemoveCrashHandler()
{
    for (int i = 0; i < kCrashSignalCount; ++i)
        sigaction(kCrashSignals[i], &g_Crash.m_aPrevious[i], nullptr);
}

}  // namespace

bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag)
{
    std::snprintf(g_Crash.m_aTag, sizeof g_Crash.m_aTag, "%s", tag);
    std::snprintf(g_Crash.m_aLogfile, sizeof g_Crash.m_aLogfile, "%s", logfile ? logfile : "");
    if (on == g_Crash.m_bOn)
        return true;
    if (on && !InstallCrashHandler()) {
        RemoveCrashHandler();
        return false;
    }
    if (!on)
        RemoveCrashHandler();
    g_Crash.m_bOn = on;
    return true;
}
