// SPDX-License-Identifier: MIT
// Benchmarks of KOVSysLogging against spdlog, glog and log4cplus and against the floors of
// each workload. Every workload logs one int with a short format, through the shared library
// and its public interface only. Run through scripts/bench, which sets KOVLOGCFG to the
// settings file beside this program (the defaults, notices off the console).
#include "KOVSysLog.h"
#include "KOVSysLogMacros.h"

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/nullappender.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

using C = KOVSysLogConfig;

// Set once in main before any benchmark runs and only read afterwards. The loggers below take
// their file paths from it on first use, so it must be filled in before any of them is called.
std::string g_sDir;

std::string BenchPath(const char* name)
{
    return g_sDir + "/" + name;
}

// A module context for the messages; its Module-loaded line is off.
KOVSysLocalLog& Context()
{
    // Built on the first call and then shared by every benchmark and thread here; the language
    // lets one thread construct a local static while the others wait.
    static KOVSysLocalLog s_Context("Bench", "KOVSysLogBench");
    return s_Context;
}

// Every type and device off, no file: the state each workload starts from.
void QuietLibrary()
{
    // Both loops walk the enum values from 0 up to the end marker, so a type or device added
    // before that marker is switched off too.
    for (int type = 0; type < C::eLast; ++type)
        C::EnableMessageType(static_cast<C::eMessageType>(type), 0);
    for (int dev = 0; dev < C::eLastDev; ++dev)
        C::EnableOut(static_cast<C::eOutDevice>(dev), 0);
    C::SetLogfile("");
}

// Readies the library for one file workload. Google Benchmark may call a benchmark function
// several times while it looks for an iteration count, and each call comes through here and begins
// again without the earlier file.
void LibraryToFile(const char* name, bool scopes)
{
    // Settings are global to the process, so whatever an earlier benchmark switched on is cleared
    // before the few switches needed here are set.
    QuietLibrary();
    const std::string path = BenchPath(name);
    std::remove(path.c_str());
    C::SetLogfile(path.c_str());
    C::EnableOut(C::eFile, 1);
    C::EnableMessageType(C::eInfo, 1);
    if (scopes) {
        C::EnableMessageType(C::eEnter, 1);
        C::EnableMessageType(C::eLeave, 1);
    }
}

// A stream buffer that takes every character and keeps none.
class NullBuffer : public std::streambuf {
protected:
    // Handing the character back reports success; returning eof would mark the stream as failed.
    int overflow(int c) override { return c; }
    // Claims all n characters as written, since a smaller count would make the stream record an
    // error and skip its later output.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One logger serves both the disabled and the formatting benchmark: at level info a debug call is
// dropped and an info call goes through. The sink is the _st kind, which takes no lock, so only
// single-threaded benchmarks may use it.
std::shared_ptr<spdlog::logger> SpdlogNull()
{
    static auto s_Logger = [] {
        auto logger = std::make_shared<spdlog::logger>(
            "null", std::make_shared<spdlog::sinks::null_sink_st>());
        logger->set_level(spdlog::level::info);
        return logger;
    }();
    return s_Logger;
}

std::shared_ptr<spdlog::logger> SpdlogOstream()
{
    // The sink keeps a reference to the stream and the stream a pointer to the buffer, so both are
    // static and declared before the logger. Statics are destroyed in reverse order, which keeps
    // each one alive for as long as its user.
    static NullBuffer s_Buffer;
    static std::ostream s_Stream(&s_Buffer);
    static auto s_Logger = [] {
        auto logger = std::make_shared<spdlog::logger>(
            "ostream", std::make_shared<spdlog::sinks::ostream_sink_st>(s_Stream));
        logger->set_level(spdlog::level::info);
        return logger;
    }();
    return s_Logger;
}

std::shared_ptr<spdlog::logger> SpdlogFile()
{
    // The file is opened and truncated only on the first call; later runs go on appending through
    // the same open sink.
    static auto s_Logger = [] {
        auto logger = std::make_shared<spdlog::logger>(
            "file",
            std::make_shared<spdlog::sinks::basic_file_sink_st>(BenchPath("spdlog.log"), true));
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::trace);  // flushed after every message
        return logger;
    }();
    return s_Logger;
}

