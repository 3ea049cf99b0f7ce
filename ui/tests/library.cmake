# The Library's tests: its model, previews and ROM facts without a context,
# and its page, detail pane and rail in null mode. They link the console for
# its Auto-state thumbnail reader and write their own fixtures.
if(TARGET zd_ui)
  file(GLOB _zd_library_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/*_test.cpp)
  zudarodi_test(library_tests LABELS pages SOURCES ${_zd_library_tests} ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_harness.cpp
                LIBS zd_ui zd_session zd_testsupport_archives)
  set_tests_properties(library_tests PROPERTIES ENVIRONMENT "SDL_VIDEO_DRIVER=dummy;SDL_AUDIO_DRIVER=dummy")
endif()
