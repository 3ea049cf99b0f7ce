// Mesh-overlay separation on hand-built planes: plane-A meshes over plane B
// (lattice, hidden positions, tile dots), sprite meshes, vertical stripes,
// and sprite checkerboards over sprites (stage B).
#include "vision/zozure_didaru_mesh_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vision/tests/support/mesh_scenes.h"

namespace {

using mesh_scenes::checkerboard;
using mesh_scenes::kBackdrop;
using mesh_scenes::kPlaneB;
using mesh_scenes::kPlaneBColour;
using mesh_scenes::layerOf;
using mesh_scenes::planeA;
using mesh_scenes::Planes;

std::string flags(const ZozureDidaruMeshOverlay& o, int w) {
  std::string s;
  for (size_t i = 0; i < o.meshFlags.size(); ++i) {
    if (i % size_t(w) == 0) s += '\n';
    s += o.meshFlags[i] ? '#' : '.';
  }
  return s;
}

TEST(MeshOverlay, PlaneACheckerboardShowsPlaneBWithAHalfCoverageOverlay) {
  Planes p(16, 12);
  checkerboard(p, 3, 2, 13, 10, true);
  ZozureDidaruMeshOverlay o;
  ASSERT_TRUE(p.separate(o));
  const size_t mesh = p.at(6, 4), gap = p.at(7, 4), outside = p.at(0, 0);
  // The separated frame: plane B at the mesh pixel, the top byte kept.
  EXPECT_EQ(o.meshFlags[mesh], 1);
  EXPECT_EQ(o.color[mesh], 0xAB000000u | kPlaneBColour);
  EXPECT_EQ(o.richMetadata[mesh], kPlaneB);
  EXPECT_EQ(o.layer[mesh], layerOf(kPlaneB));
  EXPECT_EQ(o.patternKeys[mesh], 5u) << "the underlay's snapshot id in the front half";
  EXPECT_EQ(o.meshFlags[gap], 0);
  EXPECT_EQ(o.color[gap], p.color[gap]);
  // Candidates: no hole left in the mesh area.
  EXPECT_EQ(o.transparentCandidateMetadata[mesh], kBackdrop);
  EXPECT_EQ(o.transparentCandidateMetadata[gap], kBackdrop);
  EXPECT_EQ(o.transparentCandidateMetadata[outside], p.cand[outside]);
  // The overlay: (200, 100, 51) at half coverage, RGBA byte order. At the
  // mesh pixel 1/4 + 4 x 1/16, at the gap 4 x 1/8; 25.5 and 127.5 round up.
  const uint32_t half = 100u | (50u << 8) | (26u << 16) | (128u << 24);
  EXPECT_EQ(o.overlayImage[mesh], half);
  EXPECT_EQ(o.overlayImage[gap], half);
  EXPECT_EQ(o.overlayImage[outside], 0u);
  // Every mesh pixel was separated, and nothing else.
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      EXPECT_EQ(o.meshFlags[p.at(x, y)], (x >= 3 && x < 13 && y >= 2 && y < 10 && ((x + y) & 1) == 0) ? 1 : 0)
          << x << ", " << y << flags(o, p.w);

  p.withKeys = false;
  ZozureDidaruMeshOverlay noKeys;
  ASSERT_TRUE(p.separate(noKeys));
  EXPECT_TRUE(noKeys.patternKeys.empty());
}

// A plane-A mesh in a band two rows high never has a pixel with all four
// diagonals in the lattice, so it is accepted by its size alone.
TEST(MeshOverlay, AcceptanceBySizeAtTheEdgeAndInside) {
  struct Case {
    int y0, columns;
    bool accepted;
  };
  const Case cases[] = {
      {4, 16, true},   // 8 + 8 pixels
      {4, 15, false},  // 8 + 7
      {0, 8, true},    // 4 + 4 touching the top edge
      {0, 7, false},   // 4 + 3
  };
  for (const Case& c : cases) {
    Planes p(30, 10);
    checkerboard(p, 4, c.y0, 4 + c.columns, c.y0 + 2, false);
    ZozureDidaruMeshOverlay o;
    EXPECT_EQ(p.separate(o), c.accepted) << c.y0 << " " << c.columns;
  }
}

// Four visible mesh pixels; the mesh goes on under a sprite, seen only in
// the underlay planes at two lattice positions.
TEST(MeshOverlay, HiddenLatticePositionsAcceptAFourPixelMesh) {
  for (bool covered : {true, false}) {
    Planes p(30, 12);
    p.holes(6, 3, 22, 9, false);
    for (auto [x, y] : {std::pair{10, 5}, {12, 5}, {11, 6}, {13, 6}}) p.planeAPixel(x, y, false);
    if (covered) {
      // Mesh pixels under a sprite: the sprite in front, the mesh beneath.
      for (auto [x, y] : {std::pair{14, 5}, {15, 6}}) {
        p.planeAPixel(x, y, false);
        p.spritePixel(x, y, 2, 5, 0x00EEEEEEu);
        p.cand[p.at(x, y)] = kBackdrop;
      }
    }
    ZozureDidaruMeshOverlay o;
    EXPECT_EQ(p.separate(o), covered);
    if (covered) {
      EXPECT_EQ(o.meshFlags[p.at(10, 5)], 1);
    }
  }
}

TEST(MeshOverlay, FramesWithoutALatticeFindNothing) {
  {
    // A solid plane-A area: its neighbours are not holes.
    Planes p(20, 12);
    p.holes(0, 0, 20, 12, true);
    for (int y = 3; y < 9; ++y)
      for (int x = 4; x < 14; ++x) p.planeAPixel(x, y, true);
    ZozureDidaruMeshOverlay o;
    EXPECT_FALSE(p.separate(o));
  }
  {
    // A diagonal line of sprite pixels over plane B: consistent through the
    // background's support, but every partner lies on its own line.
    Planes p(20, 20);
    for (int k = 2; k < 18; ++k) p.spritePixel(k, k, 2, 5, 0x00EEEEEEu);
    ZozureDidaruMeshOverlay o;
    EXPECT_FALSE(p.separate(o));
    EXPECT_FALSE(o.work.consistent.empty()) << "the line reached the lattice test";
  }
  {
    // Nothing of plane A or sprites: the work ends after consistency.
    Planes p(20, 12);
    p.holes(0, 0, 20, 12, true);
    ZozureDidaruMeshOverlay o;
    EXPECT_FALSE(p.separate(o));
    EXPECT_TRUE(o.work.lattice.empty());
  }
  {
    // Missing planes or an empty frame: nothing at all.
    Planes p(16, 12);
    checkerboard(p, 3, 2, 13, 10, true);
    ZozureDidaruMeshOverlayInput in = p.input();
    in.layer = nullptr;
    ZozureDidaruMeshOverlay o;
    EXPECT_FALSE(zozureDidaruSeparateMeshOverlay(in, o));
    in = p.input();
    in.height = 0;
    EXPECT_FALSE(zozureDidaruSeparateMeshOverlay(in, o));
    EXPECT_TRUE(o.color.empty());
  }
}

// A sprite checkerboard over plane B is a mesh through the background's
// support; its area keeps its candidates (a sprite mesh is not plain).
TEST(MeshOverlay, SpriteCheckerboardOverTheBackgroundIsAMesh) {
  Planes p(20, 16);
  for (int y = 3; y < 11; ++y)
    for (int x = 4; x < 14; ++x)
      if (((x + y) & 1) == 0) p.spritePixel(x, y, 2, 5, 0x00EEEEEEu);
  ZozureDidaruMeshOverlay o;
  ASSERT_TRUE(p.separate(o));
  EXPECT_EQ(o.meshFlags[p.at(6, 4)], 1);
  EXPECT_EQ(o.color[p.at(6, 4)], 0xAB000000u | kPlaneBColour);
  EXPECT_EQ(o.transparentCandidateMetadata[p.at(7, 4)], p.cand[p.at(7, 4)]);
  EXPECT_NE(o.overlayImage[p.at(7, 4)], 0u);
}

// Six single-colour dots of one plane-A pattern form a lattice inside their
// tile (too small to pass as a component); a lone pair of the same kind one
// tile beside it joins the mesh, two tiles away it does not.
TEST(MeshOverlay, LonePairBesideALatticeTileJoins) {
  for (int pairTile : {16, 24}) {
    Planes p(40, 24);
    p.holes(0, 0, 40, 24, false);
    auto dot = [&](int x, int y, int tileX) {
      const uint32_t column = uint32_t(x - tileX), row = uint32_t(y - 8);
      p.planeAPixel(x, y, false, 0x00C86433u, 0x10u | (column << 16) | (row << 20));
    };
    for (auto [x, y] : {std::pair{9, 10}, {11, 10}, {13, 10}, {10, 11}, {12, 11}, {14, 11}}) dot(x, y, 8);
    dot(pairTile + 1, 10, pairTile);
    dot(pairTile + 2, 11, pairTile);
    ZozureDidaruMeshOverlay o;
    ASSERT_TRUE(p.separate(o)) << pairTile;
    EXPECT_EQ(o.meshFlags[p.at(11, 10)], 1) << pairTile;
    EXPECT_EQ(o.meshFlags[p.at(pairTile + 1, 10)], pairTile == 16 ? 1 : 0) << pairTile << flags(o, p.w);
    EXPECT_EQ(o.meshFlags[p.at(pairTile + 2, 11)], pairTile == 16 ? 1 : 0) << pairTile;
  }
}

TEST(MeshOverlay, UnderlayWordLayerBytes) {
  struct Case {
    uint32_t under;
    uint8_t layer;
  };
  const Case cases[] = {
      {kPlaneB, 0x01},      // plane B, palette 0
      {0x00000305u, 0x1D},  // plane B with priority, palette 3
      {0x00000000u, 0x40},  // nothing beneath
      {0x00000605u, 0x01},  // a 32X word: its source bits only
  };
  for (const Case& c : cases) {
    Planes p(16, 12);
    checkerboard(p, 3, 2, 13, 10, true);
    p.underMeta[p.at(6, 4)] = c.under;
    ZozureDidaruMeshOverlay o;
    ASSERT_TRUE(p.separate(o));
    EXPECT_EQ(int(o.layer[p.at(6, 4)]), int(c.layer)) << std::hex << c.under;
    EXPECT_EQ(o.richMetadata[p.at(6, 4)], c.under);
  }
}

// ---------------------------------------------------------------------------
// Vertical stripes: plane A (priority, palette 1) in every other column of
// rows 2 to 2 + rows - 1, holes between; a sprite (palette 2) in three gap
// columns of rows 10 to 12 is what the stripes cross.

struct StripeScene {
  Planes p;
  StripeScene(int width, int firstColumn, int lastColumn, int rows) : p(width, 24) {
    p.holes(std::max(0, firstColumn - 1), 2, std::min(width, lastColumn + 2), 2 + rows, true);
    for (int x = firstColumn; x <= lastColumn; x += 2)
      for (int y = 2; y < 2 + rows; ++y) p.planeAPixel(x, y, true, 0x00E0E0E0u);
    for (int y = 10; y <= 12; ++y)
      for (int x : {5, 7, 9}) {
        p.spritePixel(x, y, 2, 3, 0x00100000u * uint32_t(x));
        p.cand[p.at(x, y)] = planeA(true, 0);
      }
  }
};

TEST(MeshOverlay, VerticalStripesNeedLongRunsOverEightColumns) {
  struct Case {
    const char* name;
    int width, first, last, rows;
    bool loneLongColumn;  // one 20-row column at x = 26 as well
    bool found;
  };
  const Case cases[] = {
      {"16 rows over 10 columns", 30, 2, 20, 16, false, true},
      {"15 rows", 30, 2, 20, 15, false, false},
      {"15 rows beside a lone long column", 30, 2, 20, 15, true, false},
      {"7 columns", 30, 2, 14, 20, false, false},
      {"8 columns", 30, 2, 16, 20, false, true},
      {"9 columns of which the first and last of the frame", 17, 0, 16, 20, false, false},
  };
  for (const Case& c : cases) {
    StripeScene s(c.width, c.first, c.last, c.rows);
    if (c.loneLongColumn) {
      s.p.holes(25, 2, 28, 22, true);
      for (int y = 2; y < 22; ++y) s.p.planeAPixel(26, y, true, 0x00E0E0E0u);
    }
    ZozureDidaruMeshOverlay o;
    EXPECT_EQ(s.p.separate(o), c.found) << c.name;
  }
}

TEST(MeshOverlay, AOnePixelStripeThroughASpriteTakesTheSpritesMean) {
  StripeScene s(30, 2, 20, 20);
  ZozureDidaruMeshOverlay o;
  ASSERT_TRUE(s.p.separate(o));
  const Planes& p = s.p;
  // Only stripe pixels beside the sprite survive the pruning (the plane-B
  // sides rank no higher than the stripes' background).
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const bool kept = (x == 4 || x == 6 || x == 8 || x == 10) && y >= 10 && y <= 12;
      EXPECT_EQ(o.meshFlags[p.at(x, y)], kept ? 1 : 0) << x << ", " << y << flags(o, p.w);
    }
  // Between the sprite pixels of columns 5 and 7: their floored mean (0x50
  // and 0x70 in red) with column 5's metadata and the stripe's top byte.
  const size_t i = p.at(6, 11), l = p.at(5, 11);
  EXPECT_EQ(o.color[i], 0xAB600000u);
  EXPECT_EQ(o.richMetadata[i], p.rich[l]);
  EXPECT_EQ(o.layer[i], p.layer[l]);
  EXPECT_EQ(o.patternKeys[i], p.keys[l]);
  EXPECT_EQ(o.color[p.at(8, 11)], 0xAB800000u);
  // Beside plane B on one side: the plain separation.
  EXPECT_EQ(o.color[p.at(4, 11)], 0xAB000000u | kPlaneBColour);
  EXPECT_EQ(o.color[p.at(10, 11)], 0xAB000000u | kPlaneBColour);
  // The plane-B side pixels join the (plain) mesh area.
  EXPECT_EQ(o.transparentCandidateMetadata[p.at(3, 11)], kBackdrop);
  EXPECT_NE(o.overlayImage[p.at(3, 11)], 0u);
}

