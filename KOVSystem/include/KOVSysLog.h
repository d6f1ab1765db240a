// SPDX-License-Identifier: MIT
// KOVSysLogging: typed, filtered log messages and scope tracing for the modules of one
// application. An application includes this header only.
//
// Any number of threads may log at once. Each thread has its own chain of live messages and
// its own trace depth; a message belongs to the thread that built it and is flushed and
// destroyed there. Context handles may be copied and used from any thread. The settings may
// be changed from any thread while others log. On each thread, messages and scope contexts
// end in the reverse order of their construction, as local objects do.
#ifndef KOVSYSLOG_H
#define KOVSYSLOG_H

#include <cstdarg>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#if __cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#  include <string_view>
#  define KOVSYSLOG_HAS_STRING_VIEW 1
#endif

#if defined(_WIN32)
#  if defined(KOVSYSLOG_BUILDING)
#    define KOVSYSLOG_API __declspec(dllexport)
#  else
#    define KOVSYSLOG_API __declspec(dllimport)
#  endif
#else
#  define KOVSYSLOG_API __attribute__((visibility("default")))
#endif

// Lets the compiler check printf-style arguments; `this` counts as argument 1 of a member.
#if defined(__clang__)
#  define KOVSYSLOG_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#elif defined(__GNUC__)
#  define KOVSYSLOG_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#  define KOVSYSLOG_PRINTF(fmt, first)
#endif

class KOVSysLocalLog;
class KOVSysLocalLogPrivate;
class KOVSysLogBuffer;
class KOVSysLogString;
class KOVSysLogMsgNoStreams;
class KOVSysLogSettings;

// Static access to the process-wide settings.
class KOVSYSLOG_API KOVSysLogConfig {
public:
    enum eMessageType {
        eError = 0,
        eWarning = 1,
        eInfo = 2,
        eTiming = 3,
        eDebug = 4,  // has a flag, but such messages are never emitted
        eEnter = 5,
        eLeave = 6,
        eModule = 7,
        eUserError = 8,  // the three user types also go to the user log file
        eUserWarning = 9,
        eUserInfo = 10,
        eMissing = 11,  // the only type enabled by default
        eLast = 12,     // count of types
        eInternal = 99  // the library's own notices: always wanted
    };
    enum eOutDevice { eConsole = 0, eDebugout = 1, eFile = 2, eLastDev = 3 };
    enum eParseError { eNoError = 0, eInvalidLineFormat = 1, eInvalidKey = 2, eUnknownKey = 3 };

    // Copies nothing: the class has no data.
    KOVSysLogConfig& operator=(const KOVSysLogConfig&) { return *this; }

    // Switches a device on (nonzero) or off; the debugger device can only be switched off here.
    // Returns the previous flag; 0 for a device outside eConsole..eFile.
    static int EnableOut(eOutDevice dev, int on);
    static int IsOutEnabled(eOutDevice dev);
    static int IsShowLocEnabled();
    // Sets a type's flag to 0 or 1 and returns the previous flag.
    static int EnableMessageType(eMessageType type, int on);
    // 1 when the type is enabled; the first question reads the settings file. eInternal: 1.
    static int IsEnabled(eMessageType type);
    // What KOVSYSLOG_MSG uses: the flags of the types eError..eMissing (index: the type), then
    // the background flag (index eLast), mirrored from the settings where they live until the
    // process ends, so that a call site may keep the pointer. Like IsEnabled, the first call
    // creates the record and reads the settings file. Null when the record cannot be allocated
    // (the next call tries again).
    static const int* TypeFlags();
    // IsEnabled's answer through a call site's cached TypeFlags pointer: after the first call,
    // a type of the record costs one flag test (a relaxed atomic load) and no call into the
    // library.
    static int IsEnabledCached(const int*& flags, eMessageType type)
    {
        if (static_cast<unsigned>(type) >= static_cast<unsigned>(eLast))
            return IsEnabled(type);  // eInternal and values outside the record
        return CachedFlag(flags, type);
    }
    // Whether messages go to the library's writer thread (background = 1), through a call
    // site's cached TypeFlags pointer. KOVSYSLOG_MSG asks it for an enabled statement only.
    static int IsBackgroundCached(const int*& flags) { return CachedFlag(flags, eLast); }
    // Copies the name; null keeps the old one, "" means no file.
    static void SetLogfile(const char* path);
    // Never null; valid until this thread reads the settings again after they changed.
    static const char* GetLogfile();
    static void SetUserLogfile(const char* path);
    static const char* GetUserLogfile();  // never null

