// SPDX-License-Identifier: MIT
// The application's sinks: callbacks that receive every emitted message of their types.
#ifndef KOVSYSLOGSINKS_H
#define KOVSYSLOGSINKS_H

#include "KOVSysLogRecord.h"

// Whether a sink would take a message of this type now; false on a thread that is inside a
// sink, whose messages reach no sink.
bool KOVSysLogSinksWant(KOVSysLogConfig::eMessageType type);

// Whether this thread is inside a sink, where it holds the emission lock.
bool KOVSysLogSinksDelivering();

// Hands the message to every sink of its type, in the order they were added; call under the
// emission lock, right after the devices, so that sinks see the messages in the devices'
// order. tag and body are the message as the log file gets it.
void KOVSysLogSinksDeliver(const KOVSysLogRecord& record, const char* tag, const char* body);

#endif
