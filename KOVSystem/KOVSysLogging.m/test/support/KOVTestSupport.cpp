// SPDX-License-Identifier: MIT
#include "KOVTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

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

// Gives tests a private temporary directory, file helpers, child processes and a way to catch
// standard output. Child and captured output both go to numbered files in that directory and are
// read back as text once the writing is over. On each platform StartChild launches a program and
// FinishChild waits and collects, so RunChild does one after the other, while RunChildrenTogether
// starts the whole set before it waits for the first. This string is the shared state: empty until
// TempDir has made the directory, and read again at exit to remove it.
std::string g_sTempDir;

// Runs from atexit. The error_code overload reports a failed removal through ignored; an exception
// leaving an exit handler would terminate the process.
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
    // The check takes no lock, so the first call has to be over before several threads ask for
    // paths.
    if (g_sTempDir.empty()) {
        fs::path base = fs::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            std::ostringstream name;
            name << "kovtest_" << std::random_device{}() << "_" << attempt;
            fs::path dir = base / name.str();
            std::error_code error;
            // Answers false when the directory already exists, so one made by another process is
            // not taken over; the next round draws a new random number and a higher attempt.
            if (fs::create_directory(dir, error)) {
                g_sTempDir = dir.string();
                break;
            }
        }
        // Reached only by the call that made the directory, so the handler is registered once.
        std::atexit(RemoveTempDir);
    }
    return g_sTempDir;
}

// Each worker makes count calls, but the numbers come from one shared counter: 3 threads with a
// count of 2 give call the numbers 0 to 5, in rising order, whichever thread gets each.
void CallInTurns(int threads, int count, const std::function<void(int)>& call)
{
    std::mutex turn;
    int next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < count; ++i) {
                // Held during the call as well as the increment. Releasing it earlier would let a
                // later number overtake an earlier one inside call.
                std::lock_guard<std::mutex> lock(turn);
                call(next++);
            }
        });
    // The workers use turn, next and call by reference, so they must end before this function
    // returns.
    for (std::thread& worker : workers)
        worker.join();
}

std::string TempPath(const std::string& name)
{
    return TempDir() + Separator() + name;
}

