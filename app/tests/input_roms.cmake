# The self-made 68000 program the input tests run through the shell.
zudarodi_m68k_rom(app_rom_pad_reads ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/pad_reads.s)
add_dependencies(app_tests app_rom_pad_reads)
target_compile_definitions(app_tests PRIVATE ZUDARODI_APP_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
# The headless runner loads a state the QuickSave hotkey wrote.
# (tools/ comes after app/; both are resolved when the build is generated.)
add_dependencies(app_tests zudarodi-headless)
target_compile_definitions(app_tests PRIVATE ZUDARODI_HEADLESS_RUNNER="$<TARGET_FILE:zudarodi-headless>")
# The render probe replays a problem sample the panel saved.
add_dependencies(app_tests zudarodi-render-probe)
target_compile_definitions(app_tests PRIVATE ZUDARODI_RENDER_PROBE="$<TARGET_FILE:zudarodi-render-probe>")
