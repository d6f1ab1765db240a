// SPDX-License-Identifier: MIT
// The settings dump (KOVSysLogConfig::DumpSettings).
#ifndef KOVSYSLOGDUMP_H
#define KOVSYSLOGDUMP_H

class KOVSysLogSettings;

// Writes the settings as one library notice; for the loader, which holds the settings lock.
void KOVSysLogDumpSettings(const KOVSysLogSettings& settings);

#endif
