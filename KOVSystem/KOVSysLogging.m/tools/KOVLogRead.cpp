// SPDX-License-Identifier: MIT
// kovlog read: every message of the log files as one line of JSON.
#include "KOVLogCommand.h"

#include <cstring>

namespace {

// N counts the literal's closing zero, so N - 1 characters are copied and the new end is returned.
// No bounds are checked here or in the other Put functions: the caller must have reserved what
// Room computes.
template <std::size_t N> char* Put(char* out, const char (&literal)[N])
{
    std::memcpy(out, literal, N - 1);
    return out + N - 1;
}

char* PutNumber(char* out, long long value)
{
    char digits[24];
    int count = 0;
    // Negating as unsigned gives the smallest long long a magnitude too, where a signed negation
    // would overflow.
    unsigned long long rest = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                        : static_cast<unsigned long long>(value);
    // The digits come out last first, 120 as 0, 2, 1, and are written back in reverse below.
    // Testing after the first round makes 0 print as "0".
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        *out++ = '-';
    while (count)
        *out++ = digits[--count];
    return out;
}

char* PutString(char* out, const std::string& text)
{
    return KOVLogWriteJson(out, text.data(), text.size(), false);
}

// Room for the keys and numbers, and for every text at its longest as JSON.
std::size_t Room(const KOVLogRecord& record, const std::string& log)
{
    const std::size_t texts = log.size() + record.m_sTag.size() + record.m_sTime.size() +
                              record.m_sFramework.size() + record.m_sModule.size() +
                              record.m_sClass.size() + record.m_sFunction.size() +
                              record.m_sFile.size() + record.m_sText.size();
    // The 256 covers all keys, the type word and the numbers together, and 2 * 10 leaves two bytes
    // for each of up to ten strings; PutRecord writes nine at most. A field added there must be
    // counted here as well.
    return 256 + KOVLogJsonRoom(texts) + 2 * 10;
}

// Fields that a message does not carry are left out rather than given empty.
char* PutRecord(char* out, const KOVLogRecord& record, const std::string& log)
{
    out = PutString(Put(out, "{\"log\":"), log);
    out = PutNumber(Put(out, ",\"log_line\":"), static_cast<long long>(record.m_nLogLine));
    out = Put(out, ",\"type\":\"");
    const char* type = KOVLogTypeWord(record.m_eType);
    const std::size_t typeLength = std::strlen(type);
    std::memcpy(out, type, typeLength);
    out = Put(out + typeLength, "\"");
    if (!record.m_sTag.empty())
        out = PutString(Put(out, ",\"tag\":"), record.m_sTag);
    // Thread markers count from 1, so 0 stands for a message without one.
    if (record.m_nThread)
        out = PutNumber(Put(out, ",\"thread\":"), record.m_nThread);
    if (!record.m_sTime.empty())
        out = PutString(Put(out, ",\"time\":"), record.m_sTime);
    if (record.m_bHasNames) {
        out = PutString(Put(out, ",\"framework\":"), record.m_sFramework);
        out = PutString(Put(out, ",\"module\":"), record.m_sModule);
        out = PutString(Put(out, ",\"class\":"), record.m_sClass);
        out = PutString(Put(out, ",\"function\":"), record.m_sFunction);
    }
    if (record.m_bHasLocation) {
        out = PutString(Put(out, ",\"file\":"), record.m_sFile);
        if (record.m_bLineKnown)
            out = PutNumber(Put(out, ",\"line\":"), record.m_nLine);
    }
    // Depth and duration can really be 0, so their absence is marked by -1 instead.
    if (record.m_nDepth >= 0)
        out = PutNumber(Put(out, ",\"depth\":"), record.m_nDepth);
    if (record.m_nDuration >= 0)
        out = PutNumber(Put(out, ",\"duration_us\":"), record.m_nDuration);
    out = PutString(Put(out, ",\"text\":"), record.m_sText);
    return Put(out, "}\n");
}

}  // namespace

int KOVLogRead(const std::vector<std::string>& args)
{
    KOVLogInputs inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A result of 0 means the argument was not recognised and 1 that it was taken; any other
        // value ends the command as its exit status.
        const int taken = KOVLogTakeInput(args, i, inputs, true);
        if (taken == 0)
            return KOVLogUsageError("unknown option '" + args[i] + "'");
        if (taken != 1)
            return taken;
    }
    if (inputs.m_aFiles.empty())
        return KOVLogUsageError("read needs a log file");
    KOVLogOutput output(stdout);
    const int status = KOVLogEachRecord(
        inputs,
        [&](const KOVLogRecord& record, const std::string& log) {
            // Reserve must get the full room first, since PutRecord writes unchecked; the end it
            // returns is handed to Commit.
            output.Commit(PutRecord(output.Reserve(Room(record, log)), record, log));
        },
        false, [&] { output.Flush(); });
    // A failed write takes precedence over the status of the reading.
    if (!output.Flush()) {
        std::fprintf(stderr, "kovlog: cannot write the output\n");
        return kKOVLogFailure;
    }
    return status;
}
