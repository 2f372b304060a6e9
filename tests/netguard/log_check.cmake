# The fixture around every test: -DMODE=clear empties the guard's log before
# the first test, -DMODE=check fails when any test wrote to it.
# -DLOG=<path> -DMODE=clear|check
if(MODE STREQUAL "clear")
  file(REMOVE ${LOG})
elseif(EXISTS ${LOG})
  file(READ ${LOG} lines)
  if(NOT lines STREQUAL "")
    message(FATAL_ERROR "tests tried to reach past this machine (each was refused):\n${lines}")
  endif()
endif()
