// SPDX-License-Identifier: MIT
// The settings record, the type and device tables, and the static setters and getters.
#include "KOVSysLogSettings.h"

#include "KOVSysLogFile.h"
#include "KOVSysLogFormat.h"
#include "KOVSysLogFilter.h"
#include "KOVSysLogLock.h"
#include "KOVSysLogTime.h"
#include "KOVSysMemory.h"
#include "KOVSysPlatformThread.h"

#include <atomic>
#include <cstring>
#include <mutex>

KOVSysLogSettings* g_pSettings = nullptr;

namespace {

const char* const kTypeNames[] = {"Error",     "Warning", "Info",   "Timing",    "Debug",
                                  "Enter",     "Leave",   "Module", "Usererror", "Userwarning",
                                  "Unserinfo", "Missing", "<eLast>"};
const char* const kTypeChars[] = {"E", "W", "I", "T", "D", "D", "D", "M", "e", "w", "i"};
const char* const kDeviceNames[] = {"Console", "Debugout", "File", "<eLastDev>"};

}  // namespace

namespace {

typedef KOVSysLogConfig C;

// Serialises every change of the working record. Taken by a thread's outermost edit only: an
// edit begun while its thread edits already (a sink's setter, called for a notice of a
// settings read) is part of the edit under way.
KOVSysLogLock& SettingsLock()
{
    return KOVSysLogLockOf(eLockSettings);
}

// Guards the published snapshot and the viewer counts; held only for a few instructions and
// never while anything else is locked or called.
KOVSysLogLock& PublicationLock()
{
    return KOVSysLogLockOf(eLockPublication);
}

KOVSysLogSettings* g_pPublished = nullptr;  // under the publication lock
std::atomic<unsigned> g_nGeneration{0};     // raised by every publication
std::atomic<bool> g_bLoaded{false};         // a snapshot with the settings file read exists
std::atomic<unsigned> g_nClearRequests{0};

// The flags call sites cache (KOVSysLogConfig::TypeFlags), the types' then the background
// flag: they live as long as the process and mirror the published snapshot, read and written
// as relaxed atomics.
int g_aTypeFlags[C::eLast + 1];

thread_local int t_nEditDepth = 0;
thread_local int t_nPins = 0;
// While the observers of a publication are told of it ahead, the edit being published does not
// count in t_nEditDepth: what they write (the records queued before it) and a message that a
// sink makes then follow the settings published until now, as they would have at their calls.
// An edit begun meanwhile (from a sink) joins the one being published, under its lock.
thread_local bool t_bPublishing = false;

// This thread's snapshot. Trivially destructible, so that it can still be read while the
// thread (or the process) ends, after EndView has run.
struct ThreadView {
    const KOVSysLogSettings* m_pSnapshot;
    unsigned m_nGeneration;
    bool m_bEnded;
};
thread_local ThreadView t_View = {nullptr, 0, false};

// Records alive, for the tests that show a snapshot freed.
std::atomic<int> g_nLiveRecords{0};

void ReleaseSnapshotLocked(const KOVSysLogSettings* snapshot)
{
    if (snapshot && --const_cast<KOVSysLogSettings*>(snapshot)->m_nViewers == 0)
        KOVSysLogSettings::Destroy(const_cast<KOVSysLogSettings*>(snapshot));
}

// Gives back the snapshot a thread held when it ends. The thread end hands it over, since
// under mingw this thread's t_View may be gone by then. A thread that logs after that (from
// a thread-local destructor, or the exit of the process) keeps the snapshot it takes then.
void EndView(void* snapshot)
{
    {
        std::lock_guard<KOVSysLogLock> lock(PublicationLock());
        ReleaseSnapshotLocked(static_cast<const KOVSysLogSettings*>(snapshot));
    }
    t_View = ThreadView{nullptr, 0, true};
}

// The thread that ends the process has no thread end: its snapshot goes at the exit.
struct ViewAtExit {
    ~ViewAtExit();
};

// What a thread's end releases: armed with the snapshot the thread holds at every change.
const KOVSysThreadEnd& ViewEnd()
{
    static const KOVSysThreadEnd s_End(&EndView);
    static ViewAtExit s_Exit;
    return s_End;
}

ViewAtExit::~ViewAtExit()
{
    ViewEnd().Arm(nullptr);
    EndView(const_cast<KOVSysLogSettings*>(t_View.m_pSnapshot));
}
// Made as the library is loaded at the latest, not by a thread's first view, which another
// thread's fork could find half made; every later view takes it without a lock.
[[maybe_unused]] const bool g_bViewEndMadeAtLoad = (ViewEnd(), true);

const KOVSysLogSettings* RefreshView(unsigned generation)
{
    const KOVSysThreadEnd* end = t_View.m_bEnded ? nullptr : &ViewEnd();
    std::lock_guard<KOVSysLogLock> lock(PublicationLock());
    KOVSysLogSettings* snapshot = g_pPublished;
    if (snapshot)
        ++snapshot->m_nViewers;
    // Setting a key fails only for want of memory for its first value on a thread, which
    // leaves it holding nothing: the thread then keeps its snapshots, as an ended one does.
    if (end && !end->Arm(snapshot))
        t_View.m_bEnded = true;
    ReleaseSnapshotLocked(t_View.m_pSnapshot);
    t_View.m_pSnapshot = snapshot;
    t_View.m_nGeneration = generation;
    return snapshot;
}

void MirrorTypeFlags(const KOVSysLogSettings& snapshot)
{
    for (int type = 0; type < C::eLast; ++type)
        __atomic_store_n(&g_aTypeFlags[type], snapshot.m_aTypeEnabled[type], __ATOMIC_RELAXED);
    __atomic_store_n(&g_aTypeFlags[C::eLast], snapshot.m_bBackground, __ATOMIC_RELAXED);
}

const int kObservers = 4;
std::atomic<const KOVSysLogSettings::Observer*> g_apObservers[kObservers];

// The working record as it stands becomes what every thread reads, its observers told before
// and after. Without memory for a copy the working record itself is published, and the next
// edit starts from a copy of it.
void Publish()
{
    --t_nEditDepth;
    t_bPublishing = true;
    for (const auto& slot : g_apObservers)
        if (const KOVSysLogSettings::Observer* observer = slot.load(std::memory_order_acquire))
            observer->m_pBefore(g_pPublished, *g_pSettings);
    t_bPublishing = false;
    ++t_nEditDepth;
    KOVSysLogSettings* snapshot = g_pSettings->Clone();
    if (!snapshot) {
        snapshot = g_pSettings;
        g_pSettings = nullptr;
    }
    MirrorTypeFlags(*snapshot);
    {
        std::lock_guard<KOVSysLogLock> lock(PublicationLock());
        snapshot->m_nViewers = 1;  // the publication's own hold
        ReleaseSnapshotLocked(g_pPublished);
        g_pPublished = snapshot;
    }
    g_nGeneration.fetch_add(1, std::memory_order_release);
    if (snapshot->m_bCfgRead)
        g_bLoaded.store(true, std::memory_order_release);
    for (const auto& slot : g_apObservers)
        if (const KOVSysLogSettings::Observer* observer = slot.load(std::memory_order_acquire))
            observer->m_pAfter(*snapshot);
}

}  // namespace

