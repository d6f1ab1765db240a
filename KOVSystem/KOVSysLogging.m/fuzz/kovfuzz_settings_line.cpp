// SPDX-License-Identifier: MIT
// Settings lines through KOVSysLogConfig::ParseLine: every line of the input is one call, the
// first bytes up to a tab being the label that names its origin.
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    const std::string text = KOVFuzz::Text(data, size);
    std::string label;
    std::size_t begin = 0;
    const std::size_t tab = text.find('\t');
    if (tab != std::string::npos && tab < text.find('\n')) {
        label = text.substr(0, tab);
        begin = tab + 1;
    }
    {
        KOVFuzz::Fence fence;
        while (begin <= text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(begin, end - begin);
            const KOVSysLogConfig::eParseError result =
                KOVSysLogConfig::ParseLine(label.empty() ? nullptr : label.c_str(), line.c_str());
            if (result < KOVSysLogConfig::eNoError || result > KOVSysLogConfig::eUnknownKey)
                std::abort();
            begin = end + 1;
        }
    }
    KOVFuzz::AfterInput();
    return 0;
}
