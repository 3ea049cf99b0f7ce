# End to end: a self-made SVP cartridge (68000 and SSP1601 programs) runs in
# the whole console. Links the machine library, so it is its own program.
zudarodi_m68k_rom(svp_rom_host ${CMAKE_CURRENT_SOURCE_DIR}/tests/svp_roms/svp_host.s)
zudarodi_test(svp_console_tests NAME svp_console LABELS media
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/svp_roms/svp_console_test.cpp LIBS zd_machine zd_media)
add_dependencies(svp_console_tests svp_rom_host)
target_compile_definitions(svp_console_tests PRIVATE SVP_HOST_ROM="${CMAKE_CURRENT_BINARY_DIR}/svp_rom_host.bin")
