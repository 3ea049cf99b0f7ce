# Settings through the actions tool: clamped values as config.ini holds
# them, the download page's URL reported rather than opened, and the time
# of each settings save.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
set(script "action 75 value=20\naction 76 value=10\naction 81 value=5\n")
string(APPEND script "config scale\nconfig gui_opacity\nconfig weather_background\naction 62\nconfig ui.theme\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio)
set(stdout "${actions_stdout}")
message(STATUS "${stdout}")
# (The download page is a deployment setting, empty unless the build names it.)
if(NOT stdout MATCHES "\n0.5\n40\nstarry_night\nurl: [^\n]*\nvozuze_zide\n")
  message(FATAL_ERROR "unexpected output:\n${stdout}${stderr}")
endif()
string(REGEX MATCHALL "time: persist [0-9.]+ ms" saves "${stdout}")
list(LENGTH saves count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected three timed saves:\n${stdout}")
endif()
# A key the file does not have is an error.
file(WRITE "${WORK}/missing.txt" "config no_such_key\n")
actions_run("${WORK}/missing.txt" "${WORK}/cfg" OPTIONS --no-audio ALLOW_FAILURE)
if(actions_status EQUAL 0 OR NOT actions_stderr MATCHES "no key no_such_key")
  message(FATAL_ERROR "a missing key passed (${actions_status}):\n${actions_stdout}${actions_stderr}")
endif()
