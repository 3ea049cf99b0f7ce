# Stand-alone build of the sound chips and their tests, compiled from the
# sources directly so they do not wait on the rest of the machine library.
file(GLOB zd_sound_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/ym2612*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/psg*.cpp)
file(GLOB zd_sound_tests CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/ym2612_*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/psg_*_test.cpp)
add_library(zd_sound_standalone STATIC ${zd_sound_sources})
zudarodi_target_defaults(zd_sound_standalone)
zudarodi_test(sound_tests NAME sound_tests LABELS machine SOURCES ${zd_sound_tests} LIBS zd_sound_standalone)
add_executable(sound_bench_standalone ${CMAKE_CURRENT_SOURCE_DIR}/bench/sound_bench.cpp)
zudarodi_target_defaults(sound_bench_standalone)
target_link_libraries(sound_bench_standalone PRIVATE zd_sound_standalone)
