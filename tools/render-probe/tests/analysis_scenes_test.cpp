// The CPU analyses meeting the real VDP: self-made programs draw a plane-A
// mesh, a sprite checkerboard over a sprite, one-column stripes and a motif
// with a line dither; the probe draws each frame in ZozureDidaru mode with
// dedither and writes a prototype fixture, whose planes must show what the
// analyses promise. The same frame's planes written as a --planes folder
// give the same fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "vision/reference/fixture_reader.h"

namespace {

constexpr int kFrames = 3;

std::string romPath(const char* scene) {
  return std::string(ZUDARODI_SCENE_ROM_DIR) + "/render_probe_scene_" + scene + ".bin";
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& command) {
  return std::system(("GENESIS_ZOZUREDIDARU_DEDITHER=1 " + command + " > /dev/null").c_str());
}

void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
  zudarodi::test::writeFile(path, std::span(static_cast<const uint8_t*>(data), size));
}

// The scene's frame as a planes folder: the problem-sample package's files
// (its "framebuffer" line of sample.json, the planes, the snapshot file)
// plus the layer and candidate planes; returns the folder.
std::filesystem::path writePlanesFolder(const char* scene, const std::filesystem::path& folder) {
  auto console = std::make_unique<Genesis>();
  console->requestCapture(Genesis::CaptureConsumer::Shader, Genesis::CaptureRequest::all());
  EXPECT_TRUE(console->loadROM(romPath(scene).c_str()));
  for (int i = 0; i < kFrames; ++i) console->runFrame();
  const VDPFramePlanes p = console->framePlanes();
  const int w = kOutputWidth, h = 224;
  const size_t n = size_t(w) * size_t(h);
  std::filesystem::create_directories(folder);
  const std::string json =
      "{\n  \"format\": \"zudarodi.zozuredidaru_sample.v1\",\n  \"framebuffer\": {\"width\": " +
      std::to_string(w) + ", \"height\": " + std::to_string(h) + ", \"pixelFormat\": \"argb8888\"},\n}\n";
  writeFile(folder / "sample.json", json.data(), json.size());
  writeFile(folder / "framebuffer.argb", p.color, n * 4);
  writeFile(folder / "metadata.u32", p.richMetadata, n * 4);
  writeFile(folder / "underlay.argb", p.underlayColor, n * 4);
  writeFile(folder / "underlay_metadata.u32", p.underlayMetadata, n * 4);
  writeFile(folder / "layer.u8", p.layer, n);
  writeFile(folder / "transparent_metadata.u32", p.transparentCandidateMetadata, n * 4);
  EXPECT_TRUE(p.patternKeys);
  EXPECT_EQ(p.patternSnapshotOverflow, 0u);
  writeFile(folder / "pattern_keys.u32", p.patternKeys, n * 4);
  const std::span<const VDPPatternSnapshot> records = p.patternSnapshots;
  std::vector<uint8_t> bin = {'T', 'V', 'P', 'S', 1, 0, 68, 0};
  for (int k = 0; k < 4; ++k) bin.push_back(uint8_t(records.size() >> (8 * k)));
  for (const VDPPatternSnapshot& r : records) {
    bin.push_back(uint8_t(r.identity));
    bin.push_back(uint8_t(r.identity >> 8));
    bin.push_back(r.height);
    bin.push_back(0);
    bin.insert(bin.end(), r.data, r.data + 64);
  }
  writeFile(folder / "pattern_snapshots.bin", bin.data(), bin.size());
  return folder;
}

