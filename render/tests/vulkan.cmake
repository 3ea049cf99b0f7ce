# The Vulkan context and renderer on Mesa's lavapipe under the test display,
# with the Khronos validation layer on: any "Validation Error" fails the test.
if(ZUDARODI_HAVE_SDL3)
  file(GLOB _zd_lavapipe_icd /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
  if(NOT _zd_lavapipe_icd)
    message(FATAL_ERROR "Mesa's lavapipe Vulkan driver is missing: run tools/setup.sh")
  endif()
  list(GET _zd_lavapipe_icd 0 _zd_lavapipe_first)
  # Also for the render probe's tests, configured later.
  set(ZUDARODI_LAVAPIPE_ICD ${_zd_lavapipe_first} CACHE INTERNAL "Mesa lavapipe manifest for Vulkan tests")
  file(GLOB _zd_vulkan_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/vulkan/*_test.cpp)
  zudarodi_test(render_vulkan_tests LABELS render SOURCES ${_zd_vulkan_tests} LIBS zd_render zd_vision_reference TIMEOUT 900
                COST 70)
  set_tests_properties(render_vulkan_tests PROPERTIES
    ENVIRONMENT "VK_DRIVER_FILES=${ZUDARODI_LAVAPIPE_ICD};VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
    FAIL_REGULAR_EXPRESSION "Validation Error")
endif()
