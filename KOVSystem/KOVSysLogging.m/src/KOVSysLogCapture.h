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

// What the calls of one site share, made at its first call and kept while the process runs
// (a record may outlive the module whose site made it): copies of the format and of the
// site's file name, and what each of the conversions reads, or that the caller formats every
// call of the site.
struct KOVSysLogCapturePlan;

// The plan of the site whose cache is site (null until its first call) in file (null or
// empty: none), made for a call with these arguments; null when it cannot be made (no
// memory).
const KOVSysLogCapturePlan* KOVSysLogPlanOf(const void*& site, const char* file, const char* format,
                                            const KOVSysLogArg* args, unsigned count);

// The plan that the first call of the site made; null before it.
const KOVSysLogCapturePlan* KOVSysLogPlanMade(const void* const& site);

// The common call, numbers only: the bytes of its encoding when each of its count arguments is
// one value of eight bytes taken as it stands, with nothing to check; else 0.
std::size_t KOVSysLogWordsLength(const KOVSysLogCapturePlan& plan, unsigned count);
// Encodes such a call at area, which has that room, as KOVSysLogCapture would.
void KOVSysLogCaptureWords(const KOVSysLogCapturePlan& plan, const KOVSysLogArg* args,
                           unsigned count, char* area);

// Encodes the call into area: its plan and per conversion its values, each string copied as
// far as the text could show it. Answers the length, or 0 when the caller formats the call
// itself: the plan says so (a conversion the formatter below does not do exactly as the C
// library: positional arguments, %n, wide characters, one it does not know; an argument that
// is not of the conversion's type; too few), a star's value beyond the text's bound, a text
// that may be empty (which the caller's formatting would not emit), or no room.
std::size_t KOVSysLogCapture(const KOVSysLogCapturePlan& plan, const KOVSysLogArg* args,
                             unsigned count, char (&area)[kKOVSysLogCaptureBytes]);

// The file name of the site that made a captured call; null for none.
const char* KOVSysLogCapturedFile(const char* captured);

// The text of a captured call, byte for byte what vsnprintf makes of the call into an area of
// that size (KOVSysLogScratch's), up to its first zero character.
const char* KOVSysLogFormatCaptured(const char* captured, char (&area)[KOVSysLogScratch::kSize]);

#endif
