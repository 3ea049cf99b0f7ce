# Execute breakpoints stop the running demo program (tools/demo/demo.s), as
# a tester met them: "Break Now" in the Code / ROM workspace (two frames
# for the toolbar to settle as paused) finds the frame ended inside the
# BLO.S at $000854 of compute_scroll's line loop (taken: the 68000's PC is
# already its target, $000864) and names that branch; "Add PC Breakpoint"
# (listed in the Breakpoints tab), "Resume": the game runs one pass of the
# loop (the line counter D7 one on, A0 past the pass's two scroll words)
# and stops before the branch again; a second breakpoint past the branch's
# store stops it after those two instructions; "Run to Breakpoint" from a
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
     "action 112 value=2132 flag=0\naction 112 value=2150 flag=0\naction 110 value=656\n"
     "ui click-item Run to Breakpoint\n"
     "frames 5\n"
     "regs\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}"
                   "status: Debugger break at \\$000854\npc=000864 [^\n]* d7=00000059 a0=00FF0264 [^\n]* "
                   "frame=60 line=0 lmclk=3420 [^\n]* paused=1 stop=1,000854,0\n"
                   "status: Execute breakpoint added\n"
                   "log: [^\n]*\\$000854"
                   "status: Debugger resumed\nstatus: Execute breakpoint hit at \\$000854\n"
                   "pc=000854 [^\n]* d7=0000005A a0=00FF0268 [^\n]* frame=61 line=0 lmclk=974 [^\n]* "
                   "paused=1 stop=3,000854,0\n"
                   "status: Debugger resumed\nstatus: Execute breakpoint hit at \\$000866\n"
                   "pc=000866 [^\n]* d7=0000005A a0=00FF026A [^\n]* paused=1 stop=3,000866,0\n"
                   "action=124 [^\n]*\nstatus: Execute breakpoint hit at \\$000866\npc=000866 "
                   "action=124 [^\n]*\nstatus: Debugger resumed\nstatus: Execute breakpoint hit at \\$000290\n"
                   "pc=000290 [^\n]* paused=1 stop=3,000290,[1-9]")
