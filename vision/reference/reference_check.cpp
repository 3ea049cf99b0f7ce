/*
 * Checks what a renderer drew for one frame against reference passes recomputed from the same
 * planes and settings. planFrame settles which passes should run and with which uniforms;
 * checkFrame fetches the planned targets through the caller's read callback and turns each
 * comparison into a TargetVerdict. A pass is compared with a reference fed by the renderer's own
 * upstream targets, so an error shows at the pass that made it. The finished picture is then
 * compared again as "final" with a reference chained from the reference's own targets, which shows
 * drift that adds up.
 */
#include "vision/reference/reference_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vision/reference/reference_detail.h"
#include "vision/reference/reference_fallback.h"
#include "vision/reference/reference_passes.h"
#include "vision/zozure_didaru_composite_preview.h"
#include "vision/zozure_didaru_shaders.h"

namespace zdref {

namespace {

constexpr size_t kReportedTexels = 12;  // a report lists at most this many texels beyond

// Texels beyond 2/255 allowed in an RGBA8 target: 0.5 % of them.
size_t allowedBeyond(size_t texels) {
  // Integer division: 320 x 224 = 71,680 texels allow 358, and a target under 200 texels allows
  // none.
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
// Colour differences and flag differences are counted apart: beyond may reach the allowance unless
// exactBytes is set, while one texel with a different flag byte fails the target. With
// alphaIsFlags the alpha byte is left out of worst and maxDiff.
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
    // A channel off by 2 passes and one off by 3 counts as beyond; with exactBytes a difference of
    // 1 already counts.
    const bool beyond = exactBytes ? worst > 0 : worst > 2;
    if (!beyond && !flagsDiffer) continue;
    v.beyond += beyond ? 1 : 0;
    flagged += flagsDiffer ? 1 : 0;
    // explain recomputes the texel in the reference, so it runs only for the texels listed; a
    // texel that fails on both colour and flags uses up two of the twelve.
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
    // The fourth float is a state, not a colour, so the tolerance does not apply to it and one
    // differing texel fails the target.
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

// The metrics array: every float within 1e-4.
TargetVerdict compareMetrics(const ZozureDidaruTargetImage& gpu, const ZozureDidaruTargetImage& ref,
                             const DetailInputs& in) {
  TargetVerdict v;
  v.name = "metrics";
  if (!sameSize(gpu, ref, v)) return v;
  v.texels = size_t(ref.width) * size_t(ref.height);
  const size_t perLayer = v.texels * 4;
  for (size_t i = 0; i < v.texels; ++i) {
    double worst = 0.0;
    int field = 0;
    for (int f = 0; f < 16; ++f) {
      // Sixteen fields lie in four layers of four channels. Field 6 is layer 1, channel 2: for 320
      // x 224, texel 10 reads float 286,720 + 40 + 2 = 286,762.
      const size_t at = perLayer * size_t(f / 4) + i * 4 + size_t(f % 4);
      const double d = std::fabs(double(gpu.floats[at]) - double(ref.floats[at]));
      // Written as a negated test because a comparison with NaN is false; the 1e9 then stands
      // above ordinary differences, so a later field does not take over the report.
      if (!(d <= worst)) field = f;  // NaN counts as the worst
      worst = std::isnan(d) ? 1e9 : std::max(worst, d);
    }
    v.maxDiff = std::max(v.maxDiff, worst);
    if (worst <= 1e-4) continue;
    ++v.beyond;
    if (v.beyond <= kReportedTexels) {
      const int x = int(i % size_t(ref.width)), y = int(i / size_t(ref.width));
      const size_t at = perLayer * size_t(field / 4) + i * 4 + size_t(field % 4);
      char line[200];
      std::snprintf(line, sizeof line, "  metrics (%d, %d): %s gpu %.6f reference %.6f; reference ", x, y,
                    kMetricsNames[field], double(gpu.floats[at]), double(ref.floats[at]));
      v.report += line + describe(metricsTexel(in, x, y)) + "\n";
    }
  }
  v.ok = v.beyond == 0;
  return v;
}

// The detail target (or a probe of it) against the reference.
TargetVerdict compareDetail(const char* name, const ZozureDidaruTargetImage& gpu, const DetailInputs& in) {
  // The lambda turns a texel into the coordinates of its centre: in a 640-wide target x = 0
  // becomes 0.5 / 640. The reference image is made whole, and detailTexel runs again for listed
  // texels only.
  TargetVerdict v = compareRgba8(name, gpu, detail(in), false, false, [&](int x, int y) {
    return describe(
        detailTexel(in, (float(x) + 0.5f) / float(in.outWidth), (float(y) + 0.5f) / float(in.outHeight)));
  });
  // Debug modes from the probe base up select a probe by their distance from it, so base + 2 names
  // probe 2.
  v.note =
      in.debugMode >= kZozureDidaruDetailProbeBase
          ? zozureDidaruDetailProbeName(ZozureDidaruDetailProbe(in.debugMode - kZozureDidaruDetailProbeBase))
          : "";
  return v;
}

// Also used when the target came back but one that its reference is computed from did not.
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

// Only the exact text "1" counts; unset, empty or "true" does not. planFrame asks anew on each
// call and passes the answer on in the dedither uniforms' third component.
bool tileArtworkGuardBypassed() {
  const char* v = std::getenv("GENESIS_ZOZUREDIDARU_DISABLE_TILE_ARTWORK_GUARD");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

// The order matters: the composite gains and the dedither decision come before the shortcut and
// guard tests, and those before the pass bits. A frame outside shader mode 1 gets at most the Blur
// pass.
FramePlan planFrame(const ZozureDidaruPrototypeFixtureFrame& planes, const FrameSettings& s) {
  FramePlan p;
  const bool zozure = s.shaderMode == 1;
  const int w = planes.width, h = planes.height;
  // One marked texel is enough, so the scan stops there; bit 28 is bit 4 of the alpha byte.
  for (size_t i = 0; i < size_t(w) * size_t(h) && !p.artworkAny; ++i)
    p.artworkAny = (planes.source[i] >> 28) & 1u;
  // The composite gains, scaled by the overall strength in ZozureDidaru mode.
  const float g = zozure ? std::clamp(s.storedBlock.uAlgorithmControls.y, 0.0f, 2.5f) : 1.0f;
  const ZozureDidaruTuning& t = s.tuning;
  // The gains count as a sum: luma 0.2 and chroma 0.1 at strength 1.5 give 0.45, so the composite
  // is on, while strength 0 in shader mode 1 turns it off whatever the gains.
  p.compositeOn = g * (t.compositeLuma + t.compositeChroma + t.compositeCross) > 0.0005f;
  p.composite[0] = g * t.compositeLuma;
  p.composite[1] = g * t.compositeChroma;
  p.composite[2] = g * t.compositeCross;
  // A prepared frame has no distinct raw colour plane.
  p.deditherRuns = zozure && s.dedither && w >= 1 && h >= 1;
  // This replaces the whole block, so the separate overrides below have to follow it.
  // keepStoredAlgorithmMode puts back the stored x component alone.
  p.block = zozureDidaruRuntimeUniforms(s.storedBlock);
  if (s.keepStoredAlgorithmMode) p.block.uAlgorithmControls.x = s.storedBlock.uAlgorithmControls.x;
  // Without an active width the plane's own width stands in; the same value goes to the uniform
  // and to the dot clock from which the filter taps are derived, so the two cannot disagree.
  const int active = s.activeWidth > 0 ? s.activeWidth : w;
  p.block.uZozureDidaruCompositeSignalControls.x = float(active);
  const ZozureDidaruCompositeKernels k = zozureDidaruDeriveCompositeKernels(
      zozureDidaruCompositeTargets(t), zozureDidaruCompositeDotClockHz(active));
  p.block.uZozureDidaruCompositeChromaTaps = {k.chroma[0], k.chroma[1], k.chroma[2], k.chroma[3]};
  p.block.uZozureDidaruCompositeLumaTaps = {k.luma[0], k.luma[1], k.luma[2], 0.0f};
  p.block.uZozureDidaruDeditherControls = {p.deditherRuns ? 1.0f : 0.0f, 0.0f,
                                           tileArtworkGuardBypassed() ? 1.0f : 0.0f, 0.0f};
  // Skips Blur, Edges and Metrics. It requires detailAvailable, so a frame on the fallback path
  // keeps its Blur, which checkFrame needs there.
  p.nativeShortcut = p.block.uAlgorithmControls.w <= 0.001f && s.debugMode == 0 && p.deditherRuns &&
                     s.detailAvailable && !p.compositeOn;
  p.artworkGuard = p.artworkAny && s.detailAvailable && p.deditherRuns &&
                   (s.debugMode == 0 || s.debugMode == 39 || s.debugMode == 42) && !p.compositeOn;
  auto add = [&p](ZozureDidaruTarget target) { p.passes |= zozureDidaruTargetBit(target); };
  if (zozure) {
    // Blur is drawn at the work size here and at the plane size in the other branch. Reconstruct
    // takes the place of Edges and Metrics when detailAvailable is false.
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
    // With the composite off this branch is not taken, no pass is added and checkFrame compares no
    // target.
    p.blurWidth = w;
    p.blurHeight = h;
    add(ZozureDidaruTarget::Blur);
  }
  return p;
}

// Verdicts come out in pass order, and a failed one does not stop the rest, so a caller has to
// look at every verdict's ok. The blocks must keep their order, because later ones use the targets
// fetched above them.
std::vector<TargetVerdict> checkFrame(const ZozureDidaruPrototypeFixtureFrame& planes, const FrameSettings& s,
                                      uint32_t passesRun, const ReadTarget& read) {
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

  // The dedither guard, from the game texture.
  ZozureDidaruTargetImage deditherRef;
  ZozureDidaruTargetImage deditherGpu;
  if (has(ZozureDidaruTarget::Dedither)) {
    // Made before the read and kept even if that fails, since the chained comparison starts from
    // it.
    deditherRef = deditherGuard(game);
    if (read(ZozureDidaruTarget::Dedither, deditherGpu))
      out.push_back(compareDedither(deditherGpu, deditherRef, game));
    else
      out.push_back(missing("dedither"));
  }
  // Reconstruct, from the game texture alone.
  ZozureDidaruTargetImage reconstructGpu, reconstructRef;
  if (has(ZozureDidaruTarget::Reconstruct)) {
    ReconstructInputs r;
    r.game = &game;
    r.outWidth = s.workWidth;
    r.outHeight = s.workHeight;
    // Eight floats are copied starting at ditherSensitivity, so the tuning's fields from there on
    // must stay contiguous and in this order: four for tune0, then four for tune1.
    const float* tune = &s.tuning.ditherSensitivity;
    std::copy(tune, tune + 4, r.tune0);
    std::copy(tune + 4, tune + 8, r.tune1);
    reconstructRef = reconstruct(r);
    if (read(ZozureDidaruTarget::Reconstruct, reconstructGpu))
      out.push_back(compareRgba8("reconstruct", reconstructGpu, reconstructRef, false, false,
                                 [&](int x, int y) { return describe(reconstructTexel(r, x, y)); }));
    else
      out.push_back(missing("reconstruct"));
  }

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
    // blur is shared with later blocks, but its input points to a Texture local to this one, so
    // each later use has to set the input again first.
    blur.input = &input;
    if (read(ZozureDidaruTarget::Blur, blurGpu)) {
      out.push_back(compareRgba8("blur", blurGpu, compositeBlur(blur), false, false,
                                 [&](int x, int y) { return describe(compositeBlurTexel(blur, x, y)); }));
    } else {
      out.push_back(missing("blur"));
    }
  }

  // The route map (every frame with a detail pass has one), which the
  // detail pass reads as the renderer wrote it and, chained, as the
  // reference makes it.
  ZozureDidaruTargetImage routeGpu, routeRef;
  if (has(ZozureDidaruTarget::RouteMap)) {
    AnalysisInputs a{&game, &rich, &game, plan.artworkGuard};
    routeRef = analysis(a);
    if (read(ZozureDidaruTarget::RouteMap, routeGpu))
      out.push_back(compareRgba8("route_map", routeGpu, routeRef, false, true,
                                 [&](int x, int y) { return describe(analysisTexel(a, x, y)); }));
    else
      out.push_back(missing("route_map"));
  }

  ZozureDidaruTargetImage edgesGpu;
  // Made for every frame, also when no Edges pass runs: the fallback comparison reads it, and so
  // does the detail comparison when the native shortcut skipped the pass.
  const ZozureDidaruTargetImage edgesRef = edgeDecisions(game);
  if (has(ZozureDidaruTarget::Edges)) {
    if (read(ZozureDidaruTarget::Edges, edgesGpu))
      out.push_back(compareRgba8("edges", edgesGpu, edgesRef, true, false,
                                 [&](int x, int y) { return describe(edgeDecisionTexel(game, x, y)); }));
    else
      out.push_back(missing("edges"));
  }
  // The optional planes as the renderers bind them when a frame lacks one.
  const Texture underlayColour =
      planes.underlayColor ? colourTexture(planes.underlayColor, planes.width, planes.height) : game;
  const Texture underlayMetadata =
      planes.underlayMetadata ? metadataTexture(planes.underlayMetadata, planes.width, planes.height) : rich;
  const std::vector<uint32_t> zeros(size_t(planes.width) * size_t(planes.height), 0u);
  const Texture candidate = metadataTexture(
      planes.transparentCandidateMetadata ? planes.transparentCandidateMetadata : zeros.data(), planes.width,
      planes.height);
  const Texture overlay =
      metadataTexture(planes.meshOverlay ? planes.meshOverlay : zeros.data(), planes.width, planes.height);
  // DetailInputs holds pointers, so the textures named here must outlive d and the copies made
  // from it below. Route map, edges and metrics are set on those copies only.
  DetailInputs d;
  d.game = &game;
  d.rich = &rich;
  d.underlayColour = &underlayColour;
  d.underlayMetadata = &underlayMetadata;
  d.candidate = &candidate;
  d.meshOverlay = &overlay;
  d.block = plan.block;
  const float* tune = &s.tuning.ditherSensitivity;
  std::copy(tune, tune + 4, d.tune0);
  std::copy(tune + 4, tune + 8, d.tune1);
  std::copy(plan.composite, plan.composite + 3, d.composite);
  d.debugMode = s.debugMode;
  d.outWidth = s.workWidth;
  d.outHeight = s.workHeight;
  // The renderer's own upstream targets.
  // The dedither target as the later passes read it. A texel within the
  // tolerance of the reference's counts as the reference's own: the pass
  // compares its colours by sign (spatial ramps, monotone triples), where a
  // last-ulp difference of a driver's division would flip a decision that
  // the GPU itself did not flip.
  ZozureDidaruTargetImage deditherRead = deditherGpu;
  // The size test keeps the loop from indexing past the reference when the renderer's target has
  // another size, which compareDedither has already reported.
  for (size_t i = 0;
       i + 3 < deditherRead.floats.size() && deditherRead.floats.size() == deditherRef.floats.size();
       i += 4) {
    // A difference of 0.000002 is 0.00051 after the x 255 and is replaced; 0.00001 is 0.00255 and
    // stays. The colour is replaced as a whole or not at all, and only if the state matches, so a
    // real error still reaches the later passes.
    bool same = deditherRead.floats[i + 3] == deditherRef.floats[i + 3];
    for (size_t k = 0; k < 3; ++k)
      same = same && std::fabs(deditherRead.floats[i + k] - deditherRef.floats[i + k]) * 255.0f <= 1e-3f;
    if (same)
      for (size_t k = 0; k < 3; ++k) deditherRead.floats[i + k] = deditherRef.floats[i + k];
  }
  const Texture deditherGpuTexture = deditherGpu.floats.empty() ? Texture{} : targetTexture(deditherRead);
  const Texture blurGpuTexture = blurGpu.bytes.empty() ? Texture{} : targetTexture(blurGpu);
  d.dedither = deditherGpu.floats.empty() ? nullptr : &deditherGpuTexture;
  d.blur = blurGpu.bytes.empty() ? nullptr : &blurGpuTexture;
  // A null pointer stands for a target that was skipped or not fetched; only a planned one makes
  // this false, so a pass skipped by the native shortcut does not block the checks below.
  const bool inputsRead =
      (!has(ZozureDidaruTarget::Dedither) || d.dedither) && (!has(ZozureDidaruTarget::Blur) || d.blur);

  ZozureDidaruTargetImage metricsGpu;
  if (has(ZozureDidaruTarget::Metrics)) {
    if (!read(ZozureDidaruTarget::Metrics, metricsGpu) || !inputsRead)
      out.push_back(missing("metrics"));
    else
      out.push_back(compareMetrics(metricsGpu, metrics(d), d));
  }

  if (has(ZozureDidaruTarget::Detail)) {
    ZozureDidaruTargetImage detailGpu;
    if (!s.detailAvailable) {
      // The fallback pass: against the renderer's own reconstruct, blur and
      // route map, then chained from the reference's.
      if (!read(ZozureDidaruTarget::Detail, detailGpu) || reconstructGpu.bytes.empty() ||
          blurGpu.bytes.empty() || routeGpu.bytes.empty()) {
        out.push_back(missing("detail"));
      } else {
        // No Edges pass is planned on this path, so the reference's decisions serve both
        // comparisons.
        const Texture edgesTexture = targetTexture(edgesRef);
        FallbackInputs f;
        f.game = &game;
        f.rich = &rich;
        f.edges = &edgesTexture;
        f.block = plan.block;
        std::copy(d.tune0, d.tune0 + 4, f.tune0);
        std::copy(d.tune1, d.tune1 + 4, f.tune1);
        f.debugMode = s.debugMode;
        f.outWidth = s.workWidth;
        f.outHeight = s.workHeight;
        const Texture reconstructOwn = targetTexture(reconstructGpu), routeOwn = targetTexture(routeGpu);
        FallbackInputs own = f;
        own.reconstruct = &reconstructOwn;
        own.blur = &blurGpuTexture;
        own.routeMap = &routeOwn;
        // The returned lambda keeps a reference to its argument, which is why it is given the
        // named own and chained and not a temporary.
        auto report = [](const FallbackInputs& in) {
          return [&in](int x, int y) { return describe(fallbackTexel(in, x, y)); };
        };
        TargetVerdict v = compareRgba8("detail", detailGpu, fallback(own), false, false, report(own));
        v.note = "fallback";
        out.push_back(v);
        const Texture reconstructChained = targetTexture(reconstructRef),
                      routeChained = targetTexture(routeRef);
        const Texture input = plan.deditherRuns ? targetTexture(deditherRef) : game;
        BlurInputs chainedBlur = blur;
        chainedBlur.input = &input;
        const Texture blurChained = targetTexture(compositeBlur(chainedBlur));
        FallbackInputs chained = f;
        chained.reconstruct = &reconstructChained;
        chained.blur = &blurChained;
        chained.routeMap = &routeChained;
        // The same picture against the chained reference: if "detail" passes and "final" fails,
        // the difference points to the upstream targets and not to this pass.
        v = compareRgba8("final", detailGpu, fallback(chained), false, false, report(chained));
        v.note = "fallback";
        out.push_back(v);
      }
    } else if (!read(ZozureDidaruTarget::Detail, detailGpu) || routeGpu.bytes.empty() || !inputsRead ||
               (has(ZozureDidaruTarget::Edges) && edgesGpu.bytes.empty()) ||
               (has(ZozureDidaruTarget::Metrics) && metricsGpu.floats.empty())) {
      out.push_back(missing("detail"));
    } else {
      // Against the renderer's own route map, decisions and metrics (targets
      // the chain skipped are bound but never read: the reference's stand).
      const Texture routeTexture = targetTexture(routeGpu);
      const Texture edgesTexture = targetTexture(edgesGpu.bytes.empty() ? edgesRef : edgesGpu);
      const ZozureDidaruTargetImage metricsRef =
          metricsGpu.floats.empty() ? metrics(d) : ZozureDidaruTargetImage{};
      DetailInputs own = d;
      own.routeMap = &routeTexture;
      own.edges = &edgesTexture;
      own.metrics = metricsGpu.floats.empty() ? &metricsRef : &metricsGpu;
      out.push_back(compareDetail("detail", detailGpu, own));
      // Chained from scratch: every upstream target the reference's own.
      DetailInputs chained = d;
      // chained starts with pointers to the renderer's dedither and blur targets, so both are
      // replaced before anything is computed from it.
      const Texture deditherChained = plan.deditherRuns ? targetTexture(deditherRef) : Texture{};
      chained.dedither = plan.deditherRuns ? &deditherChained : nullptr;
      Texture blurChained;
      if (has(ZozureDidaruTarget::Blur)) {
        const Texture input = plan.deditherRuns ? deditherChained : game;
        BlurInputs chainedBlur = blur;
        chainedBlur.input = &input;
        blurChained = targetTexture(compositeBlur(chainedBlur));
        chained.blur = &blurChained;
      }
      const Texture routeChained = targetTexture(routeRef);
      const Texture edgesChained = targetTexture(edgesRef);
      // Computed after chained has its own dedither and blur; earlier it would be built on the
      // renderer's targets.
      const ZozureDidaruTargetImage metricsChained = metrics(chained);
      chained.routeMap = &routeChained;
      chained.edges = &edgesChained;
      chained.metrics = &metricsChained;
      out.push_back(compareDetail("final", detailGpu, chained));
    }
  } else if (has(ZozureDidaruTarget::Blur) && !blurGpu.bytes.empty()) {
    // Outside ZozureDidaru mode the blur target is the picture: its
    // reference again, chained from the reference's own dedither target.
    const Texture input = plan.deditherRuns ? targetTexture(deditherRef) : game;
    // This branch is reached only outside shader mode 1, where planFrame leaves deditherRuns
    // false, so the input is the game texture and "final" repeats the "blur" comparison under the
    // name of the finished picture.
    blur.input = &input;
    out.push_back(compareRgba8("final", blurGpu, compositeBlur(blur), false, false,
                               [&](int x, int y) { return describe(compositeBlurTexel(blur, x, y)); }));
  }
  return out;
}

// Without a note the bracket strings are empty: a passing blur may read "reference target=blur
// texels=71680 max_diff=2 beyond=0". note is dereferenced, so it must not be null.
std::string summaryLine(const TargetVerdict& v) {
  char line[360];
  std::snprintf(line, sizeof line, "reference target=%s texels=%zu max_diff=%g beyond=%zu%s%s%s",
                v.name.c_str(), v.texels, v.maxDiff, v.beyond, *v.note ? " (" : "", v.note,
                *v.note ? ")" : "");
  if (!v.ok) std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), " FAILED");
  return line;
}

}  // namespace zdref
