// The detail pass's entry on the renderer against the reference: the native
// dedither's views and exits, gap protection, the direct route, confirmed
// coverage, the backdrop exit, the controls and the mesh overlay, read off
// the picture and the test probes.
#include <gtest/gtest.h>

#include <cmath>

#include "vision/tests/support/detail_probes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;
using Probe = ZozureDidaruDetailProbe;

Rgb pictureAt(const ZozureDidaruTargetImage& image, int x, int y) {
  const uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {b[0], b[1], b[2]};
}

// The dedither target's texel: rgb as bytes (rounded) and the state.
struct Native {
  Rgb rgb;
  float state;
};
Native nativeAt(const ZozureDidaruTargetImage& dedither, int x, int y) {
  const float* d = &dedither.floats[(size_t(y) * size_t(dedither.width) + size_t(x)) * 4];
  auto byte = [](float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return {{byte(d[0]), byte(d[1]), byte(d[2])}, d[3]};
}

ZozureDidaruTargetImage drawAndCheck(const ZozureDidaruPreparedPlanes& planes, const PassRun& run,
                                     ZozureDidaruTargetImage* dedither = nullptr) {
  PassHarness& h = passHarness();
  EXPECT_TRUE(withinTolerance(h.check(planes, run)));
  ZozureDidaruTargetImage picture;
  EXPECT_TRUE(h.read(ZozureDidaruTarget::Detail, picture));
  if (dedither) {
    EXPECT_TRUE(h.read(ZozureDidaruTarget::Dedither, *dedither));
  }
  return picture;
}

const Rgb kBright{150, 150, 150}, kShade{60, 60, 60};

// Bright plane B with two dark columns: the bright column between them is
// the gap the dedither's veto guards (state 0.875). Columns 10 and 16 carry
// a direct comb (the compact byte's low-colour flag disagrees with the
// metadata); column 16 lies in plain bright, not guarded.
ZozureDidaruPreparedPlanes gapAndCombs() {
  auto planes = frameOf(24, 16, [](int x, int) { return x == 9 || x == 11 ? kShade : kBright; });
  for (int y = 0; y < 16; ++y)
    for (int x : {10, 16}) planes.source[size_t(y) * 24 + size_t(x)] ^= 1u << 24;
  return planes;
}

}  // namespace

TEST(DetailEntry, NativeDeditherImageShowsTheDeditherColourOrTheStripeSource) {
  auto planes = ditheredFrame(24, 16, 3, 41);
  for (int x = 3; x < 20; ++x) setPixel(planes, x, 7, colourAt(planes, x, 7), Rich{}, true);  // artwork
  PassRun run;
  run.dedither = true;
  run.block.uAlgorithmControls.w = 0.0f;  // reconstruction mix 0
  run.scale = 1;
  ZozureDidaruTargetImage dedither;
  const auto picture = drawAndCheck(planes, run, &dedither);
  PassHarness& h = passHarness();
  EXPECT_FALSE(h.renderer().zozureDidaruPassesRun & zozureDidaruTargetBit(ZozureDidaruTarget::Edges));
  EXPECT_FALSE(h.renderer().zozureDidaruPassesRun & zozureDidaruTargetBit(ZozureDidaruTarget::Metrics));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool stripe = y == 7 && x >= 3 && x < 20;
      const Rgb want = stripe ? colourAt(planes, x, y) : nativeAt(dedither, x, y).rgb;
      const Rgb got = pictureAt(picture, x, y);
      EXPECT_NEAR(got.r, want.r, 1) << x << ", " << y;
      EXPECT_NEAR(got.g, want.g, 1) << x << ", " << y;
      EXPECT_NEAR(got.b, want.b, 1) << x << ", " << y;
    }
}

