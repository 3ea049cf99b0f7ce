# The play pages' tests (ui/pages/tests), in null mode over SDL's dummy
# video driver with the harness's virtual gamepad.
if(TARGET zd_ui)
  file(GLOB _zd_pages_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pages/tests/*_test.cpp)
  if(_zd_pages_tests)
    zudarodi_test(pages_tests LABELS pages SOURCES ${_zd_pages_tests} ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_harness.cpp
                  LIBS zd_ui)
    set_tests_properties(pages_tests PROPERTIES ENVIRONMENT "SDL_VIDEO_DRIVER=dummy;SDL_AUDIO_DRIVER=dummy")
  endif()
endif()
