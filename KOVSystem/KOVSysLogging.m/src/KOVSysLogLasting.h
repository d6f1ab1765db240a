// SPDX-License-Identifier: MIT
// Objects that are built on first use and never destroyed.
#ifndef KOVSYSLOGLASTING_H
#define KOVSYSLOGLASTING_H

#include <new>

// Holds a T that is never destroyed: threads may still log while the process ends, after
// the static objects of the library have gone.
template <class T> class KOVSysLogLasting {
public:
    KOVSysLogLasting() { new (m_aStorage) T(); }
    KOVSysLogLasting(const KOVSysLogLasting&) = delete;
    KOVSysLogLasting& operator=(const KOVSysLogLasting&) = delete;

    T& operator*() { return *reinterpret_cast<T*>(m_aStorage); }
    T* operator->() { return &**this; }

private:
    alignas(T) unsigned char m_aStorage[sizeof(T)];
};

#endif
