// SPDX-License-Identifier: MIT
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
    kWatchSettings,
    kScopeTime,
    kBackground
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

// A word of an enable, disable or output list and what it switches: a message type or a
// device, or one of the two groups below.
struct KOVSysLogListWord {
    const char* m_pWord;
    int m_nIndex;
};
const int kKOVSysLogAllWord = -1;   // every type up to the user types, or every device
const int kKOVSysLogUserWord = -2;  // the three user types

// The words of a device list (output) or of a type list, in the order they are tried; count
// receives how many there are.
const KOVSysLogListWord* KOVSysLogListWords(bool devices, int* count);

// The most backups logfilebackups takes.
const int kKOVSysLogMaxBackups = 999;

// What the parser takes otherwise than a line seems to say. The library reports none of it
// beyond its notices; an observer set on a thread (the settings tool) is told of each as the
// parser meets it.
enum KOVSysLogTrapKind {
    kTrapUnknownWord,   // m_pText, a list word that is not a word of the list, ends the list:
                        // m_pBefore the words applied before it, m_pAfter what is not read
    kTrapWordPrefix,    // m_pText, a list word, is read by its beginning as m_pBefore
    kTrapKeyPrefix,     // the key is read by its beginning as the directive's key
    kTrapBadValue,      // m_pText, the value, is refused (the notice calls it a key): the
                        // line is ignored
    kTrapUnknownMode,   // m_pText, a logfilemode value other than append and clear, appends
    kTrapNotANumber,    // m_pText, a switch value that does not begin with a number, reads 0
    kTrapListCut,       // the filter list ends after the item m_pText (m_nCount fields):
                        // m_pAfter is not read
    kTrapNeverEmitted,  // a type switched on whose messages are never emitted (debug)
};

struct KOVSysLogTrap {
    KOVSysLogTrapKind m_eKind;
    int m_nLine;
    const KOVSysLogDirective* m_pDirective;
    const char* m_pKey;  // the key as written, m_nKeyLength characters
    int m_nKeyLength;
    const char* m_pText;
    const char* m_pBefore;
    const char* m_pAfter;
    int m_nCount;
};

class KOVSysLogSettings;

// Told of a trap with the settings as the parser has left them so far; the texts last until
// it returns.
typedef void (*KOVSysLogTrapObserver)(const KOVSysLogTrap& trap, const KOVSysLogSettings& settings,
                                      void* context);

// Sets this thread's observer; null ends it.
void KOVSysLogObserveTraps(KOVSysLogTrapObserver observer, void* context);

// For the parser: whether this thread has an observer, and telling it of a trap of the line
// being parsed.
bool KOVSysLogTrapsObserved();
void KOVSysLogReportTrap(KOVSysLogTrapKind kind, const char* text, const char* before = nullptr,
                         const char* after = nullptr, int count = 0);

// While it lives, the traps reported are those of one line, of settings being parsed.
class KOVSysLogLineTraps {
public:
    KOVSysLogLineTraps(const KOVSysLogSettings& settings, const KOVSysLogTrap& line);
    ~KOVSysLogLineTraps();
    KOVSysLogLineTraps(const KOVSysLogLineTraps&) = delete;
    KOVSysLogLineTraps& operator=(const KOVSysLogLineTraps&) = delete;
};

#endif
