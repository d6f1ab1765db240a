// SPDX-License-Identifier: MIT
// The library's files as its writers see them: the log file with its failure notice, the user
// log, the default-named files, and the capture that stands in for all of them when a tool
// asks what the library would write.
#ifndef KOVSYSLOGFILE_H
#define KOVSYSLOGFILE_H

// Receives, in place of the file named path, what the library would write to it; clear: the
// file would be emptied first.
typedef void (*KOVSysFileCapture)(const char* path, bool clear, const char* text);

// While a capture is set, the library creates, truncates and writes no file: the log file
// and the user log hand their texts to it, and a default name is taken when its file could
// be created. Null ends the capture.
void KOVSysSetFileCapture(KOVSysFileCapture capture);
KOVSysFileCapture KOVSysGetFileCapture();

// The log file as the settings name it.
struct KOVSysLogfileTarget {
    const char* m_pPath;
    long long m_nMaxSize;  // bytes before the file is rotated; 0: unbounded
    int m_nBackups;        // rotated files kept
    bool m_bQuiet;         // the failure notice stays off the console
    unsigned m_nGeneration;  // of the settings that name it: a rotation stopped by a failure
                             // is tried again once they changed
    bool m_bClearing;          // the settings empty the file on a clear request
    unsigned m_nClearRequest;  // their last clear request
};

// Appends one record to the log file, emptying it first for a clear request not used up yet
// (a target without a name only uses it up), and rotating a size-bounded one first when the record
// would take it past its size. The first time the file cannot be opened or written, a
// library notice names the path and the system's reason on the debugger channel, and on the
// console unless quiet; the same name and reason are not reported again until a record has
// been written or the name changed. A rotation that cannot be made (a backup that cannot be
// renamed or replaced) renames nothing, is reported the same way, and stops the rotation of
// the file until the settings change: the records go on at its end meanwhile. A file held
// open for a while (on Windows, without delete sharing) only puts the rotation off to the
// next record. Threads that write at the same time hand their records to the one writing,
// which writes them together (KOVSysLogHandOver.h); each call returns once its record is
// written, and its notices are written by its own thread, under the emission lock.
void KOVSysWriteLogfile(const KOVSysLogfileTarget& target, const char* tag, const char* body);

// Appends the record "stamp - letter - text" and a newline to the user log, with one write;
// every line of the text after its first is indented by ten blanks. Threads that write at the
// same time hand their records to the one writing, as for the log file. False when the file
// cannot be opened.
bool KOVSysWriteUserLog(const char* path, const char* stamp, const char* letter, const char* text);

// The user log's own name: the configured one, or else the default name the user log took
// for an earlier record (KOVSysKeepUserLogDefault); "" when it has none. The default, once
// taken, lasts as long as the process.
const char* KOVSysUserLogfile(const char* configured);
// Keeps name as the user log's default unless one was kept before; answers the one kept.
// Takes no lock of the settings: the user log owns its name.
const char* KOVSysKeepUserLogDefault(const char* name);

// Whether a default file name can be taken: its file is created, readable by its owner
// only, when there is none, and so is every file the library creates under the name later
// (under a capture, only asked whether it could be).
bool KOVSysClaimDefaultFile(const char* path);

// Before a default log file is emptied: keeps what it holds as path.1 (KOVSysKeepAsBackup).
// False when that could not be done, and the file is better appended to; under a capture
// nothing is renamed.
bool KOVSysKeepDefaultLog(const char* path);

#endif
