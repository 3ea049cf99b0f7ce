# Self-made Mega-CD programs: sub programs linked at their PRG-RAM address,
# main-CPU images (stand-ins for a BIOS) linked at 0 and padded to 128 KiB
# with the sub program embedded. No BIOS dump is used anywhere.
set(_mcd_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(_mcd_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(MAKE_DIRECTORY ${_mcd_out})

# zudarodi_mcd_program(<name> [PAD] [REGION <char code>] [SOURCE <name>]
#                      [ORIGIN <address>] [DEFSYM <symbol>=<value>] [DEPENDS <names>...])
function(zudarodi_mcd_program name)
  cmake_parse_arguments(ARG "PAD" "REGION;SOURCE;ORIGIN;DEFSYM" "DEPENDS" ${ARGN})
  if(NOT ARG_REGION)
    set(ARG_REGION 0x55)
  endif()
  if(NOT ARG_SOURCE)
    set(ARG_SOURCE ${name})
  endif()
  if(NOT ARG_ORIGIN)
    set(ARG_ORIGIN 0)
  endif()
  set(src ${_mcd_dir}/${ARG_SOURCE}.s)
  set(obj ${_mcd_out}/${name}.o)
  set(elf ${_mcd_out}/${name}.elf)
  set(bin ${_mcd_out}/${name}.bin)
  set(pad "")
  if(ARG_PAD)
    set(pad --pad-to 0x20000 --gap-fill 0xFF)
  endif()
  set(defsym "")
  if(ARG_DEFSYM)
    set(defsym --defsym ${ARG_DEFSYM})
  endif()
  set(deps "")
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps ${_mcd_out}/${d}.bin)
  endforeach()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${M68K_AS} -m68000 --register-prefix-optional --defsym REGION=${ARG_REGION} ${defsym}
            -I ${_mcd_dir} -I ${_mcd_out} -o ${obj} ${src}
    COMMAND ${M68K_LD} -Ttext=${ARG_ORIGIN} -e ${ARG_ORIGIN} --no-warn-rwx-segments -o ${elf} ${obj}
    COMMAND ${M68K_OBJCOPY} -O binary ${pad} ${elf} ${bin}
    DEPENDS ${src} ${_mcd_dir}/mcd_boot.inc ${deps}
    COMMENT "Assembling Mega-CD test program ${name}"
    VERBATIM)
  add_custom_target(mcd_program_${name} DEPENDS ${bin})
  add_dependencies(mcd_tests mcd_program_${name})
endfunction()

foreach(p pingpong handover stop timer cmpm swap busy dma z80 battery late_mask door z80_marks poll
          hock_window)
  set(sub "")
  if(EXISTS ${_mcd_dir}/sub_${p}.s)
    zudarodi_mcd_program(sub_${p})
    set(sub sub_${p})
  endif()
  if(EXISTS ${_mcd_dir}/main_${p}.s)
    zudarodi_mcd_program(main_${p} PAD DEPENDS ${sub})
  endif()
endforeach()
# The Z80 polling the YM2612 beside the sub program of z80_marks.
zudarodi_mcd_program(main_z80_status PAD SOURCE main_z80_marks DEFSYM Z80_STATUS=1 DEPENDS sub_z80_marks)
# A cartridge (not a BIOS stand-in) for the Mode 1 attach.
zudarodi_mcd_program(sub_mode1)
zudarodi_mcd_program(cart_mode1 PAD DEPENDS sub_mode1)
# The test boot ROM, one per region, and the demo disc's programs.
zudarodi_mcd_program(boot_loader)
foreach(r us:0x55 eu:0x45 jp:0x4A)
  string(REPLACE ":" ";" pair ${r})
  list(GET pair 0 suffix)
  list(GET pair 1 code)
  zudarodi_mcd_program(mcd_test_boot_rom_${suffix} PAD SOURCE boot_rom REGION ${code} DEPENDS boot_loader)
  add_custom_command(TARGET mcd_program_mcd_test_boot_rom_${suffix} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_mcd_out}/mcd_test_boot_rom_${suffix}.bin
            ${CMAKE_CURRENT_BINARY_DIR}/mcd_test_boot_rom_${suffix}.bin)
endforeach()
zudarodi_mcd_program(disc_main ORIGIN 0xFF0000)
zudarodi_mcd_program(disc_sub ORIGIN 0x6000)
zudarodi_mcd_program(reads_main ORIGIN 0xFF0000)
zudarodi_mcd_program(reads_sub ORIGIN 0x6000)
zudarodi_mcd_program(stream_sub ORIGIN 0x6000)
zudarodi_mcd_program(stream_busy_main ORIGIN 0xFF0000)
zudarodi_mcd_program(stream_busy_sub ORIGIN 0x6000)
zudarodi_mcd_program(audio_sub ORIGIN 0x6000)
zudarodi_mcd_program(asic_main ORIGIN 0xFF0000)
zudarodi_mcd_program(asic_sub ORIGIN 0x6000)
zudarodi_mcd_program(hostread_main ORIGIN 0xFF0000)
zudarodi_mcd_program(hostread_sub SOURCE reads_sub ORIGIN 0x6000 DEFSYM HOSTREAD=1)

# The console's status-polling programs, run beside the board too.
add_dependencies(mcd_tests console_rom_status_poll console_rom_status_poll_undo console_rom_status_wait)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(mcd_tests PRIVATE ZUDARODI_MCD_PROGRAM_DIR="${_mcd_out}"
                           ZUDARODI_CONSOLE_ROM_DIR="${CMAKE_BINARY_DIR}/machine"
                           ZUDARODI_MCD_BOOT_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                           ZUDARODI_PYTHON="${Python3_EXECUTABLE}"
                           ZUDARODI_MAKE_TEST_DISCS="${CMAKE_CURRENT_SOURCE_DIR}/tests/make_test_discs.py")
