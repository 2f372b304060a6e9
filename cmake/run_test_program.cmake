# Runs one whole test program for CTest (the Windows build, where a program is
# one test). The program's output is passed on. The test shows as skipped only
# when no case ran at all and some were skipped; a program with passing cases
# and a few skipped ones passes (the skipped cases are listed in its output),
# and a failed program is never counted as a skip.
# With XVFB_RUN the program runs inside a virtual X display of its own, and
# its Wine server is a fresh one (scripts/wine-run --own-server), not one a
# program without a display left running.
# NETNS (tests/netns-run) comes first: the program, its display and its
# servers live in a network namespace of their own.
# -DPROGRAM=<path> [-DEMULATOR=<runner>] [-DXVFB_RUN=<xvfb-run>] [-DNETNS=<netns-run>]
set(display "")
set(server "")
if(XVFB_RUN)
  set(display ${XVFB_RUN} -a -s "-screen 0 1280x1024x24")
  set(server --own-server)
endif()
execute_process(COMMAND ${NETNS} ${display} ${EMULATOR} ${server} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(some_passed FALSE)
if(out MATCHES "\\[  PASSED  \\] ([0-9]+) test")
  if(NOT CMAKE_MATCH_1 EQUAL 0)
    set(some_passed TRUE)
  endif()
endif()
if(NOT rc EQUAL 0 OR some_passed)
  string(REPLACE "[  SKIPPED ]" "[  skipped ]" out "${out}")
endif()
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${rc}")
endif()
