// The metrics pass (the detail text's metrics build) on the renderer against
// the reference, with the evidence's cases read off the renderer's own
// metrics array; and the working colour the metrics and detail passes share.
#include <gtest/gtest.h>

#include <cmath>

#include "vision/tests/support/detail_probes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;

enum MetricField {
  kLumaC,
  kSourceEdge,
  kCardinalLumaSpan,
  kCardinalColorSpan,
  kColorSpan,
  kIndexSpan,
  kCardinalIndexSpan,
  kIndexStep,
  kCardinalRepeatedPhase,
  kRepeatedPhase,
  kCardinalCompatibility,
  kDiagonalCompatibility,
  kTileIdentitySupport,
  kTileArtworkSupport,
  kPatternRestore,
  kRampAxisConfidence,
};

float field(const ZozureDidaruTargetImage& m, int x, int y, MetricField f) {
  const size_t perLayer = size_t(m.width) * size_t(m.height) * 4;
  return m.floats[perLayer * size_t(f / 4) + (size_t(y) * size_t(m.width) + size_t(x)) * 4 + size_t(f % 4)];
}

ZozureDidaruTargetImage drawMetrics(const ZozureDidaruPreparedPlanes& planes,
                                    const PassRun& run = PassRun{}) {
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  ZozureDidaruTargetImage m;
  EXPECT_TRUE(h.read(ZozureDidaruTarget::Metrics, m));
  return m;
}

const Rgb kPanelDark{16, 16, 16}, kPanelLight{240, 240, 240};

// High-priority plane-A art: a checkerboard of indices 1 (dark) and 7
// (light) in one tile, so that every texel has left and right of one index,
// the centre of another and up and down differing from it.
ZozureDidaruPreparedPlanes panelChecker(int w, int h) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool odd = (x + y) % 2 != 0;
      setPixel(planes, x, y, odd ? kPanelLight : kPanelDark,
               Rich{.source = 2, .priority = 1, .colours = 2, .index = odd ? 7 : 1, .identity = 9});
    }
  return planes;
}

}  // namespace

TEST(MetricsPass, FlatTexelInsideOneTileIsFullyCompatibleAndSupported) {
  const auto planes = frameOf(
      16, 12,
      [](int, int) {
        return Rgb{90, 120, 60};
      },
      Rich{.identity = 5});
  const auto m = drawMetrics(planes);
  for (const MetricField f :
       {kCardinalCompatibility, kDiagonalCompatibility, kTileIdentitySupport, kTileArtworkSupport})
    EXPECT_EQ(field(m, 7, 5, f), 1.0f) << f;
  for (const MetricField f :
       {kSourceEdge, kColorSpan, kIndexSpan, kIndexStep, kPatternRestore, kRampAxisConfidence})
    EXPECT_EQ(field(m, 7, 5, f), 0.0f) << f;
  EXPECT_NEAR(field(m, 7, 5, kLumaC), 0.2126f * 90 / 255 + 0.7152f * 120 / 255 + 0.0722f * 60 / 255, 1e-5f);
}

TEST(MetricsPass, PlaneAPatternRestoreIsTheSmallerCompatibility) {
  // Checkerboard art; around (5, 5) one axis neighbour and two diagonals
  // are of another palette (same indices): cardinal compatibility 0.75,
  // diagonal 0.5.
  auto planes = panelChecker(12, 12);
  const Rich odd{.source = 2, .priority = 1, .colours = 2, .palette = 1, .index = 7, .identity = 9};
  const Rich even{.source = 2, .priority = 1, .colours = 2, .palette = 1, .index = 1, .identity = 9};
  setPixel(planes, 5, 4, kPanelLight, odd);
  setPixel(planes, 4, 4, kPanelDark, even);
  setPixel(planes, 6, 6, kPanelDark, even);
  const auto m = drawMetrics(planes);
  EXPECT_EQ(field(m, 5, 5, kCardinalCompatibility), 0.75f);
  EXPECT_EQ(field(m, 5, 5, kDiagonalCompatibility), 0.5f);
  EXPECT_NEAR(field(m, 5, 5, kPatternRestore), 0.5f, 1e-4f);
  EXPECT_NEAR(field(m, 8, 8, kPatternRestore), 1.0f, 1e-4f) << "whole: min(1, 1)";
  EXPECT_EQ(field(m, 8, 8, kCardinalRepeatedPhase), 1.0f);
  EXPECT_NEAR(field(m, 8, 8, kIndexSpan), 6.0f / 15.0f, 1e-6f);
  // Plane B or low priority with the same indices: no restore.
  auto low = panelChecker(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool o = (x + y) % 2 != 0;
      setPixel(low, x, y, o ? kPanelLight : kPanelDark,
               Rich{.source = 2, .colours = 2, .index = o ? 7 : 1, .identity = 9});
    }
  EXPECT_EQ(field(drawMetrics(low), 8, 8, kPatternRestore), 0.0f);
}

