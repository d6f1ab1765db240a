// Whole settings files through the read: the input is written to a file, ParseCfgFile reads
// it, and the settings it leaves are dumped.
#include "KOVFuzzSupport.h"

#include "KOVSysLog.h"

#include <cstdio>
#include <cstdlib>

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
        const int result = KOVSysLogConfig::ParseCfgFile(path.c_str());
        if (result != 0 && result != 1)
            std::abort();
        KOVSysLogConfig::DumpSettings();
    }
    KOVFuzz::AfterInput();
    return 0;
}
