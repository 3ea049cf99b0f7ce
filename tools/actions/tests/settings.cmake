# Settings through the actions tool: clamped values as config.ini holds
# them, the download page's URL reported rather than opened, and the time
# of each settings save.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
set(script "action 75 value=20\naction 76 value=10\naction 81 value=5\n")
string(APPEND script "config scale\nconfig gui_opacity\nconfig weather_background\naction 62\nconfig ui.theme\n")
file(WRITE "${WORK}/script.txt" "${script}")
execute_process(COMMAND "${TOOL}" --no-audio --script "${WORK}/script.txt" -- --config-dir "${WORK}/cfg"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zudarodi-actions failed (${status}):\n${stdout}${stderr}")
endif()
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
execute_process(COMMAND "${TOOL}" --no-audio --script "${WORK}/missing.txt" -- --config-dir "${WORK}/cfg"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(status EQUAL 0 OR NOT stderr MATCHES "no key no_such_key")
  message(FATAL_ERROR "a missing key passed (${status}):\n${stdout}${stderr}")
endif()