// ---------------------------------------------------------------------------
// Stage B: a sprite checkerboard (palette 1, index 5) over a solid sprite
// (palette 2, index 3), both phases inside the region are candidates.

Planes spriteOverSprite(int regionWidth, int regionHeight) {
  Planes p(24, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) p.spritePixel(x, y, 2, 3, 0x00204060u);
  for (int y = 0; y < regionHeight; ++y)
    for (int x = 0; x < regionWidth; ++x)
      if (((x + y) & 1) == 0) p.spritePixel(4 + x, 4 + y, 1, 5, 0x00A08040u);
  return p;
}

TEST(MeshOverlay, SpriteCheckerboardOverASpriteTakesThePhaseMean) {
  // 6 x 6: a 4 x 4 interior of candidates, 16 all-sprite-surrounded.
  Planes p = spriteOverSprite(6, 6);
  p.withUnderlay = false;
  ZozureDidaruMeshOverlay o;
  ASSERT_TRUE(p.separate(o));
  EXPECT_TRUE(o.meshFlags == std::vector<uint8_t>(p.color.size(), 0)) << "no stage A without underlay planes";
  // An interior pixel: its whole 3 x 3 is masked, the phases weigh 8 each:
  // floor((a + b + 1) / 2) per channel.
  EXPECT_EQ(o.color[p.at(6, 6)], 0xAB000000u | 0x00606050u);
  EXPECT_EQ(o.color[p.at(7, 6)], 0xAB000000u | 0x00606050u);
  EXPECT_EQ(o.color[p.at(0, 0)], p.color[p.at(0, 0)]) << "far from the checkerboard";
  EXPECT_EQ(o.layer, p.layer);
  EXPECT_EQ(o.richMetadata, p.rich);
  EXPECT_EQ(o.transparentCandidateMetadata, p.cand);
  EXPECT_EQ(o.patternKeys, p.keys);
  for (size_t i = 0; i < p.color.size(); ++i) ASSERT_EQ(o.color[i] >> 24, p.color[i] >> 24) << i;

  // 5 x 7: a 3 x 5 interior, 15 members: left alone.
  Planes small = spriteOverSprite(7, 5);
  small.withUnderlay = false;
  EXPECT_FALSE(small.separate(o));
}

}  // namespace

