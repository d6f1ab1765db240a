// SPDX-License-Identifier: MIT
// The library's files: the log file writer and its failure notice, the user log, the
// default-named files, and the capture.
#include "KOVSysLogFile.h"

#include "KOVSysLogCacheLine.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogHandOver.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThread.h"
#include "KOVSysLogfileWriter.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// What the writer found to report about one record: a rotation that cannot be made, then a
// failure to write. Reported by the record's own thread once it is written.
struct Notices {
    KOVSysLogString m_aText[2];
    int m_nCount = 0;

    KOVSysLogString& Add() { return m_aText[m_nCount++]; }
};

KOVSysLogOwnLine<KOVSysFileCapture> g_Capture;

// The failure reported last: the file's name and the reason; no name once a record has been
// written; under the log file's lock. The name is a block of its own, kept while the process runs, so that it outlives
// every message written at exit.
char* g_pFailedName = nullptr;
int g_nFailedReason = 0;

bool AlreadyReported(const char* path, int reason)
{
    return g_pFailedName && reason == g_nFailedReason && std::strcmp(g_pFailedName, path) == 0;
}

// Without memory for the name the failure is reported again next time, never lost.
void Remember(const char* path, int reason)
{
    KOVSysMemFree(g_pFailedName);
    g_pFailedName = path ? KOVSysDuplicate(path) : nullptr;
    g_nFailedReason = reason;
}

// A notice goes straight to the debugger channel and the console, shaped as a library notice:
// it is raised while a message is being written, which a message of its own would write
// again, and the log file it is about is no place for it.
void ReportToDevices(const KOVSysLogString& text, bool quiet)
{
    const char* const tag = kKOVSysNoticeTag;
    const int indent = static_cast<int>(kKOVSysTagWidth);
    KOVSysLogString wide;
    wide.Adopt(KOVSysReflowText(text.Get(), indent, kKOVSysWideWidth));
    if (wide.IsEmpty())
        return;
    KOVSysDebugOutput(tag);
    KOVSysDebugOutput(wide.Get() + indent);
    if (quiet)
        return;
    KOVSysLogString narrow;
    narrow.Adopt(KOVSysReflowText(text.Get(), indent, kKOVSysConsoleWidth));
    std::fputs(tag, stdout);
    std::fputs(narrow.IsEmpty() ? wide.Get() + indent : narrow.Get() + indent, stdout);
    std::fflush(stdout);
}

void DescribeFailure(const char* path, int reason, KOVSysLogString& text)
{
    char area[256];
    text.Assign("Cannot write to logfile '")
        .Append(path)
        .Append("': ")
        .Append(KOVSysReasonText(reason, area, sizeof area));
}

// The rotation of a size-bounded log file: path.N-1 becomes path.N and so on down, then path
// becomes path.1 (without backups path is removed). Every backup is checked before anything
// is renamed, and the renames stop at the first that fails, so that no rename replaces a
// backup that could not move up: a rotation that cannot be made loses nothing.
struct Rotation {
    int m_nBackups;
    int m_nReason;     // 0, or why the rotation could not be made
    char* m_pBlocked;  // the name that could not be renamed or replaced (a heap block)
};

// path.number in a new heap block; null without memory.
char* BackupName(const char* path, int number)
{
    const std::size_t size = std::strlen(path) + 16;
    char* name = static_cast<char*>(KOVSysMemAlloc(size));
    if (name)
        std::snprintf(name, size, "%s.%d", path, number);
    return name;
}

// The reason when name blocks the rotation (ENOENT, no file there, blocks nothing); the name
// is kept for the notice.
int Blocks(Rotation& rotation, char* name, int reason)
{
    if (reason && reason != ENOENT) {
        rotation.m_nReason = reason;
        rotation.m_pBlocked = name;
        return reason;
    }
    KOVSysMemFree(name);
    return 0;
}

int CheckBackups(Rotation& rotation, const char* path)
{
    for (int number = 1; number <= rotation.m_nBackups; ++number) {
        char* name = BackupName(path, number);
        if (!name)
            return rotation.m_nReason = ENOMEM;
        if (Blocks(rotation, name, KOVSysRotationCheck(name)))
            return rotation.m_nReason;
    }
    return 0;
}

int ShiftBackups(Rotation& rotation, const char* path)
{
    for (int number = rotation.m_nBackups - 1; number >= 0; --number) {
        char* from = number ? BackupName(path, number) : KOVSysDuplicate(path);
        char* to = BackupName(path, number + 1);
        if (!from || !to) {
            KOVSysMemFree(from);
            KOVSysMemFree(to);
            return rotation.m_nReason = ENOMEM;
        }
        const int reason = KOVSysRenameFile(from, to);
        KOVSysMemFree(from);
        if (Blocks(rotation, to, reason))
            return reason;
    }
    return 0;
}

