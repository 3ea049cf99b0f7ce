cmake_minimum_required(VERSION 3.25)
# Every tab of the debugger's All Tools workspace clicked by its label,
# the nested bars' too (CPU, Disassembly, VRAM, Mega CD), at two window
# sizes, then a few in Japanese: after each click ImGui's own selection of
# every bar drawn is the path down to the tab clicked. A tab names itself
# to the item records before its item is added; tabs of translated texts
# (label "Video###Video") went unfound while plain ones ("VRAM") were found
# by their id. The cartridge runs with a Mega-CD attached so that the Mega
# CD and Sub 68K tabs are there too.
# With -DSHOT=ON the tool is zudarodi-ui-shot, whose clicks take the same
# path (one 1600 x 900 window, then the Japanese clicks); its first click on
# a tab once only pointed at it, so the nested tabs were never drawn.
# Arguments: -DTOOL=<zudarodi-actions or zudarodi-ui-shot> -DROM=<image> -DBOOT_ROM=<Mega-CD boot ROM>
#            -DWORK=<dir> [-DSHOT=ON]
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")

# The path down to each tab clicked, in the order clicked; its last name is
# the label. A nested bar is led back to the tab it starts on, so that tab
# is clicked while another one is selected.
set(paths
    "Video"
    "CPU"
    "CPU > Disassembly"
    "CPU > Disassembly > Z80"
    "CPU > Disassembly > Sub 68K"
    "CPU > Disassembly > M68K"
    "CPU > Breakpoints"
    "CPU > Bus"
    "CPU > Audio"
    "CPU > Registers"
    "Memory"
    "VRAM"
    "VRAM > Hex"
    "VRAM > Map"
    "VRAM > Tiles"
    "VDP Assets"
    "Sprites"
    "Mega CD"
    "Mega CD > Word RAM"
    "Mega CD > CDD"
    "Mega CD > CDC"
    "Mega CD > ASIC"
    "Mega CD > PCM"
    "Mega CD > Disc"
    "Mega CD > RAM Cart"
    "Mega CD > Gate Array")

# In Japanese (Action 78) a tab is found by the English after "###", by
# its shown text and by its English "text###id": LABEL=PATH, PATH shown.
# The plain "VRAM" first, found among the last English frame's items.
set(japanese_clicks "VRAM" "Map=VRAM > マップ" "タイル=VRAM > タイル" "Memory###Memory=メモリ")

set(script "debugger on\nui size 1600x900;click-item All Tools\n")
set(passes 1600x900 1920x1200 japanese)
if(SHOT)
  set(script "action 104;frame;click-item All Tools\n")
  set(passes 1600x900 japanese)
endif()
set(expected "")
foreach(pass IN LISTS passes)
  if(pass STREQUAL "1920x1200")
    string(APPEND script "ui size ${pass}\n")
    set(clicks ${paths})
  elseif(pass STREQUAL "japanese")
    string(APPEND script "action 78 value=1\n")
    set(clicks ${japanese_clicks})
  else()
    set(clicks ${paths})
  endif()
  foreach(case IN LISTS clicks)
    if(case MATCHES "^([^=]*)=(.*)$")
      set(label "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
    else()
      string(REGEX REPLACE ".* > " "" label "${case}")
      set(path "${case}")
    endif()
    string(APPEND script "ui click-item ${label}\ntabs\n")
    list(APPEND expected "${path}")
  endforeach()
endforeach()
if(SHOT)
  # One step a line, as one --script of ';'-separated steps.
  string(REGEX REPLACE "(^|\n)ui " "\\1" script "${script}")
  string(REGEX REPLACE "\n$" "" script "${script}")
  string(REPLACE "\n" ";" script "${script}")
  list(LENGTH script steps)
  math(EXPR frames "${steps} + 3")
  execute_process(COMMAND "${TOOL}" --null --session --size 1600x900 --frames ${frames} --script "${script}" --
                          "${ROM}" --mcd-attach --mcd-bios "${BOOT_ROM}" --config-dir "${WORK}/cfg"
                  RESULT_VARIABLE status OUTPUT_VARIABLE actions_stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zudarodi-ui-shot failed (${status}):\n${actions_stdout}${stderr}")
  endif()
else()
  file(WRITE "${WORK}/script.txt" "${script}")
  actions_run("${WORK}/script.txt" "${WORK}/cfg" SHELL "${ROM}" --mcd-attach --mcd-bios "${BOOT_ROM}")
endif()

# Each click's line: the path, then whatever the tab shows of its own bar.
string(REGEX MATCHALL "\ntabs:[^\n]*" lines "${actions_stdout}")
list(LENGTH lines count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "${count} tabs lines for ${wanted} clicks:\n${actions_stdout}")
endif()
foreach(line path IN ZIP_LISTS lines expected)
  if(NOT line MATCHES "^\ntabs: ${path}( > [^\n]*)?$")
    string(STRIP "${line}" line)
    message(FATAL_ERROR "after the click on ${path}: \"${line}\"\n${actions_stdout}")
  endif()
endforeach()