log4cplus::Logger Log4cplusNull()
{
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("null"));
    // getInstance returns the same logger for the same name, so this test makes the setup happen
    // once. Without it each call would attach one more appender, and a message would be handled
    // several times.
    if (logger.getAllAppenders().empty()) {
        logger.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
        // Keeps the events from also travelling up to the appenders of the root logger, which
        // would add their cost to the figure.
        logger.setAdditivity(false);
        logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    }
    return logger;
}

log4cplus::Logger Log4cplusFile()
{
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("file"));
    // Guards the file as well as the appender count: a second FileAppender would open and truncate
    // the same log again.
    if (logger.getAllAppenders().empty()) {
        // Immediate flush: every message is written out before the call returns.
        logger.addAppender(log4cplus::SharedAppenderPtr(
            new log4cplus::FileAppender(BenchPath("log4cplus.log"), std::ios_base::trunc, true)));
        logger.setAdditivity(false);
        logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    }
    return logger;
}

// ---------------------------------------------------------------- disabled statements

void Disabled_KOV_Macro(benchmark::State& state)
{
    QuietLibrary();
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    // Makes the final count count as used, so the compiler cannot discard the increments.
    benchmark::DoNotOptimize(i);
}
BENCHMARK(Disabled_KOV_Macro);

void Disabled_KOV_Stream(benchmark::State& state)
{
    QuietLibrary();
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_STREAM(C::eInfo, Context()) << "value " << ++i;
    benchmark::DoNotOptimize(i);
}
BENCHMARK(Disabled_KOV_Stream);

// Type on, devices off: the count decides; nine statements of ten write nothing.
void EveryTenth_KOV_DevicesOff(benchmark::State& state)
{
    QuietLibrary();
    C::EnableMessageType(C::eInfo, 1);
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG_EVERY_N(10, C::eInfo, Context(), "value %d\n", ++i);
    C::EnableMessageType(C::eInfo, 0);
    benchmark::DoNotOptimize(i);
}
BENCHMARK(EveryTenth_KOV_DevicesOff);

// Builds the message object directly instead of through the macro. The temporary lives for one
// statement, so its construction, the AddF call and its destruction are all timed, and ++i is
// evaluated on every pass although the type is off.
void Disabled_KOV_Msg(benchmark::State& state)
{
    QuietLibrary();
    int i = 0;
    for (auto _ : state)
        KOVSysLogMsg(__FILE__, __LINE__, C::eInfo, Context()).AddF("value %d\n", ++i);
}
BENCHMARK(Disabled_KOV_Msg);

// The scope lasts until this function returns, so one call covers both its entry and its exit.
void ScopedWork(int& i)
{
    KOVSYSLOG_SCOPE("Bench", "KOVSysLogBench");
    benchmark::DoNotOptimize(++i);
}

void Disabled_KOV_Scope(benchmark::State& state)
{
    QuietLibrary();
    int i = 0;
    for (auto _ : state)
        ScopedWork(i);
}
BENCHMARK(Disabled_KOV_Scope);

void Disabled_spdlog(benchmark::State& state)
{
    // debug is an ordinary function, so ++i is evaluated before the level turns the message away.
    // The VLOG and LOG4CPLUS_DEBUG statements below skip their arguments when off, and there i
    // stays 0.
    auto logger = SpdlogNull();
    int i = 0;
    for (auto _ : state)
        logger->debug("value {}", ++i);
    benchmark::DoNotOptimize(i);
}
BENCHMARK(Disabled_spdlog);

void Disabled_glog_VLOG(benchmark::State& state)
{
    // VLOG(1) writes only at verbosity 1 or higher, so 0 switches it off.
    FLAGS_v = 0;
    int i = 0;
    for (auto _ : state)
        VLOG(1) << "value " << ++i;
    benchmark::DoNotOptimize(i);
}
BENCHMARK(Disabled_glog_VLOG);

