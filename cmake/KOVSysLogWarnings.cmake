# SPDX-License-Identifier: MIT
# kovsyslog_add_warnings(<target> <werror>): the warnings every source of the project is built
# with; with <werror> true they are errors.
function(kovsyslog_add_warnings target werror)
  target_compile_options(${target} INTERFACE -Wall -Wextra $<$<BOOL:${werror}>:-Werror>)
endfunction()
