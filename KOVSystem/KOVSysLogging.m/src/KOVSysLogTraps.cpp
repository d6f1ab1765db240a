// SPDX-License-Identifier: MIT
// What a thread's trap observer is told while the settings parser reads a line.
#include "KOVSysLogDirective.h"

namespace {

// This thread's trap observer, and the line it is told about.
struct TrapWatch {
    KOVSysLogTrapObserver m_fObserver;
    void* m_pContext;
    const KOVSysLogSettings* m_pSettings;
    KOVSysLogTrap m_Line;
};
thread_local TrapWatch t_Traps = {};

}  // namespace

KOVSysLogLineTraps::KOVSysLogLineTraps(const KOVSysLogSettings& settings, const KOVSysLogTrap& line)
{
    if (t_Traps.m_fObserver) {
        t_Traps.m_pSettings = &settings;
        t_Traps.m_Line = line;
    }
}

KOVSysLogLineTraps::~KOVSysLogLineTraps()
{
    t_Traps.m_pSettings = nullptr;
}

void KOVSysLogObserveTraps(KOVSysLogTrapObserver observer, void* context)
{
    t_Traps = TrapWatch{observer, context, nullptr, {}};
}

bool KOVSysLogTrapsObserved()
{
    return t_Traps.m_fObserver && t_Traps.m_pSettings;
}

void KOVSysLogReportTrap(KOVSysLogTrapKind kind, const char* text, const char* before,
                         const char* after, int count)
{
    if (!KOVSysLogTrapsObserved())
        return;
    KOVSysLogTrap trap = t_Traps.m_Line;
    trap.m_eKind = kind;
    trap.m_pText = text;
    trap.m_pBefore = before;
    trap.m_pAfter = after;
    trap.m_nCount = count;
    t_Traps.m_fObserver(trap, *t_Traps.m_pSettings, t_Traps.m_pContext);
}
