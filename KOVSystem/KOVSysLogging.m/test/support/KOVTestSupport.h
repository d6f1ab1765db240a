// SPDX-License-Identifier: MIT
// Files, child processes and output capture for the tests, on both platforms.
#ifndef KOVTESTSUPPORT_H
#define KOVTESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace KOVTest {

// A directory of this process's own, created at the first call.
std::string TempDir();
// A path in TempDir(), with the platform's separator.
std::string TempPath(const std::string& name);
char Separator();

void WriteText(const std::string& path, const std::string& text);
// The bytes as they are, also on Windows, where a text-mode write would add a CR to every LF;
// append adds them at the end. Answers path.
std::string WriteBytes(const std::string& path, const std::string& bytes, bool append = false);
// The text of a file read in text mode; "" when it cannot be opened.
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// The size in bytes; -1 when the file is not there.
long long FileSize(const std::string& path);
void Remove(const std::string& path);
void MakeDir(const std::string& path);

// Closes one of this process's file descriptors (0, 1 and 2 included).
void CloseDescriptor(int fd);
// Limits the size of the files this process writes (a write beyond it fails instead of
// ending the process); a negative size lifts the limit. False where there is no such limit.
bool LimitFileSize(long bytes);

// The user name the library puts into its default file names ("" when it has none).
std::string UserName();

// A program beside the running one (".exe" added on Windows).
std::string ProgramPath(const std::string& name);

// An environment change for a child: a value, or unset.
struct EnvVar {
    std::string m_sName;
    std::string m_sValue;
    bool m_bUnset = false;
};
inline EnvVar Set(const std::string& name, const std::string& value)
{
    return {name, value, false};
}
inline EnvVar Unset(const std::string& name)
{
    return {name, "", true};
}

struct ChildResult {
    int m_nExit = -1;
    std::string m_sOut;                 // standard output, text mode
    std::string m_sErr;                 // standard error
    std::vector<std::string> m_aDebug;  // debugger-channel strings, one per call
    // The debugger channel as one text: its strings joined.
    std::string DebugText() const;
};

// Runs a program with the current environment changed by env and working directory dir
// ("" for the current one), and collects its output and its debugger-channel strings.
// On Windows the debugger channel is read by running the child as a debuggee; undebugged,
// no debugger-channel string is collected, and the child's unhandled exceptions reach its
// own filter (which Windows does not call in a debugged process).
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<EnvVar>& env, const std::string& dir = "",
                     bool debugged = true);

// kovlog beside the running program, run in TempDir(), so that log names print without a path.
ChildResult RunKovlog(const std::vector<std::string>& args);

// Runs the program once for each list of arguments, all at the same time, with the current
// environment changed by env, undebugged; waits for all and answers in the same order.
std::vector<ChildResult> RunChildrenTogether(const std::string& program,
                                             const std::vector<std::vector<std::string>>& args,
                                             const std::vector<EnvVar>& env);

// Makes count calls on each of threads threads, one call at a time: call gets the number of
// the call in the order they were made, so that what they log has one known order.
void CallInTurns(int threads, int count, const std::function<void(int)>& call);

// Captures what this process writes to standard output (stdio and file descriptor 1).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Stops capturing (once) and returns what was written.
    std::string Finish();

private:
    int m_nSaved;
    std::string m_sPath;
};

}  // namespace KOVTest

#endif
