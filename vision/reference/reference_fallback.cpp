/*
 * Computes the fallback picture on the CPU, one output pixel at a time. fallback walks the output
 * image and calls fallbackTexel, which maps the pixel to a source texel and gathers two 3x3
 * neighbourhoods: the reconstructed picture at output spacing, and the game picture with its
 * metadata at source spacing. Numbered steps then turn local contrast, dither hold and metadata
 * into gates, and the gates blend candidates into one running colour. Later steps measure the
 * colour left by earlier ones, so their order is part of the result. Pixels share no mutable
 * state; intermediates worth inspecting go into FallbackTexel, which describe prints.
 */
#include "vision/reference/reference_fallback.h"

#include <algorithm>
#include <cmath>

#include "vision/reference/reference_passes.h"

namespace zdref {

namespace {

// One rich metadata texel unpacked to integers. The fields keep their zero defaults when the
// source is 4 or 5, so hasIndex has to be checked before priority, palette or index is taken as
// evidence.
struct Meta {
  int source = 0, priority = 0, backdrop = 0, palette = 0, index = 0, tileX = 0, tileY = 0, identity = 0;
  bool hasIndex = false, tileKnown = false;
};
// Rounds each channel back to its byte, then reads bit fields. Bit 2 of green is tested first and
// forces source 4 whatever the other bits say; an all-zero texel becomes source 5; otherwise the
// low two bits of red give source 0 to 3. For example, red 0x06 with green 0x51 and the others
// zero gives source 2, priority 1, palette 1, index 5.
Meta decode(const Vec4& t) {
  auto byte = [](float v) { return uint32_t(std::floor(v * 255.0f + 0.5f)); };
  const uint32_t r = byte(t.r), g = byte(t.g), b = byte(t.b), a = byte(t.a);
  Meta m;
  if (g & 4u) {
    m.source = 4;
  } else if ((r | g | b | a) == 0) {
    m.source = 5;
  } else {
    m.source = int(r & 3u);
    m.priority = int(r >> 2 & 1u);
    m.backdrop = int(r >> 3 & 1u);
    m.palette = int(g & 3u);
    m.index = int(g >> 4 & 15u);
    m.tileX = int(b & 15u);
    m.tileY = int(b >> 4 & 15u);
    m.identity = int(a);
  }
  m.hasIndex = m.source <= 3;
  // Identity 0 means no known tile, and sources other than 1 and 2 do not qualify, so sameTile can
  // never match on zeros alone.
  m.tileKnown = (m.source == 1 || m.source == 2) && m.identity != 0;
  return m;
}
// The smaller record packed into the game picture's alpha byte. It is decoded separately from
// Meta, and later steps consult both, so source here and Meta::source are two independent
// readings.
struct Compact {
  int source = 0;
  bool eligible = false;
  float weight = 0.0f;
};
// Bit 1 overrides the two source bits at positions 5 and 6, and the top bit marks eligibility.
// Byte 192 (binary 11000000) gives source 2, eligible, weight 0.68; byte 224 gives source 3, whose
// weight is 0 even though it is eligible; a fully opaque 255 has bit 1 set and so reads as source
// 4 with weight 1.
Compact compact(float alpha) {
  const int v = int(std::floor(clampf(alpha, 0.0f, 1.0f) * 255.0f + 0.5f));
  Compact c;
  c.source = (v & 2) ? 4 : (v >> 5 & 3);
  c.eligible = v >= 128;
  const float w = c.source == 0 ? 0.84f : (c.source == 2 ? 0.68f : (c.source == 3 ? 0.0f : 1.0f));
  c.weight = c.eligible ? w : 0.0f;
  return c;
}
float flag(bool b) {
  return b ? 1.0f : 0.0f;
}
float ss(float a, float b, float x) {
  return smoothstepf(a, b, x);
}
float Y(Vec3 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}
float Y709(Vec3 c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
// Tuning controls share the range 0 to 4, with 1 leaving a product unchanged and 0 switching its
// term off.
float control(float v) {
  return clampf(v, 0.0f, 4.0f);
}
// Raises a falloff to a tunable exponent. Exponent 0 returns 1 for every base, which turns the
// protection off entirely, and the base is floored at 0 because a negative base with a fractional
// exponent would give NaN.
float power(float x, float e) {
  return e == 0.0f ? 1.0f : std::pow(std::max(x, 0.0f), e);
}
float len(Vec3 v) {
  return std::sqrt(v.r * v.r + v.g * v.g + v.b * v.b);
}
Vec3 grey(float v) {
  return {v, v, v};
}
Vec3 mul(Vec3 a, Vec3 b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}
Vec3 abs3(Vec3 a) {
  return {std::fabs(a.r), std::fabs(a.g), std::fabs(a.b)};
}
// Compares the class of two texels, deliberately leaving out the colour index, which may differ
// inside one surface. Two texels of source 4 match each other because their remaining fields are
// all zero.
bool sameClass(const Meta& a, const Meta& b) {
  return a.source == b.source && a.priority == b.priority && a.backdrop == b.backdrop &&
         a.palette == b.palette;
}
// Needs a known tile on both sides. Unlike sameClass it ignores the backdrop bit but adds the
// identity.
bool sameTile(const Meta& a, const Meta& b) {
  return a.tileKnown && b.tileKnown && a.source == b.source && a.priority == b.priority &&
         a.palette == b.palette && a.identity == b.identity;
}
// Widens chroma around the pixel's own luma, then contrast around mid grey, and blends the outcome
// in by k. At k = 0 the input comes back unchanged; the last blend is clamped, so a k above 1
// cannot push past the boosted colour.
Vec3 boost(Vec3 c, float k) {
  const float y = Y(c);
  const Vec3 v =
      grey(0.5f) + (grey(y) + (c - grey(y)) * mixf(1.05f, 1.18f, k) - grey(0.5f)) * mixf(1.01f, 1.05f, k);
  return mix3(c, v, clampf(k, 0.0f, 1.0f));
}
// Adds saturation, a slight lift and contrast, then tints dark tones cool and bright tones warm.
// The first three are weighted by m, which vanishes at luma below 0.06 or above 0.98, so black and
// white keep their level; saturation also fades for colours that are already vivid. The channels
// are clamped before pow to keep its base in range, and the output is clamped to 0 to 1.
Vec3 grade(Vec3 c, float amount) {
  const float a = clampf(amount, 0.0f, 1.0f);
  const float y = Y(c);
  const float m = ss(0.06f, 0.30f, y) * (1.0f - ss(0.78f, 0.98f, y));
  const float saturation = a * m * (1.0f - ss(0.30f, 0.78f, len(c - grey(y))));
  const Vec3 vivid = grey(y) + (c - grey(y)) * (1.0f + 0.18f * saturation);
  const float e = 1.0f - 0.055f * a * m;
  const Vec3 lifted{std::pow(clampf(vivid.r, 0.0f, 1.0f), e), std::pow(clampf(vivid.g, 0.0f, 1.0f), e),
                    std::pow(clampf(vivid.b, 0.0f, 1.0f), e)};
  const Vec3 contrasted = grey(0.5f) + (lifted - grey(0.5f)) * (1.0f + 0.050f * a * m);
  const Vec3 graded = mix3(mul(contrasted, {0.984f, 0.994f, 1.012f}),
                           mul(contrasted, {1.008f, 1.000f, 0.986f}), ss(0.20f, 0.82f, y));
  return clampTo(mix3(c, graded, a), grey(0.0f), grey(1.0f));
}
// Picks the per-source factor from one layer vector and scales it by priority. Sources 1 and 4
// share a component and source 5 gets a neutral 1. Source 4 and 5 always take the low priority
// scale, since decode leaves their priority at 0.
float route(const ZozureDidaruVec4& layer, const Meta& m, const ZozureDidaruProfileUniforms& b) {
  const float v = m.source == 0                      ? layer.x
                  : (m.source == 1 || m.source == 4) ? layer.y
                  : m.source == 2                    ? layer.z
                  : m.source == 3                    ? layer.w
                                                     : 1.0f;
  return v * (m.priority ? b.uPriorityControls.z : b.uPriorityControls.y);
}
// Colour ramp for the debug views: 0 is pure blue, the middle turns green and 1 is pure red. Input
// is clamped, so gates that exceed 1 simply show as red.
Vec3 heat(float value) {
  const float v = clampf(value, 0.0f, 1.0f);
  return {ss(0.35f, 0.95f, v), ss(0.08f, 0.70f, v) * (1.0f - ss(0.75f, 1.0f, v)), 1.0f - ss(0.05f, 0.55f, v)};
}

// Stored as a plain int in FallbackTexel::routeClass and printed by describe as a number, so
// reordering these changes what the printed class means. The numeric order is not the order in
// which the classes are tested.
enum { Preserve, EdgeReconstruct, SoftEdge, Gradient, Deposterize };

}  // namespace

// Runs every step for output pixel (x, y). The game, reconstruct and rich textures are read for
// each pixel and the route map for each pixel without a debug view, while blur and edges are
// touched only by the branches that need them. All sizes must be at least 1.
FallbackTexel fallbackTexel(const FallbackInputs& in, int x, int y) {
  FallbackTexel t;
  const Texture& game = *in.game;
  const int w = game.width, h = game.height, W = in.outWidth, H = in.outHeight;
  const float sx = (float(x) + 0.5f) / float(W), sy = (float(y) + 0.5f) / float(H);
  // Maps the output pixel's centre to a source texel plus a position inside it. With 4 output
  // columns over 2 source columns, x = 1 gives sx = 0.375 and ax = 0.75, hence texel 0 at subX
  // 0.75. The 0.999999 cap and the integer clamp keep the index inside the picture.
  const float ax = clampf(sx, 0.0f, 0.999999f) * float(w), ay = clampf(sy, 0.0f, 0.999999f) * float(h);
  const int px = std::clamp(int(std::floor(ax)), 0, w - 1), py = std::clamp(int(std::floor(ay)), 0, h - 1);
  const float subX = fractf(ax), subY = fractf(ay);
  t.source[0] = px;
  t.source[1] = py;
  const ZozureDidaruProfileUniforms& b = in.block;
  const float ds = control(in.tune0[0]), ditherBlend = control(in.tune0[1]),
              gradientRepair = control(in.tune0[2]);
  const float colourExpansion = control(in.tune0[3]), material = control(in.tune1[0]),
              deposterize = control(in.tune1[1]);
  const float edgeProtection = control(in.tune1[2]), spriteHD = control(in.tune1[3]);
  const float checker = control(b.uDitherControls0.x), dotStipple = control(b.uDitherControls0.y);
  const float line = control(b.uDitherControls0.z), loose = control(b.uDitherControls0.w);
  const float rampCoherence = control(b.uDitherControls1.x), confidenceGain = control(b.uDitherControls1.y);
  // The floor of 0.001 matters because step 4 divides by the knee.
  const float knee = clampf(b.uDitherControls1.z, 0.001f, 4.0f),
              maxDitherBlend = control(b.uDitherControls1.w);
  const float busy = control(b.uPriorityControls.x);
  // Mode and method arrive as floats and are rounded to the nearest integer, so a small upload
  // error cannot select a neighbouring value.
  const int mode = int(std::nearbyint(b.uAlgorithmControls.x));
  const float strength = clampf(b.uAlgorithmControls.y, 0.0f, 2.5f);
  const float applySprites = flag(b.uAlgorithmControls.z >= 0.5f);
  const float zdMix = clampf(b.uAlgorithmControls.w, 0.0f, 1.0f);
  const int method = int(std::nearbyint(b.uDetectorMethodControls.x));
  const float detectorStrength = clampf(b.uDetectorMethodControls.y, 0.0f, 2.0f);
  const float threshold = clampf(b.uDetectorMethodControls.z, 0.0f, 1.0f);

  // 1. Samples.
  Vec4 k[9];
  // All four arrays use the same row-major 3x3 numbering: 4 is the centre, the odd entries are
  // left, right, up and down, and the remaining even entries are the diagonals. Code below relies
  // on this parity.
  Vec3 src[9];
  Meta m[9];
  Compact byteOf[9];
  for (int j = 0; j < 9; ++j) {
    const int dx = j % 3 - 1, dy = j / 3 - 1;
    // The reconstructed samples step by output pixels while the game and metadata samples step by
    // source texels. When upscaling, the two neighbourhoods therefore cover different areas of the
    // picture. The alpha read here is the dither hold used in steps 3 and 4.
    k[j] = in.reconstruct->fetchClamped(x + dx, y + dy);
    const Vec4 g = game.fetchClamped(px + dx, py + dy);
    src[j] = g.rgb();
    byteOf[j] = compact(g.a);
    m[j] = decode(in.rich->fetchClamped(px + dx, py + dy));
  }
  const Vec3 oLL = game.fetchClamped(px - 2, py).rgb(), oRR = game.fetchClamped(px + 2, py).rgb();
  const Vec3 oUU = game.fetchClamped(px, py - 2).rgb(), oDD = game.fetchClamped(px, py + 2).rgb();
  const Vec3 c = k[4].rgb(), l = k[3].rgb(), r = k[5].rgb(), u = k[1].rgb(), d = k[7].rgb();
  const Vec3 ul = k[0].rgb(), ur = k[2].rgb(), dl = k[6].rgb(), dr = k[8].rgb();
  const Vec3 oC = src[4], oL = src[3], oR = src[5], oU = src[1], oD = src[7];
  const Vec3 oUL = src[0], oUR = src[2], oDL = src[6], oDR = src[8];
  const Meta& mc = m[4];
  const Compact& cb = byteOf[4];
  // Taken from the alpha byte rather than from the metadata. It is a 0 or 1 float, so it can
  // multiply gates directly.
  const float sprite = flag(cb.source == 3);
  const bool backdrop = mc.backdrop != 0;
  const float backgroundEligible = flag(!backdrop && (mc.source == 1 || mc.source == 2 || mc.source == 4));
  const float eligibleByte = flag(cb.eligible);
  const float planeAByte = flag(cb.source == 2), planeBByte = flag(cb.source == 1);
  float axisCompat = 0.0f, diagCompat = 0.0f, tileAxis = 0.0f, tileDiagonal = 0.0f;
  for (int j = 0; j < 9; ++j) {
    if (j == 4) continue;
    const bool axis = j == 1 || j == 3 || j == 5 || j == 7;
    const float same = flag(sameClass(mc, m[j])), tile = flag(sameTile(mc, m[j]));
    if (axis) {
      // Each direction contributes a quarter, so the sums run from 0 to 1 in steps of 0.25: three
      // matching neighbours out of four give 0.75.
      axisCompat += same / 4.0f;
      tileAxis += tile / 4.0f;
    } else {
      diagCompat += same / 4.0f;
      tileDiagonal += tile / 4.0f;
    }
  }
  // Both directions have to agree. Three axis matches (0.75) already give full support, while two
  // (0.5) give only about 0.02; on the diagonals two matches suffice and one gives 0.5. The weaker
  // of the two decides.
  const float tileSupport = std::min(ss(0.48f, 0.74f, tileAxis), ss(0.12f, 0.38f, tileDiagonal));

  // 2. Ranges.
  Vec3 lo = c, hi = c, sLo = oC, sHi = oC;
  for (int j = 0; j < 9; ++j) {
    lo = minOf(lo, k[j].rgb());
    hi = maxOf(hi, k[j].rgb());
    sLo = minOf(sLo, src[j]);
    sHi = maxOf(sHi, src[j]);
  }
  // The game range widened by the four samples two texels away. The later clamps choose among
  // these ranges: a subtle step uses the tight 3x3 one and the broader material step uses the
  // combined wide one.
  const Vec3 wLo = minOf(minOf(sLo, minOf(oLL, oRR)), minOf(oUU, oDD));
  const Vec3 wHi = maxOf(maxOf(sHi, maxOf(oLL, oRR)), maxOf(oUU, oDD));
  const Vec3 cLo = minOf(lo, sLo), cHi = maxOf(hi, sHi), cwLo = minOf(lo, wLo), cwHi = maxOf(hi, wHi);

  // 3. Sharpen.
  const Vec3 crossMean = (l + r + u + d) * 0.25f, diagonal = (ul + ur + dl + dr) * 0.25f;
  const Vec3 low = mix3(crossMean, diagonal, 0.35f);
  const float yc = Y(c);
  const float localContrast = std::max(std::max(std::fabs(yc - Y(l)), std::fabs(yc - Y(r))),
                                       std::max(std::fabs(yc - Y(u)), std::fabs(yc - Y(d))));
  const float diagonalContrast = std::max(std::fabs(Y(ul) - Y(dr)), std::fabs(Y(ur) - Y(dl)));
  const float maxContrast = std::max(localContrast, diagonalContrast);
  const float sharpenGate = ss(0.006f, 0.075f, maxContrast);
  // Close to 1 where the neighbourhood is nearly uniform. It cancels sharpening there, so tiny
  // differences in a flat area are not amplified.
  const float flatGuard = 1.0f - ss(0.0f, 0.018f, len(hi - lo));
  // The strongest hold in the neighbourhood, with diagonal neighbours counted at 65 percent. A
  // high value reduces both the sharpening strength and the share of the sharpened colour, since
  // sharpening would bring out the very dither that step 4 is about to smooth.
  const float ditherHold =
      std::max(std::max(std::max(k[4].a, k[3].a), std::max(k[5].a, k[1].a)),
               std::max(k[7].a, 0.65f * std::max(std::max(k[0].a, k[2].a), std::max(k[6].a, k[8].a))));
  const float fieldHold = std::max(k[4].a, 0.88f * ditherHold);
  const float sharpen = mixf(0.28f, 0.92f, sharpenGate) * (1.0f - flatGuard) * (1.0f - 0.92f * ditherHold);
  // Unsharp masking against the local mean. Clamping to lo and hi keeps the sharpened colour
  // within values the neighbourhood already has, so edges gain no halo.
  Vec3 result = mix3(c, clampTo(c + (c - low) * sharpen, lo, hi),
                     std::min(1.0f, 1.25f * sharpenGate) * (1.0f - 0.88f * ditherHold));

  // 4. Dither smoothing.
  const float patternSensitivity = clampf(checker * dotStipple * line * loose, 0.0f, 2.0f);
  const float controlledHold = clampf(fieldHold * patternSensitivity, 0.0f, 1.0f);
  const float controlledBoost = clampf(ditherHold * patternSensitivity, 0.0f, 1.0f);
  const Vec3 smoothColour = boost(mix3(c * 0.08f + crossMean * 0.62f + diagonal * 0.30f,
                                       (c + crossMean) * 0.5f, ss(0.12f, 0.58f, controlledHold)),
                                  controlledBoost);
  // The central measure of how likely this is dither; most later gates use it. The knee bends the
  // curve: a value of 0.25 becomes 0.5 with knee 2 and 0.0625 with knee 0.5. Tiny values are cut
  // to exactly 0 first.
  float confidence = clampf(ss(0.04f, 0.52f, controlledHold) * ds * confidenceGain, 0.0f, 1.0f);
  confidence = confidence >= 0.000001f ? std::pow(confidence, 1.0f / knee) : 0.0f;
  t.confidence = confidence;
  // Falls as contrast rises, so real edges are not smoothed, but confidence lifts it again because
  // dither itself has high contrast. At contrast above 0.24 with a nonzero exponent the first term
  // is 0, and confidence 0.5 still leaves 0.46.
  const float ditherEdgeProtect =
      mixf(power(1.0f - ss(0.10f, 0.24f, maxContrast), edgeProtection), 1.0f, 0.92f * confidence);
  result = mix3(result, clampTo(smoothColour, lo, hi),
                clampf(confidence * ditherEdgeProtect * 0.95f * ditherBlend * maxDitherBlend, 0.0f, 1.0f));

  // 5. Source evidence.
  const Vec3 sourceDetail = oC - mix3((oL + oR + oU + oD) * 0.25f, (oUL + oUR + oDL + oDR) * 0.25f, 0.35f);
  const float variety = len(sHi - sLo);
  const float yo = Y(oC);
  const float sourceEdge = std::max(std::max(std::fabs(yo - Y(oL)), std::fabs(yo - Y(oR))),
                                    std::max(std::fabs(yo - Y(oU)), std::fabs(yo - Y(oD))));
  // A band: 0 for nearly flat colour and again 0 once the range is so large that it must be an
  // outline rather than texture.
  const float textureVariety = ss(0.020f, 0.150f, variety) * (1.0f - ss(0.62f, 0.96f, variety));
  const float sourceEdgeProtect =
      mixf(power(1.0f - ss(0.18f, 0.42f, sourceEdge), edgeProtection), 1.0f, 0.84f * confidence);
  const float surfaceFlat = 1.0f - ss(0.08f, 0.25f, maxContrast);
  const float backgroundGate = cb.weight;
  const float protects = ditherEdgeProtect * sourceEdgeProtect;

  // 6. Routes.
  float gradientRoute = route(b.uLayerGradient, mc, b), deposterizeRoute = route(b.uLayerDeposterize, mc, b);
  float materialRoute = route(b.uLayerMaterial, mc, b), expansionRoute = route(b.uLayerColorExpansion, mc, b);
  float spriteRoute = route(b.uLayerSpriteHD, mc, b);
  float routeFilter = 0.0f;
  // Rules apply in mode 5 only, and at most eight are read.
  if (mode == 5 && b.uPriorityControls.w >= 0.5f) {
    for (int i = 0; i < 8 && float(i) < b.uPriorityControls.w; ++i) {
      if (b.uRuleEffects1[i].w < 0.5f) continue;
      const ZozureDidaruVec4& rule = b.uRuleMatch0[i];
      bool match = true;
      // A match field at or below -0.5 is a wildcard. The priority, palette and index fields also
      // demand hasIndex; otherwise the zero defaults of source 4 and 5 would match rules written
      // for value 0.
      if (rule.x > -0.5f) match = match && int(std::nearbyint(rule.x)) == mc.source;
      if (rule.y > -0.5f) match = match && mc.hasIndex && int(std::nearbyint(rule.y)) == mc.priority;
      if (rule.z > -0.5f) match = match && mc.hasIndex && int(std::nearbyint(rule.z)) == mc.palette;
      if (rule.w > -0.5f) match = match && mc.hasIndex && int(std::nearbyint(rule.w)) == mc.index;
      if (!match) continue;
      // A matching rule replaces the routes outright, including the priority scaling already in
      // them. The loop does not stop at a match, so when several rules fit, the last one wins.
      gradientRoute = b.uRuleEffects0[i].x;
      deposterizeRoute = b.uRuleEffects0[i].y;
      materialRoute = b.uRuleEffects0[i].z;
      expansionRoute = b.uRuleEffects0[i].w;
      spriteRoute = b.uRuleEffects1[i].y;
      routeFilter = b.uRuleEffects1[i].z;
    }
  }
  t.routeFilter = routeFilter;
  if (mode == 3) {
    // Applies to everything but the backdrop, and to source 3 only when applySprites is set.
    // Taking the maximum means the forced level can raise a route but never weaken it;
    // deposterizing is the exception and is capped at 0.16.
    const float force = flag(!backdrop) * mixf(1.0f - sprite, 1.0f, applySprites) * strength;
    gradientRoute = std::max(gradientRoute, force);
    materialRoute = std::max(materialRoute, 0.85f * force);
    expansionRoute = std::max(expansionRoute, 0.65f * force);
    deposterizeRoute = std::min(deposterizeRoute, 0.16f);
    spriteRoute = std::max(spriteRoute, sprite * applySprites * strength);
  } else if (mode == 6) {
    const float force = backgroundEligible * strength;
    gradientRoute = std::max(gradientRoute, 1.10f * force);
    deposterizeRoute = std::max(deposterizeRoute, 1.18f * force);
    expansionRoute = std::max(expansionRoute, 0.88f * force);
    spriteRoute = std::max(spriteRoute, 0.42f * sprite * strength);
  }

  // 7. Pattern guard.
  float evidence = 1.0f;
  // A single neighbour without an index zeroes all nine values, so the span and alternation below
  // become 0 instead of reporting a difference between real indices and default ones.
  for (int j = 0; j < 9; ++j) evidence *= flag(m[j].hasIndex);
  float idx[9];
  for (int j = 0; j < 9; ++j) idx[j] = float(m[j].index) / 15.0f * evidence;
  const float indexSpan = *std::max_element(idx, idx + 9) - *std::min_element(idx, idx + 9);
  const float alternation = std::max(std::max(std::fabs(idx[4] - idx[3]), std::fabs(idx[4] - idx[5])),
                                     std::max(std::fabs(idx[4] - idx[1]), std::fabs(idx[4] - idx[7])));
  float patternRestore = 0.0f;
  if (mode == 6) {
    // Exact float comparison is sound here, because equal integer indices go through the same
    // division and product and give identical values.
    const float diffL = flag(idx[3] != idx[4]), diffR = flag(idx[5] != idx[4]);
    const float diffU = flag(idx[1] != idx[4]), diffD = flag(idx[7] != idx[4]);
    const float cardinalChange = (diffL + diffR + diffU + diffD) / 4.0f;
    // Is 0 only when all four axis neighbours share one index, the plain two-index checkerboard
    // seen from its centre.
    const float diversity =
        flag(idx[3] != idx[5] || idx[1] != idx[7] || idx[3] != idx[1] || idx[5] != idx[7]);
    const float multiIndex = ss(0.64f, 1.18f, cardinalChange + 0.42f * diversity);
    // Looks at the corners: opposite corners equal, the two pairs different, and the centre equal
    // to one of them. Corner indices 3, 7, 7, 3 in reading order with 3 or 7 in the middle
    // qualify.
    const float checkerRepeat = flag(idx[0] == idx[8] && idx[2] == idx[6] && idx[0] != idx[2] &&
                                     (idx[4] == idx[0] || idx[4] == idx[2])) *
                                ss(0.42f, 0.78f, cardinalChange);
    // Equal left and right neighbours that both differ from the centre, with a change above or
    // below as well. The next line is the same test turned by 90 degrees.
    const float vertical = flag(idx[3] == idx[5]) * diffL * diffR * std::max(diffU, diffD) * diversity;
    const float horizontal = flag(idx[1] == idx[7]) * diffU * diffD * std::max(diffL, diffR) * diversity;
    const float bars = std::max(vertical, horizontal) * ss(0.12f, 0.35f, alternation);
    const float hard = std::max(checkerRepeat, bars * multiIndex) * ss(0.12f, 0.38f, variety) *
                       ss(0.08f, 0.24f, indexSpan) * ss(0.08f, 0.28f, alternation);
    // Marks a hard pattern that belongs to the artwork. It is limited to source 2 with priority
    // set, inside a matching class. Where it is high, the smoothing gates below are multiplied
    // down by 1 - patternRestore and step 20 mixes the reconstructed centre back in.
    patternRestore = clampf(
        flag(cb.source == 2) * float(mc.priority) * std::min(axisCompat, diagCompat) * hard, 0.0f, 1.0f);
  }
  t.patternRestore = patternRestore;

  // 8. Detectors.
  const float yr = Y(result);
  const float midtone = ss(0.035f, 0.22f, yr) * (1.0f - ss(0.86f, 0.99f, yr));
  // Source 3 and ineligible bytes have weight 0, which closes this gate and every signal built on
  // it. Source 2 additionally needs confidence: below 0.28 it contributes nothing, above 0.72 it
  // counts fully.
  const float artworkGate =
      backgroundGate * mixf(1.0f, 1.08f, planeBByte) * mixf(1.0f, ss(0.28f, 0.72f, confidence), planeAByte);
  const float checkerSignal = artworkGate * confidence * protects * midtone;
  // Accepts either the confidence or the raw hold scaled by rampCoherence, so a smooth ramp can
  // register before the confidence is high. It can exceed 1, and its users clamp it.
  const float broadRamp = artworkGate *
                          std::max(confidence, ss(0.08f, 0.52f, controlledBoost) * ds * rampCoherence) *
                          protects * midtone;
  const float diagonalSourceEdge = std::max(std::max(std::fabs(yo - Y(oUL)), std::fabs(yo - Y(oUR))),
                                            std::max(std::fabs(yo - Y(oDL)), std::fabs(yo - Y(oDR))));
  // An isolated dot or checker cell: the centre differs from an axis neighbour but agrees with its
  // diagonals.
  const float dotSignal = confidence * ss(0.025f, 0.180f, sourceEdge) *
                          (1.0f - ss(0.035f, 0.180f, diagonalSourceEdge)) * clampf(dotStipple, 0.0f, 1.0f);
  // High when left and right resemble each other but not the centre, which is how a thin vertical
  // stripe looks; lineV is the same test on the other axis.
  const float lineH = (1.0f - ss(0.025f, 0.160f, std::fabs(Y(oL) - Y(oR)))) *
                      ss(0.030f, 0.190f, std::max(std::fabs(yo - Y(oL)), std::fabs(yo - Y(oR))));
  const float lineV = (1.0f - ss(0.025f, 0.160f, std::fabs(Y(oU) - Y(oD)))) *
                      ss(0.030f, 0.190f, std::max(std::fabs(yo - Y(oU)), std::fabs(yo - Y(oD))));
  const float lineSignal = confidence * std::max(lineH, lineV) * clampf(line, 0.0f, 1.0f);

  // 9. Tile gate.
  float tileGate = 0.0f;
  if (mode == 6) {
    const float variation = std::max(
        {ss(0.045f, 0.155f, variety), ss(0.055f, 0.180f, indexSpan), ss(0.040f, 0.145f, alternation)});
    const float edgeGate = 1.0f - ss(0.74f, 1.08f, std::max(sourceEdge, localContrast));
    const float structured = ss(0.12f, 0.34f, variety + 0.28f * alternation) *
                             ss(0.06f, 0.20f, std::max(indexSpan, localContrast));
    const float rampReject = std::max(1.0f - ss(0.42f, 0.78f, broadRamp),
                                      structured * (1.0f - ss(0.88f, 1.00f, broadRamp)) * 0.72f);
    // A product of conditions, so one failing factor closes it: known tile, matching surroundings,
    // visible variation, no extreme edge and no clean ramp. Later steps scale their gates down by
    // it, which keeps tile artwork from being smoothed away.
    tileGate = backgroundEligible * flag(mc.tileKnown) * tileSupport *
               ss(0.62f, 0.92f, std::min(axisCompat, diagCompat)) * variation * edgeGate * rampReject *
               (1.0f - patternRestore);
  }
  t.tileGate = tileGate;

  // 10. Method.
  const float selected =
      method == 1   ? checkerSignal
      : method == 2 ? std::max(checkerSignal, confidence)
      : method == 3 ? dotSignal
      : method == 4 ? std::max(lineSignal, 0.60f * broadRamp)
      : method == 5 ? broadRamp
      : method == 6 ? backgroundEligible * std::max({checkerSignal, broadRamp, dotSignal, lineSignal})
                    : std::max(checkerSignal, broadRamp);
  // Method 0 leaves the gate fully open. Otherwise the signal is compared with a soft window:
  // threshold 0.5 opens from 0.5 to 0.851, and a signal near 0.675 passes about half. The added
  // 0.001 keeps the upper end above the lower one at threshold 1, where the smoothstep would
  // otherwise divide by zero.
  const float methodGate = method != 0 ? ss(threshold, std::min(1.0f, threshold + 0.35f) + 0.001f,
                                            clampf(selected, 0.0f, 1.0f) * detectorStrength)
                                       : 1.0f;
  t.methodGate = methodGate;

  // 11. and 12.
  const float tileKeep = 1.0f - 0.82f * tileGate;
  const float checkerGate = checkerSignal * methodGate * gradientRoute * (1.0f - patternRestore) * tileKeep;
  const float gradientGate = clampf(broadRamp * methodGate * gradientRepair * gradientRoute, 0.0f, 1.0f) *
                             (1.0f - patternRestore) * tileKeep;
  t.checkerGate = checkerGate;
  t.gradientGate = gradientGate;
  const float g = gradientGate;
  const float expansion = g * colourExpansion * expansionRoute;
  // The weights add up to 1 (0.37 centre, 0.53 axis mean, 0.10 low-pass), so the blend alone does
  // not shift brightness before boost and grade act on it.
  Vec3 expanded = (c + crossMean) * 0.5f * 0.74f + crossMean * 0.16f + low * 0.10f;
  expanded = grade(boost(expanded, 0.78f * expansion), 0.86f * expansion);
  const Vec3 span = hi - lo;
  // The permitted range grows with the gate. At g = 0 it is exactly lo to hi; at g = 1 it extends
  // by 0.072 plus 16 percent of the span below, and by 0.078 plus 18 percent above, leaving room
  // for the boosted colour.
  const Vec3 rLo = lo - (grey(0.072f * g) + span * (0.16f * g)),
             rHi = hi + (grey(0.078f * g) + span * (0.18f * g));
  result = mix3(result, clampTo(expanded, rLo, rHi), 0.90f * g);
  const float checkerExpansion = checkerGate * colourExpansion * expansionRoute;
  const Vec3 checkerBlend =
      grade(boost(mix3((c + crossMean) * 0.5f, expanded, 0.30f * g), 0.58f * checkerExpansion),
            0.62f * checkerExpansion);
  result = mix3(result, clampTo(checkerBlend, rLo, rHi),
                clampf(0.92f * checkerGate * ditherBlend * maxDitherBlend, 0.0f, 1.0f));

  // 13. Material.
  const float materialGate = clampf(artworkGate * sourceEdgeProtect * textureVariety * surfaceFlat * midtone *
                                        ditherEdgeProtect * material * materialRoute,
                                    0.0f, 1.0f);
  const float lightAmount = clampf(0.12f * materialGate * material, 0.0f, 0.20f);
  const Vec3 light =
      grade(result, clampf(0.30f * checkerGate, 0.0f, 1.0f)) +
      (sourceDetail - grey(0.35f * Y(sourceDetail))) * clampf(0.030f * materialGate, 0.0f, 0.026f);
  result = mix3(result, clampTo(light, cLo - grey(0.010f * lightAmount), cHi + grey(0.012f * lightAmount)),
                lightAmount);
  const float softEdge = 1.0f - ss(0.36f, 0.70f, std::max(sourceEdge, localContrast));
  // Favours soft, weakly coloured texture. Source 1 counts fully, other sources at 35 percent, and
  // source 2 is cut by a further 92 percent to about 0.03.
  const float candidate =
      backgroundGate * mixf(0.35f, 1.0f, planeBByte) * (1.0f - 0.92f * planeAByte) * midtone *
      std::max(0.55f * textureVariety,
               ss(0.008f, 0.105f, sourceEdge) * (1.0f - ss(0.34f, 0.66f, sourceEdge))) *
      softEdge * (0.72f + 0.28f * surfaceFlat) * (1.0f - ss(0.24f, 0.58f, len(oC - grey(yo))));
  // With confidence 1 and busy 1 this keeps 0.78, so likely dither is less readily treated as
  // material.
  const float busyKeep = clampf(1.0f - 0.22f * confidence * busy, 0.0f, 1.0f);
  const float naturalGate =
      clampf(ss(0.012f, 0.160f, 2.25f * candidate * busyKeep) * material * materialRoute, 0.0f, 1.0f);
  t.naturalGate = naturalGate;
  {
    float weights = 0.0f;
    // An edge-aware average: neighbours whose luma is far from the centre lose their weight, so
    // colour does not bleed across edges. The weights are measured on the game picture but applied
    // to both neighbourhoods. The fixed 1.35 for the centre also keeps the divisor above 0 when
    // every neighbour is rejected.
    Vec3 reconstructSum = c * 1.35f, sourceSum;
    for (int j = 0; j < 9; ++j) {
      if (j == 4) continue;
      const bool axis = j == 1 || j == 3 || j == 5 || j == 7;
      const float dy = std::fabs(Y(src[j]) - yo);
      const float wj = axis ? 1.0f - ss(0.055f, 0.220f, dy) : 0.42f * (1.0f - ss(0.060f, 0.245f, dy));
      weights += wj;
      reconstructSum = reconstructSum + k[j].rgb() * wj;
      sourceSum = sourceSum + src[j] * wj;
    }
    float farWeights = 0.0f;
    for (const Vec3& far : {oLL, oRR, oUU, oDD}) {
      const float wf = 0.32f * (1.0f - ss(0.075f, 0.280f, std::fabs(Y(far) - yo)));
      farWeights += wf;
      sourceSum = sourceSum + far * wf;
    }
    const Vec3 materialBase = mix3(reconstructSum * (1.0f / (1.35f + weights)), result, 0.18f);
    // Widens the average with the game samples, including the four two texels away. The centre
    // enters through materialBase at weight 1.55, since sourceSum leaves it out.
    const Vec3 macroBase = (materialBase * 1.55f + sourceSum) * (1.0f / (1.55f + weights + farWeights));
    const float opposite = std::max(std::max(std::fabs(Y(oL) - Y(oR)), std::fabs(Y(oU) - Y(oD))),
                                    std::max(std::fabs(Y(oUL) - Y(oDR)), std::fabs(Y(oUR) - Y(oDL))));
    // Large luma differences between opposite neighbours mean a structure crosses the pixel, and
    // the surface treatment is withdrawn there.
    const float structureGate = std::min(1.0f - ss(0.18f, 0.44f, opposite), softEdge);
    const float amount = naturalGate * structureGate * mixf(0.70f, 0.95f, surfaceFlat);
    Vec3 colour = grade(mix3(materialBase, macroBase, amount) +
                            sourceDetail * (naturalGate * mixf(0.05f, 0.16f, textureVariety) * softEdge),
                        0.74f * naturalGate);
    const float toneStrength = 0.36f * naturalGate * structureGate;
    Vec3 toned =
        mul(colour, mix3({0.960f, 0.990f, 1.040f}, {1.070f, 1.030f, 0.940f}, ss(0.18f, 0.72f, Y(colour))));
    const float yt = Y(toned);
    toned = grey(yt) + (toned - grey(yt)) * (1.0f + 0.10f * toneStrength);
    colour = mix3(colour, toned, toneStrength);
    const Vec3 wideSpan = cwHi - cwLo;
    result = mix3(
        result,
        clampTo(colour, cwLo - wideSpan * (0.14f * naturalGate), cwHi + wideSpan * (0.16f * naturalGate)),
        clampf(amount * material, 0.0f, 0.95f));
  }

  // 14. Deposterize.
  const float textureInterior = backgroundEligible * ss(0.055f, 0.210f, variety) *
                                (1.0f - ss(0.18f, 0.46f, sourceEdge)) *
                                (1.0f - ss(0.12f, 0.38f, maxContrast)) * (1.0f - 0.46f * confidence);
  const float artworkGuard =
      1.0f -
      clampf(std::max(textureInterior, 0.48f * naturalGate) * mixf(0.58f, 1.0f, planeAByte), 0.0f, 0.82f);
  const float blendGate =
      backgroundEligible * eligibleByte * axisCompat * midtone * protects * artworkGuard *
      ss(0.045f, 0.56f, std::max({confidence, checkerGate, ss(0.08f, 0.52f, ditherHold)})) * deposterize *
      deposterizeRoute;
  // Modes 1, 2 and 6 push deposterizing without the layer route and without artworkGuard. The next
  // statement still applies eligibility, class agreement, edge protection and the deposterize
  // control, so a control of 0 keeps it off.
  float forced = mode == 1   ? flag(!backdrop) * mixf(1.0f - sprite, 1.0f, applySprites) * strength
                 : mode == 2 ? backgroundEligible * strength
                 : mode == 6 ? 0.92f * backgroundEligible * strength
                             : 0.0f;
  forced *= eligibleByte * axisCompat * midtone * protects * deposterize * (1.0f - patternRestore);
  const float depKeep = (method != 0 ? methodGate : 1.0f) * (1.0f - 0.72f * tileGate);
  const float deposterizeGate = clampf(std::max(blendGate * depKeep, forced * depKeep), 0.0f, 1.0f);
  t.deposterizeGate = deposterizeGate;

  // 15. and 16.
  const float preserve =
      clampf(std::max({1.0f - eligibleByte, sprite, ss(0.16f, 0.42f, std::max(sourceEdge, localContrast)),
                       1.0f - axisCompat, 0.74f * tileGate}),
             0.0f, 1.0f);
  t.preserve = preserve;
  const float spriteGate = mc.source == 3 ? spriteHD : 0.0f;
  const float reconstructEdgeGate =
      clampf(std::max(std::max(sourceEdge, localContrast) * (1.0f - deposterizeGate) * edgeProtection,
                      0.68f * tileGate),
             0.0f, 1.0f);
  const float oppositeAll = std::max(std::max(std::fabs(Y(oL) - Y(oR)), std::fabs(Y(oU) - Y(oD))),
                                     std::max(std::fabs(Y(oUL) - Y(oDR)), std::fabs(Y(oUR) - Y(oDL))));
  const float softConfidence = ss(0.035f, 0.140f, oppositeAll) * (1.0f - preserve) * (1.0f - textureInterior);
  const float softEdgeGate = backgroundEligible * softConfidence * deposterize * deposterizeRoute * protects *
                             (1.0f - patternRestore);
  const float deposterizeRouteGate = backgroundEligible * artworkGuard * deposterize * deposterizeRoute *
                                     ss(0.025f, 0.22f, localContrast) * ss(0.10f, 0.55f, deposterizeGate) *
                                     (1.0f - patternRestore) * (1.0f - 0.86f * tileGate);
  const float gradientRouteGate =
      clampf(std::max(gradientGate, checkerGate), 0.0f, 1.0f) * (1.0f - 0.70f * tileGate);
  // The first test that holds decides, so preserving beats everything and a gradient beats a soft
  // edge. A pixel that reaches no threshold also ends as Preserve.
  const int routeClass = preserve > 0.55f                                      ? Preserve
                         : (spriteGate > 0.50f || reconstructEdgeGate > 0.55f) ? EdgeReconstruct
                         : gradientRouteGate > 0.45f                           ? Gradient
                         : softEdgeGate > 0.45f                                ? SoftEdge
                         : deposterizeRouteGate > 0.35f                        ? Deposterize
                                                                               : Preserve;
  t.routeClass = routeClass;

  // 17. The routed colour.
  const Vec3 softTarget = std::fabs(Y(oL) - Y(oR)) >= std::fabs(Y(oU) - Y(oD))
                              ? mix3(oL, oR, ss(0.18f, 0.82f, subX))
                              : mix3(oU, oD, ss(0.18f, 0.82f, subY));
  const Vec3 softColour = mix3(result, softTarget, softEdgeGate);
  Vec3 routed = result;
  // Stays 0 for Preserve and EdgeReconstruct, so the routed mix below leaves the running colour
  // untouched for those two.
  float blend = 0.0f;
  if (routeClass == SoftEdge) {
    routed = softColour;
    blend = clampf(0.58f * softEdgeGate, 0.0f, 0.70f);
  } else if (routeClass == Gradient) {
    routed = mix3(result, mix3(result, expanded, gradientRouteGate),
                  clampf(gradientRouteGate * gradientRepair * gradientRoute, 0.0f, 1.0f));
    blend = clampf(0.72f * gradientRouteGate, 0.0f, 0.86f);
  } else if (routeClass == Deposterize) {
    routed = mix3(result,
                  mix3(result * 0.56f + (oL + oR + oU + oD) * 0.11f,
                       result * 0.72f + (oUL + oUR + oDL + oDR) * 0.07f, 0.35f),
                  deposterizeRouteGate);
    blend = clampf(0.46f * deposterizeRouteGate, 0.0f, 0.62f);
  }
  t.routed = routed;
  const Vec3 sSpan = wHi - wLo;
  // Allows slight overshoot of the wide game range, and the preserve measure scales the blend down
  // even after a route has been chosen.
  result = mix3(result, clampTo(routed, wLo - sSpan * 0.06f, wHi + sSpan * 0.08f), blend * (1.0f - preserve));

  // 18. Sprite HD measures.
  float spriteCount = 0.0f;
  for (int j = 0; j < 9; ++j) spriteCount += flag(byteOf[j].source == 3);
  const float sL = flag(byteOf[3].source == 3), sR = flag(byteOf[5].source == 3);
  const float sU = flag(byteOf[1].source == 3), sD = flag(byteOf[7].source == 3);
  // Nine source-3 texels out of nine give 0 and eight give 1, so this marks a source-3 centre with
  // at least one other texel around it.
  const float silhouette = sprite * (1.0f - ss(8.25f, 8.95f, spriteCount));
  const float sameCardinal =
      1.0f -
      ss(0.030f, 0.180f,
         (std::fabs(yo - Y(oL)) + std::fabs(yo - Y(oR)) + std::fabs(yo - Y(oU)) + std::fabs(yo - Y(oD))) /
             4.0f);
  const float sameDiagonal =
      1.0f -
      ss(0.036f, 0.210f,
         (std::fabs(yo - Y(oUL)) + std::fabs(yo - Y(oUR)) + std::fabs(yo - Y(oDL)) + std::fabs(yo - Y(oDR))) /
             4.0f);
  const float isolated =
      (1.0f - ss(0.20f, 0.64f, std::max(sameCardinal, sameDiagonal))) * ss(0.10f, 0.32f, maxContrast);
  const float hardCorner = ss(0.22f, 0.48f, maxContrast) * (1.0f - ss(0.62f, 0.96f, sameCardinal));
  // Singles out silhouette texels that stand alone or form hard corners; spriteEdgeGate is cut by
  // up to 92 percent there, so small details survive.
  const float protection = silhouette * clampf(std::max(isolated, 0.72f * hardCorner), 0.0f, 1.0f);
  float neighbourRoute = 0.0f;
  for (int j = 1; j < 9; j += 2)
    neighbourRoute = std::max(neighbourRoute, flag(byteOf[j].source == 3) * route(b.uLayerSpriteHD, m[j], b));
  // A source-3 pixel uses its own route, including changes by mode or rule. Any other pixel
  // borrows the strongest layer route among its source-3 axis neighbours, because it is their edge
  // that reaches into it.
  const float effectiveRoute = std::max(sprite * spriteRoute, (1.0f - sprite) * neighbourRoute);
  // Each side's influence is strongest next to that side and fades with distance across the texel,
  // based on the position inside it.
  const float fromL = sL * (1.0f - ss(0.10f, 0.72f, subX)), fromR = sR * ss(0.28f, 0.90f, subX);
  const float fromU = sU * (1.0f - ss(0.10f, 0.72f, subY)), fromD = sD * ss(0.28f, 0.90f, subY);
  const float outsideCoverage =
      (1.0f - sprite) *
      clampf(std::max({fromL, fromR, fromU, fromD}) * spriteHD * effectiveRoute * 0.86f, 0.0f, 0.72f);
  float internalSupport = 0.0f;
  for (int j = 0; j < 9; ++j) {
    if (j == 4) continue;
    const bool axis = j == 1 || j == 3 || j == 5 || j == 7;
    const float support =
        flag(byteOf[j].source == 3) * (1.0f - ss(0.030f, 0.180f, std::fabs(yo - Y(src[j]))));
    internalSupport = std::max(internalSupport, axis ? support : 0.64f * support);
  }
  const float maskSupport = std::max({sL, sR, sU, sD});
  const float openSide = std::max({1.0f - sL, 1.0f - sR, 1.0f - sU, 1.0f - sD});
  const float spriteEdgeGate =
      std::max(silhouette * ss(0.05f, 0.62f, std::max(internalSupport, 0.55f * maskSupport)) *
                   ss(0.10f, 0.82f, openSide) * (1.0f - 0.92f * protection) * spriteHD * effectiveRoute,
               (1.0f - sprite) * maskSupport * 0.86f * spriteHD * effectiveRoute);
  const float modified = std::max(outsideCoverage, spriteEdgeGate * ss(0.004f, 0.045f, len(c - oC)));

  // 19. Debug views.
  auto sharpEdge = [&] { return sharpEdgeTexel(game, *in.edges, sx, sy, 1.0f, 1.0f).out; };
  bool haveView = true;
  Vec3 view;
  // Unlisted numbers, including 0 and 18, fall to the default and produce the normal picture. A
  // view returns before steps 20 to 22, so it shows the gates without mode 6, the source override
  // or the route map correction.
  switch (in.debugMode) {
    case 1: view = heat(confidence); break;
    case 2: view = heat(std::max(materialGate, naturalGate)); break;
    case 3:
    case 27: view = heat(deposterizeRouteGate); break;
    case 4: view = heat(naturalGate); break;
    case 5: view = grey(sprite); break;
    case 6: view = {silhouette, 0.0f, 0.0f}; break;
    case 7: view = heat(spriteEdgeGate); break;
    case 8: view = {0.0f, protection, 0.0f}; break;
    case 9: view = {modified, 0.0f, modified}; break;
    case 10: view = layerColour(mc.source); break;
    case 11: {
      static const Vec3 kLines[4] = {
          {1.0f, 0.12f, 0.10f}, {0.12f, 0.90f, 0.24f}, {0.18f, 0.34f, 1.0f}, {1.0f, 0.86f, 0.10f}};
      // Decode masks the palette to two bits, so the index stays within the four entries.
      view = kLines[mc.palette];
      break;
    }
    case 12: view = grey(float(mc.index) / 15.0f); break;
    case 13: view = backdrop ? Vec3{1, 0, 0} : grey(mc.priority ? 1.0f : 0.20f); break;
    case 14: view = in.rich->fetch(px, py).rgb(); break;
    case 15: {
      // Distance of the furthest route from neutral 1. Dividing by 3 makes a route of 4 the top of
      // the colour ramp.
      const float deviation = std::max({std::fabs(gradientRoute - 1.0f), std::fabs(deposterizeRoute - 1.0f),
                                        std::fabs(materialRoute - 1.0f), std::fabs(expansionRoute - 1.0f),
                                        std::fabs(spriteRoute - 1.0f)});
      view = heat(deviation / 3.0f);
      break;
    }
    case 16: view = heat(checkerGate); break;
    case 17: view = heat(dotSignal); break;
    case 19: view = heat(ss(0.006f, 0.140f, (1.0f - busyKeep) * 2.25f)); break;
    case 20: view = heat(clampf(selected, 0.0f, 1.0f)); break;
    case 21: view = heat(clampf(selected, 0.0f, 1.0f) * methodGate); break;
    case 22: view = heat(float(method) / 6.0f); break;
    case 23: view = heat(clampf(selected, 0.0f, 1.0f) * (1.0f - methodGate)); break;
    case 24: view = heat(std::max({gradientGate, checkerGate, deposterizeRouteGate})); break;
    case 25:
      view = patternRestore > 0.35f          ? Vec3{1.0f, 0.0f, 0.0f}
             : tileGate > 0.35f              ? Vec3{0.0f, 0.95f, 1.0f}
             : routeClass == EdgeReconstruct ? Vec3{1.0f, 0.0f, 1.0f}
             : routeClass == SoftEdge        ? Vec3{0.0f, 0.65f, 1.0f}
             : routeClass == Gradient        ? Vec3{0.0f, 1.0f, 0.25f}
             : routeClass == Deposterize     ? Vec3{1.0f, 0.82f, 0.0f}
                                             : Vec3{};
      break;
    case 26: view = heat(softEdgeGate); break;
    case 28: view = heat(std::max(gradientGate, checkerGate)); break;
    case 29: view = abs3(softColour - sharpEdge()) * 4.0f; break;
    case 30:
      view = mc.tileKnown ? Vec3{float(mc.tileX) / 15.0f, float(mc.tileY) / 15.0f, 0.18f} : Vec3{};
      break;
    case 31: {
      const float v = float(mc.identity) / 255.0f;
      view = {fractf(v * 11.0f), fractf(v * 37.0f), fractf(v * 73.0f)};
      break;
    }
    default: haveView = false; break;
  }
  if (haveView) {
    t.out = view;
    return t;
  }

  // 20. ZozureDidaru's own mode.
  if (mode == 6) {
    // Capped at 0.16, so in this mode the picture is mainly the sharp or blurred base and the
    // earlier steps only tint it.
    const float influence =
        clampf(std::max({softEdgeGate, 0.35f * gradientRouteGate, 0.55f * modified}) * 0.12f * strength, 0.0f,
               0.16f);
    float e = (std::fabs(Y709(oU) - Y709(oD)) + std::fabs(Y709(oR) - Y709(oL)) +
               std::fabs(Y709(oUL) - Y709(oDR)) + std::fabs(Y709(oUR) - Y709(oDL))) /
              4.0f;
    e = clampf(e, 0.0f, 1.0f);
    // Values from 0.05 to 0.08 pass through unchanged and are still far below 0.5, so the choice
    // effectively flips at 0.08: above it the sharp edge result, otherwise the blur.
    const float edgeScore = e < 0.05f ? 0.0f : (e > 0.08f ? 1.0f : e);
    Vec3 base;
    if (edgeScore >= 0.5f) {
      base = sharpEdge();
    } else {
      static const float kWeights[7] = {0.1356670f, 0.1427684f, 0.1472065f, 0.1487163f,
                                        0.1472065f, 0.1427684f, 0.1356670f};
      // Seven vertical taps, one output row apart and centred on this pixel. The weights sum to 1,
      // so flat areas keep their brightness; the coordinates are clamped to stay inside the target
      // at the top and bottom.
      for (int j = 0; j < 7; ++j)
        base =
            base +
            in.blur->nearest(clampf(sx, 0.0f, 1.0f), clampf(sy + float(j - 3) / float(H), 0.0f, 1.0f)).rgb() *
                kWeights[j];
    }
    // The protected share goes in last, so hard patterns and tiles return to the reconstructed
    // centre whatever the base was. With zdMix at 0 only the base remains.
    result =
        mix3(mix3(base, result, influence * zdMix), c, std::max(patternRestore, 0.74f * tileGate) * zdMix);
  }
  // 21.
  if (mode == 4 || (routeFilter > 0.5f && routeFilter < 1.5f)) result = oC;
  // 22.
  const Vec4 rt = in.routeMap->fetch(px, py);
  // Bit 2 of the route map's alpha enables a chroma correction. Green and blue hold the target
  // red-minus-green and blue-minus-green differences, stored as 0.5 plus half the difference; dx
  // and dy are what the current colour lacks.
  if (int(std::floor(rt.a * 255.0f + 0.5f)) & 4) {
    const float dx = (rt.g - 0.5f) * 2.0f - (result.r - result.g);
    const float dy = (rt.b - 0.5f) * 2.0f - (result.b - result.g);
    // Chosen so that luma does not change. With dx = 0.2 and dy = 0, green moves by -0.0598 and
    // red by +0.1402, and 0.299, 0.587 and 0.114 times the three changes add up to 0.
    const float green = -0.299f * dx - 0.114f * dy;
    // Scaled by the game picture's edge strength, so below a luma difference of 0.06 nothing is
    // corrected.
    result = result + Vec3{green + dx, green, green + dy} *
                          (ss(0.06f, 0.20f, sourceEdge) * clampf(edgeProtection, 0.0f, 1.0f));
  }
  t.out = clampTo(result, grey(0.0f), grey(1.0f));
  return t;
}

// Builds a tightly packed RGBA8 image, rows in the order of y, with alpha fixed at 255. Sizes are
// widened to size_t before multiplying so large images do not overflow int. Each pixel is computed
// independently, so the traversal order has no effect.
ZozureDidaruTargetImage fallback(const FallbackInputs& in) {
  ZozureDidaruTargetImage image;
  image.width = in.outWidth;
  image.height = in.outHeight;
  image.bytes.assign(size_t(in.outWidth) * size_t(in.outHeight) * 4, 0);
  for (int y = 0; y < in.outHeight; ++y)
    for (int x = 0; x < in.outWidth; ++x) {
      const FallbackTexel t = fallbackTexel(in, x, y);
      uint8_t* b = &image.bytes[(size_t(y) * size_t(in.outWidth) + size_t(x)) * 4];
      b[0] = toUnorm8(t.out.r);
      b[1] = toUnorm8(t.out.g);
      b[2] = toUnorm8(t.out.b);
      b[3] = 255;
    }
  return image;
}

// Formats one pixel's intermediates on a single line for comparing against another renderer's
// values. The arguments must stay in the order of the format string; the class appears as its enum
// number.
std::string describe(const FallbackTexel& t) {
  return format(
      "source (%d, %d) -> (%.4f, %.4f, %.4f); confidence %.4f, pattern restore %.4f, tile gate %.4f, "
      "method gate %.4f, checker gate %.4f, gradient gate %.4f, deposterize gate %.4f, preserve %.4f, "
      "natural gate %.4f, route filter %.2f, class %d, routed (%.4f, %.4f, %.4f)",
      t.source[0], t.source[1], double(t.out.r), double(t.out.g), double(t.out.b), double(t.confidence),
      double(t.patternRestore), double(t.tileGate), double(t.methodGate), double(t.checkerGate),
      double(t.gradientGate), double(t.deposterizeGate), double(t.preserve), double(t.naturalGate),
      double(t.routeFilter), t.routeClass, double(t.routed.r), double(t.routed.g), double(t.routed.b));
}

}  // namespace zdref
