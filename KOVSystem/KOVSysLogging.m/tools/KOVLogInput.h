// SPDX-License-Identifier: MIT
// The logs a reading command reads: files named one by one, "-" for standard input, a file
// with its rotated backups, and a file followed as it grows and rotates.
#ifndef KOVLOGINPUT_H
#define KOVLOGINPUT_H

#include <cstdio>
#include <string>
#include <vector>

struct KOVLogInputs {
    // In reading order; a file and its backups make one log, oldest first.
    std::vector<std::string> m_aFiles;
    // The last file is followed past its end (read --follow, grep --follow).
    bool m_bFollow = false;
    // Following stops once nothing new came for this many seconds; -1 never.
    long long m_nIdleSeconds = -1;
};

// Takes args[at] when it names input: "--rotated FILE" (FILE's backups FILE.N ... FILE.1
// that exist, then FILE), "-", or a file name; with follow also "--follow" and "--idle N".
// Answers 1 when taken (at moved past a value), 0 when args[at] is another option, or the
// usage error's status.
int KOVLogTakeInput(const std::vector<std::string>& args, std::size_t& at, KOVLogInputs& inputs,
                    bool follow);

// The logs and "-o OUTPUT" of a command that writes one file made of them (html, trace):
// OUTPUT is opened for writing, by the rules of shared directories, once it is known not to be
// one of the logs (also through a link), before anything is opened. 0 with file open, or the
// status of the usage error or failure, said on standard error. what names the output in
// messages ("report"), shape in the usage ("REPORT.html").
int KOVLogOpenOutputOfLogs(const std::vector<std::string>& args, const char* command,
                           const char* what, const char* shape, KOVLogInputs& inputs,
                           std::string& output, std::FILE*& file);

// Reads a file that is followed: as its bytes come, and past a rotation (the file renamed to
// FILE.1 and a new FILE begun) the rest of the old file, then the new one from its start, so
// that the reader sees one log. Polls ten times a second.
class KOVLogFollower {
public:
    KOVLogFollower(const std::string& path, long long idleSeconds);
    // As KOVLogReader's source; waits for bytes, 0 once idle for the time given. Before it
    // waits it calls onWait (output is flushed there, so that what came so far is seen).
    std::size_t Read(char* data, std::size_t size, void (*onWait)(void*), void* context);

private:
    // Whether the file now at the path is not the one being read.
    bool Rotated();
    void KeepHead(const char* data, std::size_t size);

    std::string m_sPath;
    long long m_nIdleSeconds;
    long long m_nOffset = 0;
    // The first bytes of the file being read: a new file at the path begins otherwise.
    std::string m_sHead;
    // Reading the rest of the file that was rotated, under its backup name.
    bool m_bDraining = false;
};

#endif
