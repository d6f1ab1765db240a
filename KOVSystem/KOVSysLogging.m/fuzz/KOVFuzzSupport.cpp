// SPDX-License-Identifier: MIT
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#if !defined(_WIN32)
#  include <fcntl.h>
#endif

namespace fs = std::filesystem;

namespace {

// Empty until Setup succeeds, which makes it both the mark that setup is done and the prefix every
// fenced path is held against.
std::string g_sDir;
std::string g_sLogfile;
std::string g_sUserLogfile;
// Read by Refused on each wrapped open; a Fence object sets and clears it.
bool g_bFenced = false;

void RemoveDir()
{
    // The error_code overload reports failure instead of throwing; an exception leaving an atexit
    // handler would end the process through std::terminate.
    std::error_code ignored;
    fs::remove_all(g_sDir, ignored);
}

void Truncate(const std::string& path)
{
    // Opening with "w" cuts the file to zero length, or creates it; a failed open is passed over.
    if (std::FILE* file = std::fopen(path.c_str(), "w"))
        std::fclose(file);
}

// Inside the directory and without a step up out of it.
bool IsInside(const char* path)
{
    const std::size_t length = g_sDir.size();
    // The separator test stops a sibling that merely shares the prefix: with "/tmp/kovfuzz_7_0"
    // (16 characters), "/tmp/kovfuzz_7_01/x" matches all 16 but has '1' next, so it is outside. A
    // null path is outside too, and so is any name containing "..", even "a..b".
    return path && std::strncmp(path, g_sDir.c_str(), length) == 0 &&
           (path[length] == '/' || path[length] == '\\') && !std::strstr(path, "..");
}

}  // namespace

#if !defined(_WIN32)
// The harnesses link with --wrap for each of these, so every file the library opens, by
// whichever call, passes the fence.
namespace {

bool Refused(const char* path)
{
    if (!g_bFenced || IsInside(path))
        return false;
    // The caller sees an ordinary permission failure, since the wrappers return the null or -1 of
    // a failed open along with this errno.
    errno = EACCES;
    return true;
}

int ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
}

}  // namespace

// The linker's --wrap sends calls of name to __wrap_name and resolves __real_name to the original
// function, so calling name itself in the body would recurse.
#  define KOVFUZZ_FENCE_FOPEN(name)                                                                \
    extern "C" std::FILE* __real_##name(const char* path, const char* mode);                       \
    extern "C" std::FILE* __wrap_##name(const char* path, const char* mode)                        \
    {                                                                                              \
      return Refused(path) ? nullptr : __real_##name(path, mode);                                  \
    }
#  define KOVFUZZ_FENCE_OPEN(name)                                                                 \
    extern "C" int __real_##name(const char* path, int flags, ...);                                \
    extern "C" int __wrap_##name(const char* path, int flags, ...)                                 \
    {                                                                                              \
      va_list args;                                                                                \
      va_start(args, flags);                                                                       \
      const int mode = ModeOf(flags, args);                                                        \
      va_end(args);                                                                                \
      return Refused(path) ? -1 : __real_##name(path, flags, mode);                                \
    }

// The 64-bit variants are symbols of their own, so each needs its own wrapper.
KOVFUZZ_FENCE_FOPEN(fopen)
KOVFUZZ_FENCE_FOPEN(fopen64)
KOVFUZZ_FENCE_OPEN(open)
KOVFUZZ_FENCE_OPEN(open64)

extern "C" int __real_openat(int dir, const char* path, int flags, ...);
// The path alone is judged, without dir: while the fence is up a relative name is refused,
// whatever directory it starts from.
extern "C" int __wrap_openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = ModeOf(flags, args);
    va_end(args);
    return Refused(path) ? -1 : __real_openat(dir, path, flags, mode);
}

extern "C" int __real_creat(const char* path, int mode);
extern "C" int __wrap_creat(const char* path, int mode)
{
    return Refused(path) ? -1 : __real_creat(path, mode);
}
#endif

namespace KOVFuzz {

void Setup()
{
    // Harnesses call this for every input; only the first call goes further.
    if (!g_sDir.empty())
        return;
    const fs::path base = fs::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        const fs::path dir = base / ("kovfuzz_" + std::to_string(std::random_device{}()) + "_" +
                                     std::to_string(attempt));
        std::error_code error;
        // True only when the directory was newly made, so a name already taken leads to another
        // attempt and two processes never share one.
        if (fs::create_directory(dir, error)) {
            g_sDir = dir.string();
            break;
        }
    }
    // Registered after g_sDir was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(RemoveDir);
    g_sLogfile = Path("fuzz.log");
    g_sUserLogfile = Path("fuzz_user.log");

    const std::string settings = Path("quiet.cfg");
    if (std::FILE* file = std::fopen(settings.c_str(), "w")) {
        std::fputs("quiet = 1\noutput = file\n", file);
        std::fclose(file);
    }
    KOVSysLogConfig::ParseCfgFile(settings.c_str());
    KOVSysLogConfig::SetLogfile(g_sLogfile.c_str());
    KOVSysLogConfig::SetUserLogfile(g_sUserLogfile.c_str());
}

const std::string& Dir()
{
    return g_sDir;
}

// Needs Setup first: with g_sDir still empty the result would lie in the root directory.
std::string Path(const std::string& name)
{
#if defined(_WIN32)
    return g_sDir + '\\' + name;
#else
    return g_sDir + '/' + name;
#endif
}

const std::string& Logfile()
{
    return g_sLogfile;
}

const std::string& UserLogfile()
{
    return g_sUserLogfile;
}

void AfterInput()
{
    // Taken before SetLogfile and SetUserLogfile below replace the names the input chose.
    const std::string named[] = {KOVSysLogConfig::GetLogfile(), KOVSysLogConfig::GetUserLogfile()};
    for (const std::string& name : named) {
        // The harness's own two logs stay, and a name outside the directory is never deleted.
        if (name != g_sLogfile && name != g_sUserLogfile && IsInside(name.c_str())) {
            std::error_code ignored;
            fs::remove(name, ignored);
        }
    }
    KOVSysLogConfig::SetLogfile(g_sLogfile.c_str());
    KOVSysLogConfig::SetUserLogfile(g_sUserLogfile.c_str());
    // A crashlog line leaves the harness's own handling of crashes alone.
    KOVSysLogConfig::EnableCrashLog(0);
    // A watchsettings line would read the input file again after the next input was written,
    // outside the fence.
    KOVSysLogConfig::ParseLine(nullptr, "watchsettings = 0");
    static unsigned s_nInputs = 0;
    // Empties the logs after inputs 256, 512 and so on. It happens here, between inputs, so the
    // growth check in kovfuzz_message.cpp never sees a file shrink.
    if (++s_nInputs % 256 == 0) {
        Truncate(g_sLogfile);
        Truncate(g_sUserLogfile);
    }
}

long FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // With -1 for a missing file, a log created by the first message still compares greater than
    // the size taken before it.
    return error ? -1 : static_cast<long>(size);
}

Fence::Fence()
{
    // A plain flag, not a count, so fences must not nest: the inner one's destructor would lift
    // the outer one's protection.
    g_bFenced = true;
}

Fence::~Fence()
{
    g_bFenced = false;
}

}  // namespace KOVFuzz
