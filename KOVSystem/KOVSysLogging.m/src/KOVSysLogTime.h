#ifndef KOVSYSLOGTIME_H
#define KOVSYSLOGTIME_H

// "[Www Mmm dd hh:mm:ss yyyy]" of the local time, or a fixed placeholder under reproducible
// output. The text is valid until the next call.
const char* KOVSysLogTimeStamp();

#endif
