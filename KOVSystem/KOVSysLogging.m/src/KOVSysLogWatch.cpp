// SPDX-License-Identifier: MIT
// Live settings: a thread of the library waits for the system to report a change of the
// settings file and reads it again, at most a few times a second however often it changes.
#include "KOVSysLogWatch.h"

#include "KOVSysLogDump.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
#include "KOVSysPlatform.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A save in progress (an editor's write, a rename after it) ends before the file is read.
const int kSettleMs = 50;
// A file that keeps changing is read again at most every kSettleMs + kSpacingMs.
const int kSpacingMs = 250;

// What the watching thread and the threads that read settings share; under WatcherLock().
struct Watcher {
    KOVSysFileWatch* m_pWatch;
    KOVSysThread* m_pThread;
    KOVSysLogString m_sTarget;  // the file to watch; empty: none
    KOVSysFileStamp m_Read;     // the target as it was when it was read
    unsigned m_nTarget;         // raised with every new target
    bool m_bStop;
    // The file the thread watches, its own; kept here, where a child made by fork finds it.
    KOVSysLogString m_sWatched;
};

// Built on first use and never destroyed.
alignas(Watcher) unsigned char g_aWatcher[sizeof(Watcher)];

KOVSysLogLock& WatcherLock()
{
    return KOVSysLogLockOf(eLockWatcher);
}

Watcher& TheWatcher()
{
    static Watcher* s_pWatcher = new (g_aWatcher) Watcher{nullptr, nullptr, {}, {0, 0, 0}, 0, false, {}};
    return *s_pWatcher;
}

// A new target, or the end, since the thread took the target numbered taken.
bool Interrupted(unsigned taken)
{
    Watcher& watcher = TheWatcher();
    std::lock_guard<KOVSysLogLock> lock(WatcherLock());
    return watcher.m_bStop || watcher.m_nTarget != taken;
}

// Waits ms milliseconds, noting whether the file changed meanwhile; false when interrupted
// or when the watch ended. A wake that announced the target taken is no interruption.
bool WaitNoting(KOVSysFileWatch* watch, unsigned taken, int ms, bool& changed)
{
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        switch (KOVSysFileWatchWait(watch, static_cast<int>(left))) {
        case kKOVSysWatchChanged:
            changed = true;
            break;
        case kKOVSysWatchTimeout:
            return true;
        case kKOVSysWatchWoken:
            if (Interrupted(taken))
                return false;
            break;
        case kKOVSysWatchFailed:
            return false;
        }
    }
}

// Once the file has stopped changing, its settings say whether it is still watched: a read
// in the middle of a write (a file written in place) must not end the watch.
void FollowSettledFile()
{
    KOVSysLogSettingsEdit edit;
    if (const KOVSysLogSettings* settings = edit.Get())
        KOVSysLogFollowSettingsFile(*settings);
}

// A change was reported: the file is read once the changes have settled, and again after
// each later stretch in which it changed.
void ReadAfterChanges(KOVSysFileWatch* watch, unsigned taken, const char* path)
{
    for (bool changed = true; changed;) {
        changed = false;
        if (!WaitNoting(watch, taken, kSettleMs, changed))
            return;
        KOVSysLogReloadSettingsFile(path);
        changed = false;
        if (!WaitNoting(watch, taken, kSpacingMs, changed))
            return;
    }
    FollowSettledFile();
}

bool SameStamp(const KOVSysFileStamp& a, const KOVSysFileStamp& b)
{
    return a.m_nFile == b.m_nFile && a.m_nSize == b.m_nSize && a.m_nChanged == b.m_nChanged;
}

void NoticeNotWatched(const char* path)
{
    KOVSysLogNotice(__FILE__, __LINE__,
                    "*** Information: Logmsg configfile: %s\nCannot watch the file for changes: "
                    "a change is read only when the program reads the settings again.",
                    path);
}

// The watching thread: takes each new target, and waits for changes of the one it has.
void WatchSettingsFiles(void*)
{
    Watcher& watcher = TheWatcher();
    KOVSysFileWatch* const watch = watcher.m_pWatch;
    unsigned taken = 0;
    KOVSysLogString& path = watcher.m_sWatched;
    for (;;) {
        bool retarget = false;
        KOVSysFileStamp read = {0, 0, 0};
        {
            std::lock_guard<KOVSysLogLock> lock(WatcherLock());
            if (watcher.m_bStop)
                return;
            if (watcher.m_nTarget != taken) {
                taken = watcher.m_nTarget;
                path.Assign(watcher.m_sTarget);
                read = watcher.m_Read;
                retarget = true;
            }
        }
        if (retarget && !KOVSysFileWatchSet(watch, path.IsEmpty() ? nullptr : path.Get())) {
            NoticeNotWatched(path.Text());
            path.Clear();
        }
        // A change made after the read, before the watch began, is reported by nothing else.
        const bool missed =
            retarget && !path.IsEmpty() && !SameStamp(read, KOVSysFileStampOf(path.Get()));
        const KOVSysWatchEvent event =
            missed ? kKOVSysWatchChanged : KOVSysFileWatchWait(watch, -1);
        if (event == kKOVSysWatchChanged) {
            ReadAfterChanges(watch, taken, path.Text());
        } else if (event == kKOVSysWatchFailed && !path.IsEmpty()) {
            KOVSysFileWatchSet(watch, nullptr);
            NoticeNotWatched(path.Text());
            path.Clear();
        }
    }
}

