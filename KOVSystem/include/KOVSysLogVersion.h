// SPDX-License-Identifier: MIT
// The version of KOVSysLogging that an application is compiled against. The build reads it
// from here; KOVSysLogVersion() answers the version of the library loaded at run time.
#ifndef KOVSYSLOGVERSION_H
#define KOVSYSLOGVERSION_H

#define KOVSYSLOG_VERSION_MAJOR 0
#define KOVSYSLOG_VERSION_MINOR 1
#define KOVSYSLOG_VERSION_PATCH 0
#define KOVSYSLOG_VERSION_STRING "0.1.0"
// One number that compares as the version does: MAJOR * 10000 + MINOR * 100 + PATCH.
#define KOVSYSLOG_VERSION                                                                          \
  (KOVSYSLOG_VERSION_MAJOR * 10000 + KOVSYSLOG_VERSION_MINOR * 100 + KOVSYSLOG_VERSION_PATCH)

#endif
