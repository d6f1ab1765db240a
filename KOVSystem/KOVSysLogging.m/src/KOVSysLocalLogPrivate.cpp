// SPDX-License-Identifier: MIT
// The context record: reference counting, the name getters with their aliases, and the
// names derived from a function signature.
#include "KOVSysLocalLogPrivate.h"

#include "KOVSysLogLock.h"
#include "KOVSysLogNotice.h"
#include "KOVSysLogSettings.h"
#include "KOVSysLogString.h"
#include "KOVSysLogThreadState.h"
#include "KOVSysMemory.h"

#include <cstring>
#include <mutex>

namespace {

const char* OrNull(const char* name)
{
    return name ? name : "(null)";
}

// A copy of length characters of text as an owned name; null when empty or out of memory.
char* CopyName(const char* text, std::size_t length)
{
    if (length == 0)
        return nullptr;
    char* name = static_cast<char*>(KOVSysMemAlloc(length + 1));
    if (name) {
        std::memcpy(name, text, length);
        name[length] = '\0';
    }
    return name;
}

// Serialises the first reads of records' names; a record's names are read under it at most
// until they are final.
KOVSysLogLock& NamesLock()
{
    return KOVSysLogLockOf(eLockNames);
}

bool IsNamed(const char* name)
{
    return name && *name;
}

// Whether a name begins with a double quote, which the names do not support.
bool AnyQuoted(const char* framework, const char* module, const char* className,
               const char* function)
{
    const char* const names[] = {framework, module, className, function};
    for (const char* name : names)
        if (name && name[0] == '"')
            return true;
    return false;
}

struct SourceNames {
    const char* m_pFramework;
    const char* m_pModule;
};

// The test modules report under the names of the modules they test: the first row that
// applies decides, comparing whole names with case. A null name reads as "".
SourceNames AliasedNames(const char* framework, const char* module)
{
    framework = framework ? framework : "";
    module = module ? module : "";
    if (std::strcmp(framework, "Zep") == 0 && std::strcmp(module, "KOVZepSyslogTest") == 0)
        return {"Sys", "KOVSysLogging"};
    if (std::strcmp(module, "KOVSysLoggingTest") == 0)
        return {framework, "KOVSysLogging"};
    if (std::strcmp(module, "KOVZepSysLogTest") == 0)
        return {framework, "KOVZepBaseClasses"};
    return {framework, module};
}

}  // namespace

KOVSysLocalLogPrivate::KOVSysLocalLogPrivate(const char* framework, const char* module,
                                             const char* className, const char* function,
                                             const char* signature,
                                             KOVSysLogConfig::eMessageType kind)
    : m_pFramework(framework), m_pModule(module), m_pClass(className), m_pFunction(function),
      m_pSignature(signature), m_eKind(kind), m_pSigClass(nullptr), m_pSigFunction(nullptr),
      m_pReadFramework(nullptr), m_pReadModule(nullptr), m_bNamesRead(false), m_aApart(), m_nRefs(0)
{
    CheckQuotes();
}

KOVSysLocalLogPrivate::~KOVSysLocalLogPrivate()
{
    KOVSysMemFree(m_pSigClass);
    KOVSysMemFree(m_pSigFunction);
    KOVSysMemFree(m_pSiteNames);
    KOVSysMemFree(m_pEnterText);
}

