/*
 * Computes five image passes on the CPU one pixel at a time: a dither smoother that protects thin
 * gaps, a horizontal blur with an optional composite-video path, a metadata and edge analysis,
 * corner decisions for pixel-art edges, and the rendering of those decisions. Each pass has a
 * texel function that returns the result together with its intermediate values, an image function
 * that loops over it, and a describe overload that prints the record. The passes keep no state
 * between calls. Only the last two are chained: the renderer decodes the mode and choose bytes
 * that the decision pass packs, so the lane order and byte layout must change in both places
 * together.
 */
#include "vision/reference/reference_passes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace zdref {

namespace {

// Zero-filled, tightly packed, four bytes per pixel. The sizes are widened before multiplying so
// that a large image does not overflow int.
ZozureDidaruTargetImage rgba8Image(int width, int height) {
  ZozureDidaruTargetImage image;
  image.width = width;
  image.height = height;
  image.bytes.assign(size_t(width) * size_t(height) * 4, 0);
  return image;
}

// There is no bounds check, so callers must keep x and y inside the image. Rows are stored one
// after another without padding.
void store(ZozureDidaruTargetImage& image, int x, int y, Vec4 v) {
  uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  b[0] = toUnorm8(v.r);
  b[1] = toUnorm8(v.g);
  b[2] = toUnorm8(v.b);
  b[3] = toUnorm8(v.a);
}

// ---- Dedither guard: a colour in byte units, as integers (every sum the
// pass forms is exact, so integers say the same with less to go wrong).
struct Bytes {
  // Alpha is left out, so two texels that differ only in alpha compare as equal.
  int c[3] = {};
  bool operator==(const Bytes& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
  bool operator!=(const Bytes& o) const { return !(*this == o); }
};

// Adding a half before the floor recovers the stored level even when the division by 255 left the
// value slightly low: 127.9999 becomes 128, not 127. Callers pass coordinates that are inside the
// texture.
Bytes bytesAt(const Texture& t, int x, int y) {
  const Vec4 v = t.fetch(x, y);
  return {{int(std::floor(v.r * 255.0f + 0.5f)), int(std::floor(v.g * 255.0f + 0.5f)),
           int(std::floor(v.b * 255.0f + 0.5f))}};
}

// The largest single-channel gap, not a sum: (10, 20, 30) against (12, 15, 30) gives 5.
int largestAbsDifference(const Bytes& a, const Bytes& b) {
  return std::max({std::abs(a.c[0] - b.c[0]), std::abs(a.c[1] - b.c[1]), std::abs(a.c[2] - b.c[2])});
}

// N0 .. N7: up-left, up, up-right, left, right, down-left, down, down-right.
constexpr int kRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Coverage of a constant two-colour checker: with `other` the right
// neighbour, the block's texels at even offsets (x + y) carry the centre's
// colour and the rest differ from it ("even" phase), or the odd ones carry
// `other` and the even ones differ from it ("odd" phase).
bool checkerHolds(const Texture& game, int px, int py, int radius, const Bytes& c, const Bytes& other) {
  // If the centre and its right neighbour match, both phases start false, so a flat area can never
  // count as a checker.
  bool even = c != other, odd = even;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const Bytes t = bytesAt(game, px + dx, py + dy);
      // The remainder is -1 for negative odd sums in C++, so the test compares with 0; comparing
      // with 1 would misplace texels left of or above the centre.
      if ((dx + dy) % 2 == 0) {
        // One phase fixes only the texels that carry its colour; the others need only differ from
        // it. A checker drawn over a varied background therefore still passes.
        even = even && t == c;
        odd = odd && t != other;
      } else {
        even = even && t != c;
        odd = odd && t == other;
      }
    }
  return even || odd;
}

// Takes the colour in byte units and stores it in 0..1. The path text names the branch that
// decided, for the reports.
void finish(DeditherTexel& t, float r, float g, float b, float state, const char* path) {
  t.rgb[0] = r / 255.0f;
  t.rgb[1] = g / 255.0f;
  t.rgb[2] = b / 255.0f;
  t.state = state;
  t.path = path;
}

}  // namespace

// Tells whether the set ring positions form at least two groups that do not touch. Bit i stands
// for kRing[i]. Up and down alone (0x42) are two rows apart and give true; up-left and up (0x03)
// touch and give false; an empty mask has no group and gives false.
bool deditherSeparated(int mask) {
  int group[8];
  int groups = 0;
  for (int i = 0; i < 8; ++i) group[i] = -1;
  for (int i = 0; i < 8; ++i) {
    if (!(mask >> i & 1) || group[i] >= 0) continue;
    // Flood the neighbours 8-connected to i among the set ones.
    int stack[8], top = 0;
    // A position is labelled as it is pushed, so it enters the stack at most once and eight slots
    // are enough.
    stack[top++] = i;
    group[i] = groups;
    while (top) {
      const int j = stack[--top];
      for (int k = 0; k < 8; ++k)
        if ((mask >> k & 1) && group[k] < 0 && std::abs(kRing[j][0] - kRing[k][0]) <= 1 &&
            std::abs(kRing[j][1] - kRing[k][1]) <= 1) {
          group[k] = groups;
          stack[top++] = k;
        }
    }
    ++groups;
  }
  return groups >= 2;
}

