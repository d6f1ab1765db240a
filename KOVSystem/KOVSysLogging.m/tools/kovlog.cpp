// SPDX-License-Identifier: MIT
// kovlog: shows what the logging library makes of a settings file.
//
// The library reads its settings file as soon as it is loaded, so a program that links it has
// read the default settings, and may have printed a notice, before main(). This program
// therefore does not link it: it checks its arguments and runs kovlog-probe, which does, with
// KOVLOGCFG naming a quiet, empty settings file; the probe then reads the file asked for
// exactly as the load would. For check, this program shows the probe's debugger channel (its
// standard error on POSIX, its OutputDebugStringA strings on Windows), which carries every
// notice of the library even when the settings say quiet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>

#  include "KOVDebuggee.h"
#else
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#ifndef KOVLOG_VERSION
#  define KOVLOG_VERSION "unknown"
#endif
#ifndef KOVLOG_PROBE_FROM_BIN
// ProbePath() joins this to the directory of the running program, so an overriding build has to
// give a path relative to that directory. With the default "." the second place tried is the same
// directory as the first.
#  define KOVLOG_PROBE_FROM_BIN "."
#endif

namespace {

// The exit statuses that the help text promises for the tool's own errors. 0 and 1 come from the
// probe as the command's answer, so a failure here must not use them.
const int kUsage = 2;
const int kFailure = 3;

// RunProbe() takes this variable out of the probe's environment, and AddSettingsArgs() hands its
// value over as --set instead.
const char kSettingsVariable[] = "KOVLOGSET";

// CommandHelp() cuts this text by its layout: "kovlog" at column 7 of a usage line, the command
// word at column 0 of its paragraph, nine spaces before each continuation line, and "Exit status
// 2:" at the start of the closing line. Text that breaks this layout drops out of the help for a
// single command.
const char kHelp[] =
    "Usage: kovlog check [--strict] [FILE]\n"
    "       kovlog explain [--config FILE] TYPE FRAMEWORK:MODULE:CLASS:FUNCTION\n"
    "       kovlog read [--follow [--idle N]] LOG...\n"
    "       kovlog grep [--type WORDS] [--source ITEMS] [--text REGEX] [--follow] LOG...\n"
    "       kovlog tree [--depth N] [--thread N] [--time] [--sort time] LOG...\n"
    "       kovlog html LOG... -o REPORT.html\n"
    "       kovlog trace LOG... -o TRACE.json\n"
    "       kovlog --help | --version\n"
    "\n"
    "check    Reads FILE (without FILE: the file the library looks for itself, KOVLOGCFG\n"
    "         or kovlog.cfg in the home directory) as an application reads it when it\n"
    "         loads the library, and prints every notice of that read, then the settings\n"
    "         it leaves, as the library's settings dump. No other settings file is read,\n"
    "         and no file is written: then it tells whether the log file and the user\n"
    "         log could be opened for appending, and warns of lines that the library\n"
    "         reads otherwise than they seem to mean. Exit status 0 when every line was\n"
    "         accepted, 1 when a line was not or no file was found; with --strict, 1\n"
    "         also for any warning. The lines of KOVLOGSET apply after the file's, as\n"
    "         in an application: check lists them and what they change.\n"
    "explain  Tells whether a message of TYPE from that source is emitted under the\n"
    "         settings of FILE (or of the library's own search), which setting decides,\n"
    "         and which devices it reaches, with the lines of KOVLOGSET applied after\n"
    "         the file's. Empty fields are empty names. TYPE is one of\n"
    "         error warning info timing debug enter leave module usererror userwarning\n"
    "         userinfo missing internal, or a display name such as Unserinfo, in any\n"
    "         letter case. Exit status 0 when the message is emitted, 1 when it is not.\n"
    "read     Prints every message of the log files as one line of JSON: log, log_line\n"
    "         (where it starts), type, tag, thread and time (when marked), framework,\n"
    "         module, class and function (when the context line was written), file and\n"
    "         line, depth (trace lines), text (unwrapped, without the indent). Types:\n"
    "         error warning info timing debug enter leave module usererror userwarning\n"
    "         userinfo missing notice unowned. Lines that are not part of a message are\n"
    "         reported on standard error with their line numbers and skipped. Exit\n"
    "         status 0, or 1 when lines were skipped.\n"
    "grep     Prints the messages that match, whole, as they stand in the file. --type\n"
    "         takes type words (as read prints them) separated by commas; --source takes\n"
    "         filter items as a settings file's select lines do (FRAMEWORK:MODULE:CLASS:\n"
    "         FUNCTION, ';' between items, '-' to deselect) and decides as the library\n"
    "         does, so a message without a context always passes; --text takes a regular\n"
    "         expression (see README) searched in the text. Exit status 0 when a message\n"
    "         matched, 1 when none did.\n"
    "tree     Prints the trace as an indented tree of scopes per thread, each with its\n"
    "         calls and the messages inside it by type; '!' marks a scope that holds an\n"
    "         error or a warning. --depth folds the levels below N, --thread shows one\n"
    "         thread only.\n"
    "html     Writes one self-contained page: the messages with filters by type and\n"
    "         source, a text search, the scope tree to fold and unfold, and charts.\n"
    "trace    Writes the scopes and messages in the Trace Event Format (JSON) that\n"
    "         Perfetto's UI (ui.perfetto.dev, Open trace file) and chrome://tracing\n"
    "         open: a track per thread, each scope a slice from its Enter to its Leave\n"
    "         line, each other message an instant event with its text, type, names and\n"
    "         location. A scope whose Leave line is missing ends at its thread's last\n"
    "         record, marked unfinished. Times come from the time stamps (timestamp = 1\n"
    "         or 2) and the durations of scopetime = 1; without stamps each thread's\n"
    "         scopes follow one another.\n"
    "\n"
    "LOG is a log file, '-' for standard input, or --rotated FILE for FILE's backups\n"
    "FILE.N ... FILE.1 and FILE, read as one log; several LOGs are read in their order.\n"
    "--follow reads on as the last file grows and rotates, as tail -F does; --idle N\n"
    "stops once nothing came for N seconds. tree --time adds each scope's total, self,\n"
    "mean and max time; --sort time puts the longest first.\n"
    "\n"
    "Exit status 2: a usage error; 3: the tool itself failed.\n";

// One command's part of kHelp: its usage line, its paragraph and the closing line.
std::string CommandHelp(const std::string& command)
{
    const std::string help = kHelp;
    std::string usage, paragraph;
    std::size_t at = 0;
    // Each round takes one line with its newline, so the pieces can be appended as they are. Text
    // after the last newline would not be seen.
    for (std::size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
        // The length compared is 7 for "kovlog ", the command and one space: 13 for check. Once
        // the usage line is found this test is skipped, which the blank line relies on, since
        // compare(7, ...) throws std::out_of_range on a line shorter than seven characters. A
        // command passed here therefore needs its usage line above the first blank line of kHelp.
        const std::string line = help.substr(at, end + 1 - at);
        // "Usage: kovlog check ..." or "       kovlog explain ...".
        if (usage.empty() && line.compare(7, command.size() + 8, "kovlog " + command + " ") == 0)
            usage = "Usage: " + line.substr(7);
        // The space after the command is part of the match, so a longer word with the same
        // beginning does not open the paragraph. The next command's line, or a blank one, ends it.
        const bool opens = line.compare(0, command.size() + 1, command + " ") == 0;
        if (opens || (!paragraph.empty() && line.compare(0, 9, "         ") == 0))
            paragraph += line;
        else if (!paragraph.empty())
            break;
    }
    // Searched from the end, so that the closing line is found even if a paragraph above were to
    // mention the same status.
    return usage + "\n" + paragraph + "\n" + help.substr(help.rfind("Exit status 2:"));
}

// Whether the command's arguments ask for its help.
bool AsksForHelp(int argc, char** argv)
{
    // Starts behind the command word. An exact --help counts wherever it stands, even as the value
    // of another option: grep --text --help shows the help.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

// Returns the exit status, so that a caller can report and leave in one statement.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kovlog: %s\nTry 'kovlog --help'.\n", message.c_str());
    return kUsage;
}

bool Readable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

std::string ProbeName()
{
#if defined(_WIN32)
    return "kovlog-probe.exe";
#else
    return "kovlog-probe";
#endif
}

// Beside this program (the build tree, Windows), else where the installation puts it.
std::string ProbePath()
{
#if defined(_WIN32)
    char self[MAX_PATH];
    // A path that does not fit makes the call return the full buffer size, and a failure returns
    // 0. Both leave dir empty instead of holding a cut path.
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, length < sizeof self ? length : 0);
#else
    char self[4096];
    // readlink() writes no terminating zero and returns -1 on failure, so the string is built from
    // the returned length alone. Without /proc, dir stays empty.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, length > 0 ? static_cast<std::size_t>(length) : 0);
#endif
    // Keeps the trailing separator: in "/opt/bin/kovlog" the last one is at 8, so nine characters
    // stay, "/opt/bin/". Without a separator npos + 1 wraps to 0 and the result is empty.
    dir = dir.substr(0, dir.find_last_of("\\/") + 1);
    const std::string beside = dir + ProbeName();
    if (Readable(beside))
        return beside;
    // This second place is not tested; if the probe is not there either, RunProbe() reports that
    // it cannot run it.
    return dir + KOVLOG_PROBE_FROM_BIN + "/" + ProbeName();
}

