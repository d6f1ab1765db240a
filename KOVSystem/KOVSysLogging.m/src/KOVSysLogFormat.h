// SPDX-License-Identifier: MIT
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

// The timestamp value that writes microseconds; any other nonzero value writes milliseconds.
const int kKOVSysLogStampMicroseconds = 2;

// The time stamp after the tag: the shape ('d' a digit) and the placeholder of reproducible
// output, with milliseconds and with microseconds. The reader tells them apart by length.
const char kKOVSysLogStampShape[] = "[dddd-dd-dd dd:dd:dd.ddd] ";
const char kKOVSysLogStampPlaceholder[] = "[yyyy-mm-dd hh:mm:ss.mmm] ";
const char kKOVSysLogStampShapeUs[] = "[dddd-dd-dd dd:dd:dd.dddddd] ";
const char kKOVSysLogStampPlaceholderUs[] = "[yyyy-mm-dd hh:mm:ss.uuuuuu] ";

// The trace lines of a scope, "Enter Shape::Draw" and "Leave Shape::Draw", and of a module
// context, "Module loaded: Gui GuiMain" and its Leave line.
const char kKOVSysLogEnterWord[] = "Enter ";
const char kKOVSysLogLeaveWord[] = "Leave ";
const char kKOVSysLogLoadedWords[] = "Module loaded: ";
const char kKOVSysLogScopeJoin[] = "::";

// Under scopetime a Leave line ends with its scope's duration in milliseconds with three
// decimals: "Leave Shape::Draw (1.234 ms)".
const char kKOVSysLogDurationOpen[] = " (";
const char kKOVSysLogDurationClose[] = " ms)";
const int kKOVSysLogDurationDecimals = 3;

#endif
