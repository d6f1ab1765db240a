// SPDX-License-Identifier: MIT
#include "KOVSysPlatform.h"

#include "KOVSysMemory.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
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
// Async-signal-safe, as the crash handler opens the log file through it.
bool DirectoryOf(const char* path, char* dir, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        if (size < 2)
            return false;
        dir[0] = '.';
        dir[1] = '\0';
        return true;
    }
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

// The names a file was once created under for its owner only (a default name): a file
// created under one of them again, after it was removed or rotated, is its owner's only too.
// A list that only grows, read without a lock by every writer and by the crash handler.
struct PrivateName {
    PrivateName* m_pNext;
    const char* m_pPath;  // in the same block, after the entry
};
std::atomic<PrivateName*> g_pPrivateNames(nullptr);

bool IsPrivateName(const char* path)
{
    for (const PrivateName* name = g_pPrivateNames.load(std::memory_order_acquire); name;
         name = name->m_pNext)
        if (std::strcmp(name->m_pPath, path) == 0)
            return true;
    return false;
}

// False when there is no memory for the name.
bool RememberPrivateName(const char* path)
{
    if (IsPrivateName(path))
        return true;
    const std::size_t length = std::strlen(path);
    void* block = KOVSysMemAlloc(sizeof(PrivateName) + length + 1);
    if (!block)
        return false;
    char* text = static_cast<char*>(block) + sizeof(PrivateName);
    std::memcpy(text, path, length + 1);
    PrivateName* name = new (block) PrivateName{g_pPrivateNames.load(), text};
    while (!g_pPrivateNames.compare_exchange_weak(name->m_pNext, name, std::memory_order_release))
        ;
    return true;
}

// Opens for appending as KOVSysAppendFileOpen says; clear empties a regular file, after the
// checks, so that a refused file is never truncated. A regular file is written blocking as
// usual; anything else (a FIFO) keeps O_NONBLOCK, so that a write never waits for a reader.
// Only system calls: the crash handler opens the log file this way too.
int OpenForAppend(const char* path, bool clear, bool privateFile, struct stat& info)
{
    const bool shared = InSharedDirectory(path);
    const int fd = OpenFile(path, O_WRONLY | O_CREAT | O_APPEND | (shared ? O_NOFOLLOW : 0),
                            privateFile || shared || IsPrivateName(path) ? 0600 : 0666);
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
    if (privateFile && !RememberPrivateName(path)) {
        Refuse(fd, ENOMEM);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "a");
    if (!file)
        Refuse(fd, errno);
    return file;
}

std::FILE* KOVSysReplaceFileOpen(const char* path)
{
    struct stat info;
    const int fd = OpenForAppend(path, true, false, info);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (!file)
        Refuse(fd, errno);
    return file;
}

