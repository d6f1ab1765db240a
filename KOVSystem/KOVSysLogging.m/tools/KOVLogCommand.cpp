// SPDX-License-Identifier: MIT
// What the log commands share.
#include "KOVLogCommand.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

namespace {

// Output goes out byte for byte: a message keeps the CR LF it has in its file.
void MakeBinary(std::FILE* file)
{
#if defined(_WIN32)
    // In text mode Windows would also drop the CR of a CR LF read from standard input and take
    // byte 0x1a as its end.
    _setmode(_fileno(file), _O_BINARY);
#else
    (void)file;
#endif
}

const char kHex[] = "0123456789abcdef";

char* WriteEscape(char* out, unsigned value)
{
    std::memcpy(out, "\\u00", 4);
    out[4] = kHex[value >> 4];
    out[5] = kHex[value & 15];
    return out + 6;
}

// The length of the valid UTF-8 sequence at text (0 when none), without overlong forms and
// surrogates.
std::size_t Utf8Length(const unsigned char* text, std::size_t left)
{
    const unsigned char c = text[0];
    std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    // Bytes 0x80 to 0xbf cannot start a sequence, 0xc0 and 0xc1 would be overlong, and those above
    // 0xf4 lie beyond U+10FFFF. Checking the length here keeps the reads below inside the text.
    if (c < 0xc2 || c > 0xf4 || length > left)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((text[i] & 0xc0) != 0x80)
            return 0;
    // The first byte narrows the second: e0 80 would be overlong, ed a0 starts a surrogate, f0 80
    // is overlong again, and f4 90 would be U+110000.
    if ((c == 0xe0 && text[1] < 0xa0) || (c == 0xed && text[1] >= 0xa0) ||
        (c == 0xf0 && text[1] < 0x90) || (c == 0xf4 && text[1] >= 0x90))
        return 0;
    return length;
}

// Bytes copied as they are: printable ASCII but for the quote and the backslash, and in a
// page but for <, > and &; one table per case, as this is asked of every byte.
struct PlainBytes {
    PlainBytes()
    {
        for (int c = 0; c < 256; ++c) {
            // 0x7f counts as plain here, unlike in KOVLogAppendShown. Bytes from 0x80 are not
            // plain, so that they reach the UTF-8 check.
            m_aText[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
            m_aHtml[c] = m_aText[c] && c != '<' && c != '>' && c != '&';
        }
    }
    bool m_aText[256];
    bool m_aHtml[256];
};

// Filled during static initialization, so the JSON functions must not be used by constructors of
// static objects elsewhere.
const PlainBytes kPlain;

}  // namespace

namespace {

struct Command {
    const char* m_pName;
    int (*m_pRun)(const std::vector<std::string>&);
};

// Both the name check and the dispatch search this table, so a row here is what makes a command
// known.
const Command kCommands[] = {{"read", KOVLogRead},
                             {"grep", KOVLogGrep},
                             {"tree", KOVLogTree},
                             {"html", KOVLogHtml},
                             {"trace", KOVLogTrace}};

}  // namespace

bool KOVLogIsCommand(const std::string& command)
{
    for (const Command& entry : kCommands)
        if (command == entry.m_pName)
            return true;
    return false;
}

// An unknown name gives the usage status without printing anything.
int KOVLogRun(const std::string& command, const std::vector<std::string>& args)
{
    for (const Command& entry : kCommands)
        if (command == entry.m_pName)
            return entry.m_pRun(args);
    return kKOVLogUsage;
}

int KOVLogUsageError(const std::string& message)
{
    std::fprintf(stderr, "kovlog: %s\nTry 'kovlog --help'.\n", message.c_str());
    return kKOVLogUsage;
}

int KOVLogEachRecord(const std::vector<std::string>& files,
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit,
                     bool keepRaw)
{
    KOVLogInputs inputs;
    inputs.m_aFiles = files;
    return KOVLogEachRecord(inputs, visit, keepRaw, [] {});
}

namespace {

// The follower takes a plain function and an untyped pointer; this turns the pointer back into the
// caller's function, restoring the const that was cast away to pass it.
void CallOnWait(void* onWait)
{
    (*static_cast<const std::function<void()>*>(onWait))();
}

}  // namespace

int KOVLogEachRecord(const KOVLogInputs& inputs,
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit,
                     bool keepRaw, const std::function<void()>& onWait)
{
    KOVLogDiagnostics diagnostics(stderr);
    // One record is filled again and again, so visit must copy whatever it wants to keep.
    KOVLogRecord record;
    int status = 0;
    for (std::size_t i = 0; i < inputs.m_aFiles.size(); ++i) {
        const std::string& name = inputs.m_aFiles[i];
        // Only the last file can be followed, since following holds up anything after it; standard
        // input is read in the ordinary way.
        if (inputs.m_bFollow && i + 1 == inputs.m_aFiles.size() && name != "-") {
            KOVLogFollower follower(name, inputs.m_nIdleSeconds);
            void* context = const_cast<std::function<void()>*>(&onWait);
            KOVLogReader reader(
                [&](char* data, std::size_t size) {
                    return follower.Read(data, size, CallOnWait, context);
                },
                name, diagnostics, keepRaw);
            while (reader.Next(record))
                visit(record, name);
            break;
        }
        const bool standardInput = name == "-";
        if (standardInput)
            MakeBinary(stdin);
        std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "kovlog: cannot open %s: %s\n", name.c_str(),
                         std::strerror(errno));
            // A file that cannot be opened does not stop the run; the remaining ones are still
            // read.
            status = kKOVLogFailure;
            continue;
        }
        KOVLogReader reader(file, name, diagnostics, keepRaw);
        while (reader.Next(record))
            visit(record, name);
        if (std::ferror(file)) {
            std::fprintf(stderr, "kovlog: cannot read %s\n", name.c_str());
            status = kKOVLogFailure;
        }
        if (!standardInput)
            std::fclose(file);
    }
    // Diagnostics alone give 1, but they do not replace the status of a file that could not be
    // opened or read.
    if (status == 0 && diagnostics.Any())
        status = 1;
    return status;
}

