# Record 300 frames with scripted input through Actions 38 and 39, then, in
# a second run, play the movie with Action 40 while other buttons are held:
# every frame's picture and sound equal the recording's, playback ends after
# frame 300, and the headless runner's playback of the file ends on the same
# picture.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")

function(run_tool name script)
  file(WRITE "${WORK}/${name}.txt" "${script}")
  actions_run("${WORK}/${name}.txt" "${WORK}/cfg" OPTIONS --no-audio SHELL --region ntsc)
  set(stdout "${actions_stdout}" PARENT_SCOPE)
endfunction()

# The hash lines of frames 1..300 only.
function(frame_hashes out text)
  string(REGEX MATCHALL "hash frame=[0-9]+ video=[0-9a-f]+ audio=[0-9a-f]+" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Taps of one and two frames after the program reads the pad, and a button
# held to the last frame.
run_tool(record "action 7 text=\"${WORK}/game.bin\"\nframes 30\naction 38\nhash-each on\nframes 40\ninput 1 S\nframes 20\n\
input 1 SR\nframes 30\ninput 1 R\nframes 1\ninput 1 A\nframes 2\ninput 1 -\nframes 3\ninput 1 C\nframes 1\n\
input 1 U\nframes 50\ninput 1 -\nframes 103\ninput 1 L\nframes 50\nhash-each off\naction 39\nmovies\n")
set(recording "${stdout}")
if(NOT recording MATCHES "status: Movie recording started\n" OR
   NOT recording MATCHES "Movie saved: [^\n]+\\.gmovie\n" OR
   NOT recording MATCHES "movies count=1 selected=[-0-9]+\nmovie name=[0-9-]+\\.gmovie duration=0:05 frames=300 inputs=11 video=NTSC\n")
  message(FATAL_ERROR "unexpected recording output:\n${recording}")
endif()
frame_hashes(recorded "${recording}")
list(LENGTH recorded count)
list(GET recorded 0 first)
if(NOT count EQUAL 300 OR NOT first MATCHES "^hash frame=1 ")
  message(FATAL_ERROR "the recording did not start from power-on with 300 frames:\n${recording}")
endif()

file(GLOB_RECURSE movies "${WORK}/cfg/*.gmovie")
list(LENGTH movies count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one movie file, found: ${movies}")
endif()
file(READ "${movies}" text)
if(NOT text MATCHES "\n\n1:\n41:S\n61:RS\n91:R\n92:A\n94:\n97:C\n98:U\n148:\n251:L\n300:L\n$")
  message(FATAL_ERROR "unexpected movie text:\n${text}")
endif()

run_tool(play "action 7 text=\"${WORK}/game.bin\"\nframes 45\naction 40 text=\"${movies}\"\ninput 1 ABC\n\
hash-each on\nframes 300\nhash-each off\nstate\nframes 1\n")
set(playing "${stdout}")
frame_hashes(played "${playing}")
if(NOT playing MATCHES "status: Movie playback started\n" OR NOT playing MATCHES "status: Movie playback finished\n")
  message(FATAL_ERROR "unexpected playback output:\n${playing}")
endif()
if(NOT played STREQUAL recorded)
  message(FATAL_ERROR "playback differs from the recording:\nrecorded ${recorded}\nplayed ${played}")
endif()

execute_process(COMMAND "${RUNNER}" --rom "${WORK}/game.bin" --video ntsc --frames 300 --movie "${movies}"
                RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
string(REGEX MATCH "frames=300 video=([0-9a-f]+)" _ "${runner}")
set(runner_hash "${CMAKE_MATCH_1}")
list(GET recorded 299 last)
if(NOT status EQUAL 0 OR NOT runner_hash OR NOT last MATCHES "video=${runner_hash} ")
  message(FATAL_ERROR "the headless runner's playback ends elsewhere (${status}): ${runner}${stderr}\nlast: ${last}")
endif()
