# The add-on boards' states through the whole console: a program of their
# own (they run boards for minutes of CPU), one CTest entry per test so they
# run side by side.
set(_addon_state_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/mars_console_state_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/addon_golden_states_test.cpp)
zudarodi_exclude_tests(state_tests ${_addon_state_tests})
function(addon_state_test case label)
  cmake_parse_arguments(ARG "" "COST" "" ${ARGN})
  string(REGEX REPLACE "^.*\\." "" name ${case})
  zudarodi_test(addon_state_tests NAME addon_state_${name} LABELS state ${label}
                SOURCES ${_addon_state_tests} LIBS zd_session zd_state ARGS --gtest_filter=${case} TIMEOUT 900
                COST ${ARG_COST})
endfunction()
addon_state_test(MarsConsoleState.MidLineStatesRoundTripAndRunOnAlike mars COST 45)
addon_state_test(MarsConsoleState.MidLineStatesRoundTripAndRunOnAlikeMore mars COST 35)
addon_state_test(MarsConsoleState.MidLineStatesRoundTripAndRunOnAlikeFast32X mars COST 25)
addon_state_test(MarsConsoleState.MidLineStatesRoundTripAndRunOnAlikeFast32XMore mars COST 20)
addon_state_test(MarsConsoleState.RewindHistoryRestoresA32XSession mars)
addon_state_test(MarsConsoleState.DamagedBoardRecordsAreRefusedOrRun mars)
addon_state_test(AddonGoldenStates.MarsStateLoadsSavesBackAndShowsTheBars mars)
addon_state_test(AddonGoldenStates.MegaCdStateLoadsSavesBackAndShowsTheDemo mcd)
foreach(_addon_state_p mars_rom_cart mars_rom_dreq mars_sh2_console_master mars_sh2_console_slave
                       mars_sh2_frame_counter mars_sh2_irq_counter mars_sh2_onchip_probe mars_sh2_bench_draw
                       mars_sh2_pingpong_master mars_sh2_pingpong_slave mars_sh2_dreq_master
                       mars_sh2_pwm_dma_slave mars_sh2_wdt_master)
  add_dependencies(addon_state_tests ${_addon_state_p})
endforeach()
target_compile_definitions(addon_state_tests PRIVATE MARS_SH2_PROGRAM_DIR="${CMAKE_BINARY_DIR}/addons/mars"
                           MARS_CART_ROM_DIR="${CMAKE_BINARY_DIR}/addons/mars"
                           ZUDARODI_STATE_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(addon_state_tests PRIVATE ZUDARODI_PYTHON="${Python3_EXECUTABLE}"
                           ZUDARODI_MAKE_TEST_DISCS="${CMAKE_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py")

# A disc session's state through the headless runner.
add_test(NAME headless_mcd_save_state
         COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:zudarodi-headless>
                 -DBOOT_ROM=${CMAKE_BINARY_DIR}/addons/mcd/mcd_test_boot_rom_us.bin
                 -DPROGRAMS=${CMAKE_BINARY_DIR}/addons/mcd/programs -DPYTHON=${Python3_EXECUTABLE}
                 -DMAKE_DISCS=${CMAKE_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/headless_mcd_state
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/mcd_headless_state.cmake)
set_tests_properties(headless_mcd_save_state PROPERTIES LABELS "state;mcd;tools")
