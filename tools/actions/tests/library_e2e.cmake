# Through the interface: the Library lists a folder holding a copy of a
# homebrew ROM, the drawer's page switch lands the keyboard on its row and
# Return opens it; 120 frames later the picture equals the headless
# runner's 120 frames of that ROM.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg" "${WORK}/lib")
file(COPY_FILE "${ROM}" "${WORK}/lib/game.bin")
file(WRITE "${WORK}/script.txt"
     "ui library ${WORK}/lib\nui page 2\nui key return\nframes 120\nhash\nstate\nui-state\n")
execute_process(COMMAND "${TOOL}" --no-audio --script "${WORK}/script.txt" -- --region ntsc --config-dir "${WORK}/cfg"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zudarodi-actions failed (${status}):\n${stdout}${stderr}")
endif()
if(NOT stdout MATCHES "action=7 value=0 flag=0 text=${WORK}/lib/game.bin\n" OR
   NOT stdout MATCHES "rom=${WORK}/lib/game.bin session_type=0 menu=0 running=1 quit=0\n" OR
   NOT stdout MATCHES "page=2 menu=0 folder=${WORK}/lib selected=${WORK}/lib/game.bin error=\"\"\n")
  message(FATAL_ERROR "unexpected output:\n${stdout}${stderr}")
endif()
string(REGEX MATCH "hash frame=120 video=([0-9a-f]+)" _ "${stdout}")
set(tool_hash "${CMAKE_MATCH_1}")
execute_process(COMMAND "${RUNNER}" --rom "${WORK}/lib/game.bin" --video ntsc --frames 120
                RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
string(REGEX MATCH "frames=120 video=([0-9a-f]+)" _ "${runner}")
if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "zudarodi-headless failed (${status}):\n${runner}${stderr}")
endif()
if(NOT tool_hash STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "video hash ${tool_hash} differs from the headless runner's ${CMAKE_MATCH_1}:\n${stdout}")
endif()

# Drops reach the Library through the shell's event handling: a folder is
# refused with the menu shown (the Library opens with the message), the
# ROM is opened by the Action the interface queues.
file(MAKE_DIRECTORY "${WORK}/lib/sub" "${WORK}/cfg2")
file(WRITE "${WORK}/drop.txt"
     "ui page 1\nui drop ${WORK}/lib/sub\nui-state\nui drop ${WORK}/lib/game.bin\nstate\n")
execute_process(COMMAND "${TOOL}" --no-audio --script "${WORK}/drop.txt" -- --region ntsc --config-dir "${WORK}/cfg2"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0 OR
   NOT stdout MATCHES "status: Unsupported file type\n" OR
   NOT stdout MATCHES "page=2 menu=1 folder=[^\n]* error=\"Unsupported file type\"\n" OR
   NOT stdout MATCHES "action=7 value=0 flag=0 text=${WORK}/lib/game.bin\n" OR
   NOT stdout MATCHES "rom=${WORK}/lib/game.bin session_type=0 menu=0 running=1 quit=0\n")
  message(FATAL_ERROR "drops through the shell (${status}):\n${stdout}${stderr}")
endif()

# The arrow keys from the row the page switch focused: Down reaches the
# second ROM and, pressed again on the last row, stays there; Return opens it.
file(MAKE_DIRECTORY "${WORK}/two" "${WORK}/cfg3")
file(COPY_FILE "${ROM}" "${WORK}/two/a.bin")
file(COPY_FILE "${ROM}" "${WORK}/two/b.bin")
file(WRITE "${WORK}/keys.txt" "ui library ${WORK}/two\nui page 2\nui key down\nui frame\nui key down\nui frame\n"
                              "ui key return\nui frame\nstate\n")
execute_process(COMMAND "${TOOL}" --no-audio --script "${WORK}/keys.txt" -- --region ntsc --config-dir "${WORK}/cfg3"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0 OR NOT stdout MATCHES "rom=${WORK}/two/b.bin session_type=0 menu=0 running=1 quit=0\n")
  message(FATAL_ERROR "Down, Down, Return from the Library's first row (${status}):\n${stdout}${stderr}")
endif()
