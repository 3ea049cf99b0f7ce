# LZ4 for the rewind compression worker; zlib's CRC-32 and compressBound.
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(zd_state PUBLIC PkgConfig::LZ4 ZLIB::ZLIB Threads::Threads)

# The rewind tests as their own program as well, for a quick run and the
# thread-sanitizer build.
file(GLOB rewind_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/rewind_*_test.cpp)
zudarodi_test(rewind_tests LABELS state rewind SOURCES ${rewind_test_sources} LIBS zd_state)