// At the end of the process (or of the library), the thread is stopped and waited for. Where
// the system has stopped it already (the end of a Windows process), it may have held the lock
// or been in the middle of asking for reports: everything is left to the end of the process.
void StopWatcher()
{
    if (KOVSysOtherThreadsStopped())
        return;
    Watcher& watcher = TheWatcher();
    KOVSysThread* thread;
    {
        std::lock_guard<KOVSysLogLock> lock(WatcherLock());
        watcher.m_bStop = true;
        thread = watcher.m_pThread;
        watcher.m_pThread = nullptr;
        if (watcher.m_pWatch)
            KOVSysFileWatchWake(watcher.m_pWatch);
    }
    KOVSysThreadJoin(thread);
    KOVSysFileWatchClose(watcher.m_pWatch);
    watcher.m_pWatch = nullptr;
}

struct StopAtExit {
    ~StopAtExit() { StopWatcher(); }
};

// In a child made by fork the thread did not come along: its watch is closed there (the
// parent's stays), so that the child's next read starts a watcher of its own.
void ForgetWatcherInChild()
{
    Watcher& watcher = TheWatcher();
    KOVSysThreadForget(watcher.m_pThread);
    watcher.m_pThread = nullptr;
    KOVSysFileWatchClose(watcher.m_pWatch);
    watcher.m_pWatch = nullptr;
    watcher.m_sTarget.Clear();
    watcher.m_sWatched.Clear();
}

bool StartWatcherLocked(Watcher& watcher)
{
    static StopAtExit s_Stop;
    static const bool s_bForkHandled = KOVSysOnForkChild(ForgetWatcherInChild);
    if (!s_bForkHandled || watcher.m_bStop)
        return false;
    watcher.m_pWatch = KOVSysFileWatchOpen();
    if (watcher.m_pWatch)
        watcher.m_pThread = KOVSysThreadStart(WatchSettingsFiles, nullptr);
    if (!watcher.m_pThread) {
        KOVSysFileWatchClose(watcher.m_pWatch);
        watcher.m_pWatch = nullptr;
    }
    return watcher.m_pThread != nullptr;
}

// True while path names a settings file that can be read.
bool IsThere(const char* path)
{
    std::FILE* file = KOVSysSettingsFileOpen(path);
    if (file)
        std::fclose(file);
    return file != nullptr;
}

}  // namespace

void KOVSysLogFollowSettingsFile(const KOVSysLogSettings& settings)
{
    const char* path = settings.m_bWatchSettings ? settings.m_sCfgFile.Text() : "";
    Watcher& watcher = TheWatcher();
    bool started = true;
    {
        std::lock_guard<KOVSysLogLock> lock(WatcherLock());
        if (std::strcmp(watcher.m_sTarget.Text(), path) == 0 || (!*path && !watcher.m_pThread))
            return;
        if (!watcher.m_pThread)
            started = StartWatcherLocked(watcher);
        if (started && watcher.m_sTarget.Assign(path).Get()) {
            watcher.m_Read = settings.m_CfgStamp;
            ++watcher.m_nTarget;
            KOVSysFileWatchWake(watcher.m_pWatch);
        }
    }
    if (!started)
        NoticeNotWatched(path);
}

void KOVSysLogReloadSettingsFile(const char* path)
{
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* settings = edit.Get();
    // The program may have read another file meanwhile, which the watch follows next.
    if (!settings || std::strcmp(settings->m_sCfgFile.Text(), path) != 0 || !IsThere(path))
        return;
    // The log file is emptied at most once for the read at load, however often it changes.
    const int clear = settings->m_bClearLogfile;
    const unsigned request = settings->m_nClearRequest;
    KOVSysLogString refused;
    int result;
    {
        KOVSysLogNoticeCollector notices;
        result = settings->ReadFile(path);
        result |= settings->ApplySettingsVariable();
        refused.Assign(notices.Text());
    }
    settings->m_bClearLogfile = clear;
    settings->m_nClearRequest = request;
    if (!refused.IsEmpty())
        KOVSysLogNotice(__FILE__, __LINE__,
                        "*** Information: Logmsg configfile: %s\nRead again after a change; "
                        "the lines below were not accepted and are ignored, every other line "
                        "applies.\n%s",
                        path, refused.Text());
    else if (result == 0 && !settings->m_bQuiet)
        KOVSysLogDumpSettings(*settings);
}
