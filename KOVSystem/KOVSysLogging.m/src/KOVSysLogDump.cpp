// SPDX-License-Identifier: MIT
// The settings dump: the current settings as one library notice.
#include "KOVSysLogDump.h"

#include "KOVSysLogFile.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTime.h"

namespace {

// Writes the current settings as readable text into a single library message, which is flushed
// once at the end. DumpSettings holds the settings edit object throughout and passes the message
// down to the helpers, which append their part in the order the reader sees it. A type's filters
// are looked up through ListFor, the same lookup the source decision uses, so the dump shows the
// list that really applies.
typedef KOVSysLogConfig C;

// The dump's text, added to piece by piece as a message's text is: each piece formatted in
// the scratch area, and the text ending where memory for it ran out.
class DumpText {
public:
    void AddF(const char* format, ...) KOVSYSLOG_PRINTF(2, 3)
    {
        if (m_bFull)
            return;
        va_list args;
        va_start(args, format);
        KOVSysLogScratch scratch;
        const char* piece = scratch.vFormat(format, args);
        va_end(args);
        const char* before = m_sText.Get();
        m_sText.Append(piece);
        m_bFull = *piece && m_sText.Get() == before;
    }
    KOVSysLogString& Text() { return m_sText; }

private:
    KOVSysLogString m_sText;
    bool m_bFull = false;
};

const char* OnOff(int flag)
{
    return flag ? "on" : "off";
}

// A null or empty pattern matches every name, and the parser leaves a "*" field unset, so the star
// printed here gives back what was written: KOV:*:*:Run is listed as KOV:*:*:Run.
const char* PatternOrStar(const KOVSysLogString& pattern)
{
    return pattern.IsEmpty() ? "*" : pattern.Get();
}

// A path line, or its placeholder under reproducible output.
void AddPath(DumpText& dump, const KOVSysLogSettings& settings, const char* label,
             const KOVSysLogString& path)
{
    if (settings.m_bOdtSyslog)
        dump.AddF("  %s<file>\n", label);
    else
        dump.AddF("  %s%s\n", label, path.Text());
}

void AddDevices(DumpText& dump, const KOVSysLogSettings& settings)
{
    dump.AddF("  Enabled out devices: ");
    bool any = false;
    for (int dev = 0; dev < C::eLastDev; ++dev) {
        if (settings.m_aOutEnabled[dev]) {
            dump.AddF("%s ", KOVSysLogSettings::DeviceName(static_cast<C::eOutDevice>(dev)));
            any = true;
        }
    }
    if (!any)
        dump.AddF("<none>");
    dump.AddF("\n");
}

void AddFilterList(DumpText& dump, const KOVSysLogFilterList* list)
{
    if (!list) {
        dump.AddF("for all");
        return;
    }
    dump.AddF("\n");
    for (const KOVSysLogFilter* node = list->First(); node; node = list->Next(node))
        dump.AddF("      %s %s:%s:%s:%s\n", node->m_bSelect ? "for" : "not",
                  PatternOrStar(node->m_sFramework), PatternOrStar(node->m_sModule),
                  PatternOrStar(node->m_sClass), PatternOrStar(node->m_sFunction));
}

// The user types are listed only when a settings line named one, so that the dump of
// settings that switch them on with "all" alone stays as it was.
void AddTypes(DumpText& dump, const KOVSysLogSettings& settings)
{
    dump.AddF("  Enabled message types:");
    bool any = false;
    for (int type = 0; type < C::eLast; ++type) {
        if (type >= C::eUserError && type <= C::eUserInfo && !settings.m_bUserTypesNamed)
            continue;
        if (!settings.m_aTypeEnabled[type])
            continue;
        dump.AddF("\n    %s ", KOVSysLogSettings::TypeName(static_cast<C::eMessageType>(type)));
        AddFilterList(dump, settings.ListFor(static_cast<C::eMessageType>(type)));
        any = true;
    }
    if (!any)
        dump.AddF("<none>");
    dump.AddF("\n");
}

}  // namespace

void KOVSysLogDumpSettings(const KOVSysLogSettings& settings)
{
    DumpText dump;
    dump.AddF("%s\n", KOVSysLogTimeStamp(settings.m_bOdtSyslog != 0));
    dump.AddF("Current Logmessage settings:\n");
    AddPath(dump, settings, "Configuration file: ", settings.m_sCfgFile);
    dump.AddF("  Use ODT output directory: %s\n", OnOff(settings.m_bUseOdtDir));
    dump.AddF("  Print source location: %s\n", OnOff(settings.m_bShowLoc));
    // Shown only when on, so that the dump of settings without them stays as it was.
    if (settings.m_bTimestamp)
        dump.AddF("  Time stamp on every message: on%s\n",
                  settings.m_bTimestamp == kKOVSysLogStampMicroseconds ? ", microseconds" : "");
    if (settings.m_bScopeTime)
        dump.AddF("  Scope duration on Leave lines: on\n");
    if (settings.m_bThreadId)
        dump.AddF("  Thread marker: on\n");
    if (settings.m_bWatchSettings)
        dump.AddF("  Read again when changed: on\n");
    if (settings.m_bBackground)
        dump.AddF("  Written by a background thread: on\n");
    AddDevices(dump, settings);
    const bool fileOn = settings.m_aOutEnabled[C::eFile] != 0;
    if (fileOn)
        AddPath(dump, settings, "Logfile:             ", settings.m_sLogfile);
    if (fileOn && settings.m_nLogfileMaxSize > 0)
        dump.AddF("  Logfile size bound:  %lld bytes, %d backup%s\n", settings.m_nLogfileMaxSize,
                  settings.m_nLogfileBackups, settings.m_nLogfileBackups == 1 ? "" : "s");
    const KOVSysLogString userLogfile(KOVSysUserLogfile(settings.m_sUserLogfile.Text()));
    if (!userLogfile.IsEmpty())
        AddPath(dump, settings, "Userlogfile:         ", userLogfile);
    if (C::IsCrashLogEnabled())
        dump.AddF("  Crash record: on\n");
    AddTypes(dump, settings);
    if (fileOn && settings.m_sLogfile.IsEmpty())
        dump.AddF("*** Warning: Logfile enabled but no file specified - use 'file' directive\n");
    // Without a location: the dump is about the settings, not a place in the library.
    KOVSysLogPendingNotice notice;
    notice.m_sText.Adopt(dump.Text().Detach());
    KOVSysLogWriteNotice(notice);
}

int KOVSysLogConfig::DumpSettings()
{
    // Under the settings lock: the dump shows one state of the settings, whole.
    KOVSysLogSettingsEdit edit;
    if (const KOVSysLogSettings* settings = edit.Get())
        KOVSysLogDumpSettings(*settings);
    return 0;
}
