// The only part of the library that knows the operating system.
#ifndef KOVSYSPLATFORM_H
#define KOVSYSPLATFORM_H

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

// Opens a file like fopen, in text mode; a directory is never opened.
std::FILE* KOVSysFileOpen(const char* path, const char* mode);

// Appends the tag and then the body to the log file that has the name path now, creating the
// file when there is none; clear empties the file first. Both texts are in the file when the
// call returns, and the next call again finds the file by its name (a file removed, replaced
// or renamed in between is not written again). False when the file could not be opened.
bool KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body);

// KOVSysLogfileWrite for a size-bounded log file: when the texts would take the file past
// maxSize bytes (and it is not empty), the file is renamed to path.1 first (path.1 to path.2,
// and so on up to path.backups, which the next one replaces; with no backups it is removed)
// and a new file begins. Every process that writes the file this way checks, renames and
// writes under a lock of its own: one of them rotates the file, each record is kept, and the
// others go on in the new file, which they find by its name.
bool KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                               long long maxSize, int backups);

// The local wall-clock time, to the millisecond.
struct KOVSysLocalTime {
    int m_nYear;
    int m_nMonth;    // 1 to 12
    int m_nDay;      // 1 to 31
    int m_nWeekday;  // 0 for Sunday
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
    int m_nMillisecond;
};

// False when the time cannot be read.
bool KOVSysGetLocalTime(KOVSysLocalTime& now);

// Switches the crash record on or off. While on, a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) or an unhandled exception writes the tag, the signal or exception code and
// a backtrace to the log file last written (logfile before the first message) and to the
// debugger channel, with nothing but calls that are safe at that moment; then the
// process ends as it would have without the record. False when it could not be switched.
bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag);

#endif
