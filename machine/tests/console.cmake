# Self-made 68000 programs that the console tests run, assembled from source.
foreach(program interrupts z80_handshake ym_timer fifo_stall)
  zudarodi_m68k_rom(console_rom_${program} ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/${program}.s)
  add_dependencies(machine_tests console_rom_${program})
endforeach()
target_compile_definitions(machine_tests PRIVATE ZUDARODI_TEST_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The public homebrew ROMs run headless for 600 frames each.
zudarodi_test(console_homebrew_tests NAME console_homebrew LABELS machine slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/homebrew_roms.cpp LIBS zd_machine DATA TIMEOUT 900)
