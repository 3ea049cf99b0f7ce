# Two programs on one configuration folder restart together: each hands its
# new process a state of its own, and each new process resumes its own game
# where it was left, whichever starts first. Program A (one game, 300
# frames) restarts, then program B (another game, 200 frames) restarts
# before A's new process has started; A's starts, then B's. Neither loads
# the other's state, and the Auto slot each writes on its quit holds its own
# game. A restart also clears away relaunch files a day old.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DROM2=<another image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/first.bin")
file(COPY_FILE "${ROM2}" "${WORK}/second.bin")
file(WRITE "${WORK}/cfg/config.ini"
     "[emulation]\nauto_save_state = true\n[onboarding]\nzozure_didaru_welcome_shown = true\n")

# A restart after `frames` frames of `game`. Sets <name>_left to the
# registers it left, <name>_words to the new process's command line and
# <name>_state to the state file that line names.
function(restart name game frames)
  file(WRITE "${WORK}/restart-${name}.txt" "frames ${frames}\nregs\naction 3\nrestart-args\n")
  actions_run("${WORK}/restart-${name}.txt" "${WORK}/cfg" SHELL "${WORK}/${game}" --region ntsc)
  string(REGEX MATCH "pc=[^\n]*frame=${frames} [^\n]*" left "${actions_stdout}")
  string(REGEX MATCHALL "restart-arg: [^\n]*" words "${actions_stdout}")
  list(TRANSFORM words REPLACE "^restart-arg: " "")
  list(REMOVE_AT words 0)
  list(FIND words "--state" state_word)
  if(NOT left OR state_word EQUAL -1)
    message(FATAL_ERROR "${name}: no registers or no state for the restart:\n${actions_stdout}")
  endif()
  math(EXPR state_word "${state_word} + 1")
  list(GET words ${state_word} state)
  if(NOT EXISTS "${state}")
    message(FATAL_ERROR "${name}: the restart names ${state}, which is not there")
  endif()
  set(${name}_left "${left}" PARENT_SCOPE)
  set(${name}_words "${words}" PARENT_SCOPE)
  set(${name}_state "${state}" PARENT_SCOPE)
endfunction()

# Left by restarts whose new process never took its file up: one two days
# old goes with the next restart, one of an hour ago stays.
file(WRITE "${WORK}/cfg/relaunch-1.state" "stale")
file(WRITE "${WORK}/cfg/relaunch-2.state" "recent")
execute_process(COMMAND touch -d "2 days ago" "${WORK}/cfg/relaunch-1.state" RESULT_VARIABLE touched_old)
execute_process(COMMAND touch -d "1 hour ago" "${WORK}/cfg/relaunch-2.state" RESULT_VARIABLE touched_new)
if(NOT touched_old EQUAL 0 OR NOT touched_new EQUAL 0)
  message(FATAL_ERROR "could not date the left files")
endif()

restart(a first.bin 300)
if(EXISTS "${WORK}/cfg/relaunch-1.state" OR NOT EXISTS "${WORK}/cfg/relaunch-2.state")
  message(FATAL_ERROR "the restart did not remove just the file two days old")
endif()
restart(b second.bin 200)
if(a_state STREQUAL b_state OR NOT EXISTS "${a_state}")
  message(FATAL_ERROR "the second restart took the first one's state file: ${a_state}, ${b_state}")
endif()

# The new process of `name`: where its program left, saying so, 10 frames
# on, then a quit that writes the Auto slot. Its file is spent; `other` (the
# other program's, not yet taken up) stays.
function(resume name other)
  file(WRITE "${WORK}/resume.txt" "regs\nui log\nframes 10\naction 2\n")
  actions_run("${WORK}/resume.txt" "${WORK}/cfg" SHELL ${${name}_words})
  actions_expect_all("${actions_stdout}" "${${name}_left}\n" "log: Resumed where you left off: ")
  if(actions_stdout MATCHES "loaded anyway")
    message(FATAL_ERROR "${name}: a state of another game was loaded:\n${actions_stdout}")
  endif()
  if(EXISTS "${${name}_state}")
    message(FATAL_ERROR "${name}: its state file is left after the resume")
  endif()
  if(other AND NOT EXISTS "${${other}_state}")
    message(FATAL_ERROR "${name}: the resume removed the other program's state file")
  endif()
endfunction()

resume(a b)
resume(b "")

# Each game's Auto slot holds that game 10 frames past its restart.
foreach(game IN ITEMS "first;a;310" "second;b;210")
  list(GET game 0 stem)
  list(GET game 2 frame)
  file(GLOB slot "${WORK}/cfg/saves/${stem}*.ss0")
  list(LENGTH slot count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${stem}: ${count} Auto slots")
  endif()
  file(WRITE "${WORK}/check.txt" "regs\nui log\n")
  actions_run("${WORK}/check.txt" "${WORK}/cfg" SHELL --state "${slot}" "${WORK}/${stem}.bin" --region ntsc)
  actions_expect_all("${actions_stdout}" " frame=${frame} ")
  if(actions_stdout MATCHES "loaded anyway|Failed to load")
    message(FATAL_ERROR "${stem}: its Auto slot holds another game:\n${actions_stdout}")
  endif()
endforeach()
