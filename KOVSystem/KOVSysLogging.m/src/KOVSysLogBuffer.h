// SPDX-License-Identifier: MIT
// The growable text of one message.
#ifndef KOVSYSLOGBUFFER_H
#define KOVSYSLOGBUFFER_H

#include "KOVSysLogString.h"

#include <cstddef>

class KOVSysLogMsg;
class KOVSysLogSettings;

// The text grows in blocks of 500 bytes and is zero-terminated on demand, by appending a zero
// character; readers take it up to its first zero. One byte of the block always stays free.
// The buffer is the one piece of storage a message takes: its first block and the room for a
// short file name are inside it, so that building a message is one allocation.
class KOVSysLogBuffer {
public:
    static const int kBlockStep = 500;
    // A file name shorter than this is kept in the buffer; a longer one has a block of its own.
    static const std::size_t kNameRoom = 256;

    explicit KOVSysLogBuffer(KOVSysLogMsg* msg);
    ~KOVSysLogBuffer();
    KOVSysLogBuffer(const KOVSysLogBuffer&) = delete;
    KOVSysLogBuffer& operator=(const KOVSysLogBuffer&) = delete;

    void Append(char c);
    // Appends the characters of text, no terminator; a null text appends one zero character.
    void Append(const char* text);
    // Empties the text and keeps the block; the next text may grow it again.
    void Rewind();
    // Formats the message with the given settings and writes it to the devices, then rewinds.
    void Emit(const KOVSysLogSettings& settings);
    // A copy of file as the message's file name; false, the name unchanged, when a long name's
    // block cannot be had. file may point into the current name.
    bool SetFile(const char* file);

    // The text up to its first zero character: call after terminating it.
    const char* Data() const { return m_pData; }
    bool HasText() const { return m_pCur != m_pData && m_pData[0] != '\0'; }

    KOVSysLogMsg* m_pMsg;
    char* m_pData;
    char* m_pCur;
    int m_nFree;
    int m_nSize;
    // The first zero character appended since the last growth or rewind; null for none.
    char* m_pFirstZero = nullptr;
    // The message's last answer to whether it is wanted, and the settings generation it holds
    // for (0: none kept).
    unsigned m_nDecidedAt = 0;
    int m_nDecision = 0;
    // Whether the message's context reference is lent by its thread.
    bool m_bContextLent = false;
    // Set by a growth that failed: the rest of the text is dropped at once, with no further
    // attempt for each character.
    bool m_bFull = false;

    // The message's file name: null until a file is set, then in m_aName or a block of its own.
    KOVSysLogString m_sFile;

private:
    bool Grow();
    bool OwnsNameBlock() const { return m_sFile.Get() && m_sFile.Get() != m_aName; }

    char m_aName[kNameRoom];
    char m_aFirstBlock[kBlockStep];
};

// Flushes this thread's live messages, newest first, as a new message's flush would before its
// own emission: for what the library writes as a message of its own (a user-log failure).
void KOVSysLogFlushLiveMessages();

// What a message of the type from the context (no location) would emit at its flush with the
// text indented by that many blanks (the trace lines, which need no message object): the
// thread's older live messages first, then the line when the settings want it. duration is
// the scope's, in nanoseconds, that a Leave line carries to the sinks; -1 for none.
void KOVSysLogEmitIndented(KOVSysLogConfig::eMessageType type, KOVSysLocalLogPrivate* context,
                           long long duration, int indent, const char* text);

#endif
