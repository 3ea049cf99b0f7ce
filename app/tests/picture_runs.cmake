# The main proof that games run in the window: the picture the program
# presents at a frame equals the headless runner's picture of that frame,
# scaled by whole factors, on both renderers (Vulkan on lavapipe with the
# validation layer). The public ROMs, and three still pictures of our own in
# the modes the public ones lack: H32, PAL with 224 lines, interlace mode 3
# (and interlace mode 1 for the picture-sample test).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT M68K_AS OR NOT M68K_LD OR NOT M68K_OBJCOPY)
  message(FATAL_ERROR "m68k-linux-gnu binutils are missing; run tools/setup.sh")
endif()

# name: register 12, register 1, header region, bytes a pattern.
set(_zd_video_modes "h32:0x00:0x44:JUE:32" "pal224:0x81:0x44:E:32" "interlace3:0x87:0x44:JUE:64"
    "interlace1:0x83:0x44:JUE:32")
set(_zd_video_mode_images)
# (An included snippet shares the folder function's scope: every variable
# here carries the _zd_ prefix.)
foreach(_zd_mode ${_zd_video_modes})
  string(REPLACE ":" ";" _zd_fields "${_zd_mode}")
  list(GET _zd_fields 0 _zd_mode_name)
  list(GET _zd_fields 1 MODE_REG12)
  list(GET _zd_fields 2 MODE_REG1)
  list(GET _zd_fields 3 REGION)
  list(GET _zd_fields 4 TILE_BYTES)
  set(_zd_source ${CMAKE_CURRENT_BINARY_DIR}/programs/${_zd_mode_name}.s)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/video_mode.s.in ${_zd_source} @ONLY)
  set(_zd_image ${CMAKE_CURRENT_BINARY_DIR}/programs/${_zd_mode_name}.bin)
  add_custom_command(OUTPUT ${_zd_image}
    COMMAND ${CMAKE_COMMAND} -DAS=${M68K_AS} -DLD=${M68K_LD} -DOBJCOPY=${M68K_OBJCOPY} -DSRC=${_zd_source}
            -DOUT=${_zd_image} -P ${PROJECT_SOURCE_DIR}/tools/demo/build_image.cmake
    DEPENDS ${_zd_source} ${PROJECT_SOURCE_DIR}/tools/demo/build_image.cmake
    COMMENT "Assembling the ${_zd_mode_name} picture test program"
    VERBATIM)
  list(APPEND _zd_video_mode_images ${_zd_image})
endforeach()
add_custom_target(app_picture_programs ALL DEPENDS ${_zd_video_mode_images})

file(GLOB _zd_picture_lavapipe /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
list(GET _zd_picture_lavapipe 0 _zd_picture_lavapipe)
set(_zd_roms ${PROJECT_SOURCE_DIR}/../shared/testdata/roms)
if(DEFINED ENV{ZUDARODI_TESTDATA})
  set(_zd_roms $ENV{ZUDARODI_TESTDATA}/roms)
endif()

function(zudarodi_picture_proof name rom frames place)
  cmake_parse_arguments(ARG "BILINEAR" "SIZE" "APP_ARGS;HEADLESS_ARGS" ${ARGN})
  set(extra)
  foreach(arg ${ARG_APP_ARGS})
    list(APPEND extra "--app-arg=${arg}")
  endforeach()
  foreach(arg ${ARG_HEADLESS_ARGS})
    list(APPEND extra "--headless-arg=${arg}")
  endforeach()
  if(ARG_BILINEAR)
    list(APPEND extra --bilinear)
  endif()
  if(ARG_SIZE)
    list(APPEND extra --size ${ARG_SIZE})
  endif()
  # Both renderers in one entry: the paced runs wait side by side.
  set(vulkan "vulkan:VK_DRIVER_FILES=${_zd_picture_lavapipe},VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation")
  add_test(NAME app_picture_${name}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/picture_proof.py
                   --app $<TARGET_FILE:zudarodi> --headless $<TARGET_FILE:zudarodi-headless> --rom ${rom}
                   --frames ${frames} --place ${place} --work ${CMAKE_CURRENT_BINARY_DIR}/pictures/${name}
                   --renderer opengl --renderer ${vulkan} ${extra})
  set_tests_properties(app_picture_${name} PROPERTIES LABELS app TIMEOUT 240
                       FAIL_REGULAR_EXPRESSION "Validation Error" SKIP_REGULAR_EXPRESSION "^skipped:")
endfunction()

# Frame 300 comes after the media's three-second status toast has gone.
# The default window: 960 x 672, the picture three times larger.
zudarodi_picture_proof(miniplanets ${_zd_roms}/miniplanets.bin 300 0,0,3,3)
zudarodi_picture_proof(starfield_donut ${_zd_roms}/sgdk-starfield-donut.bin 300 0,0,3,3)
zudarodi_picture_proof(5stars ${_zd_roms}/5stars.bin 300 0,0,3,3)
zudarodi_picture_proof(miniplanets_scale2 ${_zd_roms}/miniplanets.bin 300 0,0,2,2 SIZE 640,448 APP_ARGS --scale 2)
zudarodi_picture_proof(miniplanets_bilinear ${_zd_roms}/miniplanets.bin 300 0,0,3,3 BILINEAR APP_ARGS --bilinear)
set(_zd_programs ${CMAKE_CURRENT_BINARY_DIR}/programs)
# H32: the backdrop-coloured side bars stay inside the 320-wide picture.
zudarodi_picture_proof(h32 ${_zd_programs}/h32.bin 300 0,0,3,3)
# PAL with 224 lines is a 320 x 240 source: twice, centred, black around it.
zudarodi_picture_proof(pal224 ${_zd_programs}/pal224.bin 300 160,96,2,2 HEADLESS_ARGS --video pal)
# Interlace mode 3 is 320 x 448: columns doubled, rows as they are.
zudarodi_picture_proof(interlace3 ${_zd_programs}/interlace3.bin 300 160,112,2,1)
