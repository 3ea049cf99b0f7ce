# The program's answers to the command line before the desktop shell exists:
# exit status, standard output and standard error of whole runs.
function(zudarodi_cli_case name expected_status)
  cmake_parse_arguments(ARG "" "STDOUT_FILE;STDERR" "ARGS" ${ARGN})
  string(REPLACE ";" "|" joined_args "${ARG_ARGS}")
  add_test(NAME cli_${name}
           COMMAND ${CMAKE_COMMAND}
                   -DEXE=$<TARGET_FILE:zudarodi>
                   "-DARGS=${joined_args}"
                   -DEXPECTED_STATUS=${expected_status}
                   -DSTDOUT_FILE=${ARG_STDOUT_FILE}
                   "-DEXPECTED_STDERR=${ARG_STDERR}"
                   -DVERSION=${PROJECT_VERSION}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/run_cli.cmake)
  set_tests_properties(cli_${name} PROPERTIES LABELS "config;app")
endfunction()

set(usage ${CMAKE_CURRENT_SOURCE_DIR}/tests/usage.txt)
zudarodi_cli_case(help 0 ARGS --help STDOUT_FILE ${usage})
zudarodi_cli_case(help_before_error 0 ARGS --help --scale 99 STDOUT_FILE ${usage})
zudarodi_cli_case(help_short_ends_parsing 0 ARGS -h a.bin b.bin STDOUT_FILE ${usage})
zudarodi_cli_case(error_before_help 1 ARGS --scale 99 --help
                  STDERR "error: --scale requires an integer from 1 to 10\\n")
zudarodi_cli_case(version 0 ARGS --version STDOUT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/tests/banner.txt)
zudarodi_cli_case(missing_value 1 ARGS --state STDERR "error: --state requires a value\\n")
zudarodi_cli_case(unknown_option 1 ARGS --frobnicate STDERR "error: unknown option '--frobnicate' (try --help)\\n")
zudarodi_cli_case(bad_ram_cart 1 ARGS --mcd-ram-cart=1024
                  STDERR "error: invalid --mcd-ram-cart size '1024' (128k | 256k | 512k)\\n")
zudarodi_cli_case(two_paths 1 ARGS a.bin b.bin STDERR "error: unexpected argument 'b.bin'\\n")
