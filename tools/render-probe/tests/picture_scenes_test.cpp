// The whole presentation picture on self-made scenes the console draws: a
// dithered ramp, a posterised ramp, HUD text over a moving background, a
// plane-A mesh, stripes crossing a sprite, a sprite checkerboard over a
// sprite, a sprite silhouette, and a 32X picture beside VDP pixels. Each
// scene is cut to the window that shows its case and drawn at scale 3 (the
// program's own 960 x 672 scale) on both renderers, through the detail chain
// and the fallback chain, each checked against the CPU reference; then the
// picture must keep the promises a player judges it by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "tests/support/ppm_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tools/render-probe/probe_options.h"

namespace {

constexpr int kScale = 3;
// The fallback pass grades its colours (a lift and a contrast step): up to
// two levels beyond the raw colours.
constexpr int kFallbackSlack = 2;

struct Rgb {
  int r = 0, g = 0, b = 0;
  int operator[](int c) const { return c == 0 ? r : c == 1 ? g : b; }
};

Rgb rgbOf(uint32_t argb) {
  return {int((argb >> 16) & 255), int((argb >> 8) & 255), int(argb & 255)};
}

struct Picture : zudarodi::test::PpmPicture {
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

// Runs a probe command with its output captured in a file of this process's
// own; returns the exit status and the output.
int runCaptured(const std::string& command, std::string& output) {
  const std::string path = testing::TempDir() + "picture_probe_" + std::to_string(getpid()) + ".txt";
  const int status = std::system((command + " > '" + path + "' 2>&1").c_str());
  std::ifstream in(path);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return status;
}

// A frame's planes, cut to a window: what the probe reads as a planes folder.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> color, rich, underColor, underMeta, candidate, keys;
  std::vector<uint8_t> layer;
  std::vector<uint8_t> snapshots;  // the file, empty for none
  Rgb colour(int x, int y) const { return rgbOf(color[size_t(y) * size_t(width) + size_t(x)]); }
};

template <class T>
void put(const std::filesystem::path& path, const std::vector<T>& v) {
  zudarodi::test::writeFile(path,
                            std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)));
}

void writeFolder(const Frame& f, const std::filesystem::path& dir) {
  zudarodi::test::writeFile(
      dir / "sample.json",
      "{\n  \"format\": \"zudarodi.zozuredidaru_sample.v1\",\n  \"framebuffer\": {\"width\": " +
          std::to_string(f.width) + ", \"height\": " + std::to_string(f.height) +
          ", \"pixelFormat\": \"argb8888\"},\n}\n");
  put(dir / "framebuffer.argb", f.color);
  put(dir / "metadata.u32", f.rich);
  if (!f.layer.empty()) put(dir / "layer.u8", f.layer);
  if (!f.underColor.empty()) put(dir / "underlay.argb", f.underColor);
  if (!f.underMeta.empty()) put(dir / "underlay_metadata.u32", f.underMeta);
  if (!f.candidate.empty()) put(dir / "transparent_metadata.u32", f.candidate);
  if (!f.keys.empty()) put(dir / "pattern_keys.u32", f.keys);
  if (!f.snapshots.empty()) put(dir / "pattern_snapshots.bin", f.snapshots);
}

