#include "KOVSysPlatform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

namespace {

// The library's descriptors stay clear of standard input, output and error: in a program that
// closed one of them, a log file opened in its place would receive the console text too.
int AboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int reason = errno;
    close(fd);
    errno = reason;
    return moved;
}

int OpenFile(const char* path, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return AboveStandardStreams(fd);
}

// Closes fd and answers -1 with errno set to reason.
int Refuse(int fd, int reason)
{
    close(fd);
    errno = reason;
    return -1;
}

// The directory part of path ("." when it has none), into dir; false when it does not fit.
bool DirectoryOf(const char* path, char* dir, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return std::snprintf(dir, size, ".") > 0;
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= size)
        return false;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

// A directory in which other users may create entries and only an entry's owner may remove
// it, such as /tmp: a name there may have been planted by another user. A directory that
// cannot be examined counts as shared.
bool InSharedDirectory(const char* path)
{
    char dir[PATH_MAX];
    struct stat info;
    if (!DirectoryOf(path, dir, sizeof dir) || stat(dir, &info) != 0)
        return true;
    return (info.st_mode & S_ISVTX) && (info.st_mode & (S_IWGRP | S_IWOTH));
}

// Whether an open descriptor may be written as the library's file: never a directory; in a
// shared directory only a regular file of this user with no other link. 0 or the reason.
int RefusalOf(int fd, bool shared, struct stat& info)
{
    if (fstat(fd, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (shared && (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1))
        return EPERM;
    return 0;
}

// Opens for appending as KOVSysAppendFileOpen says; clear empties a regular file, after the
// checks, so that a refused file is never truncated. A regular file is written blocking as
// usual; anything else (a FIFO) keeps O_NONBLOCK, so that a write never waits for a reader.
int OpenForAppend(const char* path, bool clear, bool privateFile, struct stat& info)
{
    const bool shared = InSharedDirectory(path);
    const int fd = OpenFile(path, O_WRONLY | O_CREAT | O_APPEND | (shared ? O_NOFOLLOW : 0),
                            privateFile || shared ? 0600 : 0666);
    if (fd < 0)
        return -1;
    if (const int reason = RefusalOf(fd, shared, info))
        return Refuse(fd, reason);
    if (S_ISREG(info.st_mode)) {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
            (clear && ftruncate(fd, 0) != 0))
            return Refuse(fd, errno);
    }
    return fd;
}

}  // namespace

std::FILE* KOVSysSettingsFileOpen(const char* path)
{
    const int fd = OpenFile(path, O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Refuse(fd, EINVAL);
        return nullptr;
    }
    std::FILE* file = nullptr;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "r");
    if (!file)
        Refuse(fd, errno);
    return file;
}

std::FILE* KOVSysAppendFileOpen(const char* path, bool privateFile)
{
    struct stat info;
    const int fd = OpenForAppend(path, false, privateFile, info);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (!file)
        Refuse(fd, errno);
    return file;
}

int KOVSysAppendCheck(const char* path)
{
    const bool shared = InSharedDirectory(path);
    const int fd = OpenFile(path, O_WRONLY | O_APPEND | (shared ? O_NOFOLLOW : 0), 0);
    if (fd >= 0) {
        struct stat info;
        const int reason = RefusalOf(fd, shared, info);
        close(fd);
        return reason;
    }
    if (errno != ENOENT)
        return errno;
    // A missing file could be created when its directory takes new entries.
    char dir[PATH_MAX];
    if (!DirectoryOf(path, dir, sizeof dir))
        return ENAMETOOLONG;
    return faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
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
        struct stat info;
        const int fd = OpenForAppend(path, clear, false, info);
        if (fd < 0)
            return -1;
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
        m_bCutShort = false;
    }

    bool StillNamed(const char* path) const
    {
        struct stat info;
        return stat(path, &info) == 0 && info.st_dev == m_nDevice && info.st_ino == m_nInode;
    }

    int m_nFd;
    dev_t m_nDevice;
    ino_t m_nInode;
    // The last record did not reach the file whole: its line is still open.
    bool m_bCutShort;
};

OpenLogfile g_Logfile = {-1, 0, 0, false};

// Writes the texts whole, in one call when the system takes them at once; 0 or the reason.
// written counts what reached the file.
int WriteAll(int fd, iovec* part, int count, std::size_t& written)
{
    written = 0;
    while (count > 0) {
        const ssize_t done = writev(fd, part, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;
        std::size_t left = static_cast<std::size_t>(done);
        written += left;
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return 0;
}

}  // namespace

int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    const int fd = g_Logfile.Get(path, clear);
    if (fd < 0)
        return errno;
    // A newline first ends the line of a record that was cut short.
    char newline[] = "\n";
    iovec parts[3] = {{newline, 1},
                      {const_cast<char*>(tag), std::strlen(tag)},
                      {const_cast<char*>(body), std::strlen(body)}};
    const int first = g_Logfile.m_bCutShort ? 0 : 1;
    const std::size_t total = (first == 0 ? 1 : 0) + parts[1].iov_len + parts[2].iov_len;
    std::size_t written = 0;
    const int reason = WriteAll(fd, parts + first, 3 - first, written);
    if (first == 0 && written > 0)
        g_Logfile.m_bCutShort = false;
    if (written > 0 && written < total)
        g_Logfile.m_bCutShort = true;
    return reason;
}

namespace {

// The GNU strerror_r answers its text; the XSI one fills the area. Only one of the two is
// called, depending on the C library.
[[maybe_unused]] const char* ReasonFrom(const char* text, char*)
{
    return text;
}
[[maybe_unused]] const char* ReasonFrom(int result, char* area)
{
    return result == 0 ? area : "Unknown error";
}

}  // namespace

const char* KOVSysReasonText(int reason, char* area, int size)
{
    area[0] = '\0';
    return ReasonFrom(strerror_r(reason, area, static_cast<std::size_t>(size)), area);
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
