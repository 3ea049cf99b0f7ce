# The debugger through the actions tool: an expression breakpoint stops the
# counting loop (debugger/tests/roms/loop.s) with D0 = 500 after its ADDQ,
# before the MOVE that stores it; then the memory, listing, Z80 and VDP
# commands report what the debugger captures there.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\ndebugger on\naction 113 text=\"D0 == 500\"\nframes 5\nregs\nmem 1 1000 4\ndis 2\nz80 1\nvdp\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}" "status: Expression breakpoint hit \\(id 1\\)\n"
                   "\npc=000204 sr=2700 d0=000001F4 " " paused=1 stop=4,000001,0\n"
                   "\nmem Main RAM \\$1000 00 00 01 F3\n" "\ndis \\$000204 23C0 " "\ndis \\$000206 00FF "
                   "\nz80 pc=" "\nz80dis \\$" "\nvdp line=")