// The settings the probe's library reads at load: nothing but quiet.
class QuietSettings {
public:
    QuietSettings()
    {
#if defined(_WIN32)
        char dir[MAX_PATH];
        char name[MAX_PATH];
        // With 0 as its number the call picks an unused name and creates the file, so the name is
        // taken from here on.
        if (GetTempPathA(sizeof dir, dir) && GetTempFileNameA(dir, "kov", 0, name))
            m_sPath = name;
        std::FILE* file = m_sPath.empty() ? nullptr : std::fopen(m_sPath.c_str(), "w");
#else
        // An empty TMPDIR counts as unset; otherwise the file would be made in the root directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kovlog-XXXXXX";
        // mkstemp() replaces the six X in place, so it needs a writable copy that ends in a zero.
        // It also creates and opens the file in one step, so no other process can take the name in
        // between.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            m_sPath = name.data();
        std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
#endif
        if (file) {
            m_bOk = std::fputs("quiet = 1\n", file) >= 0;
            // fclose() stands first so that the file is closed even when the write failed. Its
            // result counts too, because buffered text may reach the disk only here, and a full
            // disk shows up only then.
            m_bOk = std::fclose(file) == 0 && m_bOk;
        }
    }
    // Run() keeps the object until RunProbe() has waited for the probe, so the file still exists
    // when the probe's library reads it at load.
    ~QuietSettings()
    {
        if (!m_sPath.empty())
            std::remove(m_sPath.c_str());
    }
    // A copy would remove the same file a second time, perhaps while the probe still needs it.
    QuietSettings(const QuietSettings&) = delete;
    QuietSettings& operator=(const QuietSettings&) = delete;

