#include "KOVSysPlatform.h"

#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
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

// Opened and closed for every message: an open handle would keep other processes from
// removing or renaming the file.
int KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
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

// The library keeps no per-thread state; g_SysLocalLog is built and destroyed by the C++
// runtime around this call.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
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
