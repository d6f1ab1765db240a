# SPDX-License-Identifier: MIT
# kovsyslog_link_runtime_statically(<target>): links the C++ runtime and winpthread into each
# program and DLL on Windows. A mingw-built program otherwise needs libstdc++-6.dll,
# libgcc_s_dw2-1.dll and libwinpthread-1.dll beside it or on PATH; Wine finds none of them.
function(kovsyslog_link_runtime_statically target)
  if(WIN32)
    target_link_options(${target} INTERFACE -static)
  endif()
endfunction()
