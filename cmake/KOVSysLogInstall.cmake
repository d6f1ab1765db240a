# SPDX-License-Identifier: MIT
# Install rules in three components, which the Debian packages follow:
#   Runtime      the shared library (libKOVSysLogging.so.MAJOR and its full-version file; the DLL)
#   Development  the headers, the development link or import library, the CMake package and
#                the pkg-config file
#   Tools        kovlog and its man page (tools/CMakeLists.txt)
include(CMakePackageConfigHelpers)

install(TARGETS KOVSysLogging EXPORT KOVSysLoggingTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/KOVSystem/include/KOVSysLog.h
              ${PROJECT_SOURCE_DIR}/KOVSystem/include/KOVSysLogMacros.h
              ${PROJECT_SOURCE_DIR}/KOVSystem/include/KOVSysLogOstream.h
              ${PROJECT_SOURCE_DIR}/KOVSystem/include/KOVSysLogVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KOVSysLogging)
install(EXPORT KOVSysLoggingTargets NAMESPACE KOVSysLogging:: DESTINATION ${package_dir}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KOVSysLoggingConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KOVSysLoggingConfig.cmake INSTALL_DESTINATION ${package_dir})
# The soname carries the major version, so a package of another major version is another
# library.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KOVSysLoggingConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KOVSysLoggingConfig.cmake
              ${PROJECT_BINARY_DIR}/KOVSysLoggingConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT Development)

# The .pc file names the prefix the tree is installed into (the Debian packages': /usr), so
# that its flags name the directories plainly and pkg-config leaves out the system's own. It
# is written at install time; a tree moved after that is used with
# pkg-config --define-variable=prefix=<where it is>. The Windows ZIP, unpacked anywhere,
# finds the prefix from where its .pc file lies.
if(WIN32)
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(KOVSYSLOG_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
else()
  set(KOVSYSLOG_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/KOVSysLogging.pc.in
               ${PROJECT_BINARY_DIR}/KOVSysLogging.pc.in @ONLY)
# Listed in install_manifest.txt as the files installed by rule are.
set(pc_file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/KOVSysLogging.pc")
install(CODE "configure_file(${PROJECT_BINARY_DIR}/KOVSysLogging.pc.in \"${pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${pc_file}\")"
        COMPONENT Development)
