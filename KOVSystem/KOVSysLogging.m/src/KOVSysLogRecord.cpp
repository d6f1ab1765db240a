// SPDX-License-Identifier: MIT
// What a completed record's settings decide before any of its text is made: the devices it
// goes to, and its tag.
#include "KOVSysLogRecord.h"

#include "KOVSysLogSettings.h"

#include <cstring>

KOVSysLogDevices KOVSysLogRoute(const KOVSysLogSettings& settings,
                                KOVSysLogConfig::eMessageType type, bool orphan)
{
    if (!orphan && (type == KOVSysLogConfig::eInternal || type == KOVSysLogConfig::eMissing))
        return KOVSysLogDevices{true, true, !settings.m_bQuiet};
    return KOVSysLogDevices{settings.m_aOutEnabled[KOVSysLogConfig::eDebugout] != 0,
                            settings.m_aOutEnabled[KOVSysLogConfig::eFile] &&
                                !settings.m_sLogfile.IsEmpty(),
                            settings.m_aOutEnabled[KOVSysLogConfig::eConsole] != 0};
}

char KOVSysLogLetter(const KOVSysLogRecord& record)
{
    return record.m_bOrphan ? '?' : KOVSysLogTypeChar(record.m_eType)[0];
}

void KOVSysLogBuildTag(char (&tag)[kKOVSysTagWidth + 1], char letter, const char* framework)
{
    std::memcpy(tag, kKOVSysTagPrefix, kKOVSysTagPrefixLength);
    tag[4] = letter;
    if (!framework) {
        std::memcpy(tag + 5, "     ", 5);
    } else {
        tag[5] = '-';
        int i = 0;
        // A control character would break the line of the tag.
        for (; i < 3 && framework[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(framework[i]);
            tag[6 + i] = c < 32 || c == 127 ? '?' : framework[i];
        }
        for (; i < 4; ++i)
            tag[6 + i] = ' ';
    }
    tag[kKOVSysTagWidth] = '\0';
}
