# The Controls page end to end through the shell: clicking Player 1 Up's
# keyboard cell and pressing X stores the key and saves it to config.ini
# (120 is SDL's keycode for x); with the menu closed, X held for 60 frames
# then reads on the console's port exactly as the pad's Up does, which the
# pad-echo program copies to 0xFF0000 each frame.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<pad-echo image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/pads.bin")
set(script "action 7 text=${WORK}/pads.bin\nframes 30\nui page 8;frame;frame\nui click-item ###binding\nui key x\n")
string(APPEND script "config bindings.P1.Up.key\nui key escape\nstate\n")
# Idle, then X held, then the pad's Up through the movie input.
string(APPEND script "frames 60\npeek FF0000\nui key-down x\nframes 60\npeek FF0000\nui key-up x\nframes 10\n")
string(APPEND script "input 1 U\nframes 60\npeek FF0000\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
set(stdout "${actions_stdout}")
actions_expect_all("${stdout}" "status: Saved input bindings\n" "\n120\n" "menu=0 running=1")
string(REGEX MATCHALL "peek FF0000=[0-9A-F]+" peeks "${stdout}")
list(LENGTH peeks count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected three reads of 0xFF0000:\n${stdout}")
endif()
list(GET peeks 0 idle)
list(GET peeks 1 key)
list(GET peeks 2 pad)
# Port 1 with TH high: bit 0 (Up) reads low while pressed.
string(REGEX REPLACE "peek FF0000=" "" keyWord "${key}")
math(EXPR upBit "(0x${keyWord} >> 8) & 1")
if(NOT key STREQUAL pad OR key STREQUAL idle OR NOT upBit EQUAL 0)
  message(FATAL_ERROR "0xFF0000 idle ${idle}, with X held ${key}, with the pad's Up ${pad}:\n${stdout}")
endif()
