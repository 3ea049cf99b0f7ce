# Execute breakpoints stop the running demo program (tools/demo/demo.s), as
# a tester met them: "Break Now" in the Code / ROM workspace (two frames
# for the toolbar to settle as paused), "Add PC Breakpoint" (listed in the
# Breakpoints tab), "Resume": the game
# stops before that instruction again; a second breakpoint on the next
# instruction stops it one instruction later; "Run to Breakpoint" from a
# breakpoint reports it at once, and with only $000290 enabled (the main
# loop past its wait for the V-interrupt) runs the frames up to it.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\nframes 60\ndebugger on\n"
     "ui size 1280x1000;click-item Code / ROM;click-item Break Now\n"
     "regs\n"
     "ui frame;frame;click-item Add PC Breakpoint;click-item Breakpoints###Breakpoints;log\n"
     "ui click-item Resume\n"
     "frames 5\n"
     "regs\n"
     "action 110 value=2150\n"
     "ui click-item Resume\n"
     "frames 5\n"
     "regs\n"
     "ui click-item Run to Breakpoint\n"
     "regs\n"
     "action 112 value=2148 flag=0\naction 112 value=2150 flag=0\naction 110 value=656\n"
     "ui click-item Run to Breakpoint\n"
     "frames 5\n"
     "regs\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}"
                   "status: Debugger break at \\$000864\npc=000864 [^\n]* paused=1 stop=1,000864,0\n"
                   "status: Execute breakpoint added\n"
                   "log: [^\n]*\\$000864"
                   "status: Debugger resumed\nstatus: Execute breakpoint hit at \\$000864\n"
                   "pc=000864 [^\n]* paused=1 stop=3,000864,0\n"
                   "status: Debugger resumed\nstatus: Execute breakpoint hit at \\$000866\n"
                   "pc=000866 [^\n]* paused=1 stop=3,000866,0\n"
                   "action=124 [^\n]*\nstatus: Execute breakpoint hit at \\$000866\npc=000866 "
                   "action=124 [^\n]*\nstatus: Debugger resumed\nstatus: Execute breakpoint hit at \\$000290\n"
                   "pc=000290 [^\n]* paused=1 stop=3,000290,[1-9]")
