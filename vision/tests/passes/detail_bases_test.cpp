// The detail pass's base candidates and its ZozureDidaru-only result on the
// renderer against the reference: the broad base and its gate, the bases an
// edge and a multi-step ramp choose, the exit without reconstruction and the
// metadata views, read off the picture and the test probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vision/tests/support/detail_probes.h"
#include "vision/tests/support/pass_fixtures.h"
#include "vision/tests/support/pass_harness.h"

namespace {

using namespace zdtest;
using Probe = ZozureDidaruDetailProbe;

// A frame painted and described column by column.
template <typename Column>
ZozureDidaruPreparedPlanes columnsOf(int width, int height, Column column) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The painter gets x alone, so every row comes out the same. Its pair must hold the colour
      // first and the metadata second.
      const auto [colour, rich] = column(x);
      setPixel(planes, x, y, colour, rich);
    }
  return planes;
}

// A shallow ramp of four grey levels and one palette index a column, odd
// rows six levels brighter, drawn by `source` with unknown tiles (no tile
// artwork to protect).
ZozureDidaruPreparedPlanes shallowRamp(int source) {
  ZozureDidaruPreparedPlanes planes;
  planes.allocate(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // The largest value is 40 + 44 + 6 = 90, so the byte never wraps. At (5, 5), where the gate
      // test probes, it is 40 + 20 + 6 = 66, between rows of 60.
      const uint8_t v = uint8_t(40 + 4 * x + 6 * (y % 2));
      setPixel(planes, x, y, Rgb{v, v, v}, Rich{.source = source, .index = x, .identity = 0});
    }
  return planes;
}

// Texels take four bytes each in tightly packed rows, and the fourth byte is dropped. In a 12-wide
// image (5, 2) starts at byte (2 * 12 + 5) * 4 = 116. Nothing checks x and y against the image
// size, so callers must stay inside it.
Rgb texelAt(const ZozureDidaruTargetImage& image, int x, int y) {
  const uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  return {b[0], b[1], b[2]};
}

}  // namespace

// Each ungated case differs from the gated one in a single setting, the source or gradient repair,
// so a failure shows which condition of the gate broke.
TEST(DetailBases, BroadBaseGateOnAShallowRamp) {
  const struct {
    const char* name;
    int source;
    float gradientRepair;
    bool gated;
  } cases[] = {{"plane B", 1, 1.0f, true},
               {"sprite", 3, 1.0f, false},
               {"plane B, no gradient repair", 1, 0.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassRun run;
    run.tuning.gradientRepair = c.gradientRepair;
    // Held at 0.4 in all three cases, so the base strength is not zero when gradient repair is
    // off.
    run.tuning.deposterize = 0.4f;
    const auto planes = shallowRamp(c.source);
    const float gate = probe(planes, run, Probe::PreconditionGate).at(5, 5);
    const Rgb broad = probe(planes, run, Probe::BroadBase).colour(5, 5);
    const Rgb working = probe(planes, run, Probe::WorkingColour).colour(5, 5);
    if (c.gated) {
      EXPECT_GT(gate, 0.05f);
      EXPECT_NE(broad, working);
    } else {
      // A closed gate has to be exactly 0 and leave the broad base equal to the working colour,
      // byte for byte.
      EXPECT_EQ(gate, 0.0f);
      EXPECT_EQ(broad, working);
    }
    // Without gradient repair only deposterize drives the base strength.
    if (c.gradientRepair == 0.0f) {
      // The tolerance is half an 8-bit step, about 0.002.
      EXPECT_NEAR(probe(planes, run, Probe::BaseStrength).at(5, 5), 0.4f, 0.5f / 255);
    }
  }
}

TEST(DetailBases, WithoutReconstructionThePictureIsTheZozureDidaruOnlyResult) {
  // A ramp with a sprite over part of it, so that SP and the masks act.
  auto planes = shallowRamp(1);
  for (int y = 3; y < 6; ++y)
    for (int x = 4; x < 7; ++x)
      setPixel(planes, x, y, Rgb{12, 10, 8}, Rich{.source = 3, .index = 2, .identity = 5});
  PassRun run;
  // One output pixel per texel, so that picture and probe can be compared at the same coordinates.
  run.scale = 1;
  // Zero reconstruction mix sends the pass through its exit without reconstruction.
  run.block.uAlgorithmControls.w = 0.0f;
  const auto picture = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Detail);
  EXPECT_TRUE(withinTolerance(passHarness().check(planes, run)));
  const ProbePicture only = probe(planes, run, Probe::ZozureDidaruOnly);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(texelAt(picture, x, y), only.colour(x, y)) << x << ", " << y;
}

TEST(DetailBases, AFlatAreaTakesTheBroadBaseAndAStrongEdgeTheSharpBase) {
  // Dark plane B left of x = 6, bright right of it.
  const auto planes = columnsOf(12, 10, [](int x) {
    return x < 6 ? std::pair{Rgb{30, 30, 30}, Rich{.index = 1, .identity = 0}}
                 : std::pair{Rgb{220, 220, 220}, Rich{.index = 9, .identity = 0}};
  });
  const PassRun run;
  const ProbePicture base = probe(planes, run, Probe::Base);
  const ProbePicture broad = probe(planes, run, Probe::BroadBase);
  const ProbePicture sharp = probe(planes, run, Probe::SharpBase);
  const ProbePicture edge = probe(planes, run, Probe::EdgeScore);
  // Column 2 is four columns away from the step at x = 6 and must score exactly 0; column 5
  // touches it and must reach 0.5. Rows 2 to 7 stay two texels clear of the top and bottom
  // borders.
  for (int y = 2; y < 8; ++y) {
    EXPECT_EQ(base.colour(2, y), broad.colour(2, y)) << y;
    EXPECT_EQ(edge.at(2, y), 0.0f);
    EXPECT_GE(edge.at(5, y), 0.5f);
    EXPECT_EQ(base.colour(5, y), sharp.colour(5, y)) << y;
  }
}

