// SPDX-License-Identifier: MIT
// KOVSYSLOG_MSG as a program sees it, with the settings (info messages to the log file, with or
// without background = 1) from the environment.
//   kovtest_captured table
//       logs every case of a table of formats and values, twice, and prints to stdout what
//       vsnprintf of this build makes of each, one line per case
//   kovtest_captured order THREADS COUNT
//       THREADS threads log COUNT messages each, "call N", taking N in turn under a lock of
//       their own, by KOVSYSLOG_MSG and by a message built directly, one after the other
//   kovtest_captured copy
//       logs a text from a buffer that is changed right after the call
//   kovtest_captured unload PLUGIN COUNT
//       loads PLUGIN, which logs COUNT messages of KOVSYSLOG_MSG, unloads it at once and
//       flushes: the records outlive the plugin's formats
//   kovtest_captured evaluate
//       a disabled and an enabled statement whose arguments count their evaluations; prints
//       "disabled N enabled M"
//   kovtest_captured sinks
//       logs while a sink is added, the log file switched off and on and the sink removed, the
//       sink logging a message itself; prints the texts the sink got, one per line
#include "KOVSysLogMacros.h"
#include "KOVTestSupport.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

KOVSYSLOG_FILE_CONTEXT("Test", "Captured");

namespace {

// Not a constant the compiler could see through: a null text the format checks do not flag.
const char* volatile g_pNull = nullptr;
// One formatting of a message yields at most 4999 characters.
const int kTextRoom = 5000;

void Expected(const char* format, ...) KOVSYSLOG_PRINTF(1, 2);
void Expected(const char* format, ...)
{
    char text[kTextRoom];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    // The library emits no message of an empty text.
    if (text[0])
        std::printf("%s\n", text);
}

// Each case is logged, then formatted by vsnprintf for the expected line.
#define CASE(...)                                                                                  \
  do {                                                                                             \
    KOV_INFO(__VA_ARGS__);                                                                         \
    Expected(__VA_ARGS__);                                                                         \
  } while (0)

void Integers()
{
    const signed char sc = -100;
    const unsigned char uc = 200;
    const short sh = -30000;
    const unsigned short ush = 60000;
    CASE("d %d i %i u %u o %o x %x X %X", -42, 42, 42u, 8u, 255u, 255u);
    CASE("hh %hhd %hhu %hhx h %hd %hu %hx", sc, uc, uc, sh, ush, ush);
    CASE("hh of an int %hhd %hhu h %hd", 300, 300, 70000);
    CASE("l %ld %lu %lx ll %lld %llu %llX", -1234567L, 1234567UL, 0xABCDEFUL,
         -9223372036854775807LL - 1, 18446744073709551615ULL, 0x1234567890ABCDEFULL);
    CASE("j %jd %ju z %zu %zd t %td %tu", static_cast<std::intmax_t>(-7),
         static_cast<std::uintmax_t>(7), static_cast<std::size_t>(123456),
         static_cast<std::ptrdiff_t>(-5), static_cast<std::ptrdiff_t>(-99),
         static_cast<std::size_t>(99));
    CASE("flags [%-6d] [%+d] [% d] [%#o] [%#x] [%#X] [%06d] [%-+8d] [%+05d]", 42, 42, 42, 8u, 255u,
         255u, -42, 42, 7);
    CASE("width [%8d] [%-8u] precision [%.5d] [%8.3x] [%.0d] [%.0u]", 42, 42u, 42, 42u, 0, 0u);
    CASE("star [%*d] [%-*d] [%*d] [%.*d] [%.*d] [%*.*d]", 6, 42, 6, 42, -6, 42, 4, 42, -4, 42, 8, 3,
         7);
    CASE("edge %d %d %u %x", 2147483647, -2147483647 - 1, 4294967295u, 0u);
    CASE("%d leading number", 5);
    CASE("char [%c] [%3c] [%-3c] [%c%c]", 'a', 'b', 'c', 'd', 'e');
    CASE("bool %d enum %d", true, static_cast<int>(std::memory_order_release));
}

void Reals()
{
    const float f = 1.5f;
    CASE("f %f %F %.2f %10.3f %-10.1f| %+f %#.0f %08.2f", 3.14159, 2.5, 2.675, -1.0, 0.5, 1.0, 3.0,
         -2.5);
    CASE("e %e %E %.3e g %g %G %.10g %#g", 123456.789, 0.000123, 1e100, 0.0001, 1e-10, 1.0 / 3,
         1.0);
    CASE("a %a %A %.2a float %f", 1.0, -0.5, 3.0, f);
    const double infinity = std::numeric_limits<double>::infinity();
    CASE("special %f %e %g %F %f", infinity, -infinity, std::numeric_limits<double>::quiet_NaN(),
         -0.0, 1e308);
    CASE("L %Lf %Le %Lg %.3La", 3.25L, 1e300L * 1e300L, 0.1L, 2.0L);
    CASE("star %*.*f %.*e %*g|", 12, 4, 3.14159, -1, 2.5, -10, 1.25);
    CASE("%.0f leading real", 0.4);
}

void Texts()
{
    char buffer[] = "buffer";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>("bytes");
    // Addresses that are the same in every process, so that runs can be compared.
    void* const address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x12345678));
    CASE("s %s [%10s] [%-10s] [%.3s] [%.*s] [%*s] %s", "text", "right", "left", "precision", 2,
         "star", -6, "neg", buffer);
    CASE("unsigned char %s, an empty one [%s]", bytes, "");
    CASE("percent %% 100%% %%d");
    CASE("no conversion at all");
    CASE("p %p %p %p", address, static_cast<const int*>(address), static_cast<void*>(nullptr));
    CASE("null [%s] [%.3s] [%10s] [%-8s|]", g_pNull, g_pNull, g_pNull, g_pNull);
    CASE("%s leading null", g_pNull);
    CASE("zero char [%c] ends the text", 0);
    CASE("s of a text with no zero within its precision [%.4s]", "abcdefgh");
}