// Tries the branches in order of certainty: border, a full checker centred here, then pair
// smoothing with its veto, and last a nearby checker found through a corner witness, which
// overrides the smoothing when its proposals agree. An early return leaves the later fields of the
// record at their defaults.
DeditherTexel deditherGuardTexel(const Texture& game, int x, int y) {
  DeditherTexel t;
  const int w = game.width, h = game.height;
  const Bytes c = bytesAt(game, x, y);
  // The ring reads below are not clamped, so the outermost texels leave here unchanged. A texture
  // under three texels wide or high is border throughout.
  if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
    finish(t, float(c.c[0]), float(c.c[1]), float(c.c[2]), 0.0f, "border");
    return t;
  }
  Bytes n[8];
  for (int i = 0; i < 8; ++i) {
    n[i] = bytesAt(game, x + kRing[i][0], y + kRing[i][1]);
    // Darker: nowhere brighter, and more than 5 % of 255 darker somewhere.
    bool nowhereBrighter = true, muchDarker = false;
    for (int k = 0; k < 3; ++k) {
      // The levels are integers, so being above 12.75 means at least 13 levels darker. A neighbour
      // that is brighter in even one channel is not counted as darker.
      nowhereBrighter = nowhereBrighter && n[i].c[k] <= c.c[k];
      muchDarker = muchDarker || float(c.c[k] - n[i].c[k]) > 12.75f;
    }
    if (nowhereBrighter && muchDarker) t.darker |= 1 << i;
  }
  t.separated = deditherSeparated(t.darker);

  // A radius of 2 reads two texels each way, hence the wider margin than the one-texel border
  // above.
  const bool interior = x >= 2 && y >= 2 && x <= w - 3 && y <= h - 3;
  if (interior && checkerHolds(game, x, y, 2, c, n[4])) {
    // Coverage: the mean of the centre and the mean of its axis neighbours.
    float out[3];
    // Equal weight goes to the centre and to the mean of its four axis neighbours: 200 amid four
    // neighbours of 100 gives (800 + 400) / 8 = 150.
    for (int k = 0; k < 3; ++k)
      out[k] = float(4 * c.c[k] + n[1].c[k] + n[3].c[k] + n[4].c[k] + n[6].c[k]) / 8.0f;
    finish(t, out[0], out[1], out[2], 0.625f, "checker coverage");
    return t;
  }

  // Pair smoothing, in quarters: an axis pair weighs 1/2, a diagonal 1/4.
  struct Pair {
    // The members a and b index the ring array n; quarters is the weight given to each of the two
    // texels, in units of 1/4.
    int a, b, quarters;
  };
  constexpr Pair kPairs[4] = {{3, 4, 2}, {1, 6, 2}, {0, 7, 1}, {2, 5, 1}};
  // The centre weighs 1, held as 4 quarters, so the sums stay exact integers until the final
  // division. With all four pairs accepted the total is 4 + 4 + 4 + 2 + 2 = 16 quarters, reported
  // as 4.0.
  int sum4[3] = {4 * c.c[0], 4 * c.c[1], 4 * c.c[2]};
  int total4 = 4;
  for (const Pair& p : kPairs) {
    const Bytes& a = n[p.a];
    const Bytes& b = n[p.b];
    // A pair counts only if its two texels nearly match each other and neither is more than half
    // the range from the centre, which leaves strong edges alone. A centre of 100 between 110 and
    // 112 gives (400 + 2 x 222) / 8 = 105.5.
    if (float(largestAbsDifference(a, b)) <= 12.75f && float(largestAbsDifference(a, c)) <= 127.5f &&
        float(largestAbsDifference(b, c)) <= 127.5f) {
      for (int k = 0; k < 3; ++k) sum4[k] += p.quarters * (a.c[k] + b.c[k]);
      total4 += 2 * p.quarters;
    }
  }
  t.total = float(total4) / 4.0f;
  float result[3];
  for (int k = 0; k < 3; ++k) result[k] = float(sum4[k]) / float(total4);
  // Vetoed when the smoothing would darken the gap between separate darker
  // shapes by more than a level somewhere and brighten it nowhere.
  bool noBrighter = true;
  int largestChange = 0;
  for (int k = 0; k < 3; ++k) {
    // This is the darkening multiplied by total4, so comparing it with total4 below tests for one
    // level without dividing. For 200 between two 190s it is 1600 - 1560 = 40 against a total of
    // 8, a darkening of 5 levels.
    const int change4 = c.c[k] * total4 - sum4[k];
    noBrighter = noBrighter && change4 >= 0;
    largestChange = std::max(largestChange, change4);
  }
  t.guarded = t.separated && noBrighter && largestChange > total4;
  if (t.guarded)
    for (int k = 0; k < 3; ++k) result[k] = float(c.c[k]);

  // A vetoed texel skips the witness search, so guarded and witness are never both set.
  if (!t.guarded) {
    struct Corner {
      int diagonal, axisA, axisB, sx, sy;
    };
    // Each row holds a diagonal neighbour, the two axis neighbours beside it and the direction
    // towards it: the first is up-left with up and left, direction (-1, -1).
    constexpr Corner kCorners[4] = {{0, 1, 3, -1, -1}, {2, 1, 4, 1, -1}, {5, 6, 3, -1, 1}, {7, 6, 4, 1, 1}};
    for (const Corner& k : kCorners) {
      const Bytes& d = n[k.diagonal];
      const Bytes& a = n[k.axisA];
      const Bytes& b = n[k.axisB];
      // A 2 x 2 corner looks like a checker either because the diagonal repeats the centre's
      // colour, or because the two axis neighbours share a colour found in neither the centre nor
      // the diagonal.
      const bool evenCorner = d == c && a != c && b != c;
      const bool oddCorner = a == b && a != c && a != d;
      // Only the column needs a range test: the rows y and y + sy are inside because border texels
      // have already returned.
      const int farX = x + 2 * k.sx;
      if (!(evenCorner || oddCorner) || farX < 0 || farX >= w) continue;
      const Bytes far = bytesAt(game, farX, y), farSide = bytesAt(game, farX, y + k.sy);
      // The alternation must carry on one more column, so a single 2 x 2 coincidence does not
      // start the costly search below.
      if ((evenCorner && far == c && farSide != c) || (oddCorner && far != a && farSide == a)) {
        t.witness = true;
        break;
      }
    }
  }
  if (t.witness) {
    // The bounds start inverted so that the first proposal sets both of them.
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    constexpr int kAxis[4] = {1, 3, 4, 6};
    for (int qy = y - 2; qy <= y + 2; ++qy)
      for (int qx = x - 2; qx <= x + 2; ++qx) {
        // Keeps the whole 5 x 5 block around q inside the texture, along with q's right neighbour.
        // In a small texture no q may qualify, and the proposal count then stays 0.
        if (qx < 2 || qy < 2 || qx > w - 3 || qy > h - 3) continue;
        const Bytes phase[2] = {bytesAt(game, qx, qy), bytesAt(game, qx + 1, qy)};
        for (int lane = 0; lane < 2; ++lane) {
          // A complete checker around q: lane 0 anchored on q's colour,
          // lane 1 on its right neighbour's.
          bool valid = phase[0] != phase[1];
          for (int by = -2; by <= 2 && valid; ++by)
            for (int bx = -2; bx <= 2 && valid; ++bx) {
              const Bytes v = bytesAt(game, qx + bx, qy + by);
              const bool evenOffset = (bx + by) % 2 == 0;
              valid = lane == 0 ? (evenOffset ? v == phase[0] : v != phase[0])
                                : (evenOffset ? v != phase[1] : v == phase[1]);
            }
          if (!valid) continue;
          float background[3] = {float(c.c[0]), float(c.c[1]), float(c.c[2])};
          // If the centre carries the checker colour, the background must come from its axis
          // neighbours, and only from those inside the block just verified. Otherwise the centre
          // itself is the background.
          if (c == phase[lane]) {
            float acc[3] = {};
            int count = 0;
            for (int j : kAxis) {
              const int nx = x + kRing[j][0], ny = y + kRing[j][1];
              if (std::abs(nx - qx) <= 2 && std::abs(ny - qy) <= 2 && n[j] != phase[lane]) {
                for (int k = 0; k < 3; ++k) acc[k] += float(n[j].c[k]);
                ++count;
              }
            }
            if (count == 0) continue;
            for (int k = 0; k < 3; ++k) background[k] = acc[k] / float(count);
          }
          for (int k = 0; k < 3; ++k) {
            // Half coverage puts the result midway: a checker colour of 200 over a background of
            // 100 proposes 150.
            const float proposal = (float(phase[lane].c[k]) + background[k]) * 0.5f;
            low[k] = std::min(low[k], proposal);
            high[k] = std::max(high[k], proposal);
          }
          ++t.proposals;
        }
      }
    // Overlapping blocks and both lanes may each propose a colour. They are used only if they lie
    // within one level of each other in each channel; otherwise the pair smoothing result stands.
    bool agree = t.proposals > 0;
    for (int k = 0; k < 3; ++k) agree = agree && high[k] - low[k] <= 1.0f;
    if (agree) {
      float proposal[3];
      bool noneBrighter = true;
      float largest = -1e9f;
      for (int k = 0; k < 3; ++k) {
        proposal[k] = (low[k] + high[k]) * 0.5f;
        const float darkening = float(c.c[k]) - proposal[k];
        noneBrighter = noneBrighter && darkening >= 0.0f;
        largest = std::max(largest, darkening);
      }
      // The same gap rule as for pair smoothing: a darkening of more than one level between
      // separate darker shapes, with no channel brightened, keeps the centre.
      if (t.separated && noneBrighter && largest > 1.0f)
        finish(t, float(c.c[0]), float(c.c[1]), float(c.c[2]), 0.875f, "complete checker, gap kept");
      else
        finish(t, proposal[0], proposal[1], proposal[2], 0.625f, "complete checker");
      return t;
    }
  }
  if (t.guarded) {
    finish(t, result[0], result[1], result[2], 0.875f, "pair smoothing vetoed");
  } else if (result[0] != float(c.c[0]) || result[1] != float(c.c[1]) || result[2] != float(c.c[2])) {
    finish(t, result[0], result[1], result[2], 1.0f, "pair smoothing");
  } else {
    finish(t, float(c.c[0]), float(c.c[1]), float(c.c[2]), 0.0f, "unchanged");
  }
  return t;
}

