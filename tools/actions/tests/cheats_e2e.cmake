# The Memory Lab and the Cheats page end to end through the shell, on the
# RAM counter program (the word 0x1234 at $FF0020, a byte at $FF0010 counting
# frames): a known-value search typed into the page finds FF0020; an 8-bit
# snapshot narrowed by "Increased" a frame later keeps FF0010, which frozen
# at 5 from the selected-address card holds over frames and is listed on the
# Cheats page; a code typed on the Cheats page and added shows as a row with
# the kind its form gives.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<ram counter image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/counter.bin")
set(script "action 7 text=${WORK}/counter.bin\nframes 10\n")
string(APPEND script "ui page 6;frame\nui click-item ##ram_value\nui text 0x1234\nui click-item Start Search\nresults\n")
# The value size combo is opened from the keyboard: down from the mode's
# radio button, then up twice from "16-bit".
string(APPEND script "ui frame;click-item Unknown Initial State\nui key down;key space;frame;key up;key up;key return;frame\n")
string(APPEND script "ui click-item Capture Snapshot\nframes 1\nui frame;click-item Increased\nresults\n")
# The row and the selected-address card are below the fold: click-item
# scrolls to them. The row fills Target Value with its current value, which
# is erased (the click leaves the cursor after it) and replaced by 5; Cheat
# Name stays empty, so the cheat takes its default name; "Freeze As Cheat"
# sends the card's Action.
string(APPEND script "ui click-item FF0010\nui frame;log\nui click-item ##ram_target_value\n")
string(APPEND script "ui key backspace;key backspace;key backspace;key backspace;text 5\n")
string(APPEND script "ui click-item Freeze As Cheat\n")
string(APPEND script "frames 3\npeek FF0010\nframes 2\npeek FF0010\ncheats\n")
string(APPEND script "ui page 5;frame\nui click-item ##code\nui text FF0020:00FF\nui click-item Add\nui frame;log\ncheats\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
set(stdout "${actions_stdout}")
# The known value: FF0020 among the rows, as a 16-bit 4660.
actions_expect_all("${stdout}" "action=28 value=2 flag=0 text=0x1234\n" "status: RAM search started\n"
                   "results count=[0-9]+ page=0\n(  [^\n]*\n)*  [0-9]+ FF0020 68K RAM u16 current=4660 ")
# The snapshot is 8-bit, and Increased keeps the counter.
actions_expect_all("${stdout}" "action=29 value=0 flag=0 text=\n" "status: Initial RAM snapshot captured\n"
                   "action=30 value=2 flag=0 text=\n" "status: RAM search refined\n"
                   "results count=[0-9]+ page=0\n(  [^\n]*\n)*  [0-9]+ FF0010 68K RAM u8 ")
# Frozen at 5: the high byte of the word at FF0010, frames apart.
actions_expect_all("${stdout}" "log: Current: [0-9]+ \\(0x[0-9A-F]+\\) +Previous: " "action=34 value=0 flag=0 text=5\n"
                   "status: Freeze cheat created\n"
                   "peek FF0010=05[0-9A-F][0-9A-F]\npeek FF0010=05")
string(REGEX MATCHALL "peek FF0010=05" held "${stdout}")
list(LENGTH held held_count)
if(NOT held_count EQUAL 2)
  message(FATAL_ERROR "the frozen byte did not hold:\n${stdout}")
endif()
actions_expect_all("${stdout}" "cheats count=1 enabled=1\n  0 on FF0010:05 RAM FF0010 \\(u8\\)\n")
# The Cheats page: the frozen cheat's row and the added code's. The code
# "FF0020:00FF" has Pro Action Replay's AAAAAA:DDDD form, which is tried
# before the raw form, so that is the kind its row names.
actions_expect_all("${stdout}" "action=21 value=0 flag=0 text=FF0020:00FF\n" "status: Cheat added\n"
                   "log: [^\n]*RAM FF0010 \\(u8\\)" "log: [^\n]*Raw RAM +FF0010:05"
                   "log: [^\n]*Pro Action Replay +FF0020:00FF"
                   "cheats count=2 enabled=1\n  0 on FF0010:05 RAM FF0010 \\(u8\\)\n  1 on FF0020:00FF Cheat 2\n")
