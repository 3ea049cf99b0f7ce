# A renderer restart keeps the player's progress. The game runs 600 frames
# with the Auto slot on; Settings > Video > Renderer, Apply Renderer and
# Restart Now are clicked, and the restart question says the game resumes.
# The command line left for the new process names the state written for it:
# started with it, the shell is at the very same point (registers, frame,
# picture), says that it resumed and removes the file. The program itself,
# started with that command line, plays on from there and quits on SIGTERM:
# the Auto slot it writes holds the frame it stopped at, past the restart,
# not one counted from power-on.
# Arguments: -DTOOL=<zudarodi-actions> -DPROGRAM=<zudarodi> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
# A player who has met the first-run welcome: it would hold the game.
file(WRITE "${WORK}/cfg/config.ini"
     "[emulation]\nauto_save_state = true\n[onboarding]\nzozure_didaru_welcome_shown = true\n")

# The session before the restart. The combo's list is there a frame after
# it opens; the modal a frame after Apply.
file(WRITE "${WORK}/before.txt"
     "frames 600\nregs\nhash\nui size 1280x1600;page 4;frame\nui click-item ##renderer_card_backend;frame\n"
     "ui click-item OpenGL\nui click-item Apply Renderer;frame\nui log\nui click-item Restart Now\nstate\n"
     "restart-args\n")
actions_run("${WORK}/before.txt" "${WORK}/cfg" SHELL "${WORK}/game.bin" --region ntsc)
set(before "${actions_stdout}")
message(STATUS "${before}")
actions_expect_all("${before}" "log: The game will resume where you are now\\." "\naction=3 "
                   "running=0 quit=1\n")
string(REGEX MATCH "pc=[^\n]*frame=600 [^\n]*" left "${before}")
string(REGEX MATCH "hash frame=600 video=[0-9a-f]+" left_picture "${before}")
if(NOT left OR NOT left_picture)
  message(FATAL_ERROR "no registers or picture of frame 600:\n${before}")
endif()

# The new process's command line: the new renderer, the game, its state.
string(REGEX MATCHALL "restart-arg: [^\n]*" words "${before}")
list(TRANSFORM words REPLACE "^restart-arg: " "")
list(FIND words "--state" state_word)
list(FIND words "opengl" renderer_word)
if(state_word EQUAL -1 OR renderer_word EQUAL -1)
  message(FATAL_ERROR "the restart carries no state or no renderer: ${words}")
endif()
math(EXPR state_value "${state_word} + 1")
list(GET words ${state_value} state)
# The program's own file beside config.ini, named for the process that wrote
# it with a random part.
if(NOT state MATCHES "^${WORK}/cfg/relaunch-[0-9]+-[0-9a-f]+\\.state$" OR NOT EXISTS "${state}")
  message(FATAL_ERROR "the restart names ${state}, not a state file of its own in ${WORK}/cfg")
endif()
# Kept aside for the program's own run below (the first start removes it).
file(COPY_FILE "${state}" "${WORK}/relaunch.state.copy")
list(REMOVE_AT words 0)

# The shell started with it: the same point, and the window says so.
file(WRITE "${WORK}/after.txt" "regs\nhash\nui log\n")
actions_run("${WORK}/after.txt" "${WORK}/cfg" SHELL ${words})
set(after "${actions_stdout}")
message(STATUS "${after}")
actions_expect_all("${after}" "${left}\n" "${left_picture} " "log: Resumed where you left off: ")
if(EXISTS "${state}")
  message(FATAL_ERROR "the state for the relaunch is still there after it was loaded")
endif()

# The program: resumes, plays on, and the quit's Auto slot keeps the frame
# it stopped at.
file(COPY_FILE "${WORK}/relaunch.state.copy" "${state}")
file(GLOB auto_slots "${WORK}/cfg/saves/*.ss0")
file(REMOVE ${auto_slots})
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIO_DRIVER=dummy
                        timeout --preserve-status -s TERM 5 "${PROGRAM}" ${words}
                RESULT_VARIABLE status OUTPUT_VARIABLE program ERROR_VARIABLE program_err TIMEOUT 60)
message(STATUS "${program}${program_err}")
string(REGEX MATCH "\nEmulation stopped after ([0-9]+) frames\n" _ "${program}")
set(stopped "${CMAKE_MATCH_1}")
if(NOT status EQUAL 0 OR NOT program MATCHES "\nLoaded save state: [^\n]*relaunch-[0-9]+-[0-9a-f]+\\.state\n" OR NOT stopped OR
   NOT stopped GREATER 600)
  message(FATAL_ERROR "the program did not play on from frame 600 (${status}):\n${program}${program_err}")
endif()
file(GLOB auto_slots "${WORK}/cfg/saves/*.ss0")
list(LENGTH auto_slots count)
if(EXISTS "${state}" OR NOT count EQUAL 1)
  message(FATAL_ERROR "after the program's quit: relaunch state left, or ${count} Auto slots")
endif()
file(WRITE "${WORK}/check.txt" "regs\n")
actions_run("${WORK}/check.txt" "${WORK}/cfg" SHELL --state ${auto_slots} "${WORK}/game.bin" --region ntsc)
actions_expect_all("${actions_stdout}" " frame=${stopped} ")
