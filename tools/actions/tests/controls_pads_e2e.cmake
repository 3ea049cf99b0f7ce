# The Controls page's Assign Pad end to end through the shell: the virtual
# pad lands on port 1 by itself when it connects, so Player 1 offers no
# Assign Pad; Player 2's moves it there (Action 84, the route saved), and
# then Player 1's brings it back, leaving the route on port 1 (0) in
# config.ini.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
# A wide window: the map card and its status row side by side with the table.
set(script "ui size 2400x1400;page 8;frame;frame\nui gamepad-connect;frame;frame\n")
# A new tab's map card sizes itself over its first frames.
string(APPEND script "ui click-item Player 2;frame;frame\nui click-item Assign Pad\n")
string(APPEND script "ui click-item Player 1;frame;frame\nui click-item Assign Pad\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio)
set(stdout "${actions_stdout}")
string(REGEX MATCHALL "action=84 value=[0-9]+[^\n]*\nstatus: Saved hardware pad route\n" assigned "${stdout}")
list(LENGTH assigned count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two Action 84 with \"Saved hardware pad route\":\n${stdout}")
endif()
file(READ "${WORK}/cfg/config.ini" ini)
if(NOT ini MATCHES "\nController\\.[0-9a-f]+=0\n")
  message(FATAL_ERROR "config.ini keeps no route of the pad to port 1:\n${ini}")
endif()

# Without the move, Player 1 (whose port already has the pad) offers none,
# while Player 2 drawn as many frames later does.
set(script "ui size 2400x1400;page 8;frame;frame\nui gamepad-connect;frame;frame\nui frame;frame;frame\n")
string(APPEND script "ui click-item Assign Pad\nui click-item Player 2;frame;frame\nui click-item Assign Pad\n")
file(WRITE "${WORK}/script.txt" "${script}")
file(REMOVE_RECURSE "${WORK}/cfg")
file(MAKE_DIRECTORY "${WORK}/cfg")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio ALLOW_FAILURE)
string(REGEX MATCHALL "no item Assign Pad" missing "${actions_stderr}")
string(REGEX MATCHALL "action=84 " offered "${actions_stdout}")
list(LENGTH missing missingCount)
list(LENGTH offered offeredCount)
if(NOT missingCount EQUAL 1 OR NOT offeredCount EQUAL 1)
  message(FATAL_ERROR "Player 1 should offer no Assign Pad for its own pad, Player 2 should:\n"
                      "${actions_stdout}${actions_stderr}")
endif()
