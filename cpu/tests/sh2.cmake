# SH-2 checks beside the core tests: the census of the opcode tables against
# the cross disassembler, and the self-made SH-2 programs the tests run.
find_program(SH4_OBJDUMP sh4-linux-gnu-objdump)
if(NOT SH4_OBJDUMP)
  message(FATAL_ERROR "sh4-linux-gnu binutils are missing; run tools/setup.sh")
endif()
zudarodi_test(sh2_opcode_census NAME sh2_opcode_census LABELS cpu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sh2_census.cpp LIBS zd_cpu)
target_compile_definitions(sh2_opcode_census PRIVATE SH2_OBJDUMP="${SH4_OBJDUMP}")

# The SH-2 cases of the folder's test binary under a name of their own, so
# that `ctest -L cpu -R sh2` runs them.
zudarodi_test(cpu_tests NAME sh2_core LABELS cpu ARGS --gtest_filter=Sh2*)

# Self-made SH-2 programs that the equivalence tests run.
foreach(program work_mix bench_mix code_writes slot_mix)
  zudarodi_sh2_program(sh2_program_${program} ${CMAKE_CURRENT_LIST_DIR}/sh2_programs/${program}.s)
  add_dependencies(cpu_tests sh2_program_${program})
endforeach()
zudarodi_sh2_program(sh2_program_poll_mix ${CMAKE_CURRENT_LIST_DIR}/sh2_programs/poll_mix.s ORIGIN 0 PAD 256)
add_dependencies(cpu_tests sh2_program_poll_mix)
target_compile_definitions(cpu_tests PRIVATE SH2_PROGRAM_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The public single-instruction vectors of the SH-4, cut to the encodings the
# SH-2 shares, run through the step.
zudarodi_test(sh2_sh4_vectors NAME sh2_sh4_vectors LABELS cpu DATA TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sh2_sh4_vectors.cpp LIBS zd_cpu)