int Rotate(const char* path, void* context)
{
    Rotation& rotation = *static_cast<Rotation*>(context);
    if (rotation.m_nBackups == 0)
        return Blocks(rotation, KOVSysDuplicate(path), KOVSysRemoveFile(path));
    if (const int reason = CheckBackups(rotation, path))
        return reason;
    return ShiftBackups(rotation, path);
}

// A rotation that failed for good stops rotating the file until the settings change; one that
// meets a file held open for a while (EBUSY), or no memory, is tried again by the next record.
const char* g_pStoppedName = nullptr;  // a heap block, under the log file's lock
unsigned g_nStoppedGeneration = 0;

bool RotationStopped(const KOVSysLogfileTarget& target)
{
    return g_pStoppedName && target.m_nGeneration == g_nStoppedGeneration &&
           std::strcmp(g_pStoppedName, target.m_pPath) == 0;
}

void StopRotation(const KOVSysLogfileTarget& target, const Rotation& rotation, Notices& notices)
{
    KOVSysMemFree(const_cast<char*>(g_pStoppedName));
    g_pStoppedName = KOVSysDuplicate(target.m_pPath);
    g_nStoppedGeneration = target.m_nGeneration;
    char area[256];
    notices.Add()
        .Assign("Cannot rotate logfile '")
        .Append(target.m_pPath)
        .Append("': '")
        .Append(rotation.m_pBlocked ? rotation.m_pBlocked : "")
        .Append("': ")
        .Append(KOVSysReasonText(rotation.m_nReason, area, sizeof area))
        .Append(" - it grows past its size bound until the settings change");
}

int WriteBounded(const KOVSysLogfileTarget& target, bool clear, const char* tag, const char* body,
                 Notices& notices)
{
    Rotation rotation = {target.m_nBackups, 0, nullptr};
    const bool stopped = RotationStopped(target);
    const int reason = KOVSysLogfileWriteBounded(target.m_pPath, clear, tag, body,
                                                 target.m_nMaxSize, stopped ? nullptr : Rotate,
                                                 &rotation);
    if (rotation.m_nReason && rotation.m_nReason != EBUSY && rotation.m_nReason != ENOMEM)
        StopRotation(target, rotation, notices);
    KOVSysMemFree(rotation.m_pBlocked);
    return reason;
}

// "stamp - letter - text" and a newline, each line of the text after its first indented by ten
// blanks, so that no line of a text can be read as a record of its own; a new heap block, null
// without memory.
char* UserLogLine(const char* stamp, const char* letter, const char* text)
{
    const std::size_t indent = kKOVSysTagWidth;
    std::size_t size = std::strlen(stamp) + std::strlen(letter) + 6 + 2;
    for (const char* c = text; *c; ++c)
        size += *c == '\n' ? 1 + indent : 1;
    char* record = static_cast<char*>(KOVSysMemAlloc(size));
    if (!record)
        return nullptr;
    char* at = record + std::snprintf(record, size, "%s - %s - ", stamp, letter);
    for (const char* c = text; *c; ++c) {
        *at++ = *c;
        if (*c == '\n') {
            std::memset(at, ' ', indent);
            at += indent;
        }
    }
    *at++ = '\n';
    *at = '\0';
    return record;
}

void CaptureRecord(const char* path, bool clear, const char* tag, const char* body)
{
    KOVSysLogString record(tag);
    record.Append(body);
    g_Capture.m_Value(path, clear, record.Text());
}

// One record handed to the log file's writer.
struct LogfileRecord : KOVSysLogHandedRecord {
    const KOVSysLogfileTarget* m_pTarget;
    const char* m_pTag;
    const char* m_pBody;
    Notices m_Notices;

    const char* Path() const { return m_pTarget->m_pPath; }
    static LogfileRecord* Next(const LogfileRecord* record)
    {
        return static_cast<LogfileRecord*>(record->m_pNext);
    }
};

// The clear request last used up; under the log file's lock.
unsigned g_nClearDone = 0;

bool WouldClear(const KOVSysLogfileTarget& target)
{
    return target.m_bClearing && target.m_nClearRequest != g_nClearDone;
}

// A clear request is used up by the first record routed to the file, opened or not.
bool TakeClear(const KOVSysLogfileTarget& target)
{
    const bool clear = WouldClear(target);
    if (target.m_bClearing)
        g_nClearDone = target.m_nClearRequest;
    return clear;
}

