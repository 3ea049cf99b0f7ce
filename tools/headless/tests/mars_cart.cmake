# Runs the self-made 32X cartridge with its self-made boot ROMs (copied into a
# fresh BIOS folder) for 120 frames and keeps the picture and the sound for a
# person to look at and listen to. The run must end with the usual last line.
# A state saved halfway resumes to the same picture; an altered one is refused.
# Arguments: -DRUNNER=<zudarodi-headless> -DCART=<cart.bin> -DMASTER=<bin> -DSLAVE=<bin> -DWORK=<dir>
#            -DPYTHON=<python3>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bios")
file(COPY_FILE "${MASTER}" "${WORK}/bios/32X_M_BIOS.BIN")
file(COPY_FILE "${SLAVE}" "${WORK}/bios/32X_S_BIOS.BIN")
file(COPY_FILE "${CART}" "${WORK}/bars.32x")
foreach(fast on off)
  execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/bios" --fast-32x ${fast}
                          --frames 120 --ppm "${WORK}/bars-${fast}.ppm" --wav "${WORK}/bars-${fast}.wav"
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0 OR NOT stdout MATCHES "32X BIOS loaded: " OR
     NOT stdout MATCHES "frames=120 video=[0-9a-f]+ audio=[0-9a-f]+")
    message(FATAL_ERROR "Fast 32X ${fast} run failed (${status}):\n${stdout}${stderr}")
  endif()
endforeach()
if(NOT EXISTS "${WORK}/bios/README.txt")
  message(FATAL_ERROR "--32x-bios-dir did not write the folder's README.txt")
endif()

# Without the boot ROMs the cartridge is refused: the refusal naming the
# missing file is printed once, and the runner's line names the cartridge.
file(MAKE_DIRECTORY "${WORK}/no-bios")
execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/no-bios" --frames 1
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
string(REGEX MATCHALL "missing file: 32X_M_BIOS.BIN" refusals "${stdout}${stderr}")
list(LENGTH refusals refusals)
string(FIND "${stderr}" "error: cannot load ${WORK}/bars.32x\n" named)
if(status EQUAL 0 OR NOT refusals EQUAL 1 OR NOT stdout MATCHES "\nError: 32X BIOS required: missing file: "
   OR named EQUAL -1)
  message(FATAL_ERROR "the refusal was not printed once (${status}):\n${stdout}${stderr}")
endif()

# A state saved after 60 frames and loaded into a fresh run gives, 60 frames
# later, the picture of the 120 frames straight through.
execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/bios" --fast-32x off
                        --frames 60 --save-state "${WORK}/mid.state"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--save-state run failed (${status}):\n${stdout}${stderr}")
endif()
execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/bios" --fast-32x off
                        --load-state "${WORK}/mid.state" --frames 60 --ppm "${WORK}/resumed.ppm"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--load-state run failed (${status}):\n${stdout}${stderr}")
endif()
file(SHA1 "${WORK}/bars-off.ppm" straight)
file(SHA1 "${WORK}/resumed.ppm" resumed)
if(NOT straight STREQUAL resumed)
  message(FATAL_ERROR "the resumed run's picture differs from the straight run's")
endif()

# The same state with the board record's version byte altered is refused.
execute_process(COMMAND "${PYTHON}" -c
                        "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); i = b.find(b'MARS'); b[i + 5] = 70; open(sys.argv[2], 'wb').write(b)"
                        "${WORK}/mid.state" "${WORK}/bad.state"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not alter the state")
endif()
execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/bios" --load-state
                        "${WORK}/bad.state" --frames 1
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(status EQUAL 0 OR NOT stderr MATCHES "cannot load state")
  message(FATAL_ERROR "an altered MARS version loaded (${status}):\n${stdout}${stderr}")
endif()

# The board's own lines: GENESIS_LOG_MARS prints them (the master boot ROM's
# "OK" in a comm port among them) with or without --debug, and none at "0".
foreach(case "1;plain;1" "1;--debug;1" "0;--debug;0" "0;plain;0")
  list(POP_FRONT case value mode want)
  set(env "GENESIS_LOG_MARS=${value}")
  set(debug)
  if(mode STREQUAL "--debug")
    set(debug --debug)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir
                          "${WORK}/bios" --frames 3 ${debug}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  string(REGEX MATCHALL "\\[MARS\\] [^\n]*\n" lines "${stderr}")
  list(LENGTH lines n)
  string(REGEX MATCHALL "\\[MARS\\] comm write core=master slot=1 value=4F4B pc=[0-9A-F]+\n" comm "${stderr}")
  if(NOT status EQUAL 0 OR (want AND (n EQUAL 0 OR NOT comm)) OR (NOT want AND NOT n EQUAL 0))
    message(FATAL_ERROR "${env} ${debug}: ${n} [MARS] lines (${status}):\n${stderr}")
  endif()
endforeach()

# The 68000's accesses to the 32X system registers, traced with either
# switch (the first set wins), also without --debug: the cartridge's one
# write of ADEN and RES in the first frame.
foreach(env "GENESIS_LOG_MARS_BUS=1" "GENESIS_LOG_MARS_COMM_BUS=1" "GENESIS_LOG_MARS_BUS=0;GENESIS_LOG_MARS_COMM_BUS=1"
            "GENESIS_LOG_MARS_BUS=0" "")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir
                          "${WORK}/bios" --frames 3
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  string(REGEX MATCHALL "\\[MARS-BUS\\][^\n]*\n" lines "${stderr}")
  list(LENGTH lines n)
  set(want 1)
  if(env STREQUAL "" OR env STREQUAL "GENESIS_LOG_MARS_BUS=0")
    set(want 0)
  endif()
  if(NOT status EQUAL 0 OR NOT n EQUAL want)
    message(FATAL_ERROR "${env}: ${n} [MARS-BUS] lines, expected ${want} (${status}):\n${stderr}")
  endif()
  if(want EQUAL 1 AND NOT lines MATCHES
     "^\\[MARS-BUS\\] frame=1 op=W16 addr=A15100 value=0003 pc=000[0-9A-F]+ lastpc=0002[0-9A-F][0-9A-F] ir=33FC sr=2700 partial=[0-9]+ total68k=[0-9]+ scanline=[0-9]+ lineMclk=[0-9]+ masterClock=[0-9]+\n$")
    message(FATAL_ERROR "${env}: the line's fields:\n${lines}")
  endif()
endforeach()
