#include "KOVSysPlatform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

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
