# SPDX-License-Identifier: MIT
# The sanitizers the KOVSYSLOG_SANITIZE option chooses:
#   OFF (or empty)  none
#   ON, address     AddressSanitizer and UndefinedBehaviorSanitizer
#   thread          ThreadSanitizer

# kovsyslog_sanitizers(<variable> <choice>): sets <variable> to the -fsanitize= list of
# <choice>, empty for none.
function(kovsyslog_sanitizers variable choice)
  string(TOLOWER "${choice}" choice)
  if(choice STREQUAL "" OR choice STREQUAL "off")
    set(sanitizers "")
  elseif(choice STREQUAL "on" OR choice STREQUAL "address")
    set(sanitizers address,undefined)
  elseif(choice STREQUAL "thread")
    set(sanitizers thread)
  else()
    message(FATAL_ERROR "KOVSYSLOG_SANITIZE is '${choice}': use OFF, ON (or address), or thread")
  endif()
  set(${variable} "${sanitizers}" PARENT_SCOPE)
endfunction()

# kovsyslog_add_sanitizers(<target> <choice>): compiles and links with those sanitizers. A
# finding stops the program, so that a test that meets one fails.
function(kovsyslog_add_sanitizers target choice)
  kovsyslog_sanitizers(sanitizers "${choice}")
  if(sanitizers)
    target_compile_options(${target} INTERFACE -fsanitize=${sanitizers} -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
    target_link_options(${target} INTERFACE -fsanitize=${sanitizers})
  endif()
endfunction()
