// SPDX-License-Identifier: MIT
#include "KOVSysLogTime.h"

#include "KOVSysLogFormat.h"
#include "KOVSysPlatform.h"

#include <cstdio>
#include <cstring>

namespace {

thread_local char t_aTimeStamp[40];

// A message's marker up to the fraction of its second, "[YYYY-MM-DD hh:mm:ss.", the same for
// every message of one second: made once a second on each thread, which asked the local time
// and the C library's formatting for every message before (about 250 ns of a message's 300
// under the background writer). The local time of a second stays what it was.
struct SecondText {
    long long m_nSeconds;
    std::size_t m_nLength;  // 0: none made
    char m_aText[32];
};
thread_local SecondText t_Second = {0, 0, {}};

// The text of the wall time's second; false when the local time cannot be told.
bool MakeSecondText(const KOVSysWallTime& wall)
{
    KOVSysLocalTime local;
    if (!KOVSysLocalTimeOf(wall, local))
        return false;
    const int length = std::snprintf(
        t_Second.m_aText, sizeof t_Second.m_aText, "[%04d-%02d-%02d %02d:%02d:%02d.", local.m_nYear,
        local.m_nMonth, local.m_nDay, local.m_nHour, local.m_nMinute, local.m_nSecond);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof t_Second.m_aText)
        return false;
    t_Second.m_nSeconds = wall.m_nSeconds;
    t_Second.m_nLength = static_cast<std::size_t>(length);
    return true;
}

// Whether the thread has the text of the wall time's second, made anew once a second.
bool HasSecondText(const KOVSysWallTime& wall)
{
    return (t_Second.m_nLength && t_Second.m_nSeconds == wall.m_nSeconds) || MakeSecondText(wall);
}

// Writes the digits of value, count of them with leading zeros, at to.
void PutDigits(char* to, int value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10)
        to[i] = static_cast<char>('0' + value % 10);
}

// English names whatever the locale, so that logs read the same everywhere.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by (month + 11) % 12: month 1 gives 12 % 12 = 0, Jan, and month 12 gives 23 % 12 = 11,
// Dec.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* KOVSysLogTimeStamp(bool placeholder)
{
    KOVSysWallTime wall;
    KOVSysLocalTime now;
    if (placeholder)
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[ddd mmm dd hh:mm:ss 20YY]");
    else if (!KOVSysGetWallTime(wall) || !KOVSysLocalTimeOf(wall, now))
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[]");
    else
        std::snprintf(t_aTimeStamp, sizeof t_aTimeStamp, "[%s %s %02d %02d:%02d:%02d %d]",
                      kDays[now.m_nWeekday % 7], kMonths[(now.m_nMonth + 11) % 12], now.m_nDay,
                      now.m_nHour, now.m_nMinute, now.m_nSecond, now.m_nYear);
    return t_aTimeStamp;
}

void KOVSysLogMessageTime(char (&stamp)[40], bool placeholder, bool microseconds)
{
    KOVSysWallTime wall;
    if (placeholder || !KOVSysGetWallTime(wall) || !HasSecondText(wall)) {
        std::snprintf(stamp, sizeof stamp, "%s",
                      microseconds ? kKOVSysLogStampPlaceholderUs : kKOVSysLogStampPlaceholder);
        return;
    }
    // The fraction: milliseconds or microseconds, then "] ".
    const int digits = microseconds ? 6 : 3;
    char* at = stamp;
    std::memcpy(at, t_Second.m_aText, t_Second.m_nLength);
    at += t_Second.m_nLength;
    PutDigits(at, microseconds ? wall.m_nMicrosecond : wall.m_nMicrosecond / 1000, digits);
    at += digits;
    std::memcpy(at, "] ", 3);
}
