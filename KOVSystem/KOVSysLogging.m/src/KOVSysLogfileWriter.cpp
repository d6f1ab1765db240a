// SPDX-License-Identifier: MIT
#include "KOVSysLogfileWriter.h"

#include "KOVSysPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

long g_nKOVSysLogfileLookups = 0;
bool g_bKOVSysNoChangeNotice = false;
KOVSysLogfileHeld g_KOVSysLogfileHeld = {-1, false, {}};
std::atomic<unsigned long> g_nKOVSysLogfileWritesMade(0);

namespace {

bool g_bForkHandled = false;
void LeaveLogfileToParent();

// The log file, kept open between records where the platform keeps it so (appending, so that
// every write lands at the end of the file as it is then). Before each write it is made sure
// that the name still leads to the open file; when it no longer does (removed, replaced,
// renamed, or another name), the file is opened anew, which is what opening by name for every
// record would write to. The name is looked up only when the watch reported something or
// there is no watch. The descriptor and the record cut short are kept where the crash record
// finds them (g_KOVSysLogfileHeld).
// Constant-initialised and never destroyed, so that messages written while the process ends
// (the module context's last line) still find it; the system closes the file at exit.
class Logfile {
public:
    // The open file while the name still names it (a different name for the same file writes
    // to the same file, as opening by that name would), else the file opened by the name; -1
    // with errno set when it cannot be opened.
    int Reach(const char* path, bool clear)
    {
        int& fd = Held().m_nFd;
        if (!clear && fd >= 0 && StillNamed(path))
            return fd;
        Close();
        HandleFork();
        NoteName(path);
        const bool staysOpen = KOVSysLogfileStaysOpen();
        if (!staysOpen)
            ++g_nKOVSysLogfileLookups;
        // A file opened for one record needs no identity: its name is not checked again.
        fd = KOVSysLogfileOpen(path, clear, staysOpen ? &m_Identity : nullptr);
        if (fd >= 0 && staysOpen) {
            m_bWatchFailed = false;  // a failure may not recur for a new file
            Watch(path);
        }
        return fd;
    }

    // After a record: a file that does not stay open is closed.
    void Done()
    {
        if (!KOVSysLogfileStaysOpen())
            Close();
    }

    void Close()
    {
        KOVSysLogfileHeld& held = Held();
        if (held.m_nFd >= 0)
            KOVSysLogfileClose(held.m_nFd);
        held.m_nFd = -1;
        held.m_bCutShort = false;
    }

    bool StillNamed(const char* path)
    {
        if (Quiet(path))
            return true;
        if (!NameLeadsToOpenFile(path))
            return false;
        m_bReported = false;
        // The watch covers another name, or the system ended it.
        if (!m_bWatchFailed && !KOVSysNameWatchCovers(path))
            Watch(path);
        return true;
    }

    bool NameLeadsToOpenFile(const char* path) const
    {
        ++g_nKOVSysLogfileLookups;
        return KOVSysNameLeadsTo(path, m_Identity);
    }

    // One record on the open file; a newline first ends the line of a record that was cut
    // short. 0 or the reason.
    int WriteRecord(int fd, const char* tag, const char* body)
    {
        KOVSysLogfileHeld& held = Held();
        const char* const texts[] = {"\n", tag, body};
        const int newline = held.m_bCutShort ? 1 : 0;
        return KOVSysLogfileWriteParts(fd, texts + 1 - newline, 2 + newline, held.m_bCutShort);
    }

    // In a child made by fork: the open file, shared with the parent, is left to it, so that
    // the child opens the file by name and takes locks of its own (a lock belongs to the open
    // file, which a shared descriptor would share with the parent), and so is the watch.
    void LeaveToParent()
    {
        Close();
        KOVSysNameWatchLeaveToParent();
    }

private:
    static KOVSysLogfileHeld& Held() { return g_KOVSysLogfileHeld; }

    // Before the first open: the file is not shared with a child made by fork.
    static void HandleFork()
    {
        if (!g_bForkHandled)
            g_bForkHandled = KOVSysOnForkChild(LeaveLogfileToParent);
    }

