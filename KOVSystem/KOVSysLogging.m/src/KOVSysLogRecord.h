// One message as emission sees it: a plain value that the formatter reads and nothing else.
#ifndef KOVSYSLOGRECORD_H
#define KOVSYSLOGRECORD_H

#include "KOVSysLog.h"

class KOVSysLogSettings;

struct KOVSysLogRecord {
    KOVSysLogConfig::eMessageType m_eType;
    // A text without its message: emitted as the library's own fault.
    bool m_bOrphan;
    // The four source names; all null without a context.
    const char* m_pFramework;
    const char* m_pModule;
    const char* m_pClass;
    const char* m_pFunction;
    const char* m_pFile;  // null without a location
    int m_nLine;
    const char* m_pText;
};

// Formats the record with the given settings and writes it to the devices they route it to.
void KOVSysLogEmit(const KOVSysLogRecord& record, const KOVSysLogSettings& settings);

#endif