TEST(DetailBases, AMultiStepRampTakesTheReferenceBase) {
  // Posterised plane B: two palette indices and 28 grey levels a column,
  // so that S = 1 inside.
  const auto planes = columnsOf(9, 10, [](int x) {
    // Nine columns are the most this slope allows: column 8 gives 244, while a column 9 would give
    // 272 and wrap to 16.
    const uint8_t v = uint8_t(20 + 28 * x);
    // The clamp acts only in column 8, where 16 becomes 15, so the last step is one index instead
    // of two.
    return std::pair{Rgb{v, v, v}, Rich{.index = std::min(2 * x, 15), .identity = 0}};
  });
  const PassRun run;
  const ProbePicture s = probe(planes, run, Probe::MultiStepRamp);
  const ProbePicture e = probe(planes, run, Probe::EdgeScore);
  const ProbePicture reference = probe(planes, run, Probe::ReferenceBase);
  const ProbePicture sourceReference = probe(planes, run, Probe::SourceReference);
  const ProbePicture broad = probe(planes, run, Probe::BroadBase);
  int checked = 0;
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 8; ++x) {
      // The expected base switches at an edge score of 0.5. Scores within 0.01 of it are skipped,
      // because a rounded probe value could fall on the other side from the score the pass used.
      if (s.at(x, y) != 1.0f || (e.at(x, y) > 0.49f && e.at(x, y) < 0.51f)) continue;
      ++checked;
      EXPECT_EQ(reference.colour(x, y),
                e.at(x, y) >= 0.5f ? sourceReference.colour(x, y) : broad.colour(x, y))
          << x << ", " << y;
    }
  // The loop visits 8 x 7 = 56 texels. Without this minimum the test would pass even if none of
  // them qualified.
  EXPECT_GT(checked, 20);
}

TEST(DetailBases, MetadataViewsAreExact) {
  // The metadata to paint in one column, then the colour expected from each view. The table fills
  // these by position, so the field order matters.
  struct Column {
    Rich rich;
    Rgb layer, palette, index, priority, tile, identity;
  };
  auto grey = [](float v) {
    const uint8_t b = uint8_t(std::lround(v * 255.0f));
    return Rgb{b, b, b};
  };
  // Each channel is the fractional part of id / 255 * k, scaled back to a byte, which amounts to
  // id * k modulo 255. For id 11 that gives 121, 407 - 255 = 152 and 803 - 765 = 38. Id 0 gives
  // black.
  auto identity = [](int id) {
    auto f = [id](float k) {
      const float v = float(id) / 255.0f * k;
      return uint8_t(std::lround((v - std::floor(v)) * 255.0f));
    };
    return Rgb{f(11.0f), f(37.0f), f(73.0f)};
  };
  // In the tile view red and green are tileX and tileY times 17, so (2, 5) gives 34 and 85. The
  // backdrop row expects red in the priority view, not a grey.
  const Column table[] = {
      {Rich{.source = 1, .palette = 0, .index = 3, .tileX = 2, .tileY = 5, .identity = 11},
       {31, 219, 82},
       {255, 31, 26},
       grey(3.0f / 15),
       grey(0.2f),
       {34, 85, 46},
       identity(11)},
      {Rich{.source = 2, .priority = 1, .palette = 1, .index = 15, .tileX = 7, .identity = 200},
       {56, 107, 255},
       {31, 230, 61},
       grey(1.0f),
       grey(1.0f),
       {119, 0, 46},
       identity(200)},
      {Rich{.source = 3, .palette = 2, .index = 8, .identity = 0},
       {255, 46, 41},
       {46, 87, 255},
       grey(8.0f / 15),
       grey(0.2f),
       {0, 0, 0},
       {0, 0, 0}},
      {Rich{.source = 0, .backdrop = true, .palette = 3, .index = 0, .identity = 0},
       {0, 0, 0},
       {255, 219, 26},
       grey(0.0f),
       {255, 0, 0},
       {0, 0, 0},
       {0, 0, 0}},
      {Rich{.mars = true}, {210, 80, 255}, {255, 31, 26}, grey(0.0f), grey(0.2f), {0, 0, 0}, {0, 0, 0}},
  };
  // Every column has the same grey, so differences between columns can come only from the
  // metadata. The width must equal the number of table rows, since x indexes the table unchecked.
  const auto planes = columnsOf(5, 4, [&](int x) { return std::pair{Rgb{90, 90, 90}, table[x].rich}; });
  // Pairs each debug mode number with the Column field holding its expected colours; a further
  // view needs both a field and an entry here.
  const std::pair<int, Rgb Column::*> views[] = {{10, &Column::layer}, {11, &Column::palette},
                                                 {12, &Column::index}, {13, &Column::priority},
                                                 {30, &Column::tile},  {31, &Column::identity}};
  for (const auto& [view, field] : views) {
    PassRun run;
    run.scale = 1;
    run.debugMode = view;
    const auto picture = passHarness().drawAndRead(planes, run, ZozureDidaruTarget::Detail);
    // One row is enough because all four rows are painted alike.
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(texelAt(picture, x, 2), table[x].*field) << "view " << view << ", column " << x;
  }
}