// Stored as floats because the means fall between byte levels, such as 105.5, and rounding to
// RGBA8 would lose that. Alpha carries the state.
ZozureDidaruTargetImage deditherGuard(const Texture& game) {
  ZozureDidaruTargetImage image;
  image.width = game.width;
  image.height = game.height;
  image.isFloat = true;
  image.floats.resize(size_t(game.width) * size_t(game.height) * 4);
  for (int y = 0; y < game.height; ++y)
    for (int x = 0; x < game.width; ++x) {
      const DeditherTexel t = deditherGuardTexel(game, x, y);
      float* f = &image.floats[(size_t(y) * size_t(game.width) + size_t(x)) * 4];
      f[0] = t.rgb[0];
      f[1] = t.rgb[1];
      f[2] = t.rgb[2];
      f[3] = t.state;
    }
  return image;
}

std::string describe(const DeditherTexel& t) {
  return format(
      "%s: rgb x 255 (%.3f, %.3f, %.3f) state %.3f, darker mask 0x%02X%s, weight total %.2f%s%s, %d "
      "checker proposals",
      t.path, double(t.rgb[0] * 255.0f), double(t.rgb[1] * 255.0f), double(t.rgb[2] * 255.0f),
      double(t.state), unsigned(t.darker), t.separated ? " (separate)" : "", double(t.total),
      t.guarded ? ", guarded" : "", t.witness ? ", witness" : "", t.proposals);
}

