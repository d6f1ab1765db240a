// SPDX-License-Identifier: MIT
// Call-site macros for KOVSysLogging; an application may use them or construct messages and
// contexts itself.
//
// Every message macro asks whether the type is enabled first, with IsEnabled's answer: the
// first use at a call site asks the library (which reads the settings file on its first
// question) and keeps a pointer to the type flags of the settings record
// (KOVSysLogConfig::TypeFlags); later uses test the flag there without calling into the
// library. A statement of a disabled type evaluates none of its arguments. A KOVSysLogMsg
// constructed directly costs its construction (a text buffer, a copy of the file name) even
// when its type is off; its arguments are always evaluated, though never formatted.
//
// KOVSYSLOG_MSG(type, context, format, ...) logs one printf-style message with the caller's
// file and line. KOVSYSLOG_STREAM(type, context) << "n = " << n; does the same with stream
// insertion; the message is flushed at the end of the statement.
//
// KOVSYSLOG_MSG_EVERY_N(n, type, context, format, ...) and KOVSYSLOG_STREAM_EVERY_N(n, type,
// context) log the 1st, (n+1)th, (2n+1)th... time the statement runs with its type enabled;
// the _FIRST_N forms log the first n times. Each call site keeps its own count, safe for any
// number of threads; a statement whose type is off is not counted.
//
// KOVSYSLOG_SCOPE(framework, module) opens a scope context for the enclosing member function
// (static or not, or a lambda in one): Enter at this line, Leave when the scope ends. Its
// class and function names are derived at compile time from the compiler's signature of the
// function: the class without its namespaces and enclosing classes, the function without its
// parameters and template arguments ("void geo::Shape::Inner::Draw(int) const" gives Inner
// and Draw; an operator keeps its symbol, "operator=="). A lambda is named by the function it
// is written in. The signature cannot tell a namespace from a class, so a free function in a
// namespace uses KOVSYSLOG_FREE_SCOPE(framework, module), which names no class.
// KOVSYSLOG_CONTEXT is the name of that context, for messages in the scope.
// The scopes of one call site share one context record, made at the first of them with the
// names and the texts of its Enter and Leave lines, so that a scope derives no name and
// allocates nothing; a scope whose framework or module reads differently from the first's,
// or one opened while scopetime shows durations (its clock is its own), makes its own record.
//
// The short forms (KOVSYSLOG_FILE_CONTEXT, KOV_INFO and the others) are described below.
#ifndef KOVSYSLOGMACROS_H
#define KOVSYSLOGMACROS_H

#include "KOVSysLog.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

#if defined(__GNUC__) || defined(__clang__)
#  define KOVSYSLOG_FUNCTION_SIGNATURE __PRETTY_FUNCTION__
#elif defined(_MSC_VER)
#  define KOVSYSLOG_FUNCTION_SIGNATURE __FUNCSIG__
#else
#  define KOVSYSLOG_FUNCTION_SIGNATURE __func__
#endif

// The count of one call site. Constant-initialised, so a static one needs no guard.
class KOVSysLogSiteCounter {
public:
    constexpr KOVSysLogSiteCounter() : m_nCount(0) {}
    KOVSysLogSiteCounter(const KOVSysLogSiteCounter&) = delete;
    KOVSysLogSiteCounter& operator=(const KOVSysLogSiteCounter&) = delete;

    // True at the 1st, (n+1)th, (2n+1)th... call; every call for n below 2. The count runs
    // from 0 to n - 1 and starts again, so it never wraps.
    bool Every(unsigned n)
    {
        unsigned seen = m_nCount.load(std::memory_order_relaxed);
        unsigned next;
        do
            next = seen + 1 >= n ? 0 : seen + 1;
        while (!m_nCount.compare_exchange_weak(seen, next, std::memory_order_relaxed));
        return seen == 0;
    }
    // True at the first n calls. The count stops at n.
    bool First(unsigned n)
    {
        unsigned seen = m_nCount.load(std::memory_order_relaxed);
        while (seen < n &&
               !m_nCount.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
            ;
        return seen < n;
    }

private:
    std::atomic<unsigned> m_nCount;
};

// Class and function names of a function signature, computed at compile time.
class KOVSysLogSignature {
public:
    struct Span {
        std::size_t m_nBegin;
        std::size_t m_nEnd;
    };
    struct Names {
        Span m_Class;
        Span m_Function;
    };

