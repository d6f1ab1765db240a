// Emitting a message: tag, location, context line, wrapping, and the three devices.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogSettings.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatform.h"

#include <cstdio>
#include <cstring>

namespace {

const int kIndent = 10;
const int kConsoleWidth = 79;
const int kWideWidth = 32000;

// Joins a few texts with one allocation.
class TextJoiner {
public:
    void Add(const char* text)
    {
        m_aPiece[m_nCount] = text;
        m_aLength[m_nCount] = std::strlen(text);
        m_nTotal += m_aLength[m_nCount++];
    }
    char* Join() const
    {
        char* joined = static_cast<char*>(KOVSysMemAlloc(m_nTotal + 1));
        if (!joined)
            return nullptr;
        char* cur = joined;
        for (int i = 0; i < m_nCount; ++i) {
            std::memcpy(cur, m_aPiece[i], m_aLength[i]);
            cur += m_aLength[i];
        }
        *cur = '\0';
        return joined;
    }
    int Count() const { return m_nCount; }

private:
    const char* m_aPiece[16];
    std::size_t m_aLength[16];
    int m_nCount = 0;
    std::size_t m_nTotal = 0;
};

struct Devices {
    bool m_bDebug;
    bool m_bFile;
    bool m_bConsole;
};

// The library's own notices and missing-code reports always reach the debugger channel and
// the log file, and the console unless quiet.
Devices ChooseDevices(const KOVSysLogSettings& settings, const KOVSysLogMsg* msg,
                      KOVSysLogConfig::eMessageType type)
{
    if (msg && (type == KOVSysLogConfig::eInternal || type == KOVSysLogConfig::eMissing))
        return Devices{true, true, !settings.m_bQuiet};
    return Devices{settings.m_aOutEnabled[KOVSysLogConfig::eDebugout] != 0,
                   settings.m_aOutEnabled[KOVSysLogConfig::eFile] && !settings.m_sLogfile.IsEmpty(),
                   settings.m_aOutEnabled[KOVSysLogConfig::eConsole] != 0};
}

// The device text without the indent of its first line, which the tag replaces; never past
// the end of a shorter text.
const char* AfterIndent(const char* text)
{
    const char* body = text;
    for (int skipped = 0; skipped < kIndent && *body == ' '; ++skipped)
        ++body;
    return body;
}

// A clear request is used up by the first message routed to the file, opened or not.
void WriteLogfile(KOVSysLogSettings& settings, const char* tag, const char* body)
{
    const bool clear = settings.m_bClearLogfile != 0;
    settings.m_bClearLogfile = 0;
    if (settings.m_sLogfile.IsEmpty())
        return;
    KOVSysWriteLogfile(settings.m_sLogfile.Get(), clear, tag, body, settings.m_bQuiet != 0);
}

// The ten-character tag: "KOV-", the type letter, then "-" and the first three characters of
// the framework padded with blanks to four, or five blanks without a context.
void BuildTag(char (&tag)[11], char letter, const char* framework)
{
    std::memcpy(tag, "KOV-", 4);
    tag[4] = letter;
    if (!framework) {
        std::memcpy(tag + 5, "     ", 5);
    } else {
        tag[5] = '-';
        int i = 0;
        // A control character would break the line of the tag.
        for (; i < 3 && framework[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(framework[i]);
            tag[6 + i] = c < 32 || c == 127 ? '?' : framework[i];
        }
        for (; i < 4; ++i)
            tag[6 + i] = ' ';
    }
    tag[10] = '\0';
}

}  // namespace

void KOVSysLogBuffer::Emit()
{
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings || !HasText())
        return;
    Append('\0');

    const KOVSysLogConfig::eMessageType type = m_pMsg ? m_pMsg->m_eType : KOVSysLogConfig::eError;
    KOVSysLocalLogPrivate* context = m_pMsg ? m_pMsg->m_pContext : nullptr;
    const char* letter = KOVSysLogTypeChar(type);
    const char* framework = context ? KOVSysLocalLogPrivate::GetFramework(context) : "";

    char tag[11];
    if (!m_pMsg)
        BuildTag(tag, '?', nullptr);
    else
        BuildTag(tag, letter[0], context ? framework : nullptr);

    char line[16];
    TextJoiner joiner;
    if (!m_pMsg) {
        joiner.Add("Internal error in logging");
    } else {
        const bool missing = type == KOVSysLogConfig::eMissing;
        if (missing)
            joiner.Add("MISSING at ");
        if (settings->m_bShowLoc || missing) {
            if (const char* file = m_pMsg->GetFile()) {
                if (settings->m_bOdtSyslog) {
                    joiner.Add("<file>(<line>)\n ");
                } else {
                    std::snprintf(line, sizeof line, "%d", m_pMsg->m_nLine);
                    joiner.Add(file);
                    joiner.Add("(");
                    joiner.Add(line);
                    joiner.Add(")\n ");
                }
            }
            if (context && framework[0] != '?') {
                joiner.Add(framework);
                joiner.Add("::");
                joiner.Add(KOVSysLocalLogPrivate::GetModule(context));
                joiner.Add("::");
                joiner.Add(KOVSysLocalLogPrivate::GetClass(context));
                joiner.Add("::");
                joiner.Add(KOVSysLocalLogPrivate::GetFunction(context));
                joiner.Add("\n");
            }
        }
    }
    joiner.Add(m_pData);

    const Devices devices = ChooseDevices(*settings, m_pMsg, type);
    // The built text is the buffer's own when nothing stands before it; each device copy is
    // reflowed straight from it.
    KOVSysLogString joined;
    const char* text = m_pData;
    if (joiner.Count() > 1) {
        joined.Adopt(joiner.Join());
        text = joined.Get();
    }
    if (text) {
        KOVSysLogString narrow;
        KOVSysLogString wide;
        if (devices.m_bConsole)
            narrow.Adopt(KOVSysReflowText(text, kIndent, kConsoleWidth));
        if (devices.m_bDebug || devices.m_bFile)
            wide.Adopt(KOVSysReflowText(text, kIndent, kWideWidth));
        // Without memory for a reflowed copy a device gets the text unwrapped.
        const char* wideText = wide.Get() ? wide.Get() : text;
        if (devices.m_bDebug) {
            KOVSysDebugOutput(tag);
            KOVSysDebugOutput(AfterIndent(wideText));
        }
        if (devices.m_bFile)
            WriteLogfile(*settings, tag, AfterIndent(wideText));
        if (devices.m_bConsole) {
            // Without memory for its own copy the console gets the wide text.
            std::fputs(tag, stdout);
            std::fputs(AfterIndent(narrow.Get() ? narrow.Get() : wideText), stdout);
            std::fflush(stdout);
        }
    }
    Rewind();
}
