# Whole program runs of the screenshot tour, each under its own virtual
# display (tour_runs.py says what each case checks).
if(ZUDARODI_HAVE_SDL3 AND ZUDARODI_HAVE_IMGUI)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(_zd_case dump dump-vulkan deterministic auto fail-surface fail-dump fail-settle fail-identity)
    add_test(NAME tours_run_${_zd_case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/tour_runs.py $<TARGET_FILE:zudarodi>
                     ${CMAKE_CURRENT_BINARY_DIR}/runs ${_zd_case})
    set_tests_properties(tours_run_${_zd_case} PROPERTIES LABELS "tours;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 240)
  endforeach()
endif()
