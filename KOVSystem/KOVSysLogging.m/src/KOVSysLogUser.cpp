// The user message log: one time-stamped record per user message, meant for the end user.
#include "KOVSysLocalLogPrivate.h"
#include "KOVSysLogBuffer.h"
#include "KOVSysLogFile.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogTime.h"

namespace {

// The user message whose user-log failure is being reported. Reporting flushes the older
// live messages, this one among them: it is then emitted to its devices, without a second
// attempt at the user log.
KOVSysLogMsg* g_pFailingUserMsg = nullptr;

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
    KOVSysLogSettings* settings = KOVSysLogSettings::Instance();
    if (!settings)
        return;
    settings->EnsureUserLogfile();
    if (settings->m_sUserLogfile.IsEmpty()) {
        FailureReport report(this);
        KOVSysLogMsgNoStreams failure(__FILE__, __LINE__, KOVSysLogConfig::eError, g_SysLocalLog);
        failure.AddFandFlush("Cannot create user logfile");
        return;
    }
    const char* path = settings->m_sUserLogfile.Get();
    if (!KOVSysWriteUserLog(path, KOVSysLogTimeStamp(), KOVSysLogTypeChar(m_eType), text)) {
        FailureReport report(this);
        KOVSysLogMsgNoStreams failure(__FILE__, __LINE__, KOVSysLogConfig::eError, g_SysLocalLog);
        failure.AddFandFlush("Cannot open user logfile '%s'", path);
    }
}
