#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_types.h"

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
};

inline constexpr const char* kUsage =
    "usage: zudarodi-render-probe --rom FILE --frames N --out OUT.ppm [--size WxH] [--renderer "
    "opengl|vulkan]\n"
    "                             [--shader none|hybrid|zozure_didaru] [--scaling integer|fit|stretch]\n"
    "                             [--aspect auto|4:3|16:9|stretch] [--bilinear] [--debug-view N] [--split "
    "F]\n";

// Parses argv[1..]; on failure returns nothing and sets error to one line.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace render_probe
