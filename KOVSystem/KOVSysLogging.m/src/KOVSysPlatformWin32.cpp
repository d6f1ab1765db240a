// SPDX-License-Identifier: MIT
#include "KOVSysPlatform.h"

#include "KOVSysMemory.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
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

std::FILE* KOVSysReplaceFileOpen(const char* path)
{
    return std::fopen(path, "wb");
}

namespace {

// The volume and the index of the file a name leads to; false when there is none.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

KOVSysFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

long long KOVSysReadFileAt(const char* path, long long offset, char* data, std::size_t size)
{
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    const BOOL read = ReadFile(file, data, want, &got, &at);
    const bool atEnd = !read && GetLastError() == ERROR_HANDLE_EOF;
    CloseHandle(file);
    return read || atEnd ? static_cast<long long>(got) : -1;
}

bool KOVSysSameFile(const char* first, const char* second)
{
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION other;
    return FileIdentity(first, one) && FileIdentity(second, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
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

// The files of other users are kept apart by the permissions of the user's own temporary
// directory, as for every open.
int KOVSysKeepAsBackup(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0))
        return 0;
    char backup[MAX_PATH * 4];
    const int length = std::snprintf(backup, sizeof backup, "%s.1", path);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof backup)
        return ENAMETOOLONG;
    return MoveFileExA(path, backup, MOVEFILE_REPLACE_EXISTING) ? 0 : EACCES;
}

std::atomic<long> g_nKOVSysFileWrites(0);

namespace {

// Writes the block whole, in one call as long as the system takes it at once; 0 or the reason.
// written counts what reached the file.
int WriteOut(int fd, const char* bytes, std::size_t length, std::size_t& written)
{
    for (std::size_t at = 0; at < length;) {
        ++g_nKOVSysFileWrites;
        const int done = _write(fd, bytes + at, static_cast<unsigned>(length - at));
        if (done <= 0)
            return done < 0 && errno ? errno : EIO;
        at += static_cast<std::size_t>(done);
        written += static_cast<std::size_t>(done);
    }
    return 0;
}

// Bytes on disk: the text's newlines become CR LF.
std::size_t SizeOnDisk(const char* text)
{
    std::size_t size = 0;
    for (; *text; ++text)
        size += *text == '\n' ? 2 : 1;
    return size;
}

// Writes the texts as a text file holds them, CR LF for every newline, with one write of a
// block that holds them all; without memory for a block that large, in pieces. written counts
// what reached the file, of length bytes in all.
int WriteWhole(int fd, const char* const* parts, int count, std::size_t& written,
               std::size_t& length)
{
    length = 0;
    for (int i = 0; i < count; ++i)
        length += SizeOnDisk(parts[i]);
    char small[1024];
    char* block = length > sizeof small ? static_cast<char*>(KOVSysMemAlloc(length)) : nullptr;
    char* area = block ? block : small;
    const std::size_t size = block ? length : sizeof small;
    std::size_t filled = 0;
    int reason = 0;
    for (int i = 0; i < count && !reason; ++i) {
        for (const char* c = parts[i]; *c && !reason; ++c) {
            if (filled + 2 > size) {
                reason = WriteOut(fd, area, filled, written);
                filled = 0;
            }
            if (*c == '\n')
                area[filled++] = '\r';
            area[filled++] = *c;
        }
    }
    if (!reason)
        reason = WriteOut(fd, area, filled, written);
    KOVSysMemFree(block);
    return reason;
}

// Opens for appending in binary mode (the text's newlines are turned into CR LF beforehand, so
// that the record is written by one call); clear empties the file first.
int OpenForAppend(const char* path, bool clear)
{
    errno = 0;
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | (clear ? _O_TRUNC : _O_APPEND),
                         _S_IREAD | _S_IWRITE);
    if (fd < 0 && !errno)
        errno = EACCES;
    return fd;
}

}  // namespace

// An open handle would keep other processes from removing or renaming the file.
bool KOVSysLogfileStaysOpen()
{
    return false;
}

int KOVSysLogfileOpen(const char* path, bool clear, KOVSysFileIdentity* identity)
{
    const int fd = OpenForAppend(path, clear);
    BY_HANDLE_FILE_INFORMATION info;
    if (fd >= 0 && identity &&
        GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info))
        *identity = IdentityOf(info);
    return fd;
}

void KOVSysLogfileClose(int fd)
{
    _close(fd);
}

bool KOVSysNameLeadsTo(const char* path, const KOVSysFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!FileIdentity(path, info))
        return false;
    const KOVSysFileIdentity found = IdentityOf(info);
    return found.m_nVolume == identity.m_nVolume && found.m_nIndex == identity.m_nIndex;
}

