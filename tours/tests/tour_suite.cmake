# The interface's end-to-end suite (tour_suite.py says what each entry
# checks): the screenshot tour over every staged surface on OpenGL, cut by
# page family into entries that run side by side, a narrow-window drawer
# entry run twice for identical images, Vulkan and Japanese entries, and the
# keyboard and gamepad tour.
# Each entry starts the program once under its own display; the pictures
# land in build/tours/screens/<entry>/. COST makes them start first: they
# are the longest tests of the interface.
if(ZUDARODI_HAVE_SDL3 AND ZUDARODI_HAVE_IMGUI)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_zd_suite_costs keyboard 100 gl-play 90 gl-tools 80 gl-pages 70 gl-debugger 65 vulkan 60 japanese 40
      gl-nav-narrow 20)
  while(_zd_suite_costs)
    list(POP_FRONT _zd_suite_costs _zd_entry _zd_cost)
    add_test(NAME tours_suite_${_zd_entry}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/tour_suite.py $<TARGET_FILE:zudarodi>
                     ${CMAKE_CURRENT_BINARY_DIR}/suite ${CMAKE_CURRENT_BINARY_DIR}/screens
                     ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_matrix.json ${_zd_entry})
    set_tests_properties(tours_suite_${_zd_entry} PROPERTIES LABELS "tours;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 600
                         COST ${_zd_cost})
  endwhile()
endif()