    // Reads a settings file again: the given one, or the default search when null.
    // 0 when every line was accepted, 1 otherwise or when no file could be opened.
    static int ParseCfgFile(const char* path);
    // 1 when the object-test harness variables ADL_ODT_OUT and ADL_ODT_SLASH are both set.
    static int IsTestObjectRun();
    // Applies one settings line; the label names its origin in notices ("<internal>" if null).
    static eParseError ParseLine(const char* label, const char* line);
    // Prints the current settings as one library notice; returns 0.
    static int DumpSettings();
    // The crash record (also the settings directive crashlog): while on, a fatal signal
    // (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or, on Windows, an unhandled exception writes
    // one last library notice, the signal or exception code and a backtrace, to the log file
    // and the debugger channel; then the process ends as it would have without it. Returns
    // the previous flag.
    static int EnableCrashLog(int on);
    static int IsCrashLogEnabled();

private:
    // The flag at index of TypeFlags: after the first call, a relaxed atomic load.
    static int CachedFlag(const int*& flags, int index)
    {
#if defined(__GNUC__)
        // Call sites on several threads may fill the same cache at once.
        const int* cached = __atomic_load_n(&flags, __ATOMIC_RELAXED);
        if (!cached) {
            if (!(cached = TypeFlags()))
                return 0;
            __atomic_store_n(&flags, cached, __ATOMIC_RELAXED);
        }
        return __atomic_load_n(cached + index, __ATOMIC_RELAXED);
#else
        if (!flags && !(flags = TypeFlags()))
            return 0;
        return *static_cast<const volatile int*>(flags + index);
#endif
    }
};

// One argument of a printf-style call as the call passes it, after the default promotions:
// what KOVSYSLOG_MSG captures for the writer thread (KOVSysLogMsg::EmitCaptured).
struct KOVSysLogArg {
    enum eKind { eOther, eInteger, eDouble, eLongDouble, eText, ePointer };
    eKind m_eKind;
    unsigned m_nSize;  // of an integer's promoted type
    union {
        unsigned long long m_nInteger;  // sign-extended from a signed type
        double m_dReal;
        long double m_lReal;
        const void* m_pPointer;  // eText: a character pointer; ePointer: any other
    };
};

// A log message while it is being built. Adds format text only when the message is wanted;
// a flush emits the older live messages of the same thread first, and each message at most
// once. A message belongs to the thread that built it: add to it, flush it and destroy it
// there.
class KOVSYSLOG_API KOVSysLogMsg {
public:
    // A message of type eError without location or context.
    KOVSysLogMsg();
    KOVSysLogMsg(const char* file, int line, KOVSysLogConfig::eMessageType type,
                 KOVSysLocalLog& context);
    // Flushes, leaves the chain of live messages and releases the context.
    ~KOVSysLogMsg();
    KOVSysLogMsg(const KOVSysLogMsg&) = delete;
    KOVSysLogMsg& operator=(const KOVSysLogMsg&) = delete;

    // A null file keeps the current name; the line is always stored.
    KOVSysLogMsg& SetAt(const char* file, int line);
    KOVSysLogMsg& SetContext(KOVSysLocalLogPrivate* record);
    KOVSysLogMsg& SetContext(KOVSysLocalLog& context);
    KOVSysLogMsg& SetMessageType(KOVSysLogConfig::eMessageType type);

    const char* GetFile() const;  // null when there is none or it is empty
    int GetLine() const;
    KOVSysLogConfig::eMessageType GetMessageType() const;
    const char* GetMessageTypeStr() const;
    const char* GetMessageTypeChar() const;

