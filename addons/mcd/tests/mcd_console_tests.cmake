# The board's sound, pictures and save states through the whole console, each
# its own program: they boot discs for minutes of CPU and run beside the rest.
set(_mcd_console_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/mcd_disc_av_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/mcd_state_test.cpp)
zudarodi_exclude_tests(mcd_tests ${_mcd_console_tests})
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(_mcd_source ${_mcd_console_tests})
  get_filename_component(_mcd_test ${_mcd_source} NAME_WE)
  string(REPLACE "_test" "_tests" _mcd_test ${_mcd_test})
  zudarodi_test(${_mcd_test} NAME ${_mcd_test} LABELS mcd SOURCES ${_mcd_source} LIBS zd_session zd_mcd zd_state TIMEOUT 900)
  target_compile_definitions(${_mcd_test} PRIVATE ZUDARODI_MCD_PROGRAM_DIR="${CMAKE_CURRENT_BINARY_DIR}/programs"
                             ZUDARODI_MCD_BOOT_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                             ZUDARODI_PYTHON="${Python3_EXECUTABLE}"
                             ZUDARODI_MAKE_TEST_DISCS="${CMAKE_CURRENT_SOURCE_DIR}/tests/make_test_discs.py")
  set_tests_properties(${_mcd_test} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  # Rough run times, so that a parallel run starts them early.
  if(_mcd_test STREQUAL "mcd_state_tests")
    set_tests_properties(${_mcd_test} PROPERTIES COST 100)
  else()
    set_tests_properties(${_mcd_test} PROPERTIES COST 25)
  endif()
  foreach(_mcd_p audio_sub asic_main asic_sub disc_main disc_sub reads_main reads_sub cart_mode1 main_handover
               hostread_main hostread_sub mcd_test_boot_rom_us)
    add_dependencies(${_mcd_test} mcd_program_${_mcd_p})
  endforeach()
endforeach()
