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
    _setmode(_fileno(file), _O_BINARY);
#else
    (void)file;
#endif
}

const char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned value)
{
    out += "\\u00";
    out += kHex[value >> 4];
    out += kHex[value & 15];
}

// The length of the valid UTF-8 sequence at text (0 when none), without overlong forms and
// surrogates.
std::size_t Utf8Length(const unsigned char* text, std::size_t left)
{
    const unsigned char c = text[0];
    std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    if (c < 0xc2 || c > 0xf4 || length > left)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((text[i] & 0xc0) != 0x80)
            return 0;
    if ((c == 0xe0 && text[1] < 0xa0) || (c == 0xed && text[1] >= 0xa0) ||
        (c == 0xf0 && text[1] < 0x90) || (c == 0xf4 && text[1] >= 0x90))
        return 0;
    return length;
}

bool IsPlain(unsigned char c, bool inHtml)
{
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
        return false;
    return !inHtml || (c != '<' && c != '>' && c != '&');
}

void AppendLatin1(std::string& out, unsigned char c)
{
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
}

}  // namespace

namespace {

struct Command {
    const char* m_pName;
    int (*m_pRun)(const std::vector<std::string>&);
};

const Command kCommands[] = {
    {"read", KOVLogRead}, {"grep", KOVLogGrep}, {"tree", KOVLogTree}, {"html", KOVLogHtml}};

}  // namespace

bool KOVLogIsCommand(const std::string& command)
{
    for (const Command& entry : kCommands)
        if (command == entry.m_pName)
            return true;
    return false;
}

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
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit)
{
    KOVLogDiagnostics diagnostics(stderr);
    KOVLogRecord record;
    int status = 0;
    for (const std::string& name : files) {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "kovlog: cannot open %s: %s\n", name.c_str(),
                         std::strerror(errno));
            status = kKOVLogFailure;
            continue;
        }
        KOVLogReader reader(file, name, diagnostics);
        while (reader.Next(record))
            visit(record, name);
        if (std::ferror(file)) {
            std::fprintf(stderr, "kovlog: cannot read %s\n", name.c_str());
            status = kKOVLogFailure;
        }
        std::fclose(file);
    }
    if (status == 0 && diagnostics.Any())
        status = 1;
    return status;
}

KOVLogOutput::KOVLogOutput(std::FILE* file) : m_pFile(file)
{
    MakeBinary(file);
    m_sBuffer.reserve(kFlushAt * 2);
}

KOVLogOutput::~KOVLogOutput()
{
    Flush();
}

bool KOVLogOutput::Flush()
{
    if (!m_sBuffer.empty() &&
        std::fwrite(m_sBuffer.data(), 1, m_sBuffer.size(), m_pFile) != m_sBuffer.size())
        m_bFailed = true;
    m_sBuffer.clear();
    if (std::fflush(m_pFile) != 0)
        m_bFailed = true;
    return !m_bFailed;
}

void KOVLogAppendJson(std::string& out, const std::string& text, bool inHtml)
{
    out += '"';
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (IsPlain(c, inHtml)) {
            std::size_t run = i + 1;
            while (run < size && IsPlain(bytes[run], inHtml))
                ++run;
            out.append(text, i, run - i);
            i = run;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c < 0x80) {
            AppendEscape(out, c);
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes + i, size - i)) {
            out.append(text, i, length);
            i += length;
        } else {
            AppendLatin1(out, c);
            ++i;
        }
    }
    out += '"';
}
