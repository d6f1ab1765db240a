// SPDX-License-Identifier: MIT
// The forms in which a log line carries time, shared by the library that writes them and the
// log reader that reads them back, so that the two cannot drift apart.
#ifndef KOVSYSLOGTIMEFORM_H
#define KOVSYSLOGTIMEFORM_H

// The timestamp value that writes microseconds; any other nonzero value writes milliseconds.
const int kKOVSysLogStampMicroseconds = 2;

// The time stamp after the tag: the shape ('d' a digit) and the placeholder of reproducible
// output, with milliseconds and with microseconds. The reader tells them apart by length.
const char kKOVSysLogStampShape[] = "[dddd-dd-dd dd:dd:dd.ddd] ";
const char kKOVSysLogStampPlaceholder[] = "[yyyy-mm-dd hh:mm:ss.mmm] ";
const char kKOVSysLogStampShapeUs[] = "[dddd-dd-dd dd:dd:dd.dddddd] ";
const char kKOVSysLogStampPlaceholderUs[] = "[yyyy-mm-dd hh:mm:ss.uuuuuu] ";

// Under scopetime a Leave line ends with its scope's duration in milliseconds with three
// decimals: "Leave Shape::Draw (1.234 ms)".
const char kKOVSysLogDurationOpen[] = " (";
const char kKOVSysLogDurationClose[] = " ms)";
const int kKOVSysLogDurationDecimals = 3;

#endif
