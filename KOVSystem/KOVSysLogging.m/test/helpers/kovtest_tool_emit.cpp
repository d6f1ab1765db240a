// SPDX-License-Identifier: MIT
// Loads the library with the settings its environment names and emits one message of the
// given type (its number) from a context with the given four names.
#include "KOVSysLog.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    KOVSysLocalLog context(argv[2], argv[3], argv[4], argv[5]);
    const KOVSysLogConfig::eMessageType type =
        static_cast<KOVSysLogConfig::eMessageType>(std::atoi(argv[1]));
    KOVSysLogMsg msg(nullptr, 0, type, context);
    msg.AddFandFlush("emitted-by-the-helper");
    return 0;
}
