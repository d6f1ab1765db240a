// SPDX-License-Identifier: MIT
// Uses the installed headers and library the way an application does: the short forms with
// the file's context, scopes nested in a block and a lambda, and the stream insertions of
// standard library types and of a type with its own operator<< for std::ostream.
#include "KOVSysLog.h"
#include "KOVSysLogMacros.h"
#include "KOVSysLogOstream.h"

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

KOVSYSLOG_FILE_CONTEXT("App", "Consumer");

namespace {

enum class Colour : unsigned char { eRed = 7 };

struct Size {
    int m_nWidth;
    int m_nHeight;
};

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.m_nWidth << 'x' << size.m_nHeight;
}

struct Document {
    void Open(int pages)
    {
        KOV_SCOPE();
        KOV_INFO("hello from %s, KOVSysLogging %s", "the consumer", KOVSysLogVersion());
        if (pages > 0) {
            KOV_SCOPE();
            const std::string_view text = "viewed text";
            KOV_STREAM(Info) << text.substr(0, 6) << ' ' << Colour::eRed << ' ' << (pages > 1)
                             << ' ' << std::filesystem::u8path("caf\xc3\xa9.txt") << ' '
                             << L"wide \u00e9" << ' ' << std::wstring(L"\u20ac \U0001F600")
                             << ' ' << Size{pages, 4};
        }
        const auto inLambda = [](int count) {
            KOV_SCOPE();
            KOV_WARNING("%d in a lambda", count);
        };
        inLambda(pages);
    }
};

}  // namespace

int main()
{
    // The library loaded at run time is the one the program was compiled against.
    if (std::strcmp(KOVSysLogVersion(), KOVSYSLOG_VERSION_STRING) != 0)
        return 2;
    const char* const lines[] = {"output = console", "enable = info, warning", "showloc = 0"};
    for (const char* line : lines)
        if (KOVSysLogConfig::ParseLine("consumer", line) != KOVSysLogConfig::eNoError)
            return 1;
    Document().Open(3);
    return 0;
}
