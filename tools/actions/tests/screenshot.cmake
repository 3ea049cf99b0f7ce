# A screenshot through the actions tool after 120 frames is the headless
# runner's picture of frame 120, byte for byte; the RAM search page and an
# unknown search are timed on the way. A problem sample asked with the
# sample= field lands in GENESIS_ZOZUREDIDARU_SAMPLE_DIR with its region.
# Arguments: -DTOOL=<zudarodi-actions> -DRUNNER=<zudarodi-headless> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\nframes 120\naction 130\nmenu 1\naction 29 value=0\nresults\n"
     "action 63 sample=8,16,32,24,3,1,2 text5=\"dots over the sea\"\n")
set(ENV{GENESIS_ZOZUREDIDARU_SAMPLE_DIR} "${WORK}/samples")
actions_run("${WORK}/script.txt" "${WORK}/cfg" SHELL --region ntsc)
unset(ENV{GENESIS_ZOZUREDIDARU_SAMPLE_DIR})
set(stdout "${actions_stdout}")
actions_expect_all("${stdout}" "status: Screenshot saved: screenshot-[0-9]+-f120\\.ppm\n"
                   "status: ZozureDidaru sample saved: [0-9]+-[0-9]+-[0-9]+_line_bands\n")
file(GLOB_RECURSE sample_json "${WORK}/samples/*/sample.json")
list(LENGTH sample_json sample_count)
if(NOT sample_count EQUAL 1)
  message(FATAL_ERROR "expected one problem sample, found: ${sample_json}")
endif()
file(READ "${sample_json}" sample)
actions_expect_all("${sample}" "\"region\": {\"x\": 8, \"y\": 16, \"w\": 32, \"h\": 24}"
                   "\"role\": \"guard\"" "\"scope\": \"plane_b_in_region\""
                   "\"notes\": \"dots over the sea\"")
string(REGEX MATCH "time: action 29 [0-9]+ us\ntime: ram search page [0-9]+ us" times "${stdout}")
message(STATUS "${times}")
file(GLOB shots "${WORK}/cfg/screenshots/*.ppm")
list(LENGTH shots count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one screenshot, found: ${shots}")
endif()

execute_process(COMMAND "${RUNNER}" --rom "${ROM}" --video ntsc --frames 120 --ppm "${WORK}/last.ppm"
                RESULT_VARIABLE status OUTPUT_VARIABLE runner ERROR_VARIABLE stderr)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zudarodi-headless failed (${status}):\n${runner}${stderr}")
endif()
file(SHA256 "${shots}" shot)
file(SHA256 "${WORK}/last.ppm" reference)
if(NOT shot STREQUAL reference)
  message(FATAL_ERROR "the screenshot ${shots} differs from the headless runner's ${WORK}/last.ppm")
endif()
