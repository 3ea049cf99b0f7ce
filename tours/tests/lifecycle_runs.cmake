# Whole program runs of the lifecycle tour, each under its own virtual
# display (lifecycle_runs.py says what each case checks). The ROMs are the
# demo program and one of the shell's self-made test programs, named by
# their build paths since those folders are configured after this one.
if(ZUDARODI_HAVE_SDL3 AND ZUDARODI_HAVE_IMGUI)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(_zd_case normal picture-reference sound-step sound-step-unmuted no-rom no-config-dir
                   no-config-dir-file-drop file-drop file-drop-ja file-drop-failure file-drop-same-rom
                   file-drop-missing-present failure failure-unblocked mode1-missing invalid-auto)
    add_test(NAME tours_lifecycle_${_zd_case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/lifecycle_runs.py $<TARGET_FILE:zudarodi>
                     ${CMAKE_CURRENT_BINARY_DIR}/lifecycle ${PROJECT_BINARY_DIR}/tools/demo/zudarodi-demo.bin
                     ${PROJECT_BINARY_DIR}/app/app_rom_ram_counter.bin ${_zd_case})
    set_tests_properties(tours_lifecycle_${_zd_case} PROPERTIES LABELS "tours;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
  # A Mode-1 Resume needs a BIOS before it tries the state: the Mega-CD
  # folder's test boot ROM and one of its self-made discs.
  foreach(_zd_case incompatible-auto incompatible-auto-no-disc mode1-stale-disc)
    add_test(NAME tours_lifecycle_${_zd_case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/lifecycle_runs.py $<TARGET_FILE:zudarodi>
                     ${CMAKE_CURRENT_BINARY_DIR}/lifecycle ${PROJECT_BINARY_DIR}/tools/demo/zudarodi-demo.bin
                     ${PROJECT_BINARY_DIR}/app/app_rom_ram_counter.bin ${_zd_case}
                     ${PROJECT_BINARY_DIR}/addons/mcd/mcd_test_boot_rom_us.bin
                     ${PROJECT_SOURCE_DIR}/addons/mcd/tests/make_test_discs.py)
    set_tests_properties(tours_lifecycle_${_zd_case} PROPERTIES LABELS "tours;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
  # The picture scenario holds each of its seven stages two seconds and
  # limits every phase to four: run alone, so a parallel load cannot starve
  # it past those limits. The Vulkan run is lavapipe with the validation
  # layer, as the renderer's own runs.
  file(GLOB _zd_lavapipe_icd /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/local/share/vulkan/icd.d/lvp_icd.*.json)
  set(_zd_picture_cases picture)
  if(_zd_lavapipe_icd)
    list(GET _zd_lavapipe_icd 0 _zd_lavapipe_icd)
    list(APPEND _zd_picture_cases picture-vulkan)
  endif()
  foreach(_zd_case ${_zd_picture_cases})
    add_test(NAME tours_lifecycle_${_zd_case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/lifecycle_runs.py $<TARGET_FILE:zudarodi>
                     ${CMAKE_CURRENT_BINARY_DIR}/lifecycle ${PROJECT_BINARY_DIR}/tools/demo/zudarodi-demo.bin
                     ${PROJECT_BINARY_DIR}/app/app_rom_ram_counter.bin ${_zd_case} ${_zd_lavapipe_icd})
    set_tests_properties(tours_lifecycle_${_zd_case} PROPERTIES LABELS "tours;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 300
                                                                RUN_SERIAL TRUE)
  endforeach()
endif()