// The console's frame of a self-made program after `frames` frames, cut to
// the window (x0, y0, w, h).
Frame consoleFrame(const std::string& rom, int frames, int x0, int y0, int w, int h) {
  auto console = std::make_unique<Genesis>();
  console->requestCapture(Genesis::CaptureConsumer::Shader, Genesis::CaptureRequest::all());
  EXPECT_TRUE(console->loadROM(rom.c_str())) << rom;
  for (int i = 0; i < frames; ++i) console->runFrame();
  const VDPFramePlanes p = console->framePlanes();
  Frame f;
  f.width = w;
  f.height = h;
  auto cut = [&](const auto* plane, auto& out) {
    out.clear();
    if (!plane) return;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) out.push_back(plane[size_t(y) * kOutputWidth + size_t(x)]);
  };
  cut(p.color, f.color);
  cut(p.richMetadata, f.rich);
  cut(p.layer, f.layer);
  cut(p.underlayColor, f.underColor);
  cut(p.underlayMetadata, f.underMeta);
  cut(p.transparentCandidateMetadata, f.candidate);
  cut(p.patternKeys, f.keys);
  if (p.patternKeys) {
    EXPECT_EQ(p.patternSnapshotOverflow, 0u);
    const std::span<const VDPPatternSnapshot> records = p.patternSnapshots;
    f.snapshots = {'T', 'V', 'P', 'S', 1, 0, 68, 0};
    for (int k = 0; k < 4; ++k) f.snapshots.push_back(uint8_t(records.size() >> (8 * k)));
    for (const VDPPatternSnapshot& r : records) {
      f.snapshots.push_back(uint8_t(r.identity));
      f.snapshots.push_back(uint8_t(r.identity >> 8));
      f.snapshots.push_back(r.height);
      f.snapshots.push_back(0);
      f.snapshots.insert(f.snapshots.end(), r.data, r.data + 64);
    }
  }
  return f;
}

std::string sceneRom(const char* name) {
  return std::string(ZUDARODI_SCENE_ROM_DIR) + "/render_probe_" + name + ".bin";
}

struct Drawn {
  Picture detail, fallback;
};

// Draws the frame through both chains on both renderers (with dedither on
// unless told otherwise, and the probe options `extra`), each run checked
// against the reference; the renderers agree within 2/255 on 99.5 % of the
// channels. Returns the OpenGL pictures.
Drawn drawEverywhere(const Frame& frame, const std::filesystem::path& dir, const std::string& extra = "",
                     bool dedither = true) {
  writeFolder(frame, dir / "planes");
  const std::string draw = extra + " --shader zozure_didaru --check-reference --planes '" +
                           (dir / "planes").string() + "' --size " + std::to_string(kScale * frame.width) +
                           "x" + std::to_string(kScale * frame.height);
  // The four draws in one probe process; each draw's output checked alone.
  const char* chains[2] = {"", " --fallback"};
  const char* renderers[2] = {"opengl", "vulkan"};
  const auto out = [&](int c, int i) {
    return dir / (std::string(renderers[i]) + (*chains[c] ? "_fallback" : "") + ".ppm");
  };
  std::string command =
      "GENESIS_ZOZUREDIDARU_DEDITHER=" + std::string(dedither ? "1 " : "0 ") + ZUDARODI_RENDER_PROBE;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 2; ++i)
      command += std::string(c + i ? " --next" : "") + draw + chains[c] + " --renderer " + renderers[i] +
                 " --out '" + out(c, i).string() + "'";
  std::string output;
  EXPECT_EQ(runCaptured(command, output), 0) << output;
  EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
  const std::vector<std::string> parts = render_probe::drawOutputs(output, 4);
  Drawn drawn;
  for (int c = 0; c < 2; ++c) {
    const char* chain = chains[c];
    Picture pictures[2];
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(renderers[i]) + chain);
      const std::string& part = parts[size_t(c * 2 + i)];
      EXPECT_NE(part.find("reference target=final texels="), std::string::npos) << part;
      EXPECT_TRUE(readPpm(out(c, i), pictures[i]));
    }
    const Picture &gl = pictures[0], &vk = pictures[1];
    EXPECT_EQ(gl.width, kScale * frame.width);
    EXPECT_EQ(gl.height, kScale * frame.height);
    if (gl.rgb.size() == vk.rgb.size()) {
      size_t beyond = 0;
      for (size_t i = 0; i < gl.rgb.size(); ++i) beyond += std::abs(int(gl.rgb[i]) - int(vk.rgb[i])) > 2;
      EXPECT_LE(double(beyond), 0.005 * double(gl.rgb.size()))
          << "channels beyond 2/255 between the renderers" << chain;
    } else {
      ADD_FAILURE() << "the renderers' pictures differ in size" << chain;
    }
    (*chain ? drawn.fallback : drawn.detail) = gl;
  }
  return drawn;
}

