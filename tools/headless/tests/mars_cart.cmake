# Runs the self-made 32X cartridge with its self-made boot ROMs (copied into a
# fresh BIOS folder) for 120 frames and keeps the picture and the sound for a
# person to look at and listen to. The run must end with the usual last line.
# Arguments: -DRUNNER=<zudarodi-headless> -DCART=<cart.bin> -DMASTER=<bin> -DSLAVE=<bin> -DWORK=<dir>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bios")
file(COPY_FILE "${MASTER}" "${WORK}/bios/32X_M_BIOS.BIN")
file(COPY_FILE "${SLAVE}" "${WORK}/bios/32X_S_BIOS.BIN")
file(COPY_FILE "${CART}" "${WORK}/bars.32x")
foreach(fast on off)
  execute_process(COMMAND "${RUNNER}" --rom "${WORK}/bars.32x" --32x-bios-dir "${WORK}/bios" --fast-32x ${fast}
                          --frames 120 --ppm "${WORK}/bars-${fast}.ppm" --wav "${WORK}/bars-${fast}.wav"
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0 OR NOT stdout MATCHES "32X BIOS loaded: " OR
     NOT stdout MATCHES "frames=120 video=[0-9a-f]+ audio=[0-9a-f]+")
    message(FATAL_ERROR "Fast 32X ${fast} run failed (${status}):\n${stdout}${stderr}")
  endif()
endforeach()
if(NOT EXISTS "${WORK}/bios/README.txt")
  message(FATAL_ERROR "--32x-bios-dir did not write the folder's README.txt")
endif()
