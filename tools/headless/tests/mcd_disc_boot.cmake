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
