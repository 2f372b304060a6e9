# Checks that a translator seed file holds the code symbols of the program as
# it is now built:
#   cmake -DNM=<nm> -DELF=<file> -DSEEDS=<file> -DWORK=<file> -P seeds_current.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DELF=${ELF} -DOUT=${WORK}
                        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/sh4_seeds.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list the code symbols of ${ELF}")
endif()
file(READ ${WORK} want)
file(READ ${SEEDS} have)
if(NOT want STREQUAL have)
  message(FATAL_ERROR "${SEEDS} is not the code symbols of ${ELF}: the seeds were not made again")
endif()
message(STATUS "seeds current: ${SEEDS}")
