# Under ThreadSanitizer the artwork mask's worker tests run as a program of
# their own, so the sanitizer build needs only the mask's source.
if(ZUDARODI_TSAN)
  zudarodi_test(artwork_workers_tsan LABELS vision
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/zozure_didaru_artwork_workers_test.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/zozure_didaru_artwork_mask.cpp)
endif()
