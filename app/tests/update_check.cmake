# The update check's tests start a local HTTPS server (Python's ssl module)
# with a self-signed certificate made by openssl.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZUDARODI_OPENSSL_PROGRAM openssl REQUIRED)
set(_zd_update_defs ZUDARODI_PYTHON="${Python3_EXECUTABLE}" ZUDARODI_OPENSSL="${ZUDARODI_OPENSSL_PROGRAM}"
    ZUDARODI_TLS_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/tls_manifest_server.py")
if(TARGET app_tests)
  target_compile_definitions(app_tests PRIVATE ${_zd_update_defs})
endif()
# Under ThreadSanitizer the check's group runs as a program of its own, so
# the sanitizer build needs only the checker and the settings library.
if(ZUDARODI_TSAN)
  zudarodi_test(update_checker_tsan LABELS app
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/update_checker_test.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/update_checker.cpp
                LIBS zd_config CURL::libcurl nlohmann_json::nlohmann_json)
  target_compile_definitions(update_checker_tsan PRIVATE ${_zd_update_defs})
endif()
