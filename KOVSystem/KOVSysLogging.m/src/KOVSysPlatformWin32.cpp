#include "KOVSysPlatform.h"

#include "KOVSysMemory.h"

#include <windows.h>

#include <process.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

char KOVSysPathSeparator()
{
    return '\\';
}

void KOVSysDebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

void KOVSysUserName(char* name, int size)
{
    char found[50];
    DWORD length = sizeof found;
    if (!GetUserNameA(found, &length))
        found[0] = '\0';
    std::snprintf(name, size, "%s", found);
}

void KOVSysHomeDirectory(char* dir, int size)
{
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    std::snprintf(dir, size, "%s\\%s", drive ? drive : "C:\\", path ? path : ".\\");
}

std::FILE* KOVSysSettingsFileOpen(const char* path)
{
    std::FILE* file = std::fopen(path, "r");
    struct _stat info;
    if (file && (_fstat(_fileno(file), &info) != 0 || !(info.st_mode & _S_IFREG))) {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

// The C runtime of Windows refuses to open a directory as a file by itself; the files of
// other users are kept apart by the permissions of the user's own temporary directory.
std::FILE* KOVSysAppendFileOpen(const char* path, bool)
{
    return std::fopen(path, "a+");
}

int KOVSysAppendCheck(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // An existing file is left as it is by opening it for appending.
        std::FILE* file = std::fopen(path, "a");
        if (!file)
            return errno ? errno : EACCES;
        std::fclose(file);
        return 0;
    }
    // A missing file could be created when its directory exists.
    std::string dir(path);
    const std::size_t separator = dir.find_last_of("\\/");
    dir = separator == std::string::npos ? std::string(".") : dir.substr(0, separator + 1);
    const DWORD dirAttributes = GetFileAttributesA(dir.c_str());
    if (dirAttributes == INVALID_FILE_ATTRIBUTES || !(dirAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOENT;
    return 0;
}

namespace {

// The log file the crash record goes to: the one written last.
char g_aCrashLogfile[MAX_PATH * 4];

void RememberCrashLogfile(const char* path)
{
    if (std::strcmp(g_aCrashLogfile, path) != 0)
        std::snprintf(g_aCrashLogfile, sizeof g_aCrashLogfile, "%s", path);
}

}  // namespace

// The file is opened by its name for every message: no notification to switch off.
bool g_bKOVSysNoChangeNotice = false;
long g_nKOVSysLogfileLookups = 0;

// Opened and closed for every message: an open handle would keep other processes from
// removing or renaming the file.
int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    RememberCrashLogfile(path);
    ++g_nKOVSysLogfileLookups;
    errno = 0;
    std::FILE* file = std::fopen(path, clear ? "w" : "a+");
    if (!file)
        return errno ? errno : EACCES;
    const bool written =
        std::fputs(tag, file) >= 0 && std::fputs(body, file) >= 0 && std::fflush(file) == 0;
    const int reason = written ? 0 : (errno ? errno : EIO);
    std::fclose(file);
    return reason;
}

const char* KOVSysReasonText(int reason, char* area, int size)
{
    if (strerror_s(area, size, reason) != 0)
        std::snprintf(area, size, "Unknown error");
    return area;
}

// Rotation of a size-bounded log file. The processes that write one file take a named mutex
// of that file around the size check, the renames and the write: the file is open only
// inside it, so no writer keeps a rename from happening.
namespace {

// The mutex of one log file, named by a hash of its full path in capitals (the names of a
// file system without case); kept while the name stays the same.
class RotationMutex {
public:
    HANDLE For(const char* path)
    {
        if (m_hMutex && std::strcmp(m_aPath, path) == 0)
            return m_hMutex;
        if (m_hMutex)
            CloseHandle(m_hMutex);
        std::snprintf(m_aPath, sizeof m_aPath, "%s", path);
        char full[MAX_PATH * 4];
        const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
        const char* name = length > 0 && length < sizeof full ? full : path;
        unsigned long long hash = 14695981039346656037ULL;
        for (const char* c = name; *c; ++c) {
            const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
            hash =
                (hash ^ static_cast<unsigned char>(upper == '/' ? '\\' : upper)) * 1099511628211ULL;
        }
        char mutexName[64];
        std::snprintf(mutexName, sizeof mutexName, "Local\\KOVSysLogRotation_%016llx", hash);
        m_hMutex = CreateMutexA(nullptr, FALSE, mutexName);
        return m_hMutex;
    }

private:
    HANDLE m_hMutex = nullptr;
    char m_aPath[MAX_PATH * 4] = {};
};

// Under the emission lock.
RotationMutex g_RotationMutex;

bool BackupName(char (&name)[MAX_PATH * 4], const char* path, int number)
{
    const int length = std::snprintf(name, sizeof name, "%s.%d", path, number);
    return length > 0 && static_cast<std::size_t>(length) < sizeof name;
}

// A handle on the file for renaming it, which keeps anyone from opening it in a way that
// would stop that until it is closed; null when it cannot be had.
HANDLE OpenForMove(const char* name)
{
    const HANDLE file =
        CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

// Whether a backup can be renamed or replaced now: it is missing, or nobody holds it open
// without sharing its deletion.
bool BackupMovable(const char* name)
{
    const HANDLE file = OpenForMove(name);
    if (file) {
        CloseHandle(file);
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// path.N-1 becomes path.N ... path becomes path.1. A file held open without delete sharing
// (a viewer, another program) can be neither renamed nor replaced; a rotation stopped that way
// halfway would lose backups and rotate nothing, and the next record would shift them again.
// So a rotation that meets such a file changes nothing: the record goes to the file as it is,
// and the next one tries again. The log file is held for its rename throughout.
void ShiftBackups(const char* path, int backups)
{
    if (backups == 0) {
        DeleteFileA(path);
        return;
    }
    char from[MAX_PATH * 4];
    char to[MAX_PATH * 4];
    if (!BackupName(to, path, 1))
        return;
    const HANDLE file = OpenForMove(path);
    if (!file)
        return;
    bool movable = true;
    for (int number = 1; movable && number <= backups; ++number)
        movable = BackupName(from, path, number) && BackupMovable(from);
    if (movable) {
        for (int number = backups - 1; number >= 1; --number)
            if (BackupName(from, path, number) && BackupName(to, path, number + 1))
                MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
        if (BackupName(to, path, 1))
            MoveFileExA(path, to, MOVEFILE_REPLACE_EXISTING);
    }
    CloseHandle(file);
}

// Bytes on disk: the text mode writes CR LF for each newline.
long long SizeOnDisk(const char* text)
{
    long long size = 0;
    for (; *text; ++text)
        size += *text == '\n' ? 2 : 1;
    return size;
}

long long FileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int KOVSysLogfileWriteBounded(const char* path, bool clear, const char* tag, const char* body,
                              long long maxSize, int backups)
{
    HANDLE mutex = g_RotationMutex.For(path);
    const DWORD waited = mutex ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
    // An owner that ended without letting go leaves the mutex abandoned, and ours.
    const bool locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    const long long size = clear ? 0 : FileSize(path);
    if (size > 0 && size + SizeOnDisk(tag) + SizeOnDisk(body) > maxSize)
        ShiftBackups(path, backups);
    const int reason = KOVSysLogfileWrite(path, clear, tag, body);
    if (locked)
        ReleaseMutex(mutex);
    return reason;
}

namespace {

std::atomic<bool> g_bOtherThreadsStopped{false};

}  // namespace

bool KOVSysOtherThreadsStopped()
{
    return g_bOtherThreadsStopped.load();
}

// The library's static objects are built and destroyed by the C++ runtime around this call
// (what a thread keeps is freed through the threads library's own thread-end callbacks). A
// detach with reserved set is the end of the process, after its other threads were stopped.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    if (reason == DLL_PROCESS_DETACH && reserved)
        g_bOtherThreadsStopped = true;
    return TRUE;
}

bool KOVSysGetLocalTime(KOVSysLocalTime& now)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    now = KOVSysLocalTime{local.wYear, local.wMonth,  local.wDay,    local.wDayOfWeek,
                          local.wHour, local.wMinute, local.wSecond, local.wMilliseconds};
    return true;
}

// The crash record. The filter runs after an exception that no handler took: the heap and the
// C runtime may be broken, so it formats into static areas and calls only the system.
namespace {

struct CrashRecord {
    bool m_bOn;
    char m_aTag[16];
    // The log file named when the record was switched on, for a crash before any message.
    char m_aLogfile[MAX_PATH * 4];
    LPTOP_LEVEL_EXCEPTION_FILTER m_pPrevious;
    char m_aText[8192];
    std::size_t m_nLength;
};

CrashRecord g_Crash;
LONG g_nCrashing = 0;

void CrashAppend(const char* text)
{
    while (*text && g_Crash.m_nLength + 1 < sizeof g_Crash.m_aText)
        g_Crash.m_aText[g_Crash.m_nLength++] = *text++;
    g_Crash.m_aText[g_Crash.m_nLength] = '\0';
}

void CrashAppendHex(DWORD_PTR value, int digits)
{
    char text[2 + 2 * sizeof value + 1] = "0x";
    for (int i = 0; i < digits; ++i)
        text[2 + i] = "0123456789ABCDEF"[(value >> (4 * (digits - 1 - i))) & 0xF];
    text[2 + digits] = '\0';
    CrashAppend(text);
}

const char* ExceptionName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW:
        return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    default:
        return "exception";
    }
}

// The exported function of module that begins nearest below address; null when none does.
const char* NearestExport(HMODULE module, DWORD_PTR address, DWORD_PTR* offset)
{
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0)
        return nullptr;
    const IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const DWORD* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const WORD* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const char* best = nullptr;
    DWORD_PTR bestStart = 0;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const DWORD_PTR start = reinterpret_cast<DWORD_PTR>(base) + functions[ordinals[i]];
        if (start <= address && start >= bestStart) {
            best = reinterpret_cast<const char*>(base + names[i]);
            bestStart = start;
        }
    }
    *offset = address - bestStart;
    return best;
}

// One frame: "#n 0x... module!function+0x..", the parts that can be found.
void AppendFrame(int number, DWORD_PTR address)
{
    const char index[] = {
        ' ', '#', static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10),
        ' ', '\0'};
    CrashAppend("         ");
    CrashAppend(index);
    CrashAppendHex(address, 2 * sizeof address);
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &module)) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(module, path, sizeof path);
        path[length < sizeof path ? length : sizeof path - 1] = '\0';
        const char* name = path;
        for (const char* c = path; *c; ++c)
            if (*c == '\\' || *c == '/')
                name = c + 1;
        CrashAppend(" ");
        CrashAppend(name);
        DWORD_PTR offset = 0;
        if (const char* function = NearestExport(module, address, &offset)) {
            CrashAppend("!");
            CrashAppend(function);
            CrashAppend("+");
            CrashAppendHex(offset, offset > 0xFFFF ? 8 : 4);
        }
    }
    CrashAppend("\n");
}

