#include "KOVSysPlatform.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

char KOVSysPathSeparator()
{
    return '/';
}

// Standard error is the usual stand-in for the system debug log; it is unbuffered.
void KOVSysDebugOutput(const char* text)
{
    std::fputs(text, stderr);
}

namespace {

const char* PasswordEntryField(bool wantHome, char* store, std::size_t storeSize)
{
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, store, storeSize, &found) != 0 || !found)
        return nullptr;
    return wantHome ? found->pw_dir : found->pw_name;
}

void CopyCut(char* to, int size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

}  // namespace

void KOVSysUserName(char* name, int size)
{
    char store[4096];
    const char* found = PasswordEntryField(false, store, sizeof store);
    if (!found || std::strlen(found) > 49)
        found = "";
    CopyCut(name, size, found);
}

void KOVSysHomeDirectory(char* dir, int size)
{
    const char* home = std::getenv("HOME");
    char store[4096];
    if (!home || !*home)
        home = PasswordEntryField(true, store, sizeof store);
    if (!home || !*home)
        home = ".";
    CopyCut(dir, size, home);
}

std::FILE* KOVSysFileOpen(const char* path, const char* mode)
{
    std::FILE* file = std::fopen(path, mode);
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
