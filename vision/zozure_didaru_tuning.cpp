/*
 * Turns a profile's routes, the tuning and the interface controls into the uniform block the
 * passes read, in two stages. The stored block starts from the member defaults, takes layer gains
 * and rules from the routes, then detector values from the tuning, then the algorithm and detector
 * controls. The per-frame stage copies that stored block, scales its detector values and resets
 * the vectors the renderer fills. Nothing here keeps state between calls: each stage returns a
 * fresh block, so the stored one stays unscaled.
 */
#include "vision/zozure_didaru_tuning.h"

#include <cmath>

namespace {

// What flattening writes before it looks at a route: the block's member
// defaults. Built once, so the per-frame runtime block allocates nothing.
constexpr ZozureDidaruProfileUniforms kFlattenDefaults{};

// Route values may come from anywhere: a non-finite one becomes the neutral
// gain 1.0, the rest is held to 0..4.
float clamp4(float v) {
  // Has to come first: NaN fails both comparisons below and would pass through unchanged. It also
  // means infinity gives 1.0, not 4.0.
  if (!std::isfinite(v)) return 1.0f;
  if (v < 0.0f) return 0.0f;
  if (v > 4.0f) return 4.0f;
  return v;
}

// Filters 1 to 3 replace the six gains with fixed sets, so a route's own gains count only under
// other filter values.
ZozureDidaruEffectSettings effectsForFilter(ZozureDidaruRouteFilter filter,
                                            const ZozureDidaruEffectSettings& settings) {
  ZozureDidaruEffectSettings e = settings;  // the nine detector values are always the route's own
  auto six = [&e](float gradient, float deposterize, float material, float colorExpansion,
                  float edgeProtection, float spriteHD) {
    e.gradient = gradient;
    e.deposterize = deposterize;
    e.material = material;
    e.colorExpansion = colorExpansion;
    e.edgeProtection = edgeProtection;
    e.spriteHD = spriteHD;
  };
  switch (filter) {
    case 1: six(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f); break;
    case 2: six(0.2f, 0.0f, 0.25f, 0.2f, 1.25f, 1.0f); break;
    case 3: six(1.15f, 1.85f, 0.35f, 1.25f, 1.0f, 0.35f); break;
    default: break;
  }
  return e;
}

// Any index other than 0 to 2 lands on w, so callers must keep i within 0 to 3.
float& component(ZozureDidaruVec4& v, int i) {
  return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

}  // namespace

ZozureDidaruProfileUniforms zozureDidaruFlattenProfile(const ZozureDidaruProfile& profile) {
  ZozureDidaruProfileUniforms u = kFlattenDefaults;
  int rules = 0;
  for (const ZozureDidaruRouteEntry& entry : profile.entries) {
    if (entry.enabled != true || entry.filter == 0) continue;
    const ZozureDidaruEffectSettings e = effectsForFilter(entry.filter, entry.effects);
    // Sources 0 to 3 double as the component index into the uLayer vectors. Source 4 and -1 have
    // no component there, so such routes count as specific even with no other condition.
    const bool layerSource = entry.source >= 0 && entry.source <= 3;
    const bool specific = !layerSource || entry.priority >= 0 || entry.palette >= 0 || entry.colorIndex >= 0;
    if (!specific && !entry.suppressed) {
      const int s = entry.source;
      // A later route for the same source overwrites an earlier one. Edge protection has no layer
      // vector, so it is carried only by rules.
      component(u.uLayerGradient, s) = clamp4(e.gradient);
      component(u.uLayerDeposterize, s) = clamp4(e.deposterize);
      component(u.uLayerMaterial, s) = clamp4(e.material);
      component(u.uLayerColorExpansion, s) = clamp4(e.colorExpansion);
      component(u.uLayerSpriteHD, s) = clamp4(e.spriteHD);
      continue;
    }
    // The rule arrays hold eight slots. A full table skips this route but does not end the loop,
    // since later layer routes must still be applied.
    if (entry.suppressed || rules == 8) continue;
    const float source = entry.source >= 0 && entry.source <= 4 ? float(entry.source) : -1.0f;
    // A source outside -1 to 4 becomes -1, the "any" value; the other three conditions are stored
    // as given. Source 3 with palette 2 and the rest at -1 gives {3, -1, 2, -1}.
    u.uRuleMatch0[rules] = {source, float(entry.priority), float(entry.palette), float(entry.colorIndex)};
    u.uRuleEffects0[rules] = {clamp4(e.gradient), clamp4(e.deposterize), clamp4(e.material),
                              clamp4(e.colorExpansion)};
    u.uRuleEffects1[rules] = {clamp4(e.edgeProtection), clamp4(e.spriteHD), float(entry.filter), 1.0f};
    ++rules;
  }
  // Only the slots below this count were filled; the rest stay zero.
  u.uPriorityControls.w = float(rules);
  return u;
}

// Reads only the nine detector values and leaves the six gains alone. Of uPriorityControls it
// writes just x, so the rule count in w survives.
void zozureDidaruApplyDetectorControls(ZozureDidaruProfileUniforms& block,
                                       const ZozureDidaruEffectSettings& s) {
  block.uDitherControls0 = {clamp4(s.checkerSensitivity), clamp4(s.dotStippleSensitivity),
                            clamp4(s.lineSensitivity), clamp4(s.loosePatternTolerance)};
  block.uDitherControls1 = {clamp4(s.rampCoherence), clamp4(s.confidenceGain), clamp4(s.confidenceKnee),
                            clamp4(s.maxDitherBlend)};
  block.uPriorityControls.x = clamp4(s.busyArtworkRejection);
}

ZozureDidaruProfileUniforms zozureDidaruFlattenProfileForTuning(const ZozureDidaruProfile& profile,
                                                                const ZozureDidaruTuning& t) {
  ZozureDidaruProfileUniforms u = zozureDidaruFlattenProfile(profile);
  // Filled by position, so the order must follow the members of ZozureDidaruEffectSettings.
  const ZozureDidaruEffectSettings s{
      t.gradientRepair,        t.deposterize,           t.materialDetail,
      t.colorExpansion,        t.edgeProtection,        t.spriteHD,
      t.checkerSensitivity,    t.dotStippleSensitivity, t.lineSensitivity,
      t.loosePatternTolerance, t.rampCoherence,         t.confidenceGain,
      t.confidenceKnee,        t.maxDitherBlend,        t.busyArtworkRejection};
  zozureDidaruApplyDetectorControls(u, s);
  return u;
}

ZozureDidaruProfileUniforms zozureDidaruProfileUniformsFor(const ZozureDidaruTuning& tuning,
                                                           const ZozureDidaruProfile& profile,
                                                           const ZozureDidaruBlockControls& c) {
  ZozureDidaruProfileUniforms u = zozureDidaruFlattenProfileForTuning(profile, tuning);
  u.uAlgorithmControls = {float(c.algorithmMode), c.algorithmStrength, c.applySprites ? 1.0f : 0.0f,
                          c.reconstructionMix ? 1.0f : 0.0f};
  u.uDetectorMethodControls = {float(c.detectorMethod), c.detectorStrength, c.detectorThreshold, 0.0f};
  return u;
}

ZozureDidaruProfileUniforms zozureDidaruRuntimeUniforms(const ZozureDidaruProfileUniforms& u) {
  ZozureDidaruProfileUniforms r = u;
  // The detectors' own scale: a stored 1.0 reaches the shader as these.
  // Applied to the stored values on every frame, never written back.
  r.uDitherControls0 = {u.uDitherControls0.x * 1.4f, u.uDitherControls0.y * 1.2f,
                        u.uDitherControls0.z * 1.18f, u.uDitherControls0.w * 1.35f};
  r.uDitherControls1 = {u.uDitherControls1.x * 1.15f, u.uDitherControls1.y * 1.45f,
                        u.uDitherControls1.z * 0.85f, u.uDitherControls1.w * 1.22f};
  r.uPriorityControls.x = u.uPriorityControls.x * 1.2f;
  // Whatever mode the interface sent, the runtime block runs ZozureDidaru.
  r.uAlgorithmControls.x = float(kZozureDidaruAlgoZozureDidaru);
  // Vectors 34 to 37 at the flatten defaults, for the renderer to fill.
  r.uZozureDidaruCompositeSignalControls = kFlattenDefaults.uZozureDidaruCompositeSignalControls;
  r.uZozureDidaruCompositeChromaTaps = kFlattenDefaults.uZozureDidaruCompositeChromaTaps;
  r.uZozureDidaruCompositeLumaTaps = kFlattenDefaults.uZozureDidaruCompositeLumaTaps;
  r.uZozureDidaruDeditherControls = kFlattenDefaults.uZozureDidaruDeditherControls;
  return r;
}
