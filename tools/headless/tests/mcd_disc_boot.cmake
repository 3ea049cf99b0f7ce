cmake_minimum_required(VERSION 3.25)
# The test boot ROM boots one self-made disc written in every image format
# the console reads; each run starts the disc's programs and all give the
# same picture and sound over 600 frames.
#   cmake -DRUNNER=... -DBOOT_ROM=... -DPROGRAMS=... -DPYTHON=... -DMAKE_DISCS=... -DWORK=... -P mcd_disc_boot.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config")
execute_process(COMMAND ${PYTHON} ${MAKE_DISCS} "${WORK}/discs" --main "${PROGRAMS}/disc_main.bin"
                        --sub "${PROGRAMS}/disc_sub.bin"
                RESULT_VARIABLE made OUTPUT_VARIABLE names)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the disc helper failed")
endif()
string(STRIP "${names}" names)
string(REPLACE " " ";" names "${names}")
set(first "")
foreach(disc ${names})
  execute_process(COMMAND ${RUNNER} --disc "${WORK}/discs/${disc}" --mcd-bios "${BOOT_ROM}" --frames 600
                          --config-dir "${WORK}/config" --peek FFFFFC --peek A12010 --peek A12012
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL 0 OR NOT out MATCHES "peek FFFFFC=0001\npeek A12010=0600\npeek A12012=5AB5\n")
    message(FATAL_ERROR "${disc}: status ${got}\n${out}\n${err}")
  endif()
  string(REGEX MATCH "video=[0-9a-f]+ audio=[0-9a-f]+" hashes "${out}")
  if(first STREQUAL "")
    set(first "${hashes}")
  elseif(NOT hashes STREQUAL first)
    message(FATAL_ERROR "${disc} gives ${hashes}, the first disc ${first}")
  endif()
  message(STATUS "${disc}: ${hashes}")
endforeach()

# The boot ROM's failures: no disc (0xE001) and a disc without a boot area
# (0xE002), each with a red backdrop in the picture.
execute_process(COMMAND ${PYTHON} ${MAKE_DISCS} "${WORK}/plain" --no-magic RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the disc helper failed")
endif()
foreach(case "E001;--mcd-boot" "E002;--disc;${WORK}/plain/disc.iso")
  list(GET case 0 code)
  list(REMOVE_AT case 0)
  execute_process(COMMAND ${RUNNER} ${case} --mcd-bios "${BOOT_ROM}" --frames 120 --config-dir "${WORK}/config"
                          --peek FFFFFC --ppm "${WORK}/fail.ppm"
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL 0 OR NOT out MATCHES "peek FFFFFC=${code}\n")
    message(FATAL_ERROR "${case}: status ${got}, expected ${code}\n${out}\n${err}")
  endif()
  # The pixel at (2, 2) after the 15-byte "P6\n320 224\n255\n" header.
  file(READ "${WORK}/fail.ppm" header LIMIT 15)
  file(READ "${WORK}/fail.ppm" pixel OFFSET 1941 LIMIT 3 HEX)
  if(NOT header STREQUAL "P6\n320 224\n255\n" OR NOT pixel MATCHES "^(e|f)[0-9a-f]0000$")
    message(FATAL_ERROR "${case}: the backdrop is not red: [${header}] ${pixel}")
  endif()
endforeach()
