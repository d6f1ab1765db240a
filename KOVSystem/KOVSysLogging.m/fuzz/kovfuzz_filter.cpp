// SPDX-License-Identifier: MIT
// Filter items followed by source decisions: the first line of the input is a settings line
// (a select or deselect list), every further line names a source as
// framework:module:class:function, asked of every message type.
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"
#include "KOVSysLogSettings.h"

#include <cstdlib>
#include <vector>

namespace {

typedef KOVSysLogConfig C;

// The four names of a line; a missing one is "".
std::vector<std::string> Names(const std::string& line)
{
    std::vector<std::string> names(4);
    std::size_t begin = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? line.find(':', begin) : std::string::npos;
        names[i] = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings)
        return 0;
    settings->ClearFilters();
    for (int type = 0; type < C::eLast; ++type)
        settings->m_aTypeEnabled[type] = 1;

    const std::string text = KOVFuzz::Text(data, size);
    std::size_t end = text.find('\n');
    {
        KOVFuzz::Fence fence;
        KOVSysLogConfig::ParseLine("fuzz", text.substr(0, end).c_str());
        while (end != std::string::npos) {
            const std::size_t begin = end + 1;
            end = text.find('\n', begin);
            const std::vector<std::string> names = Names(text.substr(begin, end - begin));
            for (int type = 0; type <= C::eLast; ++type) {
                const int wanted =
                    settings->IsSourceEnabled(static_cast<C::eMessageType>(type), names[0].c_str(),
                                              names[1].c_str(), names[2].c_str(), names[3].c_str());
                // A decision is a flag; a type outside the record is never wanted.
                if ((wanted != 0 && wanted != 1) || (type == C::eLast && wanted))
                    std::abort();
            }
            if (!settings->IsSourceEnabled(C::eInternal, names[0].c_str(), names[1].c_str(),
                                           names[2].c_str(), names[3].c_str()))
                std::abort();
        }
        if (size % 8 == 0)
            KOVSysLogConfig::DumpSettings();
    }
    KOVFuzz::AfterInput();
    return 0;
}
