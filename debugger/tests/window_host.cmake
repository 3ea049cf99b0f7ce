# The separate debugger window on the virtual display with Mesa's software
# OpenGL (a program of its own: the folder's tests run without a display),
# and the panel's breakpoints stopping a game in the real shell's window on
# both renderers (Vulkan on lavapipe with the validation layer).
zudarodi_test(debugger_window_host_tests LABELS xvfb debugger
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_xvfb.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_x11.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/tests/breakpoint_window_xvfb.cpp
              LIBS zd_debugger zd_app zd_testsupport X11)
add_dependencies(debugger_window_host_tests debugger_rom_loop)
target_compile_definitions(debugger_window_host_tests PRIVATE ZUDARODI_DEBUGGER_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
file(GLOB _zd_window_host_lavapipe /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
list(GET _zd_window_host_lavapipe 0 _zd_window_host_lavapipe)
set_tests_properties(debugger_window_host_tests PROPERTIES FAIL_REGULAR_EXPRESSION "Validation Error" ENVIRONMENT
                     "LIBGL_ALWAYS_SOFTWARE=1;SDL_AUDIO_DRIVER=dummy;ZUDARODI_WINDOW_HOST_SHOT=${CMAKE_CURRENT_BINARY_DIR}/window-host.ppm;VK_DRIVER_FILES=${_zd_window_host_lavapipe};VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation")
# Xlib's macros (None, Bool, Status...) must not reach the other sources.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/window_host_x11.cpp PROPERTIES
                            SKIP_UNITY_BUILD_INCLUSION ON)
