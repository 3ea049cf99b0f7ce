# One static library per folder, one test binary per library.
#
#   zudarodi_folder(<name> [DEPS <targets...>])
#
# compiles every *.cpp beside the folder's CMakeLists.txt (and in src/ if
# present) into the static library zd_<name>, every tests/*_test.cpp into the
# test binary <name>_tests (CTest label <name>), every bench/*.cpp into its own
# benchmark program, and includes every tests/*.cmake for extra test programs.
# Benchmarks are built with the tests: they run the tests' self-made programs
# and link their support code (tests/support/bench_support.h, for all of
# them), and a build without tests (a player's or a packager's) makes only
# the program and its tools.
# <name> uses underscores for nested folders (addons_mcd).

set(ZUDARODI_WARNINGS -Wall -Wextra)

function(zudarodi_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZUDARODI_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Test programs keep line tables only (file, line and function in a
# backtrace, no local variables): full debug information makes up a tenth to
# a quarter of their compile time. The libraries and benchmarks (profiled)
# keep full debug information, and a Debug build keeps it everywhere.
function(zudarodi_lean_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# Test programs are built in batches of sources (a unity build): most of a
# test file's compile time is parsing Google Test and the standard library,
# which a batch parses once. Files whose file-local names clash with another
# file of the same program set SKIP_UNITY_BUILD_INCLUSION. A developer build
# may turn it off to compile one test file at a time.
option(ZUDARODI_UNITY_TESTS "Build test programs in batches of sources (unity build)" ON)
set(ZUDARODI_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per unity batch")

# Test programs of the interface and shell folders (those that set
# ZUDARODI_GLUE_TESTS before zudarodi_folder) are compiled at -Og: their
# sources are mostly Google Test scaffolding around calls into -O2 libraries,
# and -Og roughly halves their compile time. The emulation folders keep -O2:
# their tests run the chips for minutes, and -Og makes them half as fast again.
option(ZUDARODI_FAST_TEST_BUILD "Compile the interface folders' test programs at -Og" ON)

function(zudarodi_glue_test_options target)
  if(ZUDARODI_FAST_TEST_BUILD AND ZUDARODI_GLUE_TESTS)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
  endif()
endfunction()

# zudarodi_interface_pch(<library> [REUSE_FROM <library>])
# The interface libraries' units spend most of their compile time parsing
# Dear ImGui and the standard library (cmake/imgui/interface_pch.h): zd_ui
# precompiles them once and the debugger's panels, compiled with the same
# flags, reuse its header (the shell's and the debugger runtime's units use
# too little of Dear ImGui for it to pay). Units with flags of their own skip
# it.
option(ZUDARODI_INTERFACE_PCH "Precompile Dear ImGui and the standard headers for the interface libraries" ON)

function(zudarodi_interface_pch target)
  cmake_parse_arguments(ARG "" "REUSE_FROM" "" ${ARGN})
  if(NOT ZUDARODI_INTERFACE_PCH)
    return()
  endif()
  # Through ccache's launcher for precompiled headers (CMakeLists.txt).
  if(ZUDARODI_PCH_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ZUDARODI_PCH_LAUNCHER}")
  endif()
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/imgui/interface_pch.h)
  endif()
endfunction()

function(zudarodi_unity_test target)
  if(ZUDARODI_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZUDARODI_UNITY_BATCH_SIZE})
  endif()
endfunction()

function(zudarodi_folder name)
  cmake_parse_arguments(ARG "" "TEST_SHARDS" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB lib_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(lib_sources)
    add_library(zd_${name} STATIC ${lib_sources})
    zudarodi_target_defaults(zd_${name})
    target_link_libraries(zd_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(zd_${name} INTERFACE)
    target_include_directories(zd_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(zd_${name} INTERFACE ${ARG_DEPS})
  endif()

  if(ZUDARODI_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(test_sources)
      zudarodi_test(${name}_tests LABELS ${name} SOURCES ${test_sources} LIBS zd_${name} ${ARG_TEST_DEPS}
                    SHARDS ${ARG_TEST_SHARDS})
    endif()
    file(GLOB test_snippets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cmake)
    foreach(snippet ${test_snippets})
      include(${snippet})
    endforeach()
  endif()

  if(ZUDARODI_TESTS)
    file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    foreach(bench ${bench_sources})
      get_filename_component(bench_name ${bench} NAME_WE)
      add_executable(${bench_name} ${bench})
      zudarodi_target_defaults(${bench_name})
      target_link_libraries(${bench_name} PRIVATE zd_${name} ${ARG_TEST_DEPS} zd_testsupport_bench)
    endforeach()
  endif()
endfunction()

# zudarodi_test_timeout(<ctest name> <seconds>)
# A test's time limit; sanitizer builds run several times slower, so their
# limits are five times longer.
function(zudarodi_test_timeout name seconds)
  if(ZUDARODI_SANITIZE)
    math(EXPR seconds "${seconds} * 5")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
endfunction()

# zudarodi_test(<target> LABELS <labels...> SOURCES <files...> [LIBS <targets...>]
#               [NAME <ctest name>] [ARGS <args...>] [DATA] [NO_GTEST_MAIN] [TIMEOUT s]
#               [SHARDS n] [COST s])
# DATA marks a test that reads the shared test data: its program exits with
# the skip code (tests/support/testdata.h) when data was missing and nothing
# failed, which CTest reports as skipped; a failure is always a failure. A
# program with several entries gets its main() from its first call, so a
# program with a DATA entry is declared by that entry. SHARDS splits a large
# program into n CTest entries <name>_<i>of<n>, each running every n-th test
# (Google Test's sharding), so they run side by side and each stays short.
# COST is the entry's rough run time in seconds: a parallel run starts the
# long entries first, so that none of them is left running alone at the end
# (a fresh build folder has no timings of earlier runs to order by).
function(zudarodi_test target)
  cmake_parse_arguments(ARG "DATA;NO_GTEST_MAIN" "NAME;TIMEOUT;SHARDS;COST" "LABELS;SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT TARGET ${target})
    add_executable(${target} ${ARG_SOURCES})
    zudarodi_target_defaults(${target})
    zudarodi_lean_debug_info(${target})
    zudarodi_unity_test(${target})
    zudarodi_glue_test_options(${target})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zd_testsupport_home>)
    if(ARG_NO_GTEST_MAIN)
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} zd_testsupport GTest::gtest)
    elseif(ARG_DATA)
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} zd_testsupport_data_main GTest::gtest GTest::gmock)
      set_target_properties(${target} PROPERTIES ZUDARODI_DATA_MAIN TRUE)
    else()
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} zd_testsupport GTest::gtest_main GTest::gmock)
    endif()
  elseif(ARG_DATA)
    get_target_property(data_main ${target} ZUDARODI_DATA_MAIN)
    if(NOT data_main)
      message(FATAL_ERROR "${target}: declare the program with its DATA entry first, so that it gets the data main()")
    endif()
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    set(names)
    foreach(i RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${i} - 1")
      set(shard ${ARG_NAME}_${i}of${ARG_SHARDS})
      add_test(NAME ${shard} COMMAND ${target} ${ARG_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_property(TEST ${shard} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${ARG_SHARDS}
                                                              GTEST_SHARD_INDEX=${index})
      list(APPEND names ${shard})
    endforeach()
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${target} ${ARG_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(names ${ARG_NAME})
  endif()
  foreach(name ${names})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    if(ARG_TIMEOUT)
      zudarodi_test_timeout(${name} ${ARG_TIMEOUT})
    endif()
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    if(ARG_DATA)
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  endforeach()
endfunction()

# zudarodi_m68k_rom(<target> <source.s> [LINKER_SCRIPT <file>] [DEPENDS <file>...])
# Assembles a self-made 68000 test program into <binary dir>/<target>.bin with
# the Debian cross binutils; tests find it through ZUDARODI_TEST_ROM_DIR. The
# programs' shared start-up (tests/support/rom_start.inc) is on the include path.
find_program(M68K_AS m68k-linux-gnu-as)
find_program(M68K_LD m68k-linux-gnu-ld)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy)
function(zudarodi_m68k_rom target source)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "DEPENDS" ${ARGN})
  if(NOT M68K_AS OR NOT M68K_LD OR NOT M68K_OBJCOPY)
    message(FATAL_ERROR "m68k-linux-gnu binutils are missing; run tools/setup.sh")
  endif()
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}.o)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${target}.bin)
  if(ARG_LINKER_SCRIPT)
    set(ld_args -T ${ARG_LINKER_SCRIPT})
  else()
    set(ld_args -Ttext=0 --no-warn-rwx-segments)
  endif()
  # The source's own folder is searched too, so a program can include a
  # sibling it varies (list that sibling under DEPENDS).
  get_filename_component(source_dir ${source} DIRECTORY)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${M68K_AS} -m68000 --register-prefix-optional -I ${PROJECT_SOURCE_DIR}/tests/support -I ${source_dir}
            -o ${obj} ${source}
    COMMAND ${M68K_LD} ${ld_args} -o ${elf} ${obj}
    COMMAND ${M68K_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/tests/support/rom_start.inc ${ARG_LINKER_SCRIPT} ${ARG_DEPENDS}
    COMMENT "Assembling 68000 test program ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${bin})
endfunction()

# zudarodi_sh2_program(<target> <source.s> [ORIGIN <address>] [PAD <bytes>])
# Assembles a self-made SH-2 test program into <binary dir>/<target>.bin,
# big-endian, linked at ORIGIN (default 0) and padded with zeros to PAD bytes
# if given. --big and -EB are required: the assembler's default output is
# little-endian.
find_program(SH2_AS sh4-linux-gnu-as)
find_program(SH2_LD sh4-linux-gnu-ld)
find_program(SH2_OBJCOPY sh4-linux-gnu-objcopy)
function(zudarodi_sh2_program target source)
  cmake_parse_arguments(ARG "" "ORIGIN;PAD" "" ${ARGN})
  if(NOT SH2_AS OR NOT SH2_LD OR NOT SH2_OBJCOPY)
    message(FATAL_ERROR "sh4-linux-gnu binutils are missing; run tools/setup.sh")
  endif()
  if(NOT ARG_ORIGIN)
    set(ARG_ORIGIN 0)
  endif()
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}.o)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${target}.bin)
  set(pad_args)
  if(ARG_PAD)
    # objcopy pads up to an address, not a size.
    math(EXPR pad_end "${ARG_ORIGIN} + ${ARG_PAD}" OUTPUT_FORMAT HEXADECIMAL)
    set(pad_args --pad-to=${pad_end})
  endif()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${SH2_AS} --isa=sh2 --big -o ${obj} ${source}
    COMMAND ${SH2_LD} -EB -Ttext=${ARG_ORIGIN} -e ${ARG_ORIGIN} --no-warn-rwx-segments -o ${elf} ${obj}
    COMMAND ${SH2_OBJCOPY} -O binary ${pad_args} ${elf} ${bin}
    DEPENDS ${source}
    COMMENT "Assembling SH-2 test program ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${bin})
