// The library's files: the log file writer and its failure notice, the user log, the
// default-named files, and the capture.
#include "KOVSysLogFile.h"

#include "KOVSysLogString.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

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

// The notice goes straight to the debugger channel and the console, shaped as a library
// notice: it is raised while a message is being written, which a message of its own would
// write again, and the log file it is about is no place for it.
void ReportFailure(const char* path, int reason, bool quiet)
{
    const char tag[] = "KOV-D-Sys ";
    const int indent = 10;
    char area[256];
    KOVSysLogString text;
    text.Assign("Cannot write to logfile '")
        .Append(path)
        .Append("': ")
        .Append(KOVSysReasonText(reason, area, sizeof area));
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
    const int reason = target.m_nMaxSize > 0
                           ? KOVSysLogfileWriteBounded(path, clear, tag, body, target.m_nMaxSize,
                                                       target.m_nBackups)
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
    if (g_fCapture) {
        KOVSysLogString record(stamp);
        record.Append(" - ").Append(letter).Append(" - ").Append(text).Append('\n');
        g_fCapture(path, false, record.Text());
        return true;
    }
    std::FILE* file = KOVSysAppendFileOpen(path, false);
    if (!file)
        return false;
    std::fprintf(file, "%s - %s - %s\n", stamp, letter, text);
    std::fclose(file);
    return true;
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
