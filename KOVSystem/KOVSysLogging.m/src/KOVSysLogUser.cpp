// SPDX-License-Identifier: MIT
// The user message log: one time-stamped record per user message, meant for the end user.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogSinks.h"
#include "KOVSysLogTime.h"

namespace {

// The user message whose user-log failure is being reported. Reporting flushes the older
// live messages, this one among them: it is then emitted to its devices, without a second
// attempt at the user log.
thread_local KOVSysLogMsg* g_pFailingUserMsg = nullptr;

class FailureReport {
public:
    explicit FailureReport(KOVSysLogMsg* msg) : m_pOuter(g_pFailingUserMsg)
    {
        g_pFailingUserMsg = msg;
    }
    ~FailureReport() { g_pFailingUserMsg = m_pOuter; }
    FailureReport(const FailureReport&) = delete;
    FailureReport& operator=(const FailureReport&) = delete;

private:
    KOVSysLogMsg* m_pOuter;
};

// Gives the user log file its default name while it has none; "" when none can be created.
// Inside a sink the name is only made, not kept: this thread holds the emission lock there, and
// a thread that edits the settings may be waiting for it while it holds the settings.
KOVSysLogString DefaultUserLogfile()
{
    if (KOVSysLogSinksDelivering())
        return KOVSysLogSettings::DefaultLogfile(1);
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* working = edit.Get();
    if (!working)
        return KOVSysLogString();
    working->EnsureUserLogfile();
    return KOVSysLogString(working->m_sUserLogfile.Get());
}

// One record, whole: the user log's writer writes the records of threads that write at the
// same time together.
bool AppendUserRecord(const KOVSysLogSettings& settings, const char* path,
                      KOVSysLogConfig::eMessageType type, const char* text)
{
    return KOVSysWriteUserLog(path, KOVSysLogTimeStamp(settings.m_bOdtSyslog != 0),
                              KOVSysLogTypeChar(type), text);
}

}  // namespace

void KOVSysLogSettings::EnsureUserLogfile()
{
    if (m_sUserLogfile.IsEmpty())
        m_sUserLogfile.Assign(DefaultLogfile(1));
}

void KOVSysLogMsg::FlushUsrMsg()
{
    if (!m_pBuffer || this == g_pFailingUserMsg)
        return;
    m_pBuffer->Append('\0');
    const char* text = m_pBuffer->Data();
    if (!text || !*text)
        return;
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    if (!settings)
        return;
    KOVSysLogSettingsPin pin;
    KOVSysLogString defaultName;
    const KOVSysLogString* path = &settings->m_sUserLogfile;
    if (path->IsEmpty()) {
        defaultName = DefaultUserLogfile();
        path = &defaultName;
    }
    if (path->IsEmpty()) {
        FailureReport report(this);
        KOVSysLogMsgNoStreams failure(__FILE__, __LINE__, KOVSysLogConfig::eError, g_SysLocalLog);
        failure.AddFandFlush("Cannot create user logfile");
        return;
    }
    if (!AppendUserRecord(*settings, path->Get(), m_eType, text)) {
        FailureReport report(this);
        KOVSysLogMsgNoStreams failure(__FILE__, __LINE__, KOVSysLogConfig::eError, g_SysLocalLog);
        failure.AddFandFlush("Cannot open user logfile '%s'", path->Get());
    }
}
