#include "KOVSysPlatform.h"

#include "KOVSysMemory.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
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

bool g_bKOVSysNoChangeNotice = false;
long g_nKOVSysLogfileLookups = 0;
long g_nKOVSysFileWrites = 0;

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

// What the system reports (inotify) about the open log file and its name: a watch on the open
// file (links added or removed, moved) and one on the directory that holds the name (the name
// created, removed or renamed over; the directory itself moved or removed). While nothing is
// reported, the name still leads to the open file, which one question about the queue of
// reports shows at a fraction of the cost of looking the name up (a walk of the whole path,
// after which the next write also stamps the file's times anew); any report that concerns the
// name sends the next message through the lookup. Used under the emission lock; the instance
// is kept while the process runs.
class NameWatch {
public:
    // Watches path, open as fd; false when the system cannot (no notification, its limits
    // reached, a file system that does not report every change), and every message looks the
    // name up until the file is opened again. What happened before the call is not reported:
    // the caller looks the name up once afterwards.
    bool Start(const char* path, int fd)
    {
        if (g_bKOVSysNoChangeNotice || std::strlen(path) >= sizeof m_aPath ||
            !ReportsEveryChange(fd) || !HaveInstance() || !AddWatches(path, fd) || !Drain())
            return Fail();
        std::strcpy(m_aPath, path);
        const char* slash = std::strrchr(m_aPath, '/');
        m_pName = slash ? slash + 1 : m_aPath;
        m_bReported = false;
        return true;
    }

    // True when the watch covers path and nothing was reported, since the name was last seen
    // to lead to the open file, that could have changed which file it leads to.
    bool Quiet(const char* path)
    {
        if (!Watching() || g_bKOVSysNoChangeNotice || std::strcmp(path, m_aPath) != 0)
            return false;
        ReadReports();
        return !m_bReported;
    }

    // A lookup has shown that the name still leads to the open file.
    void Confirm() { m_bReported = false; }

    // Worth starting for a file whose name was just looked up: the watch covers another name,
    // or the system ended it, and it has not failed for this file.
    bool Wanted(const char* path) const
    {
        return !m_bFailed && (!Watching() || std::strcmp(path, m_aPath) != 0);
    }

    // The next Quiet answers false: the name may have changed before the watch began.
    void Distrust() { m_bReported = true; }

    // A new file is opened: a failure may not recur there.
    void NewFile() { m_bFailed = false; }

    // In a child made by fork: the instance is shared with the parent, whose reads would take
    // the child's reports, so the child watches with an instance of its own.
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
        m_bFailed = true;
        return false;
    }

    void Unwatch(int& watch)
    {
        if (watch >= 0)
            inotify_rm_watch(m_nNotify, watch);
        watch = -1;
    }

    bool HaveInstance();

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

    // Reads every report queued; false when the instance cannot be read.
    template <class Take> bool ReadQueued(Take take)
    {
        alignas(inotify_event) char area[4096];
        for (;;) {
            const ssize_t got = read(m_nNotify, area, sizeof area);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0)
                return false;
            for (ssize_t at = 0; at < got;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(area + at);
                take(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    bool Drain()
    {
        return ReadQueued([](const inotify_event&) {});
    }

    // Asking how many bytes are queued costs less than a read that finds none (which enters
    // and leaves the instance's wait queue).
    void ReadReports()
    {
        int queued = 0;
        if (ioctl(m_nNotify, FIONREAD, &queued) == 0 && queued == 0)
            return;
        const bool read = ReadQueued([this](const inotify_event& event) {
            if (Matters(event))
                m_bReported = true;
        });
        if (!read) {
            Fail();
            m_bReported = true;
        }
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
    bool m_bReported = false;
    bool m_bFailed = false;
    char m_aPath[PATH_MAX] = {};
    const char* m_pName = nullptr;  // in m_aPath
};

// The log file stays open between messages (appending, so that every write lands at the end
// of the file as it is then). Before each write it is made sure that the name still leads to
// the open file; when it no longer does (removed, replaced, renamed, or another name), the file
// is opened anew, which is what opening by name for every message would write to. The name is
// looked up only when the watch reported something or there is no watch.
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
        HandleFork();
        struct stat info;
        const int fd = OpenForAppend(path, clear, false, info);
        if (fd < 0)
            return -1;
        m_nFd = fd;
        m_nDevice = info.st_dev;
        m_nInode = info.st_ino;
        m_Watch.NewFile();
        Watch(path);
        return m_nFd;
    }

    // Before the first open: the file is not shared with a child made by fork.
    static void HandleFork();

    void Close()
    {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
        m_bCutShort = false;
    }

    bool StillNamed(const char* path)
    {
        if (m_Watch.Quiet(path))
            return true;
        if (!NameLeadsToOpenFile(path))
            return false;
        m_Watch.Confirm();
        if (m_Watch.Wanted(path))
            Watch(path);
        return true;
    }

    bool NameLeadsToOpenFile(const char* path) const
    {
        ++g_nKOVSysLogfileLookups;
        struct stat info;
        return stat(path, &info) == 0 && info.st_dev == m_nDevice && info.st_ino == m_nInode;
    }

    // A change between the open and the start of the watch is seen by one more lookup.
    void Watch(const char* path)
    {
        if (m_Watch.Start(path, m_nFd) && !NameLeadsToOpenFile(path))
            m_Watch.Distrust();
    }

    int m_nFd = -1;
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    // The last record did not reach the file whole: its line is still open.
    bool m_bCutShort = false;
    NameWatch m_Watch;
};

OpenLogfile g_Logfile;
bool g_bForkHandled = false;

// In a child made by fork: the open file, shared with the parent, is left to it as well, so
// that the child opens the file by name and takes locks of its own (a lock belongs to the
// open file, which a shared descriptor would share with the parent).
void LeaveLogfileToParent()
{
    g_Logfile.Close();
    g_Logfile.m_Watch.LeaveToParent();
}

void OpenLogfile::HandleFork()
{
    if (!g_bForkHandled)
        g_bForkHandled = pthread_atfork(nullptr, nullptr, LeaveLogfileToParent) == 0;
}

bool NameWatch::HaveInstance()
{
    if (m_nNotify >= 0)
        return true;
    if (!g_bForkHandled)
        return false;
    m_nNotify = AboveStandardStreams(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    return m_nNotify >= 0;
}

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

// One record on the open log file; a newline first ends the line of a record that was cut
// short. 0 or the reason.
int WriteRecord(int fd, const char* tag, const char* body)
{
    char newline[] = "\n";
    iovec parts[3] = {{newline, 1},
                      {const_cast<char*>(tag), std::strlen(tag)},
                      {const_cast<char*>(body), std::strlen(body)}};
    const int first = g_Logfile.m_bCutShort ? 0 : 1;
    const std::size_t total = (first == 0 ? 1 : 0) + parts[1].iov_len + parts[2].iov_len;
    // A record that fits is joined and written by write(2), which costs less than writev.
    char joined[1024];
    iovec whole = {joined, total};
    const bool join = total <= sizeof joined;
    for (int i = first, at = 0; join && i < 3; at += static_cast<int>(parts[i++].iov_len))
        std::memcpy(joined + at, parts[i].iov_base, parts[i].iov_len);
    std::size_t written = 0;
    const int reason = join ? WriteAll(fd, &whole, 1, written)
                            : WriteAll(fd, parts + first, 3 - first, written);
    if (first == 0 && written > 0)
        g_Logfile.m_bCutShort = false;
    if (written > 0 && written < total)
        g_Logfile.m_bCutShort = true;
    return reason;
}

}  // namespace

int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    const int fd = g_Logfile.Get(path, clear);
    return fd < 0 ? errno : WriteRecord(fd, tag, body);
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

// Rotation of a size-bounded log file. The lock is an advisory lock on the open log file
// itself, and a process that gets it checks that the file still has the name: once another
// process has renamed it, the name leads to the new file.
namespace {

void LockWhole(int fd, int operation)
{
    while (flock(fd, operation) != 0 && errno == EINTR)
        ;
}

bool WouldPass(int fd, std::size_t length, long long maxSize)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_size > 0 &&
           static_cast<long long>(info.st_size) + static_cast<long long>(length) > maxSize;
}

}  // namespace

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

