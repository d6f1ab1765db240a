// SPDX-License-Identifier: MIT
// The only part of the library that knows the operating system.
#ifndef KOVSYSPLATFORM_H
#define KOVSYSPLATFORM_H

#include <atomic>
#include <cstdint>
#include <cstdio>

// The separator of file paths: '\\' on Windows, '/' elsewhere.
char KOVSysPathSeparator();

// Hands one string to the debugger channel of the system.
void KOVSysDebugOutput(const char* text);

// The name of the user who runs the process, at most 49 characters; "" when it cannot be read
// or is longer.
void KOVSysUserName(char* name, int size);

// The home directory, as used for the settings file and the default log files.
void KOVSysHomeDirectory(char* dir, int size);

// Opens the settings file for reading, in text mode. Only a regular file is opened: a
// directory, a FIFO or a device counts as a file that cannot be opened. Never blocks.
std::FILE* KOVSysSettingsFileOpen(const char* path);

// Opens a file for appending, creating it when there is none; a directory is never opened,
// and the open never blocks (writes to a FIFO do not wait for its reader either). In a
// directory where other users may create files (the sticky bit set, writable by others, as
// a shared temporary directory), the name must be a regular file of the process's own user
// with no other link, and a symlink there is not followed. A file created for a default name
// (privateFile), or in such a directory, is readable by its owner only; so is every file the
// library creates later under a name once opened as privateFile (the file removed, or
// replaced by rotation). Null, with errno set, when it cannot be opened (ENOMEM: no memory
// to remember a privateFile name).
std::FILE* KOVSysAppendFileOpen(const char* path, bool privateFile);

// Appends text to the file at path, opened as KOVSysAppendFileOpen opens it, with one write
// of the whole text (its newlines as the system's text files have them); a write that the
// system cuts short is finished, one that fails (a full device) is lost. False, with errno
// set, when the file cannot be opened.
bool KOVSysAppendText(const char* path, const char* text);

// Opens a file for writing from its start, as KOVSysAppendFileOpen opens it (the same
// rules in a shared directory), and empties it once it passed them: the output of a tool
// that replaces what a name held. Null, with errno set, when it cannot be opened.
std::FILE* KOVSysReplaceFileOpen(const char* path);

// Whether both names lead to one existing file, through links too.
bool KOVSysSameFile(const char* first, const char* second);

// 0 when KOVSysAppendFileOpen could open the file now, else the reason (an errno value);
// creates and changes nothing.
int KOVSysAppendCheck(const char* path);

// Appends the tag and then the body to the log file that has the name path now, as
// KOVSysAppendFileOpen opens it; clear empties the file first. The record is written with one
// write, and both texts are in the file when the call returns, and the next call again finds the file by its name (a file removed,
// replaced or renamed in between is not written again). A record cut short (a full device)
// is ended with a newline before the next one. 0, or the reason (an errno value) why the
// file could not be opened or written.
// Where the system notifies changes of the open file and of its directory, the name is looked
// up only after a change was reported; the changes it does not report are listed in the
// README.
int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body);

// The writes of unbounded log files made so far, each counted as soon as the system took its
// bytes: a writer that the system stopped inside one (the end of a Windows process) tells
// from it whether its write was made.
extern std::atomic<unsigned long> g_nKOVSysLogfileWritesMade;

// Renames a file that is not empty to path.1, replacing an older path.1, so that what it
// holds is kept when a new file begins under the name. The name is checked as
// KOVSysAppendFileOpen checks it (in a shared directory only a regular file of the process's
// own user with no other link, no symlink followed, and path.1 replaced only when it is a
// regular file of that user), and the file kept is readable by its owner only. 0 when it was kept
// or there was nothing to keep (no file, an empty one, not a regular file), else the reason (an
// errno value).
int KOVSysKeepAsBackup(const char* path);

// The seam of the log file's identity check, for tests. The lookups of the log file's name
// made so far, to see which file it leads to (every open by name counts where the file is
// opened for every message). While g_bKOVSysNoChangeNotice is set, the system's change
// notification is not used, as where there is none: every message looks the name up.
// Both under the log file's lock.
extern long g_nKOVSysLogfileLookups;
extern bool g_bKOVSysNoChangeNotice;

// The system's text for a reason (an errno value), into an area of size bytes.
const char* KOVSysReasonText(int reason, char* area, int size);

// Rotates a size-bounded log file named path: called under the rotation lock when a record
// would take the file past its bound. 0 when the file was renamed or removed away, so that a
// new file begins; otherwise the reason it could not be, and the record goes on at the end of
// the file as it is.
typedef int (*KOVSysLogfileRotate)(const char* path, void* context);

// KOVSysLogfileWrite for a size-bounded log file: when the texts would take the file past
// maxSize bytes (and it is not empty), rotate is called first (null: never). Every process
// that writes the file this way checks, rotates and writes under a lock of its own: one of
// them rotates the file, each record is kept, and the others go on in the new file, which they
// find by its name; a writer that finds the file renamed again tries again for as long as
// that takes, and never writes without the lock or past the check.
int KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                              long long maxSize, KOVSysLogfileRotate rotate, void* context);

// Whether the rotation may rename the file at path, or replace it by another: 0, ENOENT when
// there is none, else the reason (EISDIR a directory; EPERM, in a directory shared with other
// users, anything but a regular file of this user with no other link; EBUSY, on Windows, a
// file held open without delete sharing, for as long as it is held).
int KOVSysRotationCheck(const char* path);
// Renames from to to, replacing a file named to; 0 or the reason.
int KOVSysRenameFile(const char* from, const char* to);
// Removes the file; 0 or the reason.
int KOVSysRemoveFile(const char* path);

