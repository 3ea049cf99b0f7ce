// The composite blur on the renderer against the reference: the composite
// model in shader mode none for every receiver and gain set at H40 and H32,
// crosstalk's fringes, the strength factor of ZozureDidaru mode, the
// Gaussian, the input's alpha, and the settings tab's preview model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"
#include "vision/zozure_didaru_composite_preview.h"

namespace {

using namespace zdtest;

// Colour bars, a one-pixel grey mesh and a ramp, four lines, `width` wide.
ZozureDidaruPreparedPlanes barsFrame(int width) {
  return frameOf(width, 4, [](int x, int y) {
    if (y == 0) return x % 2 ? Rgb{230, 230, 230} : Rgb{20, 20, 20};
    if (y == 1) {
      const Rgb bars[] = {{235, 30, 40}, {250, 200, 40}, {30, 185, 90}, {25, 140, 230}, {240, 240, 240}};
      return bars[(x / 9) % 5];
    }
    if (y == 2) return Rgb{uint8_t(x % 256), uint8_t(255 - x % 256), uint8_t(x * 7 % 256)};
    return (x / 3) % 2 ? Rgb{200, 60, 110} : Rgb{15, 35, 85};
  });
}

PassRun compositeRun(ShaderMode mode, float luma, float chroma, float cross, int profile = 0) {
  PassRun run;
  run.mode = mode;
  run.scale = 1;
  run.tuning.compositeLuma = luma;
  run.tuning.compositeChroma = chroma;
  run.tuning.compositeCross = cross;
  run.tuning.compositeProfile = profile;
  return run;
}

uint8_t channel(const ZozureDidaruTargetImage& image, int x, int y, int c) {
  return image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + size_t(c)];
}

}  // namespace