    // Adds length characters of text, up to its first zero character, when the message is
    // wanted; at most 4999, as one formatting. The header's inline insertions of standard
    // library types pass their text here.
    KOVSysLogMsg& AddText(const char* text, std::size_t length);
    // printf-style adds; one formatting yields at most 4999 characters.
    KOVSysLogMsg& AddF(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);
    KOVSysLogMsg& vAddF(const char* format, va_list args) KOVSYSLOG_PRINTF(2, 0);
    // What KOVSYSLOG_MSG calls under background = 1, in place of a message it would make and
    // destroy with one add: the message is decided and, when wanted, the format (a string
    // literal) and its arguments, captured by value (the strings copied), go to the writer
    // thread, which formats them as AddF would; the older live messages of the thread are
    // flushed first, as that message's flush would. site is the call site's cache (null until
    // its first call), where the library keeps what all its calls share: a copy of the format
    // and how it reads the arguments. False when the caller is to call EmitF with the same
    // arguments instead: the formatter does not do the format exactly, or the message is of a
    // user type.
    static bool EmitCaptured(const void*& site, const char* file, int line,
                             KOVSysLogConfig::eMessageType type, KOVSysLocalLog& context,
                             const char* format, const KOVSysLogArg* args, unsigned count);
    // What KOVSYSLOG_MSG calls otherwise, in place of a message it would make and destroy with
    // one AddF: the same lines, the older live messages of the thread first, without the
    // message object.
    static void EmitF(const char* file, int line, KOVSysLogConfig::eMessageType type,
                      KOVSysLocalLog& context, const char* format, ...) KOVSYSLOG_PRINTF(5, 6);
    // Adds and flushes when wanted; does nothing at all otherwise.
    KOVSysLogMsg& AddFandFlush(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);
    // User log for the user types, then older live messages, then this one if wanted.
    void Flush();
    // Appends the current text, time-stamped, to the user log file.
    void FlushUsrMsg();

    // Adds "first - second - " and the formatted text.
    KOVSysLogMsg& vAddFNLS(const char* first, const char* second, const char* format, va_list args)
        KOVSYSLOG_PRINTF(4, 0);
    KOVSysLogMsg& AddFandFlushNLS(const char* first, const char* second, const char* format, ...)
        KOVSYSLOG_PRINTF(4, 5);
    // Adds the time stamp, a blank and the formatted text.
    KOVSysLogMsg& TimeStampF(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);
    // Adds a caption and a hexadecimal dump of size bytes at memory, then flushes.
    KOVSysLogMsg& DumpF(const void* memory, int size, const char* format, ...)
        KOVSYSLOG_PRINTF(4, 5);
    // Adds the result of an interface query and flushes, wanted or not.
    KOVSysLogMsg& LogQuery(const char* interfaceName, int result);

    KOVSysLogMsg& operator<<(const char* text);
    KOVSysLogMsg& operator<<(const signed char* text);
    KOVSysLogMsg& operator<<(const unsigned char* text);
    KOVSysLogMsg& operator<<(char value);
    KOVSysLogMsg& operator<<(signed char value);
    KOVSysLogMsg& operator<<(unsigned char value);
    KOVSysLogMsg& operator<<(short value);
    KOVSysLogMsg& operator<<(int value);
    KOVSysLogMsg& operator<<(long value);
    KOVSysLogMsg& operator<<(unsigned short value);
    KOVSysLogMsg& operator<<(unsigned int value);
    KOVSysLogMsg& operator<<(unsigned long value);
    KOVSysLogMsg& operator<<(long long value);
    KOVSysLogMsg& operator<<(unsigned long long value);
    KOVSysLogMsg& operator<<(float value);
    KOVSysLogMsg& operator<<(double value);
    KOVSysLogMsg& operator<<(long double value);
    // "0x" and the address in lowercase hexadecimal digits, the same on every platform.
    KOVSysLogMsg& operator<<(const void* address);
    // Calls the manipulator with the message and returns what it returns.
    KOVSysLogMsg& operator<<(KOVSysLogMsg& (*manipulator)(KOVSysLogMsg&));

private:
    friend class KOVSysLogBuffer;
    friend class KOVSysLogMsgNoStreams;

