// SPDX-License-Identifier: MIT
// The library's own notices. A notice is a value, where in the library it was raised and its
// text, until emission writes it with the library's own names as its context; the code that
// raises one (the settings parser, the loader, the sinks, the user log) never writes itself.
#ifndef KOVSYSLOGNOTICE_H
#define KOVSYSLOGNOTICE_H

#include "KOVSysLog.h"
#include "KOVSysLogString.h"

#include <cstdarg>

// The names of the library's own module context, which every notice carries.
constexpr char kKOVSysLibraryFramework[] = "Sys";
constexpr char kKOVSysLibraryModule[] = "KOVSysLogging";

// A notice raised and not yet written.
struct KOVSysLogPendingNotice {
    // eInternal for the library's notices, which are always wanted; another type (eError for
    // the user log's failures) is wanted as a message of the library's context would be.
    KOVSysLogConfig::eMessageType m_eType = KOVSysLogConfig::eInternal;
    const char* m_pFile = nullptr;  // the library's source; null or "" for no location
    int m_nLine = 0;
    // Formatted as a message's text is (KOVSysLogScratch, and its limit); empty when none was
    // raised or its copy could not be made: such a notice writes nothing.
    KOVSysLogString m_sText;

    bool IsRaised() const { return !m_sText.IsEmpty(); }
    void Raise(const char* file, int line, const char* format, ...) KOVSYSLOG_PRINTF(4, 5);
    void vRaise(const char* file, int line, const char* format, va_list args);
};

// Writes the notice to what the settings this thread sees route it to (while this thread
// edits the settings, the working record: a notice of a settings line sees the lines before
// it), or adds it to this thread's collector.
void KOVSysLogWriteNotice(const KOVSysLogPendingNotice& notice);

// Raises an eInternal notice at the given source place and writes it at once.
void KOVSysLogNotice(const char* file, int line, const char* format, ...) KOVSYSLOG_PRINTF(3, 4);

// While one lives on a thread, that thread's eInternal notices are added to it, one line after
// the other, instead of being written.
class KOVSysLogNoticeCollector {
public:
    KOVSysLogNoticeCollector();
    ~KOVSysLogNoticeCollector();
    KOVSysLogNoticeCollector(const KOVSysLogNoticeCollector&) = delete;
    KOVSysLogNoticeCollector& operator=(const KOVSysLogNoticeCollector&) = delete;

    // The notices so far; null when there were none.
    const char* Text() const { return m_pText; }
    void Add(const char* text);

private:
    char* m_pText;
    KOVSysLogNoticeCollector* m_pOuter;
};

#endif
