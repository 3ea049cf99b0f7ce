# The Settings page end to end: clicks through each tab change config.ini
# as the handler writes it. Audio: volume and latency at their sliders'
# middles, the second circuit model. GUI: the confirmation of console
# resets off, the opacity slider's middle, another theme, the scale one step
# up. System: PAL applied with Apply Timing (no confirmation now), the
# 5 minute rewind buffer. Paths: Reset all to defaults reaches the handler.
# Arguments: -DTOOL=<zudarodi-actions> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/cfg")
set(script "ui size 1280x2400\nui page 4\n")
# Audio (category 1).
# The page's entry focus lands on the volume slider as a text field while
# the Video tab has no row to take it: the latency slider is clicked first.
# A tab's cards take their height from its first frame, and a combo's
# items are there from the frame after it opens: one frame more for each.
string(APPEND script "ui click-item Audio;frame\nui click-item ##audio_latency_buffer\nconfig buffer_ms\n")
string(APPEND script "ui click-item ##audio-volume\nconfig volume_percent\n")
string(APPEND script "ui click-item ##audio_circuit_model;frame\nui click-item Model 2 (Genesis II)\nconfig audio_circuit\n")
# GUI (category 4).
string(APPEND script "ui click-item GUI;frame\nui click-item ##confirm_console_reset\n")
string(APPEND script "config confirm_console_reset\nui click-item ##gui_opacity\nconfig gui_opacity\n")
string(APPEND script "ui click-item ##ui_theme;frame\nui click-item Emerald Grid\nconfig ui.theme\n")
string(APPEND script "ui click-item +###ui_scale_up\nconfig ui.scale\n")
# System (category 3).
string(APPEND script "ui click-item System;frame\nui click-item ##video_standard;frame\nui click-item PAL;frame\n")
string(APPEND script "config video_standard\nui click-item Apply Timing\nconfig video_standard\n")
string(APPEND script "ui click-item ##rewind_duration;frame\nui click-item 5 min\nconfig rewind_duration_seconds\n")
# Paths (category 2).
string(APPEND script "ui click-item Paths;frame\nui click-item Reset all to defaults\n")
file(WRITE "${WORK}/script.txt" "${script}")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
set(stdout "${actions_stdout}")
# Each config line follows the Action that changed it; a slider's middle
# is read from the Action (the grab's width rounds it).
function(expect_persisted type value_regex config_regex)
  if(NOT stdout MATCHES "action=${type} value=(${value_regex}) [^\n]*\n(time: persist [^\n]*\n)?${config_regex}\n")
    message(FATAL_ERROR "no Action ${type} followed by its config.ini value in:\n${stdout}")
  endif()
endfunction()
string(REGEX MATCH "action=15 value=([0-9]+)" _ "${stdout}")
expect_persisted(15 "${CMAKE_MATCH_1}" "${CMAKE_MATCH_1}")
string(REGEX MATCH "action=14 value=([0-9]+)" _ "${stdout}")
if(CMAKE_MATCH_1 LESS 45 OR CMAKE_MATCH_1 GREATER 55)
  message(FATAL_ERROR "volume ${CMAKE_MATCH_1} is not the slider's middle:\n${stdout}")
endif()
expect_persisted(14 "${CMAKE_MATCH_1}" "${CMAKE_MATCH_1}")
expect_persisted(16 1 model2)
expect_persisted(65 0 false)
string(REGEX MATCH "action=76 value=([0-9]+)" _ "${stdout}")
expect_persisted(76 "${CMAKE_MATCH_1}" "${CMAKE_MATCH_1}")
expect_persisted(75 130 "1.3")
expect_persisted(69 300 300)
# The standard waits for Apply Timing, then resets the console.
actions_expect_all("${stdout}"
  "action=80 value=0 flag=0 text=emerald_grid\n[^\n]*\nemerald_grid\n"
  "\nauto\naction=49 value=2 [^\n]*\n([^\n]*\n)*pal\n"
  "action=93 [^\n]*\n([^\n]*\n)*status: Game data locations reset\n")