    void Init();
    // Whether the message is wanted under the given settings, this thread's view (null: not
    // wanted). The answer is kept with the view's settings generation, so that asking again
    // while nothing changed costs a compare.
    int CheckEnabled(const KOVSysLogSettings* settings);
    int CheckEnabled();
    int AskSettings(const KOVSysLogSettings* settings) const;
    bool KeptDecisionHolds() const;
    void EmitIfWanted();

    KOVSysLocalLogPrivate* m_pContext;
    KOVSysLogString* m_pFile;
    int m_nLine;
    KOVSysLogBuffer* m_pBuffer;
    KOVSysLogMsg* m_pPrev;
    KOVSysLogConfig::eMessageType m_eType;
    int m_nFlushed;
};

// Adds a newline when the message is wanted; does not flush.
KOVSYSLOG_API KOVSysLogMsg& endl(KOVSysLogMsg& msg);

// Insertions of standard library types and of the types the members do not take. They are
// inline, so that no standard library type crosses the library's interface: each passes
// characters to the library.
//   std::string, std::string_view    the text, up to its first zero character
//   const wchar_t*, std::wstring,    the text as UTF-8 (wchar_t holds UTF-16 on Windows, UTF-32
//   std::wstring_view                elsewhere; a character that is neither becomes U+FFFD)
//   std::filesystem::path            its name as UTF-8 (u8string()), unquoted, on every platform
//   a scoped enumeration             its underlying value, as a number
//   bool                             "true" or "false"
// A char (signed, unsigned) is inserted as the character, as the members do. A type with an
// operator<< for std::ostream is inserted as that operator writes it: include
// KOVSysLogOstream.h, which brings <ostream> only where that form is used.
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, const std::string& text)
{
    return msg << text.c_str();
}
#ifdef KOVSYSLOG_HAS_STRING_VIEW
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, std::string_view text)
{
    return msg.AddText(text.data(), text.size());
}
#endif

inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, bool value)
{
    return msg << (value ? "true" : "false");
}

template <class Enum, typename std::enable_if<std::is_enum<Enum>::value &&
                                                  !std::is_convertible<Enum, int>::value,
                                              int>::type = 0>
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, Enum value)
{
    // The unary plus makes a character-sized underlying type a number.
    return msg << +static_cast<typename std::underlying_type<Enum>::type>(value);
}

// Wide text to UTF-8, a block at a time.
class KOVSysLogWideText {
public:
    static KOVSysLogMsg& Add(KOVSysLogMsg& msg, const wchar_t* text, std::size_t length)
    {
        if (!text)
            return msg << "(null)";
        char block[256];
        std::size_t used = 0;
        for (std::size_t at = 0; at < length && text[at] != L'\0';) {
            if (used > sizeof block - 4) {
                msg.AddText(block, used);
                used = 0;
            }
            used += Encode(NextCodePoint(text, length, at), block + used);
        }
        return msg.AddText(block, used);
    }

private:
    static const unsigned long kReplacement = 0xFFFD;

    static bool IsSurrogate(unsigned long c) { return c >= 0xD800 && c <= 0xDFFF; }
    // The code point at text[at], at moved past it: a UTF-16 surrogate pair where wchar_t has
    // 16 bits, one unit otherwise.
    static unsigned long NextCodePoint(const wchar_t* text, std::size_t length, std::size_t& at)
    {
        const unsigned long unit = static_cast<unsigned long>(text[at++]);
        if (sizeof(wchar_t) != 2 || unit < 0xD800 || unit > 0xDBFF || at >= length)
            return unit;
        const unsigned long low = static_cast<unsigned long>(text[at]);
        if (low < 0xDC00 || low > 0xDFFF)
            return unit;  // a lone high surrogate
        ++at;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    static std::size_t Encode(unsigned long c, char* out)
    {
        if (c > 0x10FFFF || IsSurrogate(c))
            c = kReplacement;
        if (c < 0x80) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = static_cast<char>(0xC0 | (c >> 6));
            out[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (c >> 12));
            out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
};

inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, const wchar_t* text)
{
    return KOVSysLogWideText::Add(msg, text, text ? std::char_traits<wchar_t>::length(text) : 0);
}
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, const std::wstring& text)
{
    return KOVSysLogWideText::Add(msg, text.data(), text.size());
}
#ifdef KOVSYSLOG_HAS_STRING_VIEW
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, std::wstring_view text)
{
    return KOVSysLogWideText::Add(msg, text.data(), text.size());
}
#endif

