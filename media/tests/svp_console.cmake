# End to end: a self-made SVP cartridge (68000 and SSP1601 programs) runs in
# the whole console. Links the machine library, so it is its own program.
zudarodi_m68k_rom(svp_rom_host ${CMAKE_CURRENT_SOURCE_DIR}/tests/svp_roms/svp_host.s)
zudarodi_m68k_rom(svp_rom_unknown ${CMAKE_CURRENT_SOURCE_DIR}/tests/svp_roms/svp_unknown.s)
zudarodi_test(svp_console_tests NAME svp_console LABELS media
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/svp_roms/svp_console_test.cpp LIBS zd_session zd_media)
add_dependencies(svp_console_tests svp_rom_host svp_rom_unknown)
target_compile_definitions(svp_console_tests PRIVATE SVP_HOST_ROM="${CMAKE_CURRENT_BINARY_DIR}/svp_rom_host.bin"
                                                     SVP_UNKNOWN_ROM="${CMAKE_CURRENT_BINARY_DIR}/svp_rom_unknown.bin")

# The headless runner refuses an unknown Virtua Racing dump with the console's message.
zudarodi_expect_run(svp_headless_unknown_dump LABELS media STATUS 1 STDERR "^error: cannot load "
                    STDOUT "Error: Unsupported Virtua Racing/SVP ROM metadata \\(size: 1024, SHA-1: [0-9a-f]+\\)"
                    COMMAND zudarodi-headless --rom ${CMAKE_CURRENT_BINARY_DIR}/svp_rom_unknown.bin --frames 1)
