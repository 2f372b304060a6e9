# Helpers shared by every directory.
include_guard(GLOBAL)

# CTest counts a GoogleTest skip as a pass unless told: a skipped case shows
# as skipped in the summary.
set(MLV_GTEST_SKIP_REGEX "\\[  SKIPPED \\]")

# Every test command runs in a network namespace of its own (tests/netns-run):
# nothing a test sends leaves the machine and no test meets another's
# servers. Natively (not under the sanitizers, whose runtime must be loaded
# first) the guard library is preloaded as well: what any test tries towards
# an address outside loopback is refused and written to netguard.log, which
# the last test, NetGuard.NoTestReachedPastThisMachine, reads.
# The Windows build's programs stay in this machine's namespace: Wine keeps
# its server where programs of other namespaces find it, and that server
# makes their sockets, so a namespace of their own would not hold them. They
# serve on 127.0.0.1 and take turns where they need a fixed port; the native
# and sanitizer tests in their namespaces never meet them.
set(MLV_TEST_NETNS ${PROJECT_SOURCE_DIR}/tests/netns-run)
set(MLV_NETGUARD_LOG ${CMAKE_BINARY_DIR}/netguard.log)
if(CMAKE_CROSSCOMPILING)
  set(MLV_TEST_NETNS "")
elseif(NOT MLV_SANITIZE)
  set(MLV_NETGUARD_LIB ${CMAKE_BINARY_DIR}/lib/libmlv_netguard.so)
  list(APPEND MLV_TEST_NETNS --guard ${MLV_NETGUARD_LIB} ${MLV_NETGUARD_LOG})
endif()

# mlv_add_test(<name> SOURCES ... [LIBS ...] [DISPLAY] [SERIAL])
# Natively every test case is its own CTest test; under Wine one program is
# one test, since each Wine start costs about half a second. DISPLAY: under
# Wine the program runs inside xvfb-run, for the cases that open a window
# (Wine cannot create one without an X display). SERIAL: the program's cases
# run with no other test beside them (they need much memory at once).
# What every test program shares, made once: net_test_env.cpp (the relays to
# loopback) as one object library, and one precompiled header of GoogleTest
# and the standard headers most tests include. The header is built in a small
# program of its own, so it has the program's code model (-fPIE) that every
# test program's sources are compiled with; GCC uses a precompiled header only
# where that matches.
function(mlv_test_shared_parts)
  if(TARGET mlv_test_net_env)
    return()
  endif()
  add_library(mlv_test_net_env OBJECT ${PROJECT_SOURCE_DIR}/tests/net_test_env.cpp)
  target_link_libraries(mlv_test_net_env PRIVATE mlv_platform)
  set(main ${CMAKE_BINARY_DIR}/mlv_test_pch_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(mlv_test_pch EXCLUDE_FROM_ALL ${main})
  target_link_libraries(mlv_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(mlv_test_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<algorithm$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cmath$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdint$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdio$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstring$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<filesystem$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<fstream$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<random$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<sstream$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<stdexcept$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<thread$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")
endfunction()

function(mlv_add_test name)
  cmake_parse_arguments(T "DISPLAY;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  mlv_test_shared_parts()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:mlv_test_net_env>)
  if(MLV_NETGUARD_LIB)
    add_dependencies(${name} mlv_netguard)
  endif()
  target_precompile_headers(${name} REUSE_FROM mlv_test_pch)
  target_link_libraries(${name} PRIVATE ${T_LIBS} mlv_platform GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE MLV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             MLV_TEST_LOOPBACK_ONLY=$<BOOL:${CMAKE_CROSSCOMPILING}>)
  if(NOT WIN32)
    # the input-check tests make FIFOs where the host has them
    target_compile_definitions(${name} PRIVATE MLV_TEST_HAVE_MKFIFO=1)
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(xvfb "")
    if(T_DISPLAY)
      find_program(MLV_XVFB_RUN xvfb-run)
      if(MLV_XVFB_RUN)
        set(xvfb "-DXVFB_RUN=${MLV_XVFB_RUN}")
      else()
        message(STATUS "xvfb-run missing (scripts/deps): ${name} runs without a display")
      endif()
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}>
             "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DNETNS=${MLV_TEST_NETNS}" ${xvfb} -P
             ${PROJECT_SOURCE_DIR}/cmake/run_test_program.cmake)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${MLV_GTEST_SKIP_REGEX}"
                         FIXTURES_REQUIRED mlv_netguard)
    if(xvfb OR T_SERIAL)
      # Wine programs share one prefix's server: a window's program runs on
      # its own, so no other display comes and goes under it.
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  else()
    include(GoogleTest)
    # A temp folder of this build tree's own: several builds (presets, clones)
    # may run the same tests at the same time.
    set(tmp ${CMAKE_BINARY_DIR}/testtmp/${name}/)
    file(MAKE_DIRECTORY ${tmp})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${MLV_TEST_NETNS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TEST_TMPDIR=${tmp}"
                         SKIP_REGULAR_EXPRESSION "${MLV_GTEST_SKIP_REGEX}" RUN_SERIAL ${T_SERIAL}
                         FIXTURES_REQUIRED mlv_netguard)
  endif()
endfunction()

# mlv_test_dir(<name> <dir> [LIBS ...] [SUBDIRS ...] [DISPLAY]): one test program from every .cpp in a
# folder and in the sub-folders SUBDIRS names.
function(mlv_test_dir name dir)
  cmake_parse_arguments(T "DISPLAY;SERIAL" "" "LIBS;SUBDIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sub IN LISTS T_SUBDIRS)
    file(GLOB s CONFIGURE_DEPENDS ${dir}/${sub}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  set(display "")
  if(T_DISPLAY)
    set(display DISPLAY)
  endif()
  if(T_SERIAL)
    list(APPEND display SERIAL)
  endif()
  if(srcs)
    mlv_add_test(${name} SOURCES ${srcs} LIBS ${T_LIBS} ${display})
  endif()
endfunction()
