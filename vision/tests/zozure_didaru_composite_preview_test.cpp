// The preview's composite sample: untouched below the gain threshold, rows
// filtered on their own with clamped neighbours, alpha kept; the targets of
// each composite profile.
#include "vision/zozure_didaru_composite_preview.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ZozureDidaruTuning gains(float luma, float chroma, float cross) {
  ZozureDidaruTuning t;
  t.compositeLuma = luma;
  t.compositeChroma = chroma;
  t.compositeCross = cross;
  return t;
}

// 8 x 3: row 0 alternates 0 / 1 (a one-pixel mesh), row 1 is flat 0.25
// with one half-transparent pixel, row 2 flat 0.9.
std::vector<ZozureDidaruPreviewPixel> picture() {
  std::vector<ZozureDidaruPreviewPixel> p(24);
  for (int x = 0; x < 8; ++x) {
    const float v = float(x & 1);
    p[size_t(x)] = {v, v, v, 1.0f};
    p[size_t(8 + x)] = {0.25f, 0.5f, 0.75f, x == 3 ? 0.3f : 1.0f};
    p[size_t(16 + x)] = {0.9f, 0.9f, 0.9f, 1.0f};
  }
  return p;
}

}  // namespace

TEST(CompositePreviewSample, GainsUpToTheThresholdLeaveTheSourcePixel) {
  const auto p = picture();
  // Each gain is clamped to 0..1 before the sum is compared with 0.0005.
  for (const ZozureDidaruTuning& t :
       {gains(0, 0, 0), gains(0.0002f, 0.0002f, 0.0001f), gains(-1, 0.0004f, -3)}) {
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 1, 0, t);
    EXPECT_EQ(s.r, 1.0f);
    EXPECT_EQ(s.a, 1.0f);
  }
  // Just above it, and crosstalk alone: filtered.
  for (const ZozureDidaruTuning& t : {gains(0.0003f, 0.0003f, 0), gains(0, 0, 0.01f)}) {
    EXPECT_LT(zozureDidaruCompositePreviewSample(p.data(), 8, 3, 1, 0, t).r, 0.9f);
  }
}

TEST(CompositePreviewSample, RowsAreFilteredAloneWithClampedNeighbours) {
  const auto p = picture();
  const ZozureDidaruTuning on = gains(1, 1, 0);
  // The luma kernel nulls a one-pixel alternation: the mesh fuses to grey.
  for (int x = 2; x < 6; ++x) {
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, x, 0, on);
    EXPECT_NEAR(s.r, 0.5f, 1e-5f) << x;
  }
  // A flat row stays flat to its ends (neighbours past them are the end
  // pixels) and takes nothing from the rows above and below; alpha is the
  // pixel's own.
  for (int x : {0, 1, 3, 7}) {
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, x, 1, on);
    EXPECT_NEAR(s.r, 0.25f, 1e-5f) << x;
    EXPECT_NEAR(s.g, 0.5f, 1e-5f) << x;
    EXPECT_NEAR(s.b, 0.75f, 1e-5f) << x;
    EXPECT_EQ(s.a, x == 3 ? 0.3f : 1.0f) << x;
  }
  // Coordinates outside the picture are clamped.
  const ZozureDidaruPreviewPixel corner = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 7, 2, on);
  const ZozureDidaruPreviewPixel outside = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 40, 99, on);
  EXPECT_EQ(outside.r, corner.r);
  EXPECT_NEAR(outside.r, 0.9f, 1e-5f);
  EXPECT_EQ(zozureDidaruCompositePreviewSample(p.data(), 8, 3, -5, -1, on).r,
            zozureDidaruCompositePreviewSample(p.data(), 8, 3, 0, 0, on).r);
}

TEST(CompositePreviewSample, ProfileTargets) {
  const struct {
    int profile;
    float customLuma, customChroma;
    double luma, chroma;
  } cases[] = {
      {0, 5.0f, 1.0f, 3200000.0, 487000.0},   // the custom cut-offs only count for profile 3
      {1, 5.0f, 1.0f, 4200000.0, 1300000.0},  //
      {2, 5.0f, 1.0f, 2250000.0, 487000.0},   //
      {3, 5.0f, 1.0f, 5000000.0, 1000000.0},  //
      {3, 9.0f, 0.01f, 6000000.0, 100000.0},  // clamped to 0.5..6 and 0.1..2 MHz
      {3, 0.1f, 7.0f, 500000.0, 2000000.0},   //
      {7, 5.0f, 1.0f, 3200000.0, 487000.0},   // an unknown profile reads as consumer TV
      {-1, 5.0f, 1.0f, 3200000.0, 487000.0},
  };
  for (const auto& c : cases) {
    ZozureDidaruTuning t;
    t.compositeProfile = c.profile;
    t.compositeCustomLumaMHz = c.customLuma;
    t.compositeCustomChromaMHz = c.customChroma;
    const ZozureDidaruCompositeTargets got = zozureDidaruCompositeTargets(t);
    EXPECT_NEAR(got.lumaHz, c.luma, 0.5) << c.profile << " " << c.customLuma;
    EXPECT_NEAR(got.chromaHz, c.chroma, 0.5) << c.profile << " " << c.customChroma;
  }
}
