# The Mega-CD with the 32X on top: a self-made disc booted by the project's
# test boot ROM, whose main program releases the SH-2s that run self-made
# boot ROM stand-ins. Its own program: it boots discs for a while of CPU.
zudarodi_m68k_rom(session_pair_main ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/pair_main.s)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
zudarodi_test(mcd_mars_pair_tests NAME mcd_mars_pair LABELS session mcd mars
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/mcd_mars_pair.cpp LIBS zd_session TIMEOUT 900 COST 60)
add_dependencies(mcd_mars_pair_tests session_pair_main mcd_program_audio_sub mcd_program_mcd_test_boot_rom_us
                 mars_sh2_console_master mars_sh2_console_slave mars_rom_cart mars_rom_scene)
target_compile_definitions(mcd_mars_pair_tests PRIVATE
                           ZUDARODI_PAIR_MAIN="${CMAKE_CURRENT_BINARY_DIR}/session_pair_main.bin"
                           ZUDARODI_MCD_PROGRAM_DIR="${CMAKE_BINARY_DIR}/addons/mcd/programs"
                           ZUDARODI_MCD_BOOT_ROM_DIR="${CMAKE_BINARY_DIR}/addons/mcd"
                           ZUDARODI_MARS_DIR="${CMAKE_BINARY_DIR}/addons/mars"
                           ZUDARODI_PYTHON="${Python3_EXECUTABLE}"
                           ZUDARODI_MAKE_TEST_DISCS="${PROJECT_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py")

