// SPDX-License-Identifier: MIT
// Reading log files back: the lines the library writes, turned into one record per message.
//
// A message starts with its ten-character tag ("KOV-", the type letter, then "-" and the
// framework's first three characters padded to four, or five blanks without a context);
// every further line starts with ten blanks. A record of the user log starts with its time
// stamp, "[Www Mmm dd hh:mm:ss yyyy] - L - " (L the type letter), and has no tag; its further
// lines are indented the same way. The reader streams: it holds one message and one
// block of the file at a time, whatever the file's size.
#ifndef KOVLOGREADER_H
#define KOVLOGREADER_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The type words of the records: the library's type names, with the kinds that share the
// letter D (enter, leave, missing, the library's notices) told apart.
enum class KOVLogType {
    eError,
    eWarning,
    eInfo,
    eTiming,
    eDebug,
    eEnter,
    eLeave,
    eModule,
    eUserError,
    eUserWarning,
    eUserInfo,
    eMissing,
    eNotice,
    eUnowned,  // "KOV-?": text the library could not attach to a message
    eCount
};

const char* KOVLogTypeWord(KOVLogType type);

// The microseconds of a record's time ("YYYY-MM-DD hh:mm:ss.mmm" or ".uuuuuu") from the start
// of 1970 as if the local time were universal time; false for a placeholder or no time.
bool KOVLogTimeMicroseconds(const std::string& time, long long& microseconds);
// The type of a word ("error", "notice", ...); false when it names none.
bool KOVLogFindType(const std::string& word, KOVLogType& type);

struct KOVLogRecord {
    KOVLogType m_eType = KOVLogType::eInfo;
    std::string m_sTag;           // the tag without its trailing blanks; "" in the user log
    std::string m_sTagFramework;  // the framework's first characters as the tag shows them
    bool m_bHasContext = false;   // the tag names a framework
    bool m_bHasNames = false;     // the context line was written: the four names are known
    std::string m_sFramework;
    std::string m_sModule;
    std::string m_sClass;
    std::string m_sFunction;
    bool m_bHasLocation = false;
    std::string m_sFile;
    long long m_nLine = 0;  // 64 bits on every build, so that both read a file alike
    bool m_bLineKnown = false;  // false under odtsyslog's "<file>(<line>)"
    std::string m_sText;        // unwrapped, without the indent
    int m_nDepth = -1;          // trace lines only
    // A Leave line's scope duration in microseconds, as its " (1.234 ms)" shows; -1 for none.
    long long m_nDuration = -1;
    long long m_nThread = 0;    // 0: no thread marker
    std::string m_sTime;        // "" without a time stamp
    std::string m_sRaw;  // the message as it stands in the file, line ends included (keepRaw)
    unsigned long m_nLogLine = 0;  // where it starts in the log file, from 1
};

// Where lines that are not part of a message are reported.
class KOVLogDiagnostics {
public:
    explicit KOVLogDiagnostics(std::FILE* out) : m_pOut(out) {}
    void Report(const std::string& log, unsigned long first, unsigned long last, const char* what);
    bool Any() const { return m_nReports != 0; }

private:
    std::FILE* m_pOut;
    unsigned long m_nReports = 0;
};

class KOVLogReader {
public:
    // The file stays the caller's; name is what records and reports call it. keepRaw: the
    // records hold their text as it stands in the file (m_sRaw).
    KOVLogReader(std::FILE* file, const std::string& name, KOVLogDiagnostics& diagnostics,
                 bool keepRaw);
    // Reads through source: it fills up to size bytes and answers how many, 0 at the end.
    typedef std::function<std::size_t(char* data, std::size_t size)> Source;
    KOVLogReader(Source source, const std::string& name, KOVLogDiagnostics& diagnostics,
                 bool keepRaw);
    // The next message of the file; false at its end.
    bool Next(KOVLogRecord& record);
    const std::string& Name() const { return m_sName; }

    // Longest message kept; a longer one is reported and skipped.
    static const std::size_t kMaxMessage = 16u << 20;
    // The bytes the message being read holds, whatever the file: at most kMaxMessage and one
    // line.
    std::size_t HeldBytes() const;

private:
    bool ReadLine();
    void TakeStart(KOVLogRecord& record);
    bool TakeContinuation();
    void TakeUserRecord(KOVLogRecord& record);
    std::string& LineAt(std::size_t index);
    void KeepText(std::string& line, const char* text, std::size_t size, bool glue);
    void LetGoOfLongLines();
    void SkipBadLines();
    void EndBadRun();

    Source m_Source;
    std::string m_sName;
    KOVLogDiagnostics& m_rDiagnostics;
    bool m_bKeepRaw;
    std::size_t m_nMessageSize = 0;
    std::vector<char> m_aBlock;
    std::size_t m_nBegin = 0;  // unread part of the block
    std::size_t m_nEnd = 0;
    bool m_bEof = false;
    // The current line: its bytes with the line end, and without.
    std::string m_sLine;
    std::size_t m_nContent = 0;
    bool m_bHaveLine = false;
    bool m_bLineTooLong = false;
    bool m_bLineEnded = false;     // the current line ends with a line end
    bool m_bMessageEnded = false;  // so does the last line taken into the message
    unsigned long m_nLineNumber = 0;
    // A run of lines that are not part of a message, reported as one.
    unsigned long m_nBadFirst = 0;
    unsigned long m_nBadLast = 0;
    // The logical lines of the message being read: the text of each after tag or indent.
    std::vector<std::string> m_aLines;
    std::size_t m_nLines = 0;
    std::size_t m_nHeld = 0;  // the capacity of the strings in m_aLines
    bool m_bGlue = false;  // the last line was cut at the wide width: the next one continues it
    bool m_bUserRecord = false;  // the message being read is a record of the user log
};

// The fields of a message from its logical lines (first line after the tag); false when its
// shape is not one the library writes.
bool KOVLogParseMessage(const std::vector<std::string>& lines, std::size_t count,
                        KOVLogRecord& record);

#endif
