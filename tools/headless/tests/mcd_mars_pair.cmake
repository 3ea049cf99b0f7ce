cmake_minimum_required(VERSION 3.25)
# The Mega-CD with the 32X on top from the command line: a self-made disc
# booted by the test boot ROM, whose main program releases the SH-2s that
# run the 32X tests' boot ROM stand-ins (copied into a fresh folder).
# 60 frames with --save-state exit 0; the state loads into a paired run
# (which takes a state only with both boards' records) and the next 60
# frames give the picture of 120 straight through; a plain Mega-CD run
# refuses it. A folder without the slave's boot ROM refuses the boot with
# the loader's text.
#   cmake -DRUNNER=... -DBOOT_ROM=... -DMAIN=... -DSUB=... -DMASTER=... -DSLAVE=... -DPYTHON=...
#         -DMAKE_DISCS=... -DWORK=... -P mcd_mars_pair.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/bios" "${WORK}/partial")
file(COPY_FILE "${MASTER}" "${WORK}/bios/32X_M_BIOS.BIN")
file(COPY_FILE "${SLAVE}" "${WORK}/bios/32X_S_BIOS.BIN")
file(COPY_FILE "${MASTER}" "${WORK}/partial/32X_M_BIOS.BIN")
execute_process(COMMAND ${PYTHON} ${MAKE_DISCS} "${WORK}/disc" --main "${MAIN}" --sub "${SUB}" --audio bin
                RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the disc helper failed")
endif()
set(boot --disc "${WORK}/disc/disc.cue" --mcd-bios "${BOOT_ROM}" --config-dir "${WORK}/config")

function(run name)
  execute_process(COMMAND "${RUNNER}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${name}_status "${status}" PARENT_SCOPE)
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

# "MA" of the 32X's ID and "PA" of the disc's main program: both boards ran.
run(straight ${boot} --32x-attach --32x-bios-dir "${WORK}/bios" --frames 120 --ppm "${WORK}/straight.ppm"
    --peek A130EC --peek A12010)
if(NOT straight_status EQUAL 0 OR NOT straight_out MATCHES "peek A130EC=4D41\npeek A12010=5041\nframes=120 ")
  message(FATAL_ERROR "the paired run failed (${straight_status}):\n${straight_out}${straight_err}")
endif()
run(half ${boot} --32x-attach --32x-bios-dir "${WORK}/bios" --frames 60 --save-state "${WORK}/mid.state")
if(NOT half_status EQUAL 0 OR NOT EXISTS "${WORK}/mid.state")
  message(FATAL_ERROR "--save-state run failed (${half_status}):\n${half_out}${half_err}")
endif()
run(resumed ${boot} --32x-attach --32x-bios-dir "${WORK}/bios" --load-state "${WORK}/mid.state" --frames 60
    --ppm "${WORK}/resumed.ppm")
if(NOT resumed_status EQUAL 0)
  message(FATAL_ERROR "the paired state did not load (${resumed_status}):\n${resumed_out}${resumed_err}")
endif()
file(SHA1 "${WORK}/straight.ppm" straight)
file(SHA1 "${WORK}/resumed.ppm" resumed)
if(NOT straight STREQUAL resumed)
  message(FATAL_ERROR "the resumed run's picture differs from the straight run's")
endif()

run(plain ${boot} --load-state "${WORK}/mid.state" --frames 1)
if(plain_status EQUAL 0 OR NOT plain_err MATCHES "cannot load state .*: Save state cartridge board mismatch")
  message(FATAL_ERROR "a plain Mega-CD run took the paired state (${plain_status}):\n${plain_out}${plain_err}")
endif()

run(missing ${boot} --32x-attach --32x-bios-dir "${WORK}/partial" --frames 1)
if(missing_status EQUAL 0 OR NOT missing_err MATCHES "^error: [^\n]*32X_S_BIOS.BIN")
  message(FATAL_ERROR "a boot without the slave's boot ROM ran (${missing_status}):\n${missing_out}${missing_err}")
endif()
