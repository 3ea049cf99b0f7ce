# The relaunch file is the program's own: a link or a second name standing
# at a relaunch name never lets a restart write into, nor a start remove,
# the file it leads to. A player's file outside the program's
# folders and a save slot keep their bytes through a restart (Action 3) and
# through starts with "--state"; only the program's own file is resumed from
# and removed.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
file(WRITE "${WORK}/cfg/config.ini" "[onboarding]\nzozure_didaru_welcome_shown = true\n")
# A name of the relaunch file's form, another program's.
set(state "${WORK}/cfg/relaunch-1.state")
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

# A restart from frame 30 with `target` planted (a symbolic link with
# SYMBOLIC, else a second name) at the name an earlier version wrote,
# relaunch-<pid>.state: the planting shell execs the tool, so "$$" is the
# tool's own process id. The restart makes a regular file of its own under a
# name of its own, and the plant stays as it was. Sets `words` to the new
# process's command line and `written` to the file it names.
function(restart target kind why)
  set(plant [[ln "$1" "$2/relaunch-$$.state" && shift 2 && exec "$@"]])
  if(kind STREQUAL "SYMBOLIC")
    set(plant [[ln -s "$1" "$2/relaunch-$$.state" && shift 2 && exec "$@"]])
  endif()
  file(WRITE "${WORK}/restart.txt" "frames 30\naction 3\nrestart-args\n")
  execute_process(COMMAND sh -c "${plant}" sh "${target}" "${WORK}/cfg" "${TOOL}" --script "${WORK}/restart.txt" --
                          "${WORK}/game.bin" --region ntsc --config-dir "${WORK}/cfg"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${why}: the restart failed (${status}):\n${out}${err}")
  endif()
  string(REGEX MATCHALL "restart-arg: [^\n]*" args "${out}")
  list(TRANSFORM args REPLACE "^restart-arg: " "")
  list(REMOVE_AT args 0)
  expect_kept("${why}: the restart")
  list(FIND args "--state" state_word)
  if(state_word EQUAL -1)
    message(FATAL_ERROR "${why}: no state for the restart:\n${out}")
  endif()
  math(EXPR state_word "${state_word} + 1")
  list(GET args ${state_word} named)
  file(GLOB planted "${WORK}/cfg/relaunch-[0-9]*.state")
  list(FILTER planted INCLUDE REGEX "/relaunch-[0-9]+\\.state$")
  list(LENGTH planted planted_count)
  set(linked HARD)
  if(IS_SYMLINK "${planted}")
    set(linked SYMBOLIC)
  endif()
  if(NOT planted_count EQUAL 1 OR NOT EXISTS "${planted}" OR NOT linked STREQUAL kind)
    message(FATAL_ERROR "${why}: the plant at the earlier versions' name did not stay: ${planted}")
  endif()
  if(NOT named MATCHES "/cfg/relaunch-[0-9]+-[0-9a-f]+\\.state$" OR IS_SYMLINK "${named}" OR NOT EXISTS "${named}")
    message(FATAL_ERROR "${why}: no state of the program's own for the restart: ${named}\n${out}")
  endif()
  file(REMOVE "${planted}")
  set(words "${args}" PARENT_SCOPE)
  set(written "${named}" PARENT_SCOPE)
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
restart("${outside}" SYMBOLIC "a link to a file outside")
actions_run("${WORK}/start.txt" "${WORK}/cfg" SHELL ${words})
actions_expect_all("${actions_stdout}" "log: Resumed where you left off: ")
if(EXISTS "${written}" OR IS_SYMLINK "${written}")
  message(FATAL_ERROR "the relaunch's own file is left after the resume")
endif()
expect_kept("the resume")

# A link to the slot, and a second name of it, at a name of the relaunch
# file's form: a start with the slot (or, for the link, with that name
# itself) loads it as a player's file and keeps it; a restart that writes
# at such a name replaces it as a name.
foreach(kind IN ITEMS SYMBOLIC HARD)
  if(kind STREQUAL "SYMBOLIC")
    file(CREATE_LINK "${slot}" "${state}" SYMBOLIC)
  else()
    file(CREATE_LINK "${slot}" "${state}")
  endif()
  start_with("${slot}" FALSE "${kind} link to the slot, --state <slot>")
  if(kind STREQUAL "SYMBOLIC")
    start_with("${state}" FALSE "${kind} link to the slot, --state relaunch-1.state")
    if(NOT IS_SYMLINK "${state}")
      message(FATAL_ERROR "the link at relaunch-1.state was removed by a start")
    endif()
  endif()
  file(REMOVE "${state}")
  restart("${slot}" ${kind} "${kind} link to the slot")
  file(REMOVE "${written}")
endforeach()
