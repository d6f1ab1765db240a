// SPDX-License-Identifier: MIT
// Whole settings files through the read: the input is written to a file, ParseCfgFile reads
// it, with every trap the parser reports read whole as the settings tool reads it, and the
// settings it leaves are dumped.
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"
#include "KOVSysLogDirective.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ReadTrap(const KOVSysLogTrap& trap, const KOVSysLogSettings&, void* context)
{
    std::size_t& read = *static_cast<std::size_t*>(context);
    if (!trap.m_pDirective || !trap.m_pDirective->m_pKey || trap.m_nKeyLength < 0 ||
        std::memchr(trap.m_pKey, '\0', static_cast<std::size_t>(trap.m_nKeyLength)))
        std::abort();
    for (const char* text : {trap.m_pText, trap.m_pBefore, trap.m_pAfter})
        read += text ? std::strlen(text) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    const std::string path = KOVFuzz::Path("input.cfg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        KOVFuzz::Fence fence;
        std::size_t read = 0;
        KOVSysLogObserveTraps(ReadTrap, &read);
        const int result = KOVSysLogConfig::ParseCfgFile(path.c_str());
        KOVSysLogObserveTraps(nullptr, nullptr);
        if (result != 0 && result != 1)
            std::abort();
        KOVSysLogConfig::DumpSettings();
    }
    KOVFuzz::AfterInput();
    return 0;
}
