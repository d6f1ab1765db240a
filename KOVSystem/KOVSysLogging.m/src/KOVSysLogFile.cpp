// SPDX-License-Identifier: MIT
// The library's files: the log file writer and its failure notice, the user log, the
// default-named files, and the capture.
#include "KOVSysLogFile.h"

#include "KOVSysLogString.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

KOVSysFileCapture g_fCapture = nullptr;

// The failure reported last: the file's name and the reason; no name once a record has been
// written. The name is a block of its own, kept while the process runs, so that it outlives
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
    const char tag[] = "KOV-D-Sys ";
    const int indent = 10;
    KOVSysLogString wide;
    wide.Adopt(KOVSysReflowText(text.Get(), indent, 32000));
    if (wide.IsEmpty())
        return;
    KOVSysDebugOutput(tag);
    KOVSysDebugOutput(wide.Get() + indent);
    if (quiet)
        return;
    KOVSysLogString narrow;
    narrow.Adopt(KOVSysReflowText(text.Get(), indent, 79));
    std::fputs(tag, stdout);
    std::fputs(narrow.IsEmpty() ? wide.Get() + indent : narrow.Get() + indent, stdout);
    std::fflush(stdout);
}

void ReportFailure(const char* path, int reason, bool quiet)
{
    char area[256];
    KOVSysLogString text;
    text.Assign("Cannot write to logfile '")
        .Append(path)
        .Append("': ")
        .Append(KOVSysReasonText(reason, area, sizeof area));
    ReportToDevices(text, quiet);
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
const char* g_pStoppedName = nullptr;  // a heap block, under the emission lock
unsigned g_nStoppedGeneration = 0;

bool RotationStopped(const KOVSysLogfileTarget& target)
{
    return g_pStoppedName && target.m_nGeneration == g_nStoppedGeneration &&
           std::strcmp(g_pStoppedName, target.m_pPath) == 0;
}

void StopRotation(const KOVSysLogfileTarget& target, const Rotation& rotation)
{
    KOVSysMemFree(const_cast<char*>(g_pStoppedName));
    g_pStoppedName = KOVSysDuplicate(target.m_pPath);
    g_nStoppedGeneration = target.m_nGeneration;
    char area[256];
    KOVSysLogString text;
    text.Assign("Cannot rotate logfile '")
        .Append(target.m_pPath)
        .Append("': '")
        .Append(rotation.m_pBlocked ? rotation.m_pBlocked : "")
        .Append("': ")
        .Append(KOVSysReasonText(rotation.m_nReason, area, sizeof area))
        .Append(" - it grows past its size bound until the settings change");
    ReportToDevices(text, target.m_bQuiet);
}

int WriteBounded(const KOVSysLogfileTarget& target, bool clear, const char* tag, const char* body)
{
    Rotation rotation = {target.m_nBackups, 0, nullptr};
    const bool stopped = RotationStopped(target);
    const int reason = KOVSysLogfileWriteBounded(target.m_pPath, clear, tag, body,
                                                 target.m_nMaxSize, stopped ? nullptr : Rotate,
                                                 &rotation);
    if (rotation.m_nReason && rotation.m_nReason != EBUSY && rotation.m_nReason != ENOMEM)
        StopRotation(target, rotation);
    KOVSysMemFree(rotation.m_pBlocked);
    return reason;
}

// "stamp - letter - text" and a newline, each line of the text after its first indented by ten
// blanks, so that no line of a text can be read as a record of its own; a new heap block, null
// without memory.
char* UserRecord(const char* stamp, const char* letter, const char* text)
{
    static const char kIndent[] = "          ";
    const std::size_t indent = sizeof kIndent - 1;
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
            std::memcpy(at, kIndent, indent);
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
    g_fCapture(path, clear, record.Text());
}

}  // namespace

void KOVSysSetFileCapture(KOVSysFileCapture capture)
{
    g_fCapture = capture;
}

KOVSysFileCapture KOVSysGetFileCapture()
{
    return g_fCapture;
}

void KOVSysWriteLogfile(const KOVSysLogfileTarget& target, bool clear, const char* tag,
                        const char* body)
{
    const char* path = target.m_pPath;
    if (g_fCapture) {
        CaptureRecord(path, clear, tag, body);
        return;
    }
    const int reason = target.m_nMaxSize > 0 ? WriteBounded(target, clear, tag, body)
                                             : KOVSysLogfileWrite(path, clear, tag, body);
    if (!reason) {
        Remember(nullptr, 0);
        return;
    }
    if (AlreadyReported(path, reason))
        return;
    Remember(path, reason);
    ReportFailure(path, reason, target.m_bQuiet);
}

bool KOVSysWriteUserLog(const char* path, const char* stamp, const char* letter, const char* text)
{
    KOVSysLogString record;
    record.Adopt(UserRecord(stamp, letter, text));
    if (record.IsEmpty())
        return false;
    if (g_fCapture) {
        g_fCapture(path, false, record.Get());
        return true;
    }
    return KOVSysAppendText(path, record.Get());
}

bool KOVSysKeepDefaultLog(const char* path)
{
    return g_fCapture || KOVSysKeepAsBackup(path) == 0;
}

bool KOVSysClaimDefaultFile(const char* path)
{
    if (g_fCapture)
        return KOVSysAppendCheck(path) == 0;
    std::FILE* file = KOVSysAppendFileOpen(path, true);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}
