// The dedither guard on the renderer against the reference, with hand-made
// cases read off the renderer's own target: checker coverage, the
// gap veto, pair smoothing, the distance limit, the border and the complete
// checker next to a witness; then seeded dithered frames.
#include <gtest/gtest.h>

#include <string>

#include "vision/reference/reference_passes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

PassRun deditherRun(int scale = 2) {
  PassRun run;
  run.dedither = true;
  run.scale = scale;
  return run;
}

struct Texel {
  float rgb[3];
  float state;
};

Texel texelOf(const ZozureDidaruTargetImage& image, int x, int y) {
  const float* f = &image.floats[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {{f[0] * 255.0f, f[1] * 255.0f, f[2] * 255.0f}, f[3]};
}

testing::AssertionResult texelIs(const ZozureDidaruTargetImage& image, int x, int y, float r, float g,
                                 float b, float state) {
  const Texel t = texelOf(image, x, y);
  if (std::abs(t.rgb[0] - r) < 1e-3f && std::abs(t.rgb[1] - g) < 1e-3f && std::abs(t.rgb[2] - b) < 1e-3f &&
      t.state == state)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << x << ", " << y << "): rgb x 255 (" << t.rgb[0] << ", "
                                     << t.rgb[1] << ", " << t.rgb[2] << ") state " << t.state
                                     << ", expected (" << r << ", " << g << ", " << b << ") state " << state;
}

const Rgb kLight{200, 180, 160}, kDark{40, 60, 80};

}  // namespace

TEST(DeditherGuardPass, CheckerCoverageIsTheMeanOfItsTwoColours) {
  // A 12 x 10 checker in a 28 x 18 frame of flat light colour.
  const auto planes = frameOf(28, 18, [](int x, int y) {
    const bool inside = x >= 6 && x < 18 && y >= 4 && y < 14;
    return inside && (x + y) % 2 ? kDark : kLight;
  });
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, deditherRun())));
  ZozureDidaruTargetImage out;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Dedither, out));
  // Both phases, two inside the checker and the frame: (c + mean of its axis
  // neighbours) / 2, the two colours' mean.
  for (int y = 6; y < 12; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_TRUE(texelIs(out, x, y, 120, 120, 120, 0.625f));
  // The frame's border keeps its colour, state 0.
  for (int x = 0; x < 28; ++x) EXPECT_TRUE(texelIs(out, x, 0, 200, 180, 160, 0.0f));
  for (int y = 0; y < 18; ++y) EXPECT_TRUE(texelIs(out, 27, y, 200, 180, 160, 0.0f));
}

TEST(DeditherGuardPass, GapVetoPairSmoothingAndTheDistanceLimit) {
  // Three lone cases on a flat field, far enough apart not to meet.
  auto planes = frameOf(24, 16, [](int, int) { return Rgb{100, 100, 100}; });
  // A bright texel on the darker field: every pair qualifies, weight total 4.
  setPixel(planes, 4, 4, {200, 200, 200}, Rich{});
  // A field texel with darker neighbours only up-left and down-right (two
  // separate darker shapes): smoothing would darken it, so it is kept.
  setPixel(planes, 12, 8, {180, 180, 180}, Rich{});
  for (int x = 10; x <= 14; ++x)
    for (int y = 6; y <= 10; ++y)
      if (!(x == 12 && y == 8)) setPixel(planes, x, y, {180, 180, 180}, Rich{});
  setPixel(planes, 11, 7, {120, 120, 120}, Rich{});
  setPixel(planes, 13, 9, {120, 120, 120}, Rich{});
  // A texel more than 127.5 from its neighbours in one channel.
  setPixel(planes, 19, 4, {240, 100, 100}, Rich{});
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, deditherRun())));
  ZozureDidaruTargetImage out;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Dedither, out));
  EXPECT_TRUE(texelIs(out, 4, 4, (200 + 3 * 100) / 4.0f, 125, 125, 1.0f));
  EXPECT_TRUE(texelIs(out, 12, 8, 180, 180, 180, 0.875f));
  EXPECT_TRUE(texelIs(out, 19, 4, 240, 100, 100, 0.0f));
}

TEST(DeditherGuardPass, CompleteCheckerBesideItsWitness) {
  // A checker whose edge texels (one in from the checker's side) see a
  // corner of it with a witness beyond: the reference must say so for the
  // fixture to test that path.
  const auto planes = frameOf(24, 16, [](int x, int y) {
    const bool inside = x >= 5 && x < 19 && y >= 3 && y < 13;
    return inside && (x + y) % 2 ? kDark : kLight;
  });
  const zdref::Texture game = zdref::colourTexture(planes.source.data(), planes.width, planes.height);
  int complete = 0;
  for (int y = 0; y < planes.height; ++y)
    for (int x = 0; x < planes.width; ++x)
      complete += std::string(zdref::deditherGuardTexel(game, x, y).path).rfind("complete checker", 0) == 0;
  EXPECT_GT(complete, 0) << "no texel reaches the complete-checker search";
  EXPECT_TRUE(withinTolerance(passHarness().check(planes, deditherRun(3))));
}

TEST(DeditherGuardPass, SeededDitheredFrames) {
  struct Case {
    int width, height, colours;
    uint32_t seed;
  } cases[] = {{32, 24, 2, 7}, {40, 30, 3, 8}, {64, 48, 5, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours, seed " << c.seed);
    EXPECT_TRUE(withinTolerance(passHarness().check(ditheredFrame(c.width, c.height, c.colours, c.seed),
                                                    deditherRun(c.width > 48 ? 4 : 2))));
  }
}
