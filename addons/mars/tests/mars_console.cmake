# A self-made 68000 program whose picture the 32X picture is merged into.
zudarodi_m68k_rom(mars_rom_scene ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_scene.s)
add_dependencies(mars_tests mars_rom_scene)
target_compile_definitions(mars_tests PRIVATE ZUDARODI_TEST_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
