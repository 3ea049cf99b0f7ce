# The work-RAM write watch reads its switch once per process: run its test in a
# process of its own with the switch set. The test skips without the switch,
# so a skip here is a failure.
add_test(NAME machine_ram_write_watch COMMAND machine_tests --gtest_filter=RamWriteWatch.*)
set_tests_properties(machine_ram_write_watch PROPERTIES LABELS machine
                     ENVIRONMENT "GENESIS_LOG_RAM_WRITES=FF0000-FF00FF, FFFFFE, FF8001-FF8000"
                     PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
                     FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  FAILED  \\]")
