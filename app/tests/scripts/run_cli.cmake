cmake_minimum_required(VERSION 3.25)
# Runs EXE with ARGS and checks its exit status, its standard output against
# STDOUT_FILE (with @VERSION@ filled in) and its standard error against
# EXPECTED_STDERR ("\n" written as such).
# ARGS arrive joined with "|" so that they survive the test command line.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${EXE} ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL EXPECTED_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(STDOUT_FILE)
  file(READ ${STDOUT_FILE} expected)
  string(REPLACE "@VERSION@" "${VERSION}" expected "${expected}")
  if(NOT out STREQUAL expected)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/cli_actual_stdout.txt "${out}")
    message(FATAL_ERROR "standard output differs from ${STDOUT_FILE}; actual kept in cli_actual_stdout.txt")
  endif()
elseif(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output:\n${out}")
endif()
string(REPLACE "\\n" "\n" expected_err "${EXPECTED_STDERR}")
if(NOT err STREQUAL expected_err)
  message(FATAL_ERROR "standard error:\n[${err}]\nexpected:\n[${expected_err}]")
endif()