long long KOVSysReadFileAt(const char* path, long long offset, char* data, std::size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t got;
    do
        got = pread(fd, data, size, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    close(fd);
    return got < 0 ? -1 : static_cast<long long>(got);
}

bool KOVSysSameFile(const char* first, const char* second)
{
    struct stat one;
    struct stat other;
    return stat(first, &one) == 0 && stat(second, &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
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

// A name in a shared directory that may be renamed over: none there yet, or a regular file of
// this user (a file another user planted is not removed, even where that could be done).
bool ReplaceableInShared(const char* path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

int KOVSysKeepAsBackup(const char* path)
{
    const bool shared = InSharedDirectory(path);
    const int fd = OpenFile(path, O_RDONLY | (shared ? O_NOFOLLOW : 0), 0);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    struct stat info;
    int reason = RefusalOf(fd, shared, info);
    char backup[PATH_MAX];
    const int length = std::snprintf(backup, sizeof backup, "%s.1", path);
    if (!reason && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof backup)
            reason = ENAMETOOLONG;
        else if (shared && !ReplaceableInShared(backup))
            reason = EPERM;
        else if (fchmod(fd, 0600) != 0 || rename(path, backup) != 0)
            reason = errno;
    }
    close(fd);
    return reason;
}

std::atomic<long> g_nKOVSysFileWrites(0);

namespace {

// File systems that may be changed where this kernel does not see it (network and user-space
// file systems): their changes come without notification.
bool ReportsEveryChange(int fd)
{
    static const unsigned long kRemote[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x01021997,  // 9P
        0x00C36400,  // Ceph
        0x5346414F,  // AFS
        0x6B414653,  // kAFS
        0x73757245,  // Coda
        0x01161970,  // GFS2
        0x7461636F,  // OCFS2
        0x0BD00BD0,  // Lustre
    };
    struct statfs info;
    if (fstatfs(fd, &info) != 0)
        return false;
    for (const unsigned long type : kRemote)
        if (static_cast<unsigned long>(info.f_type) == type)
            return false;
    return true;
}

// Reads every report queued on an inotify instance (opened non-blocking) and hands each to take,
// which answers false to stop. True once the queue is empty; false when the instance cannot be
// read or take stopped.
template <class Take> bool ReadInotifyReports(int notify, Take take)
{
    alignas(inotify_event) char area[4096];
    for (;;) {
        const ssize_t got = read(notify, area, sizeof area);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0)
            return false;
        for (ssize_t at = 0; at < got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(area + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (!take(*event))
                return false;
        }
    }
}

// What the system reports (inotify) about the open log file and its name: a watch on the open
// file (links added or removed, moved) and one on the directory that holds the name (the name
// created, removed or renamed over; the directory itself moved or removed). While nothing is
// reported, the name still leads to the open file, which one question about the queue of
// reports shows at a fraction of the cost of looking the name up (a walk of the whole path,
// after which the next write also stamps the file's times anew). Used under the log file's
// lock; the instance is kept while the process runs.
class NameWatch {
public:
    bool Start(const char* path, int fd)
    {
        if (std::strlen(path) >= sizeof m_aPath || !ReportsEveryChange(fd) || !HaveInstance() ||
            !AddWatches(path, fd) || !Drain())
            return Fail();
        std::strcpy(m_aPath, path);
        const char* slash = std::strrchr(m_aPath, '/');
        m_pName = slash ? slash + 1 : m_aPath;
        return true;
    }

    bool Covers(const char* path) const { return Watching() && std::strcmp(path, m_aPath) == 0; }

    // Asking how many bytes are queued costs less than a read that finds none (which enters
    // and leaves the instance's wait queue).
    KOVSysNameReport ReadReports()
    {
        int queued = 0;
        if (ioctl(m_nNotify, FIONREAD, &queued) == 0 && queued == 0)
            return kKOVSysNameQuiet;
        bool reported = false;
        const bool read =
            ReadInotifyReports(m_nNotify, [this, &reported](const inotify_event& event) {
                if (Matters(event))
                    reported = true;
                return true;
            });
        if (!read) {
            Fail();
            return kKOVSysNameWatchFailed;
        }
        return reported ? kKOVSysNameChanged : kKOVSysNameQuiet;
    }

    void LeaveToParent()
    {
        if (m_nNotify >= 0)
            close(m_nNotify);
        m_nNotify = m_nFileWatch = m_nDirWatch = -1;
    }

private:
    static constexpr std::uint32_t kFileEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
    static constexpr std::uint32_t kDirEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

    bool Watching() const { return m_nFileWatch >= 0 && m_nDirWatch >= 0; }

    bool Fail()
    {
        Unwatch(m_nFileWatch);
        Unwatch(m_nDirWatch);
        return false;
    }

    void Unwatch(int& watch)
    {
        if (watch >= 0)
            inotify_rm_watch(m_nNotify, watch);
        watch = -1;
    }

    bool HaveInstance()
    {
        if (m_nNotify < 0)
            m_nNotify = AboveStandardStreams(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        return m_nNotify >= 0;
    }

    // The watch of the same file or directory keeps its number; another one's is removed, and
    // its last report (IN_IGNORED) carries a number no longer watched.
    bool Replace(int& watch, int added)
    {
        if (watch != added)
            Unwatch(watch);
        watch = added;
        return added >= 0;
    }

    bool AddWatches(const char* path, int fd)
    {
        char dir[PATH_MAX];
        if (!DirectoryOf(path, dir, sizeof dir) ||
            !Replace(m_nDirWatch, inotify_add_watch(m_nNotify, dir, kDirEvents)))
            return false;
        // The open file itself, through its descriptor, whatever the name leads to by now.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int added = inotify_add_watch(m_nNotify, self, kFileEvents);
        if (added < 0)
            added = inotify_add_watch(m_nNotify, path, kFileEvents);
        return Replace(m_nFileWatch, added);
    }

    bool Drain()
    {
        return ReadInotifyReports(m_nNotify, [](const inotify_event&) { return true; });
    }

    // A report about the file or the directory itself, one about the name in the directory,
    // or reports lost to a full queue. A watch the system ended (IN_IGNORED: the file system
    // unmounted, the directory removed) is gone.
    bool Matters(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW)
            return true;
        const bool file = event.wd == m_nFileWatch;
        if (!file && event.wd != m_nDirWatch)
            return false;  // a watch replaced before
        if (event.mask & IN_IGNORED)
            (file ? m_nFileWatch : m_nDirWatch) = -1;
        return file || event.len == 0 || std::strcmp(event.name, m_pName) == 0;
    }

    int m_nNotify = -1;
    int m_nFileWatch = -1;
    int m_nDirWatch = -1;
    char m_aPath[PATH_MAX] = {};
    const char* m_pName = nullptr;  // in m_aPath
};

// Constant-initialised and never destroyed, as the log file's writer that uses it.
NameWatch g_NameWatch;

// Writes the texts whole, in one call when the system takes them at once; 0 or the reason.
// written counts what reached the file.
int WriteAll(int fd, iovec* part, int count, std::size_t& written)
{
    written = 0;
    while (count > 0) {
        ++g_nKOVSysFileWrites;
        const ssize_t done =
            count == 1 ? write(fd, part->iov_base, part->iov_len) : writev(fd, part, count);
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

bool KOVSysLogfileStaysOpen()
{
    return true;
}

int KOVSysLogfileOpen(const char* path, bool clear, KOVSysFileIdentity* identity)
{
    struct stat info;
    const int fd = OpenForAppend(path, clear, false, info);
    if (fd >= 0 && identity)
        *identity = {static_cast<unsigned long long>(info.st_dev),
                    static_cast<unsigned long long>(info.st_ino)};
    return fd;
}

void KOVSysLogfileClose(int fd)
{
    close(fd);
}

bool KOVSysNameLeadsTo(const char* path, const KOVSysFileIdentity& identity)
{
    struct stat info;
    return stat(path, &info) == 0 &&
           static_cast<unsigned long long>(info.st_dev) == identity.m_nVolume &&
           static_cast<unsigned long long>(info.st_ino) == identity.m_nIndex;
}

// A record in one piece is written as it stands; one of more pieces that fits is joined and
// written by write(2), which costs less than writev.
int KOVSysLogfileWriteParts(int fd, const char* const* texts, int count, bool& cutShort)
{
    iovec parts[3];
    int used = 0;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t length = std::strlen(texts[i]);
        if (length)
            parts[used++] = {const_cast<char*>(texts[i]), length};
        total += length;
    }
    char joined[1024];
    iovec whole = {joined, total};
    const bool join = used > 1 && total <= sizeof joined;
    for (int i = 0, at = 0; join && i < used; at += static_cast<int>(parts[i++].iov_len))
        std::memcpy(joined + at, parts[i].iov_base, parts[i].iov_len);
    std::size_t written = 0;
    const int reason =
        join ? WriteAll(fd, &whole, 1, written) : WriteAll(fd, parts, used, written);
    if (written > 0)
        cutShort = written < total;
    if (!reason)
        g_nKOVSysLogfileWritesMade.fetch_add(1, std::memory_order_release);
    return reason;
}

long long KOVSysLogfileSize(const char*, int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

long long KOVSysSizeInFile(const char* text)
{
    return static_cast<long long>(std::strlen(text));
}

namespace {

bool LockWhole(int fd, int operation)
{
    int result;
    while ((result = flock(fd, operation)) != 0 && errno == EINTR)
        ;
    return result == 0;
}

}  // namespace

// The lock is an advisory lock on the open log file itself: a process that gets it checks that
// the file still has the name, since once another process has renamed it, the name leads to
// the new file.
bool KOVSysLogfileLock(const char*, int fd)
{
    return LockWhole(fd, LOCK_EX);
}

void KOVSysLogfileUnlock(const char*, int fd)
{
    LockWhole(fd, LOCK_UN);
}

// An open file never stops its rename here.
int KOVSysRenameHeld(const char* path, int (*rename)(const char* path, void* context),
                     void* context)
{
    return rename(path, context);
}

bool KOVSysNameWatchStart(const char* path, int fd)
{
    return g_NameWatch.Start(path, fd);
}

KOVSysNameReport KOVSysNameWatchCheck(const char* path)
{
    return g_NameWatch.Covers(path) ? g_NameWatch.ReadReports() : kKOVSysNameUnwatched;
}

bool KOVSysNameWatchCovers(const char* path)
{
    return g_NameWatch.Covers(path);
}

void KOVSysNameWatchLeaveToParent()
{
    g_NameWatch.LeaveToParent();
}

bool KOVSysAppendText(const char* path, const char* text)
{
    struct stat info;
    const int fd = OpenForAppend(path, false, false, info);
    if (fd < 0)
        return false;
    iovec whole = {const_cast<char*>(text), std::strlen(text)};
    std::size_t written = 0;
    WriteAll(fd, &whole, 1, written);
    close(fd);
    return true;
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

int KOVSysRotationCheck(const char* path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (InSharedDirectory(path) &&
        (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1))
        return EPERM;
    return 0;
}

int KOVSysRenameFile(const char* from, const char* to)
{
    return rename(from, to) == 0 ? 0 : errno;
}

int KOVSysRemoveFile(const char* path)
{
    return unlink(path) == 0 ? 0 : errno;
}

// The other threads run on while the process ends (and its static objects are destroyed).
bool KOVSysOtherThreadsStopped()
{
    return false;
}

// The thread's descriptor, which the forking thread keeps in the child.
std::uintptr_t KOVSysThisThread()
{
    return static_cast<std::uintptr_t>(pthread_self());
}

void KOVSysSleepMilliseconds(int milliseconds)
{
    timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
}

bool KOVSysOnFork(void (*prepare)(), void (*parent)(), void (*child)())
{
    return pthread_atfork(prepare, parent, child) == 0;
}

bool KOVSysGetWallTime(KOVSysWallTime& now)
{
    timespec clock;
    if (clock_gettime(CLOCK_REALTIME, &clock) != 0)
        return false;
    now = {static_cast<long long>(clock.tv_sec), static_cast<int>(clock.tv_nsec / 1000)};
    return true;
}

bool KOVSysLocalTimeOf(const KOVSysWallTime& wall, KOVSysLocalTime& local)
{
    const std::time_t seconds = static_cast<std::time_t>(wall.m_nSeconds);
    std::tm broken;
    if (!localtime_r(&seconds, &broken))
        return false;
    local = KOVSysLocalTime{
        broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_wday,
        broken.tm_hour,        broken.tm_min,     broken.tm_sec,  wall.m_nMicrosecond / 1000,
        wall.m_nMicrosecond};
    return true;
}

long long KOVSysMonotonicNanoseconds()
{
    timespec clock;
    if (clock_gettime(CLOCK_MONOTONIC, &clock) != 0)
        return 0;
    return static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
}

// The crash record. The handler runs in a process that may be broken anywhere: it allocates
// nothing and calls only functions that are safe in a signal handler, or that are safe in
// practice and were called once beforehand (backtrace and dladdr1 load nothing more then).
namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int kCrashSignalCount = sizeof kCrashSignals / sizeof *kCrashSignals;
const char kCrashIndent[] = "          ";
const int kCrashFrames = 64;
// Room for a handler on a thread whose stack has overflowed.
const std::size_t kCrashStackSize = 64 * 1024;

struct CrashRecord {
    bool m_bOn;
    char m_aTag[16];
    // The log file named when the record was switched on, for a crash before any message.
    char m_aLogfile[4096];
    struct sigaction m_aPrevious[kCrashSignalCount];
    KOVSysCrashLock m_Lock;
};

CrashRecord g_Crash;
// The thread whose record is under way (0: none), and the signal it records.
std::atomic<std::uintptr_t> g_nCrashingThread(0);
int g_nCrashSignal = 0;
// The record as it is written, made here: a newline first (written only when the log file's
// last record was cut short), then the tag, the first line and the frames. The record is
// written once it is whole; a failure while its frames are found writes its first line.
char g_aCrashText[16 * 1024];
std::size_t g_nCrashLength = 0;
bool g_bCrashWritten = false;
// The fault that an earlier handler returned from last: when its instruction fails again
// straight away, the earlier handler gets it without another record.
struct PassedFault {
    int m_nSignal;
    void* m_pAddress;
    void* m_pInstruction;
};
PassedFault g_Passed = {0, nullptr, nullptr};
// The thread that switched the record on runs its handler here.
alignas(16) char g_aCrashStack[kCrashStackSize];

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

// Appends text to the record; false (and nothing appended) when it does not fit whole.
bool CrashAppend(const char* text, std::size_t length)
{
    if (g_nCrashLength + length > sizeof g_aCrashText)
        return false;
    std::memcpy(g_aCrashText + g_nCrashLength, text, length);
    g_nCrashLength += length;
    return true;
}

bool CrashAppend(const char* text)
{
    return CrashAppend(text, std::strlen(text));
}

// The digits of value in base (10 or 16, lower case), as the system's backtrace writes them.
bool CrashAppendNumber(std::uintptr_t value, unsigned base)
{
    char digits[2 * sizeof value + 1];
    char* first = digits + sizeof digits;
    do
        *--first = "0123456789abcdef"[value % base];
    while ((value /= base) != 0);
    return CrashAppend(first, static_cast<std::size_t>(digits + sizeof digits - first));
}

// One frame as backtrace_symbols_fd writes it: "file(function+0xoffset)[0xaddress]", the
// parts that can be found.
bool CrashAppendFrame(void* address)
{
    const std::size_t start = g_nCrashLength;
    Dl_info info = {};
    link_map* module = nullptr;
    bool fits = CrashAppend(kCrashIndent);
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) &&
        info.dli_fname && info.dli_fname[0]) {
        fits = fits && CrashAppend(info.dli_fname);
        if (info.dli_sname || (module && module->l_addr)) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
            const std::uintptr_t base = info.dli_sname
                                            ? reinterpret_cast<std::uintptr_t>(info.dli_saddr)
                                            : static_cast<std::uintptr_t>(module->l_addr);
            fits = fits && CrashAppend("(") && CrashAppend(info.dli_sname ? info.dli_sname : "") &&
                   CrashAppend(at >= base ? "+0x" : "-0x") &&
                   CrashAppendNumber(at >= base ? at - base : base - at, 16) && CrashAppend(")");
        }
    }
    fits = fits && CrashAppend("[0x") &&
           CrashAppendNumber(reinterpret_cast<std::uintptr_t>(address), 16) && CrashAppend("]\n");
    if (!fits)
        g_nCrashLength = start;  // only whole frames
    return fits;
}

int CrashSignalIndex(int sig)
{
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (kCrashSignals[i] == sig)
            return i;
    return -1;
}

bool IsHandler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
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
int CrashFrames(void* (&frames)[kCrashFrames], const void* context)
{
    int count = backtrace(frames, kCrashFrames);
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

// The first line: the signal, and what happens next.
void FormatCrashHead(int sig, bool earlierHandler)
{
    g_nCrashLength = 0;
    g_bCrashWritten = false;
    CrashAppend("\n");
    CrashAppend(g_Crash.m_aTag);
    CrashAppend("Fatal signal ");
    CrashAppend(CrashSignalName(sig));
    CrashAppend(" (");
    CrashAppendNumber(static_cast<std::uintptr_t>(sig), 10);
    CrashAppend(earlierHandler ? "): passed to the earlier handler. Backtrace:\n"
                               : "): the process ends. Backtrace:\n");
}

void FormatCrashFrames(const void* context)
{
    void* frames[kCrashFrames];
    const int count = CrashFrames(frames, context);
    for (int i = 0; i < count && CrashAppendFrame(frames[i]); ++i)
        ;
}

void CrashWrite(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The messages drained before the record go to its log file, after the newline that ends a
// record cut short.
int g_nDrainFd = -1;
bool g_bDrainCutShort = false;

void AppendDrained(const char* text, std::size_t length)
{
    if (g_bDrainCutShort) {
        CrashWrite(g_nDrainFd, "\n", 1);
        g_bDrainCutShort = false;
    }
    CrashWrite(g_nDrainFd, text, length);
}

// The record, in one write to each destination: the log file the library writes to (or the
// one it opened last, or before the first message the one named when the record was switched
// on, opened as the library opens its log file: never blocking, and with the rules of a shared
// directory), then the debugger channel (standard error); a log file that is standard error
// itself is written once. Under the emission lock and the log file's lock when they can be
// had, so that the record does not land inside another message.
void WriteCrashRecord()
{
    if (g_bCrashWritten)
        return;
    g_bCrashWritten = true;
    const bool held = g_Crash.m_Lock.m_pHold && g_Crash.m_Lock.m_pHold();
    KOVSysLogfileHeld& last = g_KOVSysLogfileHeld;
    int logfile = last.m_nFd;
    const char* name = last.m_aPath[0] ? last.m_aPath : g_Crash.m_aLogfile;
    const bool opened = logfile < 0 && name[0];
    struct stat info;
    if (opened)
        logfile = OpenForAppend(name, false, false, info);
    const char* record = g_aCrashText + 1;
    const std::size_t length = g_nCrashLength - 1;
    if (logfile >= 0 && logfile != STDERR_FILENO) {
        g_nDrainFd = logfile;
        g_bDrainCutShort = !opened && last.m_bCutShort;
        if (g_Crash.m_Lock.m_pDrain)
            g_Crash.m_Lock.m_pDrain(AppendDrained);
        const bool cutShort = g_bDrainCutShort;
        CrashWrite(logfile, cutShort ? g_aCrashText : record, cutShort ? length + 1 : length);
        last.m_bCutShort = false;
    }
    CrashWrite(STDERR_FILENO, record, length);
    // A log file opened here is closed: an earlier handler may let the process go on.
    if (opened && logfile >= 0)
        close(logfile);
    if (held)
        g_Crash.m_Lock.m_pRelease();
}

// The handler itself failed (its backtrace, on a broken stack): the first line is written if
// it was not yet, and the process ends at once as the signal recorded ends it by default.
[[noreturn]] void EndAfterFailedRecord()
{
    const int sig = g_nCrashSignal;
    WriteCrashRecord();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Makes the record this thread's. A thread that fails while another writes its record waits
// until that is done (the process usually ends meanwhile); a failure on the thread that
// writes one is a failure of the handler.
void ClaimRecord(int sig)
{
    const std::uintptr_t self = KOVSysThisThread();
    for (std::uintptr_t holder = 0; !g_nCrashingThread.compare_exchange_strong(holder, self);
         holder = 0) {
        if (holder == self)
            EndAfterFailedRecord();
        KOVSysSleepMilliseconds(10);
    }
    g_nCrashSignal = sig;
}

bool RepeatsPassedFault(int sig, const siginfo_t* info, void* instruction)
{
    return info->si_code > 0 && g_Passed.m_nSignal == sig &&
           g_Passed.m_pAddress == info->si_addr && g_Passed.m_pInstruction == instruction;
}

// The earlier handler, as the system would have called it: with the signal's own information
// and its own mask added. It may recover (jump back), and the record stays in place; when it
// returns from a fault, the instruction runs again.
void CallEarlierHandler(const struct sigaction& earlier, int sig, siginfo_t* info, void* context)
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &earlier.sa_mask, &mask);
    if (earlier.sa_flags & SA_SIGINFO)
        earlier.sa_sigaction(sig, info, context);
    else
        earlier.sa_handler(sig);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    g_Passed = PassedFault{sig, info->si_addr, InterruptedInstruction(context)};
}

// Without an earlier handler, the default action (an ignored fatal signal would only come
// back): a fault comes back by itself when its instruction runs again; a signal that was sent
// (abort, kill) is sent again, delivered when the handler returns (it is blocked in it).
void EndAsWithoutRecord(int sig, const siginfo_t* info)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(sig);
}

// A fault of the handler itself must reach it, however it was entered (with every signal
// blocked, as a sanitizer's or another handler's chain may call it): a blocked fault would end
// the process as a SIGSEGV, not as the signal recorded.
void LetFaultsIn(int sig)
{
    sigset_t faults;
    sigemptyset(&faults);
    for (const int fault : kCrashSignals)
        if (fault != sig)
            sigaddset(&faults, fault);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

void CrashHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    ClaimRecord(sig);
    LetFaultsIn(sig);
    const struct sigaction earlier = g_Crash.m_aPrevious[CrashSignalIndex(sig)];
    const bool passOn = IsHandler(earlier);
    if (!passOn || !RepeatsPassedFault(sig, info, InterruptedInstruction(context))) {
        FormatCrashHead(sig, passOn);
        FormatCrashFrames(context);
        WriteCrashRecord();
    }
    g_Passed = PassedFault{0, nullptr, nullptr};
    if (!passOn)
        EndAsWithoutRecord(sig, info);
    g_nCrashingThread.store(0);
    errno = savedErrno;
    if (passOn)
        CallEarlierHandler(earlier, sig, info, context);
}

// Gives the calling thread an alternate signal stack, unless it has one (the application's,
// or the library's); answers the one it was given, null otherwise.
void* GiveSignalStack(void* area)
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return nullptr;
    stack_t stack = {};
    stack.ss_sp = area;
    stack.ss_size = kCrashStackSize;
    return sigaltstack(&stack, nullptr) == 0 ? area : nullptr;
}

// What the handler calls the first time loads what it needs: after that they load nothing.
void WarmUp()
{
    void* frames[1];
    backtrace(frames, 1);
    Dl_info info;
    void* module = nullptr;
    dladdr1(reinterpret_cast<void*>(&WarmUp), &info, &module, RTLD_DL_LINKMAP);
    std::memset(g_aCrashText, 0, sizeof g_aCrashText);
}

bool InstallCrashHandler()
{
    WarmUp();
    GiveSignalStack(g_aCrashStack);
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

bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag, KOVSysCrashLock lock)
{
    std::snprintf(g_Crash.m_aTag, sizeof g_Crash.m_aTag, "%s", tag);
    std::snprintf(g_Crash.m_aLogfile, sizeof g_Crash.m_aLogfile, "%s", logfile ? logfile : "");
    g_Crash.m_Lock = lock;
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

void* KOVSysCrashStackGive()
{
    void* area = mmap(nullptr, kCrashStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    if (GiveSignalStack(area))
        return area;
    munmap(area, kCrashStackSize);
    return nullptr;
}

void KOVSysCrashStackTake(void* stack)
{
    stack_t current;
    if (!stack || sigaltstack(nullptr, &current) != 0)
        return;
    if (current.ss_sp == stack) {
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(stack, kCrashStackSize);
}

// A watch on the directory that holds the name (inotify): every event about the name counts,
// and a wake is an event counter beside it.
struct KOVSysFileWatch {
    int m_nNotify = -1;
    int m_nWake = -1;
    int m_nDirWatch = -1;
    char m_aName[NAME_MAX + 1] = {};
};

namespace {

// A write in place counts when the writer closes the file, so that a file being written is
// not reported half done; a file created is reported by that close too.
constexpr std::uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads what is queued; changed tells whether an event concerns the name. False when the
// watch has ended.
bool ReadWatchEvents(KOVSysFileWatch& watch, bool& changed)
{
    return ReadInotifyReports(watch.m_nNotify, [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            changed = true;
            return true;
        }
        if (event.wd != watch.m_nDirWatch)
            return true;  // a directory watched before
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            watch.m_nDirWatch = -1;
            return false;
        }
        if (event.len && std::strcmp(event.name, watch.m_aName) == 0)
            changed = true;
        return true;
    });
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

KOVSysFileWatch* KOVSysFileWatchOpen()
{
    KOVSysFileWatch* watch = KOVSysNew<KOVSysFileWatch>();
    if (!watch)
        return nullptr;
    watch->m_nNotify = AboveStandardStreams(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    watch->m_nWake = AboveStandardStreams(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (watch->m_nNotify < 0 || watch->m_nWake < 0) {
        KOVSysFileWatchClose(watch);
        return nullptr;
    }
    return watch;
}

bool KOVSysFileWatchSet(KOVSysFileWatch* watch, const char* path)
{
    if (watch->m_nDirWatch >= 0)
        inotify_rm_watch(watch->m_nNotify, watch->m_nDirWatch);
    watch->m_nDirWatch = -1;
    watch->m_aName[0] = '\0';
    if (!path)
        return true;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    char dir[PATH_MAX];
    if (!*name || std::strlen(name) >= sizeof watch->m_aName || !DirectoryOf(path, dir, sizeof dir))
        return false;
    watch->m_nDirWatch = inotify_add_watch(watch->m_nNotify, dir, kWatchedEvents);
    if (watch->m_nDirWatch < 0)
        return false;
    std::strcpy(watch->m_aName, name);
    return true;
}

KOVSysWatchEvent KOVSysFileWatchWait(KOVSysFileWatch* watch, int timeoutMs)
{
    pollfd fds[2] = {{watch->m_nWake, POLLIN, 0}, {watch->m_nNotify, POLLIN, 0}};
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long passed =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        const int left = timeoutMs < 0 ? -1
                         : passed < timeoutMs ? static_cast<int>(timeoutMs - passed)
                                              : 0;
        const int ready = poll(fds, 2, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return kKOVSysWatchFailed;
        if (ready == 0)
            return kKOVSysWatchTimeout;
        if (fds[0].revents) {
            std::uint64_t count;
            while (read(watch->m_nWake, &count, sizeof count) < 0 && errno == EINTR) {
            }
            return kKOVSysWatchWoken;
        }
        bool changed = false;
        if (!ReadWatchEvents(*watch, changed))
            return kKOVSysWatchFailed;
        if (changed)
            return kKOVSysWatchChanged;
        // Events about other names in the directory (a log file beside it): the wait goes on.
    }
}

void KOVSysFileWatchWake(KOVSysFileWatch* watch)
{
    const std::uint64_t one = 1;
    while (write(watch->m_nWake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void KOVSysFileWatchClose(KOVSysFileWatch* watch)
{
    if (!watch)
        return;
    CloseDescriptor(watch->m_nNotify);
    CloseDescriptor(watch->m_nWake);
    KOVSysDelete(watch);
}

KOVSysFileStamp KOVSysFileStampOf(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return KOVSysFileStamp{0, 0, 0};
    return KOVSysFileStamp{static_cast<unsigned long long>(info.st_ino),
                           static_cast<long long>(info.st_size),
                           info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

struct KOVSysThread {
    pthread_t m_Thread;
    void (*m_pRun)(void*);
    void* m_pArgument;
    sigset_t m_StarterSignals;  // the signal mask of the thread that started it
};

namespace {

// On the library's threads, the mask of the thread that started them: what the process made
// by a fork there (a sink's) starts with, not the library thread's every signal blocked.
thread_local bool t_bStarted = false;
thread_local sigset_t t_StarterSignals;

void GiveBackSignalsInChild()
{
    if (t_bStarted)
        pthread_sigmask(SIG_SETMASK, &t_StarterSignals, nullptr);
}
// Arranged as the library is loaded, when no other thread can be arranging it.
[[maybe_unused]] const bool g_bSignalsGivenBack =
    pthread_atfork(nullptr, nullptr, GiveBackSignalsInChild) == 0;

void* RunThread(void* thread)
{
    const KOVSysThread& started = *static_cast<KOVSysThread*>(thread);
    t_StarterSignals = started.m_StarterSignals;
    t_bStarted = true;
    started.m_pRun(started.m_pArgument);
    return nullptr;
}

// A new thread would run only where its starter may, which may be pinned to one processor that
// it then shares with a library thread: it runs where the process's main thread may instead.
void RunWhereTheProcessRuns(pthread_attr_t& attributes)
{
#if defined(__linux__)
    cpu_set_t processors;
    if (sched_getaffinity(getpid(), sizeof processors, &processors) == 0)
        pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors);
#else
    (void)attributes;
#endif
}

}  // namespace

KOVSysThread* KOVSysThreadStart(void (*run)(void*), void* argument)
{
    KOVSysThread* thread = KOVSysNew<KOVSysThread>();
    if (!thread)
        return nullptr;
    thread->m_pRun = run;
    thread->m_pArgument = argument;
    // The new thread starts with every signal blocked, so that the process's signals go to
    // the application's threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &thread->m_StarterSignals);
    pthread_attr_t attributes;
    const bool arranged = pthread_attr_init(&attributes) == 0;
    if (arranged)
        RunWhereTheProcessRuns(attributes);
    const int started =
        pthread_create(&thread->m_Thread, arranged ? &attributes : nullptr, RunThread, thread);
    if (arranged)
        pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &thread->m_StarterSignals, nullptr);
    if (started != 0) {
        KOVSysDelete(thread);
        return nullptr;
    }
    return thread;
}

void KOVSysThreadJoin(KOVSysThread* thread)
{
    if (!thread)
        return;
    pthread_join(thread->m_Thread, nullptr);
    KOVSysDelete(thread);
}

void KOVSysThreadForget(KOVSysThread* thread)
{
    KOVSysDelete(thread);
}

bool KOVSysOnForkChild(void (*child)())
{
    return pthread_atfork(nullptr, nullptr, child) == 0;
}