void Disabled_log4cplus(benchmark::State& state)
{
    log4cplus::Logger logger = Log4cplusNull();
    int i = 0;
    for (auto _ : state)
        LOG4CPLUS_DEBUG(logger, "value " << ++i);
    benchmark::DoNotOptimize(i);
}
BENCHMARK(Disabled_log4cplus);

// Nothing here sets it, so the branch that tests it is never taken.
int g_nFlag = 0;

void Disabled_Floor_Flag(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        // Together with the ClobberMemory below this forces a fresh load and test of the flag on
        // each pass. Otherwise the compiler could see that it stays 0 and remove the whole body.
        benchmark::DoNotOptimize(g_nFlag);
        if (g_nFlag)
            std::printf("value %d\n", ++i);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Disabled_Floor_Flag);

// What a message object cannot do without: a 500-byte block for its text and a copy of the
// file name.
void Disabled_Floor_Alloc500CopyName(benchmark::State& state)
{
    for (auto _ : state) {
        char* block = static_cast<char*>(std::malloc(500));
        char* name = strdup(__FILE__);
        // The pointers have to escape, because a compiler may remove a malloc and free pair whose
        // block nobody looks at.
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(name);
        std::free(name);
        std::free(block);
    }
}
BENCHMARK(Disabled_Floor_Alloc500CopyName);

// ---------------------------------------------------------------- enabled, to a log file

void File_KOV(benchmark::State& state)
{
    LibraryToFile("kov.log", false);
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    // Switches the file off again, so that later benchmarks do not write to it.
    QuietLibrary();
}
BENCHMARK(File_KOV);

void File_spdlog(benchmark::State& state)
{
    auto logger = SpdlogFile();
    int i = 0;
    for (auto _ : state)
        logger->info("value {}", ++i);
}
BENCHMARK(File_spdlog);

void File_glog(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        LOG(INFO) << "value " << ++i;
}
BENCHMARK(File_glog);

void File_log4cplus(benchmark::State& state)
{
    log4cplus::Logger logger = Log4cplusFile();
    int i = 0;
    for (auto _ : state)
        LOG4CPLUS_INFO(logger, "value " << ++i);
}
BENCHMARK(File_log4cplus);

void File_Floor_Write(benchmark::State& state)
{
    const std::string path = BenchPath("write.log");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    char line[64];
    int i = 0;
    for (auto _ : state) {
        // The returned length leaves out the terminating zero, so write sends just the text:
        // "value 1" and its newline are 8 bytes.
        int length = std::snprintf(line, sizeof line, "value %d\n", ++i);
        benchmark::DoNotOptimize(write(fd, line, length));
    }
    close(fd);
}
BENCHMARK(File_Floor_Write);

// The floor of File_KOV: one write(2) of the bytes the library's line holds for the same
// message, its tag and all.
void File_Floor_WriteOurLine(benchmark::State& state)
{
    const std::string path = BenchPath("kov_line.log");
    LibraryToFile("kov_line.log", false);
    // Lets the library write one sample record, which is then cut into the text before and after
    // the number.
    KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", 1);
    QuietLibrary();
    char written[256] = {};
    int fd = open(path.c_str(), O_RDONLY);
    // Reads at most 255 bytes into the zeroed 256, so the text is terminated whatever its length.
    benchmark::DoNotOptimize(read(fd, written, sizeof written - 1));
    close(fd);
    const std::string record = written;
    // Skips the six characters of "value " to reach the digit. With a record of "ab", newline, "cd
    // value 1", newline, the match is at 6 and number is 12; the newline before it is at 2, so
    // start is 3, before is "cd value " and after is the last newline.
    const std::size_t number = record.rfind("value 1") + 6;
    const std::size_t newline = record.rfind('\n', number);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string before = record.substr(start, number - start);
    const std::string after = record.substr(number + 1);

    // The sample is already in memory, so the same file can be emptied and reused for the timed
    // writes.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    char line[256];
    int i = 0;
    for (auto _ : state) {
        int length = std::snprintf(line, sizeof line, "%s%d%s", before.c_str(), ++i, after.c_str());
        benchmark::DoNotOptimize(write(fd, line, length));
    }
    close(fd);
}
BENCHMARK(File_Floor_WriteOurLine);

