# The null-mode harness and the generator's checks.
if(TARGET ui_tests)
  target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui_harness.cpp)
  set_tests_properties(ui_tests PROPERTIES ENVIRONMENT "SDL_VIDEO_DRIVER=dummy;SDL_AUDIO_DRIVER=dummy")
endif()

# Each rule of the text table is proven once on a small bad table: the
# generator must stop with that rule's message.
set(_zd_gen ${CMAKE_CURRENT_SOURCE_DIR}/text/gen_texts.py)
set(_zd_fix ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_fixtures)
add_test(NAME ui_text_table_good COMMAND Python3::Interpreter ${_zd_gen} --check-table ${_zd_fix}/good.tsv)
set_tests_properties(ui_text_table_good PROPERTIES LABELS ui)
foreach(pair
    "unsorted|rows out of order"
    "duplicate|duplicate English text"
    "label|is not japanese \\+ '###' \\+ english"
    "suffix|is not the SHA-256 prefix a941e049"
    "words|is not the words of"
    "utf8|invalid UTF-8"
    "conversions|differ from its Japanese text"
    "context|has no constant")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 fixture)
  list(GET pair 1 message)
  add_test(NAME ui_text_table_rejects_${fixture}
           COMMAND Python3::Interpreter ${_zd_gen} --check-table ${_zd_fix}/${fixture}.tsv)
  set_tests_properties(ui_text_table_rejects_${fixture} PROPERTIES LABELS ui PASS_REGULAR_EXPRESSION "${message}")
endforeach()
# Two area files may not translate the same text.
add_test(NAME ui_text_table_rejects_repeated_area_rows
         COMMAND Python3::Interpreter ${_zd_gen} --header ${CMAKE_CURRENT_BINARY_DIR}/unused.h
                 --table ${CMAKE_CURRENT_BINARY_DIR}/unused.cpp ${_zd_fix}/area_a.tsv ${_zd_fix}/area_b.tsv)
set_tests_properties(ui_text_table_rejects_repeated_area_rows PROPERTIES LABELS ui
                     PASS_REGULAR_EXPRESSION "duplicate English text 'Open ROM'")
