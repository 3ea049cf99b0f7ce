# The rewind tests as their own program (and not in the folder's), built from
# the rewind sources and the slot-file library alone, so it does not wait on
# the console libraries and builds quickly under the thread sanitizer.
file(GLOB rewind_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/rewind_*_test.cpp)
file(GLOB rewind_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/rewind*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/host_memory*.cpp)
zudarodi_test(rewind_tests LABELS state rewind
              SOURCES ${rewind_test_sources} ${rewind_sources}
                      ${CMAKE_CURRENT_SOURCE_DIR}/state_stream.cpp
              LIBS zd_state_formats zd_media zd_config PkgConfig::LZ4 ZLIB::ZLIB Threads::Threads)
zudarodi_exclude_tests(state_tests ${rewind_test_sources})

# The same replay against the real console over a homebrew game from the
# shared test data.
zudarodi_test(rewind_homebrew_tests NAME rewind_homebrew LABELS state slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/rewind_replay_test.cpp LIBS zd_session DATA TIMEOUT 600)
target_compile_definitions(rewind_homebrew_tests PRIVATE ZUDARODI_REWIND_WITH_CONSOLE=1)