TEST(DetailEntry, GapProtectionKeepsADirectCombInThePass) {
  const auto planes = gapAndCombs();
  PassRun run;
  run.dedither = true;
  const ProbePicture gap = probe(planes, run, Probe::GapProtected);
  const ProbePicture direct = probe(planes, run, Probe::DirectRoute);
  const ProbePicture working = probe(planes, run, Probe::WorkingColour);
  const ProbePicture reached = probe(planes, run, Probe::OptionalReads);
  for (int y = 2; y < 14; ++y) {
    EXPECT_EQ(gap.at(10, y), 1.0f) << y;
    EXPECT_EQ(direct.at(10, y), 0.0f) << y;
    // It reaches the masks: the working colour (the guarded texel's own)
    // and the later probes are written.
    EXPECT_EQ(working.colour(10, y), kBright) << y;
    EXPECT_EQ(reached.at(10, y) * 255.0f, float(kZozureDidaruReadCandidate))
        << "transparency read its candidate";
    // The unguarded comb takes the direct route and never gets there.
    EXPECT_EQ(gap.at(16, y), 0.0f) << y;
    EXPECT_EQ(direct.at(16, y), 1.0f) << y;
    EXPECT_EQ(working.colour(16, y), (Rgb{0, 0, 0})) << y;
    EXPECT_EQ(reached.at(16, y), 0.0f) << y;
  }
}

TEST(DetailEntry, ViewFortyTwoMarksTheDirectRoutesAndDimsTheRest) {
  auto planes = gapAndCombs();
  for (int x = 2; x < 6; ++x) setPixel(planes, x, 3, kBright, Rich{}, true);  // an opaque stripe
  PassRun run;
  run.dedither = true;
  run.debugMode = 42;
  run.scale = 1;
  const auto picture = drawAndCheck(planes, run);
  const Rgb dim{53, 53, 53};  // 150 x 0.35 = 52.5
  EXPECT_EQ(pictureAt(picture, 3, 3), (Rgb{255, 255, 0}));
  EXPECT_EQ(pictureAt(picture, 16, 8), (Rgb{0, 255, 255}));
  EXPECT_NEAR(pictureAt(picture, 10, 8).r, dim.r, 1) << "the guarded comb is not marked";
  EXPECT_NEAR(pictureAt(picture, 20, 8).r, dim.r, 1);
  // With the composite on the direct route never applies: all dimmed.
  run.tuning.compositeLuma = 0.5f;
  const auto composite = drawAndCheck(planes, run);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      EXPECT_NEAR(pictureAt(composite, x, y).g, colourAt(planes, x, y).g * 0.35, 1) << x << ", " << y;
}

TEST(DetailEntry, ViewFortyOneColoursTheDecisionsAndFortyShowsTheSourceWithoutDedither) {
  // A checker (coverage), the gap (guarded), smoothing and flat texels.
  auto planes = gapAndCombs();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      setPixel(planes, x, y, (x + y) % 2 ? Rgb{200, 40, 40} : Rgb{40, 40, 200}, Rich{});
  setPixel(planes, 20, 12, Rgb{158, 158, 158}, Rich{});  // smoothed into its flat surroundings
  PassRun run;
  run.dedither = true;
  run.debugMode = 41;
  run.scale = 1;
  ZozureDidaruTargetImage dedither;
  const auto picture = drawAndCheck(planes, run, &dedither);
  int seen[4] = {};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const float state = nativeAt(dedither, x, y).state;
      const int kind = state == 0.625f || state == 1.0f ? 1 : state == 0.875f ? 2 : 0;
      ++seen[kind];
      const Rgb want = kind == 1 ? Rgb{255, 0, 0} : kind == 2 ? Rgb{0, 255, 0} : Rgb{0, 0, 0};
      EXPECT_EQ(pictureAt(picture, x, y), want) << x << ", " << y << " state " << state;
    }
  EXPECT_GT(seen[1], 8);
  EXPECT_GT(seen[2], 8);
  EXPECT_GT(seen[0], 8);
  run.dedither = false;
  for (int view : {40, 41}) {
    run.debugMode = view;
    const auto off = drawAndCheck(planes, run);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) EXPECT_EQ(pictureAt(off, x, y), colourAt(planes, x, y)) << view;
  }
}

