#include "vision/reference/reference_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vision/reference/reference_passes.h"
#include "vision/zozure_didaru_composite_preview.h"
#include "vision/zozure_didaru_shaders.h"

namespace zdref {

namespace {

constexpr size_t kReportedTexels = 12;  // a report lists at most this many texels beyond

// Texels beyond 2/255 allowed in an RGBA8 target: 0.5 % of them.
size_t allowedBeyond(size_t texels) {
  return texels / 200;
}

std::string where(const ZozureDidaruTargetImage& image, size_t texel) {
  const size_t perLayer = size_t(image.width) * size_t(image.height);
  char text[64];
  std::snprintf(text, sizeof text, "(%zu, %zu)", (texel % perLayer) % size_t(image.width),
                (texel % perLayer) / size_t(image.width));
  return text;
}

bool sameSize(const ZozureDidaruTargetImage& gpu, const ZozureDidaruTargetImage& ref, TargetVerdict& v) {
  if (gpu.width == ref.width && gpu.height == ref.height && gpu.layers == ref.layers &&
      gpu.isFloat == ref.isFloat)
    return true;
  v.ok = false;
  v.report = "size " + std::to_string(gpu.width) + "x" + std::to_string(gpu.height) + ", reference " +
             std::to_string(ref.width) + "x" + std::to_string(ref.height);
  return false;
}

// RGBA8 against RGBA8: channels within 2/255 on 99.5 % of the texels; the
// alpha channel exact instead when it carries flags.
using Explain = std::function<std::string(int x, int y)>;
TargetVerdict compareRgba8(const char* name, const ZozureDidaruTargetImage& gpu,
                           const ZozureDidaruTargetImage& ref, bool exactBytes, bool alphaIsFlags,
                           const Explain& explain) {
  TargetVerdict v;
  v.name = name;
  if (!sameSize(gpu, ref, v)) return v;
  v.texels = ref.texels();
  size_t flagged = 0;
  for (size_t i = 0; i < v.texels; ++i) {
    int worst = 0;
    for (int c = 0; c < (alphaIsFlags ? 3 : 4); ++c)
      worst =
          std::max(worst, std::abs(int(gpu.bytes[i * 4 + size_t(c)]) - int(ref.bytes[i * 4 + size_t(c)])));
    const bool flagsDiffer = alphaIsFlags && gpu.bytes[i * 4 + 3] != ref.bytes[i * 4 + 3];
    v.maxDiff = std::max(v.maxDiff, double(worst));
    const bool beyond = exactBytes ? worst > 0 : worst > 2;
    if (!beyond && !flagsDiffer) continue;
    v.beyond += beyond ? 1 : 0;
    flagged += flagsDiffer ? 1 : 0;
    if (v.beyond + flagged <= kReportedTexels) {
      const uint8_t* g = &gpu.bytes[i * 4];
      const uint8_t* r = &ref.bytes[i * 4];
      char line[160];
      std::snprintf(line, sizeof line, "  %s %s: gpu (%u, %u, %u, %u) reference (%u, %u, %u, %u): ", name,
                    where(ref, i).c_str(), g[0], g[1], g[2], g[3], r[0], r[1], r[2], r[3]);
      const int x = int(i % size_t(ref.width)), y = int(i / size_t(ref.width));
      v.report += line + (explain ? explain(x, y) : std::string()) + "\n";
    }
  }
  v.ok = flagged == 0 && (exactBytes ? v.beyond == 0 : v.beyond <= allowedBeyond(v.texels));
  return v;
}

// The dedither target: rgb x 255 within 1e-3, state exact.
TargetVerdict compareDedither(const ZozureDidaruTargetImage& gpu, const ZozureDidaruTargetImage& ref,
                              const Texture& game) {
  TargetVerdict v;
  v.name = "dedither";
  if (!sameSize(gpu, ref, v)) return v;
  v.texels = ref.texels();
  for (size_t i = 0; i < v.texels; ++i) {
    double worst = 0.0;
    for (int c = 0; c < 3; ++c)
      worst = std::max(
          worst,
          std::fabs(double(gpu.floats[i * 4 + size_t(c)]) - double(ref.floats[i * 4 + size_t(c)])) * 255.0);
    v.maxDiff = std::max(v.maxDiff, worst);
    const bool stateDiffers = gpu.floats[i * 4 + 3] != ref.floats[i * 4 + 3];
    if (worst <= 1e-3 && !stateDiffers) continue;
    ++v.beyond;
    if (v.beyond <= kReportedTexels) {
      const float* g = &gpu.floats[i * 4];
      const int x = int(i % size_t(ref.width)), y = int(i / size_t(ref.width));
      char line[200];
      std::snprintf(line, sizeof line,
                    "  dedither %s: gpu rgb x 255 (%.3f, %.3f, %.3f) state %.3f; reference ",
                    where(ref, i).c_str(), double(g[0] * 255.0f), double(g[1] * 255.0f),
                    double(g[2] * 255.0f), double(g[3]));
      v.report += line + describe(deditherGuardTexel(game, x, y)) + "\n";
    }
  }
  v.ok = v.beyond == 0;
  return v;
}

TargetVerdict skipped(const char* name) {
  TargetVerdict v;
  v.name = name;
  v.skipped = true;
  return v;
}

TargetVerdict missing(const char* name) {
  TargetVerdict v;
  v.name = name;
  v.ok = false;
  v.report = "the renderer did not give this target back";
  return v;
}

std::string passNames(uint32_t bits) {
  std::string out;
  for (int t = 0; t < kZozureDidaruTargetCount; ++t)
    if (bits & zozureDidaruTargetBit(ZozureDidaruTarget(t)))
      out += std::string(out.empty() ? "" : " ") + zozureDidaruTargetFormat(ZozureDidaruTarget(t)).name;
  return out.empty() ? "none" : out;
}

bool tileArtworkGuardBypassed() {
  const char* v = std::getenv("GENESIS_ZOZUREDIDARU_DISABLE_TILE_ARTWORK_GUARD");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

FramePlan planFrame(const ZozureDidaruPrototypeFixtureFrame& planes, const FrameSettings& s) {
  FramePlan p;
  const bool zozure = s.shaderMode == 1;
  const int w = planes.width, h = planes.height;
  for (size_t i = 0; i < size_t(w) * size_t(h) && !p.artworkAny; ++i)
    p.artworkAny = (planes.source[i] >> 28) & 1u;
  // The composite gains, scaled by the overall strength in ZozureDidaru mode.
  const float g = zozure ? std::clamp(s.storedBlock.uAlgorithmControls.y, 0.0f, 2.5f) : 1.0f;
  const ZozureDidaruTuning& t = s.tuning;
  p.compositeOn = g * (t.compositeLuma + t.compositeChroma + t.compositeCross) > 0.0005f;
  p.composite[0] = g * t.compositeLuma;
  p.composite[1] = g * t.compositeChroma;
  p.composite[2] = g * t.compositeCross;
  // A prepared frame has no distinct raw colour plane.
  p.deditherRuns = zozure && s.dedither && w >= 1 && h >= 1;
  p.block = zozureDidaruRuntimeUniforms(s.storedBlock);
  const int active = s.activeWidth > 0 ? s.activeWidth : w;
  p.block.uZozureDidaruCompositeSignalControls.x = float(active);
  const ZozureDidaruCompositeKernels k = zozureDidaruDeriveCompositeKernels(
      zozureDidaruCompositeTargets(t), zozureDidaruCompositeDotClockHz(active));
  p.block.uZozureDidaruCompositeChromaTaps = {k.chroma[0], k.chroma[1], k.chroma[2], k.chroma[3]};
  p.block.uZozureDidaruCompositeLumaTaps = {k.luma[0], k.luma[1], k.luma[2], 0.0f};
  p.block.uZozureDidaruDeditherControls = {p.deditherRuns ? 1.0f : 0.0f, 0.0f,
                                           tileArtworkGuardBypassed() ? 1.0f : 0.0f, 0.0f};
  p.nativeShortcut = p.block.uAlgorithmControls.w <= 0.001f && s.debugMode == 0 && p.deditherRuns &&
                     s.detailAvailable && !p.compositeOn;
  p.artworkGuard = p.artworkAny && s.detailAvailable && p.deditherRuns &&
                   (s.debugMode == 0 || s.debugMode == 39 || s.debugMode == 42) && !p.compositeOn;
  auto add = [&p](ZozureDidaruTarget target) { p.passes |= zozureDidaruTargetBit(target); };
  if (zozure) {
    p.blurWidth = s.workWidth;
    p.blurHeight = s.workHeight;
    if (p.deditherRuns) add(ZozureDidaruTarget::Dedither);
    if (!s.detailAvailable) add(ZozureDidaruTarget::Reconstruct);
    if (!p.nativeShortcut) add(ZozureDidaruTarget::Blur);
    add(ZozureDidaruTarget::RouteMap);
    if (s.detailAvailable && !p.nativeShortcut) {
      add(ZozureDidaruTarget::Edges);
      add(ZozureDidaruTarget::Metrics);
    }
    add(ZozureDidaruTarget::Detail);
  } else if (p.compositeOn) {
    p.blurWidth = w;
    p.blurHeight = h;
    add(ZozureDidaruTarget::Blur);
  }
  return p;
}

const char* sharpEdgeProbeText() {
  static const std::string text =
      std::string(shaders::kZozureDidaruDetailInterface) +
      "void main() {\n"
      "#ifdef ZOZURE_DIDARU_BUILD_METRICS\n"
      "  metricValues0 = vec4(0.0);\n"
      "  metricValues1 = vec4(0.0);\n"
      "  metricValues2 = vec4(0.0);\n"
      "  metricValues3 = vec4(0.0);\n"
      "#else\n"
      "  vec2 k = U_DEBUGMODE == 1 ? vec2(1.0004, 1.0) : vec2(1.0);\n"
      "  fragColor = vec4(zozureDidaruSharpEdgeFromDecisions(uOriginal, uZozureDidaruSharpEdge, "
      "U_SOURCERES,\n"
      "                                                      ZD_SOURCE_COORD(vUV), k), 1.0);\n"
      "#endif\n"
      "}\n";
  return text.c_str();
}

std::vector<TargetVerdict> checkFrame(const ZozureDidaruPrototypeFixtureFrame& planes, const FrameSettings& s,
                                      uint32_t passesRun, const ReadTarget& read, DetailText detail) {
  std::vector<TargetVerdict> out;
  const FramePlan plan = planFrame(planes, s);
  if (passesRun != plan.passes) {
    TargetVerdict v;
    v.name = "passes";
    v.ok = false;
    v.report = "ran: " + passNames(passesRun) + "; the pass graph runs: " + passNames(plan.passes);
    out.push_back(v);
  }
  const Texture game = colourTexture(planes.source, planes.width, planes.height);
  const Texture rich = metadataTexture(planes.richMetadata, planes.width, planes.height);
  auto has = [&plan](ZozureDidaruTarget t) { return (plan.passes & zozureDidaruTargetBit(t)) != 0; };
  ZozureDidaruTargetImage image;

  // The dedither guard, from the game texture.
  ZozureDidaruTargetImage deditherRef;
  ZozureDidaruTargetImage deditherGpu;
  if (has(ZozureDidaruTarget::Dedither)) {
    deditherRef = deditherGuard(game);
    if (read(ZozureDidaruTarget::Dedither, deditherGpu))
      out.push_back(compareDedither(deditherGpu, deditherRef, game));
    else
      out.push_back(missing("dedither"));
  }
  if (has(ZozureDidaruTarget::Reconstruct)) out.push_back(skipped("reconstruct"));

  // The blur, from the dedither target as the renderer wrote it (when the
  // guard ran), else the game texture.
  BlurInputs blur;
  blur.sourceWidth = planes.width;
  blur.sourceHeight = planes.height;
  blur.targetWidth = plan.blurWidth;
  blur.targetHeight = plan.blurHeight;
  std::copy(plan.composite, plan.composite + 3, blur.composite);
  blur.block = plan.block;
  ZozureDidaruTargetImage blurGpu;
  if (has(ZozureDidaruTarget::Blur)) {
    const bool fromDedither = plan.deditherRuns && !deditherGpu.floats.empty();
    const Texture input = fromDedither ? targetTexture(deditherGpu) : game;
    blur.input = &input;
    if (read(ZozureDidaruTarget::Blur, blurGpu)) {
      out.push_back(compareRgba8("blur", blurGpu, compositeBlur(blur), false, false,
                                 [&](int x, int y) { return describe(compositeBlurTexel(blur, x, y)); }));
    } else {
      out.push_back(missing("blur"));
    }
  }

  if (has(ZozureDidaruTarget::RouteMap)) {
    AnalysisInputs a{&game, &rich, &game, plan.artworkGuard};
    if (read(ZozureDidaruTarget::RouteMap, image))
      out.push_back(compareRgba8("route_map", image, analysis(a), false, true,
                                 [&](int x, int y) { return describe(analysisTexel(a, x, y)); }));
    else
      out.push_back(missing("route_map"));
  }

  ZozureDidaruTargetImage edgesGpu;
  const ZozureDidaruTargetImage edgesRef = edgeDecisions(game);
  if (has(ZozureDidaruTarget::Edges)) {
    if (read(ZozureDidaruTarget::Edges, edgesGpu))
      out.push_back(compareRgba8("edges", edgesGpu, edgesRef, true, false,
                                 [&](int x, int y) { return describe(edgeDecisionTexel(game, x, y)); }));
    else
      out.push_back(missing("edges"));
  }
  if (has(ZozureDidaruTarget::Metrics)) out.push_back(skipped("metrics"));

  // The detail target: the probe text renders the decisions the renderer
  // wrote; the final picture chains the reference's own decisions.
  const float kx = s.debugMode == 1 ? 1.0004f : 1.0f;
  if (has(ZozureDidaruTarget::Detail)) {
    if (detail == DetailText::StandIn || !has(ZozureDidaruTarget::Edges)) {
      out.push_back(skipped("detail"));
    } else if (!read(ZozureDidaruTarget::Detail, image)) {
      out.push_back(missing("detail"));
    } else {
      const Texture decisions = targetTexture(edgesGpu.bytes.empty() ? edgesRef : edgesGpu);
      out.push_back(compareRgba8(
          "detail", image, sharpEdgeRendering(game, decisions, s.workWidth, s.workHeight, kx, 1.0f), false,
          false, [&](int x, int y) {
            return describe(sharpEdgeTexel(game, decisions, (float(x) + 0.5f) / float(s.workWidth),
                                           (float(y) + 0.5f) / float(s.workHeight), kx, 1.0f));
          }));
      const Texture chained = targetTexture(edgesRef);
      out.push_back(
          compareRgba8("final", image, sharpEdgeRendering(game, chained, s.workWidth, s.workHeight, kx, 1.0f),
                       false, false, [&](int x, int y) {
                         return describe(sharpEdgeTexel(game, chained, (float(x) + 0.5f) / float(s.workWidth),
                                                        (float(y) + 0.5f) / float(s.workHeight), kx, 1.0f));
                       }));
    }
  } else if (has(ZozureDidaruTarget::Blur) && !blurGpu.bytes.empty()) {
    // Outside ZozureDidaru mode the blur target is the picture: its
    // reference again, chained from the reference's own dedither target.
    const Texture input = plan.deditherRuns ? targetTexture(deditherRef) : game;
    blur.input = &input;
    out.push_back(compareRgba8("final", blurGpu, compositeBlur(blur), false, false,
                               [&](int x, int y) { return describe(compositeBlurTexel(blur, x, y)); }));
  }
  return out;
}

std::string summaryLine(const TargetVerdict& v) {
  char line[200];
  if (v.skipped)
    std::snprintf(line, sizeof line, "reference target=%s skipped: its pass text is still a stand-in",
                  v.name.c_str());
  else
    std::snprintf(line, sizeof line, "reference target=%s texels=%zu max_diff=%g beyond=%zu%s",
                  v.name.c_str(), v.texels, v.maxDiff, v.beyond, v.ok ? "" : " FAILED");
  return line;
}

}  // namespace zdref
