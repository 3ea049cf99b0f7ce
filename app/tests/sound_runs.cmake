# The second proof: the sound the window plays is the console's, sample for
# sample, captured through SDL's disk audio driver.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_zd_sound_roms ${PROJECT_SOURCE_DIR}/../shared/testdata/roms)
if(DEFINED ENV{ZUDARODI_TESTDATA})
  set(_zd_sound_roms $ENV{ZUDARODI_TESTDATA}/roms)
endif()
# An instrumented build cannot keep the device fed at real time, so the
# stretch breaks whatever the sound: no sanitizer build runs this proof.
if(NOT ZUDARODI_SANITIZE)
  add_test(NAME app_sound_miniplanets
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/sound_proof.py
                   --app $<TARGET_FILE:zudarodi> --headless $<TARGET_FILE:zudarodi-headless>
                   --rom ${_zd_sound_roms}/miniplanets.bin --frames 600 --work ${CMAKE_CURRENT_BINARY_DIR}/sound/miniplanets)
  # Alone: a pass stalled past the 64 ms priming by a busy machine starves the
  # device, and the silence SDL plays then breaks the stretch.
  set_tests_properties(app_sound_miniplanets PROPERTIES LABELS app TIMEOUT 240 RUN_SERIAL TRUE
                       SKIP_REGULAR_EXPRESSION "^skipped:")
endif()
