// The detail pass's protection masks and transparency reconstruction on the
// renderer, checked where they are computed: through the test probes,
// against the reference and by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "vision/tests/support/detail_probes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;
using Probe = ZozureDidaruDetailProbe;

const Rgb kInk{16, 16, 16}, kPaper{230, 230, 230};

// Vertical bars of two indices inside one known tile, drawn by `m` (index 1
// dark, index 7 light).
ZozureDidaruPreparedPlanes bars(Rich m) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      m.index = x % 2 ? 7 : 1;
      setPixel(planes, x, y, x % 2 ? kPaper : kInk, m);
    }
  return planes;
}

// A frame of grey columns: `left` for x < 6, `right` from there.
ZozureDidaruPreparedPlanes twoColumns(uint8_t left, uint8_t right, int palette) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint8_t v = x < 6 ? left : right;
      setPixel(planes, x, y, Rgb{v, v, v}, Rich{.palette = palette, .index = x < 6 ? 2 : 3, .identity = 4});
    }
  return planes;
}

// The transparent-candidate words.
const Rich kOverlay{.source = 2, .priority = 1, .colours = 8, .index = 3, .identity = 7};
const Rich kHole{.source = 2, .priority = 1, .colours = 8, .index = 0, .identity = 7};
const Rich kUnder{.source = 1, .colours = 8, .index = 8, .identity = 3};
const Rgb kOverlayColour{200, 200, 60}, kUnderColour{40, 60, 160};

// A see-through panel of plane-A stripes: overlay texels where `overlay`
// says, plane B seen through the overlay's holes elsewhere. Every texel's
// underlay is the plane-B art; the candidate plane holds each overlay
// texel's own word and a hole of the overlay over plane B.
template <typename Where>
ZozureDidaruPreparedPlanes panel(Where overlay) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 10);
  planes.underlayColor.assign(planes.source.size(), 0u);
  planes.underlayMetadata.assign(planes.source.size(), 0u);
  planes.transparentCandidateMetadata.assign(planes.source.size(), 0u);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const size_t i = size_t(y) * 12 + size_t(x);
      const bool front = overlay(x, y);
      setPixel(planes, x, y, front ? kOverlayColour : kUnderColour, front ? kOverlay : kUnder);
      planes.underlayColor[i] =
          0xFF000000u | uint32_t(kUnderColour.r) << 16 | uint32_t(kUnderColour.g) << 8 | kUnderColour.b;
      planes.underlayMetadata[i] = kUnder.word();
      planes.transparentCandidateMetadata[i] = front ? kOverlay.word() : kHole.word();
    }
  return planes;
}

Rgb half(Rgb a, Rgb b) {
  return {uint8_t((a.r + b.r + 1) / 2), uint8_t((a.g + b.g + 1) / 2), uint8_t((a.b + b.b + 1) / 2)};
}

void expectNear(Rgb got, Rgb want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

}  // namespace

TEST(DetailMasks, TileArtworkPreserveHoldsPlaneArtAndNeverBackdropOrSprites) {
  const struct {
    const char* name;
    Rich rich;
    float low, high;
  } cases[] = {{"plane B", Rich{.identity = 6}, 0.95f, 1.0f},
               {"plane A", Rich{.source = 2, .identity = 6}, 0.95f, 1.0f},
               {"backdrop", Rich{.source = 0, .backdrop = true, .identity = 0}, 0.0f, 0.0f},
               {"sprite", Rich{.source = 3, .identity = 6}, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbePicture t = probe(bars(c.rich), PassRun{}, Probe::TileArtworkPreserve);
    EXPECT_GE(t.at(5, 5), c.low);
    EXPECT_LE(t.at(5, 5), c.high);
  }
}

TEST(DetailMasks, LowColourArtworkAcceptsNarrowerSpansOnPaletteLineThree) {
  // Two grey columns: the colour span at the seam is sqrt(3) x the step.
  const struct {
    int step;  // colour span = step x sqrt(3) / 255
    float line3Low, line3High, line0Low, line0High;
  } cases[] = {{74, 1.0f, 1.0f, 1.0f, 1.0f},    // 0.50
               {91, 0.3f, 0.7f, 1.0f, 1.0f},    // 0.62
               {118, 0.0f, 0.0f, 0.3f, 0.8f},   // 0.80
               {140, 0.0f, 0.0f, 0.0f, 0.0f}};  // 0.95
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    for (int palette : {3, 0}) {
      const ProbePicture t =
          probe(twoColumns(60, uint8_t(60 + c.step), palette), PassRun{}, Probe::LowColourArtwork);
      EXPECT_GE(t.at(5, 4), palette == 3 ? c.line3Low : c.line0Low) << "line " << palette;
      EXPECT_LE(t.at(5, 4), palette == 3 ? c.line3High : c.line0High) << "line " << palette;
    }
  }
}

