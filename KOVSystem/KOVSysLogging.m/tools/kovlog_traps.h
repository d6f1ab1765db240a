// SPDX-License-Identifier: MIT
// The settings lines that the library reads as written but that most likely mean something
// else: the warnings of kovlog check.
#ifndef KOVLOG_TRAPS_H
#define KOVLOG_TRAPS_H

#include <string>
#include <vector>

class KOVSysLogSettings;

struct KOVLogTrap {
    int m_nLine;          // 0: the file as a whole
    std::string m_sDoes;  // what the library does with it
    std::string m_sMeant;
};

// While it lives, collects the traps the library's parser reports on this thread, as
// warnings (the read of the settings file happens meanwhile).
class KOVLogParserTraps {
public:
    KOVLogParserTraps();
    ~KOVLogParserTraps();
    KOVLogParserTraps(const KOVLogParserTraps&) = delete;
    KOVLogParserTraps& operator=(const KOVLogParserTraps&) = delete;

    std::vector<KOVLogTrap> m_aTraps;
};

// Reads the settings file again, line by line as the library reads it, and finds its traps;
// settings is the record that the library's read of the same file left, fromParser what its
// parser reported meanwhile. In the order of the file, the whole file's last.
std::vector<KOVLogTrap> KOVLogFindTraps(const char* path, KOVSysLogSettings& settings,
                                        const std::vector<KOVLogTrap>& fromParser);

#endif