void File_Floor_OpenWriteClose(benchmark::State& state)
{
    const std::string path = BenchPath("owc.log");
    std::remove(path.c_str());
    char line[64];
    int i = 0;
    for (auto _ : state) {
        int length = std::snprintf(line, sizeof line, "value %d\n", ++i);
        // No O_TRUNC here: the file is removed once before the loop and each reopening must append
        // to what the earlier passes wrote.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        benchmark::DoNotOptimize(write(fd, line, length));
        close(fd);
    }
}
BENCHMARK(File_Floor_OpenWriteClose);

// ---------------------------------------------------------------- formatted, no output

void Format_KOV_DevicesOff(benchmark::State& state)
{
    QuietLibrary();
    // The type is on but no device is, which sets this apart from the disabled benchmarks, where
    // the type itself is off.
    C::EnableMessageType(C::eInfo, 1);
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    QuietLibrary();
}
BENCHMARK(Format_KOV_DevicesOff);

void Format_spdlog_Null(benchmark::State& state)
{
    auto logger = SpdlogNull();
    int i = 0;
    for (auto _ : state)
        logger->info("value {}", ++i);
}
BENCHMARK(Format_spdlog_Null);

// Unlike the null sink, which ignores the record it is given, the ostream sink also lays out the
// full line with its pattern before the stream buffer discards it.
void Format_spdlog_Ostream(benchmark::State& state)
{
    auto logger = SpdlogOstream();
    int i = 0;
    for (auto _ : state)
        logger->info("value {}", ++i);
}
BENCHMARK(Format_spdlog_Ostream);

void Format_Floor_Snprintf(benchmark::State& state)
{
    char line[64];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(line, sizeof line, "value %d\n", ++i));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Format_Floor_Snprintf);

// ---------------------------------------------------------------- source filters

// A statement whose type is on but whose source the all-types list of N nodes deselects:
// none of the nodes matches, so every one is tried before the message is dropped.
void Filtered_KOV_Macro(benchmark::State& state)
{
    QuietLibrary();
    C::EnableMessageType(C::eInfo, 1);
    std::string list;
    // For two nodes the list is "Other0:Mod:Cls:Fn;Other1:Mod:Cls:Fn", with the separator before
    // every node but the first.
    for (int node = 0; node < state.range(0); ++node)
        list += (node ? ";" : "") + std::string("Other") + std::to_string(node) + ":Mod:Cls:Fn";
    // Resets the selection first, so that nodes from a run with another list length cannot remain
    // in it.
    C::ParseLine("bench", "info.select = all");
    C::ParseLine("bench", ("info.select = " + list).c_str());
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    benchmark::DoNotOptimize(i);
    // QuietLibrary touches only types, devices and the log file, so the selection has to be put
    // back here or later info messages would be filtered too.
    C::ParseLine("bench", "info.select = all");
    QuietLibrary();
}
BENCHMARK(Filtered_KOV_Macro)->Arg(1)->Arg(10)->Arg(100);

// ---------------------------------------------------------------- scopes to the log file

void Scope_KOV_File(benchmark::State& state)
{
    // With scopes on, each pass writes an Enter and a Leave line, two records for one call.
    LibraryToFile("kov_scope.log", true);
    int i = 0;
    for (auto _ : state)
        ScopedWork(i);
    QuietLibrary();
}
BENCHMARK(Scope_KOV_File);

// ---------------------------------------------------------------- threads at once

// Aggregate messages per second of 1, 2, 4 and 8 (to one file: up to 16) threads logging at
// once; the first thread sets the workload up before the threads start their loops together.
void CountMessages(benchmark::State& state)
{
    // Each thread reports its own iterations and Google Benchmark adds them up, so the rate is
    // that of all threads together.
    state.SetItemsProcessed(state.iterations());
}

void Threads_KOV_DevicesOff(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        QuietLibrary();
        C::EnableMessageType(C::eInfo, 1);
    }
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    CountMessages(state);
}
// ThreadRange doubles from 1 to 8. Real time is needed for the aggregate rate, as the threads run
// side by side and their CPU time says little about elapsed time.
BENCHMARK(Threads_KOV_DevicesOff)->ThreadRange(1, 8)->UseRealTime();