TEST(DetailMasks, ComplexPatternValueOfFourAndFiveColours) {
  // A flat texel in one tile: tile identity support 1, so the stable
  // structured tile is K itself.
  for (const auto& [colours, k] : {std::pair{3, 0.0f}, {4, 0.074f}, {5, 0.926f}, {6, 1.0f}}) {
    const auto planes = frameOf(
        10, 8,
        [](int, int) {
          return Rgb{90, 90, 90};
        },
        Rich{.colours = colours});
    EXPECT_NEAR(probe(planes, PassRun{}, Probe::StableStructuredTile).at(4, 4), k, 1.0f / 255) << colours;
  }
}

TEST(DetailMasks, DarkSpriteDetailAndTheReconstructionMix) {
  // A dark (luma 0.02) sprite texel amid brighter texels of its sprite, a
  // known tile, with sprite tiles two texels away.
  const struct {
    const char* name;
    int colours;
    bool mix;
  } cases[] = {
      {"multi-colour sprite", 8, true}, {"low-colour glyph, mix 0", 2, false}, {"low-colour glyph", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rich sprite{.source = 3, .colours = c.colours, .index = 2, .identity = 5};
    auto planes = frameOf(
        12, 10,
        [](int x, int y) {
          return (x + y) % 3 ? Rgb{180, 120, 90} : Rgb{120, 80, 60};
        },
        sprite);
    setPixel(planes, 5, 5, Rgb{5, 5, 5}, Rich{.source = 3, .colours = c.colours, .index = 1, .identity = 5});
    PassRun run;
    run.block.uAlgorithmControls.w = c.mix ? 1.0f : 0.0f;
    const float sp = probe(planes, run, Probe::SP).at(5, 5);
    const float lg = probe(planes, run, Probe::LG).at(5, 5);
    const float fd = probe(planes, run, Probe::FD).at(5, 5);
    const float lf = probe(planes, run, Probe::LF).at(5, 5);
    if (c.colours > 2) {
      EXPECT_EQ(lg, 0.0f);
      EXPECT_GE(sp, 0.98f);
    } else {
      EXPECT_GT(lg, 0.3f);
    }
    // Reduced by 86 % of LG (FD by 72 % of LF) at mix 1 only.
    const float m = c.mix ? 1.0f : 0.0f;
    EXPECT_NEAR(sp, 1.0f - 0.86f * lg * m, 3.0f / 255);
    if (!c.mix) {
      EXPECT_GE(fd, 0.98f) << "FD unreduced";
    }
    if (c.mix) {
      EXPECT_NEAR(fd, 1.0f - 0.72f * lf, 3.0f / 255);
    }
  }
}

TEST(DetailMasks, SpritesTwoAndThreeAwayAreReadOnlyNearASprite) {
  // Plane B with a sprite column at x = 8: texel (6, 4) has no sprite in its
  // 3 x 3 but one two away; (7, 4) has one beside it.
  auto planes = frameOf(14, 9, [](int x, int) { return Rgb{uint8_t(40 + 10 * x), 90, 90}; });
  for (int y = 0; y < 9; ++y)
    setPixel(planes, 8, y, Rgb{220, 60, 60}, Rich{.source = 3, .colours = 8, .identity = 9});
  const ProbePicture reads = probe(planes, PassRun{}, Probe::FarReads);
  EXPECT_EQ(reads.at(6, 4), 0.0f);
  EXPECT_EQ(reads.at(7, 4) * 255.0f, 14.0f) << "four at two, four diagonally at two, six at three";
  const ProbePicture ns = probe(planes, PassRun{}, Probe::NS);
  EXPECT_EQ(ns.at(6, 4), 0.0f);
  EXPECT_NEAR(ns.at(8, 4), 0.76f, 1.0f / 255) << "the sprite texels two above and below";
}

TEST(DetailTransparency, AnOverlayTexelBetweenHolesBlendsHalfWithItsUnderlay) {
  // Vertical stripes: overlay on even columns.
  const auto planes = panel([](int x, int) { return x % 2 == 0; });
  PassRun run;
  const ProbePicture strength = probe(planes, run, Probe::BlendStrength);
  const ProbePicture blend = probe(planes, run, Probe::BlendColour);
  const ProbePicture opaque = probe(planes, run, Probe::OpaqueConfidence);
  EXPECT_GE(opaque.at(6, 5), 0.98f);
  EXPECT_GE(strength.at(6, 5), 0.95f);
  expectNear(blend.colour(6, 5), half(kOverlayColour, kUnderColour), 1, "opaque colour");
  // Only the hole above: no pair along either axis.
  auto lone = panel([](int x, int y) { return !(x == 6 && y == 4); });
  EXPECT_EQ(probe(lone, run, Probe::OpaqueConfidence).at(6, 5), 0.0f);
  EXPECT_EQ(probe(lone, run, Probe::BlendStrength).at(6, 5), 0.0f);
}

TEST(DetailTransparency, APlaneBTexelUnderAHoleBlendsHalfWithTheOverlayBesideIt) {
  const auto planes = panel([](int x, int) { return x % 2 == 0; });
  PassRun run;
  const ProbePicture hole = probe(planes, run, Probe::HoleConfidence);
  const ProbePicture blend = probe(planes, run, Probe::BlendColour);
  const ProbePicture overlay = probe(planes, run, Probe::OverlayColour);
  EXPECT_GT(hole.at(5, 5), 0.5f);
  expectNear(overlay.colour(5, 5), kOverlayColour, 1, "neighbours' overlay colour");
  expectNear(blend.colour(5, 5), half(kUnderColour, kOverlayColour), 1, "hole colour");
  // Overlay only on the left of (5, 5).
  const auto left = panel([](int x, int) { return x == 4; });
  EXPECT_EQ(probe(left, run, Probe::HoleConfidence).at(5, 5), 0.0f);
}

TEST(DetailTransparency, PatternRestoreRejectsAndSpritesNeverBlend) {
  // Plane-A checker art (pattern restore 1) whose neighbours' candidates are
  // holes of its overlay over a distinct underlay: opaque, yet rejected.
  auto planes = panel([](int, int) { return true; });
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      Rich m = kOverlay;
      m.index = (x + y) % 2 ? 7 : 1;
      setPixel(planes, x, y, (x + y) % 2 ? kPaper : kInk, m);
      planes.transparentCandidateMetadata[size_t(y) * 12 + size_t(x)] = kHole.word();
    }
  PassRun run;
  EXPECT_GE(probe(planes, run, Probe::PatternRestore).at(5, 5), 0.99f);
  EXPECT_GT(probe(planes, run, Probe::OpaqueConfidence).at(5, 5), 0.5f);
  EXPECT_EQ(probe(planes, run, Probe::ArtworkReject).at(5, 5), 1.0f);
  EXPECT_EQ(probe(planes, run, Probe::BlendStrength).at(5, 5), 0.0f);
  // A sprite amid the holes: transparency is never possible for it.
  auto sprite = panel([](int x, int) { return x % 2 == 0; });
  setPixel(sprite, 6, 5, kOverlayColour, Rich{.source = 3, .colours = 8, .identity = 2});
  EXPECT_EQ(probe(sprite, run, Probe::TransparencyPossible).at(6, 5), 0.0f);
  EXPECT_EQ(probe(sprite, run, Probe::BlendStrength).at(6, 5), 0.0f);
}

