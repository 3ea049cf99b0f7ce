# The self-made program the debugger's tests stop and step.
zudarodi_m68k_rom(debugger_rom_loop ${CMAKE_CURRENT_LIST_DIR}/roms/loop.s)
add_dependencies(debugger_tests debugger_rom_loop)
target_compile_definitions(debugger_tests PRIVATE ZUDARODI_DEBUGGER_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
zudarodi_m68k_rom(debugger_rom_vdp ${CMAKE_CURRENT_LIST_DIR}/roms/vdp.s)
add_dependencies(debugger_tests debugger_rom_vdp)
zudarodi_m68k_rom(debugger_rom_z80_store ${CMAKE_CURRENT_LIST_DIR}/roms/z80_store.s)
add_dependencies(debugger_tests debugger_rom_z80_store)
# The Mega-CD's test boot ROM and a mode 1 cartridge that starts the sub CPU.
add_dependencies(debugger_tests mcd_program_mcd_test_boot_rom_us mcd_program_cart_mode1)
target_compile_definitions(debugger_tests PRIVATE
                           ZUDARODI_DEBUGGER_MCD_BOOT_ROM="${CMAKE_BINARY_DIR}/addons/mcd/mcd_test_boot_rom_us.bin"
                           ZUDARODI_DEBUGGER_MCD_CART="${CMAKE_BINARY_DIR}/addons/mcd/programs/cart_mode1.bin")
zudarodi_m68k_rom(debugger_rom_nametable ${CMAKE_CURRENT_LIST_DIR}/roms/nametable.s)
add_dependencies(debugger_tests debugger_rom_nametable)
zudarodi_m68k_rom(debugger_rom_scene ${CMAKE_CURRENT_LIST_DIR}/roms/scene.s)
add_dependencies(debugger_tests debugger_rom_scene)
zudarodi_m68k_rom(debugger_rom_sprites ${CMAKE_CURRENT_LIST_DIR}/roms/sprites.s)
add_dependencies(debugger_tests debugger_rom_sprites)
# A self-made disc for the Mega CD tab, written by the project's script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(debugger_tests PRIVATE ZUDARODI_PYTHON="${Python3_EXECUTABLE}"
                           ZUDARODI_MAKE_TEST_DISCS="${PROJECT_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py")
zudarodi_m68k_rom(debugger_rom_vint ${CMAKE_CURRENT_LIST_DIR}/roms/vint.s)
add_dependencies(debugger_tests debugger_rom_vint)