    // Stays false unless the file was created, written and closed; Run() starts no probe without
    // it.
    bool m_bOk = false;
    // Empty when no file was created. It is set before the writing, so that a file whose writing
    // failed is removed as well.
    std::string m_sPath;
};

#if defined(_WIN32)

// Quoted so that the child's runtime splits its command line back into these arguments.
std::string Quote(const std::string& arg)
{
    std::string quoted = "\"";
    // Backslashes are held back until the next character is known, because they are special only
    // in front of a quote.
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // In front of a quote each backslash is doubled and one more escapes the quote: one
        // backslash and a quote become three backslashes and a quote. In front of other characters
        // they stay as they are.
        quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        quoted += c;
    }
    quoted.append(slashes * 2, '\\');
    return quoted + "\"";
}

// A probe ended by an exception (an access violation, a stack overflow) says nothing itself.
DWORD ReportCrash(const std::vector<std::string>& args, DWORD exitCode)
{
    // Exception codes of error severity start at 0xC0000000, for example 0xC0000005 for an access
    // violation. Smaller values pass through as the probe's own exit status.
    if (exitCode < 0xC0000000u)
        return exitCode;
    std::fprintf(stderr, "kovlog: %s (for '%s') ended by exception 0x%08lx\n",
                 ProbeName().c_str(), args[0].c_str(), static_cast<unsigned long>(exitCode));
    return kFailure;
}

