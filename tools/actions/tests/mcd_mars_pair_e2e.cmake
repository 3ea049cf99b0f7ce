cmake_minimum_required(VERSION 3.25)
# The Mega-CD with the 32X on top through the shell: Action 95 switches the
# attach on (saved in config.ini), a disc opened with Action 7 boots with
# both boards (the 32X's ID at $A130EC, the disc's "PA" at $A12010) and its
# recents entry carries the attach as its sixth field. A second run switches
# the setting off and launches that entry (Action 9 with the entry's fields,
# as the recents list builds it): the same paired session comes back, frame
# 120 as before and as the headless runner's paired run; a restart from it
# resumes that frame.
# Arguments: -DTOOL=... -DRUNNER=... -DBOOT_ROM=... -DMAIN=... -DSUB=... -DMASTER=... -DSLAVE=...
#            -DPYTHON=... -DMAKE_DISCS=... -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg" "${WORK}/bios")
file(COPY_FILE "${MASTER}" "${WORK}/bios/32X_M_BIOS.BIN")
file(COPY_FILE "${SLAVE}" "${WORK}/bios/32X_S_BIOS.BIN")
execute_process(COMMAND ${PYTHON} ${MAKE_DISCS} "${WORK}/disc" --main "${MAIN}" --sub "${SUB}" --audio bin
                RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the disc helper failed")
endif()
set(disc "${WORK}/disc/disc.cue")
set(shell --mcd-bios "${BOOT_ROM}" --32x-bios-dir "${WORK}/bios" --region ntsc)

file(WRITE "${WORK}/first.txt"
     "action 95 flag=1\nconfig mars_attach_for_mcd\naction 7 text=\"${disc}\"\nframes 120\nhash\n"
     "peek A130EC\npeek A12010\n")
actions_run("${WORK}/first.txt" "${WORK}/cfg" SHELL ${shell})
set(first "${actions_stdout}")
message(STATUS "${first}")
actions_expect_all("${first}" "status: 32X will attach on the next CD boot\n" "\ntrue\n" "peek A130EC=4D41\n"
                   "peek A12010=5041\n")
string(REGEX MATCH "hash frame=120 video=[0-9a-f]+" first_hash "${first}")

# path, Auto state, session type, second path, RAM cart KiB, 32X attach, BIOS
# (the texts quoted; none of these holds a blank or a quote)
file(STRINGS "${WORK}/cfg/recent_roms.txt" entries)
list(GET entries 0 entry)
string(REPLACE "\"" "" fields "${entry}")
string(REPLACE " " ";" fields "${fields}")
list(LENGTH fields count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "the recents entry is not seven fields: ${entry}")
endif()
list(GET fields 0 path)
list(GET fields 2 type)
list(GET fields 3 second)
list(GET fields 4 ramcart)
list(GET fields 5 attach)
list(GET fields 6 bios)
if(NOT path STREQUAL disc OR NOT attach STREQUAL "1")
  message(FATAL_ERROR "the recents entry does not name the paired disc boot: ${entry}")
endif()

file(WRITE "${WORK}/second.txt"
     "action 95 flag=0\naction 9 text=\"${path}\" text3=\"${second}\" text4=\"${bios}\" value=-1 value2=${type} "
     "value3=${ramcart} flag2=${attach}\nframes 120\nhash\npeek A130EC\nconfig mars_attach_for_mcd\naction 3\n"
     "restart-args\n")
actions_run("${WORK}/second.txt" "${WORK}/cfg" SHELL ${shell})
set(second_run "${actions_stdout}")
message(STATUS "${second_run}")
actions_expect_all("${second_run}" "status: 32X will stay detached on future CD boots\n" "${first_hash} "
                   "peek A130EC=4D41\nfalse\n")

# The restart (Action 3) asks for the same paired boot on its command line,
# and resumes it: both boards come back at frame 120.
string(REGEX MATCHALL "restart-arg: [^\n]*" words "${second_run}")
list(TRANSFORM words REPLACE "^restart-arg: " "")
list(FIND words "--32x-attach" attach_word)
list(FIND words "--config-dir" config_word)
if(attach_word EQUAL -1 OR config_word EQUAL -1)
  message(FATAL_ERROR "the restart does not ask for the 32X or names no configuration folder: ${words}")
endif()
# The executable goes, and the folder, which actions_run gives again.
list(REMOVE_AT words ${config_word})
list(REMOVE_AT words ${config_word})
list(REMOVE_AT words 0)
file(WRITE "${WORK}/third.txt" "hash\npeek A130EC\n")
actions_run("${WORK}/third.txt" "${WORK}/cfg" SHELL ${words})
actions_expect_all("${actions_stdout}" "${first_hash} " "peek A130EC=4D41\n")

# A start-up that boots the BIOS with the 32X attached checks its boot ROMs
# first, and names the missing one.
file(MAKE_DIRECTORY "${WORK}/partial")
file(COPY_FILE "${MASTER}" "${WORK}/partial/32X_M_BIOS.BIN")
file(WRITE "${WORK}/empty.txt" "")
actions_run("${WORK}/empty.txt" "${WORK}/cfg" ALLOW_FAILURE
            SHELL --mcd-boot --mcd-bios "${BOOT_ROM}" --32x-attach --32x-bios-dir "${WORK}/partial")
if(actions_status EQUAL 0 OR NOT actions_stderr MATCHES "error: [^\n]*missing file: 32X_S_BIOS.BIN")
  message(FATAL_ERROR "a start-up without the slave's boot ROM went on (${actions_status}):\n"
                      "${actions_stdout}${actions_stderr}")
endif()

execute_process(COMMAND "${RUNNER}" --disc "${disc}" --mcd-bios "${BOOT_ROM}" --32x-attach --32x-bios-dir
                        "${WORK}/bios" --config-dir "${WORK}/runner" --video ntsc --frames 120
                RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
string(REGEX MATCH "frames=120 video=([0-9a-f]+)" _ "${runner}")
if(NOT status EQUAL 0 OR NOT first_hash MATCHES "video=${CMAKE_MATCH_1}$")
  message(FATAL_ERROR "the headless runner's paired run differs (${status}): ${first_hash}\n${runner}${stderr}")
endif()
