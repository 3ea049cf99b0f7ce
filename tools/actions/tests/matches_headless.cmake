# The actions tool opens a ROM, runs 60 frames, fails to open a broken file
# (which must leave the game running), runs 60 more and prints the picture's
# hash; the headless runner's 120 frames of the same ROM must give the same.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
file(WRITE "${WORK}/broken.bin" "not a cartridge")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${WORK}/game.bin\"\nframes 60\naction 7 text=\"${WORK}/broken.bin\"\nframes 60\nhash\nstate\n")
execute_process(COMMAND "${TOOL}" --script "${WORK}/script.txt" -- --region ntsc --config-dir "${WORK}/cfg"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zudarodi-actions failed (${status}):\n${stdout}${stderr}")
endif()
if(NOT stdout MATCHES "time: action 7 [0-9.]+ ms\n" OR NOT stdout MATCHES "status: [^\n]+\n.*status: [^\n]+\n" OR
   NOT stdout MATCHES "rom=${WORK}/game.bin session_type=0 menu=0 running=1 quit=0\n" OR
   NOT stdout MATCHES "commands=6 frame=120 ")
  message(FATAL_ERROR "unexpected output:\n${stdout}${stderr}")
endif()
string(REGEX MATCH "hash frame=120 video=([0-9a-f]+)" _ "${stdout}")
set(tool_hash "${CMAKE_MATCH_1}")

execute_process(COMMAND "${RUNNER}" --rom "${WORK}/game.bin" --video ntsc --frames 120
                RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
string(REGEX MATCH "frames=120 video=([0-9a-f]+)" _ "${runner}")
if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "zudarodi-headless failed (${status}):\n${runner}${stderr}")
endif()
if(NOT tool_hash STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "video hash ${tool_hash} differs from the headless runner's ${CMAKE_MATCH_1}:\n${stdout}")
endif()