// Reads up to size bytes of the file from offset, holding it open for the call only and
// letting others write, rename and remove it meanwhile (so that a reader that follows a log
// never stops its rotation); the bytes read, 0 at its end, -1 when it cannot be opened.
long long KOVSysReadFileAt(const char* path, long long offset, char* data, std::size_t size);

// The seam of the one write per record, for tests: the system calls that have written to the
// log file or the user log so far (which are written under different locks).
extern std::atomic<long> g_nKOVSysFileWrites;

// The local wall-clock time, to the microsecond.
struct KOVSysLocalTime {
    int m_nYear;
    int m_nMonth;    // 1 to 12
    int m_nDay;      // 1 to 31
    int m_nWeekday;  // 0 for Sunday
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
    int m_nMillisecond;
    int m_nMicrosecond;  // 0 to 999999, of which m_nMillisecond is the first three digits
};

// False when the time cannot be read.
bool KOVSysGetLocalTime(KOVSysLocalTime& now);

// Nanoseconds of a clock that never goes back (unlike the wall clock), from an arbitrary start.
long long KOVSysMonotonicNanoseconds();

// True once the process ends where the system has already stopped its other threads (Windows,
// which detaches the DLL after that): a lock that one of them held then stays held.
bool KOVSysOtherThreadsStopped();

// The calling thread, as the system tells threads apart; a child made by fork knows its thread
// as its parent knew the thread that forked. Async-signal-safe.
std::uintptr_t KOVSysThisThread();

// Sleeps about that long; async-signal-safe.
void KOVSysSleepMilliseconds(int milliseconds);

// Where the system has fork: prepare runs just before a fork in the forking thread, parent and
// child after it in each process. Elsewhere nothing. False when they cannot be registered.
bool KOVSysOnFork(void (*prepare)(), void (*parent)(), void (*child)());

// How the crash record keeps out of other messages: hold tries for a bounded time to take
// the lock they are written under (at once when the failing thread holds it), true when it
// has it; release gives it back. Between them, drain (when not null) is handed a function that
// appends a text to the log file, for the messages still waiting to be written, which go
// before the record. All are called in the handler.
struct KOVSysCrashLock {
    bool (*m_pHold)();
    void (*m_pRelease)();
    void (*m_pDrain)(void (*append)(const char* text, std::size_t length));
};

// Switches the crash record on or off. While on, a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) or an unhandled exception writes the tag, the signal or exception code and
// a backtrace to the log file last written (logfile before the first message) and to the
// debugger channel, each in one write of the whole record formatted into memory set aside
// beforehand, under lock when it can be had; then the earlier handler (or filter) gets the
// failure, or the process ends as it would have without the record. A failure inside the
// handler ends the process at once. False when it could not be switched.
bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag, KOVSysCrashLock lock);

// Gives the calling thread room of its own for the crash handler, where a stack that has
// overflowed leaves it none (an alternate signal stack), unless it has such room already.
// Answers what KOVSysCrashStackTake gives back when the thread ends; null when nothing was
// given (or the system needs none).
void* KOVSysCrashStackGive();
void KOVSysCrashStackTake(void* stack);

// A watch on the name of one file, for the one thread that waits on it: reports that the file
// was written, replaced by a rename, removed or created, without reading it. Another thread
// may wake the waiter at any time.
struct KOVSysFileWatch;

// A watch of no file yet; null when the system cannot watch (or no memory).
KOVSysFileWatch* KOVSysFileWatchOpen();
// From now on reports the changes of the file named path (null: of no file) instead of those
// before; false when that name cannot be watched (then no file is).
bool KOVSysFileWatchSet(KOVSysFileWatch* watch, const char* path);

enum KOVSysWatchEvent {
    kKOVSysWatchChanged,  // the file may have changed
    kKOVSysWatchWoken,    // KOVSysFileWatchWake was called
    kKOVSysWatchTimeout,
    kKOVSysWatchFailed    // the watch ended (its directory gone): no file is watched now
};
// Waits at most timeoutMs milliseconds (negative: no limit) for a change or a wake.
KOVSysWatchEvent KOVSysFileWatchWait(KOVSysFileWatch* watch, int timeoutMs);
// The next (or the current) wait answers kKOVSysWatchWoken; safe from any thread.
void KOVSysFileWatchWake(KOVSysFileWatch* watch);
// Ends the watch and frees it; also in a child made by fork, where it leaves the parent's
// watch as it is.
void KOVSysFileWatchClose(KOVSysFileWatch* watch);

// What tells one version of a file from the next without reading it: which file the name
// leads to, its size and its last change; all 0 when there is none.
struct KOVSysFileStamp {
    unsigned long long m_nFile;
    long long m_nSize;
    long long m_nChanged;
};
KOVSysFileStamp KOVSysFileStampOf(const char* path);

// A thread of the library; it takes no signals of the process. On Windows the library stays
// loaded from its start until the process ends.
struct KOVSysThread;
// Runs run(argument) on a new thread; null when none can be started.
KOVSysThread* KOVSysThreadStart(void (*run)(void*), void* argument);
// Waits for the thread's end, then frees what KOVSysThreadStart took.
void KOVSysThreadJoin(KOVSysThread* thread);
// Frees what KOVSysThreadStart took without waiting: the thread is gone (stopped by the
// system, or not in this process, a child made by fork).
void KOVSysThreadForget(KOVSysThread* thread);

// Calls child() in the child of every later fork (nothing where there is no fork); false
// when that cannot be arranged.
bool KOVSysOnForkChild(void (*child)());

#endif
