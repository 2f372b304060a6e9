# The guard against the SH cross compiler's T-bit combine fault
# (tools/gcc_sh_treg_guard): built at configure time with the host C++
# compiler against the cross compiler's plugin headers (Debian package
# gcc-12-plugin-dev-sh4-linux-gnu). Sets MLV_SH4_TREG_GUARD_FLAGS to the
# -fplugin option (empty when the headers are missing) and
# MLV_SH4_TREG_GUARD_OK.
include_guard(GLOBAL)
set(MLV_SH4_TREG_GUARD_OK OFF)
set(MLV_SH4_TREG_GUARD_FLAGS "")
find_program(MLV_SH4_TREG_GCC sh4-linux-gnu-gcc)
find_program(MLV_HOST_CXX NAMES g++ c++ PATHS /usr/bin NO_DEFAULT_PATH)
if(MLV_SH4_TREG_GCC AND MLV_HOST_CXX)
  execute_process(COMMAND ${MLV_SH4_TREG_GCC} -print-file-name=plugin OUTPUT_VARIABLE mlv_plugin_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(mlv_guard_src ${CMAKE_CURRENT_LIST_DIR}/../tools/gcc_sh_treg_guard/sh_treg_guard.cc)
  set(mlv_guard_so ${CMAKE_BINARY_DIR}/sh4-gcc-plugin/sh_treg_guard.so)
  if(EXISTS ${mlv_plugin_dir}/include/gcc-plugin.h)
    if(NOT EXISTS ${mlv_guard_so} OR ${mlv_guard_src} IS_NEWER_THAN ${mlv_guard_so})
      file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sh4-gcc-plugin)
      execute_process(COMMAND ${MLV_HOST_CXX} -shared -fPIC -fno-rtti -O2 -I${mlv_plugin_dir}/include ${mlv_guard_src}
                              -o ${mlv_guard_so}
                      RESULT_VARIABLE mlv_guard_rc ERROR_VARIABLE mlv_guard_err)
      if(NOT mlv_guard_rc EQUAL 0)
        file(REMOVE ${mlv_guard_so})
        message(WARNING "the SH-4 compiler guard plugin did not build: ${mlv_guard_err}")
      endif()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mlv_guard_src})
    if(EXISTS ${mlv_guard_so})
      set(MLV_SH4_TREG_GUARD_OK ON)
      set(MLV_SH4_TREG_GUARD_FLAGS -fplugin=${mlv_guard_so})
      set(MLV_SH4_TREG_GUARD_PLUGIN ${mlv_guard_so})
    endif()
  endif()
endif()
if(NOT MLV_SH4_TREG_GUARD_OK AND MLV_SH4_TREG_GCC)
  message(WARNING "no SH-4 compiler guard plugin (gcc-12-plugin-dev-sh4-linux-gnu, see scripts/deps): optimised SH-4 "
                  "guest builds may branch on a stale T bit; the real-code suite is not built")
endif()
