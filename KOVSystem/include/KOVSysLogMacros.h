// Call-site macros for KOVSysLogging; an application may use them or construct messages and
// contexts itself.
//
// KOVSYSLOG_MSG(type, context, format, ...) logs one printf-style message with the caller's
// file and line. It asks whether the type is enabled first, with IsEnabled's answer: the first
// use at a call site asks the library (which reads the settings file on its first question)
// and keeps a pointer to the type flags of the settings record (KOVSysLogConfig::TypeFlags);
// later uses test the flag there without calling into the library. A statement of a disabled
// type evaluates none of its arguments. A KOVSysLogMsg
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

#define KOVSYSLOG_MSG(type, context, ...)                                                          \
  do {                                                                                             \
    static const int* kovsyslogTypeFlags_ = nullptr;                                               \
    if ((type) != KOVSysLogConfig::eDebug &&                                                       \
        KOVSysLogConfig::IsEnabledCached(kovsyslogTypeFlags_, (type)))                             \
      KOVSysLogMsg(__FILE__, __LINE__, (type), (context)).AddF(__VA_ARGS__);                       \
  } while (0)

#define KOVSYSLOG_SCOPE(framework, module)                                                         \
  KOVSysLocalLog KOVSYSLOG_CONTEXT((framework), (module), KOVSYSLOG_FUNCTION_SIGNATURE)

#endif  // KOVSYSLOGMACROS_H