// The frames from the failing instruction outwards, by the chain of frame pointers while it
// stays inside this thread's stack.
void AppendBacktrace(const CONTEXT& context)
{
#if defined(_WIN64)
    DWORD_PTR pc = context.Rip;
    DWORD_PTR frame = context.Rbp;
#else
    DWORD_PTR pc = context.Eip;
    DWORD_PTR frame = context.Ebp;
#endif
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    AppendFrame(0, pc);
    for (int number = 1; number < 64; ++number) {
        if (frame < low || frame + 2 * sizeof(DWORD_PTR) > high || frame % sizeof(DWORD_PTR))
            break;
        const DWORD_PTR* links = reinterpret_cast<const DWORD_PTR*>(frame);
        if (links[1] == 0)
            break;
        AppendFrame(number, links[1]);
        if (links[0] <= frame)
            break;
        frame = links[0];
    }
}

// The log file is a text file: CR LF for every newline.
void WriteCrashLogfile(const char* tag, const char* text)
{
    const char* path = g_aCrashLogfile[0] ? g_aCrashLogfile : g_Crash.m_aLogfile;
    if (!path[0])
        return;
    HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const char* const parts[] = {tag, text};
    for (const char* part : parts) {
        for (const char* line = part; *line;) {
            const char* end = std::strchr(line, '\n');
            const DWORD length = static_cast<DWORD>(end ? end - line : std::strlen(line));
            DWORD written = 0;
            WriteFile(file, line, length, &written, nullptr);
            if (!end)
                break;
            WriteFile(file, "\r\n", 2, &written, nullptr);
            line = end + 1;
        }
    }
    CloseHandle(file);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info)
{
    if (InterlockedExchange(&g_nCrashing, 1) == 0) {
        const DWORD code = info->ExceptionRecord->ExceptionCode;
        g_Crash.m_nLength = 0;
        CrashAppend("Unhandled exception ");
        CrashAppendHex(code, 8);
        CrashAppend(" (");
        CrashAppend(ExceptionName(code));
        CrashAppend("): the process ends. Backtrace:\n");
        AppendBacktrace(*info->ContextRecord);
        OutputDebugStringA(g_Crash.m_aTag);
        OutputDebugStringA(g_Crash.m_aText);
        WriteCrashLogfile(g_Crash.m_aTag, g_Crash.m_aText);
    }
    // What the process would have done without the record.
    return g_Crash.m_pPrevious ? g_Crash.m_pPrevious(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag)
{
    std::snprintf(g_Crash.m_aTag, sizeof g_Crash.m_aTag, "%s", tag);
    std::snprintf(g_Crash.m_aLogfile, sizeof g_Crash.m_aLogfile, "%s", logfile ? logfile : "");
    if (on == g_Crash.m_bOn)
        return true;
    if (on)
        g_Crash.m_pPrevious = SetUnhandledExceptionFilter(CrashFilter);
    else
        SetUnhandledExceptionFilter(g_Crash.m_pPrevious);
    g_Crash.m_bOn = on;
    return true;
}

// The directory's changes as the system reports them, each with the name it concerns
// (ReadDirectoryChangesW, overlapped, so that a wake can end the wait).
struct KOVSysFileWatch {
    HANDLE m_hWake = nullptr;
    HANDLE m_hDir = INVALID_HANDLE_VALUE;
    OVERLAPPED m_Read = {};
    std::wstring m_sName;
    alignas(DWORD) char m_aReports[8192];
};

namespace {

const DWORD kWatchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                              FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

bool AskForReports(KOVSysFileWatch& watch)
{
    ResetEvent(watch.m_Read.hEvent);
    return ReadDirectoryChangesW(watch.m_hDir, watch.m_aReports, sizeof watch.m_aReports, FALSE,
                                 kWatchedChanges, nullptr, &watch.m_Read, nullptr) != 0;
}

void EndDirectoryWatch(KOVSysFileWatch& watch)
{
    if (watch.m_hDir == INVALID_HANDLE_VALUE)
        return;
    // The read may have been asked for by another thread (the watch is closed at the end).
    CancelIoEx(watch.m_hDir, &watch.m_Read);
    DWORD ignored;
    GetOverlappedResult(watch.m_hDir, &watch.m_Read, &ignored, TRUE);
    CloseHandle(watch.m_hDir);
    watch.m_hDir = INVALID_HANDLE_VALUE;
}

// Whether a report concerns the name; reports lost to a full buffer (none delivered) count.
bool ConcernsName(const KOVSysFileWatch& watch, DWORD bytes)
{
    if (bytes == 0)
        return true;
    for (DWORD at = 0; at < bytes;) {
        const FILE_NOTIFY_INFORMATION* report =
            reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch.m_aReports + at);
        const std::wstring name(report->FileName, report->FileNameLength / sizeof(WCHAR));
        if (CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()),
                                 watch.m_sName.c_str(), static_cast<int>(watch.m_sName.size()),
                                 TRUE) == CSTR_EQUAL)
            return true;
        if (!report->NextEntryOffset)
            break;
        at += report->NextEntryOffset;
    }
    return false;
}

