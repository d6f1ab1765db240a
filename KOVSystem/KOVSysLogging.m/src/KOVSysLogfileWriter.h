// SPDX-License-Identifier: MIT
// The log file's writer: the open file and its identity, the check that the name still leads
// to it, the record cut short, and the lock around the rotation of a size-bounded file, over
// the platform's primitives. Called under the log file's lock (KOVSysLogFile.cpp).
#ifndef KOVSYSLOGFILEWRITER_H
#define KOVSYSLOGFILEWRITER_H

// Appends the tag and then the body to the log file that has the name path now, as
// KOVSysAppendFileOpen opens it; clear empties the file first. The record is written with one
// write, both texts are in the file when the call returns, and the next call again finds the
// file by its name (a file removed, replaced or renamed in between is not written again). A
// record cut short (a full device) is ended with a newline before the next one to the same
// open file. 0, or the reason (an errno value) why the file could not be opened or written.
// Where the system notifies changes of the open file and of its directory, the name is looked
// up only after a change was reported; the changes it does not report are listed in the
// README. A child made by fork opens the file by its name itself.
int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body);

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

// The seam of the log file's identity check, for tests. The lookups of the log file's name
// made so far, to see which file it leads to (every open by name counts where the file is
// opened for every message). While g_bKOVSysNoChangeNotice is set, the system's change
// notification is not used, as where there is none: every message looks the name up.
// Both under the log file's lock.
extern long g_nKOVSysLogfileLookups;
extern bool g_bKOVSysNoChangeNotice;

#endif