// Replaces what the file held. Text mode makes CR LF of each LF on Windows, and fputs stops at the
// first zero byte; WriteBytes is for content where either matters. A file that cannot be opened is
// passed over silently.
void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// The path is answered even if the file could not be opened, so the call can stand directly in an
// argument list.
std::string WriteBytes(const std::string& path, const std::string& bytes, bool append)
{
    if (std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::string ReadText(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return "";
    std::string text;
    char block[4096];
    // The count is appended rather than a terminated string, so zero bytes in the file are kept.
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

long long FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

// A directory goes with everything in it, and a path that does not exist is no error.
void Remove(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

// Missing parent directories are made too.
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
    // Keeps the directory with its last separator: C:\t\a.exe and kovlog give C:\t\kovlog.exe.
    // Without a separator, npos + 1 wraps to 0 and the name stands alone.
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name + ".exe";
}

namespace {

// CreateProcessA takes one command line, so the quotes keep an argument with spaces together; a"b
// becomes "a\"b".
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
    // TRUE makes the handle inheritable; without it the child could not use the file as its
    // standard output or error.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The environment a child inherits, changed for the lifetime of the object.
class ChangedEnvironment {
public:
    explicit ChangedEnvironment(const std::vector<EnvVar>& env)
    {
        for (const EnvVar& var : env) {
            char value[32768];
            DWORD length = GetEnvironmentVariableA(var.m_sName.c_str(), value, sizeof value);
            // Saved before the change below. An empty value has length 0 like an absent one, so
            // both are put back by removing the name.
            m_aSaved.push_back({var.m_sName, std::string(value, length), length > 0});
            SetEnvironmentVariableA(var.m_sName.c_str(),
                                    var.m_bUnset ? nullptr : var.m_sValue.c_str());
        }
    }
    // In reverse, so that a name changed twice gets its first saved value back.
    ~ChangedEnvironment()
    {
        for (auto var = m_aSaved.rbegin(); var != m_aSaved.rend(); ++var)
            SetEnvironmentVariableA(var->m_sName.c_str(),
                                    var->m_bWasSet ? var->m_sValue.c_str() : nullptr);
    }

private:
    struct Saved {
        std::string m_sName;
        std::string m_sValue;
        bool m_bWasSet;
    };
    std::vector<Saved> m_aSaved;
};

// Holds raw handles and has no destructor: copies share them, and FinishChild closes them, so it
// must be called once for each started child.
struct StartedChild {
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
    bool m_bDebugged = false;
    HANDLE m_hOut = INVALID_HANDLE_VALUE;
    HANDLE m_hErr = INVALID_HANDLE_VALUE;
    std::string m_sOutPath;
    std::string m_sErrPath;
};

StartedChild StartChild(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, bool debugged)
{
    StartedChild child;
    // Numbers the output files, so that children running at the same time do not write into each
    // other's.
    static int s_nRun = 0;
    child.m_sOutPath = TempPath("child_out_" + std::to_string(++s_nRun));
    child.m_sErrPath = child.m_sOutPath + ".err";
    child.m_bDebugged = debugged;
    std::string commandLine = Quote(program);
    for (const std::string& arg : args)
        commandLine += " " + Quote(arg);
    child.m_hOut = InheritableFile(child.m_sOutPath);
    child.m_hErr = InheritableFile(child.m_sErrPath);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = child.m_hOut;
    startup.hStdError = child.m_hErr;
    // With no application name given, the program is the first quoted part of the command line.
    // TRUE passes on the inheritable handles, and the debug flag covers this child but not
    // processes it starts itself. On failure m_bStarted stays false and FinishChild answers exit
    // code -1.
    child.m_bStarted =
        CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                       debugged ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &startup, &child.m_Process) != 0;
    return child;
}

ChildResult FinishChild(StartedChild& child)
{
    ChildResult result;
    if (child.m_bStarted) {
        const HANDLE process = child.m_Process.hProcess;
        // A debugged child stands still at every debug event until it is continued, so the events
        // must be followed before the wait below, which would otherwise not end. Windows delivers
        // them only to the thread that started the child, so StartChild and FinishChild belong on
        // one thread.
        if (child.m_bDebugged)
            result.m_nExit =
                static_cast<int>(KOVFollowDebuggee(process, 1, [&result](const std::string& text) {
                    result.m_aDebug.push_back(text);
                }));
        WaitForSingleObject(process, INFINITE);
        DWORD exitCode = 1;
        if (!child.m_bDebugged && GetExitCodeProcess(process, &exitCode))
            result.m_nExit = static_cast<int>(exitCode);
        CloseHandle(process);
        CloseHandle(child.m_Process.hThread);
    }
    CloseHandle(child.m_hOut);
    CloseHandle(child.m_hErr);
    result.m_sOut = ReadText(child.m_sOutPath);
    result.m_sErr = ReadText(child.m_sErrPath);
    return result;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<EnvVar>& env, const std::string& dir, bool debugged)
{
    // The child inherits this process's environment, so change it around the start.
    ChangedEnvironment changed(env);
    StartedChild child = StartChild(program, args, dir, debugged);
    return FinishChild(child);
}

std::vector<ChildResult> RunChildrenTogether(const std::string& program,
                                             const std::vector<std::vector<std::string>>& args,
                                             const std::vector<EnvVar>& env)
{
    ChangedEnvironment changed(env);
    std::vector<StartedChild> children;
    // All are started before any is waited for. They run undebugged, because one debugger thread
    // would receive the events of all of them mixed.
    for (const std::vector<std::string>& childArgs : args)
        children.push_back(StartChild(program, childArgs, "", false));
    std::vector<ChildResult> results;
    for (StartedChild& child : children)
        results.push_back(FinishChild(child));
    return results;
}

void CloseDescriptor(int fd)
{
    _close(fd);
}

std::string UserName()
{
    // Room for 49 characters and the terminator; a longer name makes the call fail and gives "".
    // The other platform's version applies the same bound.
    char name[50];
    DWORD length = sizeof name;
    return GetUserNameA(name, &length) ? name : "";
}

bool LimitFileSize(long)
{
    return false;
}

namespace {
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
    // Text mode writes CR LF, which ReadText turns back into LF.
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
    // The link names the running executable whatever the working directory is. If it cannot be
    // read, the path is empty and the name alone is answered.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / name).string();
}

namespace {

struct StartedChild {
    // Also -1 when fork fails; FinishChild then skips the wait and leaves the exit code at -1.
    pid_t m_nPid = -1;
    std::string m_sOutPath;
    std::string m_sErrPath;
};

StartedChild StartChild(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<EnvVar>& env, const std::string& dir)
{
    StartedChild started;
    static int s_nRun = 0;
    started.m_sOutPath = TempPath("child_out_" + std::to_string(++s_nRun));
    started.m_sErrPath = started.m_sOutPath + ".err";
    // Empties the stdio buffers first, so that the child's copy of them holds no pending text.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Runs in the child, so the changes never touch this process's own environment and nothing
        // has to be restored.
        for (const EnvVar& var : env) {
            if (var.m_bUnset)
                unsetenv(var.m_sName.c_str());
            else
                setenv(var.m_sName.c_str(), var.m_sValue.c_str(), 1);
        }
        // Comes before execv, so a relative program path is looked up from dir. The test sees a
        // failure here as exit code 126.
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open(started.m_sOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(started.m_sErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        // The pointers lead into program and args, which outlive the call; execv needs the null at
        // the end to find where the list stops.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers inherited through fork;
        // exit would run RemoveTempDir and delete the parent's directory.
        _exit(127);
    }
    started.m_nPid = child;
    return started;
}

ChildResult FinishChild(const StartedChild& child)
{
    ChildResult result;
    int status = 0;
    if (child.m_nPid > 0 && waitpid(child.m_nPid, &status, 0) == child.m_nPid)
        result.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.m_sOut = ReadText(child.m_sOutPath);
    result.m_sErr = ReadText(child.m_sErrPath);
    // The debugger channel of this platform is standard error.
    result.m_aDebug.push_back(result.m_sErr);
    return result;
}

}  // namespace

// The unnamed flag has no effect here, since FinishChild fills m_aDebug from standard error either
// way.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<EnvVar>& env, const std::string& dir, bool)
{
    return FinishChild(StartChild(program, args, env, dir));
}

std::vector<ChildResult> RunChildrenTogether(const std::string& program,
                                             const std::vector<std::vector<std::string>>& args,
                                             const std::vector<EnvVar>& env)
{
    std::vector<StartedChild> children;
    for (const std::vector<std::string>& childArgs : args)
        children.push_back(StartChild(program, childArgs, env, ""));
    std::vector<ChildResult> results;
    for (const StartedChild& child : children)
        results.push_back(FinishChild(child));
    return results;
}

void CloseDescriptor(int fd)
{
    close(fd);
}

std::string UserName()
{
    passwd* entry = getpwuid(geteuid());
    return entry && std::string(entry->pw_name).size() <= 49 ? entry->pw_name : "";
}

bool LimitFileSize(long bytes)
{
    // The default action of this signal ends the process; ignored, it lets the write beyond the
    // limit fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // Only the soft limit changes. The hard one stays, so a later negative size can raise the soft
    // limit back to it without privileges. Children started meanwhile inherit the limit.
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
    // Text printed earlier must leave the buffer now, or it would end up in the capture file.
    std::fflush(stdout);
    int file = OpenForCapture(m_sPath.c_str());
    // Keeps the old standard output reachable before descriptor 1 is pointed at the file.
    // Descriptor 1 then holds the file open by itself, so the extra descriptor can go.
    m_nSaved = DupFd(1);
    Dup2Fd(file, 1);
    CloseFd(file);
}

StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::string StdoutCapture::Finish()
{
    // A descriptor of 0 or more means the capture is still on. Setting it to -1 below lets a
    // second call, or the destructor after Finish, merely read the file again.
    if (m_nSaved >= 0) {
        // Pushes buffered text into the file while descriptor 1 still leads there.
        std::fflush(stdout);
        Dup2Fd(m_nSaved, 1);
        CloseFd(m_nSaved);
        m_nSaved = -1;
    }
    return ReadText(m_sPath);
}

ChildResult RunKovlog(const std::vector<std::string>& args)
{
    return RunChild(ProgramPath("kovlog"), args, {}, TempDir());
}

}  // namespace KOVTest
