// SPDX-License-Identifier: MIT
// The arguments of a printf-style call captured by value at the call (KOVSYSLOG_MSG under
// background = 1), so that the writer thread, not the caller, formats them.
#ifndef KOVSYSLOGCAPTURE_H
#define KOVSYSLOGCAPTURE_H

#include "KOVSysLog.h"
#include "KOVSysLogString.h"

#include <cstddef>

// The room of the caller's area for one captured call; a call that needs more is formatted by
// its caller.
const std::size_t kKOVSysLogCaptureBytes = 8 * 1024;

// Encodes the call into area: a copy of the format (a record may outlive the module whose
// literal it is) and per conversion its values, each string copied as far as the text could
// show it. Answers
// the length, or 0 when the caller formats the call itself: a conversion the formatter below
// does not do exactly as the C library (positional arguments, %n, wide characters, one it does
// not know), an argument that is not of the conversion's type, a text that may be empty (which
// the caller's formatting would not emit), or no room.
std::size_t KOVSysLogCapture(const char* format, const KOVSysLogArg* args, unsigned count,
                             char (&area)[kKOVSysLogCaptureBytes]);

// The text of a captured call, byte for byte what vsnprintf makes of the call into an area of
// that size (KOVSysLogScratch's), up to its first zero character.
const char* KOVSysLogFormatCaptured(const char* captured, char (&area)[KOVSysLogScratch::kSize]);

#endif
