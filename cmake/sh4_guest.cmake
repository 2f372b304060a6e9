# SH-4 guest programs and the modules translated from them.

find_program(MLV_SH4_GCC sh4-linux-gnu-gcc)
find_program(MLV_SH4_OBJCOPY sh4-linux-gnu-objcopy)
find_program(MLV_SH4_NM sh4-linux-gnu-nm)
find_program(MLV_QEMU_SH4 qemu-sh4)
find_program(MLV_HOST_CC NAMES gcc cc)
set(MLV_SH4_GUEST_OK OFF)
if(MLV_SH4_GCC AND MLV_SH4_OBJCOPY AND MLV_SH4_NM)
  set(MLV_SH4_GUEST_OK ON)
endif()

# Every optimised SH-4 build carries the guard against the compiler's T-bit fault.
include(${CMAKE_CURRENT_LIST_DIR}/sh4_treg_guard.cmake)
set(MLV_SH4_CFLAGS -m4 -ml -O2 -ffreestanding -fno-builtin -fno-pic -ffp-contract=off -fno-stack-protector
                   ${MLV_SH4_TREG_GUARD_FLAGS})

# mlv_sh4_guest_binary(<name> SOURCES <files...> [CFLAGS ...] [DEPENDS <included files...>])
# Builds <name>.bin (raw, linked at 0x8C010000) in the current binary folder
# and <name>.seeds, the program's code symbols as seed-file entries; sets
# MLV_GUEST_<name>_BIN and MLV_GUEST_<name>_SEEDS (cached) to their paths.
function(mlv_sh4_guest_binary name)
  cmake_parse_arguments(G "" "" "SOURCES;CFLAGS;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(elf ${dir}/${name}.elf)
  set(bin ${dir}/${name}.bin)
  set(ld ${PROJECT_SOURCE_DIR}/guest/translate/guest.ld)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${MLV_SH4_GCC} ${MLV_SH4_CFLAGS} ${G_CFLAGS} -nostdlib -static -Wl,--no-warn-rwx-segments
            -Wl,-z,noexecstack -Wl,--build-id=none -I${PROJECT_SOURCE_DIR}/guest/translate -T ${ld} -o ${elf} ${G_SOURCES} -lgcc
    COMMAND ${MLV_SH4_OBJCOPY} -O binary ${elf} ${bin}
    COMMAND ${CMAKE_COMMAND} -DNM=${MLV_SH4_NM} -DELF=${elf} -DOUT=${dir}/${name}.seeds
            -P ${PROJECT_SOURCE_DIR}/cmake/sh4_seeds.cmake
    BYPRODUCTS ${dir}/${name}.seeds
    DEPENDS ${G_SOURCES} ${G_DEPENDS} ${ld} ${PROJECT_SOURCE_DIR}/guest/translate/program.h ${MLV_SH4_TREG_GUARD_PLUGIN}
    COMMENT "SH-4 guest program ${name}"
    VERBATIM)
  add_custom_target(${name}_bin DEPENDS ${bin})
  set(MLV_GUEST_${name}_BIN ${bin} CACHE INTERNAL "guest program ${name}")
  set(MLV_GUEST_${name}_SEEDS ${dir}/${name}.seeds CACHE INTERNAL "code symbols of ${name}")
endfunction()

