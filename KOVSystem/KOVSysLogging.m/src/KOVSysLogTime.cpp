// SPDX-License-Identifier: MIT
#include "KOVSysLogTime.h"

#include "KOVSysLogFormat.h"
#include "KOVSysPlatform.h"

#include <cstdio>

namespace {

thread_local char t_aTimeStamp[40];

// English names whatever the locale, so that logs read the same everywhere.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* KOVSysLogTimeStamp(bool placeholder)
{
    KOVSysLocalTime now;
    if (placeholder)
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[ddd mmm dd hh:mm:ss 20YY]");
    else if (!KOVSysGetLocalTime(now))
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[]");
    else
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[%s %s %02d %02d:%02d:%02d %d]",
                      kDays[now.m_nWeekday % 7], kMonths[(now.m_nMonth + 11) % 12], now.m_nDay,
                      now.m_nHour, now.m_nMinute, now.m_nSecond, now.m_nYear);
    return t_aTimeStamp;
}

void KOVSysLogMessageTime(char (&stamp)[40], bool placeholder, bool microseconds)
{
    KOVSysLocalTime now;
    if (placeholder || !KOVSysGetLocalTime(now))
        std::snprintf(stamp, sizeof stamp, "%s",
                      microseconds ? kKOVSysLogStampPlaceholderUs : kKOVSysLogStampPlaceholder);
    else
        std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%0*d] ", now.m_nYear,
                      now.m_nMonth, now.m_nDay, now.m_nHour, now.m_nMinute, now.m_nSecond,
                      microseconds ? 6 : 3, microseconds ? now.m_nMicrosecond : now.m_nMillisecond);
}
