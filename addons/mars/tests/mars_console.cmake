# A self-made 68000 program whose picture the 32X picture is merged into.
zudarodi_m68k_rom(mars_rom_scene ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_scene.s)
add_dependencies(mars_tests mars_rom_scene)
target_compile_definitions(mars_tests PRIVATE ZUDARODI_TEST_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# A self-made 32X cartridge and the boot ROM stand-ins it runs with in the
# console tests (the tests copy them into a temporary BIOS folder).
zudarodi_m68k_rom(mars_rom_cart ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_cart.s)
add_dependencies(mars_tests mars_rom_cart)
# The on-chip units in the console: the 68000's DREQ words drained by the
# master's DMA, the slave feeding the PWM by DMA, the watchdog's rate.
zudarodi_m68k_rom(mars_rom_dreq ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_dreq.s)
add_dependencies(mars_tests mars_rom_dreq)
# The console's picture in front of the 32X bars, in H40, H32 and PAL.
zudarodi_m68k_rom(mars_rom_scene_cart ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_scene_cart.s
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/mars_scene.s)
add_dependencies(mars_tests mars_rom_scene_cart)
foreach(program console_master console_slave frame_counter dreq_master pwm_dma_slave wdt_master)
  zudarodi_sh2_program(mars_sh2_${program} ${CMAKE_CURRENT_SOURCE_DIR}/tests/sh2_programs/${program}.s PAD 2048)
  add_dependencies(mars_tests mars_sh2_${program})
endforeach()
