cmake_minimum_required(VERSION 3.25)
# Runs a program and requires its exit status and what it prints:
#   cmake -DCOMMAND=<program|arg|...> -DSTATUS=<n> [-DSTDOUT=<regex>] [-DSTDERR=<regex>] -P expect_run.cmake
# CTest's PASS_REGULAR_EXPRESSION ignores the exit status; this does not.
# Arguments arrive joined with "|" so that they survive the test command line.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "expected exit status ${STATUS}; ${report}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "standard output does not match [${STDOUT}]; ${report}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "standard error does not match [${STDERR}]; ${report}")
endif()
