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

# Whole runs of the program (the test command's virtual display). Without a
# manifest address the program never asks and never holds the game; with
# one on the local machine, the automatic check saves its time once a day.
if(TARGET app_tests)
  set(_zd_update_rom ${CMAKE_CURRENT_BINARY_DIR}/app_rom_ram_counter.bin)
  if(ZUDARODI_UPDATE_MANIFEST_URL STREQUAL "")
    # The game must reach its third frame (the render dump quits there): a
    # held game never would. A fixed time would count frames on a busy machine.
    zudarodi_program_run(update_without_address ARGS ${_zd_update_rom} ENVS GENESIS_RENDER_DUMP=3:@CONFIG@/shot.ppm
                         INI "[updates]\\nconsent = unasked\\n"
                         EXPECT "\nEmulation stopped after [1-9][0-9]* frames\n"
                         FILE @CONFIG@/config.ini FILE_REGEX "consent = unasked\n")
  elseif(ZUDARODI_UPDATE_MANIFEST_URL MATCHES "^https://127\\.0\\.0\\.1:")
    add_test(NAME app_run_update_automatic_check
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zudarodi> -DROM=${_zd_update_rom}
                     -DCONFIG=${CMAKE_CURRENT_BINARY_DIR}/runs/update_automatic_check
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/update_program.cmake)
    set_tests_properties(app_run_update_automatic_check PROPERTIES LABELS app TIMEOUT 150)
  endif()
endif()
