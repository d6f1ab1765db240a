// The settings record, the type and device tables, and the static setters and getters.
#include "KOVSysLogSettings.h"

#include "KOVSysMemory.h"

KOVSysLogSettings* g_pSettings = nullptr;

namespace {

const char* const kTypeNames[] = {"Error",     "Warning", "Info",   "Timing",    "Debug",
                                  "Enter",     "Leave",   "Module", "Usererror", "Userwarning",
                                  "Unserinfo", "Missing", "<eLast>"};
const char* const kTypeChars[] = {"E", "W", "I", "T", "D", "D", "D", "M", "e", "w", "i"};
const char* const kDeviceNames[] = {"Console", "Debugout", "File", "<eLastDev>"};

}  // namespace

KOVSysLogSettings* KOVSysLogSettings::Instance()
{
    if (!g_pSettings)
        g_pSettings = KOVSysNew<KOVSysLogSettings>();
    return g_pSettings;
}

KOVSysLogSettings::KOVSysLogSettings() : m_bCfgRead(0)
{
    Reset();
}

void KOVSysLogSettings::Reset()
{
    for (int type = 0; type < KOVSysLogConfig::eLast; ++type) {
        m_aTypeEnabled[type] = type == KOVSysLogConfig::eMissing;
        m_apFilter[type] = nullptr;
    }
    m_pAllFilter = nullptr;
    for (int dev = 0; dev < KOVSysLogConfig::eLastDev; ++dev)
        m_aOutEnabled[dev] = 0;
    m_bShowLoc = 1;
    m_bOdtSyslog = 0;
    m_bQuiet = 0;
    m_bUseOdtDir = 0;
    m_bClearLogfile = 0;
}

const char* KOVSysLogSettings::TypeName(eMessageType type)
{
    int index = type;
    return index >= 0 && index <= KOVSysLogConfig::eLast ? kTypeNames[index] : "<unknown>";
}

const char* KOVSysLogSettings::DeviceName(eOutDevice dev)
{
    int index = dev;
    return index >= 0 && index <= KOVSysLogConfig::eLastDev ? kDeviceNames[index] : "<unknown>";
}

const char* KOVSysLogTypeChar(KOVSysLogConfig::eMessageType type)
{
    int index = type;
    return index >= 0 && index <= KOVSysLogConfig::eUserInfo ? kTypeChars[index] : "D";
}

int KOVSysLogSettings::IsTypeEnabled(eMessageType type)
{
    if (type == KOVSysLogConfig::eInternal)
        return 1;
    if (!m_bCfgRead)
        Load(nullptr);
    return IsRecordType(type) ? m_aTypeEnabled[type] : 0;
}

namespace {

// Stores on as 0 or 1 and answers the previous flag.
int SwapFlag(int& flag, int on)
{
    int previous = flag;
    flag = on != 0;
    return previous;
}

}  // namespace

int KOVSysLogConfig::EnableOut(eOutDevice dev, int on)
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings || !KOVSysLogSettings::IsRecordDevice(dev))
        return 0;
    // Only a settings line can switch the debugger channel on.
    return SwapFlag(settings->m_aOutEnabled[dev], dev == eDebugout ? 0 : on);
}

int KOVSysLogConfig::IsOutEnabled(eOutDevice dev)
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings && KOVSysLogSettings::IsRecordDevice(dev) ? settings->m_aOutEnabled[dev] : 0;
}

int KOVSysLogConfig::IsShowLocEnabled()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings ? settings->m_bShowLoc : 0;
}

int KOVSysLogConfig::EnableMessageType(eMessageType type, int on)
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings || !KOVSysLogSettings::IsRecordType(type))
        return 0;
    return SwapFlag(settings->m_aTypeEnabled[type], on);
}

int KOVSysLogConfig::IsEnabled(eMessageType type)
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings ? settings->IsTypeEnabled(type) : 0;
}

const int* KOVSysLogConfig::TypeFlags()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings)
        return nullptr;
    if (!settings->m_bCfgRead)
        settings->Load(nullptr);
    return settings->m_aTypeEnabled;
}

void KOVSysLogConfig::SetLogfile(const char* path)
{
    if (KOVSysLogSettings* settings = KOVSysLogSettings::Instance())
        settings->m_sLogfile.Assign(path);
}

const char* KOVSysLogConfig::GetLogfile()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings ? settings->m_sLogfile.Text() : "";
}

void KOVSysLogConfig::SetUserLogfile(const char* path)
{
    if (KOVSysLogSettings* settings = KOVSysLogSettings::Instance())
        settings->m_sUserLogfile.Assign(path);
}

const char* KOVSysLogConfig::GetUserLogfile()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    return settings ? settings->m_sUserLogfile.Text() : "";
}
