# Cancelled dialogs through SDL's own dialog path, clicked as a player does.
# A stand-in zenity on the PATH answers as zenity does when cancelled (exit
# status 1, nothing printed) and writes down where each dialog was asked to
# start. Settings > Paths > Save states > "Customize..." cancelled leaves the
# player's save-states folder in config.ini; Home's "Open ROM..." cancelled
# leaves Home up with nothing said. Each dialog opens inside its folder.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg" "${WORK}/bin" "${WORK}/my states" "${WORK}/games")
file(WRITE "${WORK}/bin/zenity"
     "#!/bin/sh\n[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '${WORK}/zenity-args.txt'\nexit 1\n")
file(CHMOD "${WORK}/bin/zenity" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK}/cfg/config.ini"
     "[storage]\nsave_states = ${WORK}/my states\n[onboarding]\nzozure_didaru_welcome_shown = true\n")
set(ENV{PATH} "${WORK}/bin:$ENV{PATH}")
set(ENV{SDL_FILE_DIALOG_DRIVER} zenity)
set(ENV{SDL_AUDIO_DRIVER} dummy)

# The save-states row is the first with a "Customize..." button. Each
# dialog's answer is waited for as the main loop's passes wait; a frame
# after it shows what the page then holds.
file(WRITE "${WORK}/script.txt"
     "ui size 1280x2400\nui page 4\nui click-item Paths;frame\nui click-item Customize...\nconfig save_states\n"
     "dialog-wait\nui frame\nconfig save_states\nui-state\n"
     "ui library ${WORK}/games\nui page 0\nui click-item Open ROM...\ndialog-wait\nui frame;frame\nui-state\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --native-dialogs)
set(stdout "${actions_stdout}")
message(STATUS "${stdout}")
file(READ "${WORK}/zenity-args.txt" asked)
message(STATUS "zenity was started with:\n${asked}")
# Both dialogs were shown, each starting inside its folder.
actions_expect_all("${asked}" "--directory\n(.*\n)?--filename\n${WORK}/my states/\n"
                   "--file-selection\n(.*\n)?--filename\n${WORK}/games/\n")
# The folder read back after the cancel is the player's; Settings is still
# up, then Home after Open ROM (page 4, then page 0, the menu shown).
actions_expect_all("${stdout}" "action=91 [^\n]*\n${WORK}/my states\n${WORK}/my states\npage=4 menu=1 "
                   "action=5 [^\n]*\npage=0 menu=1 ")
if(stdout MATCHES "status: ")
  message(FATAL_ERROR "a cancelled dialog said something:\n${stdout}")
endif()
# The file on disk still names the player's folder.
file(READ "${WORK}/cfg/config.ini" ini)
actions_expect_all("${ini}" "\nsave_states = ${WORK}/my states\n")