# mlv_translate_guest(<target> NAMESPACE <ns> {GUEST <name> | IMAGE <file>} [BASE <addr>] [ENTRIES <addr...>]
#                     [PARTS n] [PREFIX p] [IMAGE_ARRAY] [SEEDS] [SEED_FILES <file...>] [DEPENDS <target...>]
#                     [ARGS ...])
# Runs the translator on a guest binary and makes a library target from the
# files it writes (a static library unless the caller uses the sources).
# GUEST names one of our guest programs (mlv_sh4_guest_binary; SEEDS adds its
# code symbols); IMAGE takes any raw program, loaded at BASE (0x8C010000 when
# not given). SEED_FILES are seed files of interpreted runs; a missing one is
# skipped. The translator's summary of what it leaves to the interpreter is
# written to <target>_gen/<prefix>_left.txt.
function(mlv_translate_guest target)
  cmake_parse_arguments(T "IMAGE_ARRAY;SEEDS" "NAMESPACE;GUEST;IMAGE;BASE;PARTS;PREFIX"
                        "ENTRIES;SEED_FILES;DEPENDS;ARGS" ${ARGN})
  if(T_IMAGE)
    set(T_BIN ${T_IMAGE})
    set(deps ${T_BIN} ${T_DEPENDS})
  else()
    set(T_BIN ${MLV_GUEST_${T_GUEST}_BIN})
    set(deps ${T_BIN} ${T_GUEST}_bin ${T_DEPENDS})
  endif()
  if(NOT T_BASE)
    set(T_BASE 0x8C010000)
  endif()
  if(NOT T_ENTRIES)
    set(T_ENTRIES ${T_BASE})
  endif()
  if(NOT T_PARTS)
    set(T_PARTS 2)
  endif()
  if(NOT T_PREFIX)
    set(T_PREFIX ${T_NAMESPACE})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(files ${out}/${T_PREFIX}_decls.h ${out}/${T_PREFIX}_register.cpp)
  math(EXPR last "${T_PARTS} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND files ${out}/${T_PREFIX}_part${i}.cpp)
  endforeach()
  set(args --image ${T_BIN} --base ${T_BASE} --out ${out} --prefix ${T_PREFIX} --namespace ${T_NAMESPACE}
           --parts ${T_PARTS} --stamp ${out}/stamp --summary ${out}/${T_PREFIX}_left.txt)
  foreach(e ${T_ENTRIES})
    list(APPEND args --entry ${e})
  endforeach()
  if(T_SEEDS)
    list(APPEND args --seed-file ${MLV_GUEST_${T_GUEST}_SEEDS})
    list(APPEND deps ${MLV_GUEST_${T_GUEST}_SEEDS})
  endif()
  foreach(f ${T_SEED_FILES})
    if(EXISTS ${f})
      list(APPEND args --seed-file ${f})
      list(APPEND deps ${f})
    endif()
  endforeach()
  if(T_IMAGE_ARRAY)
    list(APPEND args --image-array)
    list(APPEND files ${out}/${T_PREFIX}_image.cpp)
  endif()
  add_custom_command(OUTPUT ${out}/stamp ${files}
    COMMAND ${MLV_SH4_TRANSLATE} ${args} ${T_ARGS}
    BYPRODUCTS ${out}/${T_PREFIX}_left.txt
    # The program file too, not only its target: a cross build's translator is
    # a host project of its own, and a new translator must translate again.
    DEPENDS ${deps} ${MLV_SH4_TRANSLATE_TARGET} ${MLV_SH4_TRANSLATE}
    COMMENT "Translating ${T_BIN}"
    VERBATIM)
  set(${target}_SOURCES ${files} PARENT_SCOPE)
  set(${target}_GEN_DIR ${out} PARENT_SCOPE)
endfunction()

# Translated routines are large functions: one compile of a module part can
# take up to 1.7 GB (a part of a game-sized module; a routine of many blocks
# is written in pieces). Those compiles share a pool of one job per 2 GiB of
# this machine's memory, so a parallel build on every core does not run it
# out of memory; every other compile takes the rest.
function(mlv_translated_pool)
  get_property(pools GLOBAL PROPERTY JOB_POOLS)
  if(NOT pools MATCHES "mlv_translated=")
    cmake_host_system_information(RESULT total_mib QUERY TOTAL_PHYSICAL_MEMORY)
    math(EXPR jobs "${total_mib} / 2048")
    if(jobs LESS 1)
      set(jobs 1)
    endif()
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS mlv_translated=${jobs})
  endif()
endfunction()

# Options every translated source is compiled with; its compiles take the
# translated pool's jobs.
# Under the sanitizers the generated routines themselves are compiled without
# them: instrumenting one module part takes 5 to 7 GB and minutes (740 MB and
# seconds without); the runtime they call stays instrumented.
function(mlv_translated_sources_options tgt)
  mlv_translated_pool()
  set_property(TARGET ${tgt} PROPERTY JOB_POOL_COMPILE mlv_translated)
  if(MLV_SANITIZE)
    get_target_property(srcs ${tgt} SOURCES)
    list(FILTER srcs INCLUDE REGEX "_gen/[^/]*\\.cpp$")
    if(srcs)
      set_source_files_properties(${srcs} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
    endif()
  endif()
  target_include_directories(${tgt} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${tgt} PRIVATE -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable
                                        -fno-strict-aliasing)
  # Four of -O2's passes (value ranges, the two partial-redundancy passes and
  # code hoisting) take a fifth to a quarter of a translated part's compile
  # on a core of its own (less with eight at once) and gain its routines
  # nothing measurable (docs/benchmarks.md).
  target_compile_options(${tgt} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-tree-vrp -fno-tree-pre -fno-gcse
                                        -fno-code-hoisting>)
  # Jump threading copies no block of more than 8 statements (15 by default):
  # in a routine whose slow paths and block ticks write back every register
  # the threader's search took most of the compile (35 s of one routine's
  # 40), for about 1% more host instructions on the benchmark kinds.
  target_compile_options(${tgt} PRIVATE $<$<CXX_COMPILER_ID:GNU>:--param=max-jump-thread-duplication-stmts=8>)
  # No second scheduling pass (after register allocation): a tenth of a
  # translated part's compile, and the benchmark kinds as fast without it
  # (their sum within 1.5% either way; docs/benchmarks.md).
  target_compile_options(${tgt} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-schedule-insns2>)
  # Line tables only: full debug information (variable locations through
  # routines of hundreds of blocks) makes an optimised part's compile half as
  # long again and its compiler half as large again, for locals named r[3]
  # and t that a debugger shows no better than the context does.
  target_compile_options(${tgt} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()
