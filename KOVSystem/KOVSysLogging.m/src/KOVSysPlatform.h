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

#endif
