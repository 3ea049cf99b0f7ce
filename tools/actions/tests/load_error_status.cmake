# A ROM named on the command line that does not load (a missing file, a
# folder, an empty file) starts the program on Home with the load error
# drawn over it in a 960 x 672 window, in English and in Japanese, for the
# whole of its time and then gone; without a sound device the sound notice
# is drawn on the line below it, for the notice's longer time.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/folder.bin")
file(WRITE "${WORK}/empty.bin" "")

# One "ui" line of `count` frames, the last one logged, then the state line
# that ends the log.
function(frames_then_log count out)
  string(REPEAT "frame;" ${count} steps)
  set(${out} "ui ${steps}log\nstate\n" PARENT_SCOPE)
endfunction()

# A log taken at 1 s, one near the end of the message's time (fading, still
# drawn) and one after it: frames counted from the window's first.
frames_then_log(59 at_1s)
frames_then_log(110 at_2_8s)  # 2.85 s: a three-second error
frames_then_log(185 at_6s)    # 5.93 s: past the error's time, near the sound notice's end
frames_then_log(30 at_6_5s)   # 6.43 s: past the sound notice's six seconds

set(cases
    "missing.bin|Could not open file: ${WORK}/missing.bin|ファイルを開けませんでした: ${WORK}/missing.bin"
    "folder.bin|Could not open file: ${WORK}/folder.bin|ファイルを開けませんでした: ${WORK}/folder.bin"
    "empty.bin|File too small to be a valid ROM|ファイルが小さすぎるため、ROMとして読み込めません")
set(sound_en "No sound device was found: games play without sound.")
set(sound_ja "サウンドデバイスが見つかりません。ゲームは音なしで動きます。")

# The log's lines of one logged frame, "log: " taken off.
function(logged_frame stdout index out)
  string(REGEX MATCHALL "(log: [^\n]*\n)+" frames "${stdout}")
  list(GET frames ${index} frame)
  string(REPLACE "log: " "" frame "${frame}")
  set(${out} "${frame}" PARENT_SCOPE)
endfunction()

function(expect_lines frame shown hidden what)
  foreach(line IN LISTS shown)
    string(FIND "${frame}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: \"${line}\" is not drawn:\n${frame}")
    endif()
  endforeach()
  foreach(line IN LISTS hidden)
    string(FIND "${frame}" "${line}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${what}: \"${line}\" is still drawn:\n${frame}")
    endif()
  endforeach()
endfunction()

foreach(language en ja)
  foreach(sound device none)
    foreach(case IN LISTS cases)
      string(REPLACE "|" ";" case "${case}")
      list(GET case 0 name)
      if(language STREQUAL "en")
        list(GET case 1 error)
        set(welcome "Welcome to ZudaroDI")
      else()
        list(GET case 2 error)
        set(welcome "ZudaroDIへようこそ")
      endif()
      set(what "${name}, ${language}, sound ${sound}")
      set(config "${WORK}/cfg-${language}-${sound}-${name}")
      file(REMOVE_RECURSE "${config}")
      # English is the fresh folder a new user starts with.
      if(language STREQUAL "ja")
        file(WRITE "${config}/config.ini" "[ui]\nlanguage = ja\n")
      endif()
      if(sound STREQUAL "device")
        set(ENV{SDL_AUDIO_DRIVER} dummy)
        unset(ENV{SDL_AUDIO_DISK_OUTPUT_FILE})
      else()
        # SDL's disk driver opens no device when its output file cannot be made.
        set(ENV{SDL_AUDIO_DRIVER} disk)
        set(ENV{SDL_AUDIO_DISK_OUTPUT_FILE} "${WORK}/none/audio.raw")
      endif()
      file(WRITE "${WORK}/script.txt" "ui size 960x672;log\nstate\n${at_1s}${at_2_8s}${at_6s}${at_6_5s}")
      actions_run("${WORK}/script.txt" "${config}" SHELL "${WORK}/${name}")
      if(NOT actions_stdout MATCHES "\nrom= session_type=0 menu=1 ")
        message(FATAL_ERROR "${what}: not on the menu without a game:\n${actions_stdout}")
      endif()
      set(notice "sound_${language}")
      set(notice "${${notice}}")
      if(sound STREQUAL "device")
        set(lines "${error}")
        set(absent "${notice}")
      else()
        set(lines "${error};${notice}")
        set(absent "")
      endif()
      logged_frame("${actions_stdout}" 0 first)
      logged_frame("${actions_stdout}" 1 second)
      logged_frame("${actions_stdout}" 2 late)
      logged_frame("${actions_stdout}" 3 after)
      logged_frame("${actions_stdout}" 4 gone)
      expect_lines("${first}" "${welcome};${lines}" "${absent}" "${what}, first frame")
      expect_lines("${second}" "${lines}" "${absent}" "${what}, 1 s")
      expect_lines("${late}" "${lines}" "${absent}" "${what}, 2.85 s")
      if(sound STREQUAL "device")
        expect_lines("${after}" "${welcome}" "${error}" "${what}, 5.93 s")
      else()
        # The pair stays together for the notice's six seconds.
        expect_lines("${after}" "${lines}" "" "${what}, 5.93 s")
        expect_lines("${gone}" "${welcome}" "${error};${notice}" "${what}, 6.43 s")
      endif()
    endforeach()
  endforeach()
