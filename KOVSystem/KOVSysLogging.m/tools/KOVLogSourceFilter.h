// SPDX-License-Identifier: MIT
// grep --source: filter items in the settings language, decided by the library itself.
#ifndef KOVLOGSOURCEFILTER_H
#define KOVLOGSOURCEFILTER_H

#include "KOVLogReader.h"

#include <string>

class KOVLogSourceFilter {
public:
    // Appends items as one more "all.select" line of a settings file would.
    bool Add(const std::string& items);
    bool IsSet() const { return m_bSet; }
    // Whether the library would emit the message by its source. A message without a context
    // is never filtered; one whose context line was not written (showloc = 0) cannot be
    // decided and is refused, and counted.
    bool Accepts(const KOVLogRecord& record);
    unsigned long Undecided() const { return m_nUndecided; }

private:
    bool m_bSet = false;
    unsigned long m_nUndecided = 0;
};

#endif
