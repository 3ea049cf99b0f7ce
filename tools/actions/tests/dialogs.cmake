# The dialogs through the actions tool, each answered from a thread of its
# own: a chosen ROM opens, a second request is refused, a cancel and a
# failure, the tray without a drive, and a disc archive extracted by the job
# while interface frames show its modal (its replayed open then asks for a
# BIOS, which the tests do not have).
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg" "${WORK}/disc")
file(COPY_FILE "${ROM}" "${WORK}/game.bin")
string(REPEAT "0123456789abcdef" 128 sector)
file(WRITE "${WORK}/disc/disc.iso" "${sector}${sector}")
file(ARCHIVE_CREATE OUTPUT "${WORK}/disc.zip" PATHS "${WORK}/disc/disc.iso" FORMAT zip)
set(script "action 5\ndialog \"${WORK}/game.bin\"\nstate\naction 5\naction 5\ndialog cancel\n")
string(APPEND script "action 6 text=\"${WORK}/game.bin\"\ndialog error no portal\naction 10\naction 11\n")
string(APPEND script "action 7 text=\"${WORK}/disc.zip\"\nui-frame\n")
foreach(i RANGE 20)
  string(APPEND script "sleep 50\nui-frame\n")
endforeach()
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg" SHELL --region ntsc)
set(stdout "${actions_stdout}")
message(STATUS "${stdout}")
foreach(expected "rom=${WORK}/game.bin session_type=0 menu=0" "status: Open ROM dialog already active\n"
                 "status: Open ROM dialog failed: no portal\n" "status: No CD drive in this session\n"
                 "ui-frame action=0 extracting=1\n" "status: [^\n]*BIOS")
  if(NOT stdout MATCHES "${expected}")
    message(FATAL_ERROR "missing \"${expected}\" in:\n${stdout}${stderr}")
  endif()
endforeach()
string(REGEX MATCHALL "ui-frame [^\n]*" frames "${stdout}")
list(GET frames -1 last)
if(NOT last MATCHES "extracting=0")
  message(FATAL_ERROR "the extraction job was never collected:\n${stdout}")
endif()
