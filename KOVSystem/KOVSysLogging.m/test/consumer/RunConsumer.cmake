# SPDX-License-Identifier: MIT
# cmake -DMODE=<mode> -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DLIBDIR=... -DARCH=... -P RunConsumer.cmake
# Builds test/consumer against KOVSysLogging taken in one way, runs it, and checks what an
# application gets:
#   cmake         BUILD_DIR installed into a prefix, the consumer built with find_package;
#                 the installed kovlog runs
#   pkgconfig     the same prefix, the consumer compiled by hand with pkg-config's flags
#   subdirectory  the consumer builds the source tree with add_subdirectory, and installing
#   fetchcontent  the consumer (or with FetchContent) installs the library with it
#   deb           the Debian packages of BUILD_DIR, unpacked into a scratch root; checks each
#                 package's contents, then cmake, pkgconfig and kovlog against that root
#   zip           the Windows ZIP of BUILD_DIR, unpacked; checks its contents, then cmake and
#                 kovlog against it
function(run)
  cmake_parse_arguments(RUN "" "OUTPUT;DIR" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY ${RUN_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${RUN_COMMAND}\n${out}\n${err}")
  endif()
  if(RUN_OUTPUT)
    string(REPLACE "\r" "" out "${out}")
    set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_equal actual expected what)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n[${actual}]\ninstead of\n[${expected}]")
  endif()
endfunction()

function(expect_files root)
  foreach(file ${ARGN})
    if(NOT EXISTS ${root}/${file} AND NOT IS_SYMLINK ${root}/${file})
      message(FATAL_ERROR "${file} is missing under ${root}")
    endif()
  endforeach()
endfunction()

function(expect_contains text part what)
  string(FIND "${text}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what} lacks [${part}]:\n${text}")
  endif()
endfunction()

# The consumer's lines: the library's version that it got at run time, the inserted values
# (UTF-8 on both builds), the message of a lambda.
function(run_consumer program)
  run(DIR ${WORK_DIR} OUTPUT out COMMAND ${EMULATOR} ${program})
  expect_equal("${out}" "KOV-I-App hello from the consumer, KOVSysLogging ${VERSION}
KOV-I-App viewed 7 true café.txt wide é € 😀 3x4
KOV-W-App 3 in a lambda\n" "${program} printed")
endfunction()

function(configure_consumer build)
  set(configure -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_FLAGS=${FLAGS} ${ARGN})
  if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  run(DIR ${WORK_DIR} COMMAND ${CMAKE_COMMAND} ${configure})
  run(DIR ${WORK_DIR} COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 4)
endfunction()

# libKOVSysLogging.so is the development link to libKOVSysLogging.so.MAJOR, the soname, which
# links to the file of the full version.
function(check_shared_library_names libdir)
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  set(lib ${libdir}/libKOVSysLogging.so)
  file(READ_SYMLINK ${lib} link)
  expect_equal("${link}" "libKOVSysLogging.so.${major}" "the development link")
  file(READ_SYMLINK ${lib}.${major} link)
  expect_equal("${link}" "libKOVSysLogging.so.${VERSION}" "the soname link")
  run(DIR ${WORK_DIR} OUTPUT dynamic COMMAND ${OBJDUMP} -p ${lib}.${VERSION})
  string(REGEX MATCH "SONAME +[^\n]+" soname "${dynamic}")
  expect_equal("${soname}" "SONAME               libKOVSysLogging.so.${major}" "the soname")
endfunction()

function(check_package_consumer prefix)
  configure_consumer(${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix})
  file(GLOB consumer ${WORK_DIR}/build/consumer ${WORK_DIR}/build/consumer.exe)
  run_consumer(${consumer})
endfunction()

# The .pc file names the prefix it was installed under (installed_prefix); a tree unpacked
# elsewhere is given its prefix. The include directory is named plainly, without a detour
# through the .pc file's directory.
function(check_pkgconfig_consumer prefix installed_prefix)
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  file(GLOB pc ${prefix}/${LIBDIR}/pkgconfig/KOVSysLogging.pc)
  if(NOT pc)
    message(FATAL_ERROR "no KOVSysLogging.pc installed under ${prefix}")
  endif()
  file(STRINGS ${pc} named REGEX "^prefix=")
  expect_equal("${named}" "prefix=${installed_prefix}" "KOVSysLogging.pc")
  get_filename_component(pcdir ${pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(DIR ${WORK_DIR} OUTPUT version COMMAND ${PKG_CONFIG} --modversion KOVSysLogging)
  expect_equal("${version}" "${VERSION}\n" "pkg-config --modversion printed")
  set(pkg_config ${PKG_CONFIG})
  if(NOT prefix STREQUAL installed_prefix)
    list(APPEND pkg_config --define-variable=prefix=${prefix})
  endif()
  run(DIR ${WORK_DIR} OUTPUT cflags COMMAND ${pkg_config} --cflags KOVSysLogging)
  string(STRIP "${cflags}" cflags)
  expect_equal("${cflags}" "-I${prefix}/include" "pkg-config --cflags printed")
  run(DIR ${WORK_DIR} OUTPUT flags COMMAND ${pkg_config} --cflags --libs KOVSysLogging)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${FLAGS}")
  run(DIR ${WORK_DIR} COMMAND ${CXX} -std=c++17 ${KOVSYSLOG_CONSUMER_WARNINGS} ${extra} ${CONSUMER_DIR}/consumer.cpp
      ${flags} -o ${WORK_DIR}/consumer-pc)
  run_consumer(${WORK_DIR}/consumer-pc)
endfunction()

# The installed tool finds its probe and reads the file it is given.
function(check_kovlog bindir)
  file(GLOB kovlog ${bindir}/kovlog ${bindir}/kovlog.exe)
  if(NOT kovlog)
    message(FATAL_ERROR "no kovlog in ${bindir}")
  endif()
  run(DIR ${WORK_DIR} OUTPUT out COMMAND ${EMULATOR} ${kovlog} --version)
  expect_equal("${out}" "kovlog ${VERSION}\n" "kovlog --version printed")
  run(DIR ${WORK_DIR} OUTPUT out COMMAND ${EMULATOR} ${kovlog} check quiet.cfg)
  expect_contains("${out}" "Current Logmessage settings:\n" "kovlog check's output")
endfunction()

function(make_packages generator)
  run(DIR ${BUILD_DIR} COMMAND ${CPACK} -G ${generator} -B ${WORK_DIR}/packages
      --config ${BUILD_DIR}/CPackConfig.cmake)
endfunction()

# Each package holds its files and names its dependencies; unpacked, they form one root.
function(check_debian_packages root)
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  set(runtime libkovsyslogging${major})
  # The library in the multiarch directory, as Debian's own libraries are.
  expect_equal("${LIBDIR}" "lib/${ARCH}" "the packages' library directory")
  set(lib usr/${LIBDIR}/libKOVSysLogging.so)
  set(expected_contents
      "${runtime}|./${lib}.${VERSION}|./${lib}.${major}"
      "libkovsyslogging-dev|./${lib}|./usr/include/KOVSysLog.h|./usr/include/KOVSysLogMacros.h|./usr/include/KOVSysLogOstream.h|./usr/include/KOVSysLogVersion.h|./usr/${LIBDIR}/cmake/KOVSysLogging/KOVSysLoggingConfig.cmake|./usr/${LIBDIR}/pkgconfig/KOVSysLogging.pc"
      "kovlog|./usr/bin/kovlog|./usr/libexec/kovlog-probe|./usr/share/man/man1/kovlog.1")
  foreach(entry ${expected_contents})
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry package)
    list(APPEND entry ./usr/share/doc/${package}/copyright)
    file(GLOB deb ${WORK_DIR}/packages/${package}_${VERSION}_*.deb)
    if(NOT deb)
      message(FATAL_ERROR "no package ${package}_${VERSION}_*.deb in ${WORK_DIR}/packages")
    endif()
    run(DIR ${WORK_DIR} OUTPUT listing COMMAND dpkg-deb --contents ${deb})
    foreach(file ${entry})
      expect_contains("${listing}" " ${file}" "the contents of ${package}")
    endforeach()
    run(DIR ${WORK_DIR} COMMAND dpkg-deb --extract ${deb} ${root})
    file(READ ${root}/usr/share/doc/${package}/copyright copyright)
    expect_contains("${copyright}" "\nCopyright: 2026 The KOVSysLogging developers\nLicense: MIT\n MIT License\n .\n"
                    "the copyright file of ${package}")
  endforeach()
  # The shared library itself is only in the runtime package.
  file(GLOB dev ${WORK_DIR}/packages/libkovsyslogging-dev_${VERSION}_*.deb)
  run(DIR ${WORK_DIR} OUTPUT listing COMMAND dpkg-deb --contents ${dev})
  string(FIND "${listing}" "${lib}.${major}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "the -dev package holds the shared library:\n${listing}")
  endif()
  run(DIR ${WORK_DIR} OUTPUT depends COMMAND dpkg-deb --field ${dev} Depends)
  expect_equal("${depends}" "${runtime} (= ${VERSION})\n" "the -dev package's Depends")
  file(GLOB rt ${WORK_DIR}/packages/${runtime}_${VERSION}_*.deb)
  run(DIR ${WORK_DIR} OUTPUT depends COMMAND dpkg-deb --field ${rt} Depends)
  expect_contains("${depends}" "libstdc++6" "the runtime package's Depends")
  check_shared_library_names(${root}/usr/${LIBDIR})
  # The man page reads without a warning.
  find_program(GROFF groff)
  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${root}/usr/share/man/man1/kovlog.1
                    RESULT_VARIABLE result ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR warnings)
      message(FATAL_ERROR "groff on kovlog.1 (${result}):\n${warnings}")
    endif()
  endif()
endfunction()

include(${CONSUMER_DIR}/ConsumerWarnings.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# The consumer starts with settings that print nothing at load.
file(WRITE ${WORK_DIR}/quiet.cfg "quiet = 1\n")
set(ENV{KOVLOGCFG} quiet.cfg)
set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "cmake" OR MODE STREQUAL "pkgconfig")
  run(DIR ${WORK_DIR} COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  if(MODE STREQUAL "cmake")
    if(NOT EMULATOR)
      check_shared_library_names(${prefix}/${LIBDIR})
    endif()
    check_package_consumer(${prefix})
    check_kovlog(${prefix}/bin)
  else()
    set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
    check_pkgconfig_consumer(${prefix} ${prefix})
  endif()
elseif(MODE STREQUAL "subdirectory" OR MODE STREQUAL "fetchcontent")
  set(build ${WORK_DIR}/build)
  configure_consumer(${build} -DKOVSYSLOG_USE=${MODE} -DKOVSYSLOG_SOURCE_DIR=${SOURCE_DIR}
                     -DFETCHCONTENT_SOURCE_DIR_KOVSYSLOGGING=${SOURCE_DIR})
  file(GLOB consumer ${build}/consumer ${build}/consumer.exe)
  run_consumer(${consumer})
  # Installing the application installs the library beside it.
  run(DIR ${WORK_DIR} COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  if(EMULATOR)
    expect_files(${prefix} bin/consumer.exe bin/KOVSysLogging.dll)
    run_consumer(${prefix}/bin/consumer.exe)
  else()
    check_shared_library_names(${prefix}/lib)
    set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
    run_consumer(${prefix}/bin/consumer)
  endif()
elseif(MODE STREQUAL "deb")
  make_packages(DEB)
  set(root ${WORK_DIR}/root)
  check_debian_packages(${root})
  set(ENV{LD_LIBRARY_PATH} ${root}/usr/${LIBDIR})
  check_package_consumer(${root}/usr)
  check_pkgconfig_consumer(${root}/usr /usr)
  check_kovlog(${root}/usr/bin)
elseif(MODE STREQUAL "zip")
  make_packages(ZIP)
  file(GLOB zip ${WORK_DIR}/packages/KOVSysLogging-${VERSION}-win32.zip)
  if(NOT zip)
    message(FATAL_ERROR "no KOVSysLogging-${VERSION}-win32.zip in ${WORK_DIR}/packages")
  endif()
  file(MAKE_DIRECTORY ${WORK_DIR}/root)
  run(DIR ${WORK_DIR}/root COMMAND ${CMAKE_COMMAND} -E tar xf ${zip})
  set(root ${WORK_DIR}/root/KOVSysLogging-${VERSION}-win32)
  expect_files(${root} bin/KOVSysLogging.dll lib/libKOVSysLogging.dll.a include/KOVSysLog.h
               include/KOVSysLogMacros.h include/KOVSysLogOstream.h include/KOVSysLogVersion.h bin/kovlog.exe
               bin/kovlog-probe.exe lib/cmake/KOVSysLogging/KOVSysLoggingConfig.cmake LICENSE)
  check_package_consumer(${root})
  check_kovlog(${root}/bin)
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
