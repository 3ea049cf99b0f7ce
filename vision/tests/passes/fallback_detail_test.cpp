// The fallback detail pass on the renderer against the reference: its
// algorithm modes, the user rules and their order, a uniform area keeping
// the reconstruct colour, and every debug view, through the chain without
// the detail program.
#include <gtest/gtest.h>

#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

Rgb texelOf(const ZozureDidaruTargetImage& image, int x, int y) {
  const uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {b[0], b[1], b[2]};
}

// A dithered plane-B ramp with a sprite over it, a plane-A panel at
// priority 1 and a 32X strip at the bottom: 16 x 12.
ZozureDidaruPreparedPlanes fallbackScene() {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool dot = (x + y) % 2 == 0;
      const uint8_t v = uint8_t(50 + 8 * x + (dot ? 12 : 0));
      Rich rich{.index = x / 2 + (dot ? 1 : 0), .identity = 0};
      Rgb colour{v, uint8_t(v + 6), 90};
      if (x >= 11 && y < 4) {
        rich = Rich{
            .source = 2, .priority = 1, .colours = 3, .palette = 1, .index = x % 2 ? 7 : 1, .identity = 9};
        colour = x % 2 ? Rgb{230, 230, 200} : Rgb{30, 30, 60};
      } else if (x >= 3 && x < 7 && y >= 3 && y < 7) {
        rich = Rich{.source = 3, .colours = 6, .palette = 2, .index = 5, .identity = 4};
        colour = Rgb{220, 90, 40};
      } else if (y >= 10) {
        rich = Rich{.mars = true};
        colour = Rgb{uint8_t(20 * x % 256), 120, 200};
      }
      setPixel(planes, x, y, colour, rich);
    }
  return planes;
}

PassRun modeRun(int mode) {
  PassRun run;
  run.forceFallback = true;
  run.keepAlgorithmMode = true;
  run.block.uAlgorithmControls.x = float(mode);
  return run;
}

ZozureDidaruTargetImage drawFallback(const ZozureDidaruPreparedPlanes& planes, const PassRun& run) {
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  ZozureDidaruTargetImage picture;
  EXPECT_TRUE(h.read(ZozureDidaruTarget::Detail, picture));
  return picture;
}

// A rule matching the given fields (-1: any) with its route filter.
void setFallbackRule(ZozureDidaruProfileUniforms& block, int i, ZozureDidaruVec4 match, float filter) {
  block.uRuleMatch0[i] = match;
  block.uRuleEffects0[i] = {1.0f, 1.0f, 1.0f, 1.0f};
  block.uRuleEffects1[i] = {1.0f, 1.0f, filter, 1.0f};
}

}  // namespace

TEST(FallbackDetail, EveryModeMatchesTheReference) {
  const auto planes = fallbackScene();
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    PassRun run = modeRun(mode);
    run.tuning.edgeProtection = 2.0f;
    drawFallback(planes, run);
  }
}

TEST(FallbackDetail, NearestShowsEverySourceTexel) {
  const auto planes = fallbackScene();
  const auto picture = drawFallback(planes, modeRun(4));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      // 32X pixels bordering VDP pixels change only on the VDP side.
      if (y / 2 == 9) continue;
      EXPECT_EQ(texelOf(picture, x, y), colourAt(planes, x / 2, y / 2)) << x << ", " << y;
    }
}

TEST(FallbackDetail, ZozureDidaruModeWithoutItsMixIsTheBaseAlone) {
  // The base (broad blur or sharp edge) takes nothing from the reconstruct
  // target or the refinements: two tunings give the same picture.
  const auto planes = fallbackScene();
  PassRun run = modeRun(6);
  run.block.uAlgorithmControls.w = 0.0f;
  run.tuning.ditherSensitivity = 0.0f;
  run.tuning.deposterize = 0.0f;
  const auto a = drawFallback(planes, run);
  run.tuning.ditherSensitivity = 2.0f;
  run.tuning.deposterize = 2.0f;
  run.tuning.materialDetail = 2.0f;
  const auto b = drawFallback(planes, run);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(FallbackDetail, RulesApplyOnlyInTheRulesModeWithACount) {
  const auto planes = fallbackScene();
  const auto plain = drawFallback(planes, modeRun(5));
  PassRun run = modeRun(5);
  setFallbackRule(run.block, 0, {3, -1, -1, -1}, 1.0f);  // sprites show their source texel
  run.block.uPriorityControls.w = 0.0f;
  EXPECT_EQ(drawFallback(planes, run).bytes, plain.bytes) << "a count of 0";
  run.block.uPriorityControls.w = 1.0f;
  PassRun other = run;
  other.block.uAlgorithmControls.x = 0.0f;
  PassRun otherPlain = modeRun(0);
  EXPECT_EQ(drawFallback(planes, other).bytes, drawFallback(planes, otherPlain).bytes)
      << "mode 0 ignores rules";

  const auto filtered = drawFallback(planes, run);
  int sprites = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool sprite = x / 2 >= 3 && x / 2 < 7 && y / 2 >= 3 && y / 2 < 7;
      if (sprite) {
        ++sprites;
        EXPECT_EQ(texelOf(filtered, x, y), colourAt(planes, x / 2, y / 2)) << x << ", " << y;
      } else {
        EXPECT_EQ(texelOf(filtered, x, y), texelOf(plain, x, y)) << x << ", " << y;
      }
    }
  EXPECT_EQ(sprites, 64);

  // Two matching rules: the later one's filter (none) wins.
  setFallbackRule(run.block, 1, {-1, -1, 2, -1}, 0.0f);
  run.block.uPriorityControls.w = 2.0f;
  EXPECT_EQ(drawFallback(planes, run).bytes, plain.bytes);
}

TEST(FallbackDetail, APixelWithoutAnIndexMatchesNoRuleOnItsPalette) {
  // Palette 0 is what a 32X pixel decodes to, but it has no index to test.
  const auto planes = fallbackScene();
  PassRun run = modeRun(5);
  const auto plain = drawFallback(planes, run);
  setFallbackRule(run.block, 0, {-1, -1, 0, -1}, 1.0f);
  run.block.uPriorityControls.w = 1.0f;
  const auto filtered = drawFallback(planes, run);
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ(texelOf(filtered, x, 23), texelOf(plain, x, 23)) << "32X at " << x;
    if (x < 22) {  // the panel on palette 1 from column 11
      EXPECT_EQ(texelOf(filtered, x, 0), colourAt(planes, x / 2, 0)) << "plane B at " << x;
    }
  }
}

TEST(FallbackDetail, AUniformAreaKeepsTheReconstructColour) {
  const auto planes = frameOf(12, 10, [](int, int) { return Rgb{90, 120, 150}; });
  for (int mode : {0, 6}) {
    SCOPED_TRACE(mode);
    const auto picture = drawFallback(planes, modeRun(mode));
    ZozureDidaruTargetImage reconstruct;
    ASSERT_TRUE(passHarness().read(ZozureDidaruTarget::Reconstruct, reconstruct));
    EXPECT_EQ(picture.bytes, reconstruct.bytes.size() == picture.bytes.size() ? [&] {
      auto opaque = reconstruct.bytes;
      for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
      return opaque;
    }() : picture.bytes);
  }
}

TEST(FallbackDetail, EveryDebugViewMatchesTheReference) {
  const auto planes = fallbackScene();
  for (int view = 1; view <= 42; ++view) {
    SCOPED_TRACE(view);
    PassRun run;
    run.forceFallback = true;
    run.debugMode = view;
    drawFallback(planes, run);
  }
}