int KOVSysLogfileWriteParts(int fd, const char* const* texts, int count, bool& cutShort)
{
    std::size_t written = 0;
    std::size_t length = 0;
    const int reason = WriteWhole(fd, texts, count, written, length);
    if (written > 0)
        cutShort = written < length;
    if (!reason)
        g_nKOVSysLogfileWritesMade.fetch_add(1, std::memory_order_release);
    return reason;
}

long long KOVSysLogfileSize(const char* path, int)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

long long KOVSysSizeInFile(const char* text)
{
    return static_cast<long long>(SizeOnDisk(text));
}

bool KOVSysAppendText(const char* path, const char* text)
{
    const int fd = OpenForAppend(path, false);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    std::size_t length = 0;
    WriteWhole(fd, &text, 1, written, length);
    _close(fd);
    return true;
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

// Under the log file's lock.
RotationMutex g_RotationMutex;

// A handle on the file for renaming it, which keeps anyone from opening it in a way that
// would stop that until it is closed; null when it cannot be had.
HANDLE OpenForMove(const char* name)
{
    const HANDLE file =
        CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

int ReasonOfError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    default:
        return EACCES;
    }
}

}  // namespace

// An owner that ended without letting go leaves the mutex abandoned, and ours.
bool KOVSysLogfileLock(const char* path, int)
{
    const HANDLE mutex = g_RotationMutex.For(path);
    const DWORD waited = mutex ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void KOVSysLogfileUnlock(const char* path, int)
{
    ReleaseMutex(g_RotationMutex.For(path));
}

// A log file that another program holds without delete sharing is not rotated now.
int KOVSysRenameHeld(const char* path, int (*rename)(const char* path, void* context),
                     void* context)
{
    const HANDLE held = OpenForMove(path);
    if (!held)
        return EBUSY;
    const int reason = rename(path, context);
    CloseHandle(held);
    return reason;
}

// The file is opened by its name for every record: there is nothing to watch.
bool KOVSysNameWatchStart(const char*, int)
{
    return false;
}

KOVSysNameReport KOVSysNameWatchCheck(const char*)
{
    return kKOVSysNameUnwatched;
}

bool KOVSysNameWatchCovers(const char*)
{
    return false;
}

void KOVSysNameWatchLeaveToParent() {}

int KOVSysRotationCheck(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ReasonOfError(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EISDIR;
    const HANDLE file = OpenForMove(path);
    if (!file)
        return ReasonOfError(GetLastError());
    CloseHandle(file);
    return 0;
}

int KOVSysRenameFile(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : ReasonOfError(GetLastError());
}

int KOVSysRemoveFile(const char* path)
{
    return DeleteFileA(path) ? 0 : ReasonOfError(GetLastError());
}

namespace {

std::atomic<bool> g_bOtherThreadsStopped{false};

}  // namespace

bool KOVSysOtherThreadsStopped()
{
    return g_bOtherThreadsStopped.load();
}

std::uintptr_t KOVSysThisThread()
{
    return GetCurrentThreadId();
}

void KOVSysSleepMilliseconds(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}

// Windows makes no process by fork.
bool KOVSysOnFork(void (*)(), void (*)(), void (*)())
{
    return true;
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

// The system's precise time counts 100-nanosecond ticks since 1601, in UTC; the local time is
// turned from the whole seconds.
const ULONGLONG kTicksPerSecond = 10000000;

bool KOVSysGetWallTime(KOVSysWallTime& now)
{
    FILETIME utc;
    GetSystemTimePreciseAsFileTime(&utc);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    now = {static_cast<long long>(ticks / kTicksPerSecond),
           static_cast<int>((ticks % kTicksPerSecond) / 10)};
    return true;
}

bool KOVSysLocalTimeOf(const KOVSysWallTime& wall, KOVSysLocalTime& local)
{
    const ULONGLONG ticks = static_cast<ULONGLONG>(wall.m_nSeconds) * kTicksPerSecond;
    FILETIME utc = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    FILETIME localFile;
    SYSTEMTIME broken;
    if (!FileTimeToLocalFileTime(&utc, &localFile) || !FileTimeToSystemTime(&localFile, &broken))
        return false;
    local = KOVSysLocalTime{
        broken.wYear,       broken.wMonth,  broken.wDay,    broken.wDayOfWeek,
        broken.wHour,       broken.wMinute, broken.wSecond, wall.m_nMicrosecond / 1000,
        wall.m_nMicrosecond};
    return true;
}

long long KOVSysMonotonicNanoseconds()
{
    static const long long s_nFrequency = [] {
        LARGE_INTEGER frequency;
        return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0LL;
    }();
    LARGE_INTEGER count;
    if (!s_nFrequency || !QueryPerformanceCounter(&count))
        return 0;
    // In two parts, so that the product cannot overflow however long the system runs.
    const long long seconds = count.QuadPart / s_nFrequency;
    const long long rest = count.QuadPart % s_nFrequency;
    return seconds * 1000000000LL + rest * 1000000000LL / s_nFrequency;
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
    KOVSysCrashLock m_Lock;
    char m_aText[8192];
    std::size_t m_nLength;
    // The tag and the text as the log file has them, with CR LF: one write.
    char m_aFileText[2 * sizeof m_aText + 2 * sizeof m_aTag];
};

CrashRecord g_Crash;
// The thread whose record is under way (0: none), and the exception it records.
LONG g_nCrashingThread = 0;
DWORD g_nCrashCode = 0;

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

// The log file is a text file: CR LF for every newline. Answers the length.
DWORD FormatCrashFileText()
{
    DWORD length = 0;
    const char* const parts[] = {g_Crash.m_aTag, g_Crash.m_aText};
    for (const char* part : parts)
        for (const char* c = part; *c; ++c) {
            if (*c == '\n')
                g_Crash.m_aFileText[length++] = '\r';
            g_Crash.m_aFileText[length++] = *c;
        }
    return length;
}

// The messages drained before the record go to its log file.
HANDLE g_hDrainFile = INVALID_HANDLE_VALUE;

void AppendDrained(const char* text, std::size_t length)
{
    DWORD written = 0;
    WriteFile(g_hDrainFile, text, static_cast<DWORD>(length), &written, nullptr);
}

// The whole record in one write, after the drained messages.
void WriteCrashLogfile()
{
    const char* last = g_KOVSysLogfileHeld.m_aPath;
    const char* path = last[0] ? last : g_Crash.m_aLogfile;
    if (!path[0])
        return;
    HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (g_Crash.m_Lock.m_pDrain) {
        g_hDrainFile = file;
        g_Crash.m_Lock.m_pDrain(AppendDrained);
    }
    const DWORD length = FormatCrashFileText();
    DWORD written = 0;
    WriteFile(file, g_Crash.m_aFileText, length, &written, nullptr);
    CloseHandle(file);
}

// Makes the record this thread's. A thread that fails while another writes its record waits
// until that is done; a failure on the thread that writes one is a failure of the filter
// itself, which ends the process at once as the exception recorded ends it.
void ClaimRecord(DWORD code)
{
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (LONG holder; (holder = InterlockedCompareExchange(&g_nCrashingThread, self, 0)) != 0;) {
        if (holder == self)
            TerminateProcess(GetCurrentProcess(), g_nCrashCode);
        Sleep(10);
    }
    g_nCrashCode = code;
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    ClaimRecord(code);
    g_Crash.m_nLength = 0;
    CrashAppend("Unhandled exception ");
    CrashAppendHex(code, 8);
    CrashAppend(" (");
    CrashAppend(ExceptionName(code));
    // Every program has an earlier filter (the C runtime's), which lets the process go on only
    // for a signal handler of the application: the line keeps its words.
    CrashAppend("): the process ends. Backtrace:\n");
    AppendBacktrace(*info->ContextRecord);
    // Under the emission lock and the log file's lock when they can be had, so that the record
    // lands between messages.
    const bool held = g_Crash.m_Lock.m_pHold && g_Crash.m_Lock.m_pHold();
    OutputDebugStringA(g_Crash.m_aTag);
    OutputDebugStringA(g_Crash.m_aText);
    WriteCrashLogfile();
    if (held)
        g_Crash.m_Lock.m_pRelease();
    InterlockedExchange(&g_nCrashingThread, 0);
    // What the process would have done without the record; an earlier filter may go on.
    return g_Crash.m_pPrevious ? g_Crash.m_pPrevious(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool KOVSysCrashRecordSet(bool on, const char* logfile, const char* tag, KOVSysCrashLock lock)
{
    std::snprintf(g_Crash.m_aTag, sizeof g_Crash.m_aTag, "%s", tag);
    std::snprintf(g_Crash.m_aLogfile, sizeof g_Crash.m_aLogfile, "%s", logfile ? logfile : "");
    g_Crash.m_Lock = lock;
    if (on == g_Crash.m_bOn)
        return true;
    if (on)
        g_Crash.m_pPrevious = SetUnhandledExceptionFilter(CrashFilter);
    else
        SetUnhandledExceptionFilter(g_Crash.m_pPrevious);
    g_Crash.m_bOn = on;
    return true;
}

// The system runs the filter of a thread whose stack overflowed in the stack's own guard
// region, which the filter's static areas leave enough.
void* KOVSysCrashStackGive()
{
    return nullptr;
}

void KOVSysCrashStackTake(void*) {}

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
