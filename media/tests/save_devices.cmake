# Save devices inside the whole console: a self-made cartridge with a serial
# EEPROM, and the public homebrew ROMs that declare SRAM.
foreach(program eeprom_write lock_on_lower)
  zudarodi_m68k_rom(save_devices_rom_${program} ${CMAKE_CURRENT_SOURCE_DIR}/tests/save_devices_roms/${program}.s)
endforeach()
zudarodi_test(save_devices_console_tests NAME save_devices_homebrew LABELS media slow DATA TIMEOUT 600
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/save_devices_console.cpp LIBS zd_session zd_media
              ARGS --gtest_filter=SaveDevicesConsoleHomebrew.*)
zudarodi_test(save_devices_console_tests NAME save_devices_console LABELS media
              ARGS --gtest_filter=SaveDevicesConsole.*)
add_dependencies(save_devices_console_tests save_devices_rom_eeprom_write save_devices_rom_lock_on_lower)
target_compile_definitions(save_devices_console_tests PRIVATE
                           ZUDARODI_SAVE_DEVICES_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