endforeach()

# A name of 10,000 characters and a real folder chain of 3,800 characters
# that holds no such file: the toast draws the message's start and the
# file's own name, the path shortened in its middle ("…"), never the whole.
string(REPEAT "/deep-folder-name" 220 chain)
file(MAKE_DIRECTORY "${WORK}${chain}")
string(REPEAT "n" 10000 huge)
set(ellipsis "…")
set(long_cases "${WORK}${chain}/missing.bin|/deep-folder-name|${ellipsis}/missing.bin"
               "${WORK}/${huge}.bin|/nnnnnnnn|nnnnnnnn.bin")
set(ENV{SDL_AUDIO_DRIVER} dummy)
unset(ENV{SDL_AUDIO_DISK_OUTPUT_FILE})
foreach(language en ja)
  foreach(case IN LISTS long_cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 path)
    list(GET case 1 name_start)
    list(GET case 2 name_end)
    string(LENGTH "${path}" path_length)
    set(what "a ${path_length}-character path, ${language}")
    set(config "${WORK}/cfg-long-${language}")
    file(REMOVE_RECURSE "${config}")
    if(language STREQUAL "ja")
      file(WRITE "${config}/config.ini" "[ui]\nlanguage = ja\n")
      set(start "ファイルを開けませんでした: ")
    else()
      set(start "Could not open file: ")
    endif()
    file(WRITE "${WORK}/script.txt" "ui size 960x672;log\nstate\n${at_1s}")
    actions_run("${WORK}/script.txt" "${config}" SHELL "${path}")
    logged_frame("${actions_stdout}" 1 shown)
    string(REGEX MATCH "${start}[^\n]*" line "${shown}")
    if(NOT line)
      message(FATAL_ERROR "${what}: the message's start is not drawn:\n${shown}")
    endif()
    string(FIND "${line}" "${name_start}" at_start)
    string(FIND "${line}" "${ellipsis}" at_ellipsis)
    string(LENGTH "${line}" line_length)
    string(LENGTH "${name_end}" end_length)
    math(EXPR end_at "${line_length} - ${end_length}")
    string(SUBSTRING "${line}" ${end_at} -1 line_end)
    if(at_start EQUAL -1 OR at_ellipsis EQUAL -1 OR NOT line_end STREQUAL name_end OR
       NOT line_length LESS path_length)
      message(FATAL_ERROR "${what}: not the message's start, the name's start and its end around \"${ellipsis}\":\n${line}")
    endif()
  endforeach()
endforeach()
