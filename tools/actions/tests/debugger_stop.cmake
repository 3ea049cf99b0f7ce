# The debugger through the actions tool: an expression breakpoint stops the
# counting loop (debugger/tests/roms/loop.s) with D0 = 500 after its ADDQ.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\ndebugger on\naction 113 text=\"D0 == 500\"\nframes 5\nregs\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}" "status: Expression breakpoint hit \\(id 1\\)\n"
                   "\npc=000204 sr=2700 d0=000001F4 " " paused=1 stop=4,000001,0\n")
