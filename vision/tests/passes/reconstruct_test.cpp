// The reconstruct pass, which enlarges the picture for the chain without
// the detail program, on the renderer against the reference, and the cases
// its description singles out, read on the renderer's own target.
#include <gtest/gtest.h>

#include <algorithm>

#include "vision/reference/reference_passes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

PassRun fallbackRun(int scale) {
  PassRun run;
  run.forceFallback = true;
  run.scale = scale;
  return run;
}

// Every class of texel the pass tells apart: dithered plane B, a plane-A bar
// of text-like strokes, a sprite with a diagonal outline over it, a backdrop
// column and a 32X block bordering VDP pixels.
ZozureDidaruPreparedPlanes mixedFrame() {
  auto planes = ditheredFrame(32, 20, 3, 31);
  for (int x = 2; x < 30; ++x)
    setPixel(planes, x, 1, x % 3 ? Rgb{250, 250, 240} : Rgb{20, 30, 90}, Rich{.source = 2, .priority = 1});
  for (int y = 4; y < 11; ++y)
    for (int x = 6; x < 16; ++x)
      if (std::abs(x - 11) + std::abs(y - 7) <= 4)
        setPixel(planes, x, y, (x + y) % 4 ? Rgb{230, 120, 40} : Rgb{120, 40, 20},
                 Rich{.source = 3, .index = 5});
  for (int y = 0; y < 20; ++y) setPixel(planes, 0, y, Rgb{0, 0, 0}, Rich{.source = 0, .backdrop = true});
  for (int y = 12; y < 20; ++y)
    for (int x = 22; x < 32; ++x)
      setPixel(planes, x, y, (x + y) % 2 ? Rgb{60, 160, 220} : Rgb{90, 190, 235}, Rich{.mars = true});
  return planes;
}

zdref::ReconstructInputs referenceInputs(const zdref::Texture& game, const PassRun& run, int w, int h) {
  zdref::ReconstructInputs in;
  in.game = &game;
  in.outWidth = w * run.scale;
  in.outHeight = h * run.scale;
  const float* t = &run.tuning.ditherSensitivity;
  std::copy(t, t + 4, in.tune0);
  std::copy(t + 4, t + 8, in.tune1);
  return in;
}

const uint8_t* texel(const ZozureDidaruTargetImage& image, int x, int y) {
  return &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

}  // namespace

TEST(ReconstructPass, HoldsAgainstTheReferenceAtEveryScaleAndTuning) {
  PassHarness& h = passHarness();
  const auto planes = mixedFrame();
  struct Case {
    const char* name;
    void (*tune)(ZozureDidaruTuning&);
  };
  const Case cases[] = {{"defaults", [](ZozureDidaruTuning&) {}},
                        {"dither sensitivity 0", [](ZozureDidaruTuning& t) { t.ditherSensitivity = 0.0f; }},
                        {"edge protection 0", [](ZozureDidaruTuning& t) { t.edgeProtection = 0.0f; }},
                        {"edge protection 4", [](ZozureDidaruTuning& t) { t.edgeProtection = 4.0f; }},
                        {"every control at its top", [](ZozureDidaruTuning& t) {
                           float* f = &t.ditherSensitivity;
                           for (int i = 0; i < 8; ++i) f[i] = 4.0f;
                         }}};
  for (int scale : {1, 2, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", scale " << scale);
      PassRun run = fallbackRun(scale);
      c.tune(run.tuning);
      const auto verdicts = h.check(planes, run);
      EXPECT_TRUE(withinTolerance(verdicts));
      const auto found = std::find_if(verdicts.begin(), verdicts.end(),
                                      [](const zdref::TargetVerdict& v) { return v.name == "reconstruct"; });
      ASSERT_NE(found, verdicts.end());
      EXPECT_GT(found->texels, 0u);
    }
}