// The same name and reason are reported once, until a record has been written.
void NoteOutcome(LogfileRecord& record, int reason)
{
    if (!reason) {
        Remember(nullptr, 0);
        return;
    }
    if (AlreadyReported(record.Path(), reason))
        return;
    Remember(record.Path(), reason);
    DescribeFailure(record.Path(), reason, record.m_Notices.Add());
}

// A record that can be written in one write with the one before it: to the same unbounded
// file, not emptying it first.
bool Joins(const LogfileRecord& first, const LogfileRecord* next)
{
    return next && !g_Capture.m_Value && next->m_pTarget->m_nMaxSize <= 0 &&
           std::strcmp(next->Path(), first.Path()) == 0 && !WouldClear(*next->m_pTarget);
}

// The records from first up to end joined into one block; null without memory.
char* JoinRecords(const LogfileRecord* first, const LogfileRecord* end)
{
    std::size_t size = 1;
    for (const LogfileRecord* r = first; r != end; r = LogfileRecord::Next(r))
        size += std::strlen(r->m_pTag) + std::strlen(r->m_pBody);
    char* joined = static_cast<char*>(KOVSysMemAlloc(size));
    if (!joined)
        return nullptr;
    char* at = joined;
    for (const LogfileRecord* r = first; r != end; r = LogfileRecord::Next(r)) {
        for (const char* text : {r->m_pTag, r->m_pBody}) {
            const std::size_t length = std::strlen(text);
            std::memcpy(at, text, length);
            at += length;
        }
    }
    *at = '\0';
    return joined;
}

// Records of one unbounded file, one after the other: one write of them all, so that the
// file's name is looked up once for them; each on its own without memory to join them.
void WriteRun(LogfileRecord* first, LogfileRecord* end, bool clear)
{
    KOVSysLogString joined;
    if (LogfileRecord::Next(first) != end)
        joined.Adopt(JoinRecords(first, end));
    if (!joined.IsEmpty()) {
        const int reason = KOVSysLogfileWrite(first->Path(), clear, joined.Get(), "");
        for (LogfileRecord* r = first; r != end; r = LogfileRecord::Next(r))
            NoteOutcome(*r, reason);
        return;
    }
    for (LogfileRecord* r = first; r != end; r = LogfileRecord::Next(r), clear = false)
        NoteOutcome(*r, KOVSysLogfileWrite(r->Path(), clear, r->m_pTag, r->m_pBody));
}

// Writes record to its file, with the records after it that join it; answers the first
// record not written.
LogfileRecord* WriteFrom(LogfileRecord& record, bool clear)
{
    const KOVSysLogfileTarget& target = *record.m_pTarget;
    LogfileRecord* next = LogfileRecord::Next(&record);
    if (g_Capture.m_Value) {
        CaptureRecord(target.m_pPath, clear, record.m_pTag, record.m_pBody);
    } else if (target.m_nMaxSize > 0) {
        NoteOutcome(record, WriteBounded(target, clear, record.m_pTag, record.m_pBody,
                                         record.m_Notices));
    } else {
        for (; Joins(record, next); next = LogfileRecord::Next(next))
            TakeClear(*next->m_pTarget);
        WriteRun(&record, next, clear);
    }
    return next;
}

// A batch of records, in the order they were handed over; a record without a file name only
// uses the clear request up.
void WriteLogfileBatch(KOVSysLogHandedRecord* handed)
{
    LogfileRecord* record = static_cast<LogfileRecord*>(handed);
    while (record) {
        const bool clear = TakeClear(*record->m_pTarget);
        record = record->Path()[0] ? WriteFrom(*record, clear) : LogfileRecord::Next(record);
    }
}

KOVSysLogHandOver g_LogfileHandOver(eLockLogfile, WriteLogfileBatch);

// One record handed to the user log's writer; opened: its file could be opened.
struct UserLogRecord : KOVSysLogHandedRecord {
    const char* m_pPath;
    const char* m_pText;
    bool m_bOpened = false;

    static UserLogRecord* Next(const UserLogRecord* record)
    {
        return static_cast<UserLogRecord*>(record->m_pNext);
    }
};

// The texts of the records from first up to the first of another file, joined into one
// block; null without memory. end is where the run stops.
char* JoinUserRun(const UserLogRecord* first, const UserLogRecord*& end)
{
    std::size_t size = 1;
    for (end = first; end && std::strcmp(end->m_pPath, first->m_pPath) == 0;
         end = UserLogRecord::Next(end))
        size += std::strlen(end->m_pText);
    char* joined = static_cast<char*>(KOVSysMemAlloc(size));
    if (!joined)
        return nullptr;
    char* at = joined;
    for (const UserLogRecord* r = first; r != end; r = UserLogRecord::Next(r)) {
        const std::size_t length = std::strlen(r->m_pText);
        std::memcpy(at, r->m_pText, length);
        at += length;
    }
    *at = '\0';
    return joined;
}