std::wstring Wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    return wide;
}

}  // namespace

KOVSysFileWatch* KOVSysFileWatchOpen()
{
    KOVSysFileWatch* watch = KOVSysNew<KOVSysFileWatch>();
    if (!watch)
        return nullptr;
    watch->m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    watch->m_Read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!watch->m_hWake || !watch->m_Read.hEvent) {
        KOVSysFileWatchClose(watch);
        return nullptr;
    }
    return watch;
}

bool KOVSysFileWatchSet(KOVSysFileWatch* watch, const char* path)
{
    EndDirectoryWatch(*watch);
    if (!path)
        return true;
    const std::string full(path);
    const std::size_t separator = full.find_last_of("\\/");
    const std::string dir = separator == std::string::npos ? "." : full.substr(0, separator + 1);
    watch->m_sName = Wide(separator == std::string::npos ? full : full.substr(separator + 1));
    watch->m_hDir = CreateFileA(dir.c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                nullptr);
    if (watch->m_hDir == INVALID_HANDLE_VALUE)
        return false;
    if (!AskForReports(*watch)) {
        CloseHandle(watch->m_hDir);
        watch->m_hDir = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

KOVSysWatchEvent KOVSysFileWatchWait(KOVSysFileWatch* watch, int timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        const HANDLE handles[2] = {watch->m_hWake, watch->m_Read.hEvent};
        const DWORD count = watch->m_hDir != INVALID_HANDLE_VALUE ? 2 : 1;
        const ULONGLONG now = GetTickCount64();
        const DWORD timeout =
            timeoutMs < 0 ? INFINITE : now < end ? static_cast<DWORD>(end - now) : 0;
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (result == WAIT_OBJECT_0)
            return kKOVSysWatchWoken;
        if (result == WAIT_TIMEOUT)
            return kKOVSysWatchTimeout;
        DWORD bytes = 0;
        const bool read = result == WAIT_OBJECT_0 + 1 &&
                          GetOverlappedResult(watch->m_hDir, &watch->m_Read, &bytes, FALSE);
        const bool concerns = read && ConcernsName(*watch, bytes);
        if (!read || !AskForReports(*watch)) {
            EndDirectoryWatch(*watch);
            return kKOVSysWatchFailed;
        }
        if (concerns)
            return kKOVSysWatchChanged;
        // Another file of the directory changed (a log file beside it): the wait goes on.
    }
}

void KOVSysFileWatchWake(KOVSysFileWatch* watch)
{
    SetEvent(watch->m_hWake);
}

void KOVSysFileWatchClose(KOVSysFileWatch* watch)
{
    if (!watch)
        return;
    EndDirectoryWatch(*watch);
    if (watch->m_hWake)
        CloseHandle(watch->m_hWake);
    if (watch->m_Read.hEvent)
        CloseHandle(watch->m_Read.hEvent);
    KOVSysDelete(watch);
}

KOVSysFileStamp KOVSysFileStampOf(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return KOVSysFileStamp{0, 0, 0};
    auto join = [](DWORD high, DWORD low) {
        return (static_cast<unsigned long long>(high) << 32) | low;
    };
    // A file made anew (replaced by a rename) has a creation time of its own.
    return KOVSysFileStamp{
        join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime),
        static_cast<long long>(join(data.nFileSizeHigh, data.nFileSizeLow)),
        static_cast<long long>(
            join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime))};
}

