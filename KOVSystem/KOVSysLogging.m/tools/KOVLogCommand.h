// The log commands of kovlog (read, grep, tree, html) and what they share: the loop over the
// messages of the files named, buffered output and JSON text.
#ifndef KOVLOGCOMMAND_H
#define KOVLOGCOMMAND_H

#include "KOVLogReader.h"

#include <cstdio>
#include <functional>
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

// Whether command names one of them, and running it.
bool KOVLogIsCommand(const std::string& command);
int KOVLogRun(const std::string& command, const std::vector<std::string>& args);

int KOVLogUsageError(const std::string& message);

// Calls visit for every message of the files in turn; lines that are not part of a message
// are reported on standard error. 0 when every line was read, 1 when some were skipped, 3
// when a file could not be opened.
int KOVLogEachRecord(const std::vector<std::string>& files,
                     const std::function<void(const KOVLogRecord&, const std::string&)>& visit);

// Collects output and writes it in large pieces, bytes as they are (no line-end change).
class KOVLogOutput {
public:
    explicit KOVLogOutput(std::FILE* file);
    ~KOVLogOutput();
    KOVLogOutput(const KOVLogOutput&) = delete;
    KOVLogOutput& operator=(const KOVLogOutput&) = delete;
    std::string& Buffer() { return m_sBuffer; }
    // Writes out once the buffer is large.
    void Written()
    {
        if (m_sBuffer.size() >= kFlushAt)
            Flush();
    }
    // False when a write failed.
    bool Flush();

private:
    static const std::size_t kFlushAt = 1u << 20;
    std::FILE* m_pFile;
    std::string m_sBuffer;
    bool m_bFailed = false;
};

// A JSON string of the bytes, in quotes; a byte that is not part of valid UTF-8 is read as
// the Latin-1 character of that value. In a page, <, > and & are escaped too, so that the
// text cannot end the script that holds it.
void KOVLogAppendJson(std::string& out, const std::string& text, bool inHtml = false);

#endif
