// SPDX-License-Identifier: MIT
#ifndef KOVSYSLOGTIME_H
#define KOVSYSLOGTIME_H

// "[Www Mmm dd hh:mm:ss yyyy]" of the local time, or its fixed placeholder (reproducible
// output). The text is valid until the thread's next call.
const char* KOVSysLogTimeStamp(bool placeholder);

// "[YYYY-MM-DD hh:mm:ss.mmm] " of the local time, the marker that opens a message's first
// line, or its fixed placeholder; with microseconds "[YYYY-MM-DD hh:mm:ss.uuuuuu] ".
void KOVSysLogMessageTime(char (&stamp)[40], bool placeholder, bool microseconds);

#endif
