// The round-trip guard on every public ROM: at the start, after some
// frames, between lines and inside a line, in memory and file form. Both
// consoles run 60 frames after a state by default; 300 frames, and more
// stops, under ZUDARODI_FULL_PROPERTY_TESTS=1 (state/tests/property_runs.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "state/tests/property_runs.h"
#include "state/tests/state_console_roundtrip.h"
#include "tests/support/testdata.h"

namespace {

struct Point {
  int frames;
  int midLineSteps;
  bool fileFormat;
  bool raw;
  int singleSteps;
  uint64_t stopAfterMclk = 0;
};

std::vector<std::filesystem::path> publicRoms(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> roms;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".bin") roms.push_back(e.path());
  std::sort(roms.begin(), roms.end());
  return roms;
}

std::vector<uint8_t> readRom(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PublicRomRoundTrip, EveryRomSavesAgainIdenticallyAndRunsInStep) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  std::vector<std::filesystem::path> roms;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".bin") roms.push_back(e.path());
  std::sort(roms.begin(), roms.end());
  ASSERT_FALSE(roms.empty());
  // Power-on, a frame boundary, between two lines mid-frame, and inside a
  // line's 68000 work after single steps.
  const Point points[] = {{0, 0, false, true, 0},          {47, 0, true, false, 0},
                          {90, 17777, true, false, 0},     {150, 3001, false, true, 21},
                          {60, 0, false, true, 0, 123457}, {110, 0, true, false, 0, 765433}};
  for (const auto& path : roms) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const Point& p : points) {
      SCOPED_TRACE(path.filename().string() + " frames " + std::to_string(p.frames) + " steps " +
                   std::to_string(p.midLineSteps) + " stop " + std::to_string(p.stopAfterMclk));
      roundtrip::check(rom, p.frames, p.midLineSteps, p.fileFormat, p.raw, p.singleSteps,
                       property::runs(60, 300), p.stopAfterMclk);
      if (HasFatalFailure()) break;
    }
  }
}

// Many states taken inside lines of every public ROM load back and save
// again byte for byte (the runs above cover a few of them).
TEST(PublicRomRoundTrip, StatesInsideLinesLoadAndSaveBack) {
  ZUDARODI_REQUIRE_TESTDATA(dir, "roms");
  ZUDARODI_TRACE_PROPERTY_RUN();
  unsigned seed = property::seed(1);
  for (const auto& path : publicRoms(dir)) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> rom = readRom(path);
    roundtrip::stopSweep([&](Genesis& g) { ASSERT_TRUE(g.loadROMBytes(rom)); }, property::runs(12, 40),
                         seed++);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
