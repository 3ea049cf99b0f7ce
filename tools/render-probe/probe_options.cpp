/*
 * Turns the probe's arguments into one Options per draw, and cuts a run's printed output back into
 * one part per draw. parseDraws hands each group of arguments to parseOptions, which starts from
 * fresh defaults, so no setting carries over from one draw to the next. parseOptions passes
 * --tuning items to setTuningValue, which writes into the same Options. The first failure ends the
 * parse: it travels up as false or an empty optional, with the reason in `error`.
 */
#include "tools/render-probe/probe_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace render_probe {

namespace {

// The whole text has to be the number: "12x" stops from_chars at the x, so r.ptr falls short of
// the end and the result is false, though `out` already holds 12. Empty text, leading spaces, a
// plus sign and values too large for T fail as well, as does a minus sign when T is unsigned.
template <typename T>
bool parseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// The tuning's fields in their order, by name.
struct TuningField {
  const char* name;
  // Names a field without an object, so one constant table serves whichever Options is being
  // filled.
  float ZozureDidaruTuning::*member;
};
// Float fields alone fit here; compositeProfile goes through parseNumber in setTuningValue
// instead. A float field without a row is reported as an unknown tuning value.
const TuningField kTuningFields[] = {
    {"ditherSensitivity", &ZozureDidaruTuning::ditherSensitivity},
    {"ditherBlend", &ZozureDidaruTuning::ditherBlend},
    {"gradientRepair", &ZozureDidaruTuning::gradientRepair},
    {"colorExpansion", &ZozureDidaruTuning::colorExpansion},
    {"materialDetail", &ZozureDidaruTuning::materialDetail},
    {"deposterize", &ZozureDidaruTuning::deposterize},
    {"edgeProtection", &ZozureDidaruTuning::edgeProtection},
    {"spriteHD", &ZozureDidaruTuning::spriteHD},
    {"checkerSensitivity", &ZozureDidaruTuning::checkerSensitivity},
    {"dotStippleSensitivity", &ZozureDidaruTuning::dotStippleSensitivity},
    {"lineSensitivity", &ZozureDidaruTuning::lineSensitivity},
    {"loosePatternTolerance", &ZozureDidaruTuning::loosePatternTolerance},
    {"rampCoherence", &ZozureDidaruTuning::rampCoherence},
    {"confidenceGain", &ZozureDidaruTuning::confidenceGain},
    {"confidenceKnee", &ZozureDidaruTuning::confidenceKnee},
    {"maxDitherBlend", &ZozureDidaruTuning::maxDitherBlend},
    {"busyArtworkRejection", &ZozureDidaruTuning::busyArtworkRejection},
    {"compositeLuma", &ZozureDidaruTuning::compositeLuma},
    {"compositeChroma", &ZozureDidaruTuning::compositeChroma},
    {"compositeCross", &ZozureDidaruTuning::compositeCross},
    {"compositeCustomLumaMHz", &ZozureDidaruTuning::compositeCustomLumaMHz},
    {"compositeCustomChromaMHz", &ZozureDidaruTuning::compositeCustomChromaMHz},
};

// strtof leaves `end` at the terminator for empty text, which would pass as 0 without the empty()
// test. `out` is written even when the result is false.
bool parseFloat(const std::string& text, float& out) {
  char* end = nullptr;
  out = std::strtof(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// Exact, lower-case spellings; for anything else `out` keeps its value.
bool parseFlag(const std::string& text, bool& out) {
  if (text == "1" || text == "true") {
    out = true;
  } else if (text == "0" || text == "false") {
    out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool setTuningValue(const std::string& name, const std::string& value, Options& o, std::string& error) {
  bool ok = false;
  bool known = true;
  if (name == "compositeProfile") {
    ok = parseNumber(value, o.tuning.compositeProfile);
  } else if (name == "algorithmMode") {
    ok = parseNumber(value, o.controls.algorithmMode);
  } else if (name == "detectorMethod") {
    ok = parseNumber(value, o.controls.detectorMethod);
  } else if (name == "algorithmStrength") {
    ok = parseFloat(value, o.controls.algorithmStrength);
  } else if (name == "detectorStrength") {
    ok = parseFloat(value, o.controls.detectorStrength);
  } else if (name == "detectorThreshold") {
    ok = parseFloat(value, o.controls.detectorThreshold);
  } else if (name == "applySprites") {
    ok = parseFlag(value, o.controls.applySprites);
  } else if (name == "reconstructionMix") {
    ok = parseFlag(value, o.controls.reconstructionMix);
  } else {
    // Names outside the chain above count as unknown until a table row matches.
    known = false;
    for (const TuningField& f : kTuningFields)
      if (name == f.name) {
        known = true;
        ok = parseFloat(value, o.tuning.*f.member);
      }
  }
  // The unknown name is tested first because `ok` is false in that case too, and the message
  // should blame the name rather than the value.
  if (!known)
    error = "unknown tuning value '" + name + "'";
  else if (!ok)
    error = "invalid tuning value " + name + "='" + value + "'";
  return known && ok;
}

// Options may come in any order, and a repeated one overwrites the earlier value. Which of them go
// together is checked after the loop, once all are known.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  bool haveFrames = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "--rom --out" makes "--out" the ROM path.
    // Advancing `i` here keeps the loop from reading the value as an option; `a` still refers to
    // the option, for the message.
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
      // "960x672" splits at index 3 into 960 and 672. A second x lands in the height text, which
      // parseNumber then refuses.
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
    } else if (a == "--fixture") {
      if (!value(o.fixture)) return std::nullopt;
    } else if (a == "--planes") {
      if (!value(o.planes)) return std::nullopt;
    } else if (a == "--fixture-out") {
      if (!value(o.fixtureOut)) return std::nullopt;
    } else if (a == "--dump-targets") {
      if (!value(o.dumpTargets)) return std::nullopt;
    } else if (a == "--check-reference") {
      o.checkReference = true;
    } else if (a == "--fallback") {
      o.fallback = true;
    } else if (a == "--tuning") {
      if (!value(v)) return std::nullopt;
      size_t start = 0;
      while (start <= v.size()) {
        // Without a further comma, find gives npos; min turns it into the text's length, so
        // `start` ends one past it and the loop stops. For "a=1,b=2" the items are 0-2 and 4-6,
        // then `start` is 8. An empty value or a trailing comma yields an empty item, refused
        // below for its missing '='.
        const size_t comma = std::min(v.find(',', start), v.size());
        const std::string item = v.substr(start, comma - start);
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
          error = "invalid --tuning item '" + item + "' (NAME=VALUE)";
          return std::nullopt;
        }
        if (!setTuningValue(item.substr(0, equals), item.substr(equals + 1), o, error)) return std::nullopt;
        start = comma + 1;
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
  if (!o.fixture.empty() && (!o.rom.empty() || haveFrames || !o.planes.empty())) {
    error = "--fixture replaces --rom, --frames and --planes";
    return std::nullopt;
  }
  // --fixture is known to be empty here if --planes is set, since the check above has refused the
  // pair.
  if (!o.planes.empty() && (!o.rom.empty() || haveFrames)) {
    error = "--planes replaces --rom and --frames";
    return std::nullopt;
  }
  // An empty string stands for an option not given, so --out with an empty value is reported as
  // missing.
  if ((o.fixture.empty() && o.planes.empty() && (o.rom.empty() || !haveFrames)) || o.out.empty()) {
    error = "--rom and --frames (or --fixture or --planes) and --out are required";
    return std::nullopt;
  }
  return o;
}

std::optional<std::vector<Options>> parseDraws(const std::vector<std::string>& args, std::string& error) {
  std::vector<Options> draws;
  std::vector<std::string> part;
  // Runs one step past the last argument so that the final part is parsed without a closing
  // --next. A leading, trailing or doubled --next makes an empty part, which parseOptions refuses
  // for lack of the required options.
  for (size_t i = 0; i <= args.size(); ++i) {
    if (i < args.size() && args[i] != "--next") {
      part.push_back(args[i]);
      continue;
    }
    auto options = parseOptions(part, error);
    if (!options) {
      // The sizes differ only when a --next was met, so a single draw keeps its plain message.
      // `draws` holds the parts already parsed, hence the + 1.
      if (args.size() > part.size()) error = "draw " + std::to_string(draws.size() + 1) + ": " + error;
      return std::nullopt;
    }
    draws.push_back(std::move(*options));
    part.clear();
  }
  return draws;
}

std::vector<std::string> drawOutputs(const std::string& output, int count) {
  std::vector<std::string> parts(static_cast<size_t>(count));
  for (int d = 0; d < count; ++d) {
    // The newline belongs to the search text: without it, draw 1 would also match the heading of
    // draw 10.
    const std::string heading = std::string(kDrawHeading) + std::to_string(d + 1) + "\n";
    const size_t start = output.find(heading);
    if (start == std::string::npos) continue;
    const size_t from = start + heading.size();
    // Any draw's heading ends the part, whatever its number; the last part runs to the end of the
    // output.
    const size_t end = output.find(kDrawHeading, from);
    parts[size_t(d)] = output.substr(from, end == std::string::npos ? end : end - from);
  }
  return parts;
}

// Draws from --fixture or --planes have an empty rom and frames 0, and would compare equal without
// the first test. Paths are compared as text, so two spellings of one file count as different.
bool sameRomFrame(const Options& before, const Options& after) {
  return !before.rom.empty() && before.rom == after.rom && before.frames == after.frames;
}

}  // namespace render_probe
