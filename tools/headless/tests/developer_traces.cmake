# The developer traces of the --debug mode, on a self-made program whose
# scroll values, D0 and frame counter are known: each switch prints its lines
# in its own format inside its windows, and nothing without --debug, with
# the switch at "0", or outside its window (the table at the end holds every
# switch).
# Arguments: -DRUNNER=<zudarodi-headless> -DROM=<headless_rom_traces.bin> -DWORK=<folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs the program with the environment words ENV and the runner's words
# ARGS; its output (stdout and stderr) lands in `out`.
function(run out)
  cmake_parse_arguments(RUN "" "" "ENV;ARGS" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${RUN_ENV} "${RUNNER}" --rom "${ROM}" ${RUN_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${ARGN} failed (${status}):\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

# At least one line matches.
function(expect_some what text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: no line matches '${regex}':\n${text}")
  endif()
endfunction()

function(expect_count what text regex want)
  string(REGEX MATCHALL "${regex}" found "${text}")
  list(LENGTH found n)
  if(NOT n EQUAL want)
    message(FATAL_ERROR "${what}: ${n} lines match '${regex}', expected ${want}:\n${text}")
  endif()
endfunction()

set(h "[0-9A-F]")
set(word "${h}${h}${h}${h}")

# Each switch on, then the same run without --debug and with the switch at
# "0": the tag must not appear.
function(check_off what tag env frames)
  run(out ENV ${env} ARGS --frames ${frames})
  expect_count("${what} without --debug" "${out}" "${tag}" 0)
  string(REGEX REPLACE "=[^=]*$" "=0" zero "${env}")
  run(out ENV ${zero} ARGS --frames ${frames} --debug)
  expect_count("${what} at 0" "${out}" "${tag}" 0)
endfunction()

# Frames below 6 (and every 300th), on stdout.
run(out ENV GENESIS_LOG_FRAMES=1 ARGS --frames 8 --debug)
expect_count("frames" "${out}" "Frame [0-9]+: " 5)
expect_count("frames" "${out}" "Frame 3: PC=${word}${word} SR=2000 \\(mask=0\\) D0=12345678 A7=00FFFFF0\n" 1)
run(out ENV GENESIS_LOG_FRAMES=1 ARGS --frames 3)
expect_count("frames without --debug" "${out}" "Frame [0-9]+: " 0)

# One line per visible line, inside the frame and line windows (last 0:
# the first alone).
set(scroll GENESIS_LOG_SCROLL=1 GENESIS_LOG_SCROLL_FRAME_FIRST=3 GENESIS_LOG_SCROLL_LINE_FIRST=100)
run(out ENV ${scroll} ARGS --frames 5 --debug)
expect_count("scroll" "${out}" "\\[SCROLL\\]" 1)
expect_count("scroll" "${out}" "\\[SCROLL\\] ln=100 vsA=291 vsB=69 rawA=291 rawB=69 hsA=16 hsB=32\n" 1)
run(out ENV GENESIS_LOG_SCROLL=1 GENESIS_LOG_SCROLL_FRAME_FIRST=2 GENESIS_LOG_SCROLL_FRAME_LAST=3 ARGS --frames 5 --debug)
expect_count("scroll, two frames" "${out}" "\\[SCROLL\\] ln=[0-9]+ vsA=291 " 448)
check_off("scroll" "\\[SCROLL\\]" "GENESIS_LOG_SCROLL=1" 2)

# The V-blank line and lines 246-255 of the frames in the window; the
# V-int's acknowledge sees the counter of the frames before.
set(mega GENESIS_LOG_MEGA_TIMING=1 GENESIS_LOG_MEGA_FRAME_FIRST=2 GENESIS_LOG_MEGA_FRAME_LAST=3)
run(out ENV ${mega} ARGS --frames 5 --debug)
expect_count("mega timing" "${out}" "\\[MT\\] frame=[23] tag=LINE-START ln=(224|24[6-9]|25[0-5]) " 22)
expect_count("mega timing" "${out}" "\\[MT\\] frame=[^23]" 0)
expect_count("mega timing" "${out}"
             "\\[MT\\] frame=2 tag=IACK-VINT ln=224 cyc=[0-9]+ hc=${h}${h} hpend=[01] vpend=1 varmed=0 vassert=1 hblank=[01] FF0004=0001 FF04B4=0000 FF04E4=0000 FF07BE=0000 FF116C=0000\n"
             1)
expect_count("mega timing" "${out}" "\\[MT\\] frame=[23] tag=VINT-ARM ln=224 " 2)
expect_count("mega timing" "${out}" "\\[MT\\] frame=[23] tag=VINT-ASSERT ln=224 [^\n]* vpend=1 " 2)
# Lines 246-255 start with the V-int disarmed (V counter neither 224 nor 240).
expect_count("mega timing" "${out}" "\\[MT\\] frame=[23] tag=VINT-DISARM ln=(24[6-9]|25[0-5]) cyc=0 [^\n]* varmed=0 " 20)
expect_count("mega timing" "${out}" "tag=VINT-DISARM" 20)
check_off("mega timing" "\\[MT\\]" "GENESIS_LOG_MEGA_FRAME_FIRST=1;GENESIS_LOG_MEGA_TIMING=1" 2)

# The scheduler's events of the lines in the range: the V-int on the
# V-blank line, the H-int counter's expiry (register 10 is 0: every line
# from the second frame on, the counter starting the first at 255).
run(out ENV GENESIS_LOG_SCANLINE_EVENTS=100-101 ARGS --frames 3 --debug)
expect_count("events" "${out}" "\\[EVT\\] ln=10[01] cyc=[0-9]+ event=HINT-ASSERT hc=[0-9]+ reg0A=00\n" 4)
expect_count("events" "${out}" "\\[EVT\\] ln=(9[0-9]|10[2-9]|[0-8]?[0-9]|1[1-9][0-9]|2[0-9][0-9]) " 0)
run(out ENV GENESIS_LOG_SCANLINE_EVENTS=224 ARGS --frames 3 --debug)
expect_count("events" "${out}" "\\[EVT\\] ln=224 cyc=[0-9]+ event=VINT-ASSERT\n" 3)
run(out ENV GENESIS_LOG_SCANLINE_EVENTS=224 ARGS --frames 3)
expect_count("events without --debug" "${out}" "\\[EVT\\]" 0)

# One line at the end of each frame in the window.
run(out ENV GENESIS_LOG_Z80_AUDIO=1 GENESIS_LOG_Z80_AUDIO_FRAME_FIRST=2 ARGS --frames 4 --debug)
expect_count("z80 audio" "${out}" "\\[Z80-AUDIO\\]" 1)
expect_count("z80 audio" "${out}" "\\[Z80-AUDIO\\] frame=2 z80Budget=[0-9]+ [^\n]* lastStatus=${h}${h}\n" 1)
run(out ENV GENESIS_LOG_Z80_AUDIO=1 ARGS --frames 2)
expect_count("z80 audio without --debug" "${out}" "\\[Z80-AUDIO\\]" 0)

# The 68000's writes to the VDP ports, each followed by its timed line.
run(out ENV GENESIS_LOG_FIFO_TIMING=1 ARGS --frames 1 --debug)
expect_count("port writes" "${out}"
             "\\[VDP-W16\\] addr=C00004 val=8D3F busPartialCyc=-?[0-9]+ m68kCyc=[0-9]+ memOff=-?[0-9]+ pc=0002${h}${h} ln=[0-9]+ a6=00000000\n\\[W-TIMED16\\] addr=C00004 val=8D3F "
             1)
expect_count("timed writes" "${out}" "\\[W-TIMED16\\] addr=C00004 val=8D3F eaPartialCyc=-?[0-9]+ instrCyc=[0-9]+ eaOffset=-?[0-9]+\n" 1)
expect_count("timed writes" "${out}" "\\[W-TIMED16\\] addr=C00000 val=0123 " 1)
run(out ENV GENESIS_LOG_FIFO_TIMING=1 ARGS --frames 1)
expect_count("port writes without --debug" "${out}" "\\[(VDP-W|W-TIMED)" 0)

# The Z80's sound accesses, each once, in the first frame.
run(out ENV GENESIS_LOG_Z80_AUDIO_DETAIL=1 ARGS --frames 3 --debug)
expect_count("z80 detail" "${out}" "\\[Z80-(YM-READ|YM-WRITE|PSG-WRITE)\\]" 4)
expect_count("z80 detail" "${out}"
             "\\[Z80-YM-READ\\] frame=1 line=[0-9]+ pc=${word} addr=4000 status=${h}${h} busy=0 z80Debt=-?[0-9]+ ymPending=[0-3] ymDrained=[01]\n" 1)
expect_count("z80 detail" "${out}" "\\[Z80-YM-WRITE\\] frame=1 line=[0-9]+ pc=${word} addr=4000 port=0 kind=addr value=22 " 1)
expect_count("z80 detail" "${out}" "\\[Z80-YM-WRITE\\] frame=1 line=[0-9]+ pc=${word} addr=4001 port=0 kind=data value=00 " 1)
expect_count("z80 detail" "${out}" "\\[Z80-PSG-WRITE\\] frame=1 line=[0-9]+ pc=${word} value=9F z80Debt=-?[0-9]+\n" 1)
run(out ENV GENESIS_LOG_Z80_AUDIO_DETAIL=1 GENESIS_LOG_Z80_AUDIO_FRAME_FIRST=2 ARGS --frames 3 --debug)
expect_count("z80 detail outside its window" "${out}" "\\[Z80-" 0)
run(out ENV GENESIS_LOG_Z80_AUDIO_DETAIL=1 ARGS --frames 3)
expect_count("z80 detail without --debug" "${out}" "\\[Z80-" 0)
run(out ENV GENESIS_LOG_Z80_AUDIO=1 GENESIS_LOG_Z80_AUDIO_FRAME_FIRST=1 ARGS --frames 1 --debug)
expect_count("z80 audio counters" "${out}"
             "\\[Z80-AUDIO\\] frame=1 [^\n]* ymReads=1 ymBusyReads=0 ymBusyTransitions=0 ymWrites=2 ymAddrWrites=1 ymDataWrites=1 ymPort0Writes=2 ymPort1Writes=0 [^\n]* psgWrites=1 " 1)

# A state of frame 5 loaded: a line with where it stands, once for the
# trial load into a scratch console and once for the running one.
run(out ARGS --frames 5 --save-state "${WORK}/five.state")
run(out ENV GENESIS_LOG_STATE_LOAD=1 ARGS --frames 1 --load-state "${WORK}/five.state" --debug)
expect_count("state load" "${out}"
             "\\[STATE-LOAD\\] frame=5 scanline=[0-9]+ lineCyc=[0-9]+ pc=${h}${h}${h}${h}${h}${h} sr=2000 [^\n]* dispEn=1 dispLat=1 [^\n]* canon=[01] budget=[0-9]+\n"
             2)
check_off("state load" "\\[STATE-LOAD\\]" "GENESIS_LOG_STATE_LOAD=1" "1;--load-state;${WORK}/five.state")

# The port trace inside its frame window (the first frame sets everything
# up): a register, both words of an address, a data write with its FIFO
# entry and the VSRAM word it lands as, and the DMA's second word; then the
# line-start scroll values of one line of the next frame, alone (in H32 the
# previous line's end keeps no copy).
set(port GENESIS_LOG_VDP_PORT_TRACE=1 GENESIS_LOG_VDP_PORT_FRAME_FIRST=1)
run(out ENV ${port} ARGS --frames 3 --debug)
expect_count("port trace" "${out}" "\\[VDP-[A-Z0-9-]+\\] frame=[^1]" 0)
expect_count("port trace" "${out}" "\\[VDP-CTRL-IN\\] frame=1 ln=[0-9]+ cyc=[0-9]+ val=8D3F pend=0 lat=${word} code=${h}${h}\\([A-Z-]+\\) addr=${word}\n" 1)
expect_count("port trace" "${out}" "\\[VDP-REG-W\\] frame=1 ln=[0-9]+ cyc=[0-9]+ reg=0D old=00 new=3F code=02\\(OTHER\\) addr=0D3F\n" 1)
expect_count("port trace" "${out}" "\\[VDP-CTRL-1\\] frame=1 ln=[0-9]+ cyc=[0-9]+ val=4000 code=01\\(VRAM-W\\) addr=0000\n" 1)
expect_count("port trace" "${out}" "\\[VDP-CTRL-2\\] frame=1 ln=[0-9]+ cyc=[0-9]+ val=0010 latch=4000 code=05\\(VSRAM-W\\) addr=0000 dma=0\n" 1)
expect_count("port trace" "${out}" "\\[VDP-CTRL-2\\] frame=1 ln=[0-9]+ cyc=[0-9]+ val=0082 latch=4000 code=21\\(VRAM-W\\) addr=8000 dma=1\n" 1)
expect_count("port trace" "${out}"
             "\\[VDP-DATA-W\\] frame=1 ln=[0-9]+ cyc=[0-9]+ pc=0002${h}${h} val=0045 code=05\\(VSRAM-W\\) addr=0002 inc=02 fifo=[0-4] vs0=[0-9A-F]+ vs1=000 a6=00000000 m\\[a6-4\\]=0000 m\\[a6-2\\]=0000 m\\[a6\\]=0000 m\\[a6\\+2\\]=0000\n"
             1)
expect_count("port trace" "${out}" "\\[VDP-FIFO-ENQ\\] frame=1 ln=[0-9]+ cyc=[0-9]+ addr=FC00 code=01\\(VRAM-W\\) val=0010 byte=0 low=0 fifo=[1-4]\n" 1)
expect_count("port trace" "${out}"
             "\\[VDP-VSRAM-APPLY\\] frame=1 ln=[0-9]+ cyc=[0-9]+ idx=0 old=000 new=123 entry=0123 addr=0000 code=05 px=[0-9]+ rend=[0-9]+\n" 1)
expect_count("port trace" "${out}" "\\[VDP-LINE-LATCH\\] frame=1 " 262)
set(port GENESIS_LOG_VDP_PORT_TRACE=1 GENESIS_LOG_VDP_PORT_FRAME_FIRST=2 GENESIS_LOG_VDP_PORT_LINE_FIRST=100)
run(out ENV ${port} ARGS --frames 3 --debug)
expect_count("port trace, one line" "${out}" "\\[VDP-" 1)
expect_count("port trace, one line" "${out}"
             "\\[VDP-LINE-LATCH\\] frame=2 ln=100 cyc=0 vs0=123 vs1=045 vis0=123 vis1=045 lat0=000 lat1=000 hs0=010 hs1=020 fifo=0\n" 1)
check_off("port trace" "\\[VDP-" "GENESIS_LOG_VDP_PORT_TRACE=1" 1)

# The scheduler's side of the timing trace in the same window: where the
# 68000 stands at each line start and where V-int is raised (H32: at 770).
run(out ENV ${mega} ARGS --frames 4 --debug)
expect_count("mega cpu" "${out}" "\\[MT-CPU\\] frame=[23] tag=LINE-START ln=(224|24[6-9]|25[0-5]) " 22)
expect_count("mega cpu" "${out}" "\\[MT-CPU\\] frame=[^23]" 0)
expect_count("mega cpu" "${out}"
             "\\[MT-CPU\\] frame=[23] tag=LINE-START ln=224 pos=[0-9]+ budget=[0-9]+ lineMclk=0 vintMclk=770 level=-1 mask=0 vpend=0 hpend=[01] pc=0002${h}${h}\n"
             2)
expect_count("mega cpu" "${out}" "\\[MT-CPU\\] frame=[23] tag=RAISE-VINT ln=224 [^\n]* lineMclk=77[0-9] vintMclk=770 level=-1 mask=0 vpend=1 " 2)
expect_count("mega timing" "${out}" "VINT-SOURCE-PASSED" 0)
# A V-int moved to the line start is already reached when it is armed.
run(out ENV ${mega} GENESIS_VINT_DELAY_CYCLES=0 ARGS --frames 3 --debug)
expect_count("mega timing, no delay" "${out}" "\\[MT\\] frame=2 tag=VINT-SOURCE-PASSED ln=224 cyc=0 " 1)
expect_count("mega timing, no delay" "${out}" "\\[MT\\] frame=2 tag=VINT-IMMEDIATE ln=224 cyc=0 " 1)
run(out ENV ${mega} GENESIS_VINT_DELAY_CYCLES=0 ARGS --frames 3)
expect_count("mega timing without --debug" "${out}" "\\[MT" 0)

# The H-int raised by the scheduler: on every active line from the second
# frame on, after the line's first chunk (the counter steps at its cycle 0).
run(out ENV GENESIS_LOG_HINT_TIMING=1 ARGS --frames 2 --debug)
expect_count("hint raise" "${out}" "\\[INLOOP-HINT\\] ln=[0-9]+ lineCyc=[0-9]+ mask=0 pendInt=4\n" 224)
expect_count("hint raise" "${out}" "\\[INLOOP-HINT\\] ln=(22[4-9]|2[3-9][0-9])" 0)
run(out ENV GENESIS_LOG_HINT_TIMING=1 ARGS --frames 2)
expect_count("hint raise without --debug" "${out}" "\\[(PRE|IN)LOOP-HINT\\]" 0)

# The 68000's instruction windows: the V- and H-interrupt handlers (addq.w
# #1 to a counter, the V-int's H/V counter read, then rte), the line of each H-int from its acknowledge,
# and lines 0-6 of each frame, with registers.
run(out ENV GENESIS_LOG_VINT_WORK=1 GENESIS_LOG_HINT_HANDLER=1 GENESIS_LOG_SPLIT_WORK=1 ARGS --frames 2 --debug)
expect_count("vint work" "${out}" "\\[VINT-WORK\\] frame=[12] ln=224 pc=${h}${h}${h}${h}${h}${h} ir=5279 cyc=[0-9]+\n" 2)
expect_count("vint work" "${out}" "\\[VINT-WORK\\] frame=[12] ln=224 pc=${h}${h}${h}${h}${h}${h} ir=4E73 " 2)
expect_count("vint work" "${out}" "\\[VINT-WORK\\] frame=[12] ln=224 pc=${h}${h}${h}${h}${h}${h} ir=33F9 " 2)
expect_count("vint work" "${out}" "\\[VINT-WORK\\]" 6)
expect_count("hint handler" "${out}" "\\[HHDL\\] frame=2 ln=[0-9]+ pc=${h}${h}${h}${h}${h}${h} ir=5279 " 224)
expect_count("hint handler" "${out}" "\\[HHDL\\] frame=2 ln=[0-9]+ pc=${h}${h}${h}${h}${h}${h} ir=4E73 " 224)
expect_count("hint handler" "${out}" "\\[HHDL\\]" 448)
expect_count("split work" "${out}" "\\[SPLIT-WORK\\] frame=2 ln=[0-9]+ pc=${h}${h}${h}${h}${h}${h} ir=5279 " 224)
expect_count("split work" "${out}" "\\[SPLIT-WORK\\] frame=[0-9]+ ln=(22[4-9]|2[3-9][0-9])" 0)
run(out ENV GENESIS_LOG_M68K_DIVIDER=1 GENESIS_LOG_M68K_DIVIDER_REGS=1 ARGS --frames 2 --debug)
expect_count("divider" "${out}" "\\[M68K\\] frame=[12] ln=([7-9]|[1-9][0-9]+) " 0)
expect_some("divider" "${out}" "\\[M68K\\] frame=2 ln=6 pc=${h}${h}${h}${h}${h}${h} ir=60FE cyc=10 tc=[0-9]+\n\\[M68K-REGS\\] d0=12345678 ")
string(REGEX MATCHALL "\\[M68K\\]" insns "${out}")
string(REGEX MATCHALL "\\[M68K-REGS\\] d0=[0-9A-F]+ [^\n]* sr=${word}\n" regs "${out}")
list(LENGTH insns n_insns)
list(LENGTH regs n_regs)
if(n_insns LESS 300 OR NOT n_insns EQUAL n_regs)
  message(FATAL_ERROR "divider: ${n_insns} [M68K] lines and ${n_regs} [M68K-REGS] lines")
endif()
foreach(s GENESIS_LOG_VINT_WORK GENESIS_LOG_HINT_HANDLER GENESIS_LOG_SPLIT_WORK GENESIS_LOG_M68K_DIVIDER)
  check_off("${s}" "\\[(VINT-WORK|HHDL|SPLIT-WORK|M68K)\\]" "${s}=1" 2)
endforeach()
run(out ENV GENESIS_LOG_M68K_DIVIDER_REGS=1 ARGS --frames 1 --debug)
expect_count("divider registers alone" "${out}" "\\[M68K-REGS\\]" 0)

# The fill's slots: the first waits for the data write that starts it, then
# one byte a slot; the fill's start prints also without --debug.
run(out ENV GENESIS_LOG_SCANLINE_EVENTS=0-20 GENESIS_LOG_HINT_TIMING=1 ARGS --frames 1 --debug)
expect_count("dma slots" "${out}" "\\[EVT\\] ln=[0-9]+ cyc=[0-9]+ event=DMA-SLOT slot=[0-9]+ dmaRem=[1-7]\n" 7)
expect_count("dma slots" "${out}" "event=DMA-SLOT [^\n]* dmaRem=1\n" 1)
expect_some("dma slots" "${out}" "event=DMA-SLOT [^\n]* dmaRem=8\n")
expect_count("fill start" "${out}" "\\[DMAFILL-START\\] ln=[0-9]+ cyc=[0-9]+ addr=9002 len=8 inc=02 fill=AB00 code=21\n" 1)
run(out ENV GENESIS_LOG_SCANLINE_EVENTS=30-40 GENESIS_LOG_HINT_TIMING=1 ARGS --frames 1)
expect_count("dma slots outside the range" "${out}" "DMA-SLOT" 0)
expect_count("fill start without --debug" "${out}" "\\[DMAFILL-START\\]" 1)

# The traces that were there before, each with a field known from the
# program: a frame of 262 lines is 128,005 or 128,006 68000 cycles; the first
# frame's DMA holds the 68000; registers 0 and 1 as the setup writes them;
# the H-int on each of the 224 active lines of the second frame and the V-int
# on line 224 (V counter 0xE0, read there by the V-int handler); the two VSRAM
# words and the first scroll-table word through the FIFO.
function(trace_case what)
  cmake_parse_arguments(C "" "" "ENV;ARGS;EXPECT" ${ARGN})
  run(out ENV ${C_ENV} ARGS ${C_ARGS})
  while(C_EXPECT)
    list(POP_FRONT C_EXPECT regex want)
    expect_count("${what}" "${out}" "${regex}" ${want})
  endwhile()
endfunction()
trace_case("frame cycles" ENV GENESIS_LOG_FRAME_CYCLES=1 ARGS --frames 2 --debug EXPECT
           "\\[FCYC\\] frame=[12] cycles=[0-9]+ delta=[0-9]+\n" 2 "\\[FCYC\\] frame=2 cycles=[0-9]+ delta=12800[56]\n" 1)
trace_case("stalls" ENV GENESIS_LOG_STALLS=1 ARGS --frames 2 --debug EXPECT
           "\\[STALLS\\] frame=1 dma=[1-9][0-9]* fifo=0 total=[1-9][0-9]*\n" 1
           "\\[STALLS\\] frame=2 dma=0 fifo=0 total=0\n" 1)
trace_case("register changes" ENV GENESIS_LOG_REG_CHANGES=1 ARGS --frames 1 EXPECT
           "\\[REG0[01]\\] ln=[0-9]+ cyc=[0-9]+ val=0x${h}${h} hint_en=[01] disp_en=[01]\n" 5
           "\\[REG01\\] ln=[0-9]+ cyc=[0-9]+ val=0x64 hint_en=1 disp_en=1\n" 1)
trace_case("hint timing" ENV GENESIS_LOG_HINT_TIMING=1 ARGS --frames 2 --debug EXPECT
           "\\[HINT\\] ln=[0-9]+ cyc=[0-9]+ newCyc=[0-9]+ hintCyc=0 reg0A=00 bgIdx=00 dispEn=1 blank=0 dma=0 dmaMode=[0-9] dmaRem=0 enabled=1\n" 224
           "\\[VINT-ASSERT\\] ln=224 cyc=[0-9]+ newCyc=[0-9]+ delay=-1\n" 2
           "\\[REG01\\] ln=[0-9]+ cyc=[0-9]+ px=[0-9]+ val=64 old=14 dispEn=0 bg=00 rendPx=[0-9]+\n" 1)
trace_case("hint timing without --debug" ENV GENESIS_LOG_HINT_TIMING=1 ARGS --frames 2 EXPECT
           "\\[(HINT|VINT-ASSERT|REG01)\\]" 0)
trace_case("hv reads" ENV GENESIS_LOG_HVC_READ=1 GENESIS_LOG_HVC_FRAME_FIRST=2 ARGS --frames 3 --debug EXPECT
           "\\[HVC-READ\\]" 1
           "\\[HVC-READ\\] frame=2 ln=224 cyc=[0-9]+ mclk=[0-9]+ latched=0 hv=E0${h}${h} hc=${h}${h} vc=E0\n" 1)
trace_case("fifo timing" ENV GENESIS_LOG_FIFO_TIMING=1 ARGS --frames 1 --debug EXPECT
           "\\[FIFO-ENQ\\] ln=[0-9]+ cyc=[0-9]+ slot=[0-9]+ addr=FC00 code=01 val=0010 fifoN=1 byte=0\n" 1
           "\\[FIFO-APPLY\\] ln=[0-9]+ cyc=[0-9]+ slot=-?[0-9]+ addr=000[02] val=0(123|045) target=VSRAM px=[0-9]+\n" 2
           "\\[VSRAM-SET\\] ln=[0-9]+ cyc=[0-9]+ idx=0 val=123 px=[0-9]+ renderedPx=[0-9]+\n" 1)
trace_case("fifo drains" ENV GENESIS_LOG_SCANLINE_EVENTS=0-20 ARGS --frames 1 --debug EXPECT
           "\\[EVT\\] ln=[0-9]+ cyc=[0-9]+ event=FIFO-DRAIN slot=-?[0-9]+ addr=FC00 val=0010 target=VRAM fifoN=[0-3]\n" 1)

# The sound chips' writes (the Z80's one to each) and the work-RAM watch: the
# frame counter at 0xFF0004, cleared by the set-up and counted by each V-int.
trace_case("sound writes" ENV GENESIS_LOG_YM_WRITES=1 GENESIS_LOG_PSG_WRITES=1 ARGS --frames 2 --debug EXPECT
           "\\[YM\\] p0 r022=00\n" 1 "\\[YM\\]" 1 "\\[PSG\\] 9F\n" 1 "\\[PSG\\]" 1)
trace_case("ram writes" ENV GENESIS_LOG_RAM_WRITES=FF0004 ARGS --frames 2 --debug EXPECT
           "\\[RAMW16\\] frame=0 tc=[0-9]+ partial=[0-9]+ addr=FF0004 val=0000 pc=0002${h}${h} lastpc=000000 ln=[0-9]+ d0=[^\n]* sr=2704\n" 1
           "\\[RAMW16\\] frame=1 tc=[0-9]+ partial=[0-9]+ addr=FF0004 val=0002 pc=0002${h}${h} lastpc=0002${h}${h} ln=224 d0=12345678 " 1
           "\\[RAMW16\\]" 3)

# A mouse on port 1: the program's control write and data read of it, from
# the port and from the mouse's own side.
run(out ENV GENESIS_LOG_POINTER_INPUT=1 ARGS --frames 1 --port1 mouse --debug)
expect_count("pointer" "${out}" "\\[POINTER\\] ioCtrl write port=0 ctrl=00->60\n" 1)
expect_count("pointer" "${out}" "\\[POINTER\\] readMousePort counter=[0-9]+ thHigh=[01] ioState=[0-9a-f][0-9a-f] " 1)
expect_count("pointer" "${out}" "\\[POINTER\\] bus mouse read port=0 ret=[0-9a-f]+ input=[0-9a-f]+ output=[0-9a-f]+ ctrl=60 " 1)
expect_count("pointer" "${out}" "\\[POINTER\\]" 3)

# Every switch in one table: its setting that prints, whether those lines
# print outside the developer mode too ("always"), and the lines.
# All of them set at once: with --debug every row prints; without it only
# the "always" rows do; and each set to "0" with --debug, none does. (The
# scanline events take a line range, where "0" is line 0: no "0" row. The
# state-load switch needs a state to load: its own check above.)
set(switches
  GENESIS_LOG_FRAMES=1                  debug  "Frame [0-9]+: "
  GENESIS_LOG_SCROLL=1                  debug  "\\[SCROLL\\]"
  GENESIS_LOG_MEGA_TIMING=1             debug  "\\[MT(-CPU)?\\]"
  GENESIS_LOG_SCANLINE_EVENTS=0-261     range  "\\[EVT\\]"
  GENESIS_LOG_Z80_AUDIO=1               debug  "\\[Z80-AUDIO\\]"
  GENESIS_LOG_Z80_AUDIO_DETAIL=1        debug  "\\[Z80-(YM-READ|YM-WRITE|PSG-WRITE)\\]"
  GENESIS_LOG_FIFO_TIMING=1             debug  "\\[(VDP-W16|W-TIMED16|FIFO-ENQ|FIFO-APPLY|VSRAM-SET)\\]"
  GENESIS_LOG_VDP_PORT_TRACE=1          debug  "\\[VDP-(CTRL-IN|CTRL-1|CTRL-2|REG-W|DATA-W|FIFO-ENQ|VSRAM-APPLY|LINE-LATCH)\\]"
  GENESIS_LOG_HINT_TIMING=1             debug  "\\[(HINT|VINT-ASSERT|INLOOP-HINT|DMA-START)\\]|\\[REG01\\] ln=[0-9]+ cyc=[0-9]+ px="
  GENESIS_LOG_HINT_TIMING=1             always "\\[(DMAFILL-START|DMA-END)\\]"
  GENESIS_LOG_HVC_READ=1                debug  "\\[HVC-READ\\]"
  GENESIS_LOG_VINT_WORK=1               debug  "\\[VINT-WORK\\]"
  GENESIS_LOG_HINT_HANDLER=1            debug  "\\[HHDL\\]"
  GENESIS_LOG_SPLIT_WORK=1              debug  "\\[SPLIT-WORK\\]"
  GENESIS_LOG_M68K_DIVIDER=1            debug  "\\[M68K\\]"
  GENESIS_LOG_M68K_DIVIDER_REGS=1       debug  "\\[M68K-REGS\\]"
  GENESIS_LOG_FRAME_CYCLES=1            debug  "\\[FCYC\\]"
  GENESIS_LOG_STALLS=1                  debug  "\\[STALLS\\]"
  GENESIS_LOG_RAM_WRITES=FF0000-FFFFFF  debug  "\\[RAMW(8|16)\\]"
  GENESIS_LOG_YM_WRITES=1               debug  "\\[YM\\] p"
  GENESIS_LOG_PSG_WRITES=1              debug  "\\[PSG\\]"
  GENESIS_LOG_POINTER_INPUT=1           debug  "\\[POINTER\\]"
  GENESIS_LOG_REG_CHANGES=1             always "\\[REG0[01]\\] ln=[0-9]+ cyc=[0-9]+ val=0x")
set(windows GENESIS_LOG_MEGA_FRAME_FIRST=1 GENESIS_LOG_MEGA_FRAME_LAST=2)
set(on_env ${windows})
set(zero_env ${windows})
set(rows ${switches})
while(rows)
  list(POP_FRONT rows setting mode regex)
  list(APPEND on_env "${setting}")
  if(NOT mode STREQUAL "range")
    string(REGEX REPLACE "=.*$" "=0" zero "${setting}")
    list(APPEND zero_env "${zero}")
  endif()
endwhile()
run(with_debug ENV ${on_env} ARGS --frames 2 --port1 mouse --debug)
run(without_debug ENV ${on_env} ARGS --frames 2 --port1 mouse)
run(at_zero ENV ${zero_env} ARGS --frames 2 --port1 mouse --debug)
set(rows ${switches})
while(rows)
  list(POP_FRONT rows setting mode regex)
  expect_some("${setting} with --debug" "${with_debug}" "${regex}")
  if(mode STREQUAL "always")
    expect_some("${setting} without --debug (kept outside the developer mode)" "${without_debug}" "${regex}")
  else()
    expect_count("${setting} without --debug" "${without_debug}" "${regex}" 0)
  endif()
  expect_count("${setting} at 0 with --debug" "${at_zero}" "${regex}" 0)
endwhile()
