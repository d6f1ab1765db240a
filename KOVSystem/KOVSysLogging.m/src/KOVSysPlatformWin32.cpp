#include "KOVSysPlatform.h"

#include <windows.h>

#include <cstdlib>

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

std::FILE* KOVSysFileOpen(const char* path, const char* mode)
{
    // The C runtime of Windows refuses to open a directory as a file by itself.
    return std::fopen(path, mode);
}

// Opened and closed for every message: an open handle would keep other processes from
// removing or renaming the file.
bool KOVSysLogfileWrite(const char* path, bool clear, const char* tag, const char* body)
{
    std::FILE* file = KOVSysFileOpen(path, clear ? "w" : "a+");
    if (!file)
        return false;
    std::fputs(tag, file);
    std::fputs(body, file);
    std::fflush(file);
    std::fclose(file);
    return true;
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
