// SPDX-License-Identifier: MIT
// The record behind trace-context handles, shared by reference count.
#ifndef KOVSYSLOCALLOGPRIVATE_H
#define KOVSYSLOCALLOGPRIVATE_H

#include "KOVSysLog.h"
#include "KOVSysLogFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The caller's names are borrowed and must outlive the record; only the two names derived
// from a signature are owned. Handles on several threads may share a record: its count and
// its names, derived once at the first read, are safe to reach from any thread.
class KOVSysLocalLogPrivate {
public:
    // Raises the quote notice when a name begins with a double quote.
    KOVSysLocalLogPrivate(const char* framework, const char* module, const char* className,
                          const char* function, const char* signature,
                          KOVSysLogConfig::eMessageType kind);
    // Only Release() destroys a record.
    ~KOVSysLocalLogPrivate();
    KOVSysLocalLogPrivate(const KOVSysLocalLogPrivate&) = delete;
    KOVSysLocalLogPrivate& operator=(const KOVSysLocalLogPrivate&) = delete;

    void AddRef()
    {
        if (!Lasts())
            m_nRefs.fetch_add(1, std::memory_order_relaxed);
    }
    // Drops one reference and frees the record with the last; a null record is ignored.
    static void Release(KOVSysLocalLogPrivate* record);

    // The record that every scope of one call site shares while no scope time is shown: made at
    // the site's first scope with copies of framework and module, and kept in site (a null
    // pointer of static storage at first) for the life of the process. Null where the site's
    // record has other names (class and function are the site's constants, compared by address;
    // framework and module by their texts), where a name raises the quote notice (which every
    // construction raises) or where memory runs out: the scope then makes a record of its own.
    static KOVSysLocalLogPrivate* OfSite(const void*& site, const char* framework,
                                         const char* module, const char* className,
                                         const char* function);
    // A site's record lives as long as the process: its references are not counted.
    bool Lasts() const { return m_pSiteNames != nullptr; }
    // A site's record's Enter line and Leave line without a duration, each with its newline.
    const char* EnterText() const { return m_pEnterText; }
    const char* LeaveText() const { return m_pLeaveText; }

    // The answer that the settings of a generation gave on a message of the type with this
    // record's names, kept once the names were final: 1 or 0; -1 when none is kept for it.
    int KeptDecision(int type, unsigned generation) const;
    void KeepDecision(int type, unsigned generation, bool wanted);

    // A reference for a message of this thread, which gives it back on this thread. Lent from
    // the one counted reference that the thread keeps for each of the few records it used
    // last (true), so that the messages of threads that share a record do not all change its
    // count; a counted reference of the message's own (false) when lending is not asked for
    // or the thread cannot keep another. A null record is ignored (false).
    static bool TakeForMessage(KOVSysLocalLogPrivate* record, bool mayLend);
    // Gives back what TakeForMessage gave.
    static void ReleaseFromMessage(KOVSysLocalLogPrivate* record, bool lent);
    // 1 while this thread keeps a reference to the record for its messages, else 0.
    static int KeptByThisThread(const KOVSysLocalLogPrivate* record);

    // The four source names; "???" for a null record. Framework and module after the aliases
    // of the test modules, class and function from the caller or from the signature.
    struct Names {
        const char* m_pFramework;
        const char* m_pModule;
        const char* m_pClass;
        const char* m_pFunction;
        // Nonzero: the four are one block of this many bytes from m_pFramework on, each
        // with its zero, readable up to the next multiple of eight bytes, which a record
        // copies at once.
        std::uint16_t m_nJoined;
    };
    static Names NamesOf(KOVSysLocalLogPrivate* record);
    // The block of the four names (Names::m_nJoined bytes from the framework on) once they are
    // final and joined, readable up to the next multiple of eight bytes; else null.
    const char* JoinedNames(std::uint16_t& length) const
    {
        if (!NamesFinal() || !m_nJoined)
            return nullptr;
        length = m_nJoined;
        return m_aJoined;
    }
    // A scope's trace line, "Enter Shape::Draw" with word kKOVSysLogEnterWord, then the tail (a
    // duration or nothing) and the newline, put piece by piece into text (text << piece).
    template <class Text>
    static void ScopeLine(Text& text, const char* word, const Names& names, const char* tail)
    {
        text << word << names.m_pClass << kKOVSysLogScopeJoin << names.m_pFunction << tail << "\n";
    }

    // Derives class and function from the signature, once something could be derived.
    void ParseSignature();
    // Resolves the aliases and derives the signature's names at the first read; the names
    // never change after that.
    void ReadNames();
    // The same, without the lock, for a record that no other thread can reach yet (its
    // handle is being made): threads that open scopes at once do not wait for each other.
    void ReadNamesUnshared();
    // Whether the names have been read for good: a decision on them then stays the same.
    bool NamesFinal() const { return m_bNamesRead.load(std::memory_order_acquire); }

    // The names as the caller gave them.
    const char* m_pFramework;
    const char* m_pModule;
    const char* m_pClass;
    const char* m_pFunction;
    const char* m_pSignature;
    KOVSysLogConfig::eMessageType m_eKind;
    // The monotonic clock when the scope was entered under scopetime; 0 when it was not.
    long long m_nEnterTime = 0;
    char* m_pSigClass;
    char* m_pSigFunction;

private:
    static KOVSysLocalLogPrivate* MakeForSite(const char* framework, const char* module,
                                              const char* className, const char* function);
    bool IsOfSite(const char* framework, const char* module, const char* className,
                  const char* function) const;
    void CheckQuotes();
    void DeriveNames();
    void JoinNames();
    // The names from the caller's and the derived texts, once derived.
    Names DerivedNames() const;

    // Framework and module after the aliases; null until first read.
    const char* m_pReadFramework;
    const char* m_pReadModule;
    // The four names once final, one after the other with their zeros, when they fit: then
    // m_nJoined is the block's length and m_aJoinedAt where each name begins in it; else 0.
    static constexpr std::size_t kJoinedRoom = 128;
    static_assert(kJoinedRoom % 8 == 0, "the block is read in words of eight bytes");
    char m_aJoined[kJoinedRoom];
    std::uint16_t m_nJoined = 0;
    std::uint8_t m_aJoinedAt[4] = {};
    // Set once the names are final; read with acquire before the names are.
    std::atomic<bool> m_bNamesRead;
    // A site's record: its copies of framework and module, and its two lines, one after the
    // other (the Leave line at m_pLeaveText); else null.
    char* m_pSiteNames = nullptr;
    char* m_pEnterText = nullptr;
    const char* m_pLeaveText = nullptr;
    // For each type, the generation of the decision kept, shifted by one, and the decision in
    // the low bit; 0 for none. Its generations are those below 2^31, taken modulo 2^31.
    std::atomic<unsigned> m_aDecided[KOVSysLogConfig::eLast] = {};

public:
    // Apart from the names, which every message reads: a count that threads change at once
    // must not share a cache line with them.
    char m_aApart[64];
    std::atomic<int> m_nRefs;
};

// The library's own module context, whose names every notice of the library carries
// (KOVSysLogNotice.h). It is never destroyed: threads that still log while the process ends
// may use it after its last line.
extern KOVSysLocalLog& g_SysLocalLog;

// A context's last line, "Leave class::function" (a module context's under eModule), when
// its type is wanted; written when the handle ends.
void KOVSysLocalLogLeave(KOVSysLocalLogPrivate* record);

#endif