KOVSysLogSettingsEdit::KOVSysLogSettingsEdit()
{
    if (t_nEditDepth++ == 0 && !t_bPublishing)
        SettingsLock().lock();
}

KOVSysLogSettingsEdit::~KOVSysLogSettingsEdit()
{
    if (t_nEditDepth != 1 || t_bPublishing) {
        --t_nEditDepth;
        return;
    }
    if (g_pSettings)
        Publish();
    --t_nEditDepth;
    SettingsLock().unlock();
}

KOVSysLogSettingsPin::KOVSysLogSettingsPin()
{
    ++t_nPins;
}

KOVSysLogSettingsPin::~KOVSysLogSettingsPin()
{
    --t_nPins;
}

void KOVSysLogSettings::MessageTime(char (&stamp)[40]) const
{
    stamp[0] = '\0';
    if (m_bTimestamp)
        KOVSysLogMessageTime(stamp, m_bOdtSyslog != 0, m_bTimestamp == kKOVSysLogStampMicroseconds);
}

KOVSysLogSettings* KOVSysLogSettings::Instance()
{
    if (!g_pSettings) {
        std::unique_lock<KOVSysLogLock> lock(PublicationLock());
        const KOVSysLogSettings* published = g_pPublished;
        lock.unlock();
        // Only a thread holding the settings lock publishes, so the snapshot stays.
        g_pSettings =
            published && t_nEditDepth ? published->Clone() : KOVSysNew<KOVSysLogSettings>();
    }
    return g_pSettings;
}

const KOVSysLogSettings* KOVSysLogSettings::View()
{
    if (t_nEditDepth)
        return Instance();
    const unsigned generation = g_nGeneration.load(std::memory_order_acquire);
    if (t_View.m_pSnapshot && (t_View.m_nGeneration == generation || t_nPins))
        return t_View.m_pSnapshot;
    return RefreshView(generation);
}

unsigned KOVSysLogSettings::ViewGeneration()
{
    return t_nEditDepth || !t_View.m_pSnapshot ? 0 : t_View.m_nGeneration;
}