// ---- Composite blur.

namespace {

// Symmetric about index 3 and adding up to 1 within rounding, so a flat row keeps its brightness.
constexpr float kGaussian[7] = {0.1356670f, 0.1427684f, 0.1472065f, 0.1487163f,
                                0.1472065f, 0.1427684f, 0.1356670f};

}  // namespace

// Blurs along the row only. The composite amounts choose the path: a plain Gaussian when they add
// up to almost nothing, otherwise a trip through YIQ where luma and chroma are filtered
// separately.
BlurTexel compositeBlurTexel(const BlurInputs& in, int x, int y) {
  BlurTexel t;
  const Texture& input = *in.input;
  const float u = (float(x) + 0.5f) / float(in.targetWidth);
  const float v = (float(y) + 0.5f) / float(in.targetHeight);
  t.out.a = input.nearest(u, v).a;  // the compact metadata (or state) survives
  const float luma = in.composite[0], chroma = in.composite[1], cross = in.composite[2];
  // Written as a negated comparison, so a NaN sum also takes the Gaussian path.
  if (!(luma + chroma + cross > 0.0005f)) {
    // A Gaussian of sigma 7 along the row, in target texels.
    const float step = 1.0f / std::max(float(in.targetWidth), 1.0f);
    Vec3 sum;
    for (int i = 0; i < 7; ++i)
      sum = sum + input.nearest(clampf(u + float(i - 3) * step, 0.0f, 1.0f), v).rgb() * kGaussian[i];
    t.out.r = sum.r;
    t.out.g = sum.g;
    t.out.b = sum.b;
    return t;
  }
  t.composite = true;
  // A width of 256 selects H32 and 320 selects H40; a width of 0 falls to H40 as well.
  const float activeWidth = in.block.uZozureDidaruCompositeSignalControls.x;
  t.h32 = activeWidth > 0.5f && activeWidth < 288.0f;
  // Subcarrier phase per pixel: 2/3 of a cycle in H32, 8/15 in H40; the H32
  // alternation falls outside the chroma band, so no crosstalk there.
  const float phasePerPixel = t.h32 ? 4.18879020f : 3.35103216f;
  const float crosstalkGain = t.h32 ? 0.0f : 1.27323954f;
  const ZozureDidaruVec4& ct = in.block.uZozureDidaruCompositeChromaTaps;
  const ZozureDidaruVec4& lt = in.block.uZozureDidaruCompositeLumaTaps;
  // The centre tap is used once and the other three twice, so a flat row keeps its chroma only if
  // x + 2(y + z + w) is 1.
  const float chromaTap[4] = {ct.x, ct.y, ct.z, ct.w};  // by distance from the centre
  const float lumaTap[3] = {lt.x, lt.y, lt.z};
  const float sourceWidth = std::max(float(in.sourceWidth), 1.0f);
  float Y[7], I[7], Q[7];
  for (int i = 0; i < 7; ++i) {
    // The taps step by source pixels here, not by target texels as in the Gaussian, since the
    // signal is modelled per source pixel.
    const Vec3 c = input.nearest(clampf(u + float(i - 3) * (1.0f / sourceWidth), 0.0f, 1.0f), v).rgb();
    Y[i] = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    I[i] = 0.596f * c.r - 0.274f * c.g - 0.322f * c.b;
    Q[i] = 0.211f * c.r - 0.523f * c.g + 0.312f * c.b;
  }
  float bledI = 0.0f, bledQ = 0.0f;
  for (int i = 0; i < 7; ++i) {
    bledI += chromaTap[std::abs(i - 3)] * I[i];
    bledQ += chromaTap[std::abs(i - 3)] * Q[i];
  }
  t.centreY = Y[3];
  // Measures how far the centre stands out from its two neighbours: a 0, 1, 0 row gives 0.5, a 1,
  // 0, 1 row gives -0.5, and a flat row or an even ramp gives 0.
  t.alternation = (2.0f * Y[3] - Y[2] - Y[4]) * 0.25f;
  t.filteredY = 0.0f;
  for (int i = 1; i <= 5; ++i) t.filteredY += lumaTap[std::abs(i - 3)] * Y[i];
  // Each amount blends its own part: 0 keeps the centre sample and 1 takes the filtered one.
  float fy = mixf(Y[3], t.filteredY, luma);
  float fi = mixf(I[3], bledI, chroma);
  float fq = mixf(Q[3], bledQ, chroma);
  // The cap just below 1 keeps the column index at most sourceWidth - 1; at 320 pixels it yields
  // 319.
  const float pixel = std::floor(clampf(u, 0.0f, 0.999999f) * sourceWidth);
  t.phase = phasePerPixel * pixel;
  const float crosstalk = cross * crosstalkGain * t.alternation;
  // Added after the chroma blend, so the false colour from fine luma detail is not smeared by the
  // chroma taps.
  fi += crosstalk * std::cos(t.phase);
  fq += crosstalk * std::sin(t.phase);
  t.fused[0] = fy;
  t.fused[1] = fi;
  t.fused[2] = fq;
  // Filtered luma, chroma and crosstalk can combine to a colour outside the RGB range, hence the
  // clamps.
  t.out.r = clampf(fy + 0.956f * fi + 0.621f * fq, 0.0f, 1.0f);
  t.out.g = clampf(fy - 0.272f * fi - 0.647f * fq, 0.0f, 1.0f);
  t.out.b = clampf(fy - 1.106f * fi + 1.703f * fq, 0.0f, 1.0f);
  return t;
}