// Makes a copy that a child can inherit, as the standard handle itself may not be inheritable. The
// result is null when there is no such handle or the copy fails; the caller closes the others.
HANDLE Inheritable(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    return copy;
}

int RunProbe(const std::vector<std::string>& args, const std::string& quietCfg, bool showDebug)
{
    std::string commandLine = Quote(ProbePath());
    for (const std::string& arg : args)
        commandLine += " " + Quote(arg);
    // This changes the environment of kovlog itself, which the probe inherits because
    // CreateProcessA gets no environment block. AddSettingsArgs() must therefore have read both
    // variables before.
    SetEnvironmentVariableA("KOVLOGCFG", quietCfg.c_str());
    // The probe's read at load leaves the variable out; it applies it to the read it shows.
    SetEnvironmentVariableA(kSettingsVariable, nullptr);
    std::fflush(nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Stays the result when the process cannot be created.
    DWORD exitCode = kFailure;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                       showDebug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup,
                       &process)) {
        // A debugged process stands still at each debug event until its debugger lets it go on, so
        // the events have to be followed before the wait below; waiting alone would never end.
        if (showDebug)
            exitCode = KOVFollowDebuggee(process.hProcess, kFailure, [](const std::string& text) {
                // At once, so that it comes before what the probe prints itself.
                std::fputs(text.c_str(), stdout);
                std::fflush(stdout);
            });
        std::fflush(stdout);
        WaitForSingleObject(process.hProcess, INFINITE);
        if (!showDebug)
            GetExitCodeProcess(process.hProcess, &exitCode);
        exitCode = ReportCrash(args, exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        std::fprintf(stderr, "kovlog: cannot run %s\n", ProbePath().c_str());
    }
    // These are the copies from Inheritable(), not the standard handles of this process, which
    // stay open.
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (handle)
            CloseHandle(handle);
    return static_cast<int>(exitCode);
}

#else

int RunProbe(const std::vector<std::string>& args, const std::string& quietCfg, bool showDebug)
{
    const std::string probe = ProbePath();
    // Text still buffered here goes out before the probe writes to the same streams, and the
    // forked child gets no second copy of it.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Set in the child only, so the environment of kovlog itself stays as it was.
        setenv("KOVLOGCFG", quietCfg.c_str(), 1);
        // The probe's read at load leaves the variable out; it applies it to the read it shows.
        unsetenv(kSettingsVariable);
        // The debugger channel of this platform is standard error.
        if (showDebug)
            dup2(1, 2);
        // The pointers refer to strings in probe and args, which both outlive the execv() call.
        // The list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(probe.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(probe.c_str(), argv.data());
        std::fprintf(showDebug ? stdout : stderr, "kovlog: cannot run %s\n", probe.c_str());
        _exit(kFailure);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return kFailure;
    // A probe ended by a signal (a crash, the OOM killer) says nothing itself.
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "kovlog: %s (for '%s') ended by signal %d (%s)\n",
                     ProbeName().c_str(), args[0].c_str(), WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
    // An end by a signal has no exit status of its own and becomes 3, so it cannot pass for an
    // answer of 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailure;
}

#endif

