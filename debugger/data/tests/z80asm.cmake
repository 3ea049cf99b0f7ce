# The Z80 disassembler's listing assembled back with z80asm (from
# tools/setup.sh; a missing tool is a configure error, not a skip).
find_program(Z80ASM z80asm)
if(NOT Z80ASM)
  message(FATAL_ERROR "z80asm is missing; run tools/setup.sh")
endif()
target_compile_definitions(debugger_data_tests PRIVATE Z80ASM="${Z80ASM}")