KOVLogOutput::KOVLogOutput(std::FILE* file)
    : m_pFile(file), m_pData(new char[kFlushAt * 2]), m_nCapacity(kFlushAt * 2)
{
    MakeBinary(file);
}

KOVLogOutput::~KOVLogOutput()
{
    Flush();
}

// The caller writes at most size bytes at the answered place and then passes the end to Commit.
// The pointer holds only until the next Reserve, which may flush or replace the buffer.
char* KOVLogOutput::Reserve(std::size_t size)
{
    if (m_nUsed + size > m_nCapacity) {
        Flush();
        if (size > m_nCapacity) {
            // The flush has emptied the buffer, so nothing needs copying into the larger one.
            m_pData.reset(new char[size]);
            m_nCapacity = size;
        }
    }
    return m_pData.get() + m_nUsed;
}

// The end must lie in the buffer that the last Reserve answered, because the fill level is
// computed from it.
void KOVLogOutput::Commit(const char* end)
{
    m_nUsed = static_cast<std::size_t>(end - m_pData.get());
    if (m_nUsed >= kFlushAt)
        Flush();
}

void KOVLogOutput::Append(const char* data, std::size_t size)
{
    char* at = Reserve(size);
    std::memcpy(at, data, size);
    Commit(at + size);
}

// A failure sticks: later calls answer false even if their own writes succeed. The destructor
// drops the answer, so whoever needs it must call this first.
bool KOVLogOutput::Flush()
{
    if (m_nUsed && std::fwrite(m_pData.get(), 1, m_nUsed, m_pFile) != m_nUsed)
        m_bFailed = true;
    m_nUsed = 0;
    if (std::fflush(m_pFile) != 0)
        m_bFailed = true;
    return !m_bFailed;
}

// Checks no bounds: the caller must provide the room. The worst case is six bytes for each input
// byte plus the two quotes, as when every byte is a control character.
char* KOVLogWriteJson(char* out, const char* text, std::size_t size, bool inHtml)
{
    *out++ = '"';
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool* plain = inHtml ? kPlain.m_aHtml : kPlain.m_aText;
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (plain[c]) {
            // Copies a whole stretch of plain bytes at once rather than byte by byte.
            std::size_t run = i + 1;
            while (run < size && plain[bytes[run]])
                ++run;
            std::memcpy(out, text + i, run - i);
            out += run - i;
            i = run;
        } else if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            *out++ = '\\';
            *out++ = 'n';
            ++i;
        } else if (c < 0x80) {
            out = WriteEscape(out, c);
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes + i, size - i)) {
            std::memcpy(out, text + i, length);
            out += length;
            i += length;
        } else {
            *out++ = static_cast<char>(0xc0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3f));
            // The stray byte was written as the character with its number, 0xe9 as c3 a9, which
            // keeps the output valid UTF-8. Only one byte is passed, so the next may start a
            // sequence of its own.
            ++i;
        }
    }
    *out++ = '"';
    return out;
}

void KOVLogAppendJson(std::string& out, const std::string& text, bool inHtml)
{
    const std::size_t old = out.size();
    // Grows to the room for the worst case, lets the writer fill it in place, and then cuts the
    // string back to the end it answers.
    out.resize(old + KOVLogJsonRoom(text.size()));
    char* end = KOVLogWriteJson(&out[old], text.data(), text.size(), inHtml);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void KOVLogAppendShown(std::string& out, const std::string& text)
{
    char escape[6];
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xc2 && i + 1 < text.size() &&
                        (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
        if (c1)
            c = static_cast<unsigned char>(text[++i]);
        if (c1 || c < 0x20 || c == 0x7f)
            out.append(escape, WriteEscape(escape, c));
        else if (c == '\\')
            out += "\\\\";
        else
            out += static_cast<char>(c);
    }
}
