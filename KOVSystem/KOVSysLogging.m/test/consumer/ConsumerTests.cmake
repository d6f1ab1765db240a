# SPDX-License-Identifier: MIT
# Builds test/consumer against the library in every way an application takes it
# (RunConsumer.cmake says what each test checks). The pkg-config and Debian-package tests run
# on native builds only (the cross build has no pkg-config for mingw); the Windows ZIP is
# tested in the cross build. The library built from source (subdirectory, FetchContent) and the
# packages are tested without sanitizers: those tests check the build and install rules.
if(NOT KOVSYSLOG_INSTALL)
  return()
endif()
kovsyslog_sanitizers(kovsyslog_consumer_sanitizers "${KOVSYSLOG_SANITIZE}")
set(kovsyslog_consumer_flags "")
if(kovsyslog_consumer_sanitizers)
  set(kovsyslog_consumer_flags "-fsanitize=${kovsyslog_consumer_sanitizers}")
endif()
# The packages' dependencies come from dpkg-shlibdeps (Debian's dpkg-dev).
find_program(KOVSYSLOG_DPKG_DEB dpkg-deb)
find_program(KOVSYSLOG_DPKG_SHLIBDEPS dpkg-shlibdeps)

set(kovsyslog_consumer_modes cmake)
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND kovsyslog_consumer_modes pkgconfig)
endif()
if(NOT kovsyslog_consumer_sanitizers)
  list(APPEND kovsyslog_consumer_modes subdirectory fetchcontent)
  if(CMAKE_CROSSCOMPILING)
    list(APPEND kovsyslog_consumer_modes zip)
  elseif(KOVSYSLOG_DPKG_DEB AND KOVSYSLOG_DPKG_SHLIBDEPS)
    list(APPEND kovsyslog_consumer_modes deb)
  endif()
endif()
foreach(mode ${kovsyslog_consumer_modes})
  set(name KOVSysLogInstall.Consumer.${mode})
  if(mode STREQUAL "deb" OR mode STREQUAL "zip")
    set(name KOVSysLogPackage.${mode})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DMODE=${mode}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer-${mode}
      -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
      -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DFLAGS=${kovsyslog_consumer_flags}
      -DVERSION=${PROJECT_VERSION}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DARCH=${CMAKE_LIBRARY_ARCHITECTURE}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCPACK=${CMAKE_CPACK_COMMAND}
      -DOBJDUMP=${CMAKE_OBJDUMP}
      -P ${CMAKE_CURRENT_LIST_DIR}/RunConsumer.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endforeach()
