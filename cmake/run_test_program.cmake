# Runs one whole test program for CTest (the Windows build, where a program is
# one test). The program's output is passed on. When every case passed or was
# skipped, its "[  SKIPPED ]" lines mark the test skipped; when the program
# failed they are renamed first, so a failure is never counted as a skip.
# -DPROGRAM=<path> [-DEMULATOR=<runner>]
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(REPLACE "[  SKIPPED ]" "[  skipped ]" out "${out}")
  message("${out}")
  message(FATAL_ERROR "${PROGRAM} failed: ${rc}")
endif()
message("${out}")
