# Runs the pad-checksum program with a RAM cheat on the word its backdrop
# colour is XORed with, and without: the pictures differ and the sound (which
# follows only the pad) does not. Both runs end cleanly.
# Arguments: -DRUNNER=<zudarodi-headless> -DROM=<movie_rom_pad_checksum.bin>
function(run_headless out)
  execute_process(COMMAND "${RUNNER}" --rom "${ROM}" --frames 3 ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  string(REGEX MATCH "frames=3 video=([0-9a-f]+) audio=([0-9a-f]+)" line "${stdout}")
  if(NOT status EQUAL 0 OR line STREQUAL "")
    message(FATAL_ERROR "run ${ARGN} failed (${status}):\n${stdout}${stderr}")
  endif()
  set(${out}_video "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${out}_audio "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()
run_headless(plain)
run_headless(cheat --cheat FF000A:0222)
if(plain_video STREQUAL cheat_video)
  message(FATAL_ERROR "the cheat left the picture unchanged (video=${plain_video})")
endif()
if(NOT plain_audio STREQUAL cheat_audio)
  message(FATAL_ERROR "the cheat changed the sound: ${plain_audio} against ${cheat_audio}")
endif()
