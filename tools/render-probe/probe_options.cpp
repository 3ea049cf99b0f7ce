#include "tools/render-probe/probe_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace render_probe {

namespace {

template <typename T>
bool parseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  bool haveFrames = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--bilinear") {
      o.bilinear = true;
    } else if (a == "--rom") {
      if (!value(o.rom)) return std::nullopt;
    } else if (a == "--out") {
      if (!value(o.out)) return std::nullopt;
    } else if (a == "--frames") {
      if (!value(v)) return std::nullopt;
      if (!parseNumber(v, o.frames) || o.frames == 0) {
        error = "invalid --frames '" + v + "'";
        return std::nullopt;
      }
      haveFrames = true;
    } else if (a == "--size") {
      if (!value(v)) return std::nullopt;
      const size_t x = v.find('x');
      if (x == std::string::npos || !parseNumber(v.substr(0, x), o.width) ||
          !parseNumber(v.substr(x + 1), o.height) || o.width < 1 || o.height < 1 || o.width > 16384 ||
          o.height > 16384) {
        error = "invalid --size '" + v + "' (WxH, 1 to 16384 each)";
        return std::nullopt;
      }
    } else if (a == "--shader") {
      if (!value(v)) return std::nullopt;
      if (v == "none") {
        o.shader = ShaderMode::None;
      } else if (v == "hybrid") {
        o.shader = ShaderMode::Hybrid;
      } else if (v == "zozure_didaru") {
        o.shader = ShaderMode::ZozureDidaru;
      } else {
        error = "invalid --shader '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--renderer") {
      if (!value(v)) return std::nullopt;
      if (v == "opengl") {
        o.renderer = Renderer::OpenGL;
      } else if (v == "vulkan") {
        o.renderer = Renderer::Vulkan;
      } else {
        error = "invalid --renderer '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--scaling") {
      if (!value(v)) return std::nullopt;
      if (v == "integer") {
        o.scaling = ScalingMode::Integer;
      } else if (v == "fit") {
        o.scaling = ScalingMode::Fit;
      } else if (v == "stretch") {
        o.scaling = ScalingMode::Stretch;
      } else {
        error = "invalid --scaling '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--aspect") {
      if (!value(v)) return std::nullopt;
      if (v == "auto") {
        o.aspect = AspectRatio::Auto;
      } else if (v == "4:3") {
        o.aspect = AspectRatio::FourThree;
      } else if (v == "16:9") {
        o.aspect = AspectRatio::SixteenNine;
      } else if (v == "stretch") {
        o.aspect = AspectRatio::Stretch;
      } else {
        error = "invalid --aspect '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--debug-view") {
      if (!value(v)) return std::nullopt;
      if (!parseNumber(v, o.debugView)) {
        error = "invalid --debug-view '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--split") {
      if (!value(v)) return std::nullopt;
      char* end = nullptr;
      o.split = std::strtof(v.c_str(), &end);
      if (v.empty() || *end != '\0') {
        error = "invalid --split '" + v + "'";
        return std::nullopt;
      }
    } else {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    }
  }
  if (o.rom.empty() || !haveFrames || o.out.empty()) {
    error = "--rom, --frames and --out are required";
    return std::nullopt;
  }
  return o;
}

}  // namespace render_probe
