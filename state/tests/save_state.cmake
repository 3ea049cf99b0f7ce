# The save-state tests as their own program (and not in the folder's), linked
# with the save-state sources' objects whole (save_state_objects, state/'s
# CMakeLists.txt).
file(GLOB save_state_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/state_*_test.cpp)
zudarodi_test(save_state_tests NAME save_state_tests LABELS state save_state
              SOURCES ${save_state_test_sources}
              LIBS save_state_objects zd_session zd_media zd_config TIMEOUT 600 COST 30)
zudarodi_exclude_tests(state_tests ${save_state_test_sources})
# The console round trips run the self-made console programs.
foreach(program interrupts z80_handshake ym_timer fifo_stall)
  add_dependencies(save_state_tests console_rom_${program})
endforeach()
target_compile_definitions(save_state_tests PRIVATE ZUDARODI_CONSOLE_ROM_DIR="${CMAKE_BINARY_DIR}/machine")
# The same guard on every public ROM (slow; skipped without the test data).
zudarodi_test(save_state_rom_roundtrip NAME save_state_rom_roundtrip LABELS state save_state slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/state_roundtrip_roms.cpp
              LIBS save_state_objects zd_session zd_media zd_config DATA TIMEOUT 1500 COST 65)
# The headless runner's --load-state and --save-state.
add_test(NAME headless_save_state
         COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:zudarodi-headless>
                 -DROM=${CMAKE_BINARY_DIR}/machine/console_rom_ym_timer.bin -DWORK=${CMAKE_CURRENT_BINARY_DIR}/headless_state
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/headless_state.cmake)
set_tests_properties(headless_save_state PROPERTIES LABELS "state;save_state;tools")
target_compile_definitions(save_state_tests PRIVATE ZUDARODI_STATE_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
# The self-made program that keeps DMA, the FIFO, the Z80 and an EEPROM busy
# for the states taken inside a line.
zudarodi_m68k_rom(state_rom_stress ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/state_stress.s)
# States taken inside a line on the self-made program, as a cartridge, under
# lock-on and as an SVP cartridge (slow: frames run after every state).
zudarodi_test(save_state_midline NAME save_state_midline LABELS state save_state slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/midline_states.cpp
              LIBS save_state_objects zd_session zd_media zd_config TIMEOUT 1500 COST 65)
add_dependencies(save_state_midline state_rom_stress)
target_compile_definitions(save_state_midline PRIVATE ZUDARODI_STATE_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(save_state_tests state_rom_stress)
target_compile_definitions(save_state_tests PRIVATE ZUDARODI_STATE_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
