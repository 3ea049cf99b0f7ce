# The panels' tests (debugger/panels/tests): the interface in its null mode
# over SDL's dummy video driver, with the harness's item records.
if(TARGET zd_ui)
  file(GLOB _zd_debugger_panel_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debugger/panels/tests/*_test.cpp)
  if(_zd_debugger_panel_tests)
    zudarodi_test(debugger_panels_tests LABELS debugger SOURCES ${_zd_debugger_panel_tests}
                  ${PROJECT_SOURCE_DIR}/ui/tests/ui_harness.cpp LIBS zd_ui)
    set_tests_properties(debugger_panels_tests PROPERTIES ENVIRONMENT "SDL_VIDEO_DRIVER=dummy;SDL_AUDIO_DRIVER=dummy")
  endif()
endif()
