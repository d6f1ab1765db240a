// SPDX-License-Identifier: MIT
// The only part of the library that knows the operating system.
#ifndef KOVSYSPLATFORM_H
#define KOVSYSPLATFORM_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#  include <cpuid.h>
#endif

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

// Renames a file that is not empty to path.1, replacing an older path.1, so that what it
// holds is kept when a new file begins under the name. The name is checked as
// KOVSysAppendFileOpen checks it (in a shared directory only a regular file of the process's
// own user with no other link, no symlink followed, and path.1 replaced only when it is a
// regular file of that user), and the file kept is readable by its owner only. 0 when it was kept
// or there was nothing to keep (no file, an empty one, not a regular file), else the reason (an
// errno value).
int KOVSysKeepAsBackup(const char* path);

// The system's text for a reason (an errno value), into an area of size bytes.
const char* KOVSysReasonText(int reason, char* area, int size);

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

// The primitives of the log file, for its one writer (KOVSysLogfileWriter.cpp), which calls
// them under the log file's lock.

// Whether the log file stays open between records. Where it does not (Windows, where an open
// file would keep other processes from renaming or removing it), the writer opens it by its
// name for every record and closes it after the record.
bool KOVSysLogfileStaysOpen();

// Which file a name leads to.
struct KOVSysFileIdentity {
    unsigned long long m_nVolume;
    unsigned long long m_nIndex;
};

// Opens the log file for appending as KOVSysAppendFileOpen opens it (the rules of a shared
// directory); clear empties it once it passed them. The descriptor, and the file's identity
// into identity unless it is null; -1 with errno set when it cannot be opened.
int KOVSysLogfileOpen(const char* path, bool clear, KOVSysFileIdentity* identity);
void KOVSysLogfileClose(int fd);

// Whether path leads to the file of that identity now.
bool KOVSysNameLeadsTo(const char* path, const KOVSysFileIdentity& identity);

// Writes the texts (at most three) one after another with one system write (their newlines
// as the system's text files have them); a write that the system cuts short is finished, one
// that fails (a full device) is not. 0 or the reason. cutShort is set when only a part of the texts
// reached the file, cleared when all of them did, and left as it was when none did.
int KOVSysLogfileWriteParts(int fd, const char* const* texts, int count, bool& cutShort);
// The log file's records written whole so far, each counted as soon as the system took its
// bytes: a writer that the system stopped inside one (the end of a Windows process) tells from
// it whether its write was made.
extern std::atomic<unsigned long> g_nKOVSysLogfileWritesMade;

// The bytes in the log file: of the open file fd where it stays open, else of the file named
// path; -1 when that cannot be read. The bytes that text takes there.
long long KOVSysLogfileSize(const char* path, int fd);
long long KOVSysSizeInFile(const char* text);

// The lock that every process writing a size-bounded log file takes around its size check,
// rotation and write. Where the file stays open it is an advisory lock of the open file fd,
// taken once it is open, and the name is checked again under it; elsewhere a lock of the name
// path, taken before the file is opened. False when it could not be taken.
bool KOVSysLogfileLock(const char* path, int fd);
void KOVSysLogfileUnlock(const char* path, int fd);

// Runs rename(path, context), the rotation of the log file, and answers what it answers, while
// nobody can open the file in a way that would stop its rename (on Windows, without delete
// sharing); EBUSY without running it when someone holds the file so already.
int KOVSysRenameHeld(const char* path, int (*rename)(const char* path, void* context),
                     void* context);

// The change notification of the log file's name, where the system has one: one watch, of the
// file the writer keeps open.
enum KOVSysNameReport {
    kKOVSysNameUnwatched,   // the watch does not cover the name (or the system ended it)
    kKOVSysNameQuiet,       // nothing reported that could change which file the name leads to
    kKOVSysNameChanged,     // something was
    kKOVSysNameWatchFailed  // the reports could not be read: nothing is watched now
};
// Watches path, open as fd, in place of what was watched; false when the system cannot (no
// notification, its limits reached, a file system that does not report every change), and then
// nothing is watched. What happened before the call is not reported.
bool KOVSysNameWatchStart(const char* path, int fd);
// What was reported about path since the last check (or the start).
KOVSysNameReport KOVSysNameWatchCheck(const char* path);
bool KOVSysNameWatchCovers(const char* path);
// In a child made by fork, which shares the parent's watch: leaves it to the parent, whose
// reads would take the child's reports; the next start makes the child a watch of its own.
void KOVSysNameWatchLeaveToParent();

