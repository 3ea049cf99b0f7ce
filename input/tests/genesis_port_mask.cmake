# The port-mask writers on the real console, in a program of their own so that
# the input tests do not wait on the whole machine library.
if(TARGET zd_session)
  zudarodi_test(input_genesis_tests NAME input_genesis_port_mask LABELS input
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sdl_input_genesis_port_mask.cpp
                LIBS zd_input zd_session)
endif()
