// SPDX-License-Identifier: MIT
// The user message log: one time-stamped record per user message, meant for the end user.
#include "KOVSysLogBuffer.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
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

// The file the settings name, else the default the user log took before, else a new default
// (which it keeps from now on); "" when none can be created.
const char* UserLogfile(const KOVSysLogSettings& settings)
{
    const char* path = KOVSysUserLogfile(settings.m_sUserLogfile.Text());
    if (*path)
        return path;
    const KOVSysLogString made = KOVSysLogSettings::DefaultLogfile(1);
    return made.IsEmpty() ? "" : KOVSysKeepUserLogDefault(made.Get());
}

// One record, whole: the user log's writer writes the records of threads that write at the
// same time together.
bool AppendUserRecord(const KOVSysLogSettings& settings, const char* path,
                      KOVSysLogConfig::eMessageType type, const char* text)
{
    return KOVSysWriteUserLog(path, KOVSysLogTimeStamp(settings.m_bOdtSyslog != 0),
                              KOVSysLogTypeChar(type), text);
}

// An eError message of the library's context, written as a message is: after the older live
// messages of the thread, the failing user message among them.
void ReportFailure(KOVSysLogMsg* msg, KOVSysLogPendingNotice& failure)
{
    FailureReport report(msg);
    failure.m_eType = KOVSysLogConfig::eError;
    KOVSysLogFlushLiveMessages();
    KOVSysLogWriteNotice(failure);
}

}  // namespace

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
    const char* path = UserLogfile(*settings);
    KOVSysLogPendingNotice failure;
    if (!*path)
        failure.Raise(__FILE__, __LINE__, "Cannot create user logfile");
    else if (!AppendUserRecord(*settings, path, m_eType, text))
        failure.Raise(__FILE__, __LINE__, "Cannot open user logfile '%s'", path);
    if (failure.IsRaised())
        ReportFailure(this, failure);
}
