// The reconstruct pass (the enlarger of the chain without the detail
// program), per output texel from its description.
#include <algorithm>

#include "vision/reference/reference_passes.h"

namespace zdref {

namespace {

// One decoded source texel. Its four flags are floats holding 0 or 1 (weight also takes steps
// between), so the steps below can multiply and sum them in place of branches.
struct Sample {
  Vec3 colour;
  float layer = 0.0f;   // eligible bit: 0 for sprites and pixels without layer information
  float weight = 0.0f;  // the per-source dedither weight
  float sprite = 0.0f;
  float mars = 0.0f;
};

// Unpacks the alpha byte: bit 1 marks a 32X pixel, bits 5 and 6 give the source, bit 7 the
// eligible flag. Byte 192 gives source (192 >> 5) & 3 = 2, eligible, weight 0.68. Coordinates may
// lie outside the picture, as callers pass px - 2 or py + 2 unchecked and leave the border to
// fetchClamped.
Sample sampleAt(const Texture& game, int x, int y) {
  const Vec4 t = game.fetchClamped(x, y);
  const int byte = int(std::floor(clampf(t.a, 0.0f, 1.0f) * 255.0f + 0.5f));
  const bool mars = (byte & 2) != 0;
  // The 32X bit wins over the source bits, so such a pixel is never counted as a sprite, whatever
  // bits 5 and 6 hold.
  const int source = mars ? 4 : (byte >> 5) & 3;
  const bool eligible = byte >= 128;
  const float weight = source == 0 ? 0.84f : (source == 2 ? 0.68f : (source == 3 ? 0.0f : 1.0f));
  return {t.rgb(), eligible ? 1.0f : 0.0f, eligible ? weight : 0.0f, source == 3 ? 1.0f : 0.0f,
          mars ? 1.0f : 0.0f};
}

// Colour difference as brightness plus two chroma terms. It is not limited to 1: black against
// white gives 3.2 and a grey step of 0.05 gives 0.16. The thresholds applied to distances further
// down, up to 2.10, are on this scale.
float distance(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return 3.2f * std::fabs(0.25f * d.r + 0.5f * d.g + 0.25f * d.b) + 0.85f * std::fabs(d.r - d.b) +
         std::fabs(d.g - 0.5f * (d.r + d.b));
}
// Not the complement of different(): the ranges overlap. At a distance of 0.16 similar is about
// 0.68 and different about 0.67, so a pair can count partly as both.
float similar(Vec3 a, Vec3 b) {
  return 1.0f - smoothstepf(0.075f, 0.30f, distance(a, b));
}
float different(Vec3 a, Vec3 b) {
  return smoothstepf(0.065f, 0.22f, distance(a, b));
}
float luma(Vec3 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}
// Limits the weight because callers multiply it by tuning values of up to 4; the result then stays
// between the two colours.
Vec3 boundedMix(Vec3 centre, Vec3 candidate, float weight) {
  return mix3(centre, candidate, clampf(weight, 0.0f, 1.0f));
}
// Raises saturation around the pixel's own luma, then contrast around mid grey. At k = 0 the
// colour comes back unchanged. The result can leave 0..1, so the caller must clamp before storing
// it.
Vec3 textureBoost(Vec3 c, float k) {
  const float y = luma(c);
  const Vec3 grey{y, y, y};
  const Vec3 saturated = grey + (c - grey) * mixf(1.08f, 1.18f, k);
  const Vec3 half{0.5f, 0.5f, 0.5f};
  const Vec3 contrasted = half + (saturated - half) * mixf(1.025f, 1.055f, k);
  return mix3(c, contrasted, clampf(k, 0.0f, 1.0f));
}
Vec3 minimum(Vec3 a, Vec3 b) {
  return {std::fmin(a.r, b.r), std::fmin(a.g, b.g), std::fmin(a.b, b.b)};
}
Vec3 maximum(Vec3 a, Vec3 b) {
  return {std::fmax(a.r, b.r), std::fmax(a.g, b.g), std::fmax(a.b, b.b)};
}
Vec3 clamp3(Vec3 v, Vec3 lo, Vec3 hi) {
  return {clampf(v.r, lo.r, hi.r), clampf(v.g, lo.g, hi.g), clampf(v.b, lo.b, hi.b)};
}
float length3(Vec3 v) {
  return std::sqrt(v.r * v.r + v.g * v.g + v.b * v.b);
}
// Keeps a tuning field within 0 to 4. Zero switches off the term it scales, and a negative value
// cannot turn a blend around.
float tuned(float v) {
  return clampf(v, 0.0f, 4.0f);
}

}  // namespace

// Computes one output texel in numbered steps that must keep their order: the neighbourhood
// measures feed the gates G (dither) and N (native repair), and each later step blends on top of
// the colour left by the one before. in.game must be set and have a non-zero size, since both are
// used unchecked.
ReconstructTexel reconstructTexel(const ReconstructInputs& in, int x, int y) {
  ReconstructTexel t;
  const Texture& game = *in.game;
  const float ds = tuned(in.tune0[0]), blend = tuned(in.tune0[1]), repair = tuned(in.tune0[2]);
  const float expansion = tuned(in.tune0[3]), protection = tuned(in.tune1[2]);
  const float spriteHD = tuned(in.tune1[3]) * 1.0f;  // kSpriteHDStrength

  // 1. Position.
  const float scaleX = std::fmax(float(in.outWidth) / float(game.width), 1.0f);
  // The scale is held at 1 or more on each axis, so a target smaller than the source is read one
  // to one from the top left, not shrunk.
  const float scaleY = std::fmax(float(in.outHeight) / float(game.height), 1.0f);
  // Maps the output texel's centre to the source. At scale 4, x = 5 gives 5.5 / 4 = 1.375: source
  // column 1, position 0.375 within it.
  const float srcX = (float(x) + 0.5f) / scaleX, srcY = (float(y) + 0.5f) / scaleY;
  const int px = int(std::floor(srcX)), py = int(std::floor(srcY));
  const float subX = fractf(srcX), subY = fractf(srcY);
  t.source[0] = px;
  t.source[1] = py;
  t.sub[0] = subX;
  t.sub[1] = subY;

  // 2. Samples.
  const Sample C = sampleAt(game, px, py), L = sampleAt(game, px - 1, py), R = sampleAt(game, px + 1, py);
  const Sample U = sampleAt(game, px, py - 1), D = sampleAt(game, px, py + 1);
  const Sample UL = sampleAt(game, px - 1, py - 1), UR = sampleAt(game, px + 1, py - 1);
  const Sample DL = sampleAt(game, px - 1, py + 1), DR = sampleAt(game, px + 1, py + 1);
  // The texels two steps away reveal a pattern with a period of two: there they equal the centre
  // while the direct neighbours differ.
  const Sample LL = sampleAt(game, px - 2, py), RR = sampleAt(game, px + 2, py);
  const Sample UU = sampleAt(game, px, py - 2), DD = sampleAt(game, px, py + 2);
  const Vec3 c = C.colour, l = L.colour, r = R.colour, u = U.colour, d = D.colour;
  const Vec3 ul = UL.colour, ur = UR.colour, dl = DL.colour, dr = DR.colour;
  const Vec3 ll = LL.colour, rr = RR.colour, uu = UU.colour, dd = DD.colour;

  // 3. Neighbourhood evidence.
  const float sL = similar(c, l), sR = similar(c, r), sU = similar(c, u), sD = similar(c, d);
  const float sUL = similar(c, ul), sUR = similar(c, ur), sDL = similar(c, dl), sDR = similar(c, dr);
  const float agreement = (sL + sR + sU + sD) / 4.0f;
  const float cardinal = std::max(
      {different(l, r), different(u, d), different(c, l), different(c, r), different(c, u), different(c, d)});
  const float diagonal = std::max({different(ul, dr), different(ur, dl), different(c, ul), different(c, ur),
                                   different(c, dl), different(c, dr)});
  // Needs both disagreement with the four sides and strong contrast, so faint noise does not count
  // as an isolated pixel.
  const float isolated = (1.0f - agreement) * smoothstepf(0.36f, 0.82f, cardinal);
  // Measures how unequally the two axes pair up. At a plain horizontal edge left matches right but
  // up differs from down, which gives 1; a regular checkerboard gives 0, because both axes match.
  const float checker = smoothstepf(
      0.30f, 0.72f, std::fabs(similar(l, r) - similar(u, d)) + std::fabs(similar(ul, dr) - similar(ur, dl)));
  const Vec3 crossAverage = (l + r + u + d) * 0.25f;
  const Vec3 diagonalAverage = (ul + ur + dl + dr) * 0.25f;
  // Per-channel range of all thirteen samples, the limits for the repaired colour in step 7.
  Vec3 lo = c, hi = c;
  for (const Vec3& v : {l, r, u, d, ul, ur, dl, dr, ll, rr, uu, dd}) {
    lo = minimum(lo, v);
    hi = maximum(hi, v);
  }
  const float diagPair = (sUL + sUR + sDL + sDR) / 4.0f;
  const float sLL = similar(c, ll), sRR = similar(c, rr), sUU = similar(c, uu), sDD = similar(c, dd);
  const float repeatPair = (sLL + sRR + sUU + sDD) / 4.0f;
  const float crossPair =
      (similar(l, r) + similar(l, u) + similar(l, d) + similar(r, u) + similar(r, d) + similar(u, d)) / 6.0f;
  // How far the centre stands out from its four sides. In a checkerboard of greys 0.40 and 0.60
  // this is 3.2 x 0.20 = 0.64, where moderate has dropped to about 0.04 but the hard detector is
  // fully on.
  const float A = distance(c, crossAverage);
  const float moderate = smoothstepf(0.035f, 0.13f, A) * (1.0f - smoothstepf(0.34f, 0.68f, A));
  const float diagonalBalance = 1.0f - smoothstepf(0.035f, 0.20f, distance(c, diagonalAverage));
  const float axisBalance =
      1.0f - smoothstepf(0.04f, 0.22f, std::fabs(luma(l) - luma(r)) + std::fabs(luma(u) - luma(d)));
  const float contrast = std::fmax(cardinal, diagonal);
  // Falls from 1 to almost 0 as contrast rises from 0.24 to 0.70. Protection is the exponent: 0
  // makes the guard 1 everywhere, and 2 turns a guard of 0.5 into 0.25. The 0.0001 floor keeps the
  // base above zero.
  const float outlineGuard =
      std::pow(std::fmax(1.0f - smoothstepf(0.24f, 0.70f, contrast), 0.0001f), protection);
  const float lattice = repeatPair * std::fmax(diagPair, crossPair);
  // High for detail with contrast that does not repeat as a lattice, such as lettering. The
  // lattice factor brings it to 0 on a regular checkerboard, which would otherwise be protected
  // from dither removal.
  const float glyph =
      C.weight * smoothstepf(0.012f, 0.055f, contrast) * (1.0f - smoothstepf(0.90f, 0.995f, lattice));
  t.isolated = isolated;
  t.checker = checker;
  t.outlineGuard = outlineGuard;
  t.glyphGuard = glyph;

  // 4. Background-layer gate, cut at the 32X border.
  const float cardinalMask = (L.layer + R.layer + U.layer + D.layer) / 4.0f;
  const float diagonalMask = (UL.layer + UR.layer + DL.layer + DR.layer) / 4.0f;
  const float repeatMask = (LL.layer + RR.layer + UU.layer + DD.layer) / 4.0f;
  const float cardinalSource = (L.weight + R.weight + U.weight + D.weight) / 4.0f;
  const float diagonalSource = (UL.weight + UR.weight + DL.weight + DR.weight) / 4.0f;
  // A product, so an ineligible or sprite centre (weight 0) closes it at once. With one of the
  // four sides ineligible the mask is 0.75 and the first factor 0.5; with two it is 0.
  float gate = C.weight * smoothstepf(0.55f, 0.95f, cardinalMask) *
               smoothstepf(0.35f, 0.85f, (cardinalMask + diagonalMask + repeatMask) / 3.0f) *
               smoothstepf(0.48f, 0.90f, (cardinalSource + diagonalSource + C.weight) / 3.0f);
  // Only the four sides are compared; a diagonal neighbour across the border does not close the
  // gate.
  const bool marsBoundary = L.mars != C.mars || R.mars != C.mars || U.mars != C.mars || D.mars != C.mars;
  gate *= marsBoundary ? 0.0f : 1.0f;
  t.layerGate = gate;

  // 5. Dither detectors.
  const float textureDither = gate * smoothstepf(0.46f, 0.80f, diagPair) *
                              smoothstepf(0.32f, 0.72f, crossPair) * moderate * diagonalBalance *
                              std::fmax(axisBalance, 0.35f) * outlineGuard;
  const float hard = smoothstepf(0.68f, 0.94f, diagPair) * smoothstepf(0.60f, 0.92f, repeatPair) *
                     smoothstepf(0.46f, 0.82f, crossPair) * smoothstepf(0.10f, 0.34f, A) *
                     (1.0f - smoothstepf(1.25f, 1.85f, A)) * std::fmax(axisBalance, 0.55f);
  // Accepts weaker repetition and fainter contrast than hard and needs no axis balance. The larger
  // of the two counts, so either is enough.
  const float soft = smoothstepf(0.18f, 0.58f, diagPair) * smoothstepf(0.20f, 0.60f, repeatPair) *
                     smoothstepf(0.15f, 0.55f, crossPair) * smoothstepf(0.006f, 0.065f, A) *
                     (1.0f - smoothstepf(0.80f, 1.45f, A));
  const float checkerField = gate * std::fmax(hard, soft);
  auto alternation = [&](Vec3 a, Vec3 b) {
    const float v = distance(c, (a + b) * 0.5f);
    return smoothstepf(0.010f, 0.12f, v) * (1.0f - smoothstepf(1.35f, 2.10f, v));
  };
  // Responds to patterns that alternate along the row: left equals right, both texels two steps
  // away equal the centre, and the centre differs from the side average. The product sLL * sRR
  // drops out if either far texel fails. vLine is the same along the column.
  const float hLine = gate * smoothstepf(0.26f, 0.70f, similar(l, r)) * smoothstepf(0.20f, 0.62f, sLL * sRR) *
                      alternation(l, r);
  const float vLine = gate * smoothstepf(0.26f, 0.70f, similar(u, d)) * smoothstepf(0.20f, 0.62f, sUU * sDD) *
                      alternation(u, d);
  const float axisDither = std::fmax(hLine, vLine);
  const float ordered = gate * smoothstepf(0.24f, 0.68f, repeatPair) *
                        smoothstepf(0.22f, 0.72f, std::fmax(sLL * sRR, sUU * sDD)) *
                        smoothstepf(0.028f, 0.14f, A) * (1.0f - smoothstepf(0.55f, 1.10f, A)) * outlineGuard;
  // textureDither is left out here on purpose of the later gates: it can raise G by itself, but N
  // depends on selector and stays 0 without one of these three detectors.
  const float selector = std::max({checkerField, axisDither, ordered});
  float G = std::fmax(textureDither, selector);
  // Steep amplification: a detector value of 0.10 already gives about 0.59, and anything above
  // roughly 0.17 gives 1.
  G = smoothstepf(0.02f, 0.36f, clampf(2.10f * G, 0.0f, 1.0f));
  G = G * (1.0f - 0.72f * glyph);
  // Scaled after the glyph reduction, so a strength above 1 can win back what the glyph guard
  // took, up to the limit of 1.
  G = clampf(G * ds, 0.0f, 1.0f);
  t.selector = selector;

  // 6. Preservation.
  const float centreLock = 1.0f - smoothstepf(0.10f, 0.30f, length3({subX - 0.5f, subY - 0.5f, 0.0f}));
  float preserve =
      std::max({0.70f * isolated, 0.20f * checker * (1.0f - G), 0.88f * glyph, 0.18f * centreLock});
  // The same as preserve without the glyph term, so lettering still receives the edge smoothing of
  // steps 8 and 9. Unlike preserve, it is not reduced by N later.
  const float edgePreserve = std::max({0.70f * isolated, 0.20f * checker * (1.0f - G), 0.18f * centreLock});
  t.centreLock = centreLock;

  // 7. Dither removal and native gradient repair.
  const bool horizontal = hLine >= vLine;
  const Vec3 axisAverage = horizontal ? (l + r) * 0.5f : (u + d) * 0.5f;
  const Vec3 axisLong = horizontal ? (ll + rr) * 0.5f : (uu + dd) * 0.5f;
  const Vec3 axisSoft = axisAverage * 0.78f + axisLong * 0.22f;
  // Halfway between centre and neighbours, which is the same colour in both phases of a pattern:
  // stripes of 0.4 and 0.6 give 0.5 on either stripe. This is what makes the alternation vanish.
  // checkerNeutral does the same for checkerboards.
  const Vec3 axisNeutral = (c + axisAverage) * 0.5f;
  const Vec3 checkerNeutral = (c + crossAverage) * 0.5f;
  const Vec3 broadAverage = crossAverage * 0.78f + (ll + rr + uu + dd) * 0.25f * 0.22f;
  // Share of the winning detector. The floor of 0.001 avoids a division by zero where no detector
  // responds.
  const float axisShare = axisDither / std::fmax(selector, 0.001f);
  const float checkerShare = checkerField / std::fmax(selector, 0.001f);
  Vec3 ditherAverage = mix3(broadAverage, checkerNeutral, clampf(checkerShare, 0.0f, 1.0f));
  // Mixed in after the checker colour, so the axis colour prevails where both shares are 1.
  ditherAverage = mix3(ditherAverage, axisNeutral * 0.82f + axisSoft * 0.18f, clampf(axisShare, 0.0f, 1.0f));
  // Multiplied by outlineGuard, which G takes only inside some detectors, so strong contrast
  // suppresses this repair even where G is fully open.
  float N = G * smoothstepf(0.20f, 0.72f, selector) * outlineGuard * (1.0f - 0.94f * glyph);
  N = clampf(N * repair, 0.0f, 1.0f);
  Vec3 parity = mix3(ditherAverage, checkerNeutral, clampf(checkerShare + 0.55f * ordered, 0.0f, 1.0f));
  parity = mix3(parity, axisNeutral * 0.88f + axisSoft * 0.12f, clampf(axisShare, 0.0f, 1.0f));
  parity = textureBoost(parity, 0.94f * N * expansion);
  const Vec3 span = maximum(hi - lo, {0.001f, 0.001f, 0.001f});
  // Lets the boosted colour go slightly beyond the neighbourhood's range. With N = 1 and a span of
  // 0.20 the lower limit moves by 0.024 + 0.018 = 0.042 and the upper one by 0.050; with N = 0 the
  // limits are the range itself.
  const Vec3 low = lo - span * (0.12f * N) - Vec3{0.018f * N, 0.018f * N, 0.018f * N};
  const Vec3 high = hi + span * (0.14f * N) + Vec3{0.022f * N, 0.022f * N, 0.022f * N};
  preserve *= 1.0f - 0.72f * N;
  // The centre's own share shrinks as G grows and is gone once G reaches about 0.87.
  const Vec3 ditherColour =
      textureBoost(mix3(c * 0.20f + ditherAverage * 0.80f, ditherAverage, clampf(1.15f * G, 0.0f, 1.0f)),
                   0.88f * G * expansion);
  const float ditherWeight = G * mixf(0.96f, 1.0f, selector);
  // Holds back by up to 45% where N is high, because the next line then replaces up to 98% of the
  // colour with the repaired one.
  Vec3 out = boundedMix(c, ditherColour, ditherWeight * blend * (1.0f - 0.45f * N));
  out = mix3(out, clamp3(parity, low, high), 0.98f * N);
  t.nativeGate = N;
  t.afterDither = out;

  // 8. Axis edge anti-aliasing.
  const float hEdge = different(u, d) * std::fmax(sL, sR) * (1.0f - similar(u, d));
  const float vEdge = different(l, r) * std::fmax(sU, sD) * (1.0f - similar(l, r));
  // Blends along the edge, towards a side neighbour that resembles the centre. The weight is full
  // up to 0.08 from the left border of the texel and ends at 0.58; wR mirrors it, so both act
  // weakly around the middle.
  const float wL = (1.0f - smoothstepf(0.08f, 0.58f, subX)) * sL * hEdge;
  const float wR = smoothstepf(0.42f, 0.92f, subX) * sR * hEdge;
  const float wU = (1.0f - smoothstepf(0.08f, 0.58f, subY)) * sU * vEdge;
  const float wD = smoothstepf(0.42f, 0.92f, subY) * sD * vEdge;
  // Protection 1 gives 1.0, protection 0 gives 1.25 and protection 4 gives 0.25, so this setting
  // alone never turns the smoothing off.
  const float allow = clampf(1.25f - 0.25f * protection, 0.0f, 1.25f);
  const float aaGate = C.layer * (1.0f - 0.32f * N) * allow;
  const float axisFactor = 0.44f * (1.0f - edgePreserve) * aaGate;
  // The four blends run one after another, each on the previous result, so their order affects the
  // colour.
  out = boundedMix(out, l, wL * axisFactor);
  out = boundedMix(out, r, wR * axisFactor);
  out = boundedMix(out, u, wU * axisFactor);
  out = boundedMix(out, d, wD * axisFactor);
  t.allow = allow;

  // 9. Diagonal smoothing in strict quadrants.
  const float diagA = similar(l, u) * similar(r, d) * different(ul, c) * different(dr, c);
  const float diagB = similar(r, u) * similar(l, d) * different(ur, c) * different(dl, c);
  const float curveUL = similar(l, u) * different(c, ul) * std::fmax(different(r, u), different(l, d));
  const float curveUR = similar(r, u) * different(c, ur) * std::fmax(different(l, u), different(r, d));
  const float curveDL = similar(l, d) * different(c, dl) * std::fmax(different(r, d), different(l, u));
  const float curveDR = similar(r, d) * different(c, dr) * std::fmax(different(l, d), different(r, u));
  // The comparisons are strict: a position of exactly 0.5 belongs to no quadrant. At scale 3 the
  // middle texel sits at 1.5 / 3 = 0.5 and gets no diagonal smoothing.
  const float qUL = subX < 0.5f && subY < 0.5f ? 1.0f : 0.0f;
  const float qUR = subX > 0.5f && subY < 0.5f ? 1.0f : 0.0f;
  const float qDL = subX < 0.5f && subY > 0.5f ? 1.0f : 0.0f;
  const float qDR = subX > 0.5f && subY > 0.5f ? 1.0f : 0.0f;
  const float diagonalGate = smoothstepf(0.04f, 0.32f, diagonal) * (1.0f - edgePreserve) * aaGate;
  t.diagonalWeights[0] = qUL * std::fmax(curveUL, diagA) * diagonalGate;
  t.diagonalWeights[1] = qUR * std::fmax(curveUR, diagB) * diagonalGate;
  t.diagonalWeights[2] = qDL * std::fmax(curveDL, diagB) * diagonalGate;
  t.diagonalWeights[3] = qDR * std::fmax(curveDR, diagA) * diagonalGate;
  // At most one quadrant is active for a texel, so unlike the axis blends these four do not depend
  // on their order.
  out = boundedMix(out, (l + u) * 0.5f, 0.95f * t.diagonalWeights[0]);
  out = boundedMix(out, (r + u) * 0.5f, 0.95f * t.diagonalWeights[1]);
  out = boundedMix(out, (l + d) * 0.5f, 0.95f * t.diagonalWeights[2]);
  out = boundedMix(out, (r + d) * 0.5f, 0.95f * t.diagonalWeights[3]);

  // 10. Centre keep.
  const float keep = std::fmax(preserve, centreLock * smoothstepf(0.16f, 0.48f, cardinal));
  // Returns at most a quarter of the way to the source colour, and almost nothing where G or N is
  // high, as that would bring the dither back.
  out = mix3(out, c, 0.25f * keep * (1.0f - 0.96f * G) * (1.0f - 0.90f * N));

  // 11. Sprite edges.
  const float spriteCount =
      C.sprite + L.sprite + R.sprite + U.sprite + D.sprite + UL.sprite + UR.sprite + DL.sprite + DR.sprite;
  // spriteCount is a whole number, so this is a switch: 1 for a sprite texel with a non-sprite
  // among its eight neighbours, 0 when all nine are sprites.
  const float silhouette = C.sprite * (1.0f - smoothstepf(8.25f, 8.95f, spriteCount));
  const float sameCardinal = agreement;
  const float sameDiagonal = diagPair;
  const float crossD = std::fmax(different(l, r), different(u, d));
  const float diagD = std::fmax(different(ul, dr), different(ur, dl));
  const float isolatedDetail = (1.0f - smoothstepf(0.18f, 0.58f, std::fmax(sameCardinal, sameDiagonal))) *
                               smoothstepf(0.18f, 0.54f, std::fmax(crossD, diagD));
  const float hardCorner =
      smoothstepf(0.42f, 0.88f, std::fmax(crossD, diagD)) * (1.0f - smoothstepf(0.62f, 0.96f, sameCardinal));
  const float spriteProtection =
      silhouette * clampf(std::fmax(isolatedDetail, 0.72f * hardCorner), 0.0f, 1.0f);
  // Either 0 or 1. A sprite texel whose only gap is diagonal has a silhouette of 1 but no open
  // side, so its topology is 0.
  const float openSide = std::max({1.0f - L.sprite, 1.0f - R.sprite, 1.0f - U.sprite, 1.0f - D.sprite});
  const float internal =
      std::max({sL * L.sprite, sR * R.sprite, sU * U.sprite, sD * D.sprite,
                0.64f * std::max({sUL * UL.sprite, sUR * UR.sprite, sDL * DL.sprite, sDR * DR.sprite})});
  const float maskSupport = std::max({L.sprite, R.sprite, U.sprite, D.sprite});
  const float topology = silhouette * smoothstepf(0.05f, 0.62f, std::fmax(internal, 0.55f * maskSupport)) *
                         smoothstepf(0.10f, 0.82f, openSide);
  const float nearEdge = (1.0f - C.sprite) * maskSupport;
  // The two terms exclude each other: topology needs a sprite centre, nearEdge a non-sprite one.
  // Away from sprites E is 0 and so are the coverages built on it. With spriteHD above 1, E can
  // exceed 1, which is why those coverages are clamped.
  const float E = std::fmax(topology * (1.0f - 0.92f * spriteProtection), 0.86f * nearEdge) * spriteHD;
  t.spriteEdge = E;

  const Vec3 base = out;
  const float spriteWeight = C.sprite + L.sprite + R.sprite + U.sprite + D.sprite +
                             0.45f * (UL.sprite + UR.sprite + DL.sprite + DR.sprite);
  // With no sprite around, the sum is black and the floor only prevents a division by zero;
  // outsideCoverage is 0 then, so the black never shows.
  const Vec3 spriteColour = (c * C.sprite + l * L.sprite + r * R.sprite + u * U.sprite + d * D.sprite +
                             (ul * UL.sprite + ur * UR.sprite + dl * DL.sprite + dr * DR.sprite) * 0.45f) *
                            (1.0f / std::fmax(spriteWeight, 0.001f));
  const float bgL = (1.0f - L.sprite) * (1.0f - smoothstepf(0.08f, 0.56f, subX));
  const float bgR = (1.0f - R.sprite) * smoothstepf(0.44f, 0.92f, subX);
  const float bgU = (1.0f - U.sprite) * (1.0f - smoothstepf(0.08f, 0.56f, subY));
  const float bgD = (1.0f - D.sprite) * smoothstepf(0.44f, 0.92f, subY);
  const float bgSum = bgL + bgR + bgU + bgD;
  const Vec3 backgroundColour = (l * bgL + r * bgR + u * bgU + d * bgD) * (1.0f / std::fmax(bgSum, 0.001f));
  const float fromL = L.sprite * (1.0f - smoothstepf(0.10f, 0.72f, subX));
  const float fromR = R.sprite * smoothstepf(0.28f, 0.90f, subX);
  const float fromU = U.sprite * (1.0f - smoothstepf(0.10f, 0.72f, subY));
  const float fromD = D.sprite * smoothstepf(0.28f, 0.90f, subY);
  // Non-sprite texels only: sprite colour grows outwards from the touching side, up to 72%.
  const float outsideCoverage =
      (1.0f - C.sprite) * clampf(std::max({fromL, fromR, fromU, fromD}) * E, 0.0f, 0.72f);
  // Sprite texels only: background colour fades in near an open side, up to 58%.
  const float insideFade = C.sprite * clampf(0.28f * bgSum * E, 0.0f, 0.58f);
  const float internalWeight = 1.0f + L.sprite + R.sprite + U.sprite + D.sprite +
                               0.35f * (UL.sprite + UR.sprite + DL.sprite + DR.sprite);
  const Vec3 internalColour = (c + l * L.sprite + r * R.sprite + u * U.sprite + d * D.sprite +
                               (ul * UL.sprite + ur * UR.sprite + dl * DL.sprite + dr * DR.sprite) * 0.35f) *
                              (1.0f / std::fmax(internalWeight, 0.001f));
  const float oL = (1.0f - L.sprite) * (1.0f - smoothstepf(0.08f, 0.42f, subX));
  const float oR = (1.0f - R.sprite) * smoothstepf(0.58f, 0.92f, subX);
  const float oU = (1.0f - U.sprite) * (1.0f - smoothstepf(0.08f, 0.42f, subY));
  const float oD = (1.0f - D.sprite) * smoothstepf(0.58f, 0.92f, subY);
  // A diagonal counts as outside only if both sides next to it are open too, so background is not
  // pulled through a closed corner.
  const float oUL = qUL * (1.0f - UL.sprite) * (1.0f - L.sprite) * (1.0f - U.sprite);
  const float oUR = qUR * (1.0f - UR.sprite) * (1.0f - R.sprite) * (1.0f - U.sprite);
  const float oDL = qDL * (1.0f - DL.sprite) * (1.0f - L.sprite) * (1.0f - D.sprite);
  const float oDR = qDR * (1.0f - DR.sprite) * (1.0f - R.sprite) * (1.0f - D.sprite);
  const float outsideWeight = oL + oR + oU + oD + 0.70f * (oUL + oUR + oDL + oDR);
  const Vec3 outsideColour =
      (l * oL + r * oR + u * oU + d * oD + (ul * oUL + ur * oUR + dl * oDL + dr * oDR) * 0.70f) *
      (1.0f / std::fmax(outsideWeight, 0.001f));
  const float coverage = clampf(0.42f * outsideWeight * E, 0.0f, 0.42f);
  const Vec3 edgeColour =
      mix3(mix3(c, internalColour, 0.30f * E * (1.0f - coverage)), outsideColour, coverage);
  const Vec3 inside = mix3(edgeColour, backgroundColour, insideFade);
  const Vec3 outside = mix3(base, spriteColour, outsideCoverage);
  // C.sprite is 0 or 1, so this picks one branch. The sprite branch starts from the source colour
  // c, not from base, and so leaves out the results of steps 7 to 10.
  const Vec3 composite = mix3(outside, inside, C.sprite);
  const float modified = std::fmax(outsideCoverage, insideFade);
  t.modified = modified;

  // 12. Hard-pixel bypass.
  const float bypass = std::fmax(0.18f * smoothstepf(0.86f, 1.0f, glyph), 1.0f - C.layer);
  // An ineligible centre has bypass 1: it keeps its source colour apart from the sprite edge, and
  // the next line then adds nothing. Glyphs contribute at most 0.18, and only at weight 1, since
  // glyph cannot exceed the weight and 0.84 is below the 0.86 threshold.
  out = mix3(out, mix3(c, composite, modified), bypass);
  out = mix3(out, composite, modified * (1.0f - bypass));
  // The stored gate is the one after the bypass, so alpha is 0 for ineligible pixels.
  G *= 1.0f - bypass;
  t.ditherGate = G;
  // Needed because the boost and the widened limits of step 7 can leave 0..1.
  t.out = {clampf(out.r, 0.0f, 1.0f), clampf(out.g, 0.0f, 1.0f), clampf(out.b, 0.0f, 1.0f),
           clampf(G, 0.0f, 1.0f)};
  return t;
}

// Evaluates each output texel independently and stores it as four bytes, rows from the top. Sizes
// are widened to size_t before multiplying, so large targets do not overflow int.
ZozureDidaruTargetImage reconstruct(const ReconstructInputs& in) {
  ZozureDidaruTargetImage image;
  image.width = in.outWidth;
  image.height = in.outHeight;
  image.bytes.assign(size_t(in.outWidth) * size_t(in.outHeight) * 4, 0);
  for (int y = 0; y < in.outHeight; ++y)
    for (int x = 0; x < in.outWidth; ++x) {
      const Vec4 v = reconstructTexel(in, x, y).out;
      uint8_t* b = &image.bytes[(size_t(y) * size_t(in.outWidth) + size_t(x)) * 4];
      b[0] = toUnorm8(v.r);
      b[1] = toUnorm8(v.g);
      b[2] = toUnorm8(v.b);
      b[3] = toUnorm8(v.a);
    }
  return image;
}

// The arguments follow the order of the format string; a new value must be added to both at the
// same place. The gate printed is the final one, after the bypass.
std::string describe(const ReconstructTexel& t) {
  return format(
      "source (%d, %d) sub (%.4f, %.4f) layer gate %.4f selector %.4f gate %.4f native %.4f isolated %.4f "
      "checker %.4f outline %.4f glyph %.4f centre lock %.4f after dither (%.4f, %.4f, %.4f) diagonal "
      "(%.4f, %.4f, %.4f, %.4f) sprite edge %.4f modified %.4f out (%.4f, %.4f, %.4f, %.4f)",
      t.source[0], t.source[1], double(t.sub[0]), double(t.sub[1]), double(t.layerGate), double(t.selector),
      double(t.ditherGate), double(t.nativeGate), double(t.isolated), double(t.checker),
      double(t.outlineGuard), double(t.glyphGuard), double(t.centreLock), double(t.afterDither.r),
      double(t.afterDither.g), double(t.afterDither.b), double(t.diagonalWeights[0]),
      double(t.diagonalWeights[1]), double(t.diagonalWeights[2]), double(t.diagonalWeights[3]),
      double(t.spriteEdge), double(t.modified), double(t.out.r), double(t.out.g), double(t.out.b),
      double(t.out.a));
}

}  // namespace zdref
