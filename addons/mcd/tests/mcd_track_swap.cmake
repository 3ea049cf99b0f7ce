# A running program whose audio track file becomes a FIFO after the mount
# (mcd_track_swap.py): the actions tool runs the desktop program's shell,
# which is configured after this folder, so it is named by its target.
if(ZUDARODI_HAVE_SDL3 AND ZUDARODI_HAVE_IMGUI)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME mcd_track_fifo_swap
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/mcd_track_swap.py
                   $<TARGET_FILE:zudarodi-actions> ${CMAKE_CURRENT_BINARY_DIR}/mcd_test_boot_rom_us.bin
                   ${CMAKE_CURRENT_BINARY_DIR}/programs/audio_sub.bin
                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_test_discs.py ${CMAKE_CURRENT_BINARY_DIR}/track_swap)
  set_tests_properties(mcd_track_fifo_swap PROPERTIES LABELS mcd SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
