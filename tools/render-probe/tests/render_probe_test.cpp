#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/testdata.h"
#include "tools/render-probe/probe_options.h"

namespace {

TEST(RenderProbeOptions, ParsesAndRefuses) {
  std::string error;
  auto o = render_probe::parseOptions(
      {"--rom", "a.bin", "--frames", "3", "--out", "o.ppm", "--size", "1000x700", "--shader", "zozure_didaru",
       "--scaling", "fit", "--aspect", "16:9", "--bilinear", "--debug-view", "14", "--split", "0.5"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->width, 1000);
  EXPECT_EQ(o->height, 700);
  EXPECT_EQ(o->shader, ShaderMode::ZozureDidaru);
  EXPECT_EQ(o->scaling, ScalingMode::Fit);
  EXPECT_EQ(o->aspect, AspectRatio::SixteenNine);
  EXPECT_TRUE(o->bilinear);
  EXPECT_EQ(o->debugView, 14);
  EXPECT_EQ(o->split, 0.5f);
  EXPECT_EQ(o->renderer, render_probe::Renderer::OpenGL);
  o = render_probe::parseOptions({"--rom", "a", "--frames", "1", "--out", "o", "--renderer", "vulkan"},
                                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->renderer, render_probe::Renderer::Vulkan);

  const std::vector<std::vector<std::string>> bad = {
      {"--rom", "a", "--frames", "3"},
      {"--rom", "a", "--frames", "0", "--out", "o"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--size", "960"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--size", "0x672"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--shader", "xbr"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--split"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--split", "half"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--frobnicate"},
      {"--rom", "a", "--frames", "3", "--out", "o", "--renderer", "metal"},
  };
  for (const auto& args : bad) {
    error.clear();
    EXPECT_FALSE(render_probe::parseOptions(args, error)) << args.back();
    EXPECT_FALSE(error.empty());
  }
}

struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
};

bool readPpm(const std::filesystem::path& path, Ppm& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  if (!(in >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255) return false;
  in.get();
  out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
  in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
  return bool(in);
}

int run(const std::string& command) {
  return std::system((command + " > /dev/null").c_str());
}

TEST(RenderProbe, NearestPictureIsTheHeadlessPictureScaledThreeTimes) {
  for (const char* name : {"roms/miniplanets.bin", "roms/sgdk-starfield-donut.bin"}) {
    ZUDARODI_REQUIRE_TESTDATA(rom, name);
    SCOPED_TRACE(name);
    zudarodi::test::TempDir dir;
    const std::string romArg = " --rom '" + rom.string() + "' --frames 300";
    ASSERT_EQ(run(std::string(ZUDARODI_HEADLESS) + romArg + " --ppm '" + (dir / "h.ppm").string() + "'"), 0);
    ASSERT_EQ(run(std::string(ZUDARODI_RENDER_PROBE) + romArg + " --out '" + (dir / "p.ppm").string() + "'"),
              0);
    ASSERT_EQ(run(std::string(ZUDARODI_RENDER_PROBE) + romArg + " --size 1000x700 --out '" +
                  (dir / "q.ppm").string() + "'"),
              0);
    Ppm h, p, q;
    ASSERT_TRUE(readPpm(dir / "h.ppm", h));
    ASSERT_TRUE(readPpm(dir / "p.ppm", p));
    ASSERT_TRUE(readPpm(dir / "q.ppm", q));
    ASSERT_EQ(h.width, 320);
    ASSERT_EQ(h.height, 224);
    ASSERT_EQ(p.width, 960);
    ASSERT_EQ(p.height, 672);
    ASSERT_EQ(q.width, 1000);
    ASSERT_EQ(q.height, 700);
    size_t lit = 0;
    for (int y = 0; y < 672; ++y)
      for (int x = 0; x < 960; ++x) {
        ASSERT_EQ(p.at(x, y), h.at(x / 3, y / 3)) << x << "," << y;
        lit += h.at(x / 3, y / 3) != 0;
      }
    EXPECT_GT(lit, 1000u) << "the frame shows something";
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 1000; ++x) {
        const bool inside = x >= 20 && x < 980 && y >= 14 && y < 686;
        ASSERT_EQ(q.at(x, y), inside ? h.at((x - 20) / 3, (y - 14) / 3) : 0u) << x << "," << y;
      }
  }
}

// Runs the probe with its output shown, so that the test command sees any
// validation-layer error of the Vulkan runs.
int runShown(const std::string& command) {
  return std::system(command.c_str());
}

// The same frame through both renderers: the orientation and bindings of each
// backend's chain must give the same picture.
TEST(RenderProbe, VulkanAgreesWithOpenGL) {
  for (const char* name : {"roms/miniplanets.bin", "roms/sgdk-starfield-donut.bin"}) {
    ZUDARODI_REQUIRE_TESTDATA(rom, name);
    struct Case {
      const char* args;
      int tolerance;
    } cases[] = {
        {" --shader none", 0},          {" --shader none --scaling fit --size 1000x700 --bilinear", 0},
        {" --shader zozure_didaru", 0}, {" --shader zozure_didaru --size 1000x700", 0},
        {" --shader hybrid", 2},        {" --shader hybrid --split 0.5", 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + c.args);
      zudarodi::test::TempDir dir;
      const std::string common =
          std::string(ZUDARODI_RENDER_PROBE) + " --rom '" + rom.string() + "' --frames 300" + c.args;
      ASSERT_EQ(run(common + " --renderer opengl --out '" + (dir / "gl.ppm").string() + "'"), 0);
      ASSERT_EQ(runShown(common + " --renderer vulkan --out '" + (dir / "vk.ppm").string() + "'"), 0);
      Ppm gl, vk;
      ASSERT_TRUE(readPpm(dir / "gl.ppm", gl));
      ASSERT_TRUE(readPpm(dir / "vk.ppm", vk));
      ASSERT_EQ(vk.width, gl.width);
      ASSERT_EQ(vk.height, gl.height);
      int worst = 0;
      size_t differing = 0;
      for (size_t i = 0; i < gl.rgb.size(); ++i) {
        const int d = std::abs(int(gl.rgb[i]) - int(vk.rgb[i]));
        worst = std::max(worst, d);
        differing += d != 0;
      }
      EXPECT_LE(worst, c.tolerance) << differing << " channels differ";
    }
  }
}

TEST(RenderProbe, RefusesAMissingRom) {
  zudarodi::test::TempDir dir;
  EXPECT_NE(run(std::string(ZUDARODI_RENDER_PROBE) + " --rom '" + (dir / "none.bin").string() +
                "' --frames 1 --out '" + (dir / "o.ppm").string() + "' 2>/dev/null"),
            0);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.ppm"));
}

}  // namespace