// No halo, dark fringe, tint or colour shift: every output pixel lies within
// the raw colours around its source texel (the per-channel box over the
// (2 radius + 1)^2 texels, edge-clamped), give or take `slack`/255. Returns
// the first pixel outside, or an empty string. Source column `skip` is not
// looked at.
std::string outsideRawHull(const Picture& p, const Frame& f, int radius, int slack, int skip = -1) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int sx = x / kScale, sy = y / kScale;
      if (sx == skip) continue;
      const Rgb o = p.at(x, y);
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int dy = -radius; dy <= radius; ++dy)
          for (int dx = -radius; dx <= radius; ++dx) {
            const int v =
                f.colour(std::clamp(sx + dx, 0, f.width - 1), std::clamp(sy + dy, 0, f.height - 1))[c];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        if (o[c] < lo - slack || o[c] > hi + slack)
          return "output (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                 std::to_string(c) + " = " + std::to_string(o[c]) + ", raw " + std::to_string(lo) + ".." +
                 std::to_string(hi);
      }
    }
  return {};
}

// Over the output pixels of source texels [x0, x1) x [y0, y1): the largest
// distance of any channel from `expected`.
int farthestFrom(const Picture& p, int x0, int y0, int x1, int y1, Rgb expected) {
  if (p.width < kScale * x1 || p.height < kScale * y1) return 256;
  int worst = 0;
  for (int y = kScale * y0; y < kScale * y1; ++y)
    for (int x = kScale * x0; x < kScale * x1; ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p.at(x, y)[c] - expected[c]));
  return worst;
}

Rgb mean(Rgb a, Rgb b) {
  return {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2};
}

// A level of the VDP's 3-bit colour as it outputs it.
int level(int c) {
  return c * 36 + (c >> 1);
}

// Shade k of the picture scenes' palette 0.
Rgb shade(int k) {
  return {level(k / 2), level(k), level(7)};
}

TEST(PictureScenes, DitheredRampBecomesItsMeans) {
  zudarodi::test::TempDir dir;
  // Solid shade 2 on 48-71, the checkerboard of 2 and 3 on 72-95, shade 3 on
  // 96-119, 3 and 4 on 120-143, rows 16-103 under the backdrop.
  const Frame f = consoleFrame(sceneRom("picture_dither_ramp"), 10, 64, 8, 96, 64);
  const Drawn d = drawEverywhere(f, dir.path());
  EXPECT_EQ(outsideRawHull(d.detail, f, 1, 0), "");
  EXPECT_EQ(outsideRawHull(d.fallback, f, 1, kFallbackSlack), "");
  // Two texels in from each band's edges and the frame's, the detail chain
  // shows the checkerboards' means, evenly.
  EXPECT_LE(farthestFrom(d.detail, 10, 10, 30, 60, mean(shade(2), shade(3))), 1);
  EXPECT_LE(farthestFrom(d.detail, 58, 10, 78, 60, mean(shade(3), shade(4))), 1);
  EXPECT_LE(farthestFrom(d.detail, 34, 10, 54, 60, shade(3)), 0) << "the solid band between them";
}

TEST(PictureScenes, PosterisedRampKeepsItsBandsClean) {
  zudarodi::test::TempDir dir;
  // The corner where the bands down the left half meet those across the
  // right half: shade 1 beside shades 1 to 3.
  const Frame f = consoleFrame(sceneRom("picture_posterised_ramp"), 10, 120, 0, 96, 64);
  const Drawn d = drawEverywhere(f, dir.path());
  EXPECT_EQ(outsideRawHull(d.detail, f, 1, 0), "");
  EXPECT_EQ(outsideRawHull(d.fallback, f, 1, kFallbackSlack), "");
}

TEST(PictureScenes, HudTextOverAMovingGroundStaysCrispAndUntinted) {
  zudarodi::test::TempDir dir;
  // "HP0" on 144-167 x 104-111 over the scrolled checkerboard ground, and
  // the bar's left end on row 1 in a second window.
  const Frame f = consoleFrame(sceneRom("picture_hud"), 10, 128, 88, 64, 40);
  const Drawn d = drawEverywhere(f, dir.path());
  EXPECT_EQ(outsideRawHull(d.detail, f, 1, 0), "");
  EXPECT_EQ(outsideRawHull(d.fallback, f, 1, kFallbackSlack), "");
  zudarodi::test::TempDir barDir;
  const Frame bar = consoleFrame(sceneRom("picture_hud"), 10, 32, 0, 48, 24);
  const Drawn b = drawEverywhere(bar, barDir.path());
  const Rgb red{level(7), level(1), 0};
  // The bar's red rows 10-13 from column 40; inside its outline it keeps its
  // colour exactly.
  EXPECT_EQ(farthestFrom(b.detail, 10, 11, 46, 13, red), 0);
  EXPECT_EQ(farthestFrom(b.fallback, 10, 11, 46, 13, red), 0);
  EXPECT_EQ(outsideRawHull(b.detail, bar, 1, 0), "");
}

