/*
 * Gives the tests a scratch directory, file helpers, child runs and capture of standard output.
 * Most of it rests on TempDir(), which makes one directory at its first call, remembers it in
 * g_sTempDir and has it removed at normal exit. RunChild and StdoutCapture send output to numbered
 * files there and read them back with ReadText once the writer is done. On Windows RunChild also
 * acts as the child's debugger to receive its debug strings; elsewhere it forks and takes standard
 * error for them. The shared counters and the redirected descriptor 1 have no locking.
 */
#include "KOVTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>

#  include "KOVDebuggee.h"
#else
#  include <fcntl.h>
#  include <pwd.h>
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>

#  include <csignal>
#endif

namespace fs = std::filesystem;

namespace KOVTest {

namespace {

// Empty until TempDir() has created the directory; TempDir() and RemoveTempDir() both read it.
std::string g_sTempDir;

// Runs from atexit. The error_code overload reports a failed removal without throwing, as an
// exception leaving an exit handler would end the process by std::terminate.
void RemoveTempDir()
{
    std::error_code ignored;
    fs::remove_all(g_sTempDir, ignored);
}

}  // namespace

char Separator()
{
#if defined(_WIN32)
    return '\\';
#else
    return '/';
#endif
}

std::string TempDir()
{
    if (g_sTempDir.empty()) {
        fs::path base = fs::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            std::ostringstream name;
            name << "kovtest_" << std::random_device{}() << "_" << attempt;
            fs::path dir = base / name.str();
            std::error_code error;
            // True only when this call made the directory. A name that already exists gives false,
            // so the next turn draws a new name and no two processes share a directory.
            if (fs::create_directory(dir, error)) {
                g_sTempDir = dir.string();
                break;
            }
        }
        std::atexit(RemoveTempDir);
    }
    return g_sTempDir;
}

std::string TempPath(const std::string& name)
{
    return TempDir() + Separator() + name;
}

// Text mode turns "\n" into CR LF on Windows, which ReadText undoes. An existing file is replaced;
// one that cannot be opened is silently left alone, so a test sees that only through its later
// checks.
void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

std::string ReadText(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return "";
    std::string text;
    char block[4096];
    // The count from fread decides what is appended, so null bytes in the file are kept; a count
    // of 0 ends the loop at the end of the file or at a read error.
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, count);
    std::fclose(file);
    return text;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// Takes a directory with its contents as well as a file; a path that does not exist is no error.
void Remove(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

// Creates missing parent directories too.
void MakeDir(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
}

std::string ChildResult::DebugText() const
{
    std::string text;
    for (const std::string& piece : m_aDebug)
        text += piece;
    return text;
}

#if defined(_WIN32)

std::string ProgramPath(const std::string& name)
{
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, length);
    // Cuts after the last separator, so C:\t\run.exe and the name "tool" give C:\t\tool.exe.
    // Without a separator npos + 1 is 0 and the directory part is empty.
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name + ".exe";
}

