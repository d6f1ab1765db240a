# Installs the build tree into a prefix of its own and builds test/consumer against it, once
# through the CMake package and once through pkg-config, compiling by hand with its flags.
# The pkg-config half runs on native builds only: the cross build has no pkg-config for mingw.
if(NOT KOVSYSLOG_INSTALL)
  return()
endif()
set(kovsyslog_consumer_modes cmake)
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND kovsyslog_consumer_modes pkgconfig)
endif()
set(kovsyslog_consumer_flags "")
if(KOVSYSLOG_SANITIZE)
  set(kovsyslog_consumer_flags "-fsanitize=address,undefined")
endif()
foreach(mode ${kovsyslog_consumer_modes})
  add_test(NAME KOVSysLogInstall.Consumer.${mode}
    COMMAND ${CMAKE_COMMAND}
      -DMODE=${mode}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer-${mode}
      -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
      -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DFLAGS=${kovsyslog_consumer_flags}
      -DVERSION=${PROJECT_VERSION}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_LIST_DIR}/RunConsumer.cmake)
  set_tests_properties(KOVSysLogInstall.Consumer.${mode} PROPERTIES TIMEOUT 300)
endforeach()
