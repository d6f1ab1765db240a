// The directives of the settings-file language: their keys, what each sets, and the filter
// list of a select or deselect directive. The parser applies them; the settings tool reads
// the same table, so that both always know the same keys.
#ifndef KOVSYSLOGDIRECTIVE_H
#define KOVSYSLOGDIRECTIVE_H

enum KOVSysLogDirectiveKind {
    kEnable,
    kDisable,
    kOutput,
    kFile,
    kUserFile,
    kUseOdtDir,
    kLogfileMode,
    kLogfileMaxSize,
    kLogfileBackups,
    kShowLoc,
    kThreadId,
    kTimestamp,
    kOdtSyslog,
    kQuiet,
    kSelect,
    kDeselect,
    kCrashLog,
    kScopeTime
};

// The list of a select or deselect directive that applies to every type.
const int kKOVSysLogAllTypesList = -1;

struct KOVSysLogDirective {
    const char* m_pKey;
    KOVSysLogDirectiveKind m_eKind;
    int m_nList;  // a select or deselect directive's list: a message type, or the all-types list
};

// The directive whose key begins the text at *cursor (after blanks, in any case), with the
// cursor moved past the key; null, and the cursor past the blanks, when no key matches.
const KOVSysLogDirective* KOVSysLogFindDirective(char** cursor);

#endif
