# libFuzzer targets for the media readers, built with Clang when asked:
#   CC=clang CXX=clang++ cmake ... -DZUDARODI_SANITIZE=ON -DZUDARODI_MEDIA_FUZZ=ON
# Each also gets a short CTest run (labels media, fuzz) from an empty corpus.
option(ZUDARODI_MEDIA_FUZZ "Build libFuzzer targets for the media readers (Clang only)" OFF)
if(ZUDARODI_MEDIA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(zd_media PRIVATE -fsanitize=fuzzer-no-link)
  foreach(fuzzer zip_reader_fuzz seven_zip_fuzz soft_patch_fuzz)
    add_executable(media_${fuzzer} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${fuzzer}.cpp)
    zudarodi_target_defaults(media_${fuzzer})
    target_compile_options(media_${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(media_${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(media_${fuzzer} PRIVATE zd_media)
    add_test(NAME media_${fuzzer}_smoke COMMAND media_${fuzzer} -max_total_time=20 -max_len=8192
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # libarchive asks for whatever a corrupt 7z header declares and handles a
    # failed allocation; let malloc fail there as it would outside the sanitizer.
    set_tests_properties(media_${fuzzer}_smoke PROPERTIES LABELS "media;fuzz" TIMEOUT 120
                         ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
  endforeach()
endif()
