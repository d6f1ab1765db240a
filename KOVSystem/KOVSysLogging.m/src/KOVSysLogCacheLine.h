// SPDX-License-Identifier: MIT
// Keeping what threads read at every call apart from what a thread writes often: a store to a
// cache line makes the next read of it on every other processor wait for the line.
#ifndef KOVSYSLOGCACHELINE_H
#define KOVSYSLOGCACHELINE_H

#include <cstddef>

const std::size_t kKOVSysCacheLine = 64;

// A value alone on its cache line, whatever the linker puts beside it; zero-initialised like
// the value it holds.
template <class T> struct alignas(kKOVSysCacheLine) KOVSysLogOwnLine {
    T m_Value;
};

#endif