// The planes folder kept under vision/tests/data/mesh for the render probe's
// --planes (the problem-sample file names): a 64 x 48 plane-B picture with a
// plane-A checkerboard over 16-47 x 12-35. The folder must hold exactly this
// scene; ZUDARODI_WRITE_TEST_DATA=1 writes it again.
TEST(MeshOverlay, CheckedInPlanesFolderIsTheCheckerboardScene) {
  Planes p(64, 48);
  checkerboard(p, 16, 12, 48, 36, true);
  ZozureDidaruMeshOverlay o;
  ASSERT_TRUE(p.separate(o));
  const std::filesystem::path dir = std::filesystem::path(ZUDARODI_VISION_TEST_DATA) / "mesh";
  const std::string json =
      "{\n  \"format\": \"zudarodi.zozuredidaru_sample.v1\",\n"
      "  \"framebuffer\": {\"width\": 64, \"height\": 48, \"pixelFormat\": \"argb8888\"},\n}\n";
  struct File {
    const char* name;
    const void* data;
    size_t size;
  };
  const size_t n = p.color.size();
  const File files[] = {{"sample.json", json.data(), json.size()},
                        {"framebuffer.argb", p.color.data(), n * 4},
                        {"metadata.u32", p.rich.data(), n * 4},
                        {"underlay.argb", p.underColor.data(), n * 4},
                        {"underlay_metadata.u32", p.underMeta.data(), n * 4},
                        {"pattern_keys.u32", p.keys.data(), n * 4},
                        {"layer.u8", p.layer.data(), n},
                        {"transparent_metadata.u32", p.cand.data(), n * 4}};
  const char* write = std::getenv("ZUDARODI_WRITE_TEST_DATA");
  for (const File& f : files) {
    if (write && std::string(write) == "1") {
      std::filesystem::create_directories(dir);
      std::ofstream(dir / f.name, std::ios::binary)
          .write(static_cast<const char*>(f.data), std::streamsize(f.size));
    }
    std::ifstream in(dir / f.name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(bytes.size() == f.size &&
                std::equal(bytes.begin(), bytes.end(), static_cast<const char*>(f.data)))
        << f.name;
  }
}
