// SPDX-License-Identifier: MIT
// Message texts through formatting, reflow and emission to the log file. Byte 0 chooses the
// type and the way the text is added, bytes 1 and 2 the indent and width of a direct reflow;
// the rest is the text.
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"
#include "KOVSysLogString.h"

#include <cstdlib>
#include <cstring>

namespace {

typedef KOVSysLogConfig C;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The characters a reflow must keep, in order: all but blanks, line feeds and control
// characters, which it may move, add or drop.
std::string Visible(const char* text)
{
    std::string kept;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c > ' ')
            kept += static_cast<char>(*c);
    return kept;
}

// The whole text comes out, every line within the width, and the block ends with a line feed.
void CheckReflow(const std::string& text, int indent, int width)
{
    KOVSysLogString flowed(text.c_str());
    flowed.Reflow(indent, width);
    if (text.empty() || !flowed.Get())
        return;
    const char* out = flowed.Get();
    Check(Visible(out) == Visible(text.c_str()));
    const std::size_t length = std::strlen(out);
    Check(length > 0 && out[length - 1] == '\n');
    const int limit = width > indent ? width : indent + 1;
    for (const char* line = out; *line;) {
        const char* end = std::strchr(line, '\n');
        Check(end && end - line <= limit);
        line = end + 1;
    }
}

KOVSysLocalLog& Context()
{
    static KOVSysLocalLog s_Context("Fuz", "FuzzModule", "Fuzzer", "Run");
    return s_Context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    if (size < 3)
        return 0;
    const unsigned options = data[0];
    const std::string text = KOVFuzz::Text(data + 3, size - 3);
    CheckReflow(text, data[1] % 40, data[2] % 130);

    const C::eMessageType type = static_cast<C::eMessageType>(options % C::eLast);
    const bool withContext = (options >> 4) & 1;
    const unsigned how = options >> 5;
    C::EnableMessageType(type, 1);
    C::ParseLine(nullptr, (options & 8) ? "showloc = 0" : "showloc = 1");
    {
        KOVFuzz::Fence fence;
        const long before = KOVFuzz::FileSize(KOVFuzz::Logfile());
        {
            KOVSysLogMsg msg;
            msg.SetMessageType(type);
            if (withContext)
                msg.SetContext(Context());
            msg.SetAt(how & 1 ? "fuzz.cpp" : nullptr, static_cast<int>(size));
            switch (how) {
            case 0:
            case 1:
                msg.AddF("%s", text.c_str());
                break;
            case 2: {
                const std::size_t half = text.size() / 2;
                msg.AddFandFlushNLS(text.substr(0, half).c_str(), "-", "%s",
                                    text.substr(half).c_str());
                break;
            }
            case 3:
                msg.DumpF(text.data(), static_cast<int>(text.size()), "%s", "dump");
                break;
            case 4:
                msg.TimeStampF("%s", text.c_str());
                break;
            default:
                for (char c : text)
                    msg << c;
                msg << endl << text.c_str() << static_cast<long>(size);
                break;
            }
            msg.Flush();
        }
        // A wanted message with text reaches the file; debug messages are never emitted.
        if (type != C::eDebug && (!text.empty() || how >= 3))
            Check(KOVFuzz::FileSize(KOVFuzz::Logfile()) > before);
    }
    KOVFuzz::AfterInput();
    return 0;
}