TEST(PictureScenes, MeshesBecomeEvenVeils) {
  // A plane-A mesh over plane B (mesh on 64-159 x 48-111), and a sprite
  // checkerboard over a sprite (96-127 x 64-95): inside, the phase mean.
  struct Case {
    const char* rom;
    int x0, y0, w, h;
    Rgb mesh, under;
    int inX0, inY0, inX1, inY1;  // inside, in window texels
  } cases[] = {
      {"scene_mesh",
       40,
       32,
       96,
       64,
       {level(7), level(6), level(2)},
       {level(2), level(4), level(6)},
       26,
       18,
       94,
       62},
      {"scene_sprites",
       80,
       48,
       64,
       64,
       {level(7), level(2), level(7)},
       {level(2), level(6), level(7)},
       18,
       18,
       46,
       46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    zudarodi::test::TempDir dir;
    const Frame f = consoleFrame(sceneRom(c.rom), 3, c.x0, c.y0, c.w, c.h);
    const Drawn d = drawEverywhere(f, dir.path());
    EXPECT_LE(farthestFrom(d.detail, c.inX0, c.inY0, c.inX1, c.inY1, mean(c.mesh, c.under)), 1);
    // The veil's soft edge reaches two texels out.
    EXPECT_EQ(outsideRawHull(d.detail, f, 2, 0), "");
    EXPECT_EQ(outsideRawHull(d.fallback, f, 1, kFallbackSlack), "");
  }
}

TEST(PictureScenes, StripesCrossingASpriteLeaveNoFringe) {
  zudarodi::test::TempDir dir;
  // The 16 x 16 sprite at (104, 96) under one-column stripes.
  const Frame f = consoleFrame(sceneRom("scene_stripes"), 3, 88, 80, 48, 48);
  const Drawn d = drawEverywhere(f, dir.path());
  // The stripes' edges are sharpened by up to a level.
  EXPECT_EQ(outsideRawHull(d.detail, f, 2, 1), "");
  EXPECT_EQ(outsideRawHull(d.fallback, f, 1, kFallbackSlack), "");
}

TEST(PictureScenes, SpriteSilhouetteIsSmoothWithoutHalo) {
  zudarodi::test::TempDir dir;
  // The disc on 144-175 x 96-127 over shade 3.
  const Frame f = consoleFrame(sceneRom("picture_silhouette"), 3, 136, 88, 48, 48);
  const Drawn d = drawEverywhere(f, dir.path());
  const Rgb ground = shade(3), fill{level(7), level(4), level(1)}, spot{level(7), level(7), level(5)};
  for (const Picture* p : {&d.detail, &d.fallback}) {
    SCOPED_TRACE(p == &d.detail ? "detail" : "fallback");
    EXPECT_EQ(outsideRawHull(*p, f, 1, p == &d.detail ? 0 : kFallbackSlack), "");
    // The outline is drawn with colours between the fill and the ground,
    // not as the raw staircase.
    int between = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) {
        const Rgb o = p->at(x, y);
        auto is = [&o](Rgb c) { return o.r == c.r && o.g == c.g && o.b == c.b; };
        between += !is(ground) && !is(fill) && !is(spot);
      }
    EXPECT_GT(between, 200);
  }
}

// The settings a player or developer can reach, on the HUD window (a
// dithered ground, lines, text): dedither off, the composite signal on, and
// the developer panel's presets other than "Balanced" (the defaults every
// other test draws with).
void drawWithSettings(const std::string& name, const std::string& extra, bool dedither) {
  SCOPED_TRACE(name);
  const Frame f = consoleFrame(sceneRom("picture_hud"), 10, 128, 88, 64, 40);
  zudarodi::test::TempDir dir;
  drawEverywhere(f, dir.path(), extra, dedither);
}

