// SPDX-License-Identifier: MIT
// How the cost of one long message and of a long settings file grows with their size: both
// must grow linearly. One message is built from 1000-character adds up to 1, 10, 40 and 80 MB;
// a settings file of 25k, 50k and 100k all.select lines is read, and 8k, 16k and 32k such
// lines are applied one ParseLine at a time. Google Benchmark fits the figures to O(N) and
// reports the fit. Run with KOVLOGCFG naming bench.cfg beside it.
#include "KOVSysLog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using C = KOVSysLogConfig;

const long kMegabyte = 1000 * 1000;

// Info taken, every device off: the cost is the text's alone.
void TakeInfoWriteNothing()
{
    for (int dev = 0; dev < C::eLastDev; ++dev)
        C::EnableOut(static_cast<C::eOutDevice>(dev), 0);
    C::EnableMessageType(C::eInfo, 1);
}

void Scale_MessageOfManyAdds(benchmark::State& state)
{
    TakeInfoWriteNothing();
    const std::string piece(1000, 'x');
    const long adds = state.range(0) * kMegabyte / static_cast<long>(piece.size());
    for (auto _ : state) {
        KOVSysLogMsg msg;
        msg.SetMessageType(C::eInfo);
        for (long i = 0; i < adds; ++i)
            msg.AddF("%s", piece.c_str());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * adds * static_cast<long>(piece.size()));
}
BENCHMARK(Scale_MessageOfManyAdds)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A settings file of that many different lines, each appending a node to the all-types list.
std::string SelectFile(long lines)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/kovlog_scale_" + std::to_string(lines) + ".cfg";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return path;
    std::fputs("quiet = 1\n", file);
    for (long i = 0; i < lines; ++i)
        std::fprintf(file, "all.select = Frame%ld:Module%ld:*:*\n", i, i);
    std::fclose(file);
    return path;
}

void Scale_LoadSelectLines(benchmark::State& state)
{
    const std::string path = SelectFile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(C::ParseCfgFile(path.c_str()));
    state.SetComplexityN(state.range(0));
    std::remove(path.c_str());
    C::ParseLine("bench", "all.select = all");
}
BENCHMARK(Scale_LoadSelectLines)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same lines applied one at a time, each a change of the settings of its own.
void Scale_ParseSelectLinesOneAtATime(benchmark::State& state)
{
    const long lines = state.range(0);
    char line[64];
    for (auto _ : state) {
        for (long i = 0; i < lines; ++i) {
            std::snprintf(line, sizeof line, "all.select = Frame%ld:Module%ld:*:*", i, i);
            benchmark::DoNotOptimize(C::ParseLine("bench", line));
        }
        state.PauseTiming();
        C::ParseLine("bench", "all.select = all");
        state.ResumeTiming();
    }
    state.SetComplexityN(lines);
}
BENCHMARK(Scale_ParseSelectLinesOneAtATime)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
