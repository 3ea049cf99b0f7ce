// The preview's composite sample: untouched below the gain threshold, the
// blur pass's H40 model on each row with clamped neighbours, crosstalk at the
// column's phase, alpha kept; the targets of each composite profile; the
// kernels derived for each receiver.
#include "vision/zozure_didaru_composite_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each gain is clamped to 0..1 (a non-finite one counts as 0) before the
  // sum is compared with 0.0005: the cell comes back as it is.
  for (const ZozureDidaruTuning& t : {gains(0, 0, 0), gains(0.0002f, 0.0002f, 0.0001f),
                                      gains(-1, 0.0004f, -3), gains(nan, 0, 0), gains(nan, nan, nan)}) {
    for (int x : {1, 3}) {
      const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, x, 1, t);
      const ZozureDidaruPreviewPixel& src = p[size_t(8 + x)];
      EXPECT_EQ(s.r, src.r);
      EXPECT_EQ(s.g, src.g);
      EXPECT_EQ(s.b, src.b);
      EXPECT_EQ(s.a, src.a);
    }
  }
  // Just above it the model runs, and moves the mesh's bright cell by less
  // than 1 %: a luma gain of 0.0003 fuses 0.03 % of the way, crosstalk 0.01
  // adds a fringe of 0.01 x 4/pi x 0.5.
  for (const ZozureDidaruTuning& t : {gains(0.0003f, 0.0003f, 0), gains(0, 0, 0.01f)}) {
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 1, 0, t);
    EXPECT_NE(s.r, 1.0f);
    EXPECT_GT(s.r, 0.99f);
    EXPECT_GT(s.g, 0.99f);
    EXPECT_GT(s.b, 0.99f);
  }
}

TEST(CompositePreviewSample, CrosstalkFringesAMeshWithThePhaseOfItsColumn) {
  const auto p = picture();
  // Crosstalk alone on the one-pixel mesh: the alternation (0.5 on the
  // bright cells, -0.5 on the dark ones) read as colour at the column's
  // subcarrier phase 3.3510323 x, added to the source's I and Q of 0.
  const ZozureDidaruTuning t = gains(0, 0, 1);
  for (int x = 2; x < 6; ++x) {
    const float y = float(x & 1);
    const float alternation = (x & 1) ? 0.5f : -0.5f;
    const float amplitude = 1.27323954f * alternation;
    const float i = amplitude * std::cos(3.3510323f * float(x)),
                q = amplitude * std::sin(3.3510323f * float(x));
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, x, 0, t);
    EXPECT_NEAR(s.r, std::clamp(y + 0.956f * i + 0.621f * q, 0.0f, 1.0f), 1e-5f) << x;
    EXPECT_NEAR(s.g, std::clamp(y - 0.272f * i - 0.647f * q, 0.0f, 1.0f), 1e-5f) << x;
    EXPECT_NEAR(s.b, std::clamp(y - 1.106f * i + 1.703f * q, 0.0f, 1.0f), 1e-5f) << x;
  }
  // The row plays no part in the phase.
  std::vector<ZozureDidaruPreviewPixel> twoRows(16);
  for (int x = 0; x < 8; ++x) twoRows[size_t(x)] = twoRows[size_t(8 + x)] = p[size_t(x)];
  for (int x = 0; x < 8; ++x) {
    const ZozureDidaruPreviewPixel a = zozureDidaruCompositePreviewSample(twoRows.data(), 8, 2, x, 0, t);
    const ZozureDidaruPreviewPixel b = zozureDidaruCompositePreviewSample(twoRows.data(), 8, 2, x, 1, t);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.b, b.b);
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
  // pixels, so the cells at both ends come out as the ones beside them) and
  // takes nothing from the rows above and below; alpha is the pixel's own.
  // The RGB to YIQ and back matrices are each other's inverse to about 1e-3.
  const ZozureDidaruPreviewPixel inner = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 4, 1, on);
  for (int x : {0, 1, 3, 7}) {
    const ZozureDidaruPreviewPixel s = zozureDidaruCompositePreviewSample(p.data(), 8, 3, x, 1, on);
    EXPECT_NEAR(s.r, 0.25f, 1e-3f) << x;
    EXPECT_NEAR(s.g, 0.5f, 1e-3f) << x;
    EXPECT_NEAR(s.b, 0.75f, 1e-3f) << x;
    EXPECT_FLOAT_EQ(s.r, inner.r) << x;
    EXPECT_FLOAT_EQ(s.b, inner.b) << x;
    EXPECT_EQ(s.a, x == 3 ? 0.3f : 1.0f) << x;
  }
  // Rows outside the picture are clamped; a column outside it takes all its
  // taps from the edge column, whose colour it shows.
  const ZozureDidaruPreviewPixel corner = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 7, 2, on);
  const ZozureDidaruPreviewPixel outside = zozureDidaruCompositePreviewSample(p.data(), 8, 3, 40, 99, on);
  EXPECT_NEAR(outside.r, corner.r, 1e-6f);
  EXPECT_NEAR(outside.r, 0.9f, 1e-3f);
  EXPECT_NEAR(zozureDidaruCompositePreviewSample(p.data(), 8, 3, -5, -1, on).r, 0.0f, 1e-3f);
  EXPECT_NEAR(zozureDidaruCompositePreviewSample(p.data(), 8, 3, 0, 0, on).r, 0.25f, 1e-3f)
      << "column 0 of the mesh: taps 0 0 0 | 0 1 0 1";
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

