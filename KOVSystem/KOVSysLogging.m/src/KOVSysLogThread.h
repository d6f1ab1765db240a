// SPDX-License-Identifier: MIT
// What the threads that log share and what each has of its own: the thread number and the
// emission lock.
#ifndef KOVSYSLOGTHREAD_H
#define KOVSYSLOGTHREAD_H

#include "KOVSysLogLock.h"

// This thread's small number: 1 for the first thread that asks, then in order of first use.
unsigned KOVSysLogThreadNumber();

// Held while one message is written to the devices, so that its text is whole on each before
// another message starts there. Not recursive: what is written meanwhile on the same thread (a
// message a sink logs, the log file's failure notice) is written under the hold it has.
KOVSysLogLock& KOVSysLogEmissionLock();

#endif
