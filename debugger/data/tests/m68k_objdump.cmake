# The 68000 disassembler against the cross binutils' objdump (from
# tools/setup.sh; a missing tool is a configure error, not a skip).
find_program(M68K_OBJDUMP m68k-linux-gnu-objdump)
if(NOT M68K_OBJDUMP)
  message(FATAL_ERROR "m68k-linux-gnu binutils are missing; run tools/setup.sh")
endif()
zudarodi_test(m68k_disassembler_objdump NAME m68k_disassembler_objdump LABELS debugger_data
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/m68k_objdump_check.cpp LIBS zd_debugger_data)
target_compile_definitions(m68k_disassembler_objdump PRIVATE M68K_OBJDUMP="${M68K_OBJDUMP}")