TEST(DetailEntry, ConfirmedCoverageShowsTheBlendAndRestoresTheRawChromaBeside32X) {
  // A two-colour checker; one texel inside it is a 32X pixel of the same
  // colour, so the checker stays whole and its four neighbours border 32X.
  auto planes = frameOf(16, 16, [](int x, int y) {
    return (x + y) % 2 ? Rgb{200, 40, 40} : Rgb{40, 40, 200};
  });
  setPixel(planes, 8, 8, colourAt(planes, 8, 8), Rich{.mars = true});
  PassRun run;
  run.dedither = true;
  run.scale = 1;
  ZozureDidaruTargetImage dedither;
  const auto picture = drawAndCheck(planes, run, &dedither);
  auto luma = [](Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) {
      const Native n = nativeAt(dedither, x, y);
      ASSERT_EQ(n.state, 0.625f) << x << ", " << y;
      const Rgb got = pictureAt(picture, x, y);
      const bool beside = std::abs(x - 8) + std::abs(y - 8) == 1;
      if (x == 8 && y == 8) continue;
      if (!beside) {
        EXPECT_EQ(got, n.rgb) << x << ", " << y;
        continue;
      }
      const Rgb raw = colourAt(planes, x, y);
      EXPECT_NEAR(got.r - got.g, raw.r - raw.g, 2) << x << ", " << y;
      EXPECT_NEAR(got.b - got.g, raw.b - raw.g, 2) << x << ", " << y;
      EXPECT_NEAR(luma(got), luma(n.rgb), 1.0) << x << ", " << y;
    }
}

TEST(DetailEntry, BackdropWithoutAnEdgeKeepsItsWorkingColourExactly) {
  // Backdrop of 100 with specks of 108: pair smoothing changes them (the
  // working colour is the dedither's) while the edge measure stays under
  // its threshold.
  const Rich backdrop{.source = 0, .backdrop = true, .colours = 1, .index = 0, .identity = 0};
  const auto planes = frameOf(
      20, 14,
      [](int x, int y) {
        return (x * 7 + y * 3) % 11 == 0 ? Rgb{108, 108, 108} : Rgb{100, 100, 100};
      },
      backdrop);
  PassRun run;
  run.dedither = true;
  run.scale = 1;
  ZozureDidaruTargetImage dedither;
  const auto picture = drawAndCheck(planes, run, &dedither);
  ZozureDidaruTargetImage route;
  ASSERT_TRUE(passHarness().read(ZozureDidaruTarget::RouteMap, route));
  const ProbePicture working = probe(planes, run, Probe::WorkingColour);
  int changed = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(route.bytes[(size_t(y) * 20 + size_t(x)) * 4], 0) << "no edge at " << x << ", " << y;
      const Native n = nativeAt(dedither, x, y);
      changed += n.state == 1.0f;
      EXPECT_EQ(pictureAt(picture, x, y), working.colour(x, y)) << x << ", " << y;
      EXPECT_NEAR(working.colour(x, y).r, n.state > 0.6f ? n.rgb.r : colourAt(planes, x, y).r, 1)
          << x << ", " << y;
    }
  EXPECT_GT(changed, 10);
}

