# The cheat and RAM search tests as their own program (and not in the
# folder's), so that they build and report on their own while other state code
# is mid-edit; the homebrew checks apart, so that they report skipped when the
# ROMs are missing.
file(GLOB cheat_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/ram_search_*_test.cpp)
zudarodi_test(cheat_tests NAME cheats LABELS state SOURCES ${cheat_test_sources} LIBS zd_session)
zudarodi_exclude_tests(state_tests ${cheat_test_sources})
zudarodi_test(cheat_homebrew_tests NAME cheats_homebrew LABELS state
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_homebrew.cpp LIBS zd_session DATA)
