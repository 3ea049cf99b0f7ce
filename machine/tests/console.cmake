# Self-made 68000 programs that the console tests run, assembled from source.
foreach(program interrupts z80_handshake ym_timer fifo_stall z80_bank_hold debug_logs status_poll status_poll_undo
                status_wait z80_vdp_ports ym_status_poll ym_status_ram z80_command_poll)
  zudarodi_m68k_rom(console_rom_${program} ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/${program}.s
                    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/status_poll_setup.inc)
  add_dependencies(machine_tests console_rom_${program})
endforeach()
target_compile_definitions(machine_tests PRIVATE ZUDARODI_TEST_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The public homebrew ROMs run headless for 600 frames each.
zudarodi_test(console_homebrew_tests NAME console_homebrew LABELS machine slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/homebrew_roms.cpp LIBS zd_session DATA TIMEOUT 900)

# The headless runner drives the console end to end on a self-made program:
# a running (not halted) 68000 and a clean exit; a missing ROM is named.
zudarodi_expect_run(console_headless_run LABELS machine STATUS 0
                    STDOUT "halted=0 stopped=0.frames=3 video=[0-9a-f]+ audio=[0-9a-f]+.$"
                    COMMAND zudarodi-headless --rom ${CMAKE_CURRENT_BINARY_DIR}/console_rom_interrupts.bin --frames 3)
# With the debugger's logs on, the runner prints the program's KDebug messages
# and how many events each log saw.
string(REPEAT "=" 256 kdebug_line)
zudarodi_expect_run(console_headless_debugger_logs LABELS machine STATUS 0
                    STDOUT "stopped=0.kdebug: .HELLO..kdebug: .${kdebug_line}. .truncated..logs: wait=[1-9][0-9]* prefetch=0 ym=1 dma=[1-9][0-9]* cram=[1-9][0-9]* writes=[1-9][0-9]* dmasrc=[1-9][0-9]*.frames=5 video=[0-9a-f]+ audio=[0-9a-f]+.$"
                    COMMAND zudarodi-headless --rom ${CMAKE_CURRENT_BINARY_DIR}/console_rom_debug_logs.bin --frames 5 --debugger-logs)
# The reason is said once, on the loader's own line; the runner's line names
# the file.
zudarodi_expect_run(console_headless_missing_rom LABELS machine STATUS 1
                    STDOUT "Error: Could not open file: .*/no-such-rom\\.bin"
                    STDERR "^error: cannot load .*/no-such-rom\\.bin.$"
                    COMMAND zudarodi-headless --rom ${CMAKE_CURRENT_BINARY_DIR}/no-such-rom.bin --frames 3)

# The VDP brought up only at its events against a console that brings it up
# after every instruction: the same pictures, sound and state bytes, frame by
# frame and at stops inside lines, over the self-made programs and the ROMs.
zudarodi_test(console_vdp_sync_differential_tests NAME console_vdp_sync_differential LABELS machine slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/vdp_sync_differential.cpp LIBS zd_session DATA TIMEOUT 900
              COST 90)
target_compile_definitions(console_vdp_sync_differential_tests PRIVATE ZUDARODI_TEST_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
foreach(program interrupts z80_handshake ym_timer fifo_stall status_poll status_poll_undo status_wait z80_vdp_ports
                ym_status_poll ym_status_ram z80_command_poll)
  add_dependencies(console_vdp_sync_differential_tests console_rom_${program})
endforeach()
