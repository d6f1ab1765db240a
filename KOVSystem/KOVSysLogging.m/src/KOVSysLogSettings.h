// SPDX-License-Identifier: MIT
// The process-wide settings: one working record that only the thread holding the settings
// lock changes, and immutable snapshots of it that every other thread reads without a lock.
#ifndef KOVSYSLOGSETTINGS_H
#define KOVSYSLOGSETTINGS_H

#include "KOVSysLog.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogString.h"
#include "KOVSysPlatform.h"

struct KOVSysLogPendingNotice;

class KOVSysLogSettings {
public:
    typedef KOVSysLogConfig::eMessageType eMessageType;
    typedef KOVSysLogConfig::eOutDevice eOutDevice;
    typedef KOVSysLogConfig::eParseError eParseError;

    // The working record, created with its defaults at the first call; null when it cannot be
    // allocated (the next call tries again). Change it only inside a KOVSysLogSettingsEdit.
    static KOVSysLogSettings* Instance();

    // What this thread reads: the working record while this thread edits it (so that a notice
    // of a settings read sees the lines before it), otherwise the newest published snapshot,
    // which stays valid until this thread asks again after a change. Null without a record.
    static const KOVSysLogSettings* View();
    // View() after the settings file has been read once: the one place that reads it lazily
    // (the loader's).
    static const KOVSysLogSettings* LoadedView();
    // Whether View() already answers settings with the file read: a snapshot of them is
    // published and this thread does not edit.
    static bool ReadPublished();
    // The type flags of the published snapshot, mirrored where call sites may keep them
    // (KOVSysLogConfig::TypeFlags).
    static const int* PublishedTypeFlags();
    // The generation of the snapshot that this thread's View() answered last: a number that
    // every publication raises, so that an answer kept with it holds while it is the same.
    // 0 without a snapshot and while this thread edits (the working record then changes with
    // no new generation).
    static unsigned ViewGeneration();
    // Whether View() would still answer the snapshot of that generation: none newer has been
    // published and this thread does not edit. Lets an answer kept with a generation hold
    // without asking for the view; false for 0.
    static bool IsNewestView(unsigned generation);
    // Whether the newest published settings, with the file read, refuse every message of the
    // type, as the View() of this thread would answer (it neither edits nor holds a pin):
    // generation is then theirs, so that the answer may be kept with it. Asks no view.
    static bool NewestRefuseType(int type, unsigned& generation);

    // A copy that shares the filter lists and copies the names; null when memory runs out.
    KOVSysLogSettings* Clone() const;
    // Every field of the other record but the viewer count (the filter lists shared); false
    // when memory for a name ran out, which leaves that name as it was.
    bool CopyFrom(const KOVSysLogSettings& other);
    // Frees a record; a filter list goes with the last record that holds it.
    static void Destroy(KOVSysLogSettings* record);

    static bool IsRecordType(int type) { return type >= 0 && type < KOVSysLogConfig::eLast; }
    static bool IsRecordDevice(int dev) { return dev >= 0 && dev < KOVSysLogConfig::eLastDev; }
    static const char* TypeName(eMessageType type);
    static const char* DeviceName(eOutDevice dev);

    // Every field but the three names and m_bCfgRead back to its default, the filter lists
    // emptied.
    void Reset();
    // eInternal: 1; otherwise the type's flag (0 outside the record).
    int IsTypeEnabled(eMessageType type) const;
    // The marker of a message's time, now, where these settings show one; else "".
    void MessageTime(char (&stamp)[40]) const;
    // The type's flag, then the filter list that decides the type (IsSourceEnabled).
    int IsSourceEnabled(eMessageType type, const char* framework, const char* module,
                        const char* className, const char* function) const;
    // The type's own list, else the all-types list; null when no list applies.
    const KOVSysLogFilterList* ListFor(eMessageType type) const;

    // Finding and reading the settings file.
    int Load(const char* path);
    int ReadFile(const char* path);
    // The lines of the KOVLOGSET variable, applied in order after the settings file (or the
    // fallback); 1 when one was not accepted, else 0.
    int ApplySettingsVariable();
    // ParseSetting, then the notice of the line written.
    eParseError ApplyLine(const char* source, int lineNumber, char* line);
    static void NormalizePath(char* path);
    static KOVSysLogString DefaultLogfile(int user);
    static KOVSysLogString MakeLogfileName(const char* dir, int user);
    void ApplyOdtDir();

    // The settings-file language.
    // Applies one line to this record; a notice the line raises is handed back, not written.
    eParseError ParseSetting(const char* source, int lineNumber, char* line,
                             KOVSysLogPendingNotice& notice);
    static int MatchKeyword(char** cursor, const char* keyword);

    // Source filters.
    void ParseFilterList(KOVSysLogFilterList* list, char* value, int select);
    void ClearFilters();

