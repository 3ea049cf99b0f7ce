# The self-made program the cheat and RAM search tests run (a word to find,
# a byte counting frames), and the still pictures in PAL and interlace mode
# 3 the screenshot tests take (assembled by picture_runs.cmake).
zudarodi_m68k_rom(app_rom_ram_counter ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/ram_counter.s)
add_dependencies(app_tests app_rom_ram_counter app_picture_programs)
target_compile_definitions(app_tests PRIVATE ZUDARODI_APP_PICTURE_DIR="${CMAKE_CURRENT_BINARY_DIR}/programs")
