# The self-made program the debugger's tests stop and step.
zudarodi_m68k_rom(debugger_rom_loop ${CMAKE_CURRENT_LIST_DIR}/roms/loop.s)
add_dependencies(debugger_tests debugger_rom_loop)
target_compile_definitions(debugger_tests PRIVATE ZUDARODI_DEBUGGER_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
zudarodi_m68k_rom(debugger_rom_vdp ${CMAKE_CURRENT_LIST_DIR}/roms/vdp.s)
add_dependencies(debugger_tests debugger_rom_vdp)
zudarodi_m68k_rom(debugger_rom_z80_store ${CMAKE_CURRENT_LIST_DIR}/roms/z80_store.s)
add_dependencies(debugger_tests debugger_rom_z80_store)
