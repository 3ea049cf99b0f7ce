# The developer instruction trace reads its switches once per process, so it
# runs in a program of its own with the switches set before the first instruction.
# Not named *_test.cpp: the folder's shared program would run it after other
# instructions, with the switches already read.
zudarodi_test(m68k_trace_tests LABELS cpu
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/m68k_trace.cpp LIBS zd_cpu)
