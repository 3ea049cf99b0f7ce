# Z80 checks that read the shared public suites: the single-instruction
# vectors and the two CP/M instruction exercisers.
find_package(nlohmann_json REQUIRED)
find_package(ZLIB REQUIRED)

zudarodi_test(z80_vectors NAME z80_vectors LABELS cpu DATA TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_harness/vectors.cpp
  LIBS nlohmann_json::nlohmann_json ZLIB::ZLIB)

zudarodi_test(z80_zex NAME z80_zexdoc LABELS cpu slow DATA TIMEOUT 1500 COST 110
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_harness/zex.cpp
  ARGS --gtest_filter=Zex.DocumentedFlagsPassEveryGroup)
zudarodi_test(z80_zex NAME z80_zexall LABELS cpu slow DATA TIMEOUT 1500 COST 105
  ARGS --gtest_filter=Zex.AllFlagsPassExactlyTheKnownGroups)