TEST(CompositeBlurPass, ModeNoneForEveryReceiverAndGainSet) {
  const float gainSets[3][3] = {{1, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int width : {320, 256}) {
    const auto planes = barsFrame(width);
    for (int profile = 0; profile < 4; ++profile)
      for (const auto& g : gainSets) {
        SCOPED_TRACE(testing::Message() << width << " wide, profile " << profile << ", gains " << g[0] << " "
                                        << g[1] << " " << g[2]);
        PassRun run = compositeRun(ShaderMode::None, g[0], g[1], g[2], profile);
        run.tuning.compositeCustomLumaMHz = 4.5f;
        run.tuning.compositeCustomChromaMHz = 0.9f;
        EXPECT_TRUE(withinTolerance(passHarness().check(planes, run)));
      }
  }
}

TEST(CompositeBlurPass, CrosstalkFringesH40MeshesWithAFifteenPixelPhaseAndLeavesH32Alone) {
  PassHarness& h = passHarness();
  // Crosstalk alone on a grey one-pixel mesh of 110 and 146 (dim enough
  // that no fringe clips).
  auto mesh = [](int width) {
    return frameOf(width, 2, [](int x, int) { return x % 2 ? Rgb{146, 146, 146} : Rgb{110, 110, 110}; });
  };
  const PassRun run = compositeRun(ShaderMode::None, 0, 0, 1);
  const ZozureDidaruTargetImage h32 = h.drawAndRead(mesh(256), run, ZozureDidaruTarget::Blur);
  ASSERT_EQ(h32.width, 256);
  for (int x = 0; x < 256; ++x)
    for (int c : {1, 2}) EXPECT_EQ(channel(h32, x, 0, c), channel(h32, x, 0, 0)) << "H32 column " << x;
  const ZozureDidaruTargetImage h40 = h.drawAndRead(mesh(320), run, ZozureDidaruTarget::Blur);
  ASSERT_EQ(h40.width, 320);
  int tinted = 0;
  for (int x = 3; x + 30 < 317; ++x) {  // clear of the edges, where taps repeat the edge column
    tinted += std::abs(int(channel(h40, x, 0, 0)) - int(channel(h40, x, 0, 2))) > 4;
    for (int c = 0; c < 3; ++c) {
      // The subcarrier's phase repeats every 15 pixels, where the mesh's
      // alternation has the opposite sign: the fringe there is the
      // opposite colour (the greys sum to 256), and the same again 30 on.
      EXPECT_NEAR(int(channel(h40, x, 0, c)) + int(channel(h40, x + 15, 0, c)), 256, 2)
          << x << " channel " << c;
      EXPECT_NEAR(channel(h40, x, 0, c), channel(h40, x + 30, 0, c), 1) << x << " channel " << c;
    }
  }
  EXPECT_GT(tinted, 200) << "the mesh is fringed with colour";
}

TEST(CompositeBlurPass, ZozureDidaruScalesTheGainsByTheClampedStrength) {
  PassHarness& h = passHarness();
  const auto planes = ditheredFrame(32, 16, 4, 21);
  // Strength 3 counts as 2.5: gains of 0.4 then act as gains of 1.
  PassRun strong = compositeRun(ShaderMode::ZozureDidaru, 0.4f, 0.4f, 0.4f);
  strong.scale = 2;
  strong.block.uAlgorithmControls.y = 3.0f;
  EXPECT_TRUE(withinTolerance(h.check(planes, strong)));
  ZozureDidaruTargetImage a;
  ASSERT_TRUE(h.read(ZozureDidaruTarget::Blur, a));
  PassRun plain = compositeRun(ShaderMode::ZozureDidaru, 1, 1, 1);
  plain.scale = 2;
  const ZozureDidaruTargetImage b = h.drawAndRead(planes, plain, ZozureDidaruTarget::Blur);
  EXPECT_EQ(a.bytes, b.bytes);
  // Strength 0 turns the effect off: the Gaussian.
  strong.block.uAlgorithmControls.y = 0.0f;
  EXPECT_TRUE(withinTolerance(h.check(planes, strong)));
}

TEST(CompositeBlurPass, GainsOffGiveTheGaussianAndAlphaIsTheInputs) {
  PassHarness& h = passHarness();
  // Sprites, plane A and backdrop pixels: distinct compact bytes in the alpha.
  auto planes = ditheredFrame(24, 16, 3, 5);
  for (int x = 0; x < 24; ++x) {
    setPixel(planes, x, 3, colourAt(planes, x, 3), Rich{.source = 3});
    setPixel(planes, x, 4, colourAt(planes, x, 4), Rich{.source = 2, .palette = 2});
    setPixel(planes, x, 5, colourAt(planes, x, 5), Rich{.source = 0, .backdrop = true});
  }
  PassRun run = compositeRun(ShaderMode::ZozureDidaru, 0, 0, 0);
  for (int scale : {2, 3}) {
    run.scale = scale;
    EXPECT_TRUE(withinTolerance(h.check(planes, run))) << "scale " << scale;
    ZozureDidaruTargetImage blur;
    ASSERT_TRUE(h.read(ZozureDidaruTarget::Blur, blur));
    for (int y = 0; y < blur.height; ++y)
      for (int x = 0; x < blur.width; ++x)
        ASSERT_EQ(channel(blur, x, y, 3), planes.source[size_t(y / scale) * 24 + size_t(x / scale)] >> 24)
            << x << ", " << y;
  }
}

TEST(CompositeBlurPass, AgreesWithTheSettingsPreviewOnAnH40Strip) {
  // An 80 x 45 strip of bars, meshes and ramps in bytes, in a 320-wide frame
  // whose columns past the strip repeat its last column (the preview clamps
  // its taps to the strip).
  const int kStripWidth = 80, kRows = 45;
  auto strip = [](int x, int y) {
    x = std::min(x, 79);
    if (y < 10) return x % 2 ? Rgb{225, 70, 110} : Rgb{12, 36, 86};
    if (y < 20) return Rgb{uint8_t(x * 3), uint8_t(200 - x * 2), uint8_t(50 + y * 4)};
    if (y < 30) return (x / 4 + y / 4) % 2 ? Rgb{240, 235, 225} : Rgb{20, 22, 35};
    const Rgb bars[] = {{242, 31, 38}, {250, 199, 41}, {33, 184, 87}, {26, 140, 230}};
    return bars[(x / 20) % 4];
  };
  const auto planes = frameOf(320, kRows, strip);
  std::vector<ZozureDidaruPreviewPixel> cells(size_t(kStripWidth) * kRows);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kStripWidth; ++x) {
      const Rgb c = strip(x, y);
      cells[size_t(y) * kStripWidth + size_t(x)] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
    }
  for (int profile : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "profile " << profile);
    PassRun run = compositeRun(ShaderMode::None, 0.8f, 1.0f, 0.6f, profile);
    const ZozureDidaruTargetImage blur = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Blur);
    ASSERT_EQ(blur.width, 320);
    int worst = 0;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kStripWidth; ++x) {
        const ZozureDidaruPreviewPixel p =
            zozureDidaruCompositePreviewSample(cells.data(), kStripWidth, kRows, x, y, run.tuning);
        const float want[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(channel(blur, x, y, c)) - int(std::lround(want[c] * 255.0f))));
      }
    EXPECT_LE(worst, 1) << "in 1/255 steps";
  }
}
