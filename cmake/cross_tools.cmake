# The host tools for our guest programs: the SH-4 cross compiler and qemu-sh4
# (guest programs, translated test modules, their reference results) and the
# ARM cross compiler and qemu-arm (the sound processor's test programs).
# Without them a build goes on with fewer tests. CI must not: there, and with
# MLV_REQUIRE_CROSS_TOOLS, configuration fails and names every missing tool.
include_guard(GLOBAL)

set(mlv_ci OFF)
if("$ENV{CI}" MATCHES "^([Tt][Rr][Uu][Ee]|1)$")
  set(mlv_ci ON)
endif()
option(MLV_REQUIRE_CROSS_TOOLS "Fail configuration when the SH-4 or ARM cross tools are missing" ${mlv_ci})

# variable, program, Debian package
set(mlv_cross_tools
    MLV_SH4_CC sh4-linux-gnu-gcc gcc-sh4-linux-gnu
    MLV_SH4_OBJCOPY sh4-linux-gnu-objcopy binutils-sh4-linux-gnu
    MLV_SH4_NM sh4-linux-gnu-nm binutils-sh4-linux-gnu
    MLV_SH4_CXX sh4-linux-gnu-g++-12 g++-12-sh4-linux-gnu
    MLV_QEMU_SH4 qemu-sh4 qemu-user
    MLV_ARM_CC arm-none-eabi-gcc gcc-arm-none-eabi
    MLV_ARM_OBJCOPY arm-none-eabi-objcopy binutils-arm-none-eabi
    MLV_QEMU_ARM qemu-arm qemu-user)

set(mlv_missing "")
list(LENGTH mlv_cross_tools mlv_n)
math(EXPR mlv_last "${mlv_n} - 1")
foreach(i RANGE 0 ${mlv_last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET mlv_cross_tools ${i} var)
  list(GET mlv_cross_tools ${j} prog)
  list(GET mlv_cross_tools ${k} pkg)
  find_program(${var} ${prog})
  if(NOT ${var})
    list(APPEND mlv_missing "${prog} (Debian package ${pkg})")
  endif()
endforeach()

# The guard plugin of the SH-4 compiler needs its plugin headers.
include(${CMAKE_CURRENT_LIST_DIR}/sh4_treg_guard.cmake)
if(MLV_SH4_CC AND NOT MLV_SH4_TREG_GUARD_OK)
  list(APPEND mlv_missing "the SH-4 compiler's plugin headers (Debian package gcc-12-plugin-dev-sh4-linux-gnu)")
endif()

if(mlv_missing)
  list(JOIN mlv_missing ", " mlv_missing_text)
  if(MLV_REQUIRE_CROSS_TOOLS OR mlv_ci)
    message(FATAL_ERROR "Cross tools missing: ${mlv_missing_text}. They are required in CI (CI=true) and with "
                        "MLV_REQUIRE_CROSS_TOOLS=ON; scripts/deps installs them.")
  endif()
  message(WARNING "Cross tools missing: ${mlv_missing_text} (see scripts/deps): the tests that need them are "
                  "not built")
endif()