    // The names in the first length characters of signature; an empty span for no class.
    static constexpr Names Split(const char* s, std::size_t length)
    {
        const std::size_t end = EnclosingFunctionEnd(s, WithoutTemplateArguments(s, length));
        const std::size_t open = ParametersBegin(s, end);
        Names names = {{0, 0}, FunctionName(s, open)};
        std::size_t scope = names.m_Function.m_nBegin;
        if (scope >= 2 && s[scope - 1] == ':' && s[scope - 2] == ':') {
            scope = SkipBackTemplate(s, scope - 2);
            names.m_Class = {IdentifierBegin(s, scope), scope};
        }
        return names;
    }

private:
    static constexpr bool IsIdentifier(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    }
    static constexpr bool StartsWith(const char* s, std::size_t at, std::size_t end,
                                     const char* word)
    {
        for (; *word; ++word, ++at)
            if (at >= end || s[at] != *word)
                return false;
        return true;
    }
    static constexpr std::size_t IdentifierBegin(const char* s, std::size_t end)
    {
        while (end > 0 && IsIdentifier(s[end - 1]))
            --end;
        return end;
    }
    // Before the group that ends at end with the closing character close, when there is one.
    static constexpr std::size_t SkipBackGroup(const char* s, std::size_t end, char open,
                                               char close)
    {
        if (end == 0 || s[end - 1] != close)
            return end;
        int depth = 0;
        for (std::size_t at = end; at > 0; --at) {
            if (s[at - 1] == close)
                ++depth;
            else if (s[at - 1] == open && --depth == 0)
                return at - 1;
        }
        return end;
    }
    static constexpr std::size_t SkipBackTemplate(const char* s, std::size_t end)
    {
        return SkipBackGroup(s, end, '<', '>');
    }
    // Without the template arguments that follow the signature: " [with T = int]" or
    // " [T = int]".
    static constexpr std::size_t WithoutTemplateArguments(const char* s, std::size_t end)
    {
        std::size_t cut = SkipBackGroup(s, end, '[', ']');
        while (cut > 0 && s[cut - 1] == ' ')
            --cut;
        return cut;
    }
    // A lambda's signature begins with the signature of the function it is written in:
    // "f()::<lambda(int)>" or "auto f()::(anonymous class)::operator()(int) const".
    static constexpr std::size_t EnclosingFunctionEnd(const char* s, std::size_t end)
    {
        for (std::size_t at = 0; at < end; ++at)
            if (at > 0 && s[at - 1] == ')' &&
                (StartsWith(s, at, end, "::<lambda") || StartsWith(s, at, end, "::(lambda") ||
                 StartsWith(s, at, end, "::(anonymous class)")))
                return at;
        return end;
    }
    // The opening parenthesis of the parameters: the last parenthesised group, the qualifiers
    // after it passed over; end when there are none (a bare function name).
    static constexpr std::size_t ParametersBegin(const char* s, std::size_t end)
    {
        std::size_t close = end;
        while (close > 0 && s[close - 1] != ')')
            --close;
        if (close == 0)
            return end;
        const std::size_t open = SkipBackGroup(s, close, '(', ')');
        return open == close ? end : open;
    }
    // "operator" as a word of its own that begins the name before the parameters.
    // Only "operator()" holds a parenthesis of its own; an earlier "operator" belongs to an
    // enclosing function.
    static constexpr std::size_t OperatorBegin(const char* s, std::size_t open)
    {
        for (std::size_t at = open; at-- > 0;) {
            if (s[at] == '(' && !StartsWith(s, at, open, "()"))
                return open;
            if (StartsWith(s, at, open, "operator") && (at == 0 || !IsIdentifier(s[at - 1])) &&
                (at + 8 == open || !IsIdentifier(s[at + 8])))
                return at;
        }
        return open;
    }
    static constexpr Span FunctionName(const char* s, std::size_t open)
    {
        const std::size_t op = OperatorBegin(s, open);
        if (op != open) {
            std::size_t end = open;
            while (end > op && s[end - 1] == ' ')
                --end;
            return {op, end};
        }
        const std::size_t end = SkipBackTemplate(s, open);
        std::size_t begin = IdentifierBegin(s, end);
        if (begin > 0 && s[begin - 1] == '~')
            --begin;
        return {begin, end};
    }
};

// The names of one signature, each zero-terminated, in an array of static storage when the
// object is: class first, then function. A free scope names no class.
template <std::size_t N> class KOVSysLogScopeNames {
public:
    constexpr KOVSysLogScopeNames(const char (&signature)[N], bool withClass)
        : m_nFunction(0), m_aText{}
    {
        const KOVSysLogSignature::Names names = KOVSysLogSignature::Split(signature, N - 1);
        std::size_t at = 0;
        if (withClass)
            at = Copy(signature, names.m_Class, at);
        m_aText[at++] = '\0';
        m_nFunction = at;
        Copy(signature, names.m_Function, at);
    }
    constexpr const char* Class() const { return m_aText; }
    constexpr const char* Function() const { return m_aText + m_nFunction; }

private:
    constexpr std::size_t Copy(const char* from, KOVSysLogSignature::Span span, std::size_t at)
    {
        for (std::size_t i = span.m_nBegin; i < span.m_nEnd; ++i)
            m_aText[at++] = from[i];
        return at;
    }

    std::size_t m_nFunction;
    char m_aText[N + 1];  // both names and their terminators: at most N - 1 characters
};

// Whether a statement of this type at this call site goes on. The site's flag pointer is
// constant-initialised and filled at the first statement (atomically: sites run on several
// threads), and asked for again while the settings record is missing; no guard of a static
// is tested, so a disabled statement reads the pointer and the flag.
#define KOVSYSLOG_IS_ON_(type)                                                                     \
  ((type) != KOVSysLogConfig::eDebug && [](KOVSysLogConfig::eMessageType kovsyslogType_) {         \
static const int* kovsyslogSiteFlags_ = nullptr;                                                   \
return KOVSysLogConfig::IsEnabledCached(kovsyslogSiteFlags_, kovsyslogType_) != 0;                 \
  }(type))

#define KOVSYSLOG_SITE_COUNTER_()                                                                  \
  ([]() -> KOVSysLogSiteCounter& {                                                                 \
static KOVSysLogSiteCounter kovsyslogCounter_;                                                     \
return kovsyslogCounter_;                                                                          \
  }())

// An argument of a printf-style call as KOVSysLogMsg::EmitCaptured takes it: by its type after
// the default promotions (a character pointer as a text, which %s copies); eOther for what
// the caller formats itself (a class, a scoped enumeration, a function pointer).
template <class T>
struct KOVSysLogArgKind
    : std::integral_constant<
          KOVSysLogArg::eKind,
          std::is_same<T, long double>::value      ? KOVSysLogArg::eLongDouble
          : std::is_floating_point<T>::value       ? KOVSysLogArg::eDouble
          : std::is_integral<T>::value ||
                  (std::is_enum<T>::value && std::is_convertible<T, int>::value)
              ? KOVSysLogArg::eInteger
          : std::is_same<T, const char*>::value || std::is_same<T, char*>::value ||
                  std::is_same<T, const signed char*>::value ||
                  std::is_same<T, signed char*>::value ||
                  std::is_same<T, const unsigned char*>::value ||
                  std::is_same<T, unsigned char*>::value
              ? KOVSysLogArg::eText
          : std::is_null_pointer<T>::value ||
                  (std::is_pointer<T>::value &&
                   !std::is_function<typename std::remove_pointer<T>::type>::value &&
                   !std::is_volatile<typename std::remove_pointer<T>::type>::value)
              ? KOVSysLogArg::ePointer
              : KOVSysLogArg::eOther> {};

class KOVSysLogCaptureOf {
public:
    // Filled in place: a union with a long double is not passed by value, whose ABI GCC notes.
    template <class T> static void Fill(const T& value, KOVSysLogArg& arg)
    {
        // An array is passed as a pointer to its first element.
        typedef typename std::decay<const T>::type Passed;
        arg.m_eKind = KOVSysLogArgKind<Passed>::value;
        arg.m_nSize = 0;
        Make<Passed>(value, arg, Kind<KOVSysLogArgKind<Passed>::value>());
    }

private:
    template <KOVSysLogArg::eKind kKind>
    using Kind = std::integral_constant<KOVSysLogArg::eKind, kKind>;