endfunction()

# zudarodi_expect_run(<ctest name> LABELS <labels...> STATUS <n> [STDOUT <regex>]
#                     [STDERR <regex>] COMMAND <program target> <args...>)
# A whole run of a program built here that must end with exit status <n> and
# print what the expressions match (tests/support/expect_run.cmake).
function(zudarodi_expect_run name)
  cmake_parse_arguments(ARG "" "STATUS;STDOUT;STDERR" "LABELS;COMMAND" ${ARGN})
  list(POP_FRONT ARG_COMMAND program)
  list(PREPEND ARG_COMMAND "$<TARGET_FILE:${program}>")
  string(REPLACE ";" "|" joined "${ARG_COMMAND}")
  set(checks)
  if(DEFINED ARG_STDOUT)
    list(APPEND checks "-DSTDOUT=${ARG_STDOUT}")
  endif()
  if(DEFINED ARG_STDERR)
    list(APPEND checks "-DSTDERR=${ARG_STDERR}")
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${joined}" -DSTATUS=${ARG_STATUS} ${checks}
                   -P ${PROJECT_SOURCE_DIR}/tests/support/expect_run.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# zudarodi_exclude_tests(<program> <test sources...>)
# Takes tests out of a folder's test program that a program of their own
# already runs, so that every test is registered once.
function(zudarodi_exclude_tests program)
  get_target_property(sources ${program} SOURCES)
  list(REMOVE_ITEM sources ${ARGN})
  set_target_properties(${program} PROPERTIES SOURCES "${sources}")
endfunction()
