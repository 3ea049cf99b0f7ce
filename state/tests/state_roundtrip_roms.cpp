// The round-trip guard on every public ROM: at the start, after some
// frames, and in the middle of a line, in memory and file form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "state/tests/state_console_roundtrip.h"
#include "tests/support/testdata.h"

namespace {

struct Point {
  int frames;
  int midLineSteps;
  bool fileFormat;
  bool raw;
};

TEST(PublicRomRoundTrip, EveryRomSavesAgainIdenticallyAndRunsInStep) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  std::vector<std::filesystem::path> roms;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".bin") roms.push_back(e.path());
  std::sort(roms.begin(), roms.end());
  ASSERT_FALSE(roms.empty());
  const Point points[] = {{0, 0, false, true}, {47, 0, true, false}, {150, 3001, false, true}, {90, 17777, true, false}};
  for (const auto& path : roms) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const Point& p : points) {
      SCOPED_TRACE(path.filename().string() + " frames " + std::to_string(p.frames) + " steps " +
                   std::to_string(p.midLineSteps));
      roundtrip::check(rom, p.frames, p.midLineSteps, p.fileFormat, p.raw);
      if (HasFatalFailure()) break;
    }
  }
}

}  // namespace
