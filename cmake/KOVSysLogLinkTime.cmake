# SPDX-License-Identifier: MIT
# Link-time optimisation of the optimised builds. A message passes through many small steps,
# each in the source of the subsystem that owns it (settings view, thread storage, context
# reference, decision); optimising at link time inlines them across sources, which a message's
# own cost shows. The sanitized builds are left as they are.

# kovsyslog_optimise_at_link_time(<on> <sanitize choice>): turns it on for the targets defined
# from here on, in Release, RelWithDebInfo and MinSizeRel, where the toolchain supports it.
macro(kovsyslog_optimise_at_link_time on sanitize)
  kovsyslog_sanitizers(kovsyslog_lto_sanitizers "${sanitize}")
  if(${on} AND NOT kovsyslog_lto_sanitizers)
    include(CheckIPOSupported)
    check_ipo_supported(RESULT kovsyslog_lto_supported OUTPUT kovsyslog_lto_why LANGUAGES CXX)
    if(kovsyslog_lto_supported)
      foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
        set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_${config} ON)
      endforeach()
    else()
      message(STATUS "KOVSysLogging: no link-time optimisation: ${kovsyslog_lto_why}")
    endif()
  endif()
endmacro()