void Threads_spdlog_Null(benchmark::State& state)
{
    // The first thread to arrive builds the logger while the others wait, and all of them then log
    // through it. That sharing calls for the _mt sink, which locks.
    static auto s_Logger = [] {
        auto logger = std::make_shared<spdlog::logger>(
            "null_mt", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        return logger;
    }();
    int i = 0;
    for (auto _ : state)
        s_Logger->info("value {}", ++i);
    CountMessages(state);
}
BENCHMARK(Threads_spdlog_Null)->ThreadRange(1, 8)->UseRealTime();

void Threads_KOV_File(benchmark::State& state)
{
    // One thread alone changes the global settings and removes the old file; if each did so, they
    // would delete and reset the log under one another.
    if (state.thread_index() == 0)
        LibraryToFile("kov_threads.log", false);
    int i = 0;
    for (auto _ : state)
        KOVSYSLOG_MSG(C::eInfo, Context(), "value %d\n", ++i);
    CountMessages(state);
}
BENCHMARK(Threads_KOV_File)->ThreadRange(1, 16)->UseRealTime();

void Threads_spdlog_File(benchmark::State& state)
{
    static auto s_Logger = [] {
        auto logger = std::make_shared<spdlog::logger>(
            "file_mt",
            std::make_shared<spdlog::sinks::basic_file_sink_mt>(BenchPath("spdlog_mt.log"), true));
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::trace);  // flushed after every message
        return logger;
    }();
    int i = 0;
    for (auto _ : state)
        s_Logger->info("value {}", ++i);
    CountMessages(state);
}
BENCHMARK(Threads_spdlog_File)->ThreadRange(1, 16)->UseRealTime();

// The floor of the threads to one file: each thread formats its line and appends it with one
// write(2) of its own to a descriptor they share, without any lock.
void Threads_Floor_Write(benchmark::State& state)
{
    // Opened once by whichever thread comes first and kept open for all thread counts, so the
    // later runs append to the same file. O_APPEND places each write at the current end, so
    // threads do not overwrite each other's lines.
    static const int s_nFd =
        open(BenchPath("write_mt.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    // Local to the thread, so formatting needs no coordination.
    char line[64];
    int i = 0;
    for (auto _ : state) {
        int length = std::snprintf(line, sizeof line, "value %d\n", ++i);
        benchmark::DoNotOptimize(write(s_nFd, line, length));
    }
    CountMessages(state);
}
BENCHMARK(Threads_Floor_Write)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

// Creates a private directory, configures log4cplus and glog, runs the registered benchmarks and
// deletes the directory. The directory comes first because the log paths are built from it.
int main(int argc, char** argv)
{
    // An array rather than a pointer to a literal, since mkdtemp replaces the X characters in
    // place.
    char pattern[] = "/tmp/kovsyslog-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_sDir = pattern;

    // Must outlive every use of log4cplus; as a local of main it is destroyed only after the
    // benchmarks have run.
    log4cplus::Initializer log4cplusInit;
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    // Raised to FATAL so that errors do not reach the console and disturb the report.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    FLAGS_logbuflevel = -1;  // no buffering: every message written out at once
    FLAGS_logbufsecs = 0;
    google::InitGoogleLogging(argv[0]);
    // The path is a prefix: glog adds its own suffix to form the file name.
    google::SetLogDestination(google::GLOG_INFO, BenchPath("glog.").c_str());
    google::SetLogDestination(google::GLOG_WARNING, "");
    google::SetLogDestination(google::GLOG_ERROR, "");

    // Takes the flags it knows out of argv, so whatever is left for the next check is a mistake of
    // the caller.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes glog's files before their directory is deleted. Descriptors of other loggers may
    // still be open, which POSIX permits for removed files.
    google::ShutdownGoogleLogging();

    const std::string command = "rm -rf '" + g_sDir + "'";
    // The exit status also reports whether the directory could be removed.
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
