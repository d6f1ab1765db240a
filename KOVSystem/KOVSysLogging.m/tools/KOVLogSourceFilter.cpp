// SPDX-License-Identifier: MIT
// The library's own filter list and matching, fed through the settings language.
#include "KOVLogSourceFilter.h"

#include "KOVSysLogSettings.h"

bool KOVLogSourceFilter::Add(const std::string& items)
{
    const std::string line = "all.select = " + items;
    if (KOVSysLogConfig::ParseLine("--source", line.c_str()) != KOVSysLogConfig::eNoError)
        return false;
    // A type that is switched on and has no list of its own is decided by the all-types list.
    KOVSysLogConfig::EnableMessageType(KOVSysLogConfig::eInfo, 1);
    m_bSet = true;
    return true;
}

bool KOVLogSourceFilter::Accepts(const KOVLogRecord& record)
{
    if (!m_bSet || !record.m_bHasContext)
        return true;
    if (!record.m_bHasNames) {
        ++m_nUndecided;
        return false;
    }
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings &&
           settings->IsSourceEnabled(KOVSysLogConfig::eInfo, record.m_sFramework.c_str(),
                                     record.m_sModule.c_str(), record.m_sClass.c_str(),
                                     record.m_sFunction.c_str()) != 0;
}
