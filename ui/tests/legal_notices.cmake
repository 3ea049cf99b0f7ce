# The notices test reads the titles the build registered and the link items
# no registration covers (cmake/notices.cmake writes both at configure time).
if(TARGET ui_tests)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/legal_notices_test.cpp PROPERTIES
    COMPILE_DEFINITIONS "ZUDARODI_NOTICES_DIR=\"${ZUDARODI_NOTICES_DIR}\";ZUDARODI_NOTICE_FIXTURES=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/notices_fixtures\"")
endif()
