// The analysis pass (route map) on the renderer against the reference, with
// hand-made cases read off the renderer's own target.
#include <gtest/gtest.h>

#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

struct RouteTexel {
  int r, g, b, flags;
};

RouteTexel routeAt(const ZozureDidaruTargetImage& image, int x, int y) {
  const uint8_t* t = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {t[0], t[1], t[2], t[3]};
}

const Rich kLowColour{.colours = 3};

}  // namespace

TEST(AnalysisPass, AgreeingTexelsGiveTheEdgeScoreAndOnlyTheLayerFlags) {
  // Every source with consistent low-colour bits, no artwork flag, no 32X.
  auto planes = ditheredFrame(32, 20, 4, 3);
  for (int x = 0; x < 32; ++x) {
    setPixel(planes, x, 2, colourAt(planes, x, 2), Rich{.source = 0, .backdrop = true});
    setPixel(planes, x, 5, colourAt(planes, x, 5), Rich{.source = 3, .colours = 2});
    setPixel(planes, x, 9, colourAt(planes, x, 9), Rich{.source = 2, .priority = 1, .colours = 4});
    setPixel(planes, x, 14, colourAt(planes, x, 14), kLowColour);
  }
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, PassRun{})));
  ZozureDidaruTargetImage map;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::RouteMap, map));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 32; ++x) {
      const RouteTexel t = routeAt(map, x, y);
      EXPECT_EQ(t.g, 128) << x << ", " << y;
      EXPECT_EQ(t.b, 128) << x << ", " << y;
      EXPECT_EQ(t.flags, y == 2 ? 3 : y == 5 ? 2 : 0) << x << ", " << y;
    }
}

TEST(AnalysisPass, ArtworkFlagCountsOnlyWithTheGuardSwitchOn) {
  auto planes = frameOf(24, 16, [](int x, int y) { return Rgb{uint8_t(x * 9), uint8_t(y * 13), 90}; });
  for (int x = 4; x < 12; ++x) setPixel(planes, x, 6, colourAt(planes, x, 6), Rich{}, true);
  setPixel(planes, 20, 6, colourAt(planes, 20, 6), Rich{.mars = true}, true);  // a 32X pixel never
  PassHarness& h = passHarness();
  // Dedither on (with the artwork flag present) switches the guard on.
  PassRun on;
  on.dedither = true;
  EXPECT_TRUE(withinTolerance(h.check(planes, on)));
  ZozureDidaruTargetImage map;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::RouteMap, map));
  for (int x = 4; x < 12; ++x) {
    const RouteTexel t = routeAt(map, x, 6);
    EXPECT_EQ(t.flags & 16, 16) << x;
    const Rgb c = colourAt(planes, x, 6);
    EXPECT_EQ(t.r, c.r) << "the untouched source colour";
    EXPECT_EQ(t.g, c.g);
    EXPECT_EQ(t.b, c.b);
  }
  EXPECT_EQ(routeAt(map, 20, 6).flags & 16, 0);
  // Off: the bit has no effect.
  EXPECT_TRUE(withinTolerance(h.check(planes, PassRun{})));
  ASSERT_TRUE(h.read(ZozureDidaruTarget::RouteMap, map));
  for (int x = 0; x < 24; ++x) EXPECT_EQ(routeAt(map, x, 6).flags & 16, 0) << x;
}

TEST(AnalysisPass, ThirtyTwoXBoundaryAndDirectCombs) {
  auto planes = frameOf(24, 16, [](int, int) { return Rgb{100, 100, 100}; });
  // A 32X block; the VDP texel left of it carries its own raw chroma.
  for (int y = 4; y < 8; ++y)
    for (int x = 10; x < 14; ++x) setPixel(planes, x, y, {50, 200, 90}, Rich{.mars = true});
  setPixel(planes, 9, 5, {180, 100, 40}, Rich{});
  // Direct combs: the compact byte's low-colour bit disagrees with the
  // metadata. In the first and last columns they keep their colour; a one-
  // pixel line 5/255 brighter than both neighbours is averaged, 3/255 is not;
  // one brighter than its left and darker than its right neither; a zero
  // rich word with bit 0 set is a comb too.
  auto comb = [&](int x, int y, Rgb c) {
    setPixel(planes, x, y, c, Rich{});
    planes.source[size_t(y) * 24 + size_t(x)] |= 1u << 24;
  };
  comb(0, 10, {150, 150, 150});
  comb(23, 10, {150, 150, 150});
  comb(4, 12, {105, 105, 105});
  comb(8, 12, {103, 103, 103});
  setPixel(planes, 13, 12, {90, 90, 90}, Rich{});
  comb(12, 12, {95, 95, 95});
  setPixel(planes, 18, 12, {120, 120, 120}, Rich{});
  planes.source[12 * 24 + 18] |= 1u << 24;
  planes.richMetadata[12 * 24 + 18] = 0;
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, PassRun{})));
  ZozureDidaruTargetImage map;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::RouteMap, map));
  for (int y = 4; y < 8; ++y)
    for (int x = 10; x < 14; ++x) EXPECT_EQ(routeAt(map, x, y).flags & 4, 0) << x << ", " << y;
  const RouteTexel left = routeAt(map, 9, 5);
  EXPECT_EQ(left.flags & 4, 4);
  EXPECT_NEAR(left.g, (180 - 100) / 255.0 * 0.5 * 255 + 127.5, 1.0) << "R - G";
  EXPECT_NEAR(left.b, (40 - 100) / 255.0 * 0.5 * 255 + 127.5, 1.0) << "B - G";
  EXPECT_EQ(routeAt(map, 9, 3).flags & 4, 0) << "a diagonal neighbour is no boundary";
  const struct {
    int x, y, grey;
  } combs[] = {{0, 10, 150}, {23, 10, 150}, {4, 12, 102}, {8, 12, 103}, {12, 12, 95}, {18, 12, 110}};
  for (const auto& c : combs) {
    const RouteTexel t = routeAt(map, c.x, c.y);
    EXPECT_EQ(t.flags & 8, 8) << c.x << ", " << c.y;
    // (left + 2 self + right) / 4 where corrected (102.5 at column 4), else
    // the own colour.
    EXPECT_NEAR(t.r, c.grey, 1) << c.x << ", " << c.y;
  }
}
