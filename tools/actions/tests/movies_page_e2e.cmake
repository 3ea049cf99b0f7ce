# The Movies page end to end through the shell: Record on the page, 300
# frames of scripted input, Stop on the page, then the new card's Play
# replays from power-on with other buttons held and reaches the recording's
# frame-300 picture, which a run without input does not; the page's
# auto-record switch is saved to config.ini.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
set(script "action 7 text=${WORK}/game.bin\nframes 30\nui page 7\nui click-item Record\n")
string(APPEND script "input 1 S\nframes 40\ninput 1 SR\nframes 60\ninput 1 A\nframes 100\ninput 1 -\nframes 50\n")
string(APPEND script "input 1 L\nframes 50\nhash\nui page 7\nui click-item Stop\nui frame\nmovies\n")
string(APPEND script "input 1 ABC\nui click-item Play\nframes 300\nhash\nstate\n")
string(APPEND script "ui page 7\nui click-item ##movie_auto_record_switch\nconfig auto_record_on_startup\n")
# Frame 300 shows the buttons held then: without input it is another picture.
string(APPEND script "input 1 -\nui click-item Record\nframes 300\nhash\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
set(stdout "${actions_stdout}")
actions_expect_all("${stdout}" "action=38 " "status: Movie recording started\n" "action=39 "
                   "Movie saved: [^\n]+\\.gmovie\n" "movies count=1 [^\n]*\nmovie name=[0-9-]+\\.gmovie [^\n]*frames=300 "
                   "action=40 [^\n]*text=[^\n]+\\.gmovie" "status: Movie playback started\n"
                   "rom=[^\n]* menu=0 running=1 " "action=70 value=0 flag=1" "\ntrue\n")
string(REGEX MATCHALL "hash frame=300 video=[0-9a-f]+" hashes "${stdout}")
list(LENGTH hashes count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected frame 300 of the recording, the replay and a run without input:\n${stdout}")
endif()
list(GET hashes 0 recorded)
list(GET hashes 1 replayed)
list(GET hashes 2 idle)
if(NOT recorded STREQUAL replayed OR recorded STREQUAL idle)
  message(FATAL_ERROR "frame 300 recorded ${recorded}, replayed ${replayed}, without input ${idle}:\n${stdout}")
endif()
