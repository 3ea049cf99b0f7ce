# The session tests read their golden file from the source folder (not from
# __FILE__, which a compiler cache may leave relative to another folder).
target_compile_definitions(debugger_data_tests PRIVATE
  ZUDARODI_DEBUGGER_DATA_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
