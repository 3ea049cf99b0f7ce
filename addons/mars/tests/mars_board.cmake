# Self-made SH-2 boot ROMs for the board tests, and the board's log lines in
# a test process of their own with the log switch set.
foreach(program map_probe irq_counter onchip_probe idle cache_loops pingpong_master pingpong_slave bench_draw
        busy_units)
  zudarodi_sh2_program(mars_sh2_${program} ${CMAKE_CURRENT_SOURCE_DIR}/tests/sh2_programs/${program}.s PAD 2048)
  add_dependencies(mars_tests mars_sh2_${program})
endforeach()
target_compile_definitions(mars_tests PRIVATE MARS_SH2_PROGRAM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
zudarodi_test(mars_tests NAME mars_board_log LABELS mars ARGS --gtest_filter=MarsBoardLog*)
set_tests_properties(mars_board_log PROPERTIES ENVIRONMENT GENESIS_LOG_MARS=1)
zudarodi_test(mars_tests NAME mars_board_log_boot LABELS mars ARGS --gtest_filter=MarsBoardLog.MasterBoot*)
set_tests_properties(mars_board_log_boot PROPERTIES ENVIRONMENT "GENESIS_LOG_MARS=1;GENESIS_LOG_MARS_BOOT=1")
