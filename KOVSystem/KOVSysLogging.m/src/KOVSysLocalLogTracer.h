// SPDX-License-Identifier: MIT
// The printer of Enter, Leave and Module-loaded lines; one per thread, each with its own depth.
#ifndef KOVSYSLOCALLOGTRACER_H
#define KOVSYSLOCALLOGTRACER_H

#include "KOVSysLog.h"

class KOVSysLocalLogTracer {
public:
    // This thread's printer.
    static KOVSysLocalLogTracer& Instance();

    // As KOVSysLogConfig::IsEnabled.
    int IsEnabled(KOVSysLogConfig::eMessageType type);
    // Writes one trace line, its text indented by the nesting depth, when the source filters
    // let it pass; Leave lowers the depth before, Enter raises it after, written or not.
    // A Leave line carries its scope's duration in nanoseconds to the sinks; -1 for none.
    void Print(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* record,
               long long duration, const char* text);

    int m_nDepth;
};

#endif
