# Records scripted input as a movie with the headless runner, plays the movie
# back in a fresh run, and requires the same frame count, picture and sound.
# Arguments: -DRUNNER=<zudarodi-headless> -DROM=<rom> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Start held on frame 10, then A/B/C taps; a held button to the very end.
file(WRITE "${WORK}/input.txt" "10 0 80\n12 0 0\n20 0 10\n23 0 0\n31 0 20\n40 0 41\n")
execute_process(COMMAND "${RUNNER}" --rom "${ROM}" --frames 60 --input "${WORK}/input.txt"
                        --record-movie "${WORK}/run.gmovie"
                RESULT_VARIABLE recordStatus OUTPUT_VARIABLE recordOut ERROR_VARIABLE recordErr)
if(NOT recordStatus EQUAL 0)
  message(FATAL_ERROR "recording failed (${recordStatus}):\n${recordOut}${recordErr}")
endif()
execute_process(COMMAND "${RUNNER}" --rom "${ROM}" --movie "${WORK}/run.gmovie"
                RESULT_VARIABLE playStatus OUTPUT_VARIABLE playOut ERROR_VARIABLE playErr)
if(NOT playStatus EQUAL 0)
  message(FATAL_ERROR "playback failed (${playStatus}):\n${playOut}${playErr}")
endif()
string(REGEX MATCH "frames=[0-9]+ video=[0-9a-f]+ audio=[0-9a-f]+" recorded "${recordOut}")
string(REGEX MATCH "frames=[0-9]+ video=[0-9a-f]+ audio=[0-9a-f]+" played "${playOut}")
if(recorded STREQUAL "" OR NOT recorded STREQUAL played)
  message(FATAL_ERROR "playback differs from the recording:\n  recorded: ${recorded}\n  played:   ${played}")
endif()
message(STATUS "movie round trip: ${played}")
