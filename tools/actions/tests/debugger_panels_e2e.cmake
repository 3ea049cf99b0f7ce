# The debugger panel through the actions tool over the counting loop
# (debugger/tests/roms/loop.s): an expression breakpoint typed into the
# breakpoints panel stops the loop after its ADDQ; an execute breakpoint
# added from a listing row's menu and "Run to Breakpoint" (the game's next
# frame) stop at that row;
# a byte typed into the Main RAM view reaches the RAM; and a second run of
# the same ROM finds both breakpoints in the session file.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
set(region "Region###\\x04memory\\x04Region")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\ndebugger on\n"
     "ui size 1280x1000;click-item Code / ROM;click-item Breakpoints###Breakpoints\n"
     "ui click-item Expression;text D0 == 500;click-item Add Expression Breakpoint\n"
     "frames 5\n"
     "ui log\n"
     "regs\n"
     "ui right-click-item $00020A##address;click-item Add Execute Breakpoint\n"
     "ui click-item Run to Breakpoint\n"
     "frames 1\n"
     "regs\n"
     "ui click-item Memory###Memory;click-item ${region};click-item Main RAM;frame\n"
     "ui click-item 00###byte;key 7;key f;frame\n"
     "mem 1 0 2\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}"
                   "log: [^\n]*Stop: expression breakpoint at \\$000001"
                   "Return to PC . . Add PC Breakpoint . \\| \\$000204 \\| 23C0"
                   "\npc=000204 [^\n]* stop=4,000001,0\n"
                   "action=110 value=522 "
                   "\npc=00020A [^\n]* stop=3,00020A,"
                   "\nmem Main RAM \\$0000 7F ")

# The session written by the first run brings both breakpoints back.
file(WRITE "${WORK}/again.txt"
     "action 7 text=\"${ROM}\"\ndebugger on\n"
     "ui size 1280x1000;click-item Code / ROM;click-item Breakpoints###Breakpoints;log\n")
actions_run("${WORK}/again.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}" "log: [^\n]*\\$00020A" "log: [^\n]*D0 == 500")