TEST(PictureScenes, DeditherOffAndTheCompositeSignalHoldAgainstTheReference) {
  drawWithSettings("dedither off", "", false);
  drawWithSettings("composite",
                   " --tuning compositeLuma=1,compositeChroma=1,compositeCross=1,compositeProfile=0", true);
}

TEST(PictureScenes, TheCleanAndStrongPresetsHoldAgainstTheReference) {
  drawWithSettings(
      "Clean",
      " --tuning ditherSensitivity=0.75,ditherBlend=0.7,gradientRepair=0.7,colorExpansion=0.6,"
      "materialDetail=0.45,deposterize=0.7,edgeProtection=1.35,spriteHD=0.7,checkerSensitivity=0.75,"
      "dotStippleSensitivity=0.75,lineSensitivity=0.75,loosePatternTolerance=0.75,rampCoherence=0.75,"
      "confidenceGain=0.75,confidenceKnee=1,maxDitherBlend=0.75,busyArtworkRejection=0.75",
      true);
  drawWithSettings(
      "Strong",
      " --tuning ditherSensitivity=1.65,ditherBlend=1.55,gradientRepair=1.8,colorExpansion=1.55,"
      "materialDetail=1.35,deposterize=1.65,edgeProtection=0.9,spriteHD=1.45,checkerSensitivity=1.35,"
      "dotStippleSensitivity=1.35,lineSensitivity=1.35,loosePatternTolerance=1.35,rampCoherence=1.35,"
      "confidenceGain=1.35,confidenceKnee=1,maxDitherBlend=1.35,busyArtworkRejection=1.35",
      true);
}

// The 32X picture shares plane B's bucket but must not blend across its
// border with VDP pixels: a self-made 48 x 32 frame, the left half a 32X
// gradient, the right half a plane-B checkerboard of two greens.
TEST(PictureScenes, The32xBorderKeepsBothSidesApart) {
  zudarodi::test::TempDir dir;
  Frame f;
  f.width = 48;
  f.height = 32;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      if (x < 24) {
        f.color.push_back(0xFF000000u | 200u << 16 | uint32_t(100 + 3 * x) << 8 | 40u);
        f.rich.push_back(0x400u);
      } else {
        const uint32_t index = 1 + ((x + y) & 1);
        f.color.push_back(index == 1 ? 0xFF246D24u : 0xFF499224u);
        f.rich.push_back(1u | index << 12 | uint32_t((x & 7) | (y & 7) << 4) << 16 | 1u << 24);
      }
    }
  const Drawn d = drawEverywhere(f, dir.path());
  for (const Picture* p : {&d.detail, &d.fallback}) {
    SCOPED_TRACE(p == &d.detail ? "detail" : "fallback");
    // The last 32X column holds its own colours: no green crosses over.
    // The first VDP column takes no 32X colour and keeps its own raw chroma
    // (red and blue against green) whatever its luma became.
    for (int y = 0; y < p->height; ++y)
      for (int x = kScale * 23; x < kScale * 25; ++x) {
        const Rgb o = p->at(x, y);
        if (x < kScale * 24) {
          EXPECT_TRUE(o.r == 200 && o.b == 40 && o.g >= 100 + 3 * 22 && o.g <= 100 + 3 * 23)
              << x << ", " << y << ": " << o.r << " " << o.g << " " << o.b;
        } else {
          const Rgb raw = f.colour(x / kScale, y / kScale);
          EXPECT_TRUE(o.r <= 0x49 && std::abs((o.r - o.g) - (raw.r - raw.g)) <= 2 &&
                      std::abs((o.b - o.g) - (raw.b - raw.g)) <= 2)
              << x << ", " << y << ": " << o.r << " " << o.g << " " << o.b;
        }
      }
    EXPECT_EQ(outsideRawHull(*p, f, 1, p == &d.detail ? 0 : kFallbackSlack, 24), "");
  }
}

}  // namespace
