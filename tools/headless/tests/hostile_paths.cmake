# The runner over paths that name no usable file, and writes that must not
# destroy anything: each case must end with its exit code and its message,
# and the ROM file must come out unchanged.
# Arguments: -DRUNNER=<zudarodi-headless> -DROM=<rom> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/folder")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
file(SHA1 "${WORK}/game.bin" romBefore)
set(game "${WORK}/game.bin")
set(failures "")

function(expect name status pattern)
  execute_process(COMMAND "${RUNNER}" --rom "${game}" ${ARGN}
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT got STREQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    set(failures "${failures}\n${name}: exit ${got}, wanted ${status} and /${pattern}/\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

expect("state from a folder" 1 "cannot load state [^\n]*: Save state file could not be opened"
       --frames 1 --load-state "${WORK}/folder")
expect("movie from a folder" 1 "cannot play [^\n]*: failed to open movie"
       --movie "${WORK}/folder")
expect("input script from a folder" 1 "cannot open input script"
       --frames 1 --input "${WORK}/folder")
expect("state over the loaded ROM" 1 "cannot save state [^\n]*loaded ROM"
       --frames 1 --save-state "${game}")
expect("picture over the loaded ROM" 1 "cannot write [^\n]*loaded ROM"
       --frames 1 --ppm "${game}")
expect("state over a folder" 1 "cannot save state [^\n]*not a regular file"
       --frames 1 --save-state "${WORK}/folder")
# Checked before the run: a long run would otherwise be lost at its end.
file(WRITE "${WORK}/taken.gmovie" "keep")
expect("recording to an existing path" 1 "cannot record to [^\n]*already exists"
       --frames 1000000 --record-movie "${WORK}/taken.gmovie")

# A movie of the other video standard plays with a warning.
execute_process(COMMAND "${RUNNER}" --rom "${game}" --frames 3 --record-movie "${WORK}/run.gmovie"
                RESULT_VARIABLE got OUTPUT_QUIET ERROR_QUIET)
file(READ "${WORK}/run.gmovie" movie)
if(movie MATCHES "video=PAL")
  string(REPLACE "video=PAL" "video=NTSC" movie "${movie}")
else()
  string(REPLACE "video=NTSC" "video=PAL" movie "${movie}")
endif()
file(WRITE "${WORK}/other.gmovie" "${movie}")
expect("movie of the other standard" 0 "warning: the movie was recorded on (PAL|NTSC), this console runs"
       --movie "${WORK}/other.gmovie")

# A state of another ROM (one more byte at the end) loads with its warning.
execute_process(COMMAND "${RUNNER}" --rom "${game}" --frames 2 --save-state "${WORK}/game.ss1"
                RESULT_VARIABLE got OUTPUT_QUIET ERROR_QUIET)
file(COPY_FILE "${game}" "${WORK}/other.bin")
file(APPEND "${WORK}/other.bin" "x")
set(game "${WORK}/other.bin")
expect("state of another ROM" 0 "warning: [^\n]*mismatch" --frames 1 --load-state "${WORK}/game.ss1")

# No folder is made for a home that does not exist, nor in the working
# folder for an empty HOME.
file(MAKE_DIRECTORY "${WORK}/cwd")
foreach(home "${WORK}/nohome/home" "")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${home}" "${RUNNER}" --rom "${WORK}/game.bin" --frames 1
                  WORKING_DIRECTORY "${WORK}/cwd" RESULT_VARIABLE got OUTPUT_QUIET ERROR_QUIET)
  if(NOT got EQUAL 0)
    set(failures "${failures}\nHOME='${home}': exit ${got}")
  endif()
endforeach()
file(GLOB made "${WORK}/cwd/*" "${WORK}/cwd/.*")
if(EXISTS "${WORK}/nohome" OR made)
  set(failures "${failures}\nfolders were made for an unusable HOME: ${made}")
endif()

file(SHA1 "${WORK}/game.bin" romAfter)
if(NOT romAfter STREQUAL romBefore)
  set(failures "${failures}\nthe ROM file changed")
endif()
file(READ "${WORK}/taken.gmovie" taken)
if(NOT taken STREQUAL "keep")
  set(failures "${failures}\nthe existing movie was replaced")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
