# The developer traces of the --debug mode, on a self-made program whose
# scroll values, D0 and frame counter are known: each switch prints its lines
# in its own format inside its windows, and nothing without --debug, with
# the switch at "0", or outside its window.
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

# The 68000's timed writes to the VDP ports, beside the port trace that
# prints without --debug.
run(out ENV GENESIS_LOG_FIFO_TIMING=1 ARGS --frames 1 --debug)
expect_count("timed writes" "${out}" "\\[W-TIMED16\\] addr=C00004 val=8D3F eaPartialCyc=-?[0-9]+ instrCyc=[0-9]+ eaOffset=-?[0-9]+\n" 1)
expect_count("timed writes" "${out}" "\\[W-TIMED16\\] addr=C00000 val=0123 " 1)
run(out ENV GENESIS_LOG_FIFO_TIMING=1 ARGS --frames 1)
expect_count("timed writes without --debug" "${out}" "\\[W-TIMED" 0)
expect_count("port writes without --debug" "${out}" "\\[VDP-W16\\] addr=C00004 val=8D3F " 1)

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
