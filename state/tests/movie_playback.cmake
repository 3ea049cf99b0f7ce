# The pad-checksum program that the frame-exact playback tests run.
zudarodi_m68k_rom(movie_rom_pad_checksum ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/movie_pad_checksum.s)
add_dependencies(state_tests movie_rom_pad_checksum)
target_compile_definitions(state_tests PRIVATE ZUDARODI_MOVIE_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# A homebrew ROM whose attract mode reacts to input, recorded and replayed.
zudarodi_test(movie_homebrew_tests NAME movie_homebrew LABELS state slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/movie_homebrew.cpp LIBS zd_session DATA TIMEOUT 600)