struct SceneFixture {
  ZozureDidaruPreparedPlanes planes;
  int w = 0;
  uint32_t colour(int x, int y) const { return planes.source[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu; }
  bool artwork(int x, int y) const { return (planes.source[size_t(y) * size_t(w) + size_t(x)] >> 28) & 1u; }
  uint32_t candidate(int x, int y) const {
    return planes.transparentCandidateMetadata[size_t(y) * size_t(w) + size_t(x)];
  }
  uint32_t overlay(int x, int y) const {
    return planes.meshOverlay.empty() ? 0u : planes.meshOverlay[size_t(y) * size_t(w) + size_t(x)];
  }
};

// Draws the scene from its ROM and from its planes folder; the two fixtures
// must be the same files, byte for byte.
SceneFixture drawScene(const char* scene, const zudarodi::test::TempDir& dir) {
  SceneFixture f;
  const std::string probe = std::string(ZUDARODI_RENDER_PROBE) + " --shader zozure_didaru --renderer opengl";
  const std::filesystem::path fromRom = dir / "rom", fromPlanes = dir / "planes";
  EXPECT_EQ(run(probe + " --rom '" + romPath(scene) + "' --frames " + std::to_string(kFrames) +
                " --fixture-out '" + fromRom.string() + "' --out '" + (dir / "rom.ppm").string() + "'"),
            0);
  const std::filesystem::path folder = writePlanesFolder(scene, dir / "frame");
  EXPECT_EQ(run(probe + " --planes '" + folder.string() + "' --fixture-out '" + fromPlanes.string() +
                "' --out '" + (dir / "planes.ppm").string() + "'"),
            0);
  for (const auto& entry : std::filesystem::directory_iterator(fromRom)) {
    const auto name = entry.path().filename();
    EXPECT_TRUE(fileBytes(entry.path()) == fileBytes(fromPlanes / name)) << scene << ": " << name;
  }
  std::string error;
  EXPECT_TRUE(readZozureDidaruPrototypeFixture(fromRom, f.planes, error)) << error;
  f.w = f.planes.width;
  return f;
}

// A level-3-bit colour as the VDP outputs it.
uint32_t vdpColour(int r, int g, int b) {
  auto v = [](int c) { return uint32_t(c * 36 + (c >> 1)); };
  return (v(r) << 16) | (v(g) << 8) | v(b);
}

TEST(AnalysisScenes, PlaneAMeshIsSeparated) {
  zudarodi::test::TempDir dir;
  const SceneFixture f = drawScene("mesh", dir);
  ASSERT_EQ(f.w, 320);
  ASSERT_FALSE(f.planes.meshOverlay.empty()) << "the separated planes were presented";
  const uint32_t planeB = vdpColour(2, 4, 6);
  // Plane A covers pixels 64-159 x 48-111, opaque where x + y is even.
  EXPECT_EQ(f.colour(80, 64), planeB) << "a mesh pixel shows plane B";
  EXPECT_EQ(f.colour(81, 64), planeB) << "a gap";
  EXPECT_EQ(f.candidate(80, 64), 0xFF0008u);
  EXPECT_EQ(f.candidate(81, 64), 0xFF0008u);
  // The mesh colour (255, 219, 73) at half coverage: halves rounded up.
  EXPECT_EQ(f.overlay(80, 64), 0x80256E80u);
  EXPECT_EQ(f.overlay(81, 64), 0x80256E80u);
  EXPECT_EQ(f.overlay(10, 10), 0u);
  EXPECT_EQ(f.colour(40, 40), planeB) << "plane B outside the mesh";
}

TEST(AnalysisScenes, SpriteCheckerboardOverASpriteTakesThePhaseMean) {
  zudarodi::test::TempDir dir;
  const SceneFixture f = drawScene("sprites", dir);
  // (255, 73, 255) over (73, 219, 255) on pixels 96-127 x 64-95: inside, the
  // rounded-up mean of each channel.
  EXPECT_EQ(f.colour(110, 80), 0xA492FFu);
  EXPECT_EQ(f.colour(111, 80), 0xA492FFu);
  EXPECT_TRUE(f.planes.meshOverlay.empty() || f.overlay(110, 80) == 0u) << "no overlay from stage B";
}

TEST(AnalysisScenes, StripesAreSeparatedWhereTheyCrossTheSprite) {
  zudarodi::test::TempDir dir;
  const SceneFixture f = drawScene("stripes", dir);
  ASSERT_FALSE(f.planes.meshOverlay.empty());
  const uint32_t stripe = vdpColour(7, 6, 2), sprite = vdpColour(2, 6, 7);
  // The sprite covers 104-119 x 96-111; stripes are the even columns 64-222.
  EXPECT_EQ(f.colour(106, 100), sprite) << "the stripe between two sprite pixels shows the sprite beneath";
  EXPECT_NE(f.overlay(106, 100), 0u);
  EXPECT_EQ(f.colour(80, 50), stripe) << "over the plain background the stripes stay";
  EXPECT_EQ(f.overlay(80, 50), 0u);
}

TEST(AnalysisScenes, MotifAndLineDitherCarryTheArtworkFlag) {
  zudarodi::test::TempDir dir;
  const SceneFixture f = drawScene("motif", dir);
  // The motif on 32-95 x 32-79, whole.
  for (int y = 32; y < 80; ++y)
    for (int x = 32; x < 96; ++x) ASSERT_TRUE(f.artwork(x, y)) << x << ", " << y;
  // The dither on 128-223 x 32-55 beside its midpoint row: every pixel with
  // seven of the dither along its row (131 to 220).
  for (int y = 32; y < 56; ++y)
    for (int x = 128; x < 224; ++x) ASSERT_EQ(f.artwork(x, y), x >= 131 && x <= 220) << x << ", " << y;
  EXPECT_FALSE(f.artwork(150, 60)) << "the midpoint shade itself";
  EXPECT_FALSE(f.artwork(10, 10)) << "the backdrop";
  EXPECT_FALSE(f.artwork(100, 120));
}

}  // namespace
