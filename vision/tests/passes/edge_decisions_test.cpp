// The edge-decision pass and the edge rendering on the renderer against the
// reference: the rendering through the detail pass's probes of its sharp
// base (zozureDidaruSharpEdgeFromDecisions over the real decision target at
// scale (1, 1)) and its source reference (scale (1.0004, 1)).
//
// Edge decisions compare exactly, so their fixtures use colours whose
// channels are 0 or 255: their lumas are the same in any order of
// evaluation, and no decision rests on a tie that rounding may break either
// way.
#include <gtest/gtest.h>

#include <random>

#include "vision/reference/reference_passes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"
#include "vision/zozure_didaru_detail_probes.h"

namespace {

using namespace zdtest;

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
constexpr int kSharpBase = kZozureDidaruDetailProbeBase + int(ZozureDidaruDetailProbe::SharpBase);
constexpr int kSourceReference = kZozureDidaruDetailProbeBase + int(ZozureDidaruDetailProbe::SourceReference);

int laneByte(const ZozureDidaruTargetImage& image, int x, int y, int lane) {
  return image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + size_t(lane)];
}

const uint8_t* pixelAt(const ZozureDidaruTargetImage& image, int x, int y) {
  return &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

// Primary and secondary colours in blocks, staircases and single texels.
ZozureDidaruPreparedPlanes primariesFrame(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  auto colour = [&random] {
    const unsigned c = random() % 8;
    return Rgb{uint8_t(c & 1 ? 255 : 0), uint8_t(c & 2 ? 255 : 0), uint8_t(c & 4 ? 255 : 0)};
  };
  std::vector<Rgb> pixels(size_t(width) * size_t(height), colour());
  for (int shape = 0; shape < width * height / 20; ++shape) {
    const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
    const int size = 2 + int(random() % 6), kind = int(random() % 3);
    const Rgb c = colour();
    for (int y = y0; y < std::min(height, y0 + size); ++y)
      for (int x = x0; x < std::min(width, x0 + size); ++x)
        if (kind == 0 || (kind == 1 && x - x0 <= y - y0) || (kind == 2 && x == x0 && y == y0))
          pixels[size_t(y) * size_t(width) + size_t(x)] = c;
  }
  return frameOf(width, height, [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; });
}

}  // namespace

TEST(EdgeDecisionsPass, FlatRegionsAreRoundCornersFilledFromBelow) {
  const auto planes = frameOf(24, 16, [](int, int) { return Rgb{40, 90, 160}; });
  PassHarness& h = passHarness();
  PassRun run;
  run.debugMode = kSharpBase;
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  ZozureDidaruTargetImage edges;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Edges, edges));
  ASSERT_EQ(edges.width, 25);
  for (uint8_t b : edges.bytes) ASSERT_EQ(b, 13) << "mode 5 with choose";
  // Every fill colour is the centre's: the rendering is the flat colour.
  ZozureDidaruTargetImage detail;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Detail, detail));
  for (size_t i = 0; i < detail.bytes.size(); i += 4) {
    ASSERT_EQ(detail.bytes[i], 40);
    ASSERT_EQ(detail.bytes[i + 2], 160);
  }
}

TEST(EdgeDecisionsPass, ADiagonalStaircaseIsCutAtFortyFiveDegrees) {
  // White below the diagonal: each white texel at its edge has black above,
  // right and up-right.
  const auto planes = frameOf(24, 16, [](int x, int y) { return x < y ? kWhite : kBlack; });
  PassHarness& h = passHarness();
  PassRun run;
  run.scale = 4;
  run.debugMode = kSharpBase;
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  ZozureDidaruTargetImage edges, detail;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Edges, edges));
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Detail, detail));
  for (int y = 3; y < 13; ++y) {
    const int x = y - 1;  // the white texel at the edge
    EXPECT_EQ(laneByte(edges, x, y, 1) & 7, 1) << "up-right corner of " << x << ", " << y;
    // Inside the texel at 4x: sub-position (2, 0) lies on the corner's
    // diagonal (fp.x - fp.y = 0.5), half cut; (0, 3) is far from it, white.
    EXPECT_NEAR(pixelAt(detail, 4 * x + 2, 4 * y)[0], 127.5, 1.0) << x << ", " << y;
    EXPECT_EQ(pixelAt(detail, 4 * x, 4 * y + 3)[0], 255) << x << ", " << y;
    EXPECT_LT(pixelAt(detail, 4 * x + 3, 4 * y)[0], 64) << "the corner itself is cut away";
  }
}

TEST(EdgeDecisionsPass, ExtraColumnsRepeatTheLastOnesNeighbourhood) {
  PassHarness& h = passHarness();
  for (int width : {320, 256}) {
    SCOPED_TRACE(width);
    const auto planes = primariesFrame(width, 8, uint32_t(width));
    PassRun run;
    run.scale = 1;
    for (int debug : {kSharpBase, kSourceReference}) {  // at (1, 1), then at (1.0004, 1)
      run.debugMode = debug;
      EXPECT_TRUE(withinTolerance(h.check(planes, run))) << "debug " << debug;
    }
    ZozureDidaruTargetImage edges;
    ASSERT_TRUE(h.read(ZozureDidaruTarget::Edges, edges));
    ASSERT_EQ(edges.width, width + 1) << "w + ceil(w x 0.0004)";
    for (int y = 0; y < 8; ++y)
      for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(laneByte(edges, width, y, lane), laneByte(edges, width - 1, y, lane)) << y << " " << lane;
  }
}

TEST(EdgeDecisionsPass, SeededFramesOfPrimaryColoursAtEveryScale) {
  const struct {
    int width, height, scale;
    uint32_t seed;
  } cases[] = {{24, 16, 2, 31}, {40, 30, 3, 32}, {64, 48, 4, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale << "x");
    PassRun run;
    run.scale = c.scale;
    EXPECT_TRUE(withinTolerance(passHarness().check(primariesFrame(c.width, c.height, c.seed), run)));
  }
}
