// The shape of the lines the library writes, in one place: the formatter writes them with these
// constants and the log reader (tools/KOVLogReader.cpp) reads them with the same ones, so that a
// change of the format is one change.
#ifndef KOVSYSLOGFORMAT_H
#define KOVSYSLOGFORMAT_H

#include <cstddef>

// The tag that opens a message ("KOV-", the type letter, then "-" and three characters of the
// framework and a blank, or five blanks), and the indent of each of its further lines.
const std::size_t kKOVSysTagWidth = 10;
const char kKOVSysTagPrefix[] = "KOV-";
const std::size_t kKOVSysTagPrefixLength = sizeof kKOVSysTagPrefix - 1;
// The tag of the library's own notices and of the crash record.
const char kKOVSysNoticeTag[] = "KOV-D-Sys ";

// The width of the console's lines, and of the other devices', tag or indent included.
const int kKOVSysConsoleWidth = 79;
const int kKOVSysWideWidth = 32000;

#endif