TEST(MetricsPass, A32XPixelOrAZeroWordZeroesEveryIndexMeasure) {
  const struct {
    const char* name;
    Rich rich;
    bool zeroWord;
  } cases[] = {{"32X pixel", Rich{.mars = true}, false}, {"no metadata", Rich{}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto planes = panelChecker(12, 12);
    setPixel(planes, 6, 6, kPanelLight, c.rich);  // a diagonal of (5, 5)
    if (c.zeroWord) planes.richMetadata[6 * 12 + 6] = 0;
    const auto m = drawMetrics(planes);
    for (const MetricField f : {kIndexSpan, kCardinalIndexSpan, kIndexStep, kCardinalRepeatedPhase,
                                kRepeatedPhase, kPatternRestore})
      EXPECT_EQ(field(m, 5, 5, f), 0.0f) << f;
    EXPECT_NEAR(field(m, 2, 2, kPatternRestore), 1.0f, 1e-4f) << "away from it";
  }
}

TEST(MetricsPass, RampAxisConfidenceOfAVerticalIndexRamp) {
  // Rows of adjacent indices 1, 2, 3, ... in one plane-B object: a ramp down
  // the frame, flat across.
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      setPixel(planes, x, y, Rgb{uint8_t(20 + 18 * y), uint8_t(30 + 16 * y), 80}, Rich{.index = 1 + y});
  const auto m = drawMetrics(planes);
  EXPECT_NEAR(field(m, 5, 5, kRampAxisConfidence), 1.0f, 1e-4f);
  // Indices one apart: every neighbour weighs fully but the flat row's, so
  // the vertical meta is (1 + 1 + 4 x 0.55) / 4.2 = 1.
  EXPECT_EQ(field(m, 5, 5, kIndexStep), 1.0f);
}

TEST(MetricsPass, WorkingColourIsTheBlursTheDedithersOrTheSources) {
  PassHarness& h = passHarness();
  // A two-colour checker (the dedither reconstructs its coverage) beside a
  // flat field.
  const auto planes = frameOf(16, 12, [](int x, int y) {
    return x < 8 ? ((x + y) % 2 ? Rgb{200, 40, 40} : Rgb{40, 40, 200}) : Rgb{60, 140, 60};
  });
  const struct {
    const char* name;
    bool dedither;
    float compositeLuma;
  } cases[] = {{"source", false, 0.0f}, {"dedither", true, 0.0f}, {"composite", true, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassRun run;
    run.dedither = c.dedither;
    run.tuning.compositeLuma = c.compositeLuma;
    const ProbePicture working = probe(planes, run, ZozureDidaruDetailProbe::WorkingColour);
    const ProbePicture replaced = probe(planes, run, ZozureDidaruDetailProbe::DeditherReplaced);
    ZozureDidaruTargetImage metrics, blur, dedither;
    ASSERT_TRUE(h.read(ZozureDidaruTarget::Metrics, metrics));
    for (int y = 2; y < 10; ++y)
      for (int x = 2; x < 14; ++x) {
        Rgb want = colourAt(planes, x, y);
        bool swapped = false;
        if (c.compositeLuma > 0.0f) {
          ASSERT_TRUE(h.read(ZozureDidaruTarget::Blur, blur));
          const uint8_t* b = &blur.bytes[(size_t(y) * size_t(blur.width) + size_t(x)) * 4];
          want = {b[0], b[1], b[2]};
        } else if (c.dedither) {
          ASSERT_TRUE(h.read(ZozureDidaruTarget::Dedither, dedither));
          const float* d = &dedither.floats[(size_t(y) * 16 + size_t(x)) * 4];
          if (d[3] > 0.6f) {
            want = {uint8_t(std::lround(d[0] * 255)), uint8_t(std::lround(d[1] * 255)),
                    uint8_t(std::lround(d[2] * 255))};
            swapped = true;
          }
        }
        const Rgb got = working.colour(x, y);
        EXPECT_NEAR(got.r, want.r, 1) << x << ", " << y;
        EXPECT_NEAR(got.b, want.b, 1) << x << ", " << y;
        EXPECT_EQ(replaced.at(x, y), swapped ? 1.0f : 0.0f) << x << ", " << y;
        // The metrics' luma is the working colour's.
        EXPECT_NEAR(field(metrics, x, y, kLumaC),
                    0.2126f * got.r / 255 + 0.7152f * got.g / 255 + 0.0722f * got.b / 255, 0.006f);
      }
    if (c.dedither && c.compositeLuma == 0.0f) {
      EXPECT_EQ(replaced.at(4, 5), 1.0f) << "the checker's coverage";
    }
  }
}
