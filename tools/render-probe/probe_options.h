#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_types.h"
#include "vision/zozure_didaru_tuning.h"

namespace render_probe {

enum class Renderer { OpenGL, Vulkan };

struct Options {
  Renderer renderer = Renderer::OpenGL;
  std::string rom;
  uint64_t frames = 0;
  std::string out;
  int width = 960;
  int height = 672;
  ShaderMode shader = ShaderMode::None;
  ScalingMode scaling = ScalingMode::Integer;
  AspectRatio aspect = AspectRatio::Auto;
  bool bilinear = false;
  int debugView = 0;
  float split = -1.0f;
  // A prototype fixture folder drawn through the prepared-plane seam in
  // place of a ROM's frame.
  std::string fixture;
  // A folder of frame planes (the problem-sample package's files) drawn
  // through the renderer's full upload in place of a ROM's frame.
  std::string planes;
  // A fixture of the drawn frame written there (OpenGL).
  std::string fixtureOut;
  // Every pass target of the frame written there, with "targets.txt".
  std::string dumpTargets;
  bool checkReference = false;
  // The chain a renderer takes without the detail program: reconstruct and
  // the fallback detail pass.
  bool fallback = false;
  // The interface's defaults with --tuning's values: the block is built
  // from them as the program builds it at start-up.
  ZozureDidaruTuning tuning;
  ZozureDidaruBlockControls controls;
};

inline constexpr const char* kUsage =
    "usage: zudarodi-render-probe (--rom FILE --frames N | --fixture DIR | --planes DIR) --out OUT.ppm\n"
    "                             [--size WxH]\n"
    "                             [--renderer opengl|vulkan] [--shader none|hybrid|zozure_didaru]\n"
    "                             [--scaling integer|fit|stretch] [--aspect auto|4:3|16:9|stretch] "
    "[--bilinear]\n"
    "                             [--debug-view N] [--split F] [--tuning NAME=VALUE,...] [--fixture-out "
    "DIR]\n"
    "                             [--dump-targets DIR] [--check-reference] [--fallback]\n"
    "  --tuning takes any ZozureDidaruTuning field by name (ditherSensitivity ... compositeCustomChromaMHz)\n"
    "  and algorithmMode, algorithmStrength, applySprites, reconstructionMix, detectorMethod,\n"
    "  detectorStrength, detectorThreshold; GENESIS_ZOZUREDIDARU_DEDITHER turns the dedither pass on.\n"
    "  --fallback draws ZozureDidaru as a renderer without the detail program does.\n"
    "  --planes reads sample.json (its \"framebuffer\" line), framebuffer.argb, metadata.u32 and, when\n"
    "  present, underlay.argb, underlay_metadata.u32, pattern_keys.u32, pattern_snapshots.bin, layer.u8\n"
    "  and transparent_metadata.u32.\n"
    "  --next starts another draw in the same process, with options of its own; a draw from the same\n"
    "  --rom and --frames as the draw before it draws that frame without running the ROM again; the\n"
    "  output of each draw follows a line \"render-probe draw N\".\n";

// Sets one --tuning value by name; false with a reason for an unknown name
// or a value that does not parse.
bool setTuningValue(const std::string& name, const std::string& value, Options& options, std::string& error);

// Parses argv[1..]; on failure returns nothing and sets error to one line.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

// argv[1..] cut at each --next, every part parsed as one draw; on failure
// returns nothing and sets error to one line naming the draw.
std::optional<std::vector<Options>> parseDraws(const std::vector<std::string>& args, std::string& error);

// With several draws, each draw's output follows a line of this and its
// number (from 1).
inline constexpr const char* kDrawHeading = "render-probe draw ";

// The output of each of a probe run's `count` draws, found by their
// headings; an empty part for a draw without one.
std::vector<std::string> drawOutputs(const std::string& output, int count);

// The draw after `before` draws the frame `before` drew from the same ROM.
bool sameRomFrame(const Options& before, const Options& after);

}  // namespace render_probe
