# The VDP inside the whole console: a self-made program with a picture
# known pixel by pixel, and the public homebrew ROMs' pictures.
zudarodi_m68k_rom(video_rom_render_checks ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/render_checks.s)
zudarodi_m68k_rom(video_rom_scroll_window_sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/scroll_window_sh.s)
zudarodi_test(video_console_tests NAME video_console LABELS video
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/vdp_console_pictures.cpp LIBS zd_session)
add_dependencies(video_console_tests video_rom_render_checks video_rom_scroll_window_sh)
target_compile_definitions(video_console_tests PRIVATE ZUDARODI_VIDEO_ROM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
zudarodi_test(video_homebrew_tests NAME video_homebrew LABELS video slow
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/vdp_homebrew_pictures.cpp LIBS zd_session DATA TIMEOUT 900)