void LongTexts()
{
    for (std::size_t length : {4990u, 4998u, 4999u, 5000u, 6000u}) {
        const std::string text(length, 'x');
        CASE("%s", text.c_str());
        CASE("ab%sEND", text.c_str());
        CASE("%.4000s|", text.c_str());
        CASE("%.4999s|%s", text.c_str(), "tail");
    }
    const std::string many(1500, 'y');
    // More than a capture's room: the caller formats it.
    CASE("%s %s %s %s %s %s", many.c_str(), many.c_str(), many.c_str(), many.c_str(), many.c_str(),
         many.c_str());
    CASE("wide [%06000d]", 7);
    CASE("precision [%.6000s]", "pad");
}

// Formats the formatter leaves to the caller: they come out the same all the same.
void Fallbacks()
{
    const char* format = "not a literal %d %s";
    KOV_INFO(format, 7, "seven");
    Expected(format, 7, "seven");
    CASE("positional %2$s %1$d", 5, "five");
    CASE("wide %ls %lc", L"text", static_cast<wint_t>(L'w'));
    int count = 0;
    KOV_INFO("count%n after", &count);
    Expected("count after");
    CASE("%%n counted %d", count);
    // Texts that may be empty, which the library does not emit.
    CASE("%s", "");
    CASE("%.0d", 0);
    CASE("%c", 0);
    CASE("%c", 'q');
}

// Twice: a site's first call makes its plan, and its later calls go straight into the queue.
int Table()
{
    for (int round = 0; round < 2; ++round) {
        Integers();
        Reals();
        Texts();
        LongTexts();
        Fallbacks();
    }
    KOVSysLogFlushAll();
    return 0;
}

int Order(int threads, int count)
{
    KOVTest::CallInTurns(threads, count, [](int call) {
        if (call % 2)
            KOV_INFO("call %d", call);
        else
            KOVSysLogMsg(__FILE__, __LINE__, KOVSysLogConfig::eInfo, KOVSYSLOG_CONTEXT())
                .AddF("call %d", call);
    });
    return 0;
}

// Threads that reach one site for the first time at once: each of them may make the site's
// plan, one of them keeps it, and every call comes out whole.
int FirstCalls(int threads, int count)
{
    std::atomic<int> waiting(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&waiting, t, count] {
            for (--waiting; waiting.load() > 0;)
                std::this_thread::yield();
            for (int i = 0; i < count; ++i)
                KOV_INFO("thread %d call %d of %s ratio %f", t, i, "the site", i * 0.25);
        });
    for (std::thread& thread : running)
        thread.join();
    KOVSysLogFlushAll();
    return 0;
}

int Copy()
{
    char text[] = "as it was at the call";
    KOV_INFO("copied [%s] [%.6s]", text, text);
    std::memset(text, '!', sizeof text - 1);
    KOVSysLogFlushAll();
    return 0;
}

int g_nEvaluated = 0;

int Evaluated()
{
    return ++g_nEvaluated;
}

int Evaluate()
{
    KOV_TIMING("disabled %d %s", Evaluated(), (++g_nEvaluated, "text"));
    const int disabled = g_nEvaluated;
    KOV_INFO("enabled %s %d", "text", Evaluated());
    std::printf("disabled %d enabled %d\n", disabled, g_nEvaluated - disabled);
    return 0;
}

// A message still being built on the thread goes out before a captured one, once, and so it
// does at one that a source filter refuses (the settings refuse the module "Refused"): what
// it is given after that is not written.
int Live()
{
    KOVSysLocalLog context("Test", "Live");
    KOVSysLocalLog refused("Test", "Refused");
    {
        KOVSysLogMsg live(nullptr, 0, KOVSysLogConfig::eInfo, context);
        live.AddF("live before captured");
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, context, "captured %d", 1);
        live.AddF(", not again");
    }
    {
        KOVSysLogMsg live(nullptr, 0, KOVSysLogConfig::eInfo, context);
        live.AddF("live before refused");
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, refused, "refused %d", 2);
        live.AddF(", not again");
    }
    KOVSysLogFlushAll();
    return 0;
}

