# The cheat platform on a running console, over the shared homebrew ROMs: its
# own program so that it reports skipped when the ROMs are missing.
zudarodi_test(cheat_homebrew_tests NAME cheats_homebrew LABELS state
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/cheat_homebrew.cpp LIBS zd_state DATA)