    int m_aTypeEnabled[KOVSysLogConfig::eLast];
    KOVSysLogFilterList m_apFilter[KOVSysLogConfig::eLast];
    KOVSysLogFilterList m_AllFilter;
    KOVSysLogString m_sLogfile;
    KOVSysLogString m_sUserLogfile;
    KOVSysLogString m_sCfgFile;
    // The settings file as it was when it was read, for the watch that begins after the read.
    KOVSysFileStamp m_CfgStamp;
    int m_aOutEnabled[KOVSysLogConfig::eLastDev];
    int m_bShowLoc;
    int m_bThreadId;
    int m_bTimestamp;  // 0, 1, or kKOVSysLogStampMicroseconds
    int m_bScopeTime;  // Leave lines end with their scope's duration
    // Messages are handed to the library's writer thread instead of written by their caller.
    int m_bBackground;
    int m_bOdtSyslog;
    int m_bQuiet;
    int m_bUseOdtDir;
    // Nonzero: the settings file read last is read again when it changes.
    int m_bWatchSettings;
    int m_bClearLogfile;
    int m_bCfgRead;
    // A settings line named a user type: the dump lists the user types that are on.
    int m_bUserTypesNamed;
    // Size-bounded log file: past this many bytes (0: no bound) the file becomes NAME.1 and
    // a new one begins; older backups shift up to this count.
    long long m_nLogfileMaxSize;
    int m_nLogfileBackups;
    // Tells one clear request from the next, so that the log file is cleared once per request
    // whichever snapshot carries it; set with m_bClearLogfile.
    unsigned m_nClearRequest;
    // Threads holding this snapshot; guarded by the publication lock.
    int m_nViewers;

    // Marks m_bClearLogfile as a new request (or none).
    void SetClearRequest(int clear);

    // Only Instance() and Clone() build a record.
    KOVSysLogSettings();
    ~KOVSysLogSettings();
    KOVSysLogSettings(const KOVSysLogSettings&) = delete;
    KOVSysLogSettings& operator=(const KOVSysLogSettings&) = delete;

    // Keeps a published snapshot (this thread's View()) valid for another holder, such as the
    // records queued for the writer thread, until the holder lets it go.
    static void Hold(const KOVSysLogSettings* snapshot);
    static void LetGo(const KOVSysLogSettings* snapshot);

    // Records alive in the process: the working one, the snapshots and any other.
    static int LiveRecords();

    // Told of each publication, under the settings lock: m_pBefore with the settings published
    // until now (null at the first) and those about to be, m_pAfter with those published. The
    // parts that follow the settings (the background writer, the crash record) observe them,
    // so that the settings need not know those parts. Each observer once; a few at most.
    struct Observer {
        void (*m_pBefore)(const KOVSysLogSettings* published, const KOVSysLogSettings& next);
        void (*m_pAfter)(const KOVSysLogSettings& published);
    };
    static void Observe(const Observer& observer);

    // Whether a change of the settings from before to after sends messages elsewhere.
    static bool DevicesChange(const KOVSysLogSettings& before, const KOVSysLogSettings& after);

private:
    void ApplyFallback(const char* path);
};

extern KOVSysLogSettings* g_pSettings;

// While one lives on a thread, View() keeps answering the snapshot it answered last, so that
// what a message read of the settings stays valid and the same until it is written, messages
// written meanwhile on the thread (notices) included.
class KOVSysLogSettingsPin {
public:
    KOVSysLogSettingsPin();
    ~KOVSysLogSettingsPin();
    KOVSysLogSettingsPin(const KOVSysLogSettingsPin&) = delete;
    KOVSysLogSettingsPin& operator=(const KOVSysLogSettingsPin&) = delete;
};

// Holds the settings lock for its lifetime: the working record may be read and changed, and
// this thread's View() is the working record. The lock is not recursive: an edit begun while
// its thread edits already (a sink's setter, called for a notice of a settings read) is part
// of the outer one. When the outermost edit of a thread ends, what it changed is published as
// a new snapshot for every thread.
class KOVSysLogSettingsEdit {
public:
    KOVSysLogSettingsEdit();
    ~KOVSysLogSettingsEdit();
    KOVSysLogSettingsEdit(const KOVSysLogSettingsEdit&) = delete;
    KOVSysLogSettingsEdit& operator=(const KOVSysLogSettingsEdit&) = delete;

    // The working record (created when missing); null when it cannot be allocated.
    KOVSysLogSettings* Get() const { return KOVSysLogSettings::Instance(); }
};

// The one-letter code of a type, for the tag and the user log.
const char* KOVSysLogTypeChar(KOVSysLogConfig::eMessageType type);

// Both harness variables set and not empty: copies them and answers 1; else 0.
int KOVSysLogGetOdtDirs(KOVSysLogString& dir, KOVSysLogString& separator);

// While the crash record is on, gives the calling thread, once, room of its own for the
// handler, so that an overflow of its stack is recorded too; called for every message emitted.
void KOVSysLogCrashCoverThread();

#endif