// A file system path: a type with u8string() and preferred_separator, as
// std::filesystem::path has, so that this header need not include <filesystem>.
template <class...> struct KOVSysLogVoid {
    typedef void type;
};
template <class Path, class = void> struct KOVSysLogIsPath : std::false_type {};
template <class Path>
struct KOVSysLogIsPath<Path,
                       typename KOVSysLogVoid<decltype(std::declval<const Path&>().u8string()),
                                              decltype(Path::preferred_separator)>::type>
    : std::true_type {};

template <class Path, typename std::enable_if<KOVSysLogIsPath<Path>::value, int>::type = 0>
inline KOVSysLogMsg& operator<<(KOVSysLogMsg& msg, const Path& path)
{
    const auto name = path.u8string();  // std::string, or std::u8string from C++20 on
    return msg.AddText(reinterpret_cast<const char*>(name.data()), name.size());
}

// Whether the header inserts a class type itself: the text and path types above.
template <class T>
struct KOVSysLogHasOwnForm
    : std::integral_constant<bool, std::is_convertible<const T&, std::string>::value ||
                                       std::is_convertible<const T&, std::wstring>::value ||
#ifdef KOVSYSLOG_HAS_STRING_VIEW
                                       std::is_convertible<const T&, std::string_view>::value ||
                                       std::is_convertible<const T&, std::wstring_view>::value ||
#endif
                                       KOVSysLogIsPath<T>::value> {
};

// The first insertion of a statement takes a message that is still a temporary: each form
// above and every member takes it on from here. The message type is checked first, so that
// an insertion into anything else never looks further into this template.
template <class Msg, class T,
          typename std::enable_if<std::is_base_of<KOVSysLogMsg, Msg>::value, int>::type = 0>
inline auto operator<<(Msg&& msg, const T& value) -> decltype(std::declval<KOVSysLogMsg&>() << value)
{
    return static_cast<KOVSysLogMsg&>(msg) << value;
}

// A heap-held message with two adds that flush at once.
class KOVSYSLOG_API KOVSysLogMsgNoStreams {
public:
    KOVSysLogMsgNoStreams();
    KOVSysLogMsgNoStreams(const char* file, int line, KOVSysLogConfig::eMessageType type,
                          KOVSysLocalLog& context);
    ~KOVSysLogMsgNoStreams();
    KOVSysLogMsgNoStreams(const KOVSysLogMsgNoStreams&) = delete;
    KOVSysLogMsgNoStreams& operator=(const KOVSysLogMsgNoStreams&) = delete;

    void AddFandFlush(const char* format, ...) KOVSYSLOG_PRINTF(2, 3);
    void AddFandFlushNLS(const char* first, const char* second, const char* format, ...)
        KOVSYSLOG_PRINTF(4, 5);

private:
    KOVSysLogMsg* m_pMsg;
};

// A trace context: names where code runs. A scope context writes Enter and Leave lines, a
// module context a Module-loaded line. The names are borrowed: pass string literals.
class KOVSYSLOG_API KOVSysLocalLog {
public:
    KOVSysLocalLog(const char* framework, const char* module, const char* className,
                   const char* function);
    // The same for a call site whose class and function are constants of static storage, the
    // same at every call: site, a null pointer of static storage at first, keeps what the names
    // give, so that the site's next scopes derive nothing (KOVSYSLOG_SCOPE's form).
    KOVSysLocalLog(const void*& site, const char* framework, const char* module,
                   const char* className, const char* function);
    // Class and function are derived from a signature such as "void Shape::Draw(int)".
    KOVSysLocalLog(const char* framework, const char* module, const char* signature);
    // A module context.
    KOVSysLocalLog(const char* framework, const char* module);
    // Shares the record; writes nothing.
    KOVSysLocalLog(const KOVSysLocalLog& other);
    ~KOVSysLocalLog();
    KOVSysLocalLog& operator=(const KOVSysLocalLog&) = delete;

