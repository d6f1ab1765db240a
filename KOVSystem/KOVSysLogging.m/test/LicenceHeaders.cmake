# SPDX-License-Identifier: MIT
# Every source and header of the library, its tools, tests and examples names its licence in
# its first lines. Run as: cmake -DROOT=<source tree> -P LicenceHeaders.cmake
file(GLOB_RECURSE sources
     ${ROOT}/KOVSystem/*.cpp ${ROOT}/KOVSystem/*.h ${ROOT}/KOVSystem/*.js
     ${ROOT}/examples/*.cpp ${ROOT}/examples/*.h)
list(FILTER sources EXCLUDE REGEX "/node_modules/")
set(missing)
foreach(source ${sources})
  file(STRINGS ${source} head LIMIT_COUNT 2)
  if(NOT head MATCHES "SPDX-License-Identifier: MIT")
    list(APPEND missing ${source})
  endif()
endforeach()
list(LENGTH sources count)
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "no SPDX-License-Identifier line at the top of:\n  ${missing}")
endif()
message(STATUS "${count} sources name their licence")
