# SPDX-License-Identifier: MIT
# Configures the project as a machine without GoogleTest does (the package hidden from CMake,
# no sources where the build looks for them): configuring succeeds, without the tests, and
# says so in one line (RunConfigure.cmake).
add_test(NAME KOVSysLogConfigure.WithoutGoogleTest
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/configure-without-gtest
    -DGENERATOR=${CMAKE_GENERATOR}
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    -P ${CMAKE_CURRENT_LIST_DIR}/RunConfigure.cmake)
set_tests_properties(KOVSysLogConfigure.WithoutGoogleTest PROPERTIES TIMEOUT 300)

# Every source names its licence (MIT) in an SPDX line at its top.
add_test(NAME KOVSysLogLicence.EverySourceNamesItsLicence
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/LicenceHeaders.cmake)
