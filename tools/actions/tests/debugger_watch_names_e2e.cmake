# A RAM watch named 40 x U+00E9 (80 bytes) through the actions tool over the
# counting loop: its row picked in the Memory tab fills the 64-byte Rename
# field, "Apply Name" stores what the field holds, and an execute breakpoint
# added after it must still reach the session file with the renamed watch.
# The field once cut the name inside a character and every later save
# failed, losing the breakpoint.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(SHA1 "${ROM}" key)
set(session "${WORK}/cfg/debugger-sessions/${key}.json")
string(REPEAT "é" 40 name)
string(REPEAT "é" 31 fitted)
file(WRITE "${session}"
     "{\"debuggerOpen\": true, \"executeBreakpoints\": [], \"ramWatches\": "
     "[{\"region\": \"Main RAM\", \"address\": 4096, \"type\": \"u16\", \"name\": \"${name}\"}]}\n")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\n"
     "ui size 1280x1000;click-item Code / ROM;click-item Memory###Memory\n"
     "ui click-item ${name}###watch_row;click-item Apply Name;frame\n"
     "action 110 value=512\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}" "\nstatus: Execute breakpoint added\n")
if(actions_stdout MATCHES "Failed to save debugger session")
  message(FATAL_ERROR "the session was not saved:\n${actions_stdout}")
endif()
file(READ "${session}" saved)
actions_expect_all("${saved}" "\"address\": 512," "\"name\": \"${fitted}\",")
