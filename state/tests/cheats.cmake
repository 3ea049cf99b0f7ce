# The cheat and RAM search tests as their own program, so that they build and
# run while other parts of the state folder are being edited.
file(GLOB cheat_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/ram_search_*_test.cpp)
zudarodi_test(cheat_tests NAME cheats LABELS state cheats SOURCES ${cheat_test_sources} LIBS zd_state DATA)