TEST(DetailTransparency, UnderlayAndCandidateAreReadOnlyWhereTheMetadataCanNeedThem) {
  // Plane B under no hole reads its candidate only; a sprite or the
  // backdrop reads nothing; an overlay texel reads its underlay and the
  // neighbours' candidates.
  auto planes = panel([](int x, int) { return x == 6; });
  for (int y = 0; y < 10; ++y) planes.transparentCandidateMetadata[size_t(y) * 12 + 1] = 0xFF0008u;
  setPixel(planes, 10, 5, kUnderColour, Rich{.source = 3, .colours = 8, .identity = 2});
  setPixel(planes, 10, 2, kUnderColour, Rich{.source = 0, .backdrop = true, .identity = 0});
  const ProbePicture reads = probe(planes, PassRun{}, Probe::OptionalReads);
  EXPECT_EQ(reads.at(1, 5) * 255.0f, float(kZozureDidaruReadCandidate));
  EXPECT_EQ(reads.at(10, 5), 0.0f);
  EXPECT_EQ(reads.at(10, 2), 0.0f);
  const int overlay = int(std::lround(reads.at(6, 5) * 255.0f));
  EXPECT_EQ(overlay & (kZozureDidaruReadUnderlayColour | kZozureDidaruReadUnderlayMetadata),
            kZozureDidaruReadUnderlayColour | kZozureDidaruReadUnderlayMetadata);
}