TEST(CompositeKernels, ThePartsRowsToSixDecimals) {
  constexpr double kH40 = 6711646.875, kH32 = 5369317.5;
  const struct {
    const char* profile;
    double luma, chroma, dot;
    float c[4], l[3];
    bool clamped;
  } rows[] = {
      {"consumer TV, H40",
       3.2e6,
       487e3,
       kH40,
       {0.246922f, 0.190208f, 0.126539f, 0.059792f},
       {0.625f, 0.25f, -0.0625f},
       true},
      {"consumer TV, H32",
       3.2e6,
       487e3,
       kH32,
       {0.282876f, 0.216352f, 0.108562f, 0.033648f},
       {0.625f, 0.25f, -0.0625f},
       true},
      {"broadcast, H40",
       4.2e6,
       1.3e6,
       kH40,
       {0.483754f, 0.249961f, 0.008123f, 0.000039f},
       {0.60006f, 0.25f, -0.05003f},
       false},
      {"RF, H40",
       2.25e6,
       487e3,
       kH40,
       {0.246922f, 0.190208f, 0.126539f, 0.059792f},
       {0.610764f, 0.25f, -0.055382f},
       false},
      {"custom 6 / 2 MHz", 6e6, 2e6, kH40, {0.49993f, 0.25f, 0.000035f, 0.0f}, {0.5f, 0.25f, 0.0f}, true},
      {"custom 0.5 / 0.1 MHz",
       0.5e6,
       0.1e6,
       kH40,
       {0.214354f, 0.111621f, 0.142823f, 0.138379f},
       {0.5f, 0.25f, 0.0f},
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.profile);
    const ZozureDidaruCompositeKernels k = zozureDidaruDeriveCompositeKernels({r.luma, r.chroma}, r.dot);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.chroma[i], r.c[i]) << "chroma tap " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.luma[i], r.l[i]) << "luma tap " << i;
    EXPECT_EQ(k.lumaFitClamped, r.clamped);
    // Both kernels sum to 1 and null a one-pixel alternation (the chroma
    // taps to their six decimals).
    const double c0 = k.chroma[0], c1 = k.chroma[1], c2 = k.chroma[2], c3 = k.chroma[3];
    EXPECT_NEAR(c0 + 2 * (c1 + c2 + c3), 1.0, 4e-6);
    EXPECT_NEAR(c0 - 2 * c1 + 2 * c2 - 2 * c3, 0.0, 4e-6);
    EXPECT_NEAR(double(k.luma[0]) + 2.0 * (double(k.luma[1]) + double(k.luma[2])), 1.0, 1e-7);
    EXPECT_NEAR(double(k.luma[0]) - 2.0 * double(k.luma[1]) + 2.0 * double(k.luma[2]), 0.0, 1e-7);
  }
  // The unclamped fit of consumer TV at H40.
  EXPECT_NEAR(zozureDidaruDeriveCompositeKernels({3.2e6, 487e3}, kH40).lumaFit, -0.101499f, 1e-6f);
}
