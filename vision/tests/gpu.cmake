# The pass tests on the real renderers: the same sources (tests/passes) in one
# program per backend, each program with one renderer (its init compiles
# every text, or builds every pipeline, once), checked against the CPU
# reference. They fail, never skip, when a context or device cannot start.
if(ZUDARODI_HAVE_SDL3)
  file(GLOB _zd_pass_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/passes/*_test.cpp)
  set(_zd_pass_support ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/pass_harness.cpp)
  zudarodi_test(vision_opengl_tests LABELS vision COST 35
                SOURCES ${_zd_pass_tests} ${_zd_pass_support} ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/pass_harness_opengl.cpp
                LIBS zd_render zd_vision_reference TIMEOUT 600)
  zudarodi_test(vision_vulkan_tests LABELS vision COST 60
                SOURCES ${_zd_pass_tests} ${_zd_pass_support} ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/pass_harness_vulkan.cpp
                LIBS zd_render zd_vision_reference TIMEOUT 600)
  # The profile counts the passes each frame runs. Vulkan on lavapipe with
  # the validation layer: any "Validation Error" fails.
  set_tests_properties(vision_opengl_tests PROPERTIES ENVIRONMENT "GENESIS_SHADER_PROFILE=1")
  set_tests_properties(vision_vulkan_tests PROPERTIES
    ENVIRONMENT "GENESIS_SHADER_PROFILE=1;VK_DRIVER_FILES=${ZUDARODI_LAVAPIPE_ICD};VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
    FAIL_REGULAR_EXPRESSION "Validation Error")
endif()