namespace {

// The quotes hold an argument with blanks, or an empty one, together in the single command line
// Windows passes; a"b becomes "a\"b".
std::string Quote(const std::string& arg)
{
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

HANDLE InheritableFile(const std::string& path)
{
    // The TRUE makes the handle inheritable; without it the child could not use the handle as its
    // standard output or error.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<EnvVar>& env, const std::string& dir)
{
    ChildResult result;
    static int s_nRun = 0;
    const std::string outPath = TempPath("child_out_" + std::to_string(++s_nRun));
    const std::string errPath = outPath + ".err";

    // The child inherits this process's environment, so change it around the start.
    struct Saved {
        // A variable's state before the change; with m_bWasSet false, restoring removes the
        // variable.
        std::string m_sName;
        std::string m_sValue;
        bool m_bWasSet;
    };
    std::vector<Saved> saved;
    for (const EnvVar& var : env) {
        char value[32768];
        DWORD length = GetEnvironmentVariableA(var.m_sName.c_str(), value, sizeof value);
        saved.push_back({var.m_sName, std::string(value, length), length > 0});
        SetEnvironmentVariableA(var.m_sName.c_str(), var.m_bUnset ? nullptr : var.m_sValue.c_str());
    }

    // CreateProcessA gets no separate program name below, so the program is found from the first
    // quoted item of this line.
    std::string commandLine = Quote(program);
    for (const std::string& arg : args)
        commandLine += " " + Quote(arg);
    HANDLE out = InheritableFile(outPath);
    HANDLE err = InheritableFile(errPath);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // The debug flag makes the calling thread the debugger, and debug events reach that thread
    // alone, so KOVFollowDebuggee has to run here and not on another thread. If the start fails,
    // m_nExit stays -1.
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS,
                       nullptr, dir.empty() ? nullptr : dir.c_str(), &startup, &process)) {
        result.m_nExit = static_cast<int>(
            KOVFollowDebuggee(process.hProcess, 1, [&result](const std::string& text) {
                result.m_aDebug.push_back(text);
            }));
        // The exit event comes before the process has fully ended; this waits for the end before
        // the output files are read.
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out);
    CloseHandle(err);

    // In reverse, so that a name changed twice gets its first saved value back.
    for (auto var = saved.rbegin(); var != saved.rend(); ++var)
        SetEnvironmentVariableA(var->m_sName.c_str(),
                                var->m_bWasSet ? var->m_sValue.c_str() : nullptr);
    result.m_sOut = ReadText(outPath);
    result.m_sErr = ReadText(errPath);
    return result;
}

void CloseDescriptor(int fd)
{
    _close(fd);
}

std::string UserName()
{
    // Room for 49 characters and the terminator; a longer name makes the call fail and gives "".
    char name[50];
    DWORD length = sizeof name;
    return GetUserNameA(name, &length) ? name : "";
}

bool LimitFileSize(long)
{
    return false;
}

namespace {
// These four wrappers give both platforms the same names, so StdoutCapture is written once.
int DupFd(int fd)
{
    return _dup(fd);
}
int Dup2Fd(int from, int to)
{
    return _dup2(from, to);
}
int OpenForCapture(const char* path)
{
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
}
int CloseFd(int fd)
{
    return _close(fd);
}
}  // namespace

#else

std::string ProgramPath(const std::string& name)
{
    std::error_code error;
    // The link leads to the running executable, so the program is looked for beside it whatever
    // the current directory is.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / name).string();
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<EnvVar>& env, const std::string& dir)
{
    ChildResult result;
    static int s_nRun = 0;
    const std::string outPath = TempPath("child_out_" + std::to_string(++s_nRun));
    const std::string errPath = outPath + ".err";
    // Empties the output buffers before the fork, so that the child's copy of them holds no
    // pending text.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // These changes touch the child's own environment, so nothing has to be restored in the
        // parent.
        for (const EnvVar& var : env) {
            if (var.m_bUnset)
                unsetenv(var.m_sName.c_str());
            else
                setenv(var.m_sName.c_str(), var.m_sValue.c_str(), 1);
        }
        // The child leaves by _exit, here with 126 and after a failed execv with 127, so that exit
        // handlers such as RemoveTempDir do not run in it and delete the parent's directory.
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // An exit with 3 gives 3, an end by signal 9 gives 128 + 9 = 137; a failed fork leaves -1.
    if (child > 0 && waitpid(child, &status, 0) == child)
        result.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.m_sOut = ReadText(outPath);
    result.m_sErr = ReadText(errPath);
    // The debugger channel of this platform is standard error.
    result.m_aDebug.push_back(result.m_sErr);
    return result;
}

void CloseDescriptor(int fd)
{
    close(fd);
}

std::string UserName()
{
    passwd* entry = getpwuid(geteuid());
    // Names over 49 characters count as none, the same bound as the Windows buffer sets.
    return entry && std::string(entry->pw_name).size() <= 49 ? entry->pw_name : "";
}

bool LimitFileSize(long bytes)
{
    // The default action of this signal ends the process; ignored, it lets the write return an
    // error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // Only the soft limit changes. The hard limit stays as it was, so a later call with a negative
    // size can raise the soft one back to it.
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

namespace {
int DupFd(int fd)
{
    return dup(fd);
}
int Dup2Fd(int from, int to)
{
    return dup2(from, to);
}
int OpenForCapture(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
}
int CloseFd(int fd)
{
    return close(fd);
}
}  // namespace

#endif

StdoutCapture::StdoutCapture() : m_nSaved(-1)
{
    static int s_nCapture = 0;
    m_sPath = TempPath("stdout_" + std::to_string(++s_nCapture));
    // Text buffered earlier must reach the old standard output before descriptor 1 changes, or it
    // would land in the capture.
    std::fflush(stdout);
    int file = OpenForCapture(m_sPath.c_str());
    // The old target is duplicated before Dup2Fd replaces it; afterwards descriptor 1 keeps the
    // file open, so the first descriptor can be closed.
    m_nSaved = DupFd(1);
    Dup2Fd(file, 1);
    CloseFd(file);
}

// Restores standard output when the test did not call Finish itself.
StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::string StdoutCapture::Finish()
{
    if (m_nSaved >= 0) {
        // Flushed while descriptor 1 still leads to the file, so that buffered text is captured.
        // Setting m_nSaved to -1 below makes a second call skip the restoring and just read the
        // file again.
        std::fflush(stdout);
        Dup2Fd(m_nSaved, 1);
        CloseFd(m_nSaved);
        m_nSaved = -1;
    }
    return ReadText(m_sPath);
}

}  // namespace KOVTest
