// SPDX-License-Identifier: MIT
// Writes nested scopes in four threads for the duration round trip: each thread runs its
// rounds of Job::Run around Step::Work around Step::Leaf (with messages at each level, an error
// in every fifth round), then leaves its last round's Job::Run open for the process end to
// show a scope without its Leave when asked ("open" as the second argument).
#include "KOVSysLog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

void Pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Leaf(int round)
{
    KOVSysLocalLog leaf("App", "AppJob", "Step", "Leaf");
    KOVSysLogMsg msg("app/step.cpp", 30, C::eInfo, leaf);
    msg.AddF("leaf of round %d", round);
    msg.Flush();
    Pause();
}

void Work(int round)
{
    KOVSysLocalLog work("App", "AppJob", "Step", "Work");
    Pause();
    Leaf(round);
    Leaf(round);
    if (round % 5 == 0) {
        KOVSysLogMsg msg("app/step.cpp", 20, C::eError, work);
        msg.AddF("round %d failed", round);
    }
}

void Run(int rounds)
{
    for (int round = 1; round <= rounds; ++round) {
        KOVSysLocalLog run("App", "AppJob", "Job", "Run");
        Work(round);
        Pause();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const bool leaveOpen = argc > 2 && std::strcmp(argv[2], "open") == 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(Run, rounds);
    for (std::thread& thread : threads)
        thread.join();
    if (leaveOpen) {
        // A scope still open when the process ends: its Leave line is never written.
        static KOVSysLocalLog* open = new KOVSysLocalLog("App", "AppJob", "Job", "Open");
        KOVSysLogMsg msg("app/job.cpp", 50, C::eWarning, *open);
        msg.AddF("left open");
        msg.Flush();
        std::_Exit(0);
    }
    return 0;
}