TEST(ReconstructPass, UniformAreasAndSpritesKeepTheirColourWithGateZero) {
  PassHarness& h = passHarness();
  // A flat plane-B field with a sprite block: every sprite texel has gate 0;
  // away from the block's border (whose 13 samples see both) the field and
  // the block's inside come out as their source colours with gate 0.
  auto planes = frameOf(24, 16, [](int, int) { return Rgb{90, 140, 60}; });
  auto inBlock = [](int x, int y) { return x >= 5 && x < 17 && y >= 3 && y < 13; };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      if (inBlock(x, y)) setPixel(planes, x, y, Rgb{200, 40, 170}, Rich{.source = 3});
  const ZozureDidaruTargetImage out = h.drawAndRead(planes, fallbackRun(3), ZozureDidaruTarget::Reconstruct);
  ASSERT_EQ(out.width, 72);
  size_t ring = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const int sx = x / 3, sy = y / 3;
      const bool sprite = inBlock(sx, sy);
      bool nearBorder = false;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          nearBorder =
              nearBorder || inBlock(std::clamp(sx + dx, 0, 23), std::clamp(sy + dy, 0, 15)) != sprite;
      const uint8_t* t = texel(out, x, y);
      const Rgb shown{t[0], t[1], t[2]}, own = sprite ? Rgb{200, 40, 170} : Rgb{90, 140, 60};
      if (sprite) {
        ASSERT_EQ(t[3], 0) << "sprite gate at " << x << ", " << y;
      }
      if (nearBorder) {
        ring += shown != own;
        continue;
      }
      ASSERT_EQ(t[3], 0) << "gate at " << x << ", " << y;
      ASSERT_EQ(shown, own) << x << ", " << y;
    }
  EXPECT_GT(ring, 0u) << "the outline is softened";
}

TEST(ReconstructPass, DitherSensitivityZeroLeavesACheckerAlone) {
  // A one-texel checker has no axis or diagonal edge to smooth: with
  // dither sensitivity 0 every texel keeps its colour and gate 0; at the
  // default the checker is dithering and is blended.
  PassHarness& h = passHarness();
  const auto planes = frameOf(20, 14, [](int x, int y) {
    return (x + y) % 2 ? Rgb{70, 110, 170} : Rgb{110, 140, 190};
  });
  PassRun run = fallbackRun(2);
  run.tuning.ditherSensitivity = 0.0f;
  const ZozureDidaruTargetImage off = h.drawAndRead(planes, run, ZozureDidaruTarget::Reconstruct);
  for (int y = 0; y < off.height; ++y)
    for (int x = 0; x < off.width; ++x) {
      const uint8_t* t = texel(off, x, y);
      ASSERT_EQ((Rgb{t[0], t[1], t[2]}), colourAt(planes, x / 2, y / 2)) << x << ", " << y;
      ASSERT_EQ(t[3], 0) << x << ", " << y;
    }
  run.tuning.ditherSensitivity = 1.0f;
  const ZozureDidaruTargetImage on = h.drawAndRead(planes, run, ZozureDidaruTarget::Reconstruct);
  const uint8_t* middle = texel(on, 20, 14);
  EXPECT_GT(middle[3], 128) << "the checker's gate";
  EXPECT_NE((Rgb{middle[0], middle[1], middle[2]}), colourAt(planes, 10, 7));
}

TEST(ReconstructPass, QuadrantsCentreLockAndEdgeAllowance) {
  // A diagonal staircase between two colours: at scale 2 the corners are
  // smoothed in their quadrants; at scale 1 every sub-position is (0.5,
  // 0.5), in no quadrant, with centre lock 1.
  const auto planes = frameOf(12, 12, [](int x, int y) {
    return x > y ? Rgb{230, 220, 200} : Rgb{30, 40, 80};
  });
  const zdref::Texture game = zdref::colourTexture(planes.source.data(), 12, 12);
  PassRun run = fallbackRun(2);
  float diagonal = 0.0f;
  const zdref::ReconstructInputs twice = referenceInputs(game, run, 12, 12);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const zdref::ReconstructTexel t = zdref::reconstructTexel(twice, x, y);
      for (float w : t.diagonalWeights) diagonal = std::max(diagonal, w);
    }
  EXPECT_GT(diagonal, 0.1f);
  run.scale = 1;
  const zdref::ReconstructInputs once = referenceInputs(game, run, 12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const zdref::ReconstructTexel t = zdref::reconstructTexel(once, x, y);
      ASSERT_EQ(t.sub[0], 0.5f);
      ASSERT_EQ(t.sub[1], 0.5f);
      ASSERT_EQ(t.centreLock, 1.0f);
      for (float w : t.diagonalWeights) ASSERT_EQ(w, 0.0f) << x << ", " << y;
    }
  // Edge protection: the anti-aliasing allowance and the outline guard.
  for (const auto& [protection, allow] :
       {std::pair{0.0f, 1.25f}, std::pair{4.0f, 0.25f}, std::pair{9.0f, 0.25f}}) {
    run.tuning.edgeProtection = protection;
    const zdref::ReconstructInputs in = referenceInputs(game, run, 12, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const zdref::ReconstructTexel t = zdref::reconstructTexel(in, x, y);
        ASSERT_EQ(t.allow, allow) << protection;
        if (protection == 0.0f) {
          ASSERT_EQ(t.outlineGuard, 1.0f);
        }
      }
  }
}