    // The crash record goes to the file named last.
    static void NoteName(const char* path)
    {
        char* last = Held().m_aPath;
        if (std::strcmp(last, path) != 0)
            std::snprintf(last, sizeof Held().m_aPath, "%s", path);
    }

    // True when the watch covers path and nothing was reported, since the name was last seen
    // to lead to the open file, that could have changed which file it leads to.
    bool Quiet(const char* path)
    {
        if (g_bKOVSysNoChangeNotice)
            return false;
        switch (KOVSysNameWatchCheck(path)) {
        case kKOVSysNameUnwatched:
            return false;
        case kKOVSysNameQuiet:
            return !m_bReported;
        case kKOVSysNameWatchFailed:
            m_bWatchFailed = true;
            break;
        case kKOVSysNameChanged:
            break;
        }
        m_bReported = true;
        return false;
    }

    // A change between the open and the start of the watch is seen by one more lookup. Without
    // a watch (none to be had, or a child made by fork could share it) every record looks the
    // name up until the file is opened again.
    void Watch(const char* path)
    {
        if (g_bKOVSysNoChangeNotice || !g_bForkHandled ||
            !KOVSysNameWatchStart(path, Held().m_nFd)) {
            m_bWatchFailed = true;
            return;
        }
        m_bReported = !NameLeadsToOpenFile(path);
    }

    KOVSysFileIdentity m_Identity = {0, 0};
    // Reported since the name was last seen to lead to the open file.
    bool m_bReported = false;
    bool m_bWatchFailed = false;
};

Logfile g_Logfile;

void LeaveLogfileToParent()
{
    g_Logfile.LeaveToParent();
}

bool WouldPass(const char* path, int fd, bool clear, long long length, long long maxSize)
{
    const long long size = clear ? 0 : KOVSysLogfileSize(path, fd);
    return size > 0 && size + length > maxSize;
}

void Unlock(bool locked, const char* path, int fd)
{
    if (locked)
        KOVSysLogfileUnlock(path, fd);
}

}  // namespace

int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    const int fd = g_Logfile.Reach(path, clear);
    if (fd < 0)
        return errno;
    const int reason = g_Logfile.WriteRecord(fd, tag, body);
    g_Logfile.Done();
    return reason;
}

// Where the file stays open, the lock belongs to it: it is taken once the file is open, and the
// name is checked under it, as another process may have rotated the file meanwhile. Elsewhere
// it belongs to the name, and the file is opened under it for the record. Each round that
// does not write follows a rotation, by this process or another: each is progress, so there
// is no last round after which the record would go out unlocked.
int KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                              long long maxSize, KOVSysLogfileRotate rotate, void* context)
{
    const long long length = KOVSysSizeInFile(tag) + KOVSysSizeInFile(body);
    const bool staysOpen = KOVSysLogfileStaysOpen();
    for (;;) {
        const int fd = staysOpen ? g_Logfile.Reach(path, clear) : -1;
        if (staysOpen) {
            if (fd < 0)
                return errno;
            clear = false;
        }
        const bool locked = KOVSysLogfileLock(path, fd);
        if (staysOpen && !g_Logfile.StillNamed(path)) {
            Unlock(locked, path, fd);
            continue;  // Reach opens the file that has the name now
        }
        // A rotation moves the open file away, and the next round opens the new one; one that
        // renamed nothing (a hard link as the first backup) is no progress, and the record goes
        // on at the end of the file. A file opened for the record is opened by its name anyway.
        if (rotate && WouldPass(path, fd, clear, length, maxSize) &&
            KOVSysRenameHeld(path, rotate, context) == 0 && staysOpen &&
            !g_Logfile.NameLeadsToOpenFile(path)) {
            Unlock(locked, path, fd);
            continue;
        }
        const int reason = staysOpen ? g_Logfile.WriteRecord(fd, tag, body)
                                     : KOVSysLogfileWrite(path, clear, tag, body);
        Unlock(locked, path, fd);
        return reason;
    }
}
