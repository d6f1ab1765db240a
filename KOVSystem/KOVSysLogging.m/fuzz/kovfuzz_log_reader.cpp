// SPDX-License-Identifier: MIT
// Log files as kovlog reads them back: any bytes, read message by message. Every message
// taken starts with a tag (a user-log record with its time stamp) and stands in the input as
// read, in order; its text turns into valid JSON; the first line of the input, as a --text
// expression, searches every text. The memory the reader holds for a message stays under a
// cap: linear in the input, and never past a few times the message limit.
#include "KOVFuzzSupport.h"

#include "KOVLogCommand.h"
#include "KOVLogPattern.h"
#include "KOVLogReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each logical line is a string of its own, so a message of short lines holds a few times its
// size in the file.
const std::size_t kHeldPerByte = 16;
const std::size_t kHeldCap = 8 * KOVLogReader::kMaxMessage;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// No control character stays unescaped in a JSON string.
void CheckJson(const std::string& text)
{
    std::string json;
    KOVLogAppendJson(json, text, true);
    Check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (char c : json)
        Check(static_cast<unsigned char>(c) >= 0x20 && c != '<');
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KOVFuzz::Setup();
    KOVFuzz::Fence fence;
    const std::string path = KOVFuzz::Path("input.log");
    WriteInput(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    KOVLogPattern pattern;
    std::string error;
    const bool search = pattern.Compile(input.substr(0, input.find('\n')).substr(0, 80), error);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::FILE* reports = std::fopen(KOVFuzz::Path("reports.txt").c_str(), "w");
    Check(file && reports);
    KOVLogDiagnostics diagnostics(reports);
    KOVLogReader reader(file, "input.log", diagnostics, true);
    KOVLogRecord record;
    unsigned long lastLine = 0;
    std::size_t at = 0;
    while (reader.Next(record)) {
        Check(record.m_nLogLine > lastLine);
        lastLine = record.m_nLogLine;
        Check(record.m_sTag.empty() ? record.m_sRaw[0] == '['
                                    : record.m_sRaw.compare(0, 4, "KOV-") == 0);
        at = input.find(record.m_sRaw, at);
        Check(at != std::string::npos);
        at += record.m_sRaw.size();
        CheckJson(record.m_sText);
        CheckJson(record.m_sFile);
        if (search)
            pattern.Search(record.m_sText);
        Check(reader.HeldBytes() <= kHeldPerByte * size + 1024 && reader.HeldBytes() <= kHeldCap);
    }
    Check(reader.HeldBytes() <= kHeldPerByte * size + 1024 && reader.HeldBytes() <= kHeldCap);
    std::fclose(file);
    std::fclose(reports);
    return 0;
}
