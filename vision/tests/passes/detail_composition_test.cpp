// The detail pass's gradient routing and final composition on the renderer
// against the reference: pattern restore undoing the composition, gradient
// repair 0 switching the ramp routes off, the gap that always wins, the
// route class view, and every debug view of the pass over one mixed frame.
#include <gtest/gtest.h>

#include <set>

#include "vision/tests/support/detail_probes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;
using Probe = ZozureDidaruDetailProbe;

Rgb shownAt(const ZozureDidaruTargetImage& image, int x, int y) {
  const uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {b[0], b[1], b[2]};
}

// A status panel of high-priority plane A: odd columns index 7, even ones
// index 1 or 4 by row, all bright enough to need no dark-detail keep.
ZozureDidaruPreparedPlanes statusPanel() {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 10);
  const Rgb shades[8] = {{}, {80, 80, 80}, {}, {}, {140, 120, 90}, {}, {}, {230, 230, 200}};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const int index = x % 2 ? 7 : (y % 2 ? 1 : 4);
      setPixel(planes, x, y, shades[index], Rich{.source = 2, .priority = 1, .index = index, .identity = 0});
    }
  return planes;
}

// A shallow plane-B ramp of one palette index a column, odd rows brighter.
ZozureDidaruPreparedPlanes indexRamp() {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint8_t v = uint8_t(40 + 6 * x + 5 * (y % 2));
      setPixel(planes, x, y, Rgb{v, uint8_t(v + 10), 70}, Rich{.index = x, .identity = 0});
    }
  return planes;
}

// The ramp with a plane-A bar panel at priority 1, a sprite with a dark
// outline and backdrop in one corner: every route of the pass on 16 x 12.
ZozureDidaruPreparedPlanes mixedScene() {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = uint8_t(40 + 9 * x + 5 * (y % 2));
      Rich rich{.index = x % 16, .identity = 0};
      Rgb colour{v, uint8_t(v + 10), 70};
      if (x >= 10 && y < 5) {
        rich = Rich{.source = 2,
                    .priority = 1,
                    .colours = 3,
                    .index = x % 2 ? 7 : 1,
                    .tileX = x % 8,
                    .tileY = y,
                    .identity = 9};
        colour = x % 2 ? Rgb{230, 230, 200} : Rgb{30, 30, 60};
      } else if (x >= 3 && x < 8 && y >= 4 && y < 9) {
        const bool edge = x == 3 || x == 7 || y == 4 || y == 8;
        rich = Rich{.source = 3, .colours = 6, .index = edge ? 1 : 5, .identity = 4};
        colour = edge ? Rgb{10, 10, 20} : Rgb{220, 90, 40};
      } else if (x < 2 && y >= 9) {
        rich = Rich{.source = 0, .backdrop = true, .colours = 1, .index = 0, .identity = 0};
        colour = Rgb{0, 0, 40};
      }
      setPixel(planes, x, y, colour, rich);
    }
  return planes;
}

}  // namespace

TEST(DetailComposition, PatternRestoreReturnsThePixelToItsReconstructSource) {
  const auto planes = statusPanel();
  const PassRun run;
  const ProbePicture restore = probe(planes, run, Probe::PatternRestore);
  const ProbePicture source = probe(planes, run, Probe::ReconstructSource);
  const ProbePicture working = probe(planes, run, Probe::WorkingColour);
  PassRun plain = run;
  plain.scale = 1;
  const auto picture = passHarness().drawAndRead(planes, plain, ZozureDidaruTarget::Detail);
  int restored = 0;
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 11; ++x) {
      if (restore.at(x, y) != 1.0f) continue;
      ++restored;
      // Pattern restore also takes the reconstruction away: the source is the texel.
      EXPECT_EQ(source.colour(x, y), working.colour(x, y)) << x << ", " << y;
      EXPECT_EQ(shownAt(picture, x, y), source.colour(x, y)) << x << ", " << y;
    }
  EXPECT_GE(restored, 20) << "the even columns of the index-1 rows";
}

TEST(DetailComposition, WithoutGradientRepairNoRampIsReplaced) {
  const auto planes = indexRamp();
  PassRun run;
  EXPECT_GT(probe(planes, run, Probe::GT).at(5, 5), 0.0f) << "the ramp is found with gradient repair on";
  run.tuning.gradientRepair = 0.0f;
  const ProbePicture gt = probe(planes, run, Probe::GT), gi = probe(planes, run, Probe::GI);
  const ProbePicture gc = probe(planes, run, Probe::GC), rp = probe(planes, run, Probe::RP);
  const ProbePicture broad = probe(planes, run, Probe::BroadBase);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(gt.at(x, y), 0.0f) << x << ", " << y;
      EXPECT_EQ(gi.at(x, y), 0.0f) << x << ", " << y;
      EXPECT_EQ(gc.at(x, y), 0.0f) << x << ", " << y;
      EXPECT_EQ(rp.colour(x, y), broad.colour(x, y)) << x << ", " << y;
    }
}

TEST(DetailComposition, RouteClassViewShowsTheClassesAndLeavesThePictureAlone) {
  const auto planes = mixedScene();
  PassRun run;
  run.scale = 1;
  const auto before = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Detail);
  run.debugMode = 25;
  const auto view = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Detail);
  run.debugMode = 0;
  const auto after = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Detail);
  EXPECT_EQ(before.bytes, after.bytes);
  const std::set<uint32_t> legend = {0x000000, 0xFF00FF, 0x00D9FF, 0x00F240, 0xFF8C00, 0xFF0000, 0xFFD900};
  std::set<uint32_t> seen;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgb c = shownAt(view, x, y);
      const uint32_t word = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
      EXPECT_TRUE(legend.count(word)) << std::hex << word << " at " << std::dec << x << ", " << y;
      seen.insert(word);
    }
  EXPECT_GE(seen.size(), 3u) << "preserve, sprite edge and a plane route at least";
  EXPECT_EQ(shownAt(view, 0, 11), (Rgb{0, 0, 0})) << "backdrop preserves";
  EXPECT_EQ(shownAt(view, 3, 6), (Rgb{255, 140, 0})) << "the sprite's outline is a sprite edge";
}

TEST(DetailComposition, EveryDebugViewMatchesTheReference) {
  const auto planes = mixedScene();
  for (bool dedither : {false, true})
    for (int view = 0; view <= 42; ++view) {
      SCOPED_TRACE(testing::Message() << "view " << view << (dedither ? ", dedither" : ""));
      PassRun run;
      run.dedither = dedither;
      run.debugMode = view;
      EXPECT_TRUE(withinTolerance(passHarness().check(planes, run)));
    }
}
