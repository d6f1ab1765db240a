// SPDX-License-Identifier: MIT
// Lines of a text file, each whole whatever its length.
#ifndef KOVSYSLOGLINEREADER_H
#define KOVSYSLOGLINEREADER_H

#include <cstddef>
#include <cstdio>

// Reads the lines of an open file; the line stays valid until the next call. A carriage
// return right before a line's newline is dropped, as text mode reads it.
class KOVSysLogLineReader {
public:
    explicit KOVSysLogLineReader(std::FILE* file) : m_pFile(file) {}
    ~KOVSysLogLineReader();
    KOVSysLogLineReader(const KOVSysLogLineReader&) = delete;
    KOVSysLogLineReader& operator=(const KOVSysLogLineReader&) = delete;

    // The next line with its newline (the last one may have none); false at the end of the
    // file or at a read error, which leaves the line it fell in unread. whole is false when
    // memory for the line ran out: the line was read to its end, and Line() holds only its
    // beginning.
    bool Next(bool& whole);
    char* Line() { return m_pLine ? m_pLine : m_aEmpty; }
    // Whether reading stopped at a read error rather than at the end of the file.
    bool Failed() const { return std::ferror(m_pFile) != 0; }

private:
    bool Grow(std::size_t needed);

    std::FILE* m_pFile;
    char* m_pLine = nullptr;
    std::size_t m_nSize = 0;
    char m_aEmpty[1] = {'\0'};
};

#endif
