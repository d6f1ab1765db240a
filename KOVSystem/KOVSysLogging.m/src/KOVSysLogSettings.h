// The one process-wide settings record.
#ifndef KOVSYSLOGSETTINGS_H
#define KOVSYSLOGSETTINGS_H

#include "KOVSysLog.h"
#include "KOVSysLogString.h"

class KOVSysLogFilter;

class KOVSysLogSettings {
public:
    typedef KOVSysLogConfig::eMessageType eMessageType;
    typedef KOVSysLogConfig::eOutDevice eOutDevice;
    typedef KOVSysLogConfig::eParseError eParseError;

    // The record, created with its defaults at the first call; null when it cannot be
    // allocated (the next call tries again).
    static KOVSysLogSettings* Instance();

    static bool IsRecordType(int type) { return type >= 0 && type < KOVSysLogConfig::eLast; }
    static bool IsRecordDevice(int dev) { return dev >= 0 && dev < KOVSysLogConfig::eLastDev; }
    static const char* TypeName(eMessageType type);
    static const char* DeviceName(eOutDevice dev);

    // Every field but the three names and m_bCfgRead back to its default.
    void Reset();
    // eInternal: 1; otherwise the type's flag, after the first read of the settings file.
    int IsTypeEnabled(eMessageType type);
    int IsSourceEnabled(eMessageType type, const char* framework, const char* module,
                        const char* className, const char* function);

    // Finding and reading the settings file.
    int Load(const char* path);
    int ReadFile(const char* path);
    static void NormalizePath(char* path);
    static KOVSysLogString DefaultLogfile(int user);
    static KOVSysLogString MakeLogfileName(const char* dir, int user);
    void ApplyOdtDir();

    // The settings-file language.
    eParseError ParseSetting(const char* source, int lineNumber, char* line);
    static int MatchKeyword(char** cursor, const char* keyword);

    // Source filters.
    void ParseFilterList(KOVSysLogFilter** head, char* value, int select);
    void ClearFilters();

    // Gives the user log file its default name while it has none.
    void EnsureUserLogfile();

    int m_aTypeEnabled[KOVSysLogConfig::eLast];
    KOVSysLogFilter* m_apFilter[KOVSysLogConfig::eLast];
    KOVSysLogFilter* m_pAllFilter;
    KOVSysLogString m_sLogfile;
    KOVSysLogString m_sUserLogfile;
    KOVSysLogString m_sCfgFile;
    int m_aOutEnabled[KOVSysLogConfig::eLastDev];
    int m_bShowLoc;
    int m_bOdtSyslog;
    int m_bQuiet;
    int m_bUseOdtDir;
    int m_bClearLogfile;
    int m_bCfgRead;

    // Only Instance() builds the record.
    KOVSysLogSettings();

private:
    void ApplyFallback(const char* path);
};

extern KOVSysLogSettings* g_pSettings;

// The one-letter code of a type, for the tag and the user log.
const char* KOVSysLogTypeChar(KOVSysLogConfig::eMessageType type);

// Both harness variables set and not empty: copies them and answers 1; else 0.
int KOVSysLogGetOdtDirs(KOVSysLogString& dir, KOVSysLogString& separator);

// The standard string tokenizer's rules, with a saved position of its own.
char* KOVSysLogTokenize(const char* delimiters, char* text);

#endif
