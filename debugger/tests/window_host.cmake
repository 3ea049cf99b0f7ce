# The separate debugger window on the virtual display with Mesa's software
# OpenGL (a program of its own: the folder's tests run without a display).
zudarodi_test(debugger_window_host_tests LABELS xvfb debugger
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_xvfb.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_x11.cpp LIBS zd_debugger zd_app zd_testsupport X11)
set_tests_properties(debugger_window_host_tests PROPERTIES ENVIRONMENT
                     "LIBGL_ALWAYS_SOFTWARE=1;SDL_AUDIO_DRIVER=dummy;ZUDARODI_WINDOW_HOST_SHOT=${CMAKE_CURRENT_BINARY_DIR}/window-host.ppm")
# Xlib's macros (None, Bool, Status...) must not reach the other sources.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_x11.cpp PROPERTIES
                            SKIP_UNITY_BUILD_INCLUSION ON)
