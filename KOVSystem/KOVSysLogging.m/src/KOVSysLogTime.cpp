#include "KOVSysLogTime.h"

#include "KOVSysLogSettings.h"

#include <cstdio>
#include <ctime>

namespace {

char g_aTimeStamp[40];

// English names whatever the locale, so that logs read the same everywhere.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* KOVSysLogTimeStamp()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (settings && settings->m_bOdtSyslog) {
        std::snprintf(g_aTimeStamp, sizeof g_aTimeStamp, "[ddd mmm dd hh:mm:ss 20YY]");
        return g_aTimeStamp;
    }
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (!local) {
        std::snprintf(g_aTimeStamp, sizeof g_aTimeStamp, "[]");
        return g_aTimeStamp;
    }
    std::snprintf(g_aTimeStamp, sizeof g_aTimeStamp, "[%s %s %02d %02d:%02d:%02d %d]",
                  kDays[local->tm_wday % 7], kMonths[local->tm_mon % 12], local->tm_mday,
                  local->tm_hour, local->tm_min, local->tm_sec, local->tm_year + 1900);
    return g_aTimeStamp;
}
