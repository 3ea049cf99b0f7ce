# The VDP decoders against the console's own picture of a self-made program.
zudarodi_m68k_rom(debugger_data_rom_vdp_assets ${CMAKE_CURRENT_LIST_DIR}/roms/vdp_assets.s)
add_dependencies(debugger_data_tests debugger_data_rom_vdp_assets)
target_compile_definitions(debugger_data_tests PRIVATE ZUDARODI_DEBUGGER_DATA_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
