# The panel over a running game in the real program, both renderers (the
# program's folder comes later: its target is named, not tested).
if(TARGET zd_ui)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB _zd_panel_lavapipe /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
  list(GET _zd_panel_lavapipe 0 _zd_panel_lavapipe)
  set(_zd_panel_rom ${PROJECT_SOURCE_DIR}/../shared/testdata/roms/miniplanets.bin)
  if(DEFINED ENV{ZUDARODI_TESTDATA})
    set(_zd_panel_rom $ENV{ZUDARODI_TESTDATA}/roms/miniplanets.bin)
  endif()
  add_test(NAME debugger_panel_over_game
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/debugger/panels/tests/floating_panel_run.py
                   --app $<TARGET_FILE:zudarodi> --rom ${_zd_panel_rom} --lavapipe ${_zd_panel_lavapipe}
                   --work ${CMAKE_CURRENT_BINARY_DIR}/panel-over-game)
  set_tests_properties(debugger_panel_over_game PROPERTIES LABELS "xvfb;debugger" TIMEOUT 600 COST 25
                       FAIL_REGULAR_EXPRESSION "Validation Error" SKIP_REGULAR_EXPRESSION "^skipped:")
endif()
