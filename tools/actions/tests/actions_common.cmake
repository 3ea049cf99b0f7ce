# Steps the actions tool's end-to-end scripts share.
# Include with: include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
# The scripts receive -DTOOL=<zudarodi-actions>, -DRUNNER=<zudarodi-headless>
# (when they compare with it) and -DWORK=<dir>.

# actions_run(<script file> <config dir> [OPTIONS <tool options...>]
#             [SHELL <shell options...>] [ALLOW_FAILURE])
# Runs the tool on a script; sets actions_status, actions_stdout and
# actions_stderr in the caller. Without ALLOW_FAILURE a non-zero exit fails
# the test with everything the tool printed.
function(actions_run script config)
  cmake_parse_arguments(ARG "ALLOW_FAILURE" "" "OPTIONS;SHELL" ${ARGN})
  execute_process(COMMAND "${TOOL}" ${ARG_OPTIONS} --script "${script}" -- ${ARG_SHELL} --config-dir "${config}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT ARG_ALLOW_FAILURE AND NOT status EQUAL 0)
    message(FATAL_ERROR "zudarodi-actions failed (${status}):\n${stdout}${stderr}")
  endif()
  set(actions_status "${status}" PARENT_SCOPE)
  set(actions_stdout "${stdout}" PARENT_SCOPE)
  set(actions_stderr "${stderr}" PARENT_SCOPE)
endfunction()

# actions_expect_all(<text> <regex>...)
# Fails, showing the text, unless every regular expression matches it.
function(actions_expect_all text)
  foreach(expected IN LISTS ARGN)
    if(NOT text MATCHES "${expected}")
      message(FATAL_ERROR "missing \"${expected}\" in:\n${text}")
    endif()
  endforeach()
endfunction()

# actions_headless_hash(<rom> <frames> <out var> [<runner options...>])
# The headless runner's NTSC video hash after <frames> frames.
function(actions_headless_hash rom frames out)
  execute_process(COMMAND "${RUNNER}" --rom "${rom}" --video ntsc --frames ${frames} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
  string(REGEX MATCH "frames=${frames} video=([0-9a-f]+)" _ "${runner}")
  if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "zudarodi-headless failed (${status}):\n${runner}${stderr}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# actions_expect_headless(<tool output> <rom> <frames>)
# The tool's "hash frame=<frames>" line must carry the headless runner's
# video hash for the same frames of the same ROM.
function(actions_expect_headless stdout rom frames)
  string(REGEX MATCH "hash frame=${frames} video=([0-9a-f]+)" _ "${stdout}")
  set(tool_hash "${CMAKE_MATCH_1}")
  if(NOT tool_hash)
    message(FATAL_ERROR "no hash of frame ${frames} in:\n${stdout}")
  endif()
  actions_headless_hash("${rom}" ${frames} runner_hash)
  if(NOT tool_hash STREQUAL runner_hash)
    message(FATAL_ERROR "video hash ${tool_hash} differs from the headless runner's ${runner_hash}:\n${stdout}")
  endif()
endfunction()
