# The config tests read their fixture files from the source folder (not from
# __FILE__, which a compiler cache may leave relative to another folder).
target_compile_definitions(config_tests PRIVATE ZUDARODI_CONFIG_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