// What KOVLOGCFG is for the read: the file named, else this process's own value; then the
// settings lines of KOVLOGSET, when it is set.
void AddSettingsArgs(std::vector<std::string>& args, const char* file)
{
    // Call this right after the command word is in args: the probe expects --cfg or --no-cfg as
    // its second argument and --set directly behind it. An empty KOVLOGCFG is still passed on as a
    // value, while an empty KOVLOGSET is left out.
    const char* value = file ? file : std::getenv("KOVLOGCFG");
    if (value) {
        args.push_back("--cfg");
        args.push_back(value);
    } else {
        // Has to be said outright, because in the probe KOVLOGCFG names the quiet file until the
        // probe removes it.
        args.push_back("--no-cfg");
    }
    const char* lines = std::getenv(kSettingsVariable);
    if (lines && *lines) {
        args.push_back("--set");
        args.push_back(lines);
    }
}

int Run(const std::vector<std::string>& args, bool showDebug)
{
    QuietSettings quiet;
    if (!quiet.m_bOk) {
        std::fprintf(stderr, "kovlog: cannot write a temporary file\n");
        return kFailure;
    }
    return RunProbe(args, quiet.m_sPath, showDebug);
}

int Check(int argc, char** argv)
{
    bool strict = false;
    const char* file = nullptr;
    // Options and the file may come in either order. A lone "-" is refused as an option, since
    // check does not read standard input.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strict") == 0)
            strict = true;
        else if (argv[i][0] == '-')
            return UsageError(std::string("unknown option '") + argv[i] + "'");
        else if (file)
            return UsageError("check takes at most one settings file");
        else
            file = argv[i];
    }
    std::vector<std::string> args = {"check"};
    AddSettingsArgs(args, file);
    // The probe accepts --strict only as the last argument, behind the settings arguments.
    if (strict)
        args.push_back("--strict");
    return Run(args, true);
}

int Explain(int argc, char** argv)
{
    int next = 2;
    const char* config = nullptr;
    // --config is recognised only directly behind the command word.
    if (next < argc && std::strcmp(argv[next], "--config") == 0) {
        if (next + 1 >= argc)
            return UsageError("--config needs a settings file");
        config = argv[next + 1];
        next += 2;
        // Tested here so that a wrong name is a usage error, status 2; check leaves a missing file
        // to the probe, which answers 1.
        if (!Readable(config))
            return UsageError(std::string("cannot read settings file '") + config + "'");
    }
    // Only the type is tested for a dash, so a source whose framework field begins with one gets
    // through.
    if (next < argc && argv[next][0] == '-' && argv[next][1] != '\0')
        return UsageError(std::string("unknown option '") + argv[next] + "'");
    // With --config FILE, argc is 6 and next is 4, which leaves exactly the type and the source.
    if (argc - next != 2)
        return UsageError("explain needs a message type and a source");
    std::vector<std::string> args = {"explain"};
    AddSettingsArgs(args, config);
    args.push_back(argv[next]);
    args.push_back(argv[next + 1]);
    return Run(args, false);
}

// The commands that read log files run in the probe, whose library decides grep --source.
bool IsLogCommand(const std::string& command)
{
    // A word added here also has to be known to KOVLogIsCommand(), or the probe takes its first
    // argument for --cfg or --no-cfg and ends with a usage status.
    return command == "read" || command == "grep" || command == "tree" || command == "html" ||
           command == "trace";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("a command is needed");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("kovlog %s\n", KOVLOG_VERSION);
        return 0;
    }
    // Answered before any command runs, so this help needs neither the probe nor a temporary file.
    if ((command == "check" || command == "explain" || IsLogCommand(command)) &&
        AsksForHelp(argc, argv)) {
        std::fputs(CommandHelp(command).c_str(), stdout);
        return 0;
    }
    if (command == "check")
        return Check(argc, argv);
    if (command == "explain")
        return Explain(argc, argv);
    // The command word goes along as args[0], which the probe dispatches on and the crash messages
    // print. The other arguments pass unchecked, and no settings arguments are added, as the probe
    // runs these commands before it looks for them.
    if (IsLogCommand(command))
        return Run(std::vector<std::string>(argv + 1, argv + argc), false);
    return UsageError("unknown command '" + command + "'");
}
