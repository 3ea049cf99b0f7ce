# Whole runs of the desktop program, each in its own configuration folder and
# window (the test command's virtual display), sound through SDL's dummy
# driver. GENESIS_RENDER_DUMP ends a run after a few presented passes.
function(zudarodi_program_run name)
  cmake_parse_arguments(ARG "" "STATUS;INI;TERM_AFTER;FILE;FILE_REGEX"
                        "ARGS;ENVS;EXPECT;REJECT;ERR_EXPECT;ERR_REJECT;PREPARE;PRESENT;ABSENT" ${ARGN})
  if(NOT DEFINED ARG_STATUS)
    set(ARG_STATUS 0)
  endif()
  string(REPLACE ";" "@@" args "${ARG_ARGS}")
  string(REPLACE ";" "@@" envs "SDL_AUDIO_DRIVER=dummy;${ARG_ENVS}")
  string(REPLACE ";" "@@" expect "${ARG_EXPECT}")
  string(REPLACE ";" "@@" reject "${ARG_REJECT}")
  string(REPLACE ";" "@@" err_expect "${ARG_ERR_EXPECT}")
  string(REPLACE ";" "@@" err_reject "${ARG_ERR_REJECT}")
  add_test(NAME app_run_${name}
           COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zudarodi> "-DARGS=${args}" "-DENVS=${envs}"
                   -DCONFIG=${CMAKE_CURRENT_BINARY_DIR}/runs/${name} "-DINI=${ARG_INI}" "-DPREPARE=${ARG_PREPARE}"
                   "-DTERM_AFTER=${ARG_TERM_AFTER}" -DSTATUS=${ARG_STATUS} "-DEXPECT=${expect}" "-DREJECT=${reject}"
                   "-DERR_EXPECT=${err_expect}" "-DERR_REJECT=${err_reject}"
                   "-DPRESENT=${ARG_PRESENT}" "-DABSENT=${ARG_ABSENT}" "-DFILE=${ARG_FILE}"
                   "-DFILE_REGEX=${ARG_FILE_REGEX}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/run_program.cmake)
  set_tests_properties(app_run_${name} PROPERTIES LABELS app TIMEOUT 90)
endfunction()

set(dump GENESIS_RENDER_DUMP=3:@CONFIG@/shot.ppm)
file(GLOB _zd_lavapipe_icd /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
list(GET _zd_lavapipe_icd 0 _zd_lavapipe_icd)
set(lavapipe VK_DRIVER_FILES=${_zd_lavapipe_icd} VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation)

# The answers before start-up leave the disc cache alone; every run clears
# what a program that is gone left there.
zudarodi_program_run(help_keeps_disc_cache ARGS --help PREPARE disc_cache PRESENT disc_cache
                     EXPECT "^ZudaroDI" REJECT "Starting emulation")
zudarodi_program_run(version_keeps_disc_cache ARGS --version PREPARE disc_cache PRESENT disc_cache
                     EXPECT "Version " REJECT "Usage|Starting emulation")
zudarodi_program_run(run_clears_disc_cache ENVS ${dump} PREPARE disc_cache/run-1-deadbeef ABSENT disc_cache
                     EXPECT "Starting emulation")

# Sound.
zudarodi_program_run(no_audio ARGS --no-audio ENVS ${dump} EXPECT "\nAudio output disabled \\(--no-audio\\)\n"
                     REJECT "Audio stream:")
zudarodi_program_run(dummy_audio ENVS ${dump}
                     EXPECT "\nAudio stream: 48000 Hz input, 2 channels, device [0-9]+ Hz, [0-9]+ sample buffer\n")

# The queue figures of GENESIS_LOG_AUDIO, a trace of --debug: a line at the
# console's frame 120, none without --debug or with the switch at "0" (the
# game runs uncapped to its frame 130, where the render dump ends the run).
set(_zd_audio_log_run ${CMAKE_CURRENT_BINARY_DIR}/app_rom_ram_counter.bin --no-frame-limiter)
set(_zd_audio_log_dump GENESIS_RENDER_DUMP=130:@CONFIG@/shot.ppm)
zudarodi_program_run(audio_log ARGS ${_zd_audio_log_run} --debug ENVS ${_zd_audio_log_dump} GENESIS_LOG_AUDIO=1
                     EXPECT "\nEmulation stopped after 1[3-9][0-9] frames\n"
                     ERR_EXPECT "(^|\n)\\[AUDIO\\] f=120 q=[0-9]+\\.[0-9]ms winMinQ=[0-9]+\\.[0-9]ms nearEmpty=[0-9]+\n")
zudarodi_program_run(audio_log_needs_debug ARGS ${_zd_audio_log_run} ENVS ${_zd_audio_log_dump} GENESIS_LOG_AUDIO=1
                     EXPECT "\nEmulation stopped after 1[3-9][0-9] frames\n" ERR_REJECT "\\[AUDIO\\]")
zudarodi_program_run(audio_log_zero ARGS ${_zd_audio_log_run} --debug ENVS ${_zd_audio_log_dump} GENESIS_LOG_AUDIO=0
                     EXPECT "\nEmulation stopped after 1[3-9][0-9] frames\n" ERR_REJECT "\\[AUDIO\\]")

# Launch-only overrides reach config.ini only with --save-config.
zudarodi_program_run(save_config_scale ARGS --save-config --scale 4 ENVS ${dump} INI "[video]\\nwindow_scale = 2\\n"
                     FILE @CONFIG@/config.ini FILE_REGEX "window_scale = 4")
zudarodi_program_run(scale_stays_launch_only ARGS --scale 4 ENVS ${dump} INI "[video]\\nwindow_scale = 2\\n"
                     FILE @CONFIG@/config.ini FILE_REGEX "window_scale = 2")

# The renderer choice and its fall-backs.
zudarodi_program_run(renderer_default ENVS ${dump} EXPECT "\nOpenGL [^\n]+\n" "\nActive renderer: OpenGL\n"
                     REJECT "Vulkan")
zudarodi_program_run(renderer_capital_vulkan_ignored ENVS ${dump} GENESIS_RENDERER=Vulkan
                     EXPECT "\nActive renderer: OpenGL\n" REJECT "Vulkan")
zudarodi_program_run(renderer_vulkan_library_missing ENVS ${dump} GENESIS_RENDERER=vulkan
                     SDL_VULKAN_LIBRARY=/nonexistent/libvulkan.so.1
                     EXPECT "\nVulkan runtime unavailable: [^\n]+\nOpenGL [^\n]+\nActive renderer: OpenGL\n"
                     REJECT "Vulkan runtime unavailable:[^\n]*\n(.*\n)*Vulkan runtime unavailable" "falling back")
zudarodi_program_run(renderer_vulkan ENVS ${dump} GENESIS_RENDERER=vulkan ${lavapipe}
                     EXPECT "\nVulkan renderer initialized\nActive renderer: Vulkan\n" REJECT "OpenGL")
# A driver list naming a real driver that finds no device on this machine.
file(GLOB _zd_no_device_icd /usr/share/vulkan/icd.d/radeon_icd.*.json /usr/share/vulkan/icd.d/intel_icd.*.json)
list(GET _zd_no_device_icd 0 _zd_no_device_icd)
zudarodi_program_run(renderer_vulkan_without_device ENVS ${dump} GENESIS_RENDERER=vulkan
                     VK_DRIVER_FILES=${_zd_no_device_icd}
                     EXPECT "\nVulkan initialization failed. falling back to OpenGL\nOpenGL [^\n]+\nActive renderer: OpenGL\n")

# Window modes: exclusive on the virtual display settles somewhere and runs.
zudarodi_program_run(exclusive_fullscreen_settles ENVS ${dump} INI "[video]\\nfullscreen_mode = exclusive\\n"
                     EXPECT "Wrote render dump: ")

# The developer screenshot and its failure.
zudarodi_program_run(render_dump ENVS GENESIS_RENDER_DUMP=60:@CONFIG@/shot.ppm
                     EXPECT "\nWrote render dump: [^\n]+shot.ppm\n" "\nEmulation stopped after 0 frames\n"
                     FILE @CONFIG@/shot.ppm FILE_REGEX "^P6\n960 672\n255\n")
zudarodi_program_run(render_dump_vulkan ENVS GENESIS_RENDER_DUMP=60:@CONFIG@/shot.ppm GENESIS_RENDERER=vulkan ${lavapipe}
                     EXPECT "\nActive renderer: Vulkan\n" "\nWrote render dump: [^\n]+shot.ppm\n"
                     FILE @CONFIG@/shot.ppm FILE_REGEX "^P6\n960 672\n255\n")
zudarodi_program_run(render_dump_full_disk STATUS 1 ENVS GENESIS_RENDER_DUMP=5:/dev/full
                     EXPECT "\nRender dump failed: could not write /dev/full\n" REJECT "Wrote render dump")

# SIGTERM ends the program after its save attempt: an ordinary end.
zudarodi_program_run(sigterm_quits TERM_AFTER 3 EXPECT "\nEmulation stopped after 0 frames\n")

# A configuration folder this user cannot write (run as nobody under root):
# start-up says so once, and SIGTERM still ends the program after one failed
# save that names the folder and the reason.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_zd_unwritable_rom ${PROJECT_SOURCE_DIR}/../shared/testdata/roms/miniplanets.bin)
if(DEFINED ENV{ZUDARODI_TESTDATA})
  set(_zd_unwritable_rom $ENV{ZUDARODI_TESTDATA}/roms/miniplanets.bin)
endif()
add_test(NAME app_run_unwritable_folder_quits
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/unwritable_quit.py
                 $<TARGET_FILE:zudarodi> ${_zd_unwritable_rom}
                 ${CMAKE_CURRENT_BINARY_DIR}/runs/unwritable_folder)
set_tests_properties(app_run_unwritable_folder_quits PROPERTIES LABELS app TIMEOUT 120 SKIP_RETURN_CODE 77)

# Two programs on one configuration folder: the second says that another one
# runs and leaves the first one's disc-archive cache alone.
add_test(NAME app_run_second_instance
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/second_instance.py
                 $<TARGET_FILE:zudarodi> ${CMAKE_CURRENT_BINARY_DIR}/runs/second_instance)
set_tests_properties(app_run_second_instance PROPERTIES LABELS app TIMEOUT 180)

# What a start removes from the disc-archive cache, on real folders: a cache
# linked to a folder of the user's, a runner extracting beside a start and a
# stale folder whose lock is a link.
if(TARGET mcd_program_main_pingpong)
  add_test(NAME app_run_disc_cache_sweep
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/disc_cache_sweep.py
                   $<TARGET_FILE:zudarodi> $<TARGET_FILE:zudarodi-headless> $<TARGET_FILE:zudarodi-disc-info>
                   ${CMAKE_BINARY_DIR}/addons/mcd/programs/main_pingpong.bin
                   ${CMAKE_CURRENT_BINARY_DIR}/runs/disc_cache_sweep)
  set_tests_properties(app_run_disc_cache_sweep PROPERTIES LABELS app TIMEOUT 180)
endif()

# A disc booted as the program's media is named in the window's title by its
# image's file name.
if(TARGET mcd_program_mcd_test_boot_rom_us)
  add_test(NAME app_run_disc_title
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/disc_title.py
                   $<TARGET_FILE:zudarodi> ${PROJECT_BINARY_DIR}/addons/mcd/mcd_test_boot_rom_us.bin
                   ${PROJECT_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py ${CMAKE_CURRENT_BINARY_DIR}/runs/disc_title)
  set_tests_properties(app_run_disc_title PROPERTIES LABELS app TIMEOUT 90 SKIP_RETURN_CODE 77)
endif()

# The first-run question answered once is not asked again after a Vulkan
# start ended by SIGTERM.
add_test(NAME app_run_welcome_kept
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/welcome_kept.py
                 $<TARGET_FILE:zudarodi> ${_zd_unwritable_rom} "${_zd_lavapipe_icd}"
                 ${CMAKE_CURRENT_BINARY_DIR}/runs/welcome_kept)
set_tests_properties(app_run_welcome_kept PROPERTIES LABELS app TIMEOUT 120 SKIP_RETURN_CODE 77)