    // The shared record; null when it could not be allocated. KOVSysLogMsg::SetContext takes it.
    KOVSysLocalLogPrivate* m_pPrivate;
};

#include "KOVSysLogVersion.h"

// The version of the library loaded at run time, as "MAJOR.MINOR.PATCH"; an application
// compares it with KOVSYSLOG_VERSION_STRING, the version it was compiled against.
KOVSYSLOG_API const char* KOVSysLogVersion();

// Application sinks: a C interface, so that it stays the same whatever compiler built the
// application. A sink receives every emitted message of its types, whichever devices are
// on, in the order the devices get them: on the thread that emits the message, while the
// library writes no other message. A message that a sink itself logs goes to the devices
// but to no sink. Keep a sink short, do not wait in it for another thread that logs, and do
// not change the settings from it.
extern "C" {

// One emitted message. The texts are valid during the call only.
struct KOVSysLogSinkRecord {
    unsigned m_nSize;  // sizeof(KOVSysLogSinkRecord) of the library: fields may be added
    int m_nType;       // a KOVSysLogConfig::eMessageType value, eInternal for the library's own
    const char* m_pFramework;  // the four names of the context; "" without one
    const char* m_pModule;
    const char* m_pClass;
    const char* m_pFunction;
    const char* m_pFile;  // "" without a location
    int m_nLine;
    const char* m_pText;     // the text as the message built it, without tag and indent
    unsigned m_nThread;      // the small number of the emitting thread: 1, 2, ...
    const char* m_pLogText;  // the message as the log file has it: tag, lines, indents
    // Newer than the fields above: read it only when m_nSize > offsetof(KOVSysLogSinkRecord,
    // m_nDurationNs). On a Leave record under scopetime, the nanoseconds since the scope's
    // Enter (as the Leave line's "(1.234 ms)" shows, unrounded); -1 on any other record.
    long long m_nDurationNs;
};

typedef void (*KOVSysLogSinkCallback)(const KOVSysLogSinkRecord* record, void* user);

// The types a sink takes: a bit per type (KOVSYSLOG_SINK_TYPE(KOVSysLogConfig::eInfo)), the
// library's own notices, or all.
#define KOVSYSLOG_SINK_TYPE(type) (1u << (type))
#define KOVSYSLOG_SINK_INTERNAL (1u << KOVSysLogConfig::eLast)
#define KOVSYSLOG_SINK_ALL 0xFFFFFFFFu

// Adds a sink for the types in the mask, with a pointer that is handed to each call. Returns
// its id (1 or more), or 0 for a null callback or without memory. Safe while threads log, and
// from inside a sink. Under background = 1 it first writes what is queued (but from inside a
// sink): the sink gets no message made before the call.
KOVSYSLOG_API int KOVSysLogAddSink(KOVSysLogSinkCallback callback, void* user, unsigned types);
// Removes a sink: once the call returns, it is called no more (from inside a sink: no more
// after the call that removed it). Under background = 1 it first writes what is queued (but
// from inside a sink), so the sink gets every message made before the call. Returns 1, or 0
// for an id that is not registered.
KOVSYSLOG_API int KOVSysLogRemoveSink(int id);

// Under background = 1: returns once every message made before the call is on its devices
// (and has reached the sinks); at once from inside a sink, whose thread is writing them. The
// library calls it itself at exit, at unload, before a fork and before a change of the
// settings. Without queued messages it does nothing.
KOVSYSLOG_API void KOVSysLogFlushAll(void);
// The calls that found their thread's queue full and waited for room, since the start.
KOVSYSLOG_API unsigned long long KOVSysLogQueueWaits(void);
}

#endif  // KOVSYSLOG_H
