# SPDX-License-Identifier: MIT
# Packages made with CPack ("cpack" in the build directory): on Linux three Debian packages,
# one per install component; for Windows one ZIP with the DLL, its import library, the headers,
# the CMake package and kovlog.exe.
set(CPACK_PACKAGE_NAME KOVSysLogging)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KOVSysLogging developers <kovsyslogging@example.org>")
set(CPACK_STRIP_FILES OFF)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Each package's description under that summary line.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The KOVSysLogging shared library: typed, filtered log
messages and scope tracing for the modules of one application, written to the console, the
debugger channel, a log file and a user log file.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "The development files of KOVSysLogging: headers,
the development link, the CMake package and the pkg-config file.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "kovlog, the KOVSysLogging settings tool: checks a
settings file as an application reads it, and explains whether a message from a given source
is emitted and to which devices.")

# The licence goes with every package: the LICENSE file at the top of the ZIP, and in each
# Debian package the copyright file (/usr/share/doc/<package>/copyright) that Debian asks for.
# kovsyslog_debian_copyright(<package> <component>): the copyright file of that package, the
# licence in Debian's machine-readable form (its text indented, an empty line as " .").
function(kovsyslog_debian_copyright package component)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n" "\n " KOVSYSLOG_LICENSE_TEXT " ${text}")
  set(copyright ${PROJECT_BINARY_DIR}/debian/${package}/copyright)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${copyright} @ONLY)
  install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endfunction()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME KOVSysLogging-${PROJECT_VERSION}-win32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT Runtime)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # The packages are installed as under the prefix /usr, so that files written at install
  # time (KOVSysLogging.pc) name it.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENTS_ALL Runtime Development Tools)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(runtime_package libkovsyslogging${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkovsyslogging-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${runtime_package} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kovlog)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  kovsyslog_debian_copyright(${runtime_package} Runtime)
  kovsyslog_debian_copyright(libkovsyslogging-dev Development)
  kovsyslog_debian_copyright(kovlog Tools)
endif()
include(CPack)
