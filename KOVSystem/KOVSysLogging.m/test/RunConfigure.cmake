# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... [-DTOOLCHAIN=...] -P RunConfigure.cmake
# Configures SOURCE_DIR in WORK_DIR with GoogleTest hidden: no GTest package, no sources.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(configure -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DKOVSYSLOG_BUILD_TESTS=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKOVSYSLOG_GTEST_SOURCE_DIR=${WORK_DIR}/no-googletest)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${configure}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without GoogleTest failed (${result}):\n${out}\n${err}")
endif()
string(REGEX MATCHALL "[^\n]*GoogleTest not found[^\n]*" said "${out}")
list(LENGTH said lines)
if(NOT lines EQUAL 1 OR NOT said MATCHES "the tests are not built$")
  message(FATAL_ERROR "configuring without GoogleTest said [${said}]:\n${out}")
endif()
if(err)
  message(FATAL_ERROR "configuring without GoogleTest warned:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