TEST(DetailEntry, TheKneeAndTheDetectorMethodWeights) {
  // A vertical grey ramp of 11 levels a row: a base edge of about 0.065.
  const auto planes = frameOf(12, 12, [](int, int y) {
    return Rgb{uint8_t(20 + 11 * y), uint8_t(20 + 11 * y), uint8_t(20 + 11 * y)};
  });
  PassRun run;
  const ProbePicture base = probe(planes, run, Probe::BaseEdge);
  EXPECT_NEAR(base.at(5, 5), 0.065f, 0.01f);
  EXPECT_GT(probe(planes, run, Probe::EdgeScore).at(5, 5), 0.0f);
  run.block.uDitherControls1.z = 0.0f;  // the knee clamps to 0.001: pow(edge, 1000)
  EXPECT_EQ(probe(planes, run, Probe::EdgeScore).at(5, 5), 0.0f);

  // Stored controls, times the runtime factors: checker 0.6 x 1.4, dot 0.5
  // x 1.2, line 0.25 x 1.18, loose 0.65 x 1.35, ramp 0.8 x 1.15.
  run = PassRun{};
  run.block.uDitherControls0 = {0.6f, 0.5f, 0.25f, 0.65f};
  run.block.uDitherControls1.x = 0.8f;
  const float checker = 0.84f, dot = 0.6f, line = 0.295f, loose = 0.8775f, ramp = 0.92f;
  const float weights[7] = {ramp, checker, loose, dot, line, ramp, std::fmin(ramp, loose)};
  for (int method = 0; method < 7; ++method) {
    run.block.uDetectorMethodControls.x = float(method);
    EXPECT_NEAR(probe(planes, run, Probe::MethodWeight).at(5, 5), weights[method], 0.5f / 255) << method;
  }
}

TEST(DetailEntry, SpatialRampEvidenceGatesGradientRepair) {
  const struct {
    const char* name;
    Rgb (*paint)(int, int);
    float evidence;
  } cases[] = {
      {"three parallel rows",
       [](int x, int) {
         return Rgb{uint8_t(30 + 9 * x), uint8_t(60 + 5 * x), 90};
       },
       1.0f},
      {"a lone two-colour contour",
       [](int x, int) {
         return x < 6 ? Rgb{20, 20, 20} : Rgb{220, 220, 220};
       },
       0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto planes = frameOf(12, 10, c.paint);
    EXPECT_EQ(probe(planes, PassRun{}, Probe::SpatialRamp).at(5, 5), c.evidence);
    // No dedither replacement: gradient repair is the control times it.
    EXPECT_EQ(probe(planes, PassRun{}, Probe::GradientRepair).at(5, 5), c.evidence);
  }
}

TEST(DetailEntry, MeshOverlayGoesOnLastInTheFinalPictureOnly) {
  // Black backdrop; an overlay of (100, 50, 20) at coverage 128 on a block.
  const Rich backdrop{.source = 0, .backdrop = true, .colours = 1, .index = 0, .identity = 0};
  auto planes = frameOf(
      16, 12,
      [](int, int) {
        return Rgb{0, 0, 0};
      },
      backdrop);
  planes.meshOverlay.assign(planes.source.size(), 0u);
  for (int y = 3; y < 9; ++y)
    for (int x = 4; x < 12; ++x)
      planes.meshOverlay[size_t(y) * 16 + size_t(x)] = 128u << 24 | 20u << 16 | 50u << 8 | 100u;
  PassRun run;
  run.scale = 4;  // the linear filter ramps between texel centres (checked against the reference)
  const auto picture = drawAndCheck(planes, run);
  EXPECT_EQ(pictureAt(picture, 4 * 7 + 2, 4 * 5 + 2), (Rgb{100, 50, 20})) << "inside";
  EXPECT_EQ(pictureAt(picture, 4 * 1, 4 * 1), (Rgb{0, 0, 0})) << "outside";
  // Half-way across the block's left edge (between texel centres 3 and 4).
  const Rgb edge = pictureAt(picture, 4 * 4, 4 * 5 + 2);
  EXPECT_NEAR(edge.r, 100 * 0.625, 2) << "5/8 of the way from texel 3's centre to texel 4's";
  run.debugMode = 1;
  const auto debug = drawAndCheck(planes, run);
  EXPECT_EQ(pictureAt(debug, 4 * 7 + 2, 4 * 5 + 2), (Rgb{0, 0, 0})) << "no overlay with a debug view";
}
