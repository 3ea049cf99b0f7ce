// The public homebrew ROMs' pictures, checked by what a person sees: the
// colours on screen and the rows that move between frames. No hashes: a
// timing change that keeps the picture keeps these figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "tests/support/testdata.h"
#include "video/vdp.h"

namespace {

struct Picture {
  std::vector<uint32_t> pixels;  // 320 x active lines
  int lines = 0;
};

Picture grab(const Genesis& g) {
  Picture p;
  p.lines = g.vdp->registers.activeLines;
  p.pixels.assign(g.vdp->colorPlane.begin(), g.vdp->colorPlane.begin() + 320 * p.lines);
  return p;
}

int changedRows(const Picture& a, const Picture& b) {
  int n = 0;
  for (int y = 0; y < std::min(a.lines, b.lines); ++y)
    if (!std::equal(a.pixels.begin() + y * 320, a.pixels.begin() + (y + 1) * 320, b.pixels.begin() + y * 320))
      ++n;
  return n;
}

std::set<uint32_t> colours(const Picture& p) {
  return {p.pixels.begin(), p.pixels.end()};
}

// Shadowed pixels are half of a normal colour: the picture holds both a
// colour and its half.
bool hasShadowPairs(const std::set<uint32_t>& c) {
  int pairs = 0;
  for (uint32_t x : c) {
    const uint32_t half = 0xFF000000u | ((x >> 1) & 0x7F7F7F);
    if ((x & 0xFFFFFF) != 0 && c.count(half)) ++pairs;
  }
  return pairs >= 3;
}

struct Expectation {
  const char* rom;
  int frames;  // frames before the first picture
  int minColours;
  int maxColours;
  int minChangedRows;  // rows that differ in a picture 10 frames later
  int maxChangedRows;
  bool shadowPairs;
};

// What each ROM shows with no input (figures from its README entry and from
// looking at the pictures).
const Expectation kRoms[] = {
    // Brick wall with lit and shadowed bands and operator sprites moving.
    {"sgdk-hilight-shadow", 120, 8, 200, 8, 224, true},
    // Starfield streaks on every line behind moving donut sprites.
    {"sgdk-starfield-donut", 120, 6, 200, 150, 224, false},
    // Rippling logo background with a see-through shadow menu box.
    {"wobble", 120, 16, 400, 20, 224, true},
    // Perspective floor scrolling towards the viewer.
    {"scaling", 120, 8, 200, 100, 224, false},
    // A static text table: two or three colours, nothing moves.
    {"sgdk-joy-test", 60, 2, 4, 0, 0, false},
    // Title screen: rainbow logo on twinkling stars.
    {"miniplanets", 300, 16, 64, 1, 224, false},
    // Display left off: one colour.
    {"minimusic-sample", 60, 1, 1, 0, 0, false},
    // Title screen, static: logo and menu.
    {"dragons-castle", 300, 4, 64, 0, 0, false},
    // Gameplay with a scrolling starfield.
    {"5stars", 200, 3, 64, 10, 224, false},
    // After the typed intro: the title with its blue perspective grid.
    {"projectmd", 2400, 8, 64, 0, 224, false},
};

TEST(VdpHomebrewPictures, EachRomShowsWhatItsReadmeDescribes) {
  // Every ROM present is checked; any one missing makes the test skipped, not passed.
  std::string missing;
  for (const Expectation& e : kRoms) {
    SCOPED_TRACE(e.rom);
    const std::filesystem::path rom = zudarodi::test::testdataPath("roms/" + std::string(e.rom) + ".bin");
    if (rom.empty()) {
      missing += std::string(missing.empty() ? "" : ", ") + e.rom;
      continue;
    }
    auto g = std::make_unique<Genesis>();
    ASSERT_TRUE(g->loadROM(rom.c_str()));
    for (int f = 0; f < e.frames; ++f) g->runFrame();
    const Picture first = grab(*g);
    for (int f = 0; f < 10; ++f) g->runFrame();
    const Picture later = grab(*g);
    const auto c = colours(first);
    const int moved = changedRows(first, later);
    EXPECT_GE(static_cast<int>(c.size()), e.minColours);
    EXPECT_LE(static_cast<int>(c.size()), e.maxColours);
    EXPECT_GE(moved, e.minChangedRows);
    EXPECT_LE(moved, e.maxChangedRows);
    if (e.shadowPairs) {
      EXPECT_TRUE(hasShadowPairs(c));
    }
    std::printf("%-22s colours=%zu changed-rows=%d\n", e.rom, c.size(), moved);
  }
  if (!missing.empty()) GTEST_SKIP() << "test data missing: " << missing;
}

}  // namespace
