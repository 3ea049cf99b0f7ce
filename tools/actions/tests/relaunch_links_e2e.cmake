# The relaunch file is the program's own: a link or a second name standing
# at relaunch.state never lets a restart write into, nor a start remove, the
# file it leads to. A player's file outside the program's folders and a save
# slot keep their bytes through a restart (Action 3) and through starts with
# "--state"; only the program's own file is resumed from and removed.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
file(WRITE "${WORK}/cfg/config.ini" "[onboarding]\nzozure_didaru_welcome_shown = true\n")
set(state "${WORK}/cfg/relaunch.state")
set(outside "${WORK}/outside.txt")
file(WRITE "${outside}" "the player's own file\n")
file(SHA256 "${outside}" outside_sum)
file(WRITE "${WORK}/start.txt" "ui log\n")

# The player's slot 3.
file(WRITE "${WORK}/save.txt" "frames 30\naction 36 value=3\n")
actions_run("${WORK}/save.txt" "${WORK}/cfg" SHELL "${WORK}/game.bin" --region ntsc)
actions_expect_all("${actions_stdout}" "status: Saved slot 3\n")
file(GLOB slot "${WORK}/cfg/saves/*.ss3")
file(SHA256 "${slot}" slot_sum)

function(expect_kept why)
  foreach(kept IN ITEMS outside slot)
    file(SHA256 "${${kept}}" sum)
    if(NOT sum STREQUAL ${kept}_sum)
      message(FATAL_ERROR "${why}: ${${kept}} changed or went")
    endif()
  endforeach()
endfunction()

# A restart from frame 30: the file written at the name is a regular file of
# its own. Sets `words` to the new process's command line.
function(restart why)
  file(WRITE "${WORK}/restart.txt" "frames 30\naction 3\nrestart-args\n")
  actions_run("${WORK}/restart.txt" "${WORK}/cfg" SHELL "${WORK}/game.bin" --region ntsc)
  string(REGEX MATCHALL "restart-arg: [^\n]*" args "${actions_stdout}")
  list(TRANSFORM args REPLACE "^restart-arg: " "")
  list(REMOVE_AT args 0)
  expect_kept("${why}: the restart")
  list(FIND args "--state" state_word)
  if(IS_SYMLINK "${state}" OR NOT EXISTS "${state}" OR state_word EQUAL -1)
    message(FATAL_ERROR "${why}: no state of the program's own for the restart:\n${actions_stdout}")
  endif()
  set(words "${args}" PARENT_SCOPE)
endfunction()

# A start with "--state <file>": whether it says it resumed.
function(start_with file resumed why)
  actions_run("${WORK}/start.txt" "${WORK}/cfg" SHELL --state "${file}" "${WORK}/game.bin" --region ntsc)
  if(NOT actions_stdout MATCHES "\nLoaded save state: ")
    message(FATAL_ERROR "${why}: ${file} was not loaded:\n${actions_stdout}")
  endif()
  if(resumed AND NOT actions_stdout MATCHES "log: Resumed where you left off: ")
    message(FATAL_ERROR "${why}: no resume:\n${actions_stdout}")
  elseif(NOT resumed AND actions_stdout MATCHES "Resumed")
    message(FATAL_ERROR "${why}: a player's file taken for the relaunch's own:\n${actions_stdout}")
  endif()
  expect_kept("${why}: the start")
endfunction()

# A link to a file outside the program's folders: the restart replaces the
# link, and the start from it resumes and removes only its own file.
file(CREATE_LINK "${outside}" "${state}" SYMBOLIC)
restart("a link to a file outside")
actions_run("${WORK}/start.txt" "${WORK}/cfg" SHELL ${words})
actions_expect_all("${actions_stdout}" "log: Resumed where you left off: ")
if(EXISTS "${state}" OR IS_SYMLINK "${state}")
  message(FATAL_ERROR "the relaunch's own file is left after the resume")
endif()
expect_kept("the resume")

# A link to the slot, and a second name of it: a start with the slot (or,
# for the link, with relaunch.state itself) loads it as a player's file and
# keeps it; a restart then replaces the name.
foreach(kind IN ITEMS SYMBOLIC HARD)
  if(kind STREQUAL "SYMBOLIC")
    file(CREATE_LINK "${slot}" "${state}" SYMBOLIC)
  else()
    file(CREATE_LINK "${slot}" "${state}")
  endif()
  start_with("${slot}" FALSE "${kind} link to the slot, --state <slot>")
  if(kind STREQUAL "SYMBOLIC")
    start_with("${state}" FALSE "${kind} link to the slot, --state relaunch.state")
    if(NOT IS_SYMLINK "${state}")
      message(FATAL_ERROR "the link at relaunch.state was removed by a start")
    endif()
  endif()
  restart("${kind} link to the slot")
  file(REMOVE "${state}")
endforeach()