// What the sink of Sinks got, and its context, which its own message uses.
std::mutex g_SinkMutex;
std::vector<std::string> g_SinkTexts;

void CollectAndLog(const KOVSysLogSinkRecord* record, void* user)
{
    {
        std::lock_guard<std::mutex> lock(g_SinkMutex);
        g_SinkTexts.push_back(record->m_pText);
    }
    if (std::strcmp(record->m_pText, "with the sink 0") == 0)
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, *static_cast<KOVSysLocalLog*>(user),
                      "from the sink %d", 7);
}

// The calls of a thread after its first ask nothing of the settings again, so what changes
// without them is followed call by call: a sink added, the log file off with only the sink to
// take the messages, the sink removed, the sink's own message on the thread that writes. The
// sink gets the messages made while it is there, none made before it was added, each one made
// before it was removed.
int Sinks()
{
    KOVSysLocalLog context("Test", "Sinks");
    using C = KOVSysLogConfig;
    for (int i = 0; i < 3; ++i)
        KOVSYSLOG_MSG(C::eInfo, context, "before the sink %d", i);
    const int id = KOVSysLogAddSink(CollectAndLog, &context, KOVSYSLOG_SINK_TYPE(C::eInfo));
    for (int i = 0; i < 3; ++i)
        KOVSYSLOG_MSG(C::eInfo, context, "with the sink %d", i);
    C::EnableOut(C::eFile, 0);
    for (int i = 0; i < 3; ++i)
        KOVSYSLOG_MSG(C::eInfo, context, "to the sink only %d", i);
    KOVSysLogRemoveSink(id);
    KOVSYSLOG_MSG(C::eInfo, context, "to nothing %d", 0);
    C::EnableOut(C::eFile, 1);
    for (int i = 0; i < 2; ++i)
        KOVSYSLOG_MSG(C::eInfo, context, "after the sink %d", i);
    KOVSysLogFlushAll();
    std::lock_guard<std::mutex> lock(g_SinkMutex);
    for (const std::string& text : g_SinkTexts)
        std::printf("%s\n", text.c_str());
    return 0;
}

// Contexts whose names a record copies as one block and one whose names are too long for
// that, a scope among them: the lines the same with the writer as without it.
int Names()
{
    const std::string longName(150, 'n');
    KOVSysLocalLog shortNames("Test", "Names");
    KOVSysLocalLog longNames("Test", longName.c_str());
    for (int i = 0; i < 3; ++i) {
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, shortNames, "short %d", i);
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, longNames, "long %d", i);
        KOVSysLocalLog scope("Test", "Names", longName.c_str(), "Scope");
        KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, scope, "in the scope %d", i);
    }
    KOVSysLogFlushAll();
    return 0;
}

// Scopes nested deeper than an area of blanks of a trace line holds, a message in each, below
// a module context: the lines the same with the writer as without it.
void Nest(int depth)
{
    KOVSysLocalLog scope("Test", "Traces", "Nest", "Level");
    KOVSYSLOG_MSG(KOVSysLogConfig::eInfo, scope, "depth %d", depth);
    if (depth > 0)
        Nest(depth - 1);
}

int Traces(int depth)
{
    KOVSysLocalLog module("Test", "Traces");
    Nest(depth);
    KOVSysLogFlushAll();
    return 0;
}

typedef void (*LogFormatted)(int count);

int Unload(const char* plugin, int count)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(plugin);
    if (!module)
        return 2;
    const LogFormatted log = reinterpret_cast<LogFormatted>(
        reinterpret_cast<void*>(GetProcAddress(module, "KOVTestPluginLogFormatted")));
    log(count);
    FreeLibrary(module);
#else
    void* module = dlopen(plugin, RTLD_NOW);
    if (!module)
        return 2;
    const LogFormatted log =
        reinterpret_cast<LogFormatted>(dlsym(module, "KOVTestPluginLogFormatted"));
    log(count);
    dlclose(module);
#endif
    KOVSysLogFlushAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "table")
        return Table();
    if (mode == "order" && argc == 4)
        return Order(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "copy")
        return Copy();
    if (mode == "unload" && argc == 4)
        return Unload(argv[2], std::atoi(argv[3]));
    if (mode == "evaluate")
        return Evaluate();
    if (mode == "sinks")
        return Sinks();
    if (mode == "live")
        return Live();
    if (mode == "names")
        return Names();
    if (mode == "traces" && argc == 3)
        return Traces(std::atoi(argv[2]));
    if (mode == "first" && argc == 4)
        return FirstCalls(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: kovtest_captured table|order THREADS COUNT|copy|unload PLUGIN "
                         "COUNT|evaluate|sinks|live|first THREADS COUNT|names|traces DEPTH\n");
    return 2;
}