bool KOVSysLogSettings::IsNewestView(unsigned generation)
{
    return generation && !t_nEditDepth &&
           generation == g_nGeneration.load(std::memory_order_acquire);
}

// The flags are mirrored before the generation is raised: a flag read between the two belongs
// to the publication under way, which a message made meanwhile may follow as well as the one
// before it.
bool KOVSysLogSettings::NewestRefuseType(int type, unsigned& generation)
{
    if (!IsRecordType(type) || t_nEditDepth || t_nPins ||
        !g_bLoaded.load(std::memory_order_acquire))
        return false;
    generation = g_nGeneration.load(std::memory_order_acquire);
    return generation && !__atomic_load_n(&g_aTypeFlags[type], __ATOMIC_RELAXED);
}

bool KOVSysLogSettings::ReadPublished()
{
    return !t_nEditDepth && g_bLoaded.load(std::memory_order_acquire);
}

const int* KOVSysLogSettings::PublishedTypeFlags()
{
    return g_aTypeFlags;
}

void KOVSysLogSettings::Observe(const Observer& observer)
{
    for (auto& slot : g_apObservers) {
        const Observer* empty = nullptr;
        if (slot.compare_exchange_strong(empty, &observer, std::memory_order_acq_rel) ||
            empty == &observer)
            return;
    }
}

bool KOVSysLogSettings::DevicesChange(const KOVSysLogSettings& before,
                                      const KOVSysLogSettings& after)
{
    for (int dev = 0; dev < C::eLastDev; ++dev)
        if ((before.m_aOutEnabled[dev] != 0) != (after.m_aOutEnabled[dev] != 0))
            return true;
    return before.m_nLogfileMaxSize != after.m_nLogfileMaxSize ||
           before.m_nLogfileBackups != after.m_nLogfileBackups ||
           std::strcmp(before.m_sLogfile.Text(), after.m_sLogfile.Text()) != 0 ||
           std::strcmp(before.m_sUserLogfile.Text(), after.m_sUserLogfile.Text()) != 0;
}

