# Through the interface: the Library lists a folder holding a copy of a
# homebrew ROM, the drawer's page switch lands the keyboard on its row and
# Return opens it; 120 frames later the picture equals the headless
# runner's 120 frames of that ROM.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg" "${WORK}/lib")
file(COPY_FILE "${ROM}" "${WORK}/lib/game.bin")
file(WRITE "${WORK}/script.txt"
     "ui library ${WORK}/lib\nui page 2\nui key return\nframes 120\nhash\nstate\nui-state\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
actions_expect_all("${actions_stdout}" "action=7 value=0 flag=0 text=${WORK}/lib/game.bin\n"
                   "rom=${WORK}/lib/game.bin session_type=0 menu=0 running=1 quit=0\n"
                   "page=2 menu=0 folder=${WORK}/lib selected=${WORK}/lib/game.bin error=\"\"\n")
actions_expect_headless("${actions_stdout}" "${WORK}/lib/game.bin" 120)

# Drops reach the Library through the shell's event handling: a folder is
# refused with the menu shown (the Library opens with the message), the
# ROM is opened by the Action the interface queues.
file(MAKE_DIRECTORY "${WORK}/lib/sub" "${WORK}/cfg2")
file(WRITE "${WORK}/drop.txt"
     "ui page 1\nui drop ${WORK}/lib/sub\nui-state\nui drop ${WORK}/lib/game.bin\nstate\n")
actions_run("${WORK}/drop.txt" "${WORK}/cfg2" OPTIONS --no-audio SHELL --region ntsc)
actions_expect_all("${actions_stdout}" "status: Unsupported file type\n"
                   "page=2 menu=1 folder=[^\n]* error=\"Unsupported file type\"\n"
                   "action=7 value=0 flag=0 text=${WORK}/lib/game.bin\n"
                   "rom=${WORK}/lib/game.bin session_type=0 menu=0 running=1 quit=0\n")

# The arrow keys from the row the page switch focused: Down reaches the
# second ROM and, pressed again on the last row, stays there; Return opens it.
file(MAKE_DIRECTORY "${WORK}/two" "${WORK}/cfg3")
file(COPY_FILE "${ROM}" "${WORK}/two/a.bin")
file(COPY_FILE "${ROM}" "${WORK}/two/b.bin")
file(WRITE "${WORK}/keys.txt" "ui library ${WORK}/two\nui page 2\nui key down\nui frame\nui key down\nui frame\n"
                              "ui key return\nui frame\nstate\n")
actions_run("${WORK}/keys.txt" "${WORK}/cfg3" OPTIONS --no-audio SHELL --region ntsc)
actions_expect_all("${actions_stdout}" "rom=${WORK}/two/b.bin session_type=0 menu=0 running=1 quit=0\n")

# A file that does not load, opened from its row and then from the detail
# pane's Play: the menu stays on the Library and its message line gives the
# loader's reason; Play on the next row's game runs it and closes the menu.
file(MAKE_DIRECTORY "${WORK}/bad" "${WORK}/cfg4" "${WORK}/cfg5")
file(WRITE "${WORK}/bad/a.bin" "not a game")
file(COPY_FILE "${ROM}" "${WORK}/bad/b.bin")
file(WRITE "${WORK}/bad.txt" "ui library ${WORK}/bad\nui page 2\nui key return\nui-state\nui click-item Play\n"
                             "ui-state\nui click-item ##library_file_row#1\nui click-item Play\nstate\n")
actions_run("${WORK}/bad.txt" "${WORK}/cfg4" OPTIONS --no-audio SHELL --region ntsc)
string(CONCAT refused "status: File too small to be a valid ROM\n"
       "page=2 menu=1 folder=${WORK}/bad selected=${WORK}/bad/a.bin error=\"File too small to be a valid ROM\"\n")
actions_expect_all("${actions_stdout}" "${refused}.*${refused}"
                   "rom=${WORK}/bad/b.bin session_type=0 menu=0 running=1 quit=0\n")

# Escape over the open sort drop-down closes only the drop-down; the next
# Escape closes the menu over the running game.
file(WRITE "${WORK}/popup.txt" "ui library ${WORK}/two\nui page 2\nui key return\nui page 2\n"
                               "ui click-item ##library_sort\nui key escape\nui-state\nui key escape\nui-state\nstate\n")
actions_run("${WORK}/popup.txt" "${WORK}/cfg5" OPTIONS --no-audio SHELL --region ntsc)
actions_expect_all("${actions_stdout}" "page=2 menu=1 folder=${WORK}/two [^\n]*\npage=2 menu=0 folder=${WORK}/two [^\n]*\n"
                   "rom=${WORK}/two/a.bin session_type=0 menu=0 running=1 quit=0\n")
