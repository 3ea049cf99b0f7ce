cmake_minimum_required(VERSION 3.25)
# The runner's Mega-CD disc options on discs made here: an ISO, a cue/bin, a
# CHD (when chdman is installed) and a ZIP, booted alone and staged under a
# Mode 1 cartridge, each printing its "mcd:" line; the ZIP's extraction
# folder is gone when the run ends.
#   cmake -DRUNNER=<zudarodi-headless> -DBIOS=<stand-in BIOS> -DWORK=<folder> [-DCHDMAN=<chdman>] -P mcd_discs.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config")

# Four 2,048-byte sectors of text for the ISO; raw 2,352-byte ones for the bin.
string(REPEAT "ZudaroDI disc  " 546 sector)  # 8,190 bytes
file(WRITE "${WORK}/game.iso" "${sector}..")
string(REPEAT "R" 9408 raw)
file(WRITE "${WORK}/game.bin" "${raw}")
file(WRITE "${WORK}/game.cue" "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${WORK}/game.zip" --format=zip game.iso
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not write the ZIP")
endif()
set(discs game.iso game.cue game.zip)
if(CHDMAN)
  execute_process(COMMAND ${CHDMAN} createcd -i "${WORK}/game.cue" -o "${WORK}/game.chd"
                  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(made EQUAL 0)
    list(APPEND discs game.chd)
  endif()
endif()

function(expect_run status pattern)
  execute_process(COMMAND ${RUNNER} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got STREQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN}: expected status ${status} and [${pattern}]; got ${got}\n${out}\n${err}")
  endif()
endfunction()

set(common --mcd-bios "${BIOS}" --frames 2 --config-dir "${WORK}/config")
foreach(disc ${discs})
  expect_run(0 "mcd: region=Usa disc=mcd-[0-9a-z-]+ stem=mcd-bios-us-[0-9a-f]+-mcd-" --disc "${WORK}/${disc}" ${common})
endforeach()
file(GLOB left "${WORK}/config/disc_cache/*")
if(left)
  message(FATAL_ERROR "an extraction folder outlived the run: ${left}")
endif()

expect_run(0 "mcd: region=Usa disc=none stem=mcd-bios-us-[0-9a-f]+-ram64\n" --mcd-boot --mcd-ram-cart 64 ${common})
expect_run(0 "mcd: region=Usa disc=mcd-[0-9a-z-]+ stem=" --rom "${BIOS}" --mcd-attach --disc "${WORK}/game.iso" ${common})
expect_run(1 "invalid --mcd-region 'xx'" --disc "${WORK}/game.iso" --mcd-region xx ${common})
# A missing BIOS path: a file by its extension, a folder by its separator,
# else neither.
foreach(case "none.bin;file not found: " "none/;directory not found: " "none;not found: ")
  list(POP_FRONT case name text)
  expect_run(1 "error: Mega-CD BIOS ${text}${WORK}/${name}\n"
             --disc "${WORK}/game.iso" --mcd-bios "${WORK}/${name}" --frames 1 --config-dir "${WORK}/config")
endforeach()

# A broken backup RAM file is reported once and left as it was.
file(MAKE_DIRECTORY "${WORK}/sram")
execute_process(COMMAND ${RUNNER} --mcd-boot ${common} OUTPUT_VARIABLE out)
string(REGEX MATCH "stem=(mcd-bios-us-[0-9a-f]+)" matched "${out}")
set(brm "${WORK}/sram/${CMAKE_MATCH_1}.brm")
string(REPEAT "x" 100 broken)
file(WRITE "${brm}" "${broken}")
execute_process(COMMAND ${RUNNER} --mcd-boot ${common} --sram "${WORK}/sram" RESULT_VARIABLE got ERROR_VARIABLE err)
string(REGEX MATCHALL "warning: Backup RAM sidecar size mismatch: [^\n]*\.brm\n" warnings "${err}")
list(LENGTH warnings count)
file(SIZE "${brm}" size)
if(NOT got EQUAL 0 OR NOT count EQUAL 1 OR NOT size EQUAL 100)
  message(FATAL_ERROR "broken backup RAM: status ${got}, ${count} warnings, file ${size} bytes\n${err}")
endif()
