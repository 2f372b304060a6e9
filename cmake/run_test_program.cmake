# Runs one whole test program for CTest (the Windows build, where a program is
# one test). The program's output is passed on. The test shows as skipped only
# when no case ran at all and some were skipped; a program with passing cases
# and a few skipped ones passes (the skipped cases are listed in its output),
# and a failed program is never counted as a skip.
# -DPROGRAM=<path> [-DEMULATOR=<runner>]
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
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
