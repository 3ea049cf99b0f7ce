/*
 * Recomputes on the CPU what the metrics and detail passes should draw, one texel at a time.
 * gather collects nine working colours and nine decoded metadata words, and metricsTexel turns
 * them into sixteen numbers by calling record, patternRestore and rampAxis in that order.
 * detailTexel then takes such a record from its inputs, builds masks between 0 and 1, and walks
 * through a fixed sequence of exits and colour mixes. Intermediates go into the probes as they are
 * found, so a debug mode or describe can show where a picture departs.
 */
#include "vision/reference/reference_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vision/reference/reference_passes.h"

namespace zdref {

namespace {

using Probe = ZozureDidaruDetailProbe;

// The rich metadata word of a texel, decoded.
struct Meta {
  int source = 0;  // 0 backdrop, 1 plane B, 2 plane A or window, 3 sprite, 4 32X, 5 no metadata
  int priority = 0, backdrop = 0, colours = 0, palette = 0, index = 0, identity = 0;
  int tileLocalX = 0, tileLocalY = 0;
  // Packed keys that let two texels be compared with one integer test. classKey holds source,
  // priority, backdrop and palette; tileKey leaves out backdrop and adds identity. Both stay 0 for
  // a 32X texel, so two 32X texels count as the same class.
  int classKey = 0, tileKey = 0;
  bool tileKnown = false, spriteTileKnown = false;
  // Sources 4 and 5 carry no palette index, and their index field stays 0. Callers that compare
  // indices must test this first or multiply by the index evidence, otherwise that 0 reads as a
  // real index.
  bool hasIndex() const { return source <= 3; }
  // Looks at the backdrop bit alone, so 32X texels and texels without metadata are visible as
  // well.
  bool visible() const { return backdrop == 0; }
  bool planeAHigh() const { return source == 2 && priority == 1; }
};

// Rebuilds the 32-bit word from the four colour channels, red lowest, rounding each to its byte.
// For bytes 0x16, 0x31, 0x00, 0x07 the source is 2, priority 1, colours 1, palette 1, index 3 and
// identity 7. That gives classKey 2 + 4 + 16 = 22 and tileKey 2 + 4 + 8 + 224 = 238.
Meta decode(const Vec4& texel) {
  auto byte = [](float v) { return uint32_t(std::floor(v * 255.0f + 0.5f)); };
  const uint32_t word = byte(texel.r) | byte(texel.g) << 8 | byte(texel.b) << 16 | byte(texel.a) << 24;
  Meta m;
  // Bit 10 is tested before everything else, and when it is set no other field is read. A word of
  // exactly 0 means that there is no metadata, so it must not fall through and be taken for a
  // backdrop texel with index 0.
  if (word & 0x400u) {
    m.source = 4;
  } else if (word == 0) {
    m.source = 5;
  } else {
    m.source = int(word & 3u);
    m.priority = int(word >> 2 & 1u);
    m.backdrop = int(word >> 3 & 1u);
    m.colours = int(word >> 4 & 15u);
    m.palette = int(word >> 8 & 3u);
    m.index = int(word >> 12 & 15u);
    m.tileLocalX = int(word >> 16 & 15u);
    m.tileLocalY = int(word >> 20 & 15u);
    m.identity = int(word >> 24);
  }
  if (m.source != 4) {
    m.classKey = m.source | m.priority << 2 | m.backdrop << 3 | m.palette << 4;
    m.tileKey = m.source | m.priority << 2 | m.palette << 3 | m.identity << 5;
  }
  // Identity 0 means that the tile is not known. Such a texel never matches another in sameTile,
  // however alike the remaining fields are.
  m.tileKnown = m.source >= 1 && m.source <= 3 && m.identity != 0;
  m.spriteTileKnown = m.source == 3 && m.identity != 0;
  return m;
}

// Where the pass samples no plane.
Meta backdropRecord() {
  // Gives the same classKey that decode yields for a word with only the backdrop bit, 1 << 3 = 8.
  // Identity stays 0 and visible() is false, so a candidate left at this record can neither be a
  // hole nor support an overlay.
  Meta m;
  m.backdrop = 1;
  m.classKey = 8;
  return m;
}

// Rec. 709 weights, which add up to 1, so a grey keeps its own value as luma.
float luma(Vec3 c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
// Sum of the three channel differences, not a Euclidean length: black to white is 3. The
// thresholds applied to it below are on that scale.
float distance(Vec3 a, Vec3 b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}
// Turns a condition into a factor, so that masks can be written as products in which one failed
// condition gives 0.
float flag(bool b) {
  return b ? 1.0f : 0.0f;
}
// Range of the panel controls. They may exceed 1, which is why strengths multiplied from several
// of them are clamped again before they are used in a mix.
float panel(float v) {
  return clampf(v, 0.0f, 2.5f);
}
float ss(float a, float b, float x) {
  return smoothstepf(a, b, x);
}
float lengthOf(Vec3 v) {
  return std::sqrt(v.r * v.r + v.g * v.g + v.b * v.b);
}

// The 3 x 3 in reading order (4 the centre), its axis neighbours (up, left,
// right, down) and diagonals.
constexpr int kDx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
// Position i stands for column i % 3 - 1 and row i / 3 - 1, so 5 is one texel to the right and 7
// one down. The names UL to DR, kAxis and kDiagonal all rely on this order and have to change with
// it.
constexpr int kDy[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
constexpr int kAxis[4] = {1, 3, 5, 7};
constexpr int kDiagonal[4] = {0, 2, 6, 8};
enum { UL = 0, U = 1, UR = 2, L = 3, C = 4, R = 5, DL = 6, D = 7, DR = 8 };

bool compositeOn(const DetailInputs& in) {
  return in.composite[0] + in.composite[1] + in.composite[2] > 0.0005f;
}
// True only if the uploaded block asks for the dedither and its target is there, so code behind
// this test may read in.dedither without another check.
bool deditherOn(const DetailInputs& in) {
  return in.block.uZozureDidaruDeditherControls.x > 0.5f && in.dedither;
}

// The working texel: the composite signal's colour where it is on, else the
// dedither's where it changed the texel.
Vec3 working(const DetailInputs& in, int x, int y, bool* replaced) {
  // Coordinates are clamped to the picture, so a neighbour outside repeats the border texel. At
  // (0, 0) the positions 0, 1, 3 and 4 all hold the same colour.
  const Texture& game = *in.game;
  x = std::clamp(x, 0, game.width - 1);
  y = std::clamp(y, 0, game.height - 1);
  Vec3 c = game.fetch(x, y).rgb();
  bool changed = false;
  if (compositeOn(in)) {
    // Sampled at the centre of the game texel in normalised coordinates, because the blur target
    // need not have the size of the game picture.
    c = in.blur->nearest((float(x) + 0.5f) / float(game.width), (float(y) + 0.5f) / float(game.height)).rgb();
  } else if (deditherOn(in)) {
    const Vec4 d = in.dedither->fetch(x, y);
    // Every state above 0.6 counts as replaced, including the range 0.75 to 0.95 that detailTexel
    // treats as gap protected. The composite branch never sets this mark, although it too alters
    // the colour.
    if (d.a > 0.6f) {
      c = d.rgb();
      changed = true;
    }
  }
  if (replaced) *replaced = changed;
  return c;
}

struct Neighbourhood {
  Vec3 c[9];
  Meta m[9];
};

// The colours come through working(), so neighbours changed by the dedither enter with their new
// colour, while the metadata stays that of the untouched picture. Masks therefore weigh processed
// colours against original indices.
Neighbourhood gather(const DetailInputs& in, int x, int y) {
  Neighbourhood n;
  for (int i = 0; i < 9; ++i) {
    n.c[i] = working(in, x + kDx[i], y + kDy[i], nullptr);
    n.m[i] = decode(in.rich->fetchClamped(x + kDx[i], y + kDy[i]));
  }
  return n;
}

// A single 32X texel or texel without metadata among the nine is enough to switch off the index
// evidence for the whole neighbourhood.
bool allIndexed(const Meta m[9]) {
  for (int i = 0; i < 9; ++i)
    if (!m[i].hasIndex()) return false;
  return true;
}

float sameClass(const Meta& a, const Meta& b) {
  return flag(a.classKey == b.classKey);
}
// Both texels must have a known tile; two unknown tiles give 0 even if their keys are equal.
float sameTile(const Meta& a, const Meta& b) {
  return flag(a.tileKnown && b.tileKnown && a.tileKey == b.tileKey);
}

// The record (without the two confidences) of a neighbourhood.
MetricsTexel record(const Neighbourhood& n) {
  // The slot numbers are a contract: kMetricsNames labels them in this order and detailTexel
  // unpacks them by number. Moving a value means changing all three, and the shader's metrics
  // target with them.
  MetricsTexel t;
  auto& v = t.values;
  const Meta* m = n.m;
  float y[9];
  for (int i = 0; i < 9; ++i) y[i] = luma(n.c[i]);
  v[0] = y[C];
  float edge = 0.0f, low = y[C], high = y[C];
  Vec3 lo = n.c[C], hi = n.c[C];
  float classAxis = 0.0f, classDiagonal = 0.0f, tileAxis = 0.0f, tileDiagonal = 0.0f;
  for (int a : kAxis) {
    edge = std::max(edge, std::fabs(y[C] - y[a]));
    low = std::min(low, y[a]);
    high = std::max(high, y[a]);
    lo = minOf(lo, n.c[a]);
    hi = maxOf(hi, n.c[a]);
    classAxis += sameClass(m[C], m[a]);
    tileAxis += sameTile(m[C], m[a]);
  }
  v[1] = edge;
  v[2] = high - low;
  v[3] = lengthOf(hi - lo);
  // The diagonals widen the same box only after value 3 was taken from it. Value 3 is thus the
  // colour span of the cross and value 4 that of the full 3 x 3; merging the two loops would make
  // them equal.
  for (int d : kDiagonal) {
    lo = minOf(lo, n.c[d]);
    hi = maxOf(hi, n.c[d]);
    classDiagonal += sameClass(m[C], m[d]);
    tileDiagonal += sameTile(m[C], m[d]);
  }
  v[4] = lengthOf(hi - lo);
  v[10] = classAxis / 4.0f;
  v[11] = classDiagonal / 4.0f;
  t.indexEvidence = allIndexed(m);
  // Values 5 to 9 are written only with nine usable indices. Otherwise they keep their initial
  // contents, and the masks built on them rest on colour alone.
  if (t.indexEvidence) {
    int cardinalLow = m[C].index, cardinalHigh = m[C].index;
    for (int a : kAxis) {
      cardinalLow = std::min(cardinalLow, m[a].index);
      cardinalHigh = std::max(cardinalHigh, m[a].index);
    }
    int allLow = cardinalLow, allHigh = cardinalHigh;
    for (int d : kDiagonal) {
      allLow = std::min(allLow, m[d].index);
      allHigh = std::max(allHigh, m[d].index);
    }
    // Spans are scaled by the largest index, 15. Indices from 3 to 7 give 4 / 15 = 0.267.
    v[5] = float(allHigh - allLow) / 15.0f;
    v[6] = float(cardinalHigh - cardinalLow) / 15.0f;
    const int c = m[C].index, u = m[U].index, d = m[D].index, l = m[L].index, r = m[R].index;
    v[7] = flag(u != d || l != r || c != u || c != d || c != l || c != r);
    // Marks a centre that differs from two equal neighbours on opposite sides, for example 5, 4, 5
    // in a row. Value 9 also accepts a 3 x 3 whose two diagonals each join equal corners while the
    // diagonals differ from each other.
    v[8] = flag((l == r && c != l) || (u == d && c != u));
    v[9] = std::max(
        v[8], flag(m[UL].index == m[DR].index && m[UR].index == m[DL].index && m[UL].index != m[UR].index));
  }
  // Both shares move in quarters. Three matching axis neighbours (0.75) pass the first ramp in
  // full and two matching diagonals (0.50) the second; the smaller result counts, so agreement
  // along the cross alone is not enough.
  v[12] = std::min(ss(0.48f, 0.74f, tileAxis / 4.0f), ss(0.12f, 0.38f, tileDiagonal / 4.0f));
  const float planeLocal = (m[C].source == 1 || m[C].source == 2) && m[C].tileKnown
                               ? std::min(ss(0.52f, 0.82f, v[10]), ss(0.20f, 0.48f, v[11]))
                               : 0.0f;
  // A known plane tile whose neighbours agree only in class still gets support, but at most 0.72,
  // so real tile agreement keeps the upper hand.
  v[13] = std::max(v[12], 0.72f * planeLocal);
  return t;
}

// Scores hard index patterns on high-priority plane A. It reads values 4, 5, 10 and 11 and the
// index evidence, so record must have filled the texel first. On an early return value 14 stays as
// it was.
void patternRestore(const Neighbourhood& n, MetricsTexel& t) {
  const Meta* m = n.m;
  auto& v = t.values;
  if (!m[C].planeAHigh() || !t.indexEvidence) return;
  const int c = m[C].index;
  float change = 0.0f;
  for (int a : kAxis) {
    t.alternation = std::max(t.alternation, std::fabs(float(c) / 15.0f - float(m[a].index) / 15.0f));
    change += flag(m[a].index != c);
  }
  const float diffL = flag(m[L].index != c), diffR = flag(m[R].index != c);
  const float diffU = flag(m[U].index != c), diffD = flag(m[D].index != c);
  const float sameLR = flag(m[L].index == m[R].index), sameUD = flag(m[U].index == m[D].index);
  const float opposed =
      flag(m[UL].index == m[DR].index && m[UR].index == m[DL].index && m[UL].index != m[UR].index);
  const float onDiagonal = flag(c == m[UL].index || c == m[UR].index || c == m[DL].index || c == m[DR].index);
  // The number of differing axis neighbours runs from 0 to 4, while the ramp ends at 0.78, so one
  // differing neighbour already gives the full factor. The corners must also form two distinct
  // pairs, one of them sharing the centre's index.
  t.checkerRepeat = opposed * onDiagonal * ss(0.42f, 0.78f, change);
  const float diversity = ss(0.08f, 0.24f, v[5]);
  // A bar needs equal left and right neighbours that both differ from the centre, and a change
  // above or below too. A plain vertical stripe, with the same index above, at and below the
  // centre, scores 0 here.
  const float vertical = sameLR * diffL * diffR * std::max(diffU, diffD) * diversity;
  const float horizontal = sameUD * diffU * diffD * std::max(diffL, diffR) * diversity;
  t.barCoherence = std::max(vertical, horizontal) * ss(0.12f, 0.35f, t.alternation);
  t.hardPattern = std::max(t.checkerRepeat, t.barCoherence) * ss(0.12f, 0.38f, v[4]) *
                  ss(0.08f, 0.24f, v[5]) * ss(0.08f, 0.28f, t.alternation);
  v[14] = clampf(std::min(v[10], v[11]) * t.hardPattern, 0.0f, 1.0f);
}

// Scores how well the neighbourhood reads as a gradient along one axis. Each neighbour of the same
// class is weighted by its index distance: 1 step counts in full, 0 steps 0.42, 2 steps about
// 0.62, and 5 or more nothing.
void rampAxis(const Neighbourhood& n, MetricsTexel& t) {
  const Meta* m = n.m;
  float w[9] = {};
  for (int i = 0; i < 9; ++i) {
    if (i == C || !m[C].hasIndex() || !m[i].hasIndex()) continue;
    const float base = (i == U || i == L || i == R || i == D) ? 1.0f : 0.55f;
    const float d = std::fabs(float(m[C].index - m[i].index));
    const float nearby = (1.0f - ss(1.50f, 4.25f, d)) * ss(0.25f, 1.25f, d);
    w[i] =
        sameClass(m[C], m[i]) * base * std::max({flag(d == 1.0f), 0.68f * nearby, 0.42f * flag(d == 0.0f)});
  }
  // The divisor is the largest possible sum, two axis neighbours at 1 and four diagonals at 0.55:
  // 2 + 2.2 = 4.2. Both axis values therefore end at 1.
  const float diagonals = w[UL] + w[UR] + w[DL] + w[DR];
  const float verticalMeta = (w[U] + w[D] + diagonals) / 4.20f;
  const float horizontalMeta = (w[L] + w[R] + diagonals) / 4.20f;
  auto mean = [&](int a, int b, int c) { return (n.c[a] + n.c[b] + n.c[c]) * 0.333333f; };
  const float verticalSpan = std::fabs(luma(mean(UL, U, UR)) - luma(mean(DL, D, DR)));
  const float horizontalSpan = std::fabs(luma(mean(UL, L, DL)) - luma(mean(UR, R, DR)));
  const float evidence = flag(t.indexEvidence);
  auto sum = [&](int a, int b, int c) { return float(m[a].index + m[b].index + m[c].index); };
  // Three indices on each side differ by at most 3 x 15 = 45, which scales the result to 0..1. The
  // evidence factor drops it where an index of 0 merely means that there is none.
  const float indexVertical = std::fabs(sum(UL, U, UR) - sum(DL, D, DR)) / 45.0f * evidence;
  const float indexHorizontal = std::fabs(sum(UL, L, DL) - sum(UR, R, DR)) / 45.0f * evidence;
  t.verticalAxis = verticalMeta * ss(0.006f, 0.090f, verticalSpan + 0.42f * indexVertical);
  t.horizontalAxis = horizontalMeta * ss(0.006f, 0.090f, horizontalSpan + 0.42f * indexHorizontal);
  const float both = std::min(t.verticalAxis, t.horizontalAxis);
  // A gradient should have one direction. If both axes score 1 the result falls to 0.72, while one
  // strong axis beside a weak one keeps its full value.
  t.values[15] =
      clampf(std::max(t.verticalAxis, t.horizontalAxis) * mixf(0.72f, 1.0f, 1.0f - ss(0.72f, 1.0f, both)),
             0.0f, 1.0f);
}

// Reads back the layout that metrics() writes: four layers one after another, four floats a texel
// in each. Value 9 is in layer 2, component 1. The image must be a float one with four layers,
// since nothing is checked here.
std::array<float, 16> loadRecord(const ZozureDidaruTargetImage& image, int x, int y) {
  std::array<float, 16> v{};
  const size_t perLayer = size_t(image.width) * size_t(image.height) * 4;
  for (int layer = 0; layer < 4; ++layer)
    for (int c = 0; c < 4; ++c)
      v[size_t(layer * 4 + c)] = image.floats[perLayer * size_t(layer) +
                                              (size_t(y) * size_t(image.width) + size_t(x)) * 4 + size_t(c)];
  return v;
}

// A channel's product is non-negative when the middle value lies between its ends, and the sum
// demands that at least one channel really moves. 0.2, 0.4, 0.6 gives 0.2 x 0.2 = 0.04 and passes;
// three equal colours fail. Channels may run in opposite directions.
bool monotone(Vec3 a, Vec3 m, Vec3 b) {
  const float r = (m.r - a.r) * (b.r - m.r), g = (m.g - a.g) * (b.g - m.g), bl = (m.b - a.b) * (b.b - m.b);
  return r >= 0.0f && g >= 0.0f && bl >= 0.0f && r + g + bl > 0.0f;
}

// Up to 3 colours give 0, 4 give about 0.07, 5 about 0.93 and 6 or more give 1, so the factor
// works almost as a switch between simple and rich tiles.
float complexPattern(const Meta& m) {
  return ss(3.75f, 5.25f, float(m.colours));
}

Vec3 restoreChroma(Vec3 colour, float encodedG, float encodedB, float strength) {
  const float dx = (encodedG - 0.5f) * 2.0f - (colour.r - colour.g);
  const float dy = (encodedB - 0.5f) * 2.0f - (colour.b - colour.g);
  const float green = -0.299f * dx - 0.114f * dy;
  return colour + Vec3{green + dx, green, green + dy} * strength;
}

Vec3 clamp01(Vec3 c) {
  return {clampf(c.r, 0.0f, 1.0f), clampf(c.g, 0.0f, 1.0f), clampf(c.b, 0.0f, 1.0f)};
}

// ---- Transparency helpers.
float underlayConfidence(const Meta& c, const Meta& u, Vec3 v, Vec3 w) {
  // Non-zero only for high-priority plane A over visible plane B. A different palette lowers it to
  // 0.72. Nearly equal colours give 0, since mixing them would change nothing visible.
  const float overlay = flag(c.visible() && c.planeAHigh());
  const float under = flag(u.visible() && u.source == 1 && u.source != c.source);
  const float palette = mixf(0.72f, 1.0f, flag(u.palette == c.palette || !u.visible()));
  return clampf(overlay * under * palette * ss(0.05f, 0.28f, distance(v, w)), 0.0f, 1.0f);
}
// A veto rather than a score: 0 when a known high-priority plane-A texel has a candidate of
// unknown tile, and 1 in every other case.
float directCandidateGate(const Meta& c, const Meta& candidate) {
  return c.planeAHigh() && c.identity != 0 && candidate.identity == 0 ? 0.0f : 1.0f;
}
float sameOverlay(const Meta& k, const Meta& o) {
  // The test is not symmetric: k needs a known tile, o does not. Since both are plane A at this
  // point, the second alternative below comes down to equal priority and palette.
  const bool both = k.visible() && o.visible() && k.source == 2 && o.source == 2 && k.identity != 0;
  const bool same = (k.identity != 0 && k.identity == o.identity) ||
                    (k.source == o.source && k.priority == o.priority && k.palette == o.palette);
  return flag(both && same);
}
bool candidateHole(const Meta& k) {
  return k.visible() && k.planeAHigh() && k.identity != 0 && k.index == 0;
}

// Between the limits the value itself is returned, not a ramp. With 0.05 and 0.08, an input of
// 0.04 gives 0, 0.06 gives 0.06 and 0.09 gives 1, so there is a jump at the upper limit.
float thresholdOf(float low, float high, float v) {
  return v < low ? 0.0f : (v > high ? 1.0f : v);
}
// The per-channel box of the 3 x 3, or of the centre and its axis neighbours.
Vec3 hullClamp(Vec3 v, const Vec3 c[9]) {
  Vec3 lo = c[0], hi = c[0];
  for (int i = 1; i < 9; ++i) {
    lo = minOf(lo, c[i]);
    hi = maxOf(hi, c[i]);
  }
  return clampTo(v, lo, hi);
}
Vec3 axisHullClamp(Vec3 v, const Vec3 c[9]) {
  Vec3 lo = c[C], hi = c[C];
  for (int a : kAxis) {
    lo = minOf(lo, c[a]);
    hi = maxOf(hi, c[a]);
  }
  return clampTo(v, lo, hi);
}
// Averages the two neighbours along the axis with the larger luma difference; a tie goes to left
// and right. With g at 1 the centre moves 0.72 of the way, and the clamp keeps it within the
// colours of the cross.
Vec3 preconditionColour(const Vec3 c[9], float g) {
  const Vec3 ramp = std::fabs(luma(c[L]) - luma(c[R])) >= std::fabs(luma(c[U]) - luma(c[D]))
                        ? (c[L] + c[R]) * 0.5f
                        : (c[U] + c[D]) * 0.5f;
  return axisHullClamp(mix3(c[C], ramp, clampf(0.72f * g, 0.0f, 1.0f)), c);
}
// The ramp neighbour weight of the metrics (0 without usable indices).
float rampWeight(const Meta& c, const Meta& n, float base) {
  // The index distance is weighted as in rampAxis, so the two formulas have to be changed
  // together. The base is left to the caller, which here gives the diagonals other weights than
  // the metrics do.
  if (!c.hasIndex() || !n.hasIndex()) return 0.0f;
  const float d = std::fabs(float(c.index - n.index));
  const float nearby = (1.0f - ss(1.50f, 4.25f, d)) * ss(0.25f, 1.25f, d);
  return sameClass(c, n) * base * std::max({flag(d == 1.0f), 0.68f * nearby, 0.42f * flag(d == 0.0f)});
}
Vec3 weighted(const Vec3 c[9], const float w[9], int a, int b, int d) {
  // The lower limit prevents a division by zero. If none of the three neighbours has weight, the
  // sum is zero too and the side comes out black.
  return (c[a] * w[a] + c[b] * w[b] + c[d] * w[d]) * (1.0f / std::max(w[a] + w[b] + w[d], 0.001f));
}
// The ramp elimination colour.
Vec3 rampElimination(const Vec3 c[9], const Meta m[9], float subX, float subY) {
  // Two sets of weights for two colours: w forms the four sides between which the texel is
  // interpolated, while n, lower throughout, forms a smooth average around the centre.
  float w[9] = {}, n[9] = {};
  for (int i = 0; i < 9; ++i) {
    if (i == C) continue;
    const bool axis = i == U || i == L || i == R || i == D;
    w[i] = rampWeight(m[C], m[i], axis ? 1.0f : 0.60f);
    n[i] = rampWeight(m[C], m[i], axis ? 0.75f : 0.42f);
  }
  const Vec3 top = weighted(c, w, UL, U, UR), bottom = weighted(c, w, DL, D, DR);
  const Vec3 left = weighted(c, w, UL, L, DL), right = weighted(c, w, UR, R, DR);
  const float evidence = flag(allIndexed(m));
  auto sum = [&](int a, int b, int d) { return float(m[a].index + m[b].index + m[d].index); };
  const float vertical =
      std::fabs(luma(top) - luma(bottom)) + std::fabs(sum(UL, U, UR) - sum(DL, D, DR)) / 45.0f * evidence;
  const float horizontal =
      std::fabs(luma(left) - luma(right)) + std::fabs(sum(UL, L, DL) - sum(UR, R, DR)) / 45.0f * evidence;
  // The axis with the larger difference wins, and the position inside the source texel sets the
  // mix: subY 0 is the upper side, 1 the lower. This is what makes a ramp continuous across
  // enlarged pixels.
  const Vec3 axisRamp = vertical >= horizontal ? mix3(top, bottom, clampf(subY, 0.0f, 1.0f))
                                               : mix3(left, right, clampf(subX, 0.0f, 1.0f));
  // The centre always has a weight of 0.18, so the average stays defined when no neighbour
  // qualifies and is then simply the centre colour.
  Vec3 total = c[C] * 0.18f;
  float weight = 0.18f;
  for (int i = 0; i < 9; ++i) {
    total = total + c[i] * n[i];
    weight += n[i];
  }
  const Vec3 neutral = total * (1.0f / std::max(weight, 0.001f));
  // Mostly the interpolated ramp, with 8 % of the smooth average. The clamp to the 3 x 3 prevents
  // colours that the source does not have nearby, including the black of a side without weight.
  return hullClamp(mix3(neutral, axisRamp, 0.92f), c);
}

// The factors spread neighbouring identities over distinct colours: 1 becomes about (0.04, 0.15,
// 0.29). Identity 0, the unknown tile, is black.
Vec3 identityColour(int identity) {
  const float v = float(identity) / 255.0f;
  return {fractf(v * 11.0f), fractf(v * 37.0f), fractf(v * 73.0f)};
}
// Blue at 0, through green, to red at 1; values outside are clamped first.
Vec3 debugHeat(float value) {
  const float v = clampf(value, 0.0f, 1.0f);
  return {ss(0.35f, 0.95f, v), ss(0.08f, 0.70f, v) * (1.0f - ss(0.75f, 1.0f, v)), 1.0f - ss(0.05f, 0.55f, v)};
}

}  // namespace

MetricsTexel metricsTexel(const DetailInputs& in, int x, int y) {
  const Neighbourhood n = gather(in, x, y);
  // record has to come first, because the two steps after it read its values and its index
  // evidence.
  MetricsTexel t = record(n);
  patternRestore(n, t);
  rampAxis(n, t);
  return t;
}

ZozureDidaruTargetImage metrics(const DetailInputs& in) {
  const int w = in.game->width, h = in.game->height;
  ZozureDidaruTargetImage image;
  image.width = w;
  image.height = h;
  image.layers = 4;
  image.isFloat = true;
  image.floats.resize(size_t(w) * size_t(h) * 16);
  // Layers are stored whole, one behind the other, so value 4 of a texel lies perLayer floats
  // behind its value 0. loadRecord depends on the same arithmetic.
  const size_t perLayer = size_t(w) * size_t(h) * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const MetricsTexel t = metricsTexel(in, x, y);
      for (int layer = 0; layer < 4; ++layer)
        for (int c = 0; c < 4; ++c)
          image.floats[perLayer * size_t(layer) + (size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] =
              t.values[size_t(layer * 4 + c)];
    }
  return image;
}

std::string describe(const MetricsTexel& t) {
  std::string out;
  for (int i = 0; i < 16; ++i)
    out += format("%s%s %.5f", i ? ", " : "", kMetricsNames[i], double(t.values[size_t(i)]));
  out += format("; index evidence %d, alternation %.4f, checker %.4f, bars %.4f, hard %.4f, axes %.4f / %.4f",
                t.indexEvidence, double(t.alternation), double(t.checkerRepeat), double(t.barCoherence),
                double(t.hardPattern), double(t.verticalAxis), double(t.horizontalAxis));
  return out;
}

// Draws one output pixel, given as a normalised position. Numbered steps run from cheap exits to
// the full composition, and each return passes through finish. Because the first matching exit
// wins, moving a step changes which pixels reach the later ones.
DetailTexel detailTexel(const DetailInputs& in, float sx, float sy) {
  DetailTexel t;
  // Black marks a probe that was never set. An early exit leaves the probes of later steps this
  // way.
  for (Vec4& p : t.probes) p = {0.0f, 0.0f, 0.0f, 1.0f};
  auto set1 = [&t](Probe p, float v) { t.probes[size_t(p)] = {v, v, v, 1.0f}; };
  auto set3 = [&t](Probe p, Vec3 c) { t.probes[size_t(p)] = {c.r, c.g, c.b, 1.0f}; };
  const Texture& game = *in.game;
  const int w = game.width, h = game.height;
  const int debug = in.debugMode;
  const bool probes = debug >= kZozureDidaruDetailProbeBase;
  // The limit just below 1 keeps a position of exactly 1 in the last texel, and the outer clamp
  // catches rounding. At width 320, a position of 0.5 gives texel 160.
  const int px = std::clamp(int(std::floor(clampf(sx, 0.0f, 0.999999f) * float(w))), 0, w - 1);
  const int py = std::clamp(int(std::floor(clampf(sy, 0.0f, 0.999999f) * float(h))), 0, h - 1);
  t.source[0] = px;
  t.source[1] = py;
  const Vec3 source = game.fetch(px, py).rgb();
  // The source reference, the contour at scale (1.0004, 1), on first use.
  bool haveReference = false;
  Vec3 reference;
  auto sourceReference = [&] {
    // The contour is evaluated at most once per pixel, since several steps below may ask for it
    // and many pixels never do.
    if (!haveReference) reference = sharpEdgeTexel(game, *in.edges, sx, sy, 1.0004f, 1.0f).out;
    haveReference = true;
    return reference;
  };
  if (probes) {
    // Both contours are computed up front in the probe modes, so these two probes are filled even
    // for a pixel that leaves at the first exits.
    set3(Probe::SharpBase, sharpEdgeTexel(game, *in.edges, sx, sy, 1.0f, 1.0f).out);
    set3(Probe::SourceReference, sourceReference());
  }

  auto finish = [&](Vec3 colour, const char* exit) {
    t.exit = exit;
    t.out = colour;
    // The overlay is already multiplied by its alpha, hence the plain addition. It is laid over
    // the normal picture only; debug views and probe modes show the pass without it.
    if (debug == 0 && in.meshOverlay) {
      // The separated mesh on top of everything.
      const Vec4 o = in.meshOverlay->bilinear(sx, sy);
      t.out =
          Vec3{colour.r * (1.0f - o.a) + o.r, colour.g * (1.0f - o.a) + o.g, colour.b * (1.0f - o.a) + o.b};
    }
    return t;
  };

  if (debug == 14) return finish(in.rich->fetch(px, py).rgb(), "view 14");
  const bool dedither = deditherOn(in);
  const bool composite = compositeOn(in);
  // Without the dedither the state is 0, so none of the state ranges tested below can match.
  const Vec4 native = dedither ? in.dedither->fetch(px, py) : Vec4{source.r, source.g, source.b, 0.0f};
  const float state = native.a;

  // 1. Views 40 and 41.
  if (debug == 40 || debug == 41) {
    if (!dedither) return finish(source, "view of the dedither (off): source");
    if (debug == 40) return finish(native.rgb(), "view 40");
    // The dedither's alpha is a state in bands: 0.6 to 0.7 and above 0.95 mean changed, 0.75 to
    // 0.95 guarded. The next test has no upper limit because the states above 0.95 have already
    // left here.
    if (state > 0.95f || (state > 0.6f && state < 0.7f)) return finish({1, 0, 0}, "view 41: changed");
    if (state > 0.75f) return finish({0, 1, 0}, "view 41: guarded");
    return finish({0, 0, 0}, "view 41: unchanged");
  }
  const Vec4 route = in.routeMap->fetch(px, py);
  // The map's alpha is a byte of flags: 1 takes the backdrop exit, 2 skips the broad base, 4 is
  // the 32X boundary, 8 and 16 send a texel to the direct route. The meaning of its rgb depends on
  // them: a finished colour on the direct route, otherwise the edge in red and the encoded chroma
  // in green and blue.
  const int flags = int(std::floor(route.a * 255.0f + 0.5f));
  const bool opaqueStripe = flags & 16, directComb = flags & 8, marsBoundary = flags & 4;
  // Share of the reconstruction in the picture. At 0.001 or less the normal picture ends before
  // the gradient routing and the final composition.
  const float mix = clampf(in.block.uAlgorithmControls.w, 0.0f, 1.0f);

  // 2. The native dedither's final image.
  if (debug == 0 && dedither && mix <= 0.001f && !composite)
    return finish(opaqueStripe ? source : native.rgb(), "native dedither image");

  // 3. Gap protection (kept in views 39 and 42 and by the probes).
  const bool gap = (debug == 0 || debug == 39 || debug == 42 || probes) && dedither && !composite &&
                   state > 0.75f && state < 0.95f;
  // A protected pixel still goes through the later steps, so that its probes are filled; the last
  // two exits then return the raw source in place of the result.
  set1(Probe::GapProtected, flag(gap));

  // 4. The direct route.
  const bool direct = (directComb || (opaqueStripe && dedither)) && !composite;
  // Gap protection is stronger than the direct route: a guarded texel goes on even if the map
  // flags it as a comb or stripe.
  const bool takesDirect = direct && !gap;
  set1(Probe::DirectRoute, flag(takesDirect));
  if (debug == 42) {
    if (takesDirect) return finish(opaqueStripe ? Vec3{1, 1, 0} : Vec3{0, 1, 1}, "view 42: direct route");
    return finish(source * 0.35f, "view 42");
  }
  if (takesDirect) return finish(debug == 39 ? source * 0.35f : route.rgb(), "direct route");

  // 5. Confirmed coverage.
  if (debug == 0 && dedither && !composite && !opaqueStripe && state > 0.6f && state < 0.7f) {
    // In this band the dedither's colour is taken as final and no mask is computed. Only at a 32X
    // boundary is the chroma put back, here at full strength, whereas the final composition scales
    // it by the edge.
    Vec3 covered = native.rgb();
    if (marsBoundary) covered = restoreChroma(covered, route.g, route.b, 1.0f);
    return finish(clamp01(covered), "confirmed coverage");
  }

  // 6. The working colour.
  bool replaced = false;
  const Vec3 work = working(in, px, py, &replaced);
  set3(Probe::WorkingColour, work);
  set1(Probe::DeditherReplaced, flag(replaced));

  // 7. The backdrop exit.
  const float routeEdge = route.r;
  // Zero wherever the contour must not be mixed into the backdrop: in a gap, at a 32X boundary,
  // without an edge, or under the composite signal. The backdrop exits then return the working
  // colour unaltered.
  const float backdropMix = !gap && !marsBoundary && routeEdge > 0.0f && !composite ? mix : 0.0f;
  set1(Probe::BackdropMix, backdropMix);
  if ((flags & 1) && debug == 0)
    return finish(backdropMix == 0.0f ? work : mix3(work, sourceReference(), backdropMix), "backdrop");

  // 8. The neighbourhood.
  Neighbourhood n = gather(in, px, py);
  n.c[C] = work;
  const Meta* m = n.m;
  const Meta& centre = m[C];
  // The record comes from the metrics input and is not derived again from n, so an error in the
  // metrics does not turn up as a fault of this pass. The names below follow the slot order of
  // record().
  const std::array<float, 16> rec = loadRecord(*in.metrics, px, py);
  const float lumaC = rec[0], sourceEdge = rec[1], cardinalLumaSpan = rec[2], cardinalColorSpan = rec[3];
  const float colorSpan = rec[4], indexSpan = rec[5], cardinalIndexSpan = rec[6], indexStep = rec[7];
  const float cardinalRepeatedPhase = rec[8], cardinalCompatibility = rec[10],
              diagonalCompatibility = rec[11];
  const float tileIdentitySupport = rec[12], tileArtworkSupport = rec[13], metricsRestore = rec[14];

  // 9. Controls.
  const ZozureDidaruProfileUniforms& b = in.block;
  const float ditherBlend = panel(in.tune0[1]), materialDetail = panel(in.tune1[0]);
  const float edgeProtection = panel(in.tune1[2]);
  const int method = int(std::nearbyint(b.uDetectorMethodControls.x));
  const float checker = panel(b.uDitherControls0.x), dotStipple = panel(b.uDitherControls0.y);
  const float line = panel(b.uDitherControls0.z), loose = panel(b.uDitherControls0.w);
  const float ramp = panel(b.uDitherControls1.x), gain = panel(b.uDitherControls1.y);
  const float knee = clampf(b.uDitherControls1.z, 0.001f, 2.5f), maxDitherBlend = panel(b.uDitherControls1.w);
  const float busyReject = panel(b.uPriorityControls.x);
  // The detector method selects which pattern sliders count. The default takes the strongest of
  // the five, so there a single raised slider is enough to drive the detector.
  float weight;
  switch (method) {
    case 1: weight = checker; break;
    case 2: weight = std::max(checker, loose); break;
    case 3: weight = dotStipple; break;
    case 4: weight = line; break;
    case 5: weight = ramp; break;
    case 6: weight = std::min(ramp, std::max(checker, loose)); break;
    default: weight = std::max({checker, dotStipple, line, loose, ramp}); break;
  }
  const float threshold = clampf(b.uDetectorMethodControls.z, 0.0f, 1.0f);
  const float detectorGain = panel(gain * weight * b.uDetectorMethodControls.y);
  // The knee bends the edge before the gain. An edge of 0.25 with knee 2 becomes 0.5, a threshold
  // of 0.5 multiplies by 1.05, and gain 1 gives E = 0.525. The lower limits on knee and edge keep
  // the division and the power defined. B below stays the raw edge, and some decisions use it on
  // purpose instead of E.
  const float E =
      clampf(std::pow(std::max(routeEdge, 0.0f), 1.0f / knee) * mixf(0.65f, 1.45f, threshold) * detectorGain,
             0.0f, 1.0f);
  const float B = routeEdge;
  // All three rows, or all three columns, must be monotone, so one flat or reversed line is enough
  // to reject that direction.
  const bool rows = monotone(n.c[L], n.c[C], n.c[R]) && monotone(n.c[UL], n.c[U], n.c[UR]) &&
                    monotone(n.c[DL], n.c[D], n.c[DR]);
  const bool columns = monotone(n.c[U], n.c[C], n.c[D]) && monotone(n.c[UL], n.c[L], n.c[DL]) &&
                       monotone(n.c[UR], n.c[R], n.c[DR]);
  const float spatialRamp = flag(rows || columns);
  // Zero unless the dedither replaced this texel or the 3 x 3 is a ramp. Since it is a factor of
  // the precondition gate, PR2 and GT, this line alone keeps gradient smoothing away from ordinary
  // detail.
  const float gradientRepair = panel(in.tune0[2]) * std::max(flag(replaced), spatialRamp);
  set1(Probe::MethodWeight, weight);
  set1(Probe::DetectorGain, detectorGain);
  set1(Probe::EdgeScore, E);
  set1(Probe::BaseEdge, B);
  set1(Probe::SpatialRamp, spatialRamp);
  set1(Probe::GradientRepair, gradientRepair);

  // 10. Pattern restore and T.
  const float Rp = clampf(metricsRestore * edgeProtection * busyReject, 0.0f, 1.0f);
  const float M = mix;
  const float K = complexPattern(centre);
  const bool visible = centre.visible(), sprite = centre.source == 3;
  const bool plane = centre.source == 1 || centre.source == 2, planeAHigh = centre.planeAHigh();
  const float known = flag(centre.tileKnown);
  const float stableTile = tileIdentitySupport * K;
  // A band over the index span: a span of 1 (0.067) is too small, 4 (0.267) passes in full and 11
  // (0.733) is too large. Stable, many-coloured tiles are taken out by the last factor.
  const float S = centre.source == 4
                      ? 0.0f
                      : flag(visible && !sprite) * ss(0.08f, 0.22f, indexSpan) *
                            (1.0f - ss(0.42f, 0.72f, indexSpan)) * ss(0.06f, 0.22f, cardinalLumaSpan) *
                            mixf(0.85f, 1.0f, indexStep) * (1.0f - stableTile);
  const float lowColour = std::max(1.0f - ss(0.54f, 0.70f, colorSpan),
                                   flag(centre.palette != 3) * (1.0f - ss(0.72f, 0.90f, colorSpan)));
  float T = 0.0f;
  if (visible && !sprite && tileArtworkSupport != 0.0f) {
    const float orthogonal = std::max(sameClass(centre, m[U]) * sameClass(centre, m[D]),
                                      sameClass(centre, m[L]) * sameClass(centre, m[R]));
    const float contrast =
        ss(0.12f, 0.30f, std::max(cardinalIndexSpan, cardinalLumaSpan)) * ss(0.18f, 0.46f, colorSpan);
    const float repeated = std::max(cardinalRepeatedPhase, ss(0.18f, 0.42f, colorSpan + cardinalIndexSpan));
    // E ends at 1, inside this ramp, so even the hardest edge leaves about 0.23 of the factor and
    // does not rule out artwork entirely.
    const float hardEdgeReject = 1.0f - ss(0.78f, 1.10f, E);
    const float orthogonalDetail = orthogonal * ss(0.24f, 0.58f, E) * (1.0f - ss(0.96f, 1.16f, E));
    const float preserved =
        std::max(repeated * hardEdgeReject * (1.0f - 0.88f * S), orthogonalDetail * lowColour);
    // Multiplied by what Rp leaves over, so that a texel held by the pattern restore is not held a
    // second time as tile artwork.
    T = clampf(tileArtworkSupport * contrast * preserved * (1.0f - Rp), 0.0f, 1.0f);
  }
  if (b.uZozureDidaruDeditherControls.z > 0.5f) T = 0.0f;  // the guard bypassed
  set1(Probe::PatternRestore, Rp);
  set1(Probe::MultiStepRamp, S);
  set1(Probe::LowColourArtwork, lowColour);
  set1(Probe::TileArtworkPreserve, T);

  // 11. View 39.
  if (debug == 39) {
    const float mask = gap ? 0.0f : T;
    const Vec3 dim = source * 0.35f;
    if (mask >= 0.5f) return finish({0, 1, 0}, "view 39: preserved");
    return finish(mask > 0.001f ? mix3(dim, {0.0f, 0.45f, 0.0f}, 0.7f) : dim, "view 39");
  }

  // 12. The final dedither use.
  bool diagonalChanged = false;
  // The dedither's colour is kept as the end result only if neither artwork mask reaches 0.5 and a
  // diagonal neighbour was changed as well, so an isolated change does not qualify. Diagonals
  // outside the picture are skipped, not clamped, since a border texel could otherwise confirm
  // itself.
  if (replaced && std::max(Rp, T) < 0.5f)
    for (int d : kDiagonal) {
      const int qx = px + kDx[d], qy = py + kDy[d];
      if (qx >= 0 && qy >= 0 && qx < w && qy < h)
        diagonalChanged = diagonalChanged || in.dedither->fetch(qx, qy).a > 0.6f;
    }
  const bool finalDedither = replaced && std::max(Rp, T) < 0.5f && diagonalChanged;
  set1(Probe::FinalDedither, flag(finalDedither));

  // ---- Masks.
  const float curve = ss(0.08f, 0.24f, std::max(sourceEdge, 0.58f * cardinalColorSpan));
  const float notRamp = 1.0f - ss(0.08f, 0.28f, S);
  const float HP = flag(planeAHigh) * ss(0.06f, 0.20f, std::max(sourceEdge, cardinalColorSpan)) * notRamp;
  const float LS = flag(visible && !sprite && centre.colours <= 2) * known * curve * notRamp *
                   (1.0f - 0.92f * Rp) * (1.0f - 0.72f * T);
  // Limited to dark texels: a luma of 0.12 or more gives 0, and 0.03 or less the full factor.
  const float HD = HP * ss(0.02f, 0.11f, 0.14f - lumaC) * (1.0f - 0.72f * LS * M);
  float axisComplex = 0.0f, diagonalComplex = 0.0f, axisSprite = 0.0f, diagonalSprite = 0.0f;
  for (int a : kAxis) {
    axisComplex = std::max(axisComplex, flag(m[a].spriteTileKnown) * complexPattern(m[a]));
    axisSprite = std::max(axisSprite, flag(m[a].source == 3));
  }
  for (int d : kDiagonal) {
    diagonalComplex = std::max(diagonalComplex, flag(m[d].spriteTileKnown) * complexPattern(m[d]));
    diagonalSprite = std::max(diagonalSprite, flag(m[d].source == 3));
  }
  // The centre itself counts too, so a sprite texel always looks further out, even if no neighbour
  // is a sprite.
  bool spriteNear = false;
  for (int i = 0; i < 9; ++i) spriteNear = spriteNear || m[i].source == 3;
  const float NC = std::max(axisComplex, 0.72f * diagonalComplex);
  float NS = 0.0f;
  int farReads = 0;
  if (spriteNear) {
    // Sprite tiles two and three texels away, read only near a sprite.
    auto knownAt = [&](int dx, int dy) {
      ++farReads;
      return flag(decode(in.rich->fetchClamped(px + dx, py + dy)).spriteTileKnown);
    };
    // Known sprite tiles weigh less with distance: 0.76 and 0.56 two texels away, 0.42 and 0.34 at
    // three. With the reads below, a pixel near a sprite makes 14 far reads and any other makes
    // none, which the FarReads probe shows.
    const float r2 =
        std::max(0.76f * std::max({knownAt(2, 0), knownAt(-2, 0), knownAt(0, 2), knownAt(0, -2)}),
                 0.56f * std::max({knownAt(2, 2), knownAt(-2, 2), knownAt(2, -2), knownAt(-2, -2)}));
    const float r3 =
        std::max(0.42f * std::max({knownAt(3, 0), knownAt(-3, 0), knownAt(0, 3), knownAt(0, -3)}),
                 0.34f * std::max(knownAt(-3, -3), knownAt(3, 3)));
    NS = std::max(r2, r3);
  }
  const float SC = flag(sprite) * cardinalCompatibility, SD = flag(sprite) * diagonalCompatibility;
  const float ST = flag(centre.spriteTileKnown) * std::min(ss(0.42f, 0.78f, SC), ss(0.12f, 0.42f, SD)) *
                   ss(0.06f, 0.24f, cardinalColorSpan) * (1.0f - ss(0.96f, 1.18f, B));
  const float SE = std::max(ss(0.08f, 0.24f, sourceEdge), B);
  const float LG = flag(sprite && centre.colours <= 2) * known * curve * (1.0f - ss(0.62f, 0.94f, NS));
  const float LF = std::max(LG, LS);
  const float DB = clampf(
      std::max({ST, NS, SE * ss(0.08f, 0.24f, cardinalColorSpan) * ss(0.24f, 0.68f, std::max(SC, SD))}), 0.0f,
      1.0f);
  // Selects dark sprite detail, in full up to a luma of 0.035 and gone at 0.18. SR below takes the
  // remainder of the sprite artwork, so outlines and filled areas are handled by different mixes.
  const float SP = flag(sprite) * (1.0f - ss(0.035f, 0.180f, lumaC)) * DB * (1.0f - 0.86f * LG * M);
  const float AS = std::max(axisSprite, 0.72f * diagonalSprite);
  const float AC = AS * std::max(SE, NC);
  const float SL = std::max({flag(centre.spriteTileKnown) * K, ST, AC, NS});
  const float spriteArtwork = flag(sprite) * ss(0.18f, 0.58f, SL);
  const float SR = spriteArtwork * (1.0f - SP);
  const float LD = flag(plane) * ss(0.10f, 0.34f, cardinalColorSpan) * (1.0f - Rp) * (1.0f - 0.96f * T);
  const float CP = clampf(std::max({flag(plane) * ss(0.12f, 0.34f, cardinalColorSpan) * K, 0.62f * LD,
                                    flag(sprite) * std::max(K, SE), 0.92f * SL}) *
                              std::max(flag(visible), ss(0.01f, 0.18f, AC)) * (1.0f - 0.96f * SP) *
                              (1.0f - 0.92f * SR) * (1.0f - Rp),
                          0.0f, 1.0f);
  const float PS =
      clampf(flag(planeAHigh) * ss(0.34f, 0.68f, cardinalColorSpan) * ss(0.14f, 0.34f, sourceEdge) *
                 (1.0f - Rp) * (1.0f - 0.88f * T) * (1.0f - 0.92f * CP) * 0.68f,
             0.0f, 1.0f);
  const std::pair<Probe, float> masks[] = {
      {Probe::StableStructuredTile, stableTile},
      {Probe::HP, HP},
      {Probe::LS, LS},
      {Probe::HD, HD},
      {Probe::NC, NC},
      {Probe::NS, NS},
      {Probe::SC, SC},
      {Probe::SD, SD},
      {Probe::ST, ST},
      {Probe::SE, SE},
      {Probe::LG, LG},
      {Probe::LF, LF},
      {Probe::DB, DB},
      {Probe::SP, SP},
      {Probe::AS, AS},
      {Probe::AC, AC},
      {Probe::SL, SL},
      {Probe::SpriteArtwork, spriteArtwork},
      {Probe::SR, SR},
      {Probe::LD, LD},
      {Probe::CP, CP},
      {Probe::PS, PS},
  };
  for (const auto& [probe, value] : masks) set1(probe, value);

  // Foreground masks.
  const float structure =
      known * std::max({K, ss(0.07f, 0.16f, sourceEdge), ss(0.10f, 0.30f, cardinalColorSpan)});
  const float FP = known * std::max(K, structure);
  const float FS = flag(sprite) * std::max(SR, FP);
  const float FPL = flag(planeAHigh) * known * std::max({FP, stableTile, CP, PS});
  const float FC = std::max({FS, FPL, LS});
  const float darkCoverage = std::max(FPL, FS * DB);
  const float FD = darkCoverage * (1.0f - ss(0.035f, 0.180f, lumaC)) * (1.0f - 0.72f * LF * M);
  // Takes the foreground that FD leaves over. FA leads to anti-aliasing and FD to putting detail
  // back, so a fully dark texel is not softened through the second term.
  const float FA = std::max(SR, FC * (1.0f - FD));
  const float FDP = std::max({FD, SP, HD});
  const float foregroundEdge = ss(0.06f, 0.20f, std::max(sourceEdge, 0.24f * E));
  const float FE = std::max({foregroundEdge * ss(0.05f, 0.24f, sourceEdge), 0.88f * LG, 0.76f * LS});
  const float FB = clampf(FA * FE * M * std::max(materialDetail, 0.72f), 0.0f, 1.0f);
  const std::pair<Probe, float> foreground[] = {
      {Probe::PatternStructure, structure},
      {Probe::FP, FP},
      {Probe::FS, FS},
      {Probe::FPL, FPL},
      {Probe::FC, FC},
      {Probe::DarkDetailCoverage, darkCoverage},
      {Probe::FD, FD},
      {Probe::FA, FA},
      {Probe::FDP, FDP},
      {Probe::ForegroundEdge, foregroundEdge},
      {Probe::FE, FE},
      {Probe::FB, FB},
  };
  for (const auto& [probe, value] : foreground) set1(probe, value);

  // ---- Transparency.
  int reads = 0;
  Meta candidate = backdropRecord();
  auto candidateAt = [&](int x, int y) { return decode(in.candidate->fetchClamped(x, y)); };
  if ((visible && plane) || debug == 37 || debug == 38) {
    candidate = candidateAt(px, py);
    reads |= kZozureDidaruReadCandidate;
  }
  const bool hole = candidateHole(candidate);
  // The two halves of a mesh: an opaque overlay texel with plane B under it, and a plane-B texel
  // seen through a hole of the overlay. They need different sources, 2 and 1, so at most one
  // applies to a pixel.
  const bool opaqueDemand = visible && planeAHigh;
  const bool holeDemand = visible && centre.source == 1 && hole;
  const bool possible = visible && plane && (planeAHigh || hole);
  float reject = clampf(std::max({Rp, T, HP, stableTile}), 0.0f, 1.0f);
  if (centre.source == 1 && candidate.visible() && candidate.planeAHigh() && candidate.identity != 0 &&
      candidate.index != 0)
    reject = 1.0f;  // plane B under opaque known plane-A art
  Vec3 underlay = work;
  if (opaqueDemand || debug == 36) {
    underlay = in.underlayColour->fetch(px, py).rgb();
    reads |= kZozureDidaruReadUnderlayColour;
  }
  // Underlay confidence at a neighbour: only an opaque overlay texel has any.
  auto underlayAt = [&](int i) {
    // Leaving before the fetches matters beyond the result: the read bits are set only if some
    // neighbour really is an overlay texel.
    if (!(m[i].visible() && m[i].planeAHigh())) return 0.0f;
    reads |= kZozureDidaruReadNeighbourUnderlay | kZozureDidaruReadNeighbourCandidate;
    const int qx = px + kDx[i], qy = py + kDy[i];
    const Meta u = decode(in.underlayMetadata->fetchClamped(qx, qy));
    return underlayConfidence(m[i], u, n.c[i], in.underlayColour->fetchClamped(qx, qy).rgb()) *
           directCandidateGate(m[i], candidateAt(qx, qy));
  };
  // Spreads confidence from neighbours to texels that have little of their own. One fully
  // confident axis neighbour gives 0.72, above the ramp's end, and thus 1; one diagonal alone
  // gives 0.36 and about 0.33.
  auto field = [&](float centreValue) {
    float axis = 0.0f, diagonal = 0.0f;
    for (int a : kAxis) axis = std::max(axis, underlayAt(a));
    for (int d : kDiagonal) diagonal = std::max(diagonal, underlayAt(d));
    return clampf(std::max(centreValue, ss(0.18f, 0.65f, 0.72f * axis + 0.36f * diagonal)), 0.0f, 1.0f);
  };
  float confidence = 0.0f, holeConfidence = 0.0f, opaque = 0.0f, strength = 0.0f, direct0 = 0.0f;
  Vec3 overlay = work, blend = work;
  if (possible) {
    if (opaqueDemand) {
      const Meta u = decode(in.underlayMetadata->fetch(px, py));
      reads |= kZozureDidaruReadUnderlayMetadata;
      const float own = underlayConfidence(centre, u, work, underlay);
      direct0 = own * directCandidateGate(centre, candidate);
      confidence = field(direct0);
      float match[9] = {};
      for (int i = 0; i < 9; ++i) {
        if (i == C) continue;
        const Meta k = candidateAt(px + kDx[i], py + kDy[i]);
        // Marks neighbours where the same overlay has index 0, the gaps that a mesh has around an
        // opaque texel.
        match[i] = sameOverlay(k, centre) * flag(k.index == 0);
      }
      reads |= kZozureDidaruReadNeighbourCandidate;
      const float axis = std::max({match[U], match[D], match[L], match[R]});
      const float diagonal = std::max({match[UL], match[UR], match[DL], match[DR]});
      // Needs gaps on both sides along one axis: with a gap on one side only, each product is 0
      // and so is the whole term. Solid overlay art therefore has no opaque confidence.
      opaque = clampf(own * ss(0.70f, 1.06f, axis + 0.40f * diagonal) *
                          ss(0.45f, 0.95f, std::max(match[L] * match[R], match[U] * match[D])),
                      0.0f, 1.0f);
    }
    if (holeDemand) {
      confidence = std::max(confidence, field(0.0f));
      float same[9] = {};
      Vec3 sum;
      float total = 0.0f;
      for (int i = 0; i < 9; ++i) {
        if (i == C) continue;
        // The roles are reversed for a hole: the candidate is the overlay at this texel, and it is
        // compared with the visible neighbours around it. Their colours give the estimate of the
        // colour missing here.
        same[i] = sameOverlay(candidate, m[i]);
        const float wgt = (i == U || i == L || i == R || i == D) ? 1.0f : 0.68f;
        sum = sum + n.c[i] * (same[i] * wgt);
        total += same[i] * wgt;
      }
      // Without a matching neighbour the overlay is the working colour. The distance below is then
      // 0, and so is the hole confidence.
      overlay = total > 0.0001f ? Vec3{sum.r / total, sum.g / total, sum.b / total} : work;
      const float cardinal = (same[L] + same[R] + same[U] + same[D]) / 4.0f;
      const float diagonal = (same[UL] + same[UR] + same[DL] + same[DR]) / 4.0f;
      // Both sides along one axis are enough (stripes of overlay count).
      const float crossPair = std::max(same[L] * same[R], same[U] * same[D]);
      // Vertical stripes match left, right and all four corners: 0.5 + 0.42 = 0.92, which gives a
      // support of about 0.62. A hole with overlay on all sides reaches 1.42 and the full value.
      const float support = ss(0.70f, 1.08f, cardinal + 0.42f * diagonal) * ss(0.45f, 0.95f, crossPair);
      holeConfidence = clampf(
          flag(centre.source != candidate.source) * support * ss(0.05f, 0.34f, distance(work, overlay)), 0.0f,
          1.0f);
    }
    confidence = std::max({confidence, holeConfidence, opaque}) * (1.0f - reject);
    // Either way the blend is an even mix of overlay and what lies below it, the average of a
    // half-covered mesh. The stronger of the two cases names the partner colour, so both phases of
    // the mesh tend to the same result.
    blend = opaque >= holeConfidence ? mix3(underlay, work, 0.5f) : mix3(work, overlay, 0.5f);
    // The sliders have little influence here: the control only moves the strength between 0.88 and
    // 1. With all of them at zero, a confident mesh is still blended at 88 %.
    const float control =
        clampf(std::max(gradientRepair, ditherBlend) * maxDitherBlend * edgeProtection, 0.0f, 1.35f);
    strength = clampf(std::max(holeConfidence, opaque) * mixf(0.88f, 1.0f, clampf(control, 0.0f, 1.0f)), 0.0f,
                      1.0f) *
               (1.0f - reject);
  }
  set1(Probe::TransparencyPossible, flag(possible));
  set1(Probe::ArtworkReject, reject);
  set3(Probe::UnderlayColour, underlay);
  set1(Probe::DirectUnderlay, direct0);
  set1(Probe::TransparencyConfidence, confidence);
  set1(Probe::OpaqueConfidence, opaque);
  set1(Probe::HoleConfidence, holeConfidence);
  set3(Probe::OverlayColour, overlay);
  set3(Probe::BlendColour, blend);
  set1(Probe::BlendStrength, strength);
  set1(Probe::FarReads, float(farReads) / 255.0f);
  set1(Probe::OptionalReads, float(reads) / 255.0f);

  // ---- Base candidates and the ZozureDidaru-only result.
  // 1. Backdrop by metadata.
  if (debug == 0 && centre.backdrop != 0)
    return finish(backdropMix == 0.0f ? work : mix3(work, sourceReference(), backdropMix),
                  "backdrop by metadata");
  // 2. The metadata views.
  switch (debug) {
    case 10: return finish(layerColour(centre.source), "view 10");
    case 11: {
      // The palette is two bits wide in decode, so it always fits these four entries.
      static const Vec3 kLines[4] = {
          {1.0f, 0.12f, 0.10f}, {0.12f, 0.90f, 0.24f}, {0.18f, 0.34f, 1.0f}, {1.0f, 0.86f, 0.10f}};
      return finish(kLines[centre.palette], "view 11");
    }
    case 12: return finish(Vec3{1, 1, 1} * (float(centre.index) / 15.0f), "view 12");
    case 13:
      return finish(centre.backdrop ? Vec3{1, 0, 0} : Vec3{1, 1, 1} * (centre.priority ? 1.0f : 0.20f),
                    "view 13");
    case 29: return finish(debugHeat(E), "view 29");
    case 30:
      return finish(centre.tileKnown
                        ? Vec3{float(centre.tileLocalX) / 15.0f, float(centre.tileLocalY) / 15.0f, 0.18f}
                        : Vec3{},
                    "view 30");
    case 31: return finish(identityColour(centre.identity), "view 31");
    case 37:
      return finish(candidate.backdrop || candidate.source == 4 ? Vec3{} : layerColour(candidate.source),
                    "view 37");
    case 38:
      return finish(candidate.tileKnown && !candidate.backdrop ? identityColour(candidate.identity) : Vec3{},
                    "view 38");
    default: break;
  }
  const float ds = panel(in.tune0[0]), colourExpansion = panel(in.tune0[3]), deposterize = panel(in.tune1[1]);
  const float algorithmStrength = clampf(b.uAlgorithmControls.y, 0.0f, 2.5f);
  const Vec3* c = n.c;

  // Broad blur: the vertical Gaussian over the blur target, on first use.
  bool haveBlur = false;
  Vec3 blurValue;
  auto broadBlur = [&] {
    if (!haveBlur) {
      static const float kWeights[7] = {0.1356670f, 0.1427684f, 0.1472065f, 0.1487163f,
                                        0.1472065f, 0.1427684f, 0.1356670f};
      Vec3 sum;
      for (int k = 0; k < 7; ++k) {
        // Steps by one output row, not one source row, and repeats the border at the top and
        // bottom. The seven weights add up to 1, so a flat area keeps its brightness.
        const float v = clampf(sy + float(k - 3) / float(in.outHeight), 0.0f, 1.0f);
        sum = sum + in.blur->nearest(clampf(sx, 0.0f, 1.0f), v).rgb() * kWeights[k];
      }
      blurValue = sum;
      haveBlur = true;
    }
    return blurValue;
  };

  // 3. The broad base.
  float gate = 0.0f;
  Vec3 broadBase = work;
  // With flag 2 set the gate stays 0 and the broad base is the working colour. The later mixes
  // towards the broad base then act as mixes towards the unfiltered picture.
  if (!(flags & 2)) {
    const float localEdge = thresholdOf(
        0.05f, 0.08f,
        clampf((std::fabs(luma(c[U]) - luma(c[D])) + 3.0f * std::fabs(luma(c[L]) - luma(c[R]))) / 4.0f, 0.0f,
               1.0f));
    const float background = flag(visible && !sprite);
    const float lumaSpan = cardinalLumaSpan, colourSpan = cardinalColorSpan;
    const float lumaRamp = ss(0.012f, 0.120f, lumaSpan) * (1.0f - ss(0.42f, 0.72f, colourSpan));
    float indexRamp = 0.0f;
    // Only the centre and its axis neighbours are needed here, so this estimate still works when a
    // corner has no index and indexSpan is not available.
    bool fiveIndexed = centre.hasIndex();
    for (int a : kAxis) fiveIndexed = fiveIndexed && m[a].hasIndex();
    if (fiveIndexed) {
      const int ic = centre.index, iu = m[U].index, id = m[D].index, il = m[L].index, ir = m[R].index;
      const float span = float(std::max({ic, iu, id, il, ir}) - std::min({ic, iu, id, il, ir})) / 15.0f;
      const float step = flag(iu != id || il != ir || ic != iu || ic != id || ic != il || ic != ir);
      float tileShare = 0.0f;
      for (int a : kAxis) tileShare += sameTile(centre, m[a]);
      tileShare /= 4.0f;
      const float support = std::min(ss(0.48f, 0.74f, tileShare), ss(0.12f, 0.38f, tileShare));
      const float multiStep = centre.source == 4
                                  ? 0.0f
                                  : background * ss(0.08f, 0.22f, span) * (1.0f - ss(0.42f, 0.72f, span)) *
                                        ss(0.06f, 0.22f, lumaSpan) * mixf(0.85f, 1.0f, step) *
                                        (1.0f - support * K);
      const float spanRamp = ss(0.015f, 0.180f, span);
      indexRamp = std::max(spanRamp * (1.0f - ss(0.62f, 0.92f, span)), multiStep * spanRamp);
    }
    const float edgeGuard = (1.0f - localEdge) * (1.0f - ss(0.10f, 0.34f, lumaSpan * edgeProtection));
    // A plain product: one control at zero closes the gate.
    const float detector = gradientRepair * ditherBlend * weight * maxDitherBlend;
    const float artworkGuard = 1.0f - ss(1.0f, 2.25f, busyReject * colourSpan);
    gate = clampf(background * cardinalCompatibility * std::max(lumaRamp, indexRamp) * edgeGuard *
                      artworkGuard * detector,
                  0.0f, 1.0f);
    // A closed gate skips the seven blur reads. An open one counts twice, inside and outside: at
    // 0.5 the blur takes 0.34 of the local ramp colour, and half of that mixture goes into the
    // working colour.
    if (gate > 0.001f)
      broadBase = mix3(work, mix3(broadBlur(), preconditionColour(c, gate), 0.68f * gate), gate);
  }
  set1(Probe::PreconditionGate, gate);
  set3(Probe::BroadBase, broadBase);

  // 4. The plane ramp mask.
  const float repeatedPhase = rec[9], rampAxisConfidence = rec[15];
  float PR2 = 0.0f;
  if (visible && (planeAHigh || centre.source == 1)) {
    const float rampSpan =
        std::max(ss(0.020f, 0.115f, indexSpan) * (1.0f - ss(0.46f, 0.78f, indexSpan)),
                 ss(0.018f, 0.155f, cardinalLumaSpan) * (1.0f - ss(0.52f, 0.82f, colorSpan)));
    const float rampEvidence = std::max(ss(0.68f, 0.94f, colorSpan) * ss(0.24f, 0.40f, cardinalLumaSpan), S);
    // A repeating phase suggests a pattern, not a ramp, so without S a full repeat gives 0. With S
    // at 1 the same repeat still passes at 0.72, since a stepped ramp also repeats indices.
    const float phaseReject =
        mixf(1.0f - repeatedPhase, std::max(1.0f - repeatedPhase, 0.72f * repeatedPhase), S);
    const float compatiblePlane =
        std::min(ss(0.46f, 0.78f, cardinalCompatibility), ss(0.12f, 0.42f, diagonalCompatibility));
    PR2 =
        clampf(compatiblePlane * std::max(rampAxisConfidence, 0.62f) * rampSpan * rampEvidence * phaseReject *
                   (1.0f - Rp) * (1.0f - 0.82f * T) * gradientRepair * ditherBlend * weight * maxDitherBlend,
               0.0f, 1.0f);
  }
  set1(Probe::PR2, PR2);

  // 5. Strengths.
  const float artworkKeep = 1.0f - T * mixf(0.64f, 0.08f, S);
  const float baseStrength = std::max(deposterize, 0.75f * gradientRepair) * ds * algorithmStrength *
                             artworkKeep * (1.0f - 0.76f * SR);
  const float planeRampStrength = PR2 * ds * algorithmStrength * artworkKeep * (1.0f - SR);
  const float complexSoftStrength = CP * ds * algorithmStrength * (1.0f - 0.5f * Rp);
  // The second argument does not depend on any slider: on a visible texel with Rp at 0, an S of
  // 0.42 or more gives the full strength by itself.
  const float preBase =
      std::max(clampf(std::max({baseStrength, planeRampStrength, complexSoftStrength}), 0.0f, 1.0f),
               ss(0.18f, 0.42f, S) * flag(visible) * (1.0f - Rp));
  set1(Probe::BaseStrength, baseStrength);
  set1(Probe::PlaneRampStrength, planeRampStrength);
  set1(Probe::ComplexSoftStrength, complexSoftStrength);
  set1(Probe::PreBaseStrength, preBase);

  // 6. to 9. Sharp, reference and complex plane bases.
  Vec3 sharpBase = work;
  bool haveSharp = false;
  // Writes into sharpBase, which is the working colour until then. Nothing is rendered where no
  // step needs the contour.
  auto renderSharp = [&] {
    if (!haveSharp) sharpBase = sharpEdgeTexel(game, *in.edges, sx, sy, 1.0f, 1.0f).out;
    haveSharp = true;
  };
  if (preBase > 0.0f && E >= 0.5f && S < 0.99f) renderSharp();
  Vec3 referenceBase = work;
  if (preBase > 0.0f && S > 0.01f) referenceBase = E >= 0.5f ? sourceReference() : broadBase;
  set3(Probe::ReferenceBase, referenceBase);
  // At S = 0 the edge score selects the broad or the sharp colour, and at S = 1 the reference
  // replaces both. This mix must stay ahead of the complex base, which may fill sharpBase
  // afterwards; a later place would change it for texels with E below 0.5.
  Vec3 base = mix3(mix3(E < 0.5f ? broadBase : sharpBase, sharpBase, S), referenceBase, S);
  Vec3 complexBase = work;
  if (CP > 0.01f) {
    // Decides on the raw edge, so the detector sliders cannot move a texel between the sharp and
    // the soft form.
    if (B >= 0.5f) {
      renderSharp();
      complexBase = sharpBase;
    } else {
      float wsum = 0.0f, axisShare = 0.0f, diagonalShare = 0.0f;
      Vec3 sum = work;
      for (int k = 0; k < 4; ++k) {
        const float wa = sameClass(centre, m[kAxis[k]]);
        const float wd = 0.55f * sameClass(centre, m[kDiagonal[k]]);
        sum = sum + c[kAxis[k]] * wa + c[kDiagonal[k]] * wd;
        wsum += wa + wd;
        axisShare += wa;
        diagonalShare += wd;
      }
      const Vec3 localSoft = sum * (1.0f / std::max(1.0f + wsum, 0.0001f));
      // The divisors are the largest sums, 4 x 1 and 4 x 0.55 = 2.2. The wide blur is trusted in
      // full only if all four axis neighbours share the centre's class, because it otherwise
      // brings in colours from across a boundary.
      const float trust = std::min(ss(0.72f, 1.0f, axisShare / 4.0f), ss(0.40f, 0.82f, diagonalShare / 2.2f));
      complexBase = hullClamp(mix3(localSoft, broadBlur(), trust), c);
    }
  }
  set3(Probe::SharpBaseUsed, sharpBase);
  set3(Probe::ComplexBase, complexBase);

  // 10. Views 35 and 36.
  if (debug == 35) return finish(debugHeat(CP), "view 35");
  if (debug == 36) return finish(mix3(underlay, debugHeat(strength), 0.78f), "view 36");

  // 11. to 14.
  base = mix3(base, complexBase, CP);
  base = mix3(base, broadBase, PS * ss(0.36f, 0.86f, E));
  const float boost = std::max({gradientRepair * ditherBlend, colourExpansion, maxDitherBlend * weight});
  base = mix3(base, broadBase, 0.45f * ss(1.0f, 2.25f, boost) * (1.0f - E));
  if (PR2 > 0.0f) {
    const Vec3 rampColour = hullClamp(mix3(broadBlur(), preconditionColour(c, PR2), 0.22f), c);
    base = mix3(base, rampColour, clampf(0.82f * PR2, 0.0f, 0.78f));
  }
  base = mix3(base, referenceBase, 0.94f * S);
  set3(Probe::Base, base);

  // 15. and 16. The ZozureDidaru-only result.
  const float baseMix = clampf(std::max(preBase, planeRampStrength), 0.0f, 1.0f);
  Vec3 result = mix3(work, base, baseMix);
  // From here on later lines win over earlier ones: the confirmed dedither replaces the base, dark
  // sprite and plane detail returns to the working colour, and the transparency blend is laid over
  // all of it.
  if (finalDedither) result = work;
  result = mix3(result, work, SP);
  result = mix3(result, work, HD);
  result = mix3(result, blend, strength);
  set1(Probe::Strength, baseMix);
  set3(Probe::ZozureDidaruOnly, result);

  // 17. Without reconstruction the picture ends here.
  if (M <= 0.001f && debug == 0)
    return finish(gap ? source : clamp01(result), gap ? "gap-protected source" : "ZozureDidaru-only result");

  // ---- Gradient routing and the final composition.
  const float subX = fractf(clampf(sx, 0.0f, 0.999999f) * float(w));
  const float subY = fractf(clampf(sy, 0.0f, 0.999999f) * float(h));
  const float spriteHD = panel(in.tune1[3]);
  const float GRp = gradientRepair, CE = colourExpansion, W = weight;
  const float evidence = flag(allIndexed(m));
  float GT = 0.0f;
  if (centre.source != 4) {
    // Narrower than the mask of the same name in the broad base: backdrop-source texels are left
    // out here as well as sprites.
    const float background = flag(visible && centre.source != 0 && centre.source != 3);
    float adjacentAxis = 0.0f, adjacentDiagonal = 0.0f;
    for (int k = 0; k < 4; ++k) {
      adjacentAxis += flag(std::abs(m[kAxis[k]].index - centre.index) == 1);
      adjacentDiagonal += flag(std::abs(m[kDiagonal[k]].index - centre.index) == 1);
    }
    // One axis neighbour exactly one index away gives 0.25 and about 0.95 after the ramp, so a
    // single step of a gradient is practically enough. The evidence removes steps counted against
    // missing indices.
    const float localAdjacent = ss(
        0.05f, 0.28f, std::max(adjacentAxis / 4.0f * evidence, 0.86f * adjacentDiagonal / 4.0f * evidence));
    const float multiStepSpan = ss(0.030f, 0.090f, indexSpan) * (1.0f - ss(0.280f, 0.520f, indexSpan));
    float rampTone = ss(0.018f, 0.165f, cardinalLumaSpan) * (1.0f - ss(0.46f, 0.76f, colorSpan));
    float edgeReject = 1.0f - ss(0.40f, 0.92f, E * edgeProtection);
    const float tileReject = tileArtworkSupport *
                             std::max(ss(0.13f, 0.30f, indexSpan) * ss(0.10f, 0.24f, cardinalLumaSpan),
                                      ss(0.08f, 0.28f, std::max(indexSpan, cardinalLumaSpan)) *
                                          mixf(0.55f, 1.0f, rampAxisConfidence)) *
                             (1.0f - Rp) * (1.0f - 0.92f * S);
    edgeReject = mixf(edgeReject, 1.0f, S);
    rampTone = std::max(rampTone, S * ss(0.10f, 0.28f, cardinalLumaSpan));
    GT = clampf(background * std::min(cardinalCompatibility, diagonalCompatibility) * localAdjacent *
                    multiStepSpan * std::max(rampAxisConfidence, 0.72f * repeatedPhase) * rampTone *
                    edgeReject * (1.0f - Rp) * (1.0f - 0.82f * tileReject) * GRp * ditherBlend * CE * W *
                    maxDitherBlend,
                0.0f, 1.0f);
  }
  float AD;
  {
    const int ic = centre.index, iu = m[U].index, id = m[D].index, il = m[L].index, ir = m[R].index;
    const float vertical =
        flag(il == ir && ic != il && ic != ir) * std::max(0.35f, flag(ic != iu || ic != id));
    const float horizontal =
        flag(iu == id && ic != iu && ic != id) * std::max(0.35f, flag(ic != il || ic != ir));
    // Finds a line one texel wide between equal neighbours. The floor of 0.35 applies to a
    // straight line whose ends continue it; a change along the line raises it to 1. AD then gives
    // way to GT, so a texel is not sharpened and smoothed at once.
    const float axisRepeat = std::max(vertical, horizontal) * evidence;
    AD = clampf(flag(visible && !sprite) * tileArtworkSupport * axisRepeat * ss(0.08f, 0.24f, colorSpan) *
                    ss(0.08f, 0.22f, cardinalIndexSpan) * (1.0f - ss(0.70f, 1.00f, E)) *
                    (1.0f - ss(0.30f, 0.80f, Rp)),
                0.0f, 1.0f) *
         (1.0f - ss(0.18f, 0.56f, GT));
  }
  set1(Probe::GT, GT);
  set1(Probe::AD, AD);
  if (debug == 26) return finish(debugHeat(AD), "view 26");
  if (debug == 28) return finish(debugHeat(GT), "view 28");

  const float vis = flag(visible);
  const float GI = clampf(std::max(GT, PR2) * GRp * ditherBlend * W * maxDitherBlend * vis *
                              mixf(1.0f - E, 1.0f, 0.92f * S) * (1.0f - Rp) *
                              (1.0f - T * mixf(0.88f, 0.12f, S)) * (1.0f - SR),
                          0.0f, 1.0f);
  const float planeRampReject = clampf(PR2 * vis * (1.0f - Rp) * (1.0f - 0.90f * T) * 0.92f, 0.0f, 1.0f);
  const float planeHighReject =
      clampf(flag(planeAHigh) * vis *
                 std::max(ss(0.34f, 0.68f, cardinalColorSpan) * ss(0.14f, 0.34f, sourceEdge) * (1.0f - Rp) *
                              (1.0f - 0.88f * T) * 0.72f,
                          0.94f * CP),
             0.0f, 1.0f);
  const float GE = std::max({GT, GI, PR2});
  float GR = clampf(std::max({GT * std::max(GRp, CE), GI, planeRampReject, planeHighReject}) * vis *
                        (1.0f - Rp) * (1.0f - 0.92f * T),
                    0.0f, 1.0f);
  // Raises the reject where gradient evidence is present without a hard edge. RA below is
  // multiplied by what remains, which keeps the contour out of areas that are to be smoothed.
  GR = clampf(std::max(GR, ss(0.10f, 0.32f, GE) * mixf(1.0f - E, 0.0f, 0.95f * S) *
                               (1.0f - T * mixf(1.0f, 0.12f, S))),
              0.0f, 1.0f);
  const float RA = vis * M * clampf(std::max(ss(0.12f, 0.36f, sourceEdge), 0.85f * AD), 0.0f, 1.0f) *
                   (1.0f - Rp) * (1.0f - SP) * (1.0f - GR);
  const float RI =
      RA * ss(0.12f, 0.36f, sourceEdge) * 0.12f * std::max(edgeProtection, spriteHD) * materialDetail;
  const float AP = clampf(std::max(Rp, T), 0.0f, 1.0f);
  const float GS = vis * flag(!sprite) * mixf(1.0f - E, 1.0f, 0.92f * S) * (1.0f - Rp) *
                   (1.0f - T * mixf(0.88f, 0.12f, S));
  const float DS =
      ss(0.10f, 0.32f, sourceEdge) * ss(0.08f, 0.26f, cardinalColorSpan) * ss(0.08f, 0.28f, GT + GI);
  const float TC = clampf(std::max(T * (1.0f - 0.92f * S), DS * mixf(0.72f, 0.18f, S)), 0.0f, 1.0f);
  set1(Probe::GI, GI);
  set1(Probe::GR, GR);
  set1(Probe::RA, RA);
  set1(Probe::RI, RI);
  set1(Probe::TC, TC);

  // The route class.
  enum { Preserve, Reconstruction, SoftEdge, GradientDeposterize, SpriteEdge, Protected, Transparency };
  // The first matching line names the class, so the order of the tests is its definition. The
  // value feeds only the probe and view 25; the mixes below use the masks themselves and do not
  // branch on it.
  int routeClass = Preserve;
  if (centre.backdrop)
    routeClass = Preserve;
  else if (FC > 0.55f)
    routeClass = sourceEdge > 0.08f ? SpriteEdge : Preserve;
  else if (!sprite && confidence > 0.18f)
    routeClass = Transparency;
  else if (Rp > 0.45f || T > 0.55f || HP > 0.55f)
    routeClass = Protected;
  else if (sprite)
    routeClass = sourceEdge > 0.08f ? SpriteEdge : Preserve;
  else if (GT > 0.10f || GI > 0.08f)
    routeClass = GradientDeposterize;
  else if (RI > 0.01f || AD > 0.12f)
    routeClass = Reconstruction;
  else if (E >= 0.50f)
    routeClass = SoftEdge;
  set1(Probe::RouteClass, float(routeClass) / 6.0f);
  if (debug == 25) {
    static const Vec3 kRouteColours[7] = {
        {0, 0, 0},           {1.0f, 0.0f, 1.0f}, {0.0f, 0.85f, 1.0f}, {0.0f, 0.95f, 0.25f},
        {1.0f, 0.55f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.85f, 0.0f}};
    return finish(kRouteColours[routeClass], "view 25");
  }

  // 1. to 3.
  Vec3 routed = base;
  // The contour is left out where it could not be seen: baseMix at 0 discards routed, and GI or GT
  // at 1 replaces it in one of the next mixes.
  if (baseMix > 0.0f && RI > 0.0f && GI < 1.0f && GT < 1.0f) routed = mix3(base, sourceReference(), RI);
  routed = mix3(routed, broadBase, GI);
  const float GO = clampf(std::max(GT, S * std::max(GRp, CE)) * std::max(GRp, CE) *
                              (1.0f - T * mixf(0.90f, 0.20f, S)) * (1.0f - SR) * mixf(0.88f, 0.98f, S),
                          0.0f, 1.0f);
  const float GC = clampf(GS * GE * GRp * W * (1.0f - TC * mixf(0.88f, 0.18f, S)) *
                              (1.0f - (1.0f - ss(0.18f, 0.58f, GE)) * mixf(0.62f, 0.12f, S)),
                          0.0f, 1.0f);
  // Share of the existing contrast that survives the candidate ramp below: 0.72 without GC, 0.38
  // with it in full. S takes it close to 0, so steps in a recognised ramp are almost levelled.
  float RK = mixf(0.72f, 0.38f, GC);
  RK = mixf(RK, 0.82f, AP * (1.0f - 0.92f * S));
  RK = mixf(RK, 0.0f, 0.96f * S);
  set1(Probe::GO, GO);
  set1(Probe::GC, GC);
  set1(Probe::RK, RK);
  if (debug == 32) return finish(debugHeat(GC), "view 32");
  if (debug == 33) return finish(debugHeat(TC), "view 33");
  if (debug == 34) return finish(debugHeat(RK), "view 34");
  const float CB = clampf(GC * mixf(0.42f, 1.0f, S), 0.0f, mixf(0.55f, 1.0f, S));
  set1(Probe::CB, CB);
  // 4. and 5.
  Vec3 RP = broadBase;
  // Computed only if a later mix uses it; otherwise RP remains the broad base. 32X texels have no
  // indices for the weights and always keep the broad base.
  if (std::max({GT, GO, CB}) > 0.0f && centre.source != 4) {
    const Vec3 eliminated = rampElimination(c, m, subX, subY);
    set3(Probe::RampElimination, eliminated);
    RP = mix3(eliminated, broadBase, clampf(0.42f * GT, 0.0f, 0.42f));
  }
  set3(Probe::RP, RP);
  if (GT > 0.0f) routed = mix3(routed, RP, GT);
  // 6.
  const Vec3 referenceNow =
      RA > 0.0f && (baseMix != 1.0f || Rp > 0.0f) ? sourceReference() : (haveReference ? reference : work);
  // The contour is fetched only if it can reach the picture. With baseMix at 1 the next mix drops
  // this colour, and with Rp at 0 so does the later one.
  const Vec3 reconstructSource = mix3(work, referenceNow, RA);
  set3(Probe::ReconstructSource, reconstructSource);
  // Starts the result afresh, so what was mixed for the ZozureDidaru-only picture is gone. That is
  // why the confirmed dedither and the transparency blend are applied a second time further down.
  result = mix3(reconstructSource, routed, baseMix);
  // 7. to 9.
  if (GO > 0.0f) result = mix3(result, RP, GO);
  if (CB > 0.0f) {
    const Vec3 candidateRamp = hullClamp(mix3(RP, broadBase, 0.28f), c);
    // Pulls the result towards the ramp but keeps RK of its deviation, clamped to the nine colours
    // so that the remaining contrast cannot overshoot.
    result = mix3(result, hullClamp(candidateRamp + (result - candidateRamp) * RK, c), CB);
  }
  // Sharpening by the centre's difference from the mean of its axis neighbours. A material detail
  // of 1 gives 0.42 + 0.36 = 0.78 of AD; from about 1.28 upwards the cap of 0.88 holds.
  const float axisDetailBlend = AD * clampf(0.42f + 0.36f * materialDetail, 0.0f, 0.88f);
  if (axisDetailBlend > 0.0f)
    result = mix3(result, hullClamp(result + (work - (c[L] + c[R] + c[U] + c[D]) * 0.25f) * 1.35f, c),
                  axisDetailBlend);
  // 10. and 11.
  const float complexResolve =
      clampf(std::max(CP, ss(0.02f, 0.34f, SL) * (1.0f - SR)) * ds * algorithmStrength * 0.98f, 0.0f, 0.98f);
  result = mix3(result, complexBase, complexResolve);
  // Returns protected artwork to the working colour after the smoothing, up to 0.72 of the way
  // when S is 0 and only 0.08 when S is 1.
  result = mix3(result, work, T * mixf(0.72f, 0.08f, S) * (1.0f - 0.72f * SL));
  // 12. and 13.
  const float hardResolve = flag(visible && !sprite) *
                            std::max(ss(0.06f, 0.28f, S), ss(0.04f, 0.16f, indexSpan)) * vis * (1.0f - Rp) *
                            (1.0f - T * mixf(0.92f, 0.0f, S)) * (1.0f - HP);
  const float hardMix = clampf(1.48f * hardResolve, 0.0f, 1.0f);
  if (hardMix > 0.0f) result = mix3(result, sourceReference(), hardMix);
  // Placed after the hard resolve, so a texel with Rp at 1 ends at the reconstruction source
  // whatever the steps before it did.
  result = mix3(result, reconstructSource, Rp);
  // 14.
  if (finalDedither) result = work;
  // 15. Foreground anti-aliasing from the raw 3 x 3.
  const Vec3 rawCentre = source;
  if (FB > 0.0f) {
    // Uses the undithered source picture and not the working colours, so the range allowed for the
    // anti-aliased colour is that of the original pixels.
    Vec3 rawLow = rawCentre, rawHigh = rawCentre;
    for (int i = 0; i < 9; ++i) {
      const Vec3 v = game.fetchClamped(px + kDx[i], py + kDy[i]).rgb();
      rawLow = minOf(rawLow, v);
      rawHigh = maxOf(rawHigh, v);
    }
    const float cap = mixf(0.72f, 0.92f, LF);
    Vec3 candidateAA = mix3(rawCentre, sourceReference(), clampf(FE * cap, 0.0f, cap));
    const float ratio = mixf(0.28f, 0.48f, clampf(SR, 0.0f, 1.0f));
    // Prevents thin bright detail from fading: the colour is lifted to at least 0.28 of the raw
    // centre's luma, or 0.48 with SR at 1. With a centre of 0.5 the floor is 0.14, and a candidate
    // of 0.07 is doubled. The clamp below then keeps it in the raw range.
    candidateAA = candidateAA * std::max(1.0f, ratio * luma(rawCentre) / std::max(luma(candidateAA), 0.001f));
    result = mix3(result, clampTo(candidateAA, rawLow, rawHigh), FB);
  }
  // 16.
  Vec3 detailSource = FDP > 0.0f ? rawCentre : work;
  bool besideBackdrop = false;
  for (int i = 0; i < 9; ++i) besideBackdrop = besideBackdrop || (i != C && m[i].backdrop);
  // Dark detail normally goes back as the raw pixel. It takes the contour only if it is almost
  // certain, or if it touches the backdrop, where a hard pixel stair would stand out.
  if ((FDP >= 0.95f || besideBackdrop) && FDP > 0.0f && FE > 0.0f && M > 0.0f)
    detailSource = mix3(detailSource, sourceReference(), M);
  // Comes after the anti-aliasing, so that dark outlines are not left softened by it.
  result = mix3(result, detailSource, FDP);
  // 17. to 20.
  result = mix3(result, blend, strength);
  if (marsBoundary)
    result = restoreChroma(result, route.g, route.b,
                           ss(0.06f, 0.20f, sourceEdge) * clampf(edgeProtection, 0.0f, 1.0f));
  return finish(gap ? source : clamp01(result), gap ? "gap-protected source" : "final composition");
}

ZozureDidaruTargetImage detail(const DetailInputs& in) {
  ZozureDidaruTargetImage image;
  image.width = in.outWidth;
  image.height = in.outHeight;
  image.bytes.assign(size_t(in.outWidth) * size_t(in.outHeight) * 4, 0);
  const bool probes = in.debugMode >= kZozureDidaruDetailProbeBase;
  const int probe = in.debugMode - kZozureDidaruDetailProbeBase;
  for (int y = 0; y < in.outHeight; ++y)
    for (int x = 0; x < in.outWidth; ++x) {
      const DetailTexel t =
          detailTexel(in, (float(x) + 0.5f) / float(in.outWidth), (float(y) + 0.5f) / float(in.outHeight));
      Vec4 v{t.out.r, t.out.g, t.out.b, 1.0f};
      // A probe number beyond the last one gives opaque black instead of reading outside the
      // array.
      if (probes) v = probe < kZozureDidaruDetailProbeCount ? t.probes[size_t(probe)] : Vec4{0, 0, 0, 1};
      uint8_t* b = &image.bytes[(size_t(y) * size_t(in.outWidth) + size_t(x)) * 4];
      b[0] = toUnorm8(v.r);
      b[1] = toUnorm8(v.g);
      b[2] = toUnorm8(v.b);
      b[3] = toUnorm8(v.a);
    }
  return image;
}

std::string describe(const DetailTexel& t) {
  std::string out = format("source (%d, %d), %s -> (%.4f, %.4f, %.4f); probes:", t.source[0], t.source[1],
                           t.exit, double(t.out.r), double(t.out.g), double(t.out.b));
  for (int i = 0; i < kZozureDidaruDetailProbeCount; ++i) {
    const Vec4& v = t.probes[size_t(i)];
    // Black probes are left out to keep the line short. A name that is absent means either a value
    // of zero or a step that the pixel never reached; the exit named at the start tells which is
    // possible.
    if (v.r == 0.0f && v.g == 0.0f && v.b == 0.0f) continue;
    const char* name = zozureDidaruDetailProbeName(ZozureDidaruDetailProbe(i));
    // Scalars were stored in all three channels, so equal channels are printed as one number. A
    // colour that happens to be grey is shortened in the same way.
    if (v.r == v.g && v.g == v.b)
      out += format(" %s %.4f", name, double(v.r));
    else
      out += format(" %s (%.4f, %.4f, %.4f)", name, double(v.r), double(v.g), double(v.b));
  }
  return out;
}

}  // namespace zdref