KOVSysLogSettings* KOVSysLogSettings::Clone() const
{
    KOVSysLogSettings* copy = KOVSysNew<KOVSysLogSettings>();
    if (copy && !copy->CopyFrom(*this)) {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

bool KOVSysLogSettings::CopyFrom(const KOVSysLogSettings& other)
{
    for (int type = 0; type < C::eLast; ++type) {
        m_aTypeEnabled[type] = other.m_aTypeEnabled[type];
        m_apFilter[type] = other.m_apFilter[type];
    }
    m_AllFilter = other.m_AllFilter;
    bool complete = true;
    const KOVSysLogString* names[] = {&other.m_sLogfile, &other.m_sUserLogfile, &other.m_sCfgFile};
    KOVSysLogString* copies[] = {&m_sLogfile, &m_sUserLogfile, &m_sCfgFile};
    for (int i = 0; i < 3; ++i) {
        if (!names[i]->Get())
            copies[i]->Clear();
        else if (char* copy = KOVSysDuplicate(names[i]->Get()))
            copies[i]->Adopt(copy);
        else
            complete = false;
    }
    for (int dev = 0; dev < C::eLastDev; ++dev)
        m_aOutEnabled[dev] = other.m_aOutEnabled[dev];
    m_bShowLoc = other.m_bShowLoc;
    m_bThreadId = other.m_bThreadId;
    m_bTimestamp = other.m_bTimestamp;
    m_bScopeTime = other.m_bScopeTime;
    m_bBackground = other.m_bBackground;
    m_bOdtSyslog = other.m_bOdtSyslog;
    m_bQuiet = other.m_bQuiet;
    m_bUseOdtDir = other.m_bUseOdtDir;
    m_bWatchSettings = other.m_bWatchSettings;
    m_bClearLogfile = other.m_bClearLogfile;
    m_bCfgRead = other.m_bCfgRead;
    m_CfgStamp = other.m_CfgStamp;
    m_bUserTypesNamed = other.m_bUserTypesNamed;
    m_nClearRequest = other.m_nClearRequest;
    m_nLogfileMaxSize = other.m_nLogfileMaxSize;
    m_nLogfileBackups = other.m_nLogfileBackups;
    return complete;
}

void KOVSysLogSettings::Destroy(KOVSysLogSettings* record)
{
    KOVSysDelete(record);
}

KOVSysLogSettings::KOVSysLogSettings()
    : m_CfgStamp{0, 0, 0}, m_bCfgRead(0), m_nClearRequest(0), m_nViewers(0)
{
    g_nLiveRecords.fetch_add(1, std::memory_order_relaxed);
    Reset();
}

KOVSysLogSettings::~KOVSysLogSettings()
{
    g_nLiveRecords.fetch_sub(1, std::memory_order_relaxed);
}

void KOVSysLogSettings::Hold(const KOVSysLogSettings* snapshot)
{
    std::lock_guard<KOVSysLogLock> lock(PublicationLock());
    ++const_cast<KOVSysLogSettings*>(snapshot)->m_nViewers;
}

void KOVSysLogSettings::LetGo(const KOVSysLogSettings* snapshot)
{
    std::lock_guard<KOVSysLogLock> lock(PublicationLock());
    ReleaseSnapshotLocked(snapshot);
}

int KOVSysLogSettings::LiveRecords()
{
    return g_nLiveRecords.load(std::memory_order_relaxed);
}

void KOVSysLogSettings::SetClearRequest(int clear)
{
    m_bClearLogfile = clear != 0;
    m_nClearRequest = clear ? g_nClearRequests.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
}

void KOVSysLogSettings::Reset()
{
    for (int type = 0; type < KOVSysLogConfig::eLast; ++type)
        m_aTypeEnabled[type] = type == KOVSysLogConfig::eMissing;
    ClearFilters();
    for (int dev = 0; dev < KOVSysLogConfig::eLastDev; ++dev)
        m_aOutEnabled[dev] = 0;
    m_bShowLoc = 1;
    m_bThreadId = 0;
    m_bTimestamp = 0;
    m_bScopeTime = 0;
    m_bBackground = 0;
    m_bOdtSyslog = 0;
    m_bQuiet = 0;
    m_bUseOdtDir = 0;
    m_bUserTypesNamed = 0;
    m_bWatchSettings = 0;
    SetClearRequest(0);
    m_nLogfileMaxSize = 0;
    m_nLogfileBackups = 1;
}

const char* KOVSysLogSettings::TypeName(eMessageType type)
{
    int index = type;
    return index >= 0 && index <= KOVSysLogConfig::eLast ? kTypeNames[index] : "<unknown>";
}

const char* KOVSysLogSettings::DeviceName(eOutDevice dev)
{
    int index = dev;
    return index >= 0 && index <= KOVSysLogConfig::eLastDev ? kDeviceNames[index] : "<unknown>";
}

const char* KOVSysLogTypeChar(KOVSysLogConfig::eMessageType type)
{
    int index = type;
    return index >= 0 && index <= KOVSysLogConfig::eUserInfo ? kTypeChars[index] : "D";
}

int KOVSysLogSettings::IsTypeEnabled(eMessageType type) const
{
    if (type == KOVSysLogConfig::eInternal)
        return 1;
    return IsRecordType(type) ? m_aTypeEnabled[type] : 0;
}

namespace {

// Stores on as 0 or 1 and answers the previous flag.
int SwapFlag(int& flag, int on)
{
    int previous = flag;
    flag = on != 0;
    return previous;
}

}  // namespace

int KOVSysLogConfig::EnableOut(eOutDevice dev, int on)
{
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* settings = edit.Get();
    if (!settings || !KOVSysLogSettings::IsRecordDevice(dev))
        return 0;
    // Only a settings line can switch the debugger channel on.
    return SwapFlag(settings->m_aOutEnabled[dev], dev == eDebugout ? 0 : on);
}

int KOVSysLogConfig::IsOutEnabled(eOutDevice dev)
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    return settings && KOVSysLogSettings::IsRecordDevice(dev) ? settings->m_aOutEnabled[dev] : 0;
}

int KOVSysLogConfig::IsShowLocEnabled()
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    return settings ? settings->m_bShowLoc : 0;
}

int KOVSysLogConfig::EnableMessageType(eMessageType type, int on)
{
    KOVSysLogSettingsEdit edit;
    KOVSysLogSettings* settings = edit.Get();
    if (!settings || !KOVSysLogSettings::IsRecordType(type))
        return 0;
    return SwapFlag(settings->m_aTypeEnabled[type], on);
}

void KOVSysLogConfig::SetLogfile(const char* path)
{
    KOVSysLogSettingsEdit edit;
    if (KOVSysLogSettings* settings = edit.Get())
        settings->m_sLogfile.Assign(path);
}

// The name stays valid until this thread reads the settings again after a change.
const char* KOVSysLogConfig::GetLogfile()
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    return settings ? settings->m_sLogfile.Text() : "";
}

void KOVSysLogConfig::SetUserLogfile(const char* path)
{
    KOVSysLogSettingsEdit edit;
    if (KOVSysLogSettings* settings = edit.Get())
        settings->m_sUserLogfile.Assign(path);
}

// The settings' name, else the default the user log took for itself.
const char* KOVSysLogConfig::GetUserLogfile()
{
    const KOVSysLogSettings* settings = KOVSysLogSettings::View();
    return settings ? KOVSysUserLogfile(settings->m_sUserLogfile.Text()) : "";
}