// The log file as its writer holds it, for the crash record, which goes to the log file
// written last after the newline that ends a record cut short: the descriptor kept open (-1:
// none), the name opened last, and whether the last record reached the file only in part.
// The writer keeps it under the log file's lock; the crash record ends the line itself.
struct KOVSysLogfileHeld {
    int m_nFd;
    bool m_bCutShort;
    char m_aPath[4096];
};
extern KOVSysLogfileHeld g_KOVSysLogfileHeld;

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

// The wall clock: whole seconds of the system's own count, and the microseconds after them.
struct KOVSysWallTime {
    long long m_nSeconds;
    int m_nMicrosecond;
};
// False when the clock cannot be read.
bool KOVSysGetWallTime(KOVSysWallTime& now);
// The local time of a reading of the wall clock; false when it cannot be told.
bool KOVSysLocalTimeOf(const KOVSysWallTime& wall, KOVSysLocalTime& local);

// Nanoseconds of a clock that never goes back (unlike the wall clock), from an arbitrary start.
long long KOVSysMonotonicNanoseconds();

// A count that grows with time, the same on every processor, read once every instruction
// before it is carried out: a call that another thread's call leads to (through a lock or an
// atomic) reads a count at least as large. Orders calls across threads without a write that
// they share; no measure of time. The processor's time-stamp counter (after the fence that
// comes with SSE2) where it runs at one rate in every state of the processor (CPUID 0x80000007,
// EDX bit 8), which the systems keep in step across processors; else the monotonic clock.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Whether the extended CPUID leaf reports the feature's bit, in ECX or else in EDX.
inline bool KOVSysProcessorHas(unsigned leaf, bool inEcx, unsigned bit)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(leaf, &a, &b, &c, &d) && ((inEcx ? c : d) & (1u << bit)) != 0;
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
// 0 until the first stamp asks, then 1 for the counter, 2 for the clock: asked at the first
// stamp, not as the library is loaded, so that every stamp is of one kind.
inline std::atomic<int> g_nKOVSysStampKind{0};
inline int KOVSysStampKind()
{
    int kind = g_nKOVSysStampKind.load(std::memory_order_relaxed);
    if (kind == 0) {
        kind = KOVSysProcessorHas(0x80000007u, false, 8) ? 1 : 2;
        g_nKOVSysStampKind.store(kind, std::memory_order_relaxed);
    }
    return kind;
}
inline std::uint64_t KOVSysStamp()
{
    if (KOVSysStampKind() != 1)
        return static_cast<std::uint64_t>(KOVSysMonotonicNanoseconds());
    __builtin_ia32_lfence();
    return __builtin_ia32_rdtsc();
}
#else
inline std::uint64_t KOVSysStamp()
{
    return static_cast<std::uint64_t>(KOVSysMonotonicNanoseconds());
}
#endif

// Asks for the cache line at address to become this processor's to write before it is
// written: a line that another processor read holds up every write after the first one to it
// until the other's copy is gone. A hint, which the processors without it ignore.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Whether the processor knows the prefetch for a write (CPUID 0x80000001, ECX bit 8): one that
// does not would fault on it.
inline const bool g_bKOVSysPrefetchesForWrite = KOVSysProcessorHas(0x80000001u, true, 8);
inline void KOVSysPrefetchForWrite(const void* address)
{
    if (g_bKOVSysPrefetchesForWrite)
        __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
}
#else
inline void KOVSysPrefetchForWrite(const void* address)
{
    __builtin_prefetch(address, 1);
}
#endif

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
    kKOVSysWatchFailed  // the watch ended (its directory gone): no file is watched now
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

// A thread of the library; it takes no signals of the process, and runs on the processors the
// process's main thread may run on, whatever the thread that started it is pinned to. On
// Windows the library stays loaded from its start until the process ends.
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