void KOVSysLocalLogPrivate::Release(KOVSysLocalLogPrivate* record)
{
    if (record && !record->Lasts() && record->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        KOVSysDelete(record);
}

namespace {

// Counts the bytes of the pieces put into it, or copies them to where it stands.
struct CountedText {
    std::size_t m_nLength = 0;
    CountedText& operator<<(const char* piece)
    {
        m_nLength += std::strlen(piece);
        return *this;
    }
};
struct CopiedText {
    char* m_pAt;
    CopiedText& operator<<(const char* piece)
    {
        const std::size_t length = std::strlen(piece);
        std::memcpy(m_pAt, piece, length);
        m_pAt += length;
        return *this;
    }
};

}  // namespace

KOVSysLocalLogPrivate* KOVSysLocalLogPrivate::MakeForSite(const char* framework, const char* module,
                                                          const char* className,
                                                          const char* function)
{
    const std::size_t frameworkLength = std::strlen(framework) + 1;
    const std::size_t moduleLength = std::strlen(module) + 1;
    char* names = static_cast<char*>(KOVSysMemAlloc(frameworkLength + moduleLength));
    if (!names)
        return nullptr;
    std::memcpy(names, framework, frameworkLength);
    std::memcpy(names + frameworkLength, module, moduleLength);
    KOVSysLocalLogPrivate* record = KOVSysNew<KOVSysLocalLogPrivate>(
        names, names + frameworkLength, className, function, nullptr, KOVSysLogConfig::eEnter);
    if (!record) {
        KOVSysMemFree(names);
        return nullptr;
    }
    record->m_pSiteNames = names;
    record->ReadNamesUnshared();
    const Names shown = NamesOf(record);
    CountedText enter, leave;
    ScopeLine(enter, kKOVSysLogEnterWord, shown, "");
    ScopeLine(leave, kKOVSysLogLeaveWord, shown, "");
    // Lines that a trace line's text would cut are written as every other scope writes them.
    char* lines =
        enter.m_nLength < KOVSysLogScratch::kSize && leave.m_nLength < KOVSysLogScratch::kSize
            ? static_cast<char*>(KOVSysMemAlloc(enter.m_nLength + leave.m_nLength + 2))
            : nullptr;
    if (!lines) {
        KOVSysDelete(record);
        return nullptr;
    }
    CopiedText text = {lines};
    ScopeLine(text, kKOVSysLogEnterWord, shown, "");
    *text.m_pAt++ = '\0';
    record->m_pLeaveText = text.m_pAt;
    ScopeLine(text, kKOVSysLogLeaveWord, shown, "");
    *text.m_pAt = '\0';
    record->m_pEnterText = lines;
    return record;
}

bool KOVSysLocalLogPrivate::IsOfSite(const char* framework, const char* module,
                                     const char* className, const char* function) const
{
    return className == m_pClass && function == m_pFunction &&
           std::strcmp(framework, m_pFramework) == 0 && std::strcmp(module, m_pModule) == 0;
}

KOVSysLocalLogPrivate* KOVSysLocalLogPrivate::OfSite(const void*& site, const char* framework,
                                                     const char* module, const char* className,
                                                     const char* function)
{
    if (!framework || !module || AnyQuoted(framework, module, className, function))
        return nullptr;
    const void* kept = __atomic_load_n(&site, __ATOMIC_ACQUIRE);
    if (!kept) {
        KOVSysLocalLogPrivate* made = MakeForSite(framework, module, className, function);
        if (!made)
            return nullptr;
        // Another thread's record may have come first: that one is the site's.
        if (__atomic_compare_exchange_n(&site, &kept, made, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            kept = made;
        else
            KOVSysDelete(made);
    }
    const KOVSysLocalLogPrivate* record = static_cast<const KOVSysLocalLogPrivate*>(kept);
    return record->IsOfSite(framework, module, className, function)
               ? const_cast<KOVSysLocalLogPrivate*>(record)
               : nullptr;
}

int KOVSysLocalLogPrivate::KeptDecision(int type, unsigned generation) const
{
    if (!generation || !KOVSysLogSettings::IsRecordType(type))
        return -1;
    const unsigned kept = m_aDecided[type].load(std::memory_order_relaxed);
    return kept && (kept >> 1) == (generation & 0x7FFFFFFFu) ? static_cast<int>(kept & 1u) : -1;
}

void KOVSysLocalLogPrivate::KeepDecision(int type, unsigned generation, bool wanted)
{
    if (generation && KOVSysLogSettings::IsRecordType(type) && NamesFinal())
        m_aDecided[type].store((generation << 1) | (wanted ? 1u : 0u), std::memory_order_relaxed);
}

namespace {

// The records this thread keeps one counted reference to, with the number of its messages
// that borrow each. The thread lets go of them when it ends, but not of one that a message
// still borrows (a message that outlives its thread's end): that reference is left.
const int kKeptRecords = 8;
struct KeptRecords {
    KOVSysLocalLogPrivate* m_aRecord[kKeptRecords] = {};
    int m_aBorrowers[kKeptRecords] = {};
    int m_nNext = 0;  // where the search for a slot to reuse starts, so that slots take turns

    ~KeptRecords()
    {
        for (int slot = 0; slot < kKeptRecords; ++slot)
            if (!m_aBorrowers[slot])
                KOVSysLocalLogPrivate::Release(m_aRecord[slot]);
    }
    int Slot(const KOVSysLocalLogPrivate* record) const
    {
        for (int slot = 0; slot < kKeptRecords; ++slot)
            if (m_aRecord[slot] == record)
                return slot;
        return -1;
    }
    // A slot that no message borrows from, its record let go of; -1 when every one is lent.
    int FreeSlot()
    {
        for (int tried = 0; tried < kKeptRecords; ++tried) {
            const int slot = (m_nNext + tried) % kKeptRecords;
            if (!m_aBorrowers[slot]) {
                m_nNext = (slot + 1) % kKeptRecords;
                KOVSysLocalLogPrivate::Release(m_aRecord[slot]);
                m_aRecord[slot] = nullptr;
                return slot;
            }
        }
        return -1;
    }
};
typedef KOVSysLogThreadState<KeptRecords> ThreadRecords;

}  // namespace

bool KOVSysLocalLogPrivate::TakeForMessage(KOVSysLocalLogPrivate* record, bool mayLend)
{
    if (!record)
        return false;
    if (KeptRecords* kept = mayLend ? ThreadRecords::Get() : nullptr) {
        int slot = kept->Slot(record);
        if (slot < 0 && (slot = kept->FreeSlot()) >= 0) {
            record->AddRef();
            kept->m_aRecord[slot] = record;
        }
        if (slot >= 0) {
            ++kept->m_aBorrowers[slot];
            return true;
        }
    }
    record->AddRef();
    return false;
}

void KOVSysLocalLogPrivate::ReleaseFromMessage(KOVSysLocalLogPrivate* record, bool lent)
{
    if (!lent) {
        Release(record);
        return;
    }
    KeptRecords* kept = ThreadRecords::Find();
    const int slot = kept ? kept->Slot(record) : -1;
    if (slot >= 0)
        --kept->m_aBorrowers[slot];
}

int KOVSysLocalLogPrivate::KeptByThisThread(const KOVSysLocalLogPrivate* record)
{
    const KeptRecords* kept = ThreadRecords::Find();
    return record && kept && kept->Slot(record) >= 0 ? 1 : 0;
}

void KOVSysLocalLogPrivate::CheckQuotes()
{
    // No location: the notice is about the caller's names, not a place in the library.
    if (AnyQuoted(m_pFramework, m_pModule, m_pClass, m_pFunction))
        KOVSysLogNotice(
            "", 0, "KOVSysLocalLog(%s:%s:%s:%s): quotes not supported - please remove them\n",
            OrNull(m_pFramework), OrNull(m_pModule), OrNull(m_pClass), OrNull(m_pFunction));
}

void KOVSysLocalLogPrivate::ReadNames()
{
    if (m_bNamesRead.load(std::memory_order_acquire))
        return;
    std::lock_guard<KOVSysLogLock> lock(NamesLock());
    if (!m_bNamesRead.load(std::memory_order_relaxed))
        DeriveNames();
}

void KOVSysLocalLogPrivate::ReadNamesUnshared()
{
    if (!m_bNamesRead.load(std::memory_order_relaxed))
        DeriveNames();
}

// Final unless a name of the signature could not be allocated: the next read tries again.
void KOVSysLocalLogPrivate::DeriveNames()
{
    const SourceNames read = AliasedNames(m_pFramework, m_pModule);
    m_pReadFramework = read.m_pFramework;
    m_pReadModule = read.m_pModule;
    ParseSignature();
    if (m_pSignature && !m_pSigClass && !m_pSigFunction)
        return;
    JoinNames();
    m_bNamesRead.store(true, std::memory_order_release);
}

void KOVSysLocalLogPrivate::JoinNames()
{
    const Names names = DerivedNames();
    const char* const parts[4] = {names.m_pFramework, names.m_pModule, names.m_pClass,
                                  names.m_pFunction};
    std::size_t lengths[4];
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i)
        total += (lengths[i] = std::strlen(parts[i])) + 1;
    if (total > kJoinedRoom)
        return;
    for (std::size_t i = 0, at = 0; i < 4; at += lengths[i++] + 1) {
        std::memcpy(m_aJoined + at, parts[i], lengths[i] + 1);
        m_aJoinedAt[i] = static_cast<std::uint8_t>(at);
    }
    m_nJoined = static_cast<std::uint16_t>(total);
}

KOVSysLocalLogPrivate::Names KOVSysLocalLogPrivate::NamesOf(KOVSysLocalLogPrivate* record)
{
    if (!record)
        return {"???", "???", "???", "???", 0};
    record->ReadNames();
    if (const std::uint16_t joined = record->m_nJoined) {
        const char* const block = record->m_aJoined;
        const std::uint8_t* const at = record->m_aJoinedAt;
        return {block + at[0], block + at[1], block + at[2], block + at[3], joined};
    }
    return record->DerivedNames();
}

KOVSysLocalLogPrivate::Names KOVSysLocalLogPrivate::DerivedNames() const
{
    return {m_pReadFramework, m_pReadModule,
            IsNamed(m_pClass) ? m_pClass
            : m_pSigClass     ? m_pSigClass
                              : "",
            IsNamed(m_pFunction) ? m_pFunction
            : m_pSigFunction     ? m_pSigFunction
                                 : "",
            0};
}

// "int Geo::Shape::Area() const" gives class Geo and function Shape::Area; a signature
// without "::" is the function name as a whole.
void KOVSysLocalLogPrivate::ParseSignature()
{
    if (!m_pSignature || m_pSigClass || m_pSigFunction)
        return;
    const char* scope = std::strstr(m_pSignature, "::");
    if (!scope) {
        // Even an empty signature yields an (empty) function name.
        m_pSigFunction = KOVSysDuplicate(m_pSignature);
        return;
    }
    const char* classStart = scope;
    while (classStart > m_pSignature && classStart[-1] != ' ')
        --classStart;
    m_pSigClass = CopyName(classStart, static_cast<std::size_t>(scope - classStart));

    const char* functionStart = scope + 2;
    std::size_t functionLength = std::strcspn(functionStart, " (");
    m_pSigFunction = CopyName(functionStart, functionLength);
}
