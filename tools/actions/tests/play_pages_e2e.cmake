# The play pages end to end through the shell: slot 3 saved at frame 300
# from the Save States page (card, then Save State) and loaded 100 frames
# later (card, then Load State) gives the headless runner's frame 400 with
# the menu gone; the same through the in-game menu's States group (the slot
# name, Save State, then the slot's preview tile) gives its frame 500; and
# Home's Resume then loads slot 3, the newest.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
set(script "action 7 text=${WORK}/game.bin\nframes 300\n")
string(APPEND script "ui page 3\nui click-item SaveStateSlotHit#3\nui click-item Save State\nframes 100\n")
string(APPEND script "ui page 3\nui click-item SaveStateSlotHit#3\nui click-item Load State\nframes 100\nhash\nstate\n")
# A tab bar shows its open tab's contents from its second frame on.
# Slot 3 holds the first save now: Save State asks before overwriting it.
string(APPEND script "ui page 1\nui frame\nui click-item Slot 3\nui click-item Save State\nui frame\n")
string(APPEND script "ui click-item Overwrite\nframes 100\n")
string(APPEND script "ui page 1\nui click-item ##preview#3\nframes 100\nhash\nstate\n")
string(APPEND script "ui page 0\nui click-item Resume\nstate\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
set(stdout "${actions_stdout}")
string(REGEX MATCHALL "action=36 value=3 " saves "${stdout}")
string(REGEX MATCHALL "action=37 value=3 flag=0" loads "${stdout}")
string(REGEX MATCHALL "status: Loaded slot 3\n" loaded "${stdout}")
list(LENGTH saves save_count)
list(LENGTH loads load_count)
list(LENGTH loaded loaded_count)
if(NOT save_count EQUAL 2 OR NOT load_count EQUAL 2 OR NOT loaded_count EQUAL 3 OR
   NOT stdout MATCHES "action=37 value=3 flag=1" OR
   NOT stdout MATCHES "hash frame=400 [^\n]*\nrom=[^\n]* menu=0 running=1 quit=0\n" OR
   NOT stdout MATCHES "hash frame=500 [^\n]*\nrom=[^\n]* menu=0 running=1 quit=0\n" OR
   NOT stdout MATCHES "status: Loaded slot 3\nrom=[^\n]* menu=0 running=1 quit=0\ncommands=")
  message(FATAL_ERROR "unexpected output:\n${stdout}${stderr}")
endif()
actions_expect_headless("${stdout}" "${WORK}/game.bin" 400)
actions_expect_headless("${stdout}" "${WORK}/game.bin" 500)
