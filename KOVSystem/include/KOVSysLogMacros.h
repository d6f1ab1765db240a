// Call-site macros for KOVSysLogging; an application may use them or construct messages and
// contexts itself.
//
// KOVSYSLOG_MSG(type, context, format, ...) logs one printf-style message with the caller's
// file and line. It asks KOVSysLogConfig::IsEnabled first, so that a statement of a disabled
// type costs one call and a flag test and evaluates none of its arguments. A KOVSysLogMsg
// constructed directly costs its construction (a text buffer, a copy of the file name) even
// when its type is off; its arguments are always evaluated, though never formatted.
//
// KOVSYSLOG_SCOPE(framework, module) opens a scope context named by the enclosing function's
// signature: Enter at this line, Leave when the function's scope ends. KOVSYSLOG_CONTEXT is the
// name of that context, for messages in the scope.
#ifndef KOVSYSLOGMACROS_H
#define KOVSYSLOGMACROS_H

#include "KOVSysLog.h"

#if defined(__GNUC__) || defined(__clang__)
#  define KOVSYSLOG_FUNCTION_SIGNATURE __PRETTY_FUNCTION__
#elif defined(_MSC_VER)
#  define KOVSYSLOG_FUNCTION_SIGNATURE __FUNCSIG__
#else
#  define KOVSYSLOG_FUNCTION_SIGNATURE __func__
#endif

#define KOVSYSLOG_MSG(type, context, ...)                                                   \
    do {                                                                                    \
        if ((type) != KOVSysLogConfig::eDebug && KOVSysLogConfig::IsEnabled(type))           \
            KOVSysLogMsg(__FILE__, __LINE__, (type), (context)).AddF(__VA_ARGS__);           \
    } while (0)

#define KOVSYSLOG_SCOPE(framework, module) \
    KOVSysLocalLog KOVSYSLOG_CONTEXT((framework), (module), KOVSYSLOG_FUNCTION_SIGNATURE)

#endif  // KOVSYSLOGMACROS_H
