// SPDX-License-Identifier: MIT
// The log commands of kovlog (read, grep, tree, html) and what they share: the loop over the
// messages of the files named, buffered output and JSON text.
#ifndef KOVLOGCOMMAND_H
#define KOVLOGCOMMAND_H

#include "KOVLogInput.h"
#include "KOVLogReader.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const int kKOVLogUsage = 2;
const int kKOVLogFailure = 3;

// Each command takes the arguments after its name; exit status 0, 1 (see the help), 2 for a
// usage error, 3 when a file cannot be read or written.
int KOVLogRead(const std::vector<std::string>& args);
int KOVLogGrep(const std::vector<std::string>& args);
int KOVLogTree(const std::vector<std::string>& args);
int KOVLogHtml(const std::vector<std::string>& args);
int KOVLogTrace(const std::vector<std::string>& args);

// Whether command names one of them, and running it.
bool KOVLogIsCommand(const std::string& command);
int KOVLogRun(const std::string& command, const std::vector<std::string>& args);

int KOVLogUsageError(const std::string& message);

// Calls visit for every message of the files in turn (with its text as in the file when
// keepRaw); lines that are not part of a message are reported on standard error. 0 when every line
// was read, 1 when some were skipped, 3 when a file could not be opened.
int KOVLogEachRecord(const std::vector<std::string>& files,
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit,
                     bool keepRaw = false);
// The same over inputs: "-" is standard input, and a followed file is read on as it grows,
// with onWait called before each wait (for output to be flushed).
int KOVLogEachRecord(const KOVLogInputs& inputs,
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit,
                     bool keepRaw, const std::function<void()>& onWait);

// Collects output and writes it in large pieces, bytes as they are (no line-end change).
class KOVLogOutput {
public:
    explicit KOVLogOutput(std::FILE* file);
    ~KOVLogOutput();
    KOVLogOutput(const KOVLogOutput&) = delete;
    KOVLogOutput& operator=(const KOVLogOutput&) = delete;
    // Room for size more bytes: they are written from the pointer returned, then Commit
    // takes them up to where they end.
    char* Reserve(std::size_t size);
    void Commit(const char* end);
    void Append(const char* data, std::size_t size);
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    // False when a write failed.
    bool Flush();

private:
    static const std::size_t kFlushAt = 1u << 20;
    std::FILE* m_pFile;
    std::unique_ptr<char[]> m_pData;
    std::size_t m_nCapacity;
    std::size_t m_nUsed = 0;
    bool m_bFailed = false;
};

// The most bytes a text of size bytes takes as a JSON string.
inline std::size_t KOVLogJsonRoom(std::size_t size)
{
    return size * 6 + 2;
}

// Writes the bytes as a JSON string, in quotes, from out (which has KOVLogJsonRoom of their
// size) and answers where it ends. A byte that is not part of valid UTF-8 is read as the
// Latin-1 character of that value. In a page, <, > and & are escaped too, so that the text
// cannot end the script that holds it.
char* KOVLogWriteJson(char* out, const char* text, std::size_t size, bool inHtml);
void KOVLogAppendJson(std::string& out, const std::string& text, bool inHtml = false);

// Text from a log as a terminal may be given it: a control character (C0, DEL, or C1 in UTF-8)
// as the \u escape that JSON writes, and a backslash doubled, so that an escape sequence in a
// log cannot set the terminal's title or colours or move its cursor.
void KOVLogAppendShown(std::string& out, const std::string& text);

#endif
