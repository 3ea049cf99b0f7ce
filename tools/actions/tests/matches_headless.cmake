# The actions tool opens a ROM, runs 60 frames, fails to open a broken file
# (which must leave the game running), runs 60 more and prints the picture's
# hash; the headless runner's 120 frames of the same ROM must give the same.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
file(WRITE "${WORK}/broken.bin" "not a cartridge")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${WORK}/game.bin\"\nframes 60\naction 7 text=\"${WORK}/broken.bin\"\nframes 60\nhash\nstate\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg" SHELL --region ntsc)
actions_expect_all("${actions_stdout}" "time: action 7 [0-9.]+ ms\n" "status: [^\n]+\n.*status: [^\n]+\n"
                   "rom=${WORK}/game.bin session_type=0 menu=0 running=1 quit=0\n" "commands=6 frame=120 ")
actions_expect_headless("${actions_stdout}" "${WORK}/game.bin" 120)
