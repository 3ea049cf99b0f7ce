/*
 * Tests the render probe at two levels. Option parsing, output splitting and planes-folder reading
 * are called in process, while drawing is tested by building a shell command, often several draws
 * joined by --next, and running it as a child process. What the child leaves behind, such as PPM
 * pictures, fixture folders, dumped targets and its printed text, is then read back and compared.
 * Order matters in two places: a fixture has to be written by an earlier draw before a later one
 * can load it, and the dedither environment variable has to be set before the child starts,
 * because the child inherits it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_inputs.h"
#include "tests/support/ppm_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/testdata.h"
#include "tools/render-probe/planes_folder.h"
#include "tools/render-probe/probe_options.h"

namespace {

// Accepted command lines are checked field by field, including fields no argument named, which
// pins the defaults. Refused ones come from tables whose rows are a near-valid command line with
// something missing, surplus or malformed. The same optional and error string are reused
// throughout, so each accepted parse is asserted before it is dereferenced.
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
  // No --renderer was given above, so this pins OpenGL as the default.
  EXPECT_EQ(o->renderer, render_probe::Renderer::OpenGL);
  o = render_probe::parseOptions({"--rom", "a", "--frames", "1", "--out", "o", "--renderer", "vulkan"},
                                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->renderer, render_probe::Renderer::Vulkan);

  o = render_probe::parseOptions({"--fixture", "dir", "--out", "o", "--fixture-out", "f", "--dump-targets",
                                  "d", "--check-reference", "--tuning",
                                  "compositeLuma=1,compositeProfile=3,compositeCustomChromaMHz=0.9,"
                                  "algorithmStrength=2.5,reconstructionMix=0,detectorMethod=4"},
                                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->fixture, "dir");
  EXPECT_EQ(o->fixtureOut, "f");
  EXPECT_EQ(o->dumpTargets, "d");
  EXPECT_TRUE(o->checkReference);
  EXPECT_EQ(o->tuning.compositeLuma, 1.0f);
  EXPECT_EQ(o->tuning.compositeProfile, 3);
  EXPECT_EQ(o->tuning.compositeCustomChromaMHz, 0.9f);
  EXPECT_EQ(o->tuning.ditherSensitivity, 1.0f) << "the rest at the interface's defaults";
  EXPECT_EQ(o->controls.algorithmStrength, 2.5f);
  // reconstructionMix is a switch although --tuning takes numbers for it: the 0 given above has to
  // read as false.
  EXPECT_FALSE(o->controls.reconstructionMix);
  EXPECT_EQ(o->controls.detectorMethod, 4);
  // detectorThreshold was not named in --tuning, so it has to keep its default while its
  // neighbours change.
  EXPECT_EQ(o->controls.detectorThreshold, 0.35f);

  o = render_probe::parseOptions({"--planes", "p", "--out", "o", "--shader", "zozure_didaru"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->planes, "p");
  // The flag has to be off unless asked for; the parse below adds --fallback and expects the
  // opposite.
  EXPECT_FALSE(o->fallback);
  o = render_probe::parseOptions({"--planes", "p", "--out", "o", "--fallback"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->fallback);

  const std::vector<std::vector<std::string>> bad = {
      {"--rom", "a", "--frames", "3"},
      {"--planes", "p", "--rom", "a", "--frames", "3", "--out", "o"},
      {"--planes", "p", "--frames", "3", "--out", "o"},
      {"--planes", "p", "--fixture", "d", "--out", "o"},
      {"--planes", "p"},
      {"--rom", "a", "--frames", "3", "--fixture", "d", "--out", "o"},
      {"--fixture", "d", "--frames", "3", "--out", "o"},
      {"--fixture", "d", "--out", "o", "--tuning", "sharpness=1"},
      {"--fixture", "d", "--out", "o", "--tuning", "compositeLuma"},
      {"--fixture", "d", "--out", "o", "--tuning", "compositeProfile=1.5"},
      {"--fixture", "d", "--out", "o", "--tuning", "applySprites=yes"},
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
    // Cleared for every row, so that a message left by an earlier refusal cannot stand in for a
    // missing one.
    error.clear();
    // The failure message shows only the row's last argument, which is not always the one refused:
    // the row with frame count 0 prints "o".
    EXPECT_FALSE(render_probe::parseOptions(args, error)) << args.back();
    EXPECT_FALSE(error.empty());
  }

  // --next: each part a draw of its own; only the same ROM and frame count
  // share a frame.
  auto draws = render_probe::parseDraws(
      {"--rom",    "a", "--frames", "3", "--out",      "o",         "--next", "--rom", "a",
       "--frames", "3", "--out",    "p", "--renderer", "vulkan",    "--next", "--rom", "a",
       "--frames", "4", "--out",    "q", "--next",     "--fixture", "d",      "--out", "r"},
      error);
  ASSERT_TRUE(draws) << error;
  // Checked with an assertion because the elements are indexed right after it.
  ASSERT_EQ(draws->size(), 4u);
  EXPECT_EQ((*draws)[1].out, "p");
  EXPECT_EQ((*draws)[0].renderer, render_probe::Renderer::OpenGL);
  EXPECT_EQ((*draws)[1].renderer, render_probe::Renderer::Vulkan);
  // Draws 0 and 1 differ in output and renderer but not in ROM or frame count, so one run can
  // serve both. Draws 1 and 2 differ in frame count alone (3 against 4), and draw 3 reads a
  // fixture, so it has no ROM frame to share.
  EXPECT_TRUE(render_probe::sameRomFrame((*draws)[0], (*draws)[1]));
  EXPECT_FALSE(render_probe::sameRomFrame((*draws)[1], (*draws)[2]));
  EXPECT_FALSE(render_probe::sameRomFrame((*draws)[2], (*draws)[3]));
  draws = render_probe::parseDraws({"--rom", "a", "--frames", "3", "--out", "o"}, error);
  ASSERT_TRUE(draws) << error;
  EXPECT_EQ(draws->size(), 1u);
  const std::vector<std::pair<std::vector<std::string>, std::string>> badDraws = {
      {{"--rom", "a", "--frames", "3", "--out", "o", "--next"}, "draw 2: "},
      {{"--next", "--rom", "a", "--frames", "3", "--out", "o"}, "draw 1: "},
      {{"--rom", "a", "--frames", "3", "--out", "o", "--next", "--rom", "a", "--out", "p"}, "draw 2: "},
  };
  for (const auto& [args, prefix] : badDraws) {
    error.clear();
    EXPECT_FALSE(render_probe::parseDraws(args, error));
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // message begins with the prefix. Numbering starts at 1: a leading --next leaves draw 1 empty,
    // a trailing one leaves draw 2 empty.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  }
  EXPECT_FALSE(render_probe::parseDraws({"--rom", "a", "--frames", "3"}, error));
  EXPECT_EQ(error.find("draw "), std::string::npos) << "one draw is not numbered: " << error;

  // Each draw's output by its heading; a draw that never began has none.
  const std::vector<std::string> parts = render_probe::drawOutputs(
      "render-probe draw 1\na\nb\nrender-probe draw 2\nerror: c\nrender-probe draw 10\nd\n", 3);
  // Draw 3 never began, so its part is empty. The heading of draw 10 must neither be taken for
  // draw 1 nor be left inside the text of draw 2: it ends that text, and its own "d" lands in no
  // part because only three were asked for.
  EXPECT_EQ(parts, (std::vector<std::string>{"a\nb\n", "error: c\n", ""}));
}

// Adds whole-pixel access to the loaded picture, so that two pixels can be compared, or tested for
// black, as one number.
struct Ppm : zudarodi::test::PpmPicture {
  // Packs the three bytes as 0xRRGGBB, so bytes 16, 32, 48 give 0x102030 and black gives 0. The
  // position is not checked against the picture's size, which is why the callers assert width and
  // height before looping.
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
};

// Drops standard output and leaves standard error visible unless the caller redirects it. The
// result is the raw status of std::system, so compare it with 0 for success rather than with a
// particular exit code.
int run(const std::string& command) {
  return std::system((command + " > /dev/null").c_str());
}

// Takes the headless program's unscaled picture as the truth and demands exact equality from the
// probe, once at the default size and once in a window that leaves a border. No shader is
// requested, so a difference points at scaling, placement or orientation.
TEST(RenderProbe, NearestPictureIsTheHeadlessPictureScaledThreeTimes) {
  for (const char* name : {"roms/miniplanets.bin", "roms/sgdk-starfield-donut.bin"}) {
    ZUDARODI_REQUIRE_TESTDATA(rom, name);
    SCOPED_TRACE(name);
    zudarodi::test::TempDir dir;
    // Shared by both programs and both probe draws, so that all three pictures show frame 300. The
    // single quotes keep a path with spaces in one argument.
    const std::string romArg = " --rom '" + rom.string() + "' --frames 300";
    ASSERT_EQ(run(std::string(ZUDARODI_HEADLESS) + romArg + " --ppm '" + (dir / "h.ppm").string() + "'"), 0);
    // Both draws in one process: the second draws the frame the first ran to.
    ASSERT_EQ(run(std::string(ZUDARODI_RENDER_PROBE) + romArg + " --out '" + (dir / "p.ppm").string() +
                  "' --next" + romArg + " --size 1000x700 --out '" + (dir / "q.ppm").string() + "'"),
              0);
    Ppm h, p, q;
    ASSERT_TRUE(readPpm(dir / "h.ppm", h));
    ASSERT_TRUE(readPpm(dir / "p.ppm", p));
    ASSERT_TRUE(readPpm(dir / "q.ppm", q));
    // The loops below index pixels without bounds checks, so all six dimensions must be settled
    // first.
    ASSERT_EQ(h.width, 320);
    ASSERT_EQ(h.height, 224);
    ASSERT_EQ(p.width, 960);
    ASSERT_EQ(p.height, 672);
    ASSERT_EQ(q.width, 1000);
    ASSERT_EQ(q.height, 700);
    // Guards against a vacuous pass, since two black pictures would agree everywhere. It counts
    // output pixels, so each lit source pixel adds nine, and passing 1000 takes at least 112 lit
    // source pixels.
    size_t lit = 0;
    for (int y = 0; y < 672; ++y)
      for (int x = 0; x < 960; ++x) {
        // Integer division maps each 3 x 3 block to one source pixel: columns 957 to 959 all read
        // source column 319.
        ASSERT_EQ(p.at(x, y), h.at(x / 3, y / 3)) << x << "," << y;
        lit += h.at(x / 3, y / 3) != 0;
      }
    EXPECT_GT(lit, 1000u) << "the frame shows something";
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 1000; ++x) {
        // The picture stays at 960 x 672 inside 1000 x 700 and is centred, leaving (1000 - 960) /
        // 2 = 20 columns and (700 - 672) / 2 = 14 rows on each side. Column 20 therefore shows
        // source column 0 and column 979 shows source column 319.
        const bool inside = x >= 20 && x < 980 && y >= 14 && y < 686;
        // The border has to be exactly black. The condition is evaluated first, so the source
        // picture is not indexed with a negative or too large position.
        ASSERT_EQ(q.at(x, y), inside ? h.at((x - 20) / 3, (y - 14) / 3) : 0u) << x << "," << y;
      }
  }
}

// Runs the probe with its output shown, so that the test command sees any
// validation-layer error of the Vulkan runs.
int runShown(const std::string& command) {
  // Like run(), but nothing is redirected. The tests below that need to search the output use
  // runCaptured() instead.
  return std::system(command.c_str());
}

// The same frame through both renderers: the orientation and bindings of each
// backend's chain must give the same picture.
TEST(RenderProbe, VulkanAgreesWithOpenGL) {
  for (const char* name : {"roms/miniplanets.bin", "roms/sgdk-starfield-donut.bin"}) {
    ZUDARODI_REQUIRE_TESTDATA(rom, name);
    // The presentation shader's tolerance: within 2/255 on 99.5 % of the
    // channels, the rest reported.
    struct Case {
      // Starts with a space because it is appended directly to the frame count.
      const char* args;
      // The largest channel difference, in steps of 1/255, that does not count as beyond.
      int tolerance;
      double share;  // of the channels within it
    } cases[] = {{" --shader none", 0, 1.0},
                 {" --shader none --scaling fit --size 1000x700 --bilinear", 0, 1.0},
                 {" --shader zozure_didaru", 2, 0.995},
                 {" --shader zozure_didaru --size 1000x700", 2, 0.995},
                 {" --shader hybrid", 2, 1.0},
                 {" --shader hybrid --split 0.5", 2, 1.0}};
    // Every draw of the ROM in one process, which runs it once.
    zudarodi::test::TempDir dir;
    // Collects an OpenGL and a Vulkan draw for every case, twelve in all, joined by --next. The
    // case index goes into the file names, which is how the second loop finds each pair again.
    std::string draws;
    for (size_t k = 0; k < std::size(cases); ++k) {
      const std::string common = " --rom '" + rom.string() + "' --frames 300" + cases[k].args;
      const std::string n = std::to_string(k);
      draws += (k ? " --next" : "") + common + " --renderer opengl --out '" +
               (dir / ("gl" + n + ".ppm")).string() + "' --next" + common + " --renderer vulkan --out '" +
               (dir / ("vk" + n + ".ppm")).string() + "'";
    }
    // All pictures come from this one process, so a failure here ends the test before any of them
    // is read.
    ASSERT_EQ(runShown(std::string(ZUDARODI_RENDER_PROBE) + draws), 0) << name;
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(std::string(name) + c.args);
      Ppm gl, vk;
      ASSERT_TRUE(readPpm(dir / ("gl" + std::to_string(k) + ".ppm"), gl));
      ASSERT_TRUE(readPpm(dir / ("vk" + std::to_string(k) + ".ppm"), vk));
      // Equal sizes are required before the loop below, which runs over the OpenGL channels and
      // indexes the Vulkan ones with the same position.
      ASSERT_EQ(vk.width, gl.width);
      ASSERT_EQ(vk.height, gl.height);
      // Only the count beyond the tolerance decides the result. The worst and the differing count
      // are kept for the failure message, to tell a few large errors from many small ones.
      int worst = 0;
      size_t differing = 0, beyond = 0;
      for (size_t i = 0; i < gl.rgb.size(); ++i) {
        const int d = std::abs(int(gl.rgb[i]) - int(vk.rgb[i]));
        worst = std::max(worst, d);
        differing += d != 0;
        beyond += d > c.tolerance;
      }
      // With a share of 1.0 the allowance is zero. With 0.995, a 960 x 672 picture has 1,935,360
      // channels, so up to 9,676 of them may lie beyond the tolerance.
      EXPECT_LE(double(beyond), double(gl.rgb.size()) * (1.0 - c.share))
          << beyond << " channels beyond " << c.tolerance << " (worst " << worst << "), " << differing
          << " differ";
    }
  }
}

// A failed draw has to show in the exit status and must not leave an output file that could be
// mistaken for a result. The expected complaint on standard error is silenced.
TEST(RenderProbe, RefusesAMissingRom) {
  zudarodi::test::TempDir dir;
  EXPECT_NE(run(std::string(ZUDARODI_RENDER_PROBE) + " --rom '" + (dir / "none.bin").string() +
                "' --frames 1 --out '" + (dir / "o.ppm").string() + "' 2>/dev/null"),
            0);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.ppm"));
}

}  // namespace

namespace {

// Reads in binary mode, so that no byte is translated. A file that cannot be opened gives an empty
// vector rather than an error.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a probe command, its output captured in a file of this process's
// own: the shards of this program run side by side.
int runCaptured(const std::string& command, std::string& output) {
  const std::string path = testing::TempDir() + "probe_output_" + std::to_string(getpid()) + ".txt";
  // Standard output goes to the file first and standard error is then pointed at the same place,
  // so the text holds both. Reversing the two redirections would leave the errors on the terminal.
  const int status = std::system((command + " > '" + path + "' 2>&1").c_str());
  std::ifstream in(path);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The text is already in memory, so the file can go. The next call in this process uses the same
  // path again.
  std::remove(path.c_str());
  return status;
}

}  // namespace

// A frame captured as a prototype fixture is drawn back through the
// prepared-plane seam to the same picture on each renderer, and re-captured
// byte for byte; both renderers give the same targets for it; the CPU
// reference holds for every pass.
TEST(RenderProbe, FixturesEndToEndAndTheReferenceOnBothRenderers) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  zudarodi::test::TempDir dir;
  // The probe is started through std::system and inherits this process's environment, so the
  // setting reaches every run up to the matching unsetenv.
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  const std::string probe = std::string(ZUDARODI_RENDER_PROBE) + " --shader zozure_didaru";
  const std::string fromRom = probe + " --rom '" + rom.string() + "' --frames 300";
  // Folder A does not exist yet: the first run below writes it, and every command built from this
  // string depends on that run.
  const std::string fromFixture = probe + " --fixture '" + (dir / "A").string() + "'";
  std::string out;
  // This run does three jobs: it writes fixture A, the OpenGL picture the redraw is compared with,
  // and the reference results searched for below.
  ASSERT_EQ(runCaptured(fromRom + " --renderer opengl --fixture-out '" + (dir / "A").string() + "' --out '" +
                            (dir / "gl.ppm").string() + "' --check-reference",
                        out),
            0)
      << out;
  EXPECT_NE(out.find("Wrote ZozureDidaru prototype fixture: "), std::string::npos) << out;
  for (const char* target : {"dedither", "blur", "route_map", "edges"})
    EXPECT_NE(out.find(std::string("reference target=") + target + " texels="), std::string::npos) << out;
  for (const char* target : {"metrics", "detail", "final"})
    EXPECT_NE(out.find(std::string("reference target=") + target + " texels="), std::string::npos) << out;
  // Draws the same frame directly on Vulkan, giving the second renderer its own picture to be
  // compared with. The call replaces the text in out, so the searches above had to come first.
  ASSERT_EQ(
      runCaptured(fromRom + " --renderer vulkan --out '" + (dir / "vk.ppm").string() + "' --check-reference",
                  out),
      0)
      << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
  // Drawn back on each renderer: the direct draw's picture.
  for (const char* renderer : {"opengl", "vulkan"}) {
    SCOPED_TRACE(renderer);
    const std::string name = std::string(renderer) + "_fixture";
    // Only the OpenGL run captures the fixture again, into B, since Vulkan refuses --fixture-out,
    // as the end of this test checks. Both runs dump their targets into a folder of their own for
    // the comparison across renderers.
    ASSERT_EQ(runCaptured(fromFixture + " --renderer " + renderer + " --dump-targets '" +
                              (dir / name).string() + "' --out '" + (dir / (name + ".ppm")).string() + "'" +
                              (renderer[0] == 'o' ? " --fixture-out '" + (dir / "B").string() + "'" : ""),
                          out),
              0)
        << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    // Byte equality is fair here because each redraw is compared with the same renderer's direct
    // draw. Comparisons between the renderers further down allow a tolerance for colours.
    EXPECT_EQ(fileBytes(dir / (name + ".ppm")), fileBytes(dir / (renderer[0] == 'o' ? "gl.ppm" : "vk.ppm")));
  }
  for (const char* file : {"source.rgba", "rich.rgba", "artwork.mask"})
    EXPECT_EQ(fileBytes(dir / "B" / file), fileBytes(dir / "A" / file)) << file;
  // The same fixture through both renderers: edge decisions and route flags
  // the same, colours within 2/255, the dedither target within 1e-3.
  const std::vector<uint8_t> listing = fileBytes(dir / "opengl_fixture" / "targets.txt");
  // The listings are compared with each other first and then with the literal text, so both
  // renderers are held to the same names, sizes, formats and order. The edges target is 321 wide,
  // one column more than the 320 of the frame.
  EXPECT_EQ(listing, fileBytes(dir / "vulkan_fixture" / "targets.txt"));
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "dedither.f32 320 224 1 rgba32f\nblur.rgba 960 672 1 rgba8\nroute_map.rgba 320 224 1 rgba8\n"
            "edges.rgba 321 224 1 rgba8\nmetrics.f32 320 224 4 rgba32f\ndetail.rgba 960 672 1 rgba8\n");
  EXPECT_EQ(fileBytes(dir / "opengl_fixture" / "edges.rgba"),
            fileBytes(dir / "vulkan_fixture" / "edges.rgba"));
  for (const char* file : {"blur.rgba", "route_map.rgba", "detail.rgba"}) {
    const auto gl = fileBytes(dir / "opengl_fixture" / file), vk = fileBytes(dir / "vulkan_fixture" / file);
    // The loop indexes both files by the first one's length, so a shorter second file has to stop
    // the test here.
    ASSERT_EQ(gl.size(), vk.size()) << file;
    int worst = 0;
    for (size_t i = 0; i < gl.size(); ++i) {
      // Every fourth byte of the route map holds flags, not a colour, so a difference of even 1
      // would mean another decision. Byte 7, for instance, is the flag byte of texel 1, and is
      // held to equality before the colour tolerance applies.
      if (std::string(file) == "route_map.rgba" && i % 4 == 3) {
        ASSERT_EQ(gl[i], vk[i]) << "route flags at texel " << i / 4;
      }
      worst = std::max(worst, std::abs(int(gl[i]) - int(vk[i])));
    }
    EXPECT_LE(worst, 2) << file;
  }
  const auto glFloats = fileBytes(dir / "opengl_fixture" / "dedither.f32");
  const auto vkFloats = fileBytes(dir / "vulkan_fixture" / "dedither.f32");
  ASSERT_EQ(glFloats.size(), vkFloats.size());
  // Walks the raw bytes one 32-bit float at a time; memcpy reads them without assuming that the
  // byte buffer is aligned for floats. The values are scaled by 255 first, so the bound of 1e-3 is
  // in colour levels, about 4e-6 in the stored units. The index printed on failure counts floats,
  // four to a texel.
  for (size_t i = 0; i < glFloats.size(); i += 4) {
    float a, b;
    std::memcpy(&a, &glFloats[i], 4);
    std::memcpy(&b, &vkFloats[i], 4);
    ASSERT_NEAR(a * 255.0f, b * 255.0f, 1e-3f) << "dedither float " << i / 4;
  }
  unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
  // Vulkan keeps the base renderer's refusal of fixtures.
  EXPECT_NE(runCaptured(fromFixture + " --renderer vulkan --fixture-out '" + (dir / "C").string() +
                            "' --out '" + (dir / "c.ppm").string() + "'",
                        out),
            0);
  EXPECT_NE(out.find("refused"), std::string::npos) << out;
  // A refusal has to come before anything is written, so not even an empty folder may remain.
  EXPECT_FALSE(std::filesystem::exists(dir / "C"));
}

// --fallback draws the chain a renderer takes without the detail program:
// the reference check holds reconstruct and the fallback pass, in place of
// the detail pass, on both renderers.
TEST(RenderProbe, FallbackDrawsTheChainWithoutTheDetailProgram) {
  // Tells the two chains apart by the reference lines each draw prints. The pictures are not
  // compared, which is why all four draws may write to the same p.ppm.
  zudarodi::test::TempDir dir;
  const std::string rom = std::string(ZUDARODI_SCENE_ROM_DIR) + "/render_probe_scene_mesh.bin";
  // Each renderer with and without --fallback: four draws of one frame in
  // one process, each draw's output checked alone.
  std::string command = ZUDARODI_RENDER_PROBE;
  // The order fixes how the output is read back: OpenGL, OpenGL fallback, Vulkan, Vulkan fallback.
  // The command equals the bare program path only before the first draw is added, and that is the
  // one draw without --next.
  for (const char* renderer : {"opengl", "vulkan"})
    for (const char* chain : {"", " --fallback"})
      command += std::string(command == ZUDARODI_RENDER_PROBE ? "" : " --next") +
                 " --shader zozure_didaru --rom '" + rom + "' --frames 3 --check-reference --renderer " +
                 renderer + " --out '" + (dir / "p.ppm").string() + "'" + chain;
  std::string out;
  ASSERT_EQ(runCaptured(command, out), 0) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
  const std::vector<std::string> parts = render_probe::drawOutputs(out, 4);
  for (int renderer = 0; renderer < 2; ++renderer) {
    SCOPED_TRACE(renderer ? "vulkan" : "opengl");
    // Two draws per renderer, detail first, so Vulkan's parts are 2 and 3.
    const std::string& detail = parts[size_t(renderer * 2)];
    const std::string& fallback = parts[size_t(renderer * 2 + 1)];
    EXPECT_NE(detail.find("reference target=detail texels="), std::string::npos) << detail;
    // The absence matters as much as the presence: a detail chain that also ran reconstruct would
    // be doing the work of the fallback.
    EXPECT_EQ(detail.find("reference target=reconstruct"), std::string::npos) << detail;
    // The fallback pass reports under the target name "detail" as well, so that line alone proves
    // nothing. The "(fallback)" mark and the reconstruct line are what identify the chain.
    EXPECT_NE(fallback.find("reference target=detail texels="), std::string::npos) << fallback;
    EXPECT_NE(fallback.find("(fallback)"), std::string::npos) << fallback;
    EXPECT_NE(fallback.find("reference target=reconstruct texels="), std::string::npos) << fallback;
  }
}

// Frames from the console, captured as fixtures at fixed frames: the
// self-made scenes of the CPU analyses (a plane-A mesh, one-column stripes,
// a motif beside a line dither) and homebrew ROMs (wobble's see-through
// panel among them) hold against the reference in every pass, the detail
// pass's masks and transparency included, with dedither and the artwork
// guard on: drawn on OpenGL from the ROM, on Vulkan from the fixture.
TEST(RenderProbe, ConsoleFramesHoldAgainstTheReferenceOnBothRenderers) {
  // A ROM and the frame at which it is captured: 3 for the self-made scenes, 300 for the homebrew
  // ROMs.
  struct Source {
    std::string rom;
    int frames;
  };
  std::vector<Source> sources;
  for (const char* scene : {"mesh", "stripes", "motif"})
    sources.push_back({std::string(ZUDARODI_SCENE_ROM_DIR) + "/render_probe_scene_" + scene + ".bin", 3});
  for (const char* name :
       {"roms/miniplanets.bin", "roms/wobble.bin", "roms/sgdk-hilight-shadow.bin", "roms/projectmd.bin"}) {
    ZUDARODI_REQUIRE_TESTDATA(rom, name);
    sources.push_back({rom.string(), 300});
  }
  setenv("GENESIS_ZOZUREDIDARU_DEDITHER", "1", 1);
  for (const Source& source : sources) {
    SCOPED_TRACE(source.rom);
    zudarodi::test::TempDir dir;
    // Scale 2 keeps the reference's own work small.
    const std::string draw = " --shader zozure_didaru --size 640x448 --check-reference";
    // The options are also kept apart from the program path, because the draw after --next repeats
    // them without naming the program again. 640 x 448 is twice 320 x 224.
    const std::string probe = ZUDARODI_RENDER_PROBE + draw;
    // One process: the Vulkan draw reads the fixture the OpenGL draw wrote.
    std::string out;
    // The draws run in order within the process, so folder f is complete when the second one opens
    // it. The Vulkan draw gets no ROM, and thus works from exactly the planes the OpenGL draw
    // captured.
    ASSERT_EQ(runCaptured(probe + " --renderer opengl --rom '" + source.rom + "' --frames " +
                              std::to_string(source.frames) + " --fixture-out '" + (dir / "f").string() +
                              "' --out '" + (dir / "gl.ppm").string() + "' --next" + draw +
                              " --renderer vulkan --fixture '" + (dir / "f").string() + "' --out '" +
                              (dir / "vk.ppm").string() + "'",
                          out),
              0)
        << out;
    // Split by draw, so that a line printed by the OpenGL draw cannot satisfy the check on the
    // Vulkan one.
    const std::vector<std::string> parts = render_probe::drawOutputs(out, 2);
    for (const char* target : {"metrics", "detail", "final"})
      EXPECT_NE(parts[0].find(std::string("reference target=") + target + " texels="), std::string::npos)
          << parts[0];
    EXPECT_NE(parts[1].find("reference target=final texels="), std::string::npos) << parts[1];
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
  }
  unsetenv("GENESIS_ZOZUREDIDARU_DEDITHER");
}

// The composite picture of mode none, with --tuning, holds against the
// reference on both renderers.
TEST(RenderProbe, CompositeTuningChecksAgainstTheReference) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  zudarodi::test::TempDir dir;
  // Both renderers in one process, from one run of the ROM.
  std::string command = ZUDARODI_RENDER_PROBE;
  // The first letter separates the renderers: "opengl" opens the command and "vulkan" follows
  // after --next. Both write the same picture file, since only the printed reference lines are
  // examined.
  for (const char* renderer : {"opengl", "vulkan"})
    command += std::string(*renderer == 'o' ? "" : " --next") + " --rom '" + rom.string() +
               "' --frames 60 --shader none --renderer " + renderer +
               " --tuning compositeLuma=1,compositeChroma=1,compositeCross=1,compositeProfile=0"
               " --check-reference --out '" +
               (dir / "composite.ppm").string() + "'";
  std::string out;
  ASSERT_EQ(runCaptured(command, out), 0) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
  const std::vector<std::string> parts = render_probe::drawOutputs(out, 2);
  for (const std::string& part : parts) {
    // 71680 is 320 x 224, so both targets are expected to be checked at the frame's own
    // resolution. The space after the number ends the match there; without it 716800 would pass
    // too.
    EXPECT_NE(part.find("reference target=blur texels=71680 "), std::string::npos) << part;
    EXPECT_NE(part.find("reference target=final texels=71680 "), std::string::npos) << part;
  }
}

namespace {

// A planes folder of 4 x 2 pixels written file by file; each case of the
// table below spoils one thing.
struct PlanesFiles {
  // The comma after the framebuffer object is not strict JSON, and the reader is expected to
  // accept it. The size here has to fit the eight words in each plane below.
  std::string json =
      "{\n  \"format\": \"zudarodi.zozuredidaru_sample.v1\",\n"
      "  \"framebuffer\": {\"width\": 4, \"height\": 2, \"pixelFormat\": \"argb8888\"},\n}\n";
  // Eight different words in row order, so a shifted or swapped pixel shows up when the plane is
  // compared.
  std::vector<uint32_t> color = {0xFF102030, 1, 2, 3, 4, 5, 6, 7};
  // Chosen to reach each rule of the derived layer byte, in the order the read test expects. 0x231
  // has palette 2 and source 1, giving 2 x 8 + 1 = 0x11; 0x006 has source 2 with priority, giving
  // 2 + 4 = 6; 0x303 gives 3 x 8 + 3 = 0x1B. 0x400 is the 32X word and 0 the empty one. The word 8
  // gives 0, showing that a word which is not zero but has no palette, source or priority does not
  // become 64.
  std::vector<uint32_t> rich = {0x00000231, 0x00000006, 0x00000400, 0, 8, 0x00000107, 0x00000303, 0x00000301};
  std::vector<uint8_t> snapshots;  // empty: no file

  // May be called again on the same folder: existing files are overwritten, but none is removed. A
  // file put there by other means, such as layer.u8, or a snapshot file from an earlier write,
  // therefore stays.
  void write(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    auto put = [&](const char* name, const void* data, size_t size) {
      std::ofstream(dir / name, std::ios::binary)
          .write(static_cast<const char*>(data), std::streamsize(size));
    };
    put("sample.json", json.data(), json.size());
    put("framebuffer.argb", color.data(), color.size() * 4);
    put("metadata.u32", rich.data(), rich.size() * 4);
    // An empty vector means the optional file is absent, which is a different case from a file of
    // no bytes.
    if (!snapshots.empty()) put("pattern_snapshots.bin", snapshots.data(), snapshots.size());
  }
};

// Builds a 12-byte header followed by count records. recordSize changes only what the header
// claims; the records written are 68 bytes whatever it says, which lets a test make the two
// disagree. The header's count has its upper two bytes fixed at zero, so count has to stay below
// 65536. snapshotFile(2) gives 12 + 2 x 68 = 148 bytes.
std::vector<uint8_t> snapshotFile(uint32_t count, uint16_t recordSize = 68) {
  std::vector<uint8_t> b = {'T',
                            'V',
                            'P',
                            'S',
                            1,
                            0,
                            uint8_t(recordSize),
                            uint8_t(recordSize >> 8),
                            uint8_t(count),
                            uint8_t(count >> 8),
                            0,
                            0};
  for (uint32_t k = 0; k < count; ++k) {
    // A record is a 4-byte head and 64 bytes of data. Set here are the low byte of the identity,
    // counting from 1, the height 8 and the first data byte; the rest stays zero.
    std::vector<uint8_t> r(68, 0);
    r[0] = uint8_t(k + 1);
    r[2] = 8;
    r[4] = 0x12;
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// Starts from the smallest valid folder plus snapshots, then adds a layer plane, then stretches
// sample.json. The folder is kept between the steps, so each one builds on the files of the last.
TEST(RenderProbePlanes, ReadsAFolderWithItsDefaults) {
  zudarodi::test::TempDir dir;
  PlanesFiles files;
  files.snapshots = snapshotFile(2);
  files.write(dir.path());
  render_probe::PlanesFolder p;
  std::string error;
  ASSERT_TRUE(render_probe::readPlanesFolder(dir.path(), p, error)) << error;
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.color, files.color);
  EXPECT_EQ(p.rich, files.rich);
  // Layer bytes from the rich words: palette x 8 + source (+ 4 priority),
  // 33 for a 32X word, 64 for a zero word.
  EXPECT_EQ(p.layer, (std::vector<uint8_t>{0x11, 0x06, 33, 64, 0x00, 0x0F, 0x1B, 0x19}));
  // Optional planes without a file come back empty rather than filled with zeros, so a caller can
  // tell that they were not given.
  EXPECT_TRUE(p.underColor.empty() && p.underMeta.empty() && p.candidate.empty() && p.keys.empty());
  ASSERT_EQ(p.snapshots.size(), 2u);
  // The second record is the one checked, because reading it correctly also proves the step of 68
  // bytes from one record to the next.
  EXPECT_EQ(p.snapshots[1].identity, 2);
  EXPECT_EQ(p.snapshots[1].height, 8);
  EXPECT_EQ(p.snapshots[1].data[0], 0x12);

  // A given layer plane is taken as it is.
  const std::vector<uint8_t> layer = {1, 2, 3, 4, 5, 6, 7, 8};
  // The stream is a temporary, closed at the end of this statement, so its bytes are on disk
  // before the folder is read again.
  std::ofstream(dir / "layer.u8", std::ios::binary).write(reinterpret_cast<const char*>(layer.data()), 8);
  ASSERT_TRUE(render_probe::readPlanesFolder(dir.path(), p, error)) << error;
  EXPECT_EQ(p.layer, layer);

  // The framebuffer line may run long (it is read without backtracking),
  // and a long line before it is passed over.
  files.json = "{\n  \"notes\": \"" + std::string(200000, 'n') +
               "\",\n  \"framebuffer\": {\"width\": 4, \"height\": 2, \"pixelFormat\": \"" +
               std::string(200000, 'a') + "\"},\n}\n";
  files.write(dir.path());
  // Clears the size left by the earlier reads; otherwise 4 x 2 could be left over instead of
  // parsed from the long line.
  p = {};
  ASSERT_TRUE(render_probe::readPlanesFolder(dir.path(), p, error)) << error;
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
}

// Each row starts from a folder that is valid as written and damages one thing, and the reader has
// to refuse it with a reason. After the table come inputs that are not ordinary files, and last
// the probe program itself on a damaged folder.
TEST(RenderProbePlanes, RefusesMalformedFolders) {
  struct Case {
    const char* name;
    // Called once the valid files are on disk. It either changes the file set and writes it again,
    // or acts on the folder directly. The lambdas capture nothing, which is what lets them convert
    // to this plain function pointer.
    void (*spoil)(PlanesFiles&, const std::filesystem::path&);
  };
  const Case cases[] = {
      {"no sample.json",
       [](PlanesFiles&, const std::filesystem::path& d) { std::filesystem::remove(d / "sample.json"); }},
      {"no framebuffer line",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         f.json = "{\n  \"width\": 4,\n}\n";
         f.write(d);
       }},
      {"zero width",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         f.json = "{\n  \"framebuffer\": {\"width\": 0, \"height\": 2, \"pixelFormat\": \"argb8888\"},\n}\n";
         f.write(d);
       }},
      {"a size beyond 4096",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         f.json =
             "{\n  \"framebuffer\": {\"width\": 40000, \"height\": 2, \"pixelFormat\": \"argb8888\"},\n}\n";
         f.write(d);
       }},
      {"no framebuffer plane",
       [](PlanesFiles&, const std::filesystem::path& d) { std::filesystem::remove(d / "framebuffer.argb"); }},
      {"a short metadata plane",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         // Leaves 7 words, 28 bytes, where 4 x 2 pixels need 32.
         f.rich.pop_back();
         f.write(d);
       }},
      {"a short optional plane",
       [](PlanesFiles&, const std::filesystem::path& d) {
         // An optional plane may be missing, but once present it has to be complete. Three bytes
         // are not even one pixel.
         std::ofstream(d / "underlay.argb", std::ios::binary).write("abc", 3);
       }},
      {"a snapshot file of another magic",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         f.snapshots = snapshotFile(1);
         f.snapshots[0] = 'X';
         f.write(d);
       }},
      {"records of 64 bytes",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         // Only the header says 64; the record behind it still has 68 bytes.
         f.snapshots = snapshotFile(1, 64);
         f.write(d);
       }},
      {"a record missing",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         f.snapshots = snapshotFile(2);
         // The header still announces two records while the file now ends after the first, 80
         // bytes instead of 148.
         f.snapshots.resize(f.snapshots.size() - 68);
         f.write(d);
       }},
      {"six digits of width",
       [](PlanesFiles& f, const std::filesystem::path& d) {
         // As a number the width is still 4 and fits the planes, so the refusal has to come from
         // the count of digits. The odd pixel format is not the cause: the read test accepts an
         // arbitrary one.
         f.json = "{\n  \"framebuffer\": {\"width\": 000004, \"height\": 2, \"pixelFormat\": \"x\"},\n}\n";
         f.write(d);
       }},
  };
  for (const Case& c : cases) {
    zudarodi::test::TempDir dir;
    PlanesFiles files;
    // The valid folder has to exist first, since some rows remove or add a file rather than write
    // the set again.
    files.write(dir.path());
    c.spoil(files, dir.path());
    render_probe::PlanesFolder p;
    std::string error;
    EXPECT_FALSE(render_probe::readPlanesFolder(dir.path(), p, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }

  // Special and huge files, in each role, are refused at once without being
  // read: a FIFO would block, an endless stream or a sparse giant would
  // fill the memory.
  zudarodi::test::HostileInputs inputs(16u << 20, ".bin");
  for (const char* role : {"sample.json", "framebuffer.argb", "layer.u8", "pattern_snapshots.bin"}) {
    for (const zudarodi::test::HostileInput& input : inputs.all()) {
      zudarodi::test::TempDir dir;
      PlanesFiles files;
      files.write(dir.path());
      // Creating a symlink fails if the name is taken, so the file written above has to go first.
      // For layer.u8 and pattern_snapshots.bin there is none, and remove() then just returns
      // false.
      std::filesystem::remove(dir / role);
      std::filesystem::create_symlink(input.path, dir / role);
      const std::string name = std::string(role) + " as " + input.name;
      zudarodi::test::expectQuick(name, [&] {
        render_probe::PlanesFolder p;
        std::string error;
        EXPECT_FALSE(render_probe::readPlanesFolder(dir.path(), p, error)) << name;
        // The message has to name the file at fault, which also shows that the refusal came from
        // the replaced file and not from another part of the folder.
        EXPECT_NE(error.find(role), std::string::npos) << name << ": " << error;
      });
    }
  }

  // The probe ends with the reason and status 1, writing no picture.
  zudarodi::test::TempDir dir;
  PlanesFiles files;
  // The same damage as in the table's short metadata case, now seen through the program: the
  // reader's reason has to reach the printed text with the file name in it.
  files.rich.pop_back();
  files.write(dir.path());
  std::string out;
  EXPECT_NE(runCaptured(std::string(ZUDARODI_RENDER_PROBE) + " --planes '" + dir.path().string() +
                            "' --out '" + (dir / "o.ppm").string() + "'",
                        out),
            0);
  EXPECT_NE(out.find("error: "), std::string::npos) << out;
  EXPECT_NE(out.find("metadata.u32"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "o.ppm"));
}

}  // namespace
