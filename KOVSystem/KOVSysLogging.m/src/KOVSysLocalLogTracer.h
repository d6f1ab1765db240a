// The printer of Enter, Leave and Module-loaded lines; one per thread, each with its own depth.
#ifndef KOVSYSLOCALLOGTRACER_H
#define KOVSYSLOCALLOGTRACER_H

#include "KOVSysLog.h"

#include <cstdarg>

class KOVSysLocalLogTracer {
public:
    // This thread's printer.
    static KOVSysLocalLogTracer& Instance();

    // As KOVSysLogConfig::IsEnabled.
    int IsEnabled(KOVSysLogConfig::eMessageType type);
    // Writes one trace line, indented by the nesting depth, when the source filters let it
    // pass; Leave lowers the depth before, Enter raises it after, written or not.
    void Print(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* record,
               const char* format, ...) KOVSYSLOG_PRINTF(4, 5);
    void vPrint(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* record,
                const char* format, va_list args) KOVSYSLOG_PRINTF(4, 0);

    int m_nDepth;
};

#endif
