// SPDX-License-Identifier: MIT
// Live settings: the settings file read again when it changes on disk.
#ifndef KOVSYSLOGWATCH_H
#define KOVSYSLOGWATCH_H

class KOVSysLogSettings;

// After a read or a line, under the settings lock: from now on the file these settings were
// read from is watched when they say watchsettings, and none otherwise. The thread that
// watches starts at the first file to watch and ends when the process or the library does
// (in a child made by fork it is not there: the next read or line there starts one).
void KOVSysLogFollowSettingsFile(const KOVSysLogSettings& settings);

// A read after a change: the settings file at path read again and its settings published
// whole, as KOVSysLogConfig::ParseCfgFile would, except that the log file is not emptied
// again (a clear request stays as it was), that the notices of lines not accepted come as
// one, and that a file not there (removed, and not yet created again), or no longer the one
// the settings were read from, leaves every setting.
// After a read with every line accepted the settings are dumped, unless quiet. Whether the
// file stays watched is decided by the watching thread once the file has stopped changing.
void KOVSysLogReloadSettingsFile(const char* path);

#endif