    template <class Passed, class T>
    static void Make(const T& value, KOVSysLogArg& arg, Kind<KOVSysLogArg::eInteger>)
    {
        const auto promoted = +value;  // the promotion a variadic call makes
        arg.m_nSize = sizeof promoted;
        arg.m_nInteger = static_cast<unsigned long long>(promoted);
    }
    template <class Passed, class T>
    static void Make(const T& value, KOVSysLogArg& arg, Kind<KOVSysLogArg::eDouble>)
    {
        arg.m_dReal = value;
    }
    template <class Passed, class T>
    static void Make(const T& value, KOVSysLogArg& arg, Kind<KOVSysLogArg::eLongDouble>)
    {
        arg.m_lReal = value;
    }
    template <class Passed, class T>
    static void Make(const T& value, KOVSysLogArg& arg, Kind<KOVSysLogArg::eText>)
    {
        arg.m_pPointer = static_cast<Passed>(value);
    }
    template <class Passed, class T>
    static void Make(const T& value, KOVSysLogArg& arg, Kind<KOVSysLogArg::ePointer>)
    {
        arg.m_pPointer = static_cast<Passed>(value);
    }
    template <class Passed, class T>
    static void Make(const T&, KOVSysLogArg& arg, Kind<KOVSysLogArg::eOther>)
    {
        arg.m_nInteger = 0;
    }
};

// The message of one KOVSYSLOG_MSG under background = 1: its arguments, evaluated once, are
// captured for the writer thread, or else formatted here by EmitF. The format was checked at
// compile time by the EmitF of the other branch of the macro.
#if defined(__GNUC__)
#  define KOVSYSLOG_OUT_OF_LINE_ __attribute__((noinline))
#else
#  define KOVSYSLOG_OUT_OF_LINE_
#endif
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#  pragma GCC diagnostic ignored "-Wformat-security"
#endif
// Out of line, so that a call site's code and its layout stay what they were without it.
template <class... Args>
inline KOVSYSLOG_OUT_OF_LINE_ void KOVSysLogCapturedF(const void*& site, const char* file,
                                               int line, KOVSysLogConfig::eMessageType type,
                                               KOVSysLocalLog& context, const char* format,
                                               const Args&... args)
{
    // Each filled whole by its argument; the one more is for a call without any, which passes
    // none.
    KOVSysLogArg captured[sizeof...(Args) + 1];
    KOVSysLogArg* next = captured;
    const int filled[] = {0, (KOVSysLogCaptureOf::Fill(args, *next++), 0)...};
    (void)filled;
    if (!KOVSysLogMsg::EmitCaptured(site, file, line, type, context, format,
                                    sizeof...(Args) ? captured : nullptr, sizeof...(Args)))
        KOVSysLogMsg::EmitF(file, line, type, context, format, args...);
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

// Whether the format is a string literal, known at compile time: the capture is made for such a
// format only.
template <class T> struct KOVSysLogIsLiteral : std::false_type {};
template <std::size_t N> struct KOVSysLogIsLiteral<const char (&)[N]> : std::true_type {};
#if defined(__GNUC__)
#  define KOVSYSLOG_LITERAL_(format)                                                               \
    (__builtin_constant_p(format) && KOVSysLogIsLiteral<decltype((format))>::value)
#else
#  define KOVSYSLOG_LITERAL_(format) false
#endif
#define KOVSYSLOG_FORMAT_OF_(format, ...) format

// The call site's cache for the library's capture of its calls, constant-initialised.
#define KOVSYSLOG_CAPTURE_SITE_()                                                                  \
  ([]() -> const void*& {                                                                          \
static const void* kovsyslogCaptureSite_ = nullptr;                                                \
return kovsyslogCaptureSite_;                                                                      \
  }())

#define KOVSYSLOG_IN_BACKGROUND_()                                                                 \
  ([]() {                                                                                          \
static const int* kovsyslogSiteFlags_ = nullptr;                                                   \
return KOVSysLogConfig::IsBackgroundCached(kovsyslogSiteFlags_) != 0;                              \
  }())

// The arguments appear in both branches, evaluated in one only: the EmitF checks the format at
// compile time, and formats at the call when no writer thread takes the message.
#define KOVSYSLOG_MSG_IF_(condition, type, context, ...)                                           \
  do {                                                                                             \
    if (condition) {                                                                               \
      if (KOVSYSLOG_LITERAL_(KOVSYSLOG_FORMAT_OF_(__VA_ARGS__, ~)) && KOVSYSLOG_IN_BACKGROUND_())  \
        KOVSysLogCapturedF(KOVSYSLOG_CAPTURE_SITE_(), __FILE__, __LINE__, (type), (context),       \
                           __VA_ARGS__);                                                           \
      else                                                                                         \
        KOVSysLogMsg::EmitF(__FILE__, __LINE__, (type), (context), __VA_ARGS__);                   \
    }                                                                                              \
  } while (0)

// Turns the message, after its insertions, into the void of the other branch. The insertions
// bind tighter than &, and the whole is one expression, so that it sits anywhere a statement
// does, an unbraced if included.
class KOVSysLogVoidify {
public:
    void operator&(KOVSysLogMsg&) const {}
    void operator&(KOVSysLogMsg&&) const {}
};

#define KOVSYSLOG_STREAM_IF_(condition, type, context)                                             \
  !(condition) ? (void)0 : KOVSysLogVoidify() & KOVSysLogMsg(__FILE__, __LINE__, (type), (context))

#define KOVSYSLOG_MSG(type, context, ...)                                                          \
  KOVSYSLOG_MSG_IF_(KOVSYSLOG_IS_ON_(type), type, context, __VA_ARGS__)
#define KOVSYSLOG_MSG_EVERY_N(n, type, context, ...)                                               \
  KOVSYSLOG_MSG_IF_(KOVSYSLOG_IS_ON_(type) && KOVSYSLOG_SITE_COUNTER_().Every(n), type, context,   \
                    __VA_ARGS__)
#define KOVSYSLOG_MSG_FIRST_N(n, type, context, ...)                                               \
  KOVSYSLOG_MSG_IF_(KOVSYSLOG_IS_ON_(type) && KOVSYSLOG_SITE_COUNTER_().First(n), type, context,   \
                    __VA_ARGS__)

#define KOVSYSLOG_STREAM(type, context) KOVSYSLOG_STREAM_IF_(KOVSYSLOG_IS_ON_(type), type, context)
#define KOVSYSLOG_STREAM_EVERY_N(n, type, context)                                                 \
  KOVSYSLOG_STREAM_IF_(KOVSYSLOG_IS_ON_(type) && KOVSYSLOG_SITE_COUNTER_().Every(n), type, context)
#define KOVSYSLOG_STREAM_FIRST_N(n, type, context)                                                 \
  KOVSYSLOG_STREAM_IF_(KOVSYSLOG_IS_ON_(type) && KOVSYSLOG_SITE_COUNTER_().First(n), type, context)

// A scope nested in another (an inner block, a lambda) hides the outer KOVSYSLOG_CONTEXT on
// purpose: that declaration is kept out of -Wshadow, and the scope's other names are unique.
#if defined(__GNUC__)
#  define KOVSYSLOG_HIDES_OUTER_BEGIN_                                                             \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wshadow\"")
#  define KOVSYSLOG_HIDES_OUTER_END_ _Pragma("GCC diagnostic pop")
#  define KOVSYSLOG_MAYBE_UNUSED_ __attribute__((unused))
#else
#  define KOVSYSLOG_HIDES_OUTER_BEGIN_
#  define KOVSYSLOG_HIDES_OUTER_END_
#  define KOVSYSLOG_MAYBE_UNUSED_
#endif
#define KOVSYSLOG_JOIN2_(a, b) a##b
#define KOVSYSLOG_JOIN_(a, b) KOVSYSLOG_JOIN2_(a, b)
#if defined(__COUNTER__)
#  define KOVSYSLOG_UNIQUE_(name) KOVSYSLOG_JOIN_(name, __COUNTER__)
#else
#  define KOVSYSLOG_UNIQUE_(name) KOVSYSLOG_JOIN_(name, __LINE__)
#endif

#define KOVSYSLOG_SCOPE_NAMED_(framework, module, withClass, names)                                \
  static constexpr KOVSysLogScopeNames<sizeof(KOVSYSLOG_FUNCTION_SIGNATURE)> names(                \
      KOVSYSLOG_FUNCTION_SIGNATURE, (withClass));                                                  \
  KOVSYSLOG_HIDES_OUTER_BEGIN_                                                                     \
  static const void* KOVSYSLOG_JOIN_(names, Site_) = nullptr;                                      \
  KOVSysLocalLog KOVSYSLOG_CONTEXT(KOVSYSLOG_JOIN_(names, Site_), (framework), (module),           \
                                   names.Class(), names.Function());                               \
  KOVSYSLOG_HIDES_OUTER_END_                                                                       \
  static_assert(true, "the statement's semicolon ends this declaration")

#define KOVSYSLOG_SCOPE_WITH_(framework, module, withClass)                                        \
  KOVSYSLOG_SCOPE_NAMED_(framework, module, withClass, KOVSYSLOG_UNIQUE_(kovsyslogScopeNames_))

#define KOVSYSLOG_SCOPE(framework, module) KOVSYSLOG_SCOPE_WITH_(framework, module, true)
#define KOVSYSLOG_FREE_SCOPE(framework, module) KOVSYSLOG_SCOPE_WITH_(framework, module, false)

// The short forms. KOVSYSLOG_FILE_CONTEXT(framework, module); at file scope names the module
// context of the file's messages, made at its first message. Then KOV_ERROR(format, ...) and
// the other types log as KOVSYSLOG_MSG does (nothing evaluated while the type is off, the
// format checked at compile time), KOV_STREAM(Info) << ... as KOVSYSLOG_STREAM does, and
// KOV_SCOPE() and KOV_FREE_SCOPE() open scope contexts of the file's framework and module.
// Inside such a scope a message has the scope's context, elsewhere the file's.
//
// The file's context is a function named KOVSYSLOG_CONTEXT, which a scope's variable hides.
#define KOVSYSLOG_FILE_CONTEXT(framework, module)                                                  \
  namespace {                                                                                      \
  struct KOVSysLogFileNames_ {                                                                     \
    static constexpr const char* Framework() { return framework; }                                 \
    static constexpr const char* Module() { return module; }                                       \
  };                                                                                               \
  KOVSYSLOG_MAYBE_UNUSED_ inline KOVSysLocalLog& KOVSYSLOG_CONTEXT()                               \
  {                                                                                                \
    static KOVSysLocalLog kovsyslogFileContext_(KOVSysLogFileNames_::Framework(),                  \
                                                KOVSysLogFileNames_::Module());                    \
    return kovsyslogFileContext_;                                                                  \
  }                                                                                                \
  }                                                                                                \
  static_assert(true, "KOVSYSLOG_FILE_CONTEXT")

// The context a short form logs with: the innermost scope's, or the file's.
inline KOVSysLocalLog& KOVSysLogContextOf(KOVSysLocalLog& scope)
{
    return scope;
}
inline KOVSysLocalLog& KOVSysLogContextOf(KOVSysLocalLog& (*fileContext)())
{
    return fileContext();
}

#define KOV_MSG_(type, ...)                                                                        \
  KOVSYSLOG_MSG(KOVSysLogConfig::type, KOVSysLogContextOf(KOVSYSLOG_CONTEXT), __VA_ARGS__)
#define KOV_ERROR(...) KOV_MSG_(eError, __VA_ARGS__)
#define KOV_WARNING(...) KOV_MSG_(eWarning, __VA_ARGS__)
#define KOV_INFO(...) KOV_MSG_(eInfo, __VA_ARGS__)
#define KOV_TIMING(...) KOV_MSG_(eTiming, __VA_ARGS__)
#define KOV_USERERROR(...) KOV_MSG_(eUserError, __VA_ARGS__)
#define KOV_USERWARNING(...) KOV_MSG_(eUserWarning, __VA_ARGS__)
#define KOV_USERINFO(...) KOV_MSG_(eUserInfo, __VA_ARGS__)
// The type's name without its "e": KOV_STREAM(Info), KOV_STREAM(UserError).
#define KOV_STREAM(type)                                                                           \
  KOVSYSLOG_STREAM(KOVSysLogConfig::e##type, KOVSysLogContextOf(KOVSYSLOG_CONTEXT))
#define KOV_SCOPE() KOVSYSLOG_SCOPE(KOVSysLogFileNames_::Framework(), KOVSysLogFileNames_::Module())
#define KOV_FREE_SCOPE()                                                                           \
  KOVSYSLOG_FREE_SCOPE(KOVSysLogFileNames_::Framework(), KOVSysLogFileNames_::Module())

#endif  // KOVSYSLOGMACROS_H
