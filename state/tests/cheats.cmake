# The cheat and RAM search tests as their own programs, so that they build and
# run while other parts of the state folder are being edited. The console
# tests read the shared homebrew ROMs and report skipped without them.
file(GLOB cheat_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/ram_search_*_test.cpp)
list(FILTER cheat_test_sources EXCLUDE REGEX "cheat_console_test\\.cpp$")
zudarodi_test(cheat_tests NAME cheats LABELS state cheats SOURCES ${cheat_test_sources} LIBS zd_state)
zudarodi_test(cheat_console_tests NAME cheats_console LABELS state cheats
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_console_test.cpp LIBS zd_state DATA)