struct KOVSysThread {
    HANDLE m_hThread;
    void (*m_pRun)(void*);
    void* m_pArgument;
};

namespace {

unsigned __stdcall RunThread(void* thread)
{
    const KOVSysThread& started = *static_cast<KOVSysThread*>(thread);
    started.m_pRun(started.m_pArgument);
    return 0;
}

}  // namespace

KOVSysThread* KOVSysThreadStart(void (*run)(void*), void* argument)
{
    KOVSysThread* thread = KOVSysNew<KOVSysThread>();
    if (!thread)
        return nullptr;
    thread->m_pRun = run;
    thread->m_pArgument = argument;
    // The library stays loaded while a thread of it may run: only the end of the process,
    // which stops the thread first, unloads it.
    HMODULE self;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&RunThread), &self)) {
        KOVSysDelete(thread);
        return nullptr;
    }
    thread->m_hThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunThread, thread, 0, nullptr));
    if (!thread->m_hThread) {
        KOVSysDelete(thread);
        return nullptr;
    }
    return thread;
}

void KOVSysThreadJoin(KOVSysThread* thread)
{
    if (!thread)
        return;
    WaitForSingleObject(thread->m_hThread, INFINITE);
    KOVSysThreadForget(thread);
}

void KOVSysThreadForget(KOVSysThread* thread)
{
    if (!thread)
        return;
    CloseHandle(thread->m_hThread);
    KOVSysDelete(thread);
}

bool KOVSysOnForkChild(void (*)())
{
    return true;
}