bool WriteUserRecordAlone(const UserLogRecord& record)
{
    if (!g_Capture.m_Value)
        return KOVSysAppendText(record.m_pPath, record.m_pText);
    g_Capture.m_Value(record.m_pPath, false, record.m_pText);
    return true;
}

// A batch of user log records: those of one file one after the other in one write, each on
// its own under a capture or without memory to join them.
void WriteUserLogBatch(KOVSysLogHandedRecord* handed)
{
    UserLogRecord* record = static_cast<UserLogRecord*>(handed);
    while (record) {
        const UserLogRecord* end = nullptr;
        KOVSysLogString joined;
        if (!g_Capture.m_Value && UserLogRecord::Next(record))
            joined.Adopt(JoinUserRun(record, end));
        if (joined.IsEmpty()) {
            record->m_bOpened = WriteUserRecordAlone(*record);
            record = UserLogRecord::Next(record);
            continue;
        }
        const bool opened = KOVSysAppendText(record->m_pPath, joined.Get());
        for (; record != end; record = UserLogRecord::Next(record))
            record->m_bOpened = opened;
    }
}

KOVSysLogHandOver g_UserLogHandOver(eLockUserLog, WriteUserLogBatch);

// The records of the parent's threads are not the child's to write.
void ForgetParentRecordsInChild()
{
    g_LogfileHandOver.ForgetParentRecords();
    g_UserLogHandOver.ForgetParentRecords();
}
// Arranged as the library is loaded, not at a first write, which another thread's fork could
// find half done.
[[maybe_unused]] const bool g_bForkHandled =
    KOVSysOnFork(nullptr, nullptr, ForgetParentRecordsInChild);

}  // namespace

void KOVSysSetFileCapture(KOVSysFileCapture capture)
{
    g_Capture.m_Value = capture;
}

KOVSysFileCapture KOVSysGetFileCapture()
{
    return g_Capture.m_Value;
}

void KOVSysWriteLogfile(const KOVSysLogfileTarget& target, const char* tag, const char* body)
{
    LogfileRecord record;
    record.m_pTarget = &target;
    record.m_pTag = tag;
    record.m_pBody = body;
    g_LogfileHandOver.Commit(record);
    if (record.m_Notices.m_nCount == 0)
        return;
    // A record written among the other devices of its message comes with the emission lock.
    KOVSysLogLock& emission = KOVSysLogEmissionLock();
    std::unique_lock<KOVSysLogLock> lock(emission, std::defer_lock);
    if (!emission.HeldByThisThread())
        lock.lock();
    for (int i = 0; i < record.m_Notices.m_nCount; ++i)
        ReportToDevices(record.m_Notices.m_aText[i], target.m_bQuiet);
}

bool KOVSysWriteUserLog(const char* path, const char* stamp, const char* letter, const char* text)
{
    KOVSysLogString line;
    line.Adopt(UserLogLine(stamp, letter, text));
    if (line.IsEmpty())
        return false;
    UserLogRecord record;
    record.m_pPath = path;
    record.m_pText = line.Get();
    g_UserLogHandOver.Commit(record);
    return record.m_bOpened;
}

namespace {

// Set once and never freed, so that every name handed out stays valid.
std::atomic<const char*> g_pUserLogDefault{nullptr};

}  // namespace

const char* KOVSysUserLogfile(const char* configured)
{
    if (configured && *configured)
        return configured;
    const char* kept = g_pUserLogDefault.load(std::memory_order_acquire);
    return kept ? kept : "";
}

const char* KOVSysKeepUserLogDefault(const char* name)
{
    char* copy = KOVSysDuplicate(name);
    const char* kept = nullptr;
    if (copy && !g_pUserLogDefault.compare_exchange_strong(kept, copy, std::memory_order_acq_rel))
        KOVSysMemFree(copy);
    return KOVSysUserLogfile(nullptr);
}

bool KOVSysKeepDefaultLog(const char* path)
{
    return g_Capture.m_Value || KOVSysKeepAsBackup(path) == 0;
}

bool KOVSysClaimDefaultFile(const char* path)
{
    if (g_Capture.m_Value)
        return KOVSysAppendCheck(path) == 0;
    std::FILE* file = KOVSysAppendFileOpen(path, true);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}
