// SPDX-License-Identifier: MIT
// Stream insertion of any type that has an operator<< for std::ostream: the message gets what
// that operator writes. A header of its own, so that only the sources that insert such types
// include <ostream> and <sstream>. The types KOVSysLog.h inserts itself keep their forms (a
// path stays unquoted; an enumeration is its value).
#ifndef KOVSYSLOGOSTREAM_H
#define KOVSYSLOGOSTREAM_H

#include "KOVSysLog.h"

#include <ostream>
#include <sstream>

template <class T> struct KOVSysLogUsesOstream {
    template <class U>
    static auto Insertable(int) -> decltype(std::declval<std::ostream&>() << std::declval<const U&>(),
                                            std::true_type());
    template <class U> static std::false_type Insertable(...);

    static const bool value = std::is_class<T>::value && !KOVSysLogHasOwnForm<T>::value &&
                              decltype(Insertable<T>(0))::value;
};

// The message type is checked first, so that an insertion into a std::ostream never asks
// whether the type uses std::ostream.
template <class Msg, class T,
          typename std::enable_if<std::is_base_of<KOVSysLogMsg, Msg>::value, int>::type = 0,
          typename std::enable_if<KOVSysLogUsesOstream<T>::value, int>::type = 0>
inline KOVSysLogMsg& operator<<(Msg& msg, const T& value)
{
    std::ostringstream text;
    text << value;
    const std::string written = text.str();
    return msg.AddText(written.data(), written.size());
}

#endif  // KOVSYSLOGOSTREAM_H