ZozureDidaruTargetImage compositeBlur(const BlurInputs& in) {
  ZozureDidaruTargetImage image = rgba8Image(in.targetWidth, in.targetHeight);
  for (int y = 0; y < in.targetHeight; ++y)
    for (int x = 0; x < in.targetWidth; ++x) store(image, x, y, compositeBlurTexel(in, x, y).out);
  return image;
}

// The Gaussian path returns before the signal fields are filled, so only the colour is printed for
// it.
std::string describe(const BlurTexel& t) {
  if (!t.composite)
    return format("gaussian: rgba (%.4f, %.4f, %.4f, %.4f)", double(t.out.r), double(t.out.g),
                  double(t.out.b), double(t.out.a));
  return format(
      "composite %s: Y %.5f filtered %.5f alternation %.5f phase %.4f fused YIQ (%.5f, %.5f, %.5f) -> "
      "rgb (%.4f, %.4f, %.4f)",
      t.h32 ? "H32" : "H40", double(t.centreY), double(t.filteredY), double(t.alternation), double(t.phase),
      double(t.fused[0]), double(t.fused[1]), double(t.fused[2]), double(t.out.r), double(t.out.g),
      double(t.out.b));
}

// ---- Analysis.

namespace {

struct RouteMeta {
  int source = 0, backdrop = 0, patternColorCount = 0;
};

// Rebuilds a 32-bit word with red as the lowest byte and unpacks it. A red byte of 0x4B with the
// other bytes zero gives source 3 (bits 0-1), backdrop 1 (bit 3) and 4 colours (bits 4-7).
RouteMeta routeMeta(const Vec4& texel) {
  const int b0 = int(std::floor(texel.r * 255.0f + 0.5f)), b1 = int(std::floor(texel.g * 255.0f + 0.5f));
  const int b2 = int(std::floor(texel.b * 255.0f + 0.5f)), b3 = int(std::floor(texel.a * 255.0f + 0.5f));
  const uint32_t word = uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
  RouteMeta m;
  // Tested first because the low bits are not read as source, backdrop and count for such a pixel;
  // backdrop and count stay 0.
  if (word & (1u << 10)) {
    m.source = 4;  // a 32X pixel
  } else if (word == 0) {
    m.source = 5;  // no metadata
  } else {
    m.source = int(word & 3u);
    m.backdrop = int(word >> 3 & 1u);
    m.patternColorCount = int(word >> 4 & 15u);
  }
  return m;
}

// The edge score uses these weights and the comb-line test uses the 601 weights below, so swapping
// them would shift both thresholds.
float luma709(Vec3 c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
float luma601(Vec3 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

}  // namespace

// The meaning of rgb depends on the flags: an edge score with two chroma-difference channels by
// default, but a real colour once flag 8 or 16 is set.
AnalysisTexel analysisTexel(const AnalysisInputs& in, int x, int y) {
  AnalysisTexel t;
  const Texture& game = *in.game;
  auto colour = [&](int dx, int dy) { return game.fetchClamped(x + dx, y + dy).rgb(); };
  const Vec4 centre = game.fetch(x, y);
  const RouteMeta m = routeMeta(in.rich->fetch(x, y));
  t.source = m.source;
  t.patternColorCount = m.patternColorCount;
  const int axis[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  // The boundary is marked only on the outer side; a 32X texel itself never carries the flag.
  if (m.source != 4)
    for (const auto& d : axis)
      t.marsBoundary = t.marsBoundary || routeMeta(in.rich->fetchClamped(x + d[0], y + d[1])).source == 4;

  // A coarse edge score from the four luma differences across the texel.
  const float delta = (std::fabs(luma709(colour(0, -1)) - luma709(colour(0, 1))) +
                       std::fabs(luma709(colour(1, 0)) - luma709(colour(-1, 0))) +
                       std::fabs(luma709(colour(-1, -1)) - luma709(colour(1, 1))) +
                       std::fabs(luma709(colour(1, -1)) - luma709(colour(-1, 1)))) /
                      4.0f;
  t.delta = clampf(delta, 0.0f, 1.0f);
  // The score does not ramp: 0.04 becomes 0, 0.06 stays 0.06, and 0.09 jumps to 1.
  const float edge = t.delta < 0.05f ? 0.0f : (t.delta > 0.08f ? 1.0f : t.delta);
  t.rgb = {edge, 0.5f, 0.5f};
  // Flag bits: 1 backdrop, 2 backdrop or source 3, 4 next to a 32X pixel, 8 metadata and alpha
  // byte disagree on low colour, 16 artwork guard.
  if (m.backdrop) t.flags |= 1;
  if (m.backdrop || m.source == 3) t.flags |= 2;
  if (t.marsBoundary) {
    const Vec3 raw = in.raw->fetch(x, y).rgb();
    // Halving and adding 0.5 maps a difference of -1..1 onto 0..1, so equal channels give the
    // neutral 0.5 set above.
    t.rgb.g = (raw.r - raw.g) * 0.5f + 0.5f;
    t.rgb.b = (raw.b - raw.g) * 0.5f + 0.5f;
    t.flags |= 4;
  }
  t.compact = int(std::floor(clampf(centre.a, 0.0f, 1.0f) * 255.0f + 0.5f));
  // A count of 0 means that no count is known, so it is not treated as low-colour.
  t.lowByMeta = m.source != 4 && m.patternColorCount > 0 && m.patternColorCount <= 4;
  t.lowByByte = (t.compact & 1) != 0;
  // A disagreement replaces the edge score, and any boundary chroma, with a colour; the flags set
  // earlier are kept.
  if (t.lowByMeta != t.lowByByte) {
    t.flags |= 8;
    // The direct correction: a one-pixel vertical comb line, brighter or
    // darker than both horizontal neighbours by more than 4/255, averaged
    // with them (1, 2, 1); the frame's first and last columns keep theirs.
    t.rgb = centre.rgb();
    if (x > 0 && x < game.width - 1) {
      const Vec3 left = colour(-1, 0), right = colour(1, 0);
      const float l = luma601(left), s = luma601(centre.rgb()), r = luma601(right);
      const float step = 4.0f / 255.0f;
      // Grey levels of 100, 110, 100 pass the test, since 10 exceeds 4, and give (100 + 220 + 100)
      // / 4 = 105. A step edge such as 100, 110, 120 fails both halves.
      if ((s - l > step && s - r > step) || (l - s > step && r - s > step)) {
        t.rgb = (left + centre.rgb() * 2.0f + right) * 0.25f;
        t.corrected = true;
      }
    }
  } else if (in.artworkGuard && m.source != 4 && (t.compact & 16) != 0) {
    t.flags |= 16;
    t.rgb = centre.rgb();
  }
  return t;
}

ZozureDidaruTargetImage analysis(const AnalysisInputs& in) {
  ZozureDidaruTargetImage image = rgba8Image(in.game->width, in.game->height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const AnalysisTexel t = analysisTexel(in, x, y);
      store(image, x, y, {t.rgb.r, t.rgb.g, t.rgb.b, 0.0f});
      // Written as a raw byte because store would treat alpha as a 0..1 value. The five flags
      // reach 31 at most, so they fit.
      image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + 3] = uint8_t(t.flags);
    }
  return image;
}

std::string describe(const AnalysisTexel& t) {
  return format(
      "source %d colours %d compact 0x%02X: edge delta %.5f, flags %d, rgb (%.4f, %.4f, %.4f)%s%s%s%s",
      t.source, t.patternColorCount, unsigned(t.compact), double(t.delta), t.flags, double(t.rgb.r),
      double(t.rgb.g), double(t.rgb.b), t.marsBoundary ? ", 32X boundary" : "",
      t.lowByMeta ? ", low-colour by metadata" : "", t.lowByByte ? ", low-colour by byte" : "",
      t.corrected ? ", corrected" : "");
}

// ---- Edge decisions.

int edgeDecisionWidth(int sourceWidth) {
  // Rounding up gives a positive width at least one extra column: 320 x 0.0004 = 0.128 makes 321.
  return sourceWidth + int(std::ceil(double(sourceWidth) * 0.0004));
}

// Decides for each of the four corners of a texel whether an edge line cuts it, at which slope,
// and which axis neighbour should fill it.
EdgeTexel edgeDecisionTexel(const Texture& game, int column, int y) {
  EdgeTexel t;
  // Column X decides for source column X; past the last source column the
  // neighbourhood is the last column's, clamped.
  const int x = std::min(column, game.width - 1);
  // Y = 0.21 R + 0.72 G + 0.07 B, held exactly as 25500 Y = 21 r + 72 g + 7 b
  // over the bytes: the decisions' comparisons are then exact, ties too.
  auto luma = [&](int dx, int dy) {
    const Vec4 c = game.fetchClamped(x + dx, y + dy);
    auto byte = [](float v) { return int(std::lround(v * 255.0f)); };
    return 21 * byte(c.r) + 72 * byte(c.g) + 7 * byte(c.b);
  };
  // The 5 x 5 block without its corners, by position (x right, y down).
  std::array<int, 24> P{};
  // The first number is the place in a 5 x 5 block counted row by row, (y + 2) x 5 + (x + 2), so
  // the centre is 12. The corners 0, 4, 20 and 24 are never read, which is why 24 entries suffice.
  const int offsets[21][3] = {{1, -1, -2}, {2, 0, -2},  {3, 1, -2},  {5, -2, -1}, {6, -1, -1}, {7, 0, -1},
                              {8, 1, -1},  {9, 2, -1},  {10, -2, 0}, {11, -1, 0}, {12, 0, 0},  {13, 1, 0},
                              {14, 2, 0},  {15, -2, 1}, {16, -1, 1}, {17, 0, 1},  {18, 1, 1},  {19, 2, 1},
                              {21, -1, 2}, {22, 0, 2},  {23, 1, 2}};
  for (const auto& o : offsets) P[size_t(o[0])] = luma(o[1], o[2]);
  // The down-right corner's geometry; the other lanes are it rotated by 90
  // degrees: up-right, up-left, down-left.
  const int e7[4] = {7, 11, 17, 13}, e8[4] = {8, 6, 16, 18}, e14[4] = {14, 2, 10, 22},
            e19[4] = {19, 3, 5, 21}, e23[4] = {23, 9, 1, 15}, e11[4] = {11, 17, 13, 7},
            e13[4] = {13, 7, 11, 17}, e16[4] = {16, 18, 8, 6}, e17[4] = {17, 13, 7, 11},
            e18[4] = {18, 8, 6, 16}, e22[4] = {22, 14, 2, 10};
  auto near = [](int a, int b) { return std::abs(a - b) < 8160; };  // 0.32 x 25500
  auto weighted = [](int a, int b, int c, int d, int e, int f, int g, int h) {
    return std::abs(a - b) + std::abs(a - c) + std::abs(d - e) + std::abs(d - f) + 4 * std::abs(g - h);
  };
  for (int l = 0; l < 4; ++l) {
    const int c12 = P[12], c7 = P[size_t(e7[l])], c8 = P[size_t(e8[l])], c14 = P[size_t(e14[l])],
              c19 = P[size_t(e19[l])], c23 = P[size_t(e23[l])], c11 = P[size_t(e11[l])],
              c13 = P[size_t(e13[l])], c16 = P[size_t(e16[l])], c17 = P[size_t(e17[l])],
              c18 = P[size_t(e18[l])], c22 = P[size_t(e22[l])];
    // Sums the differences along the line that would cut the corner, while continuation sums those
    // across it. With black where x + y < 1 and white elsewhere, lane 0 gets 0 against 6 in
    // full-luma units, so a line is found.
    const int edge45 = weighted(c12, c8, c16, c18, c22, c14, c17, c13);
    const int continuation = weighted(c17, c11, c23, c13, c7, c19, c12, c18);
    const int edge30 = std::abs(c13 - c16), edge60 = std::abs(c8 - c17);
    t.edge45[l] = float(edge45) / 25500.0f;
    t.continuation[l] = float(continuation) / 25500.0f;
    t.edge30[l] = float(edge30) / 25500.0f;
    t.edge60[l] = float(edge60) / 25500.0f;
    // Any one of r2 to r5 is enough for the 45-degree rule, but the centre must also differ from
    // both axis neighbours, or there would be no contrast to draw.
    const bool r2 = !near(c13, c7) && !near(c13, c8);
    const bool r3 = !near(c17, c11) && !near(c17, c16);
    const bool r4 =
        near(c12, c18) && ((!near(c13, c14) && !near(c13, c19)) || (!near(c17, c22) && !near(c17, c23)));
    const bool r5 = near(c12, c16) || near(c12, c8);
    t.rule45[l] = c12 != c13 && c12 != c17 && (r2 || r3 || r4 || r5);
    t.rule30[l] = c12 != c16 && c11 != c16;
    t.rule60[l] = c12 != c8 && c7 != c8;
    const bool d45 = edge45 < continuation && t.rule45[l];
    // Looser than d45: it accepts ties and ignores the rule, so mode 5 catches corners that fail
    // the strict test.
    const bool round = edge45 <= continuation;
    const bool d30 = 2 * edge30 <= edge60 && t.rule30[l];
    const bool d60 = 2 * edge60 <= edge30 && t.rule60[l];
    int mode = 0;
    if (d45)
      mode = d30 && d60 ? 4 : d30 ? 2 : d60 ? 3 : 1;
    else if (round)
      mode = 5;
    // True picks the neighbour named 17, false the one named 13, and a tie goes to 17. The
    // renderer's fill choices must follow the same pairing.
    const bool choose = std::abs(c12 - c17) <= std::abs(c12 - c13);
    // The mode takes 0 to 5 and the choice adds 8, so the byte stays at or below 13. The black and
    // white example above gives mode 1 with a tied choice, thus 9.
    t.bytes[l] = mode + (choose ? 8 : 0);
  }
  return t;
}

ZozureDidaruTargetImage edgeDecisions(const Texture& game) {
  ZozureDidaruTargetImage image = rgba8Image(edgeDecisionWidth(game.width), game.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const EdgeTexel t = edgeDecisionTexel(game, x, y);
      uint8_t* b = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
      for (int l = 0; l < 4; ++l) b[l] = uint8_t(t.bytes[l]);
    }
  return image;
}

std::string describe(const EdgeTexel& t) {
  std::string out;
  const char* lanes[4] = {"down-right", "up-right", "up-left", "down-left"};
  for (int l = 0; l < 4; ++l)
    out += format("%s%s byte %d (45 %.6f vs continuation %.6f, 30 %.6f, 60 %.6f, rules %d%d%d)",
                  l ? "; " : "", lanes[l], t.bytes[l], double(t.edge45[l]), double(t.continuation[l]),
                  double(t.edge30[l]), double(t.edge60[l]), t.rule45[l], t.rule30[l], t.rule60[l]);
  return out;
}

// ---- Edge rendering from decisions.

SharpEdgeTexel sharpEdgeTexel(const Texture& game, const Texture& decisions, float sx, float sy, float kx,
                              float ky) {
  // The coordinates sx and sy run over 0..1 of the output; kx and ky stretch them slightly and can
  // push the sample past the last source column.
  SharpEdgeTexel t;
  const float tx = sx * kx, ty = sy * ky;
  const float w = float(game.width), h = float(game.height);
  const int ix = int(std::floor(tx * w)), iy = int(std::floor(ty * h));
  // The colours use the clamped position, while the decision fetch below keeps the raw one so that
  // it can reach the extra columns.
  const int cx = std::clamp(ix, 0, game.width - 1), cy = std::clamp(iy, 0, game.height - 1);
  const Vec3 centre = game.fetch(cx, cy).rgb();
  const Vec3 up = game.fetchClamped(cx, cy - 1).rgb(), left = game.fetchClamped(cx - 1, cy).rgb();
  const Vec3 right = game.fetchClamped(cx + 1, cy).rgb(), down = game.fetchClamped(cx, cy + 1).rgb();
  t.fp[0] = fractf(tx * w);
  t.fp[1] = fractf(ty * h);
  // The decisions of the texel under s x k, clamped to the decision target
  // (whose extra right-hand columns the 1.0004 reference reaches).
  const Vec4 d = decisions.fetchClamped(ix, iy);
  const float channel[4] = {d.r, d.g, d.b, d.a};
  // Per corner: the sign of y, the line's slope in x, and each mask's bias and
  // half band.
  constexpr float kAxis[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  constexpr float kSlope45[4] = {1.0f, 1.0f, -1.0f, -1.0f}, kBias45[4] = {1.5f, 0.5f, -0.5f, 0.5f};
  constexpr float kSlope30[4] = {0.5f, 2.0f, -0.5f, -2.0f}, kBias30[4] = {1.0f, 1.0f, -0.5f, 0.0f},
                  kBand30[4] = {0.2f, 0.4f, 0.2f, 0.4f};
  constexpr float kSlope60[4] = {2.0f, 0.5f, -2.0f, -0.5f}, kBias60[4] = {2.0f, 0.0f, -1.0f, 0.5f},
                  kBand60[4] = {0.4f, 0.2f, 0.4f, 0.2f};
  Vec3 fill[4];
  for (int l = 0; l < 4; ++l) {
    // Undoes the packing of the decision pass: 9 becomes choose 1 and mode 1.
    const int byte = int(std::floor(channel[l] * 255.0f + 0.5f));
    t.choose[l] = byte >= 8 ? 1 : 0;
    t.mode[l] = byte - 8 * t.choose[l];
    auto mask = [&](const float* slope, float bias, float band) {
      // The value grows towards the corner and is softened over bias ± band. In lane 0 at 45
      // degrees, the texel centre gives 1.0, below 1.1, so no blend; (0.9, 0.9) gives 1.8 and
      // about 0.96.
      const float v = kAxis[l] * t.fp[1] + slope[l] * t.fp[0];
      return smoothstepf(bias - band, bias + band, v);
    };
    const float m45 = mask(kSlope45, kBias45[l], 0.4f);
    const float m30 = mask(kSlope30, kBias30[l], kBand30[l]);
    const float m60 = mask(kSlope60, kBias60[l], kBand60[l]);
    const float round = mask(kSlope45, kBias45[l] + 0.2f, 0.4f);
    switch (t.mode[l]) {
      case 1: t.edge[l] = m45; break;
      case 2: t.edge[l] = m30; break;
      case 3: t.edge[l] = m60; break;
      case 4: t.edge[l] = std::max(m30, m60); break;
      case 5: t.edge[l] = round; break;
      default: t.edge[l] = 0.0f; break;
    }
  }
  // Which axis neighbour fills each corner: right or down, up or right,
  // left or up, down or left (the second when choose is set).
  fill[0] = t.choose[0] ? down : right;
  fill[1] = t.choose[1] ? right : up;
  fill[2] = t.choose[2] ? up : left;
  fill[3] = t.choose[3] ? left : down;
  t.a = centre;
  // Where two corner masks overlap, the one blended last dominates, so both orders are tried and
  // the result further from the centre colour is kept; a tie takes b.
  for (int l = 0; l < 4; ++l) t.a = mix3(t.a, fill[l], t.edge[l]);
  t.b = centre;
  for (int l = 3; l >= 0; --l) t.b = mix3(t.b, fill[l], t.edge[l]);
  auto distance = [&](Vec3 c) {
    return std::fabs(c.r - centre.r) + std::fabs(c.g - centre.g) + std::fabs(c.b - centre.b);
  };
  t.out = distance(t.b) >= distance(t.a) ? t.b : t.a;
  return t;
}

// The game texture and the decisions must belong together: each decision byte is read at the
// position of the texel it was made for. Alpha is written as opaque.
ZozureDidaruTargetImage sharpEdgeRendering(const Texture& game, const Texture& decisions, int outWidth,
                                           int outHeight, float kx, float ky) {
  ZozureDidaruTargetImage image = rgba8Image(outWidth, outHeight);
  for (int y = 0; y < outHeight; ++y)
    for (int x = 0; x < outWidth; ++x) {
      const SharpEdgeTexel t = sharpEdgeTexel(game, decisions, (float(x) + 0.5f) / float(outWidth),
                                              (float(y) + 0.5f) / float(outHeight), kx, ky);
      store(image, x, y, {t.out.r, t.out.g, t.out.b, 1.0f});
    }
  return image;
}

// The four modes, choices and edge weights are printed in lane order: down-right, up-right,
// up-left, down-left.
std::string describe(const SharpEdgeTexel& t) {
  return format(
      "fp (%.4f, %.4f) modes %d%d%d%d choose %d%d%d%d edges (%.3f, %.3f, %.3f, %.3f) a (%.4f, %.4f, "
      "%.4f) b (%.4f, %.4f, %.4f)",
      double(t.fp[0]), double(t.fp[1]), t.mode[0], t.mode[1], t.mode[2], t.mode[3], t.choose[0], t.choose[1],
      t.choose[2], t.choose[3], double(t.edge[0]), double(t.edge[1]), double(t.edge[2]), double(t.edge[3]),
      double(t.a.r), double(t.a.g), double(t.a.b), double(t.b.r), double(t.b.g), double(t.b.b));
}

}  // namespace zdref
