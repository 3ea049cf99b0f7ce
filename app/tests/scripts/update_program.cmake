cmake_minimum_required(VERSION 3.25)
# The update check in whole runs of a build whose manifest address points at
# a local port where nothing listens (the check fails at once, no network).
#   EXE, ROM, CONFIG (the folder, recreated)
# Run 1: consent enabled, last attempt long ago: the automatic check starts
# and its time is saved. Run 2, within a day: no check, the time stays.
file(REMOVE_RECURSE "${CONFIG}")
file(MAKE_DIRECTORY "${CONFIG}")
file(WRITE "${CONFIG}/config.ini" "[updates]\nconsent = enabled\nlast_attempt_unix_seconds = 1000\n")
function(run_once out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIO_DRIVER=dummy
                          timeout --preserve-status -s TERM 3 ${EXE} --config-dir ${CONFIG} ${ROM}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 60)
  if(NOT status EQUAL 0 OR NOT stdout MATCHES "Emulation stopped after [1-9][0-9]* frames")
    message(FATAL_ERROR "run failed (${status}) or the game was held:\n${stdout}\n${stderr}")
  endif()
  file(READ "${CONFIG}/config.ini" ini)
  if(NOT ini MATCHES "last_attempt_unix_seconds = ([0-9]+)")
    message(FATAL_ERROR "no last attempt in config.ini:\n${ini}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
string(TIMESTAMP before "%s" UTC)
run_once(first)
# Only on a machine with a counting interface does a check start.
execute_process(COMMAND ip -o addr show scope global up OUTPUT_VARIABLE interfaces ERROR_QUIET)
if(interfaces STREQUAL "")
  message(STATUS "no counting interface: the check does not start (last attempt ${first})")
  return()
endif()
if(first LESS before)
  message(FATAL_ERROR "the automatic check did not save its time: ${first} < ${before}")
endif()
run_once(second)
if(NOT second EQUAL first)
  message(FATAL_ERROR "a second run within a day checked again: ${second} != ${first}")
endif()
message(STATUS "last attempt ${first}, kept by the second run")