// Each round that does not write follows a rotation, by this process or another: each is
// progress, so there is no last round after which the record would go out unlocked.
int KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                              long long maxSize, KOVSysLogfileRotate rotate, void* context)
{
    const std::size_t length = std::strlen(tag) + std::strlen(body);
    for (;;) {
        const int fd = g_Logfile.Get(path, clear);
        if (fd < 0)
            return errno;
        clear = false;
        LockWhole(fd, LOCK_EX);
        if (!g_Logfile.StillNamed(path)) {
            LockWhole(fd, LOCK_UN);
            continue;  // Get opens the file that has the name now
        }
        // A rotation that renamed nothing (a hard link as the first backup) is no progress:
        // the record goes on at the end of the file.
        if (rotate && WouldPass(fd, length, maxSize) && rotate(path, context) == 0 &&
            !g_Logfile.NameLeadsToOpenFile(path)) {
            LockWhole(fd, LOCK_UN);
            continue;
        }
        const int reason = WriteRecord(fd, tag, body);
        LockWhole(fd, LOCK_UN);
        return reason;
    }
}

// The other threads run on while the process ends (and its static objects are destroyed).
bool KOVSysOtherThreadsStopped()
{
    return false;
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
                          local.tm_sec,         static_cast<int>(clock.tv_nsec / 1000000),
                          static_cast<int>(clock.tv_nsec / 1000)};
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
// record was switched on, opened as the library opens its log file: never blocking, and with
// the rules of a shared directory), and the debugger channel (standard error); a log file
// that is standard error itself is written once.
int CrashDestinations(int (&fds)[2])
{
    int count = 0;
    int logfile = g_Logfile.m_nFd;
    struct stat info;
    if (logfile < 0 && g_Crash.m_aLogfile[0])
        logfile = OpenForAppend(g_Crash.m_aLogfile, false, false, info);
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
    // A log file opened here is closed: an earlier handler may let the process go on.
    if (destinations > 1 && fds[0] != g_Logfile.m_nFd)
        close(fds[0]);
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

void CrashHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // A second thread that fails meanwhile waits for the first to end the process.
    if (g_bCrashing.exchange(true)) {
        for (;;)
            pause();
    }
    WriteCrashRecord(sig, context);
    RestorePreviousAction(sig);
    // An earlier handler may recover (jump back); a later failure is then recorded again.
    g_bCrashing.store(false);
    errno = savedErrno;
    // A signal that was sent (abort, kill) is sent again, delivered when the handler returns
    // (the signal is blocked in it). A fault comes back by itself when its instruction runs
    // again, with its own siginfo for an earlier handler.
    if (info->si_code <= 0)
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
