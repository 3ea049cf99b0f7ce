// The sky picture. Built optimised in every build type (ui/CMakeLists.txt):
// a render is 38,400 to 76,800 samples of up to thirty noise lookups each,
// 30 times a second of weather clock. Sample arithmetic is single
// precision; products with the time are taken in double and then narrowed,
// so the animation keeps its precision as the clock grows.
#include "ui/weather_sky.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UI {

namespace {

struct Rgb {
  float r, g, b;
};

// std::max(z, 0) then std::min(.., 1): the same value as the two tests in
// that order (a NaN passes through), without branches.
inline float clamp01(float z) {
  return std::min(std::max(z, 0.0f), 1.0f);
}
inline float smooth(float z) {
  return z * z * (3.0f - 2.0f * z);
}
inline float lerp(float a, float b, float k) {
  return a + (b - a) * k;
}
inline void mixTo(Rgb& c, const Rgb& target, float k) {
  c.r += (target.r - c.r) * k;
  c.g += (target.g - c.g) * k;
  c.b += (target.b - c.b) * k;
}
// A product with the clock, taken in double.
inline float tf(double k, double t) {
  return static_cast<float>(k * t);
}

struct Lattice {
  float v[128][128];
  Lattice() {
    for (uint32_t i = 0; i < 128; ++i) {
      for (uint32_t k = 0; k < 128; ++k) {
        v[i][k] = weatherHash(i * 668265263u + k * 374761393u);
      }
    }
  }
};

const Lattice& lattice() {
  static const Lattice table;
  return table;
}

// floor() through a 64-bit integer: the same value for every coordinate
// the sky uses, without a library call on baseline x86-64.
inline int64_t floorInt(float z, float& f) {
  int64_t i = static_cast<int64_t>(z);
  f = static_cast<float>(i);
  if (f > z) {
    --i;
    f -= 1.0f;
  }
  return i;
}

// floorf() without a library call on baseline x86-64: floats of magnitude
// 2^23 and more (and NaN) are whole already; a zero may lose its sign, which
// nothing here can tell apart.
inline float floorf32(float z) {
  if (!(std::fabs(z) < 8388608.0f)) {
    return z;
  }
  const float f = static_cast<float>(static_cast<int32_t>(z));
  return f > z ? f - 1.0f : f;
}

// exp() of arguments that may reach far below its underflow point: those
// are 0 anyway, and the library's underflow path is slow.
inline float expNeg(float z) {
  return z < -87.0f ? 0.0f : std::exp(z);
}

inline float noise(const Lattice& L, float x, float y) {
  float fi, fk;
  // Negative and large coordinates wrap with the lattice's period.
  const uint32_t i0 = static_cast<uint32_t>(floorInt(y, fi)) & 127u;
  const uint32_t k0 = static_cast<uint32_t>(floorInt(x, fk)) & 127u;
  const float sy = smooth(y - fi), sx = smooth(x - fk);
  const uint32_t i1 = (i0 + 1) & 127u, k1 = (k0 + 1) & 127u;
  const float top = lerp(L.v[i0][k0], L.v[i0][k1], sx);
  const float bottom = lerp(L.v[i1][k0], L.v[i1][k1], sx);
  return lerp(top, bottom, sy);
}

// The cloud field F(X, Y; tau): a warped large octave and three finer ones.
inline float field(const Lattice& L, float X, float Y, float tau) {
  return 0.68f * noise(L, X + 0.22f * noise(L, 2.0f * X, 2.0f * Y + 0.01f * tau), Y) +
         0.18f * noise(L, 2.1f * X, 2.1f * Y) + 0.09f * noise(L, 4.3f * X, 4.3f * Y + 0.025f * tau) +
         0.05f * noise(L, 8.7f * X, 8.7f * Y);
}

const Rgb kTop[4] = {{22, 112, 226}, {33, 47, 79}, {46, 146, 233}, {4, 9, 27}};
const Rgb kBottom[4] = {{82, 205, 236}, {108, 132, 158}, {173, 224, 231}, {9, 21, 51}};
const Rgb cloudPalette[6] = {{70, 140, 220},  {112, 177, 240}, {160, 212, 254},
                             {198, 231, 255}, {229, 247, 255}, {254, 254, 242}};
const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One band of rain clouds (the two bands differ in scale, offset, speed and
// threshold).
inline void rainBand(const Lattice& L, Rgb& c, float u, float v, double t, float tau, float s, float uScale,
                     float vScale, float offX, float offY, float threshold, float w1) {
  const float drift = tf(0.035, t) + uScale * u + offX;
  const float X = drift + 0.016f * tau;
  const float Y = vScale * v + offY + 0.1f * s;
  const float G = field(L, X, Y, tau);
  const float mask = clamp01((G - (threshold - 0.06f * (1.0f - v))) * 22.0f);
  if (mask <= 0.0f) {
    return;
  }
  const float detail = noise(L, 6.0f * drift, 6.0f * (vScale * v + offY));
  const float shade =
      floorf32((0.07f * detail + clamp01((G - field(L, X - 0.02f, Y - 0.1f, tau)) * 3.0f + 0.32f)) * 8.0f) /
      8.0f;
  mixTo(c, {25.0f + 82.0f * shade, 43.0f + 91.0f * shade, 76.0f + 107.0f * shade}, mask * w1);
}

// The terms that depend on the time alone, computed once per time: a
// render asks for one time 38,400 to 76,800 times in a row.
struct TimeTerms {
  double t = -1.0;
  bool valid = false;
  float sunX, sunY, rainTau, rainS, rainTauB, rainSB, cumulusTau[2], cumulusSin[2], moonX, nightTau, nightSin;
};

const TimeTerms& timeTerms(double t) {
  thread_local TimeTerms c;
  if (!c.valid || !(c.t == t)) {
    c.t = t;
    c.valid = true;
    c.sunX = 0.81f + 0.02f * std::sin(tf(0.025, t));
    c.sunY = 0.2f + 0.015f * std::cos(tf(0.04, t));
    c.rainTau = tf(0.2, t);
    c.rainS = std::sin(0.06f * c.rainTau);
    c.rainTauB = tf(0.26, t);
    c.rainSB = std::sin(0.06f * c.rainTauB);
    c.cumulusTau[0] = tf(0.9, t);
    c.cumulusTau[1] = tf(0.35, t);
    for (int i = 0; i < 2; ++i) {
      c.cumulusSin[i] = std::sin(0.06f * c.cumulusTau[i]);
    }
    c.moonX = 0.86f + 0.006f * std::sin(tf(0.02, t));
    c.nightTau = tf(0.08, t);
    c.nightSin = std::sin(0.06f * c.nightTau);
  }
  return c;
}

}  // namespace

float weatherHash(uint32_t n) {
  uint32_t s = n * 747796405u + 2891336453u;
  s = ((s >> ((s >> 28) + 4u)) ^ s) * 277803737u;
  return static_cast<float>((s >> 22) ^ (s & 0xFFFFu)) / 65535.0f;
}

float skyNoise(float x, float y) {
  return noise(lattice(), x, y);
}

uint32_t weatherSkyPixel(int x, int y, int width, int height, double t, const WeatherWeights& w) {
  const Lattice& L = lattice();
  const TimeTerms& tt = timeTerms(t);
  const float W = static_cast<float>(width);
  const float u = static_cast<float>(x) / W;
  const float v = static_cast<float>(y) / static_cast<float>(height);
  const float A = W / static_cast<float>(height);
  const float w1 = w[1], w2 = w[2], w3 = w[3];
  const float bay = static_cast<float>(bayer[y & 3][x & 3]) / 16.0f;

  // 1. The four gradients.
  Rgb c{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    if (w[k] != 0.0f) {
      c.r += w[k] * lerp(kTop[k].r, kBottom[k].r, v);
      c.g += w[k] * lerp(kTop[k].g, kBottom[k].g, v);
      c.b += w[k] * lerp(kTop[k].b, kBottom[k].b, v);
    }
  }

  // 2. The sun: glow, rays and disc.
  if (w2 > 0.0f) {
    const float sx = tt.sunX, sy = tt.sunY;
    const float dx = (u - sx) * A, dy = v - sy;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float q = std::max(r, 0.001f);
    const float glow =
        w2 * expNeg(-9.0f * r) * (0.65f + 0.12f * noise(L, 42.0f * dx + tf(0.008, t), 42.0f * dy));
    const float n = noise(L, tf(0.012, t) + 30.0f + 3.0f * dx / q, 14.0f + 3.0f * dy / q);
    const float rays = w2 * expNeg(-3.0f * r) * 0.16f * n * n;
    const float disc =
        w2 *
        clamp01((0.04f + 0.005f * (noise(L, 190.0f * dx + tf(0.02, t), 190.0f * dy) - 0.5f) - r) * 190.0f);
    mixTo(c, {255, 252, 216}, std::min(glow + rays + disc, 1.0f));
  }

  // 3. Rain clouds: the overcast and two bands.
  if (w1 > 0.0f) {
    const float tau = tt.rainTau;
    const float s = tt.rainS;
    const float f =
        clamp01((field(L, tf(0.035, t) + 2.5f * u + 0.016f * tau, 2.0f * v + 0.1f * s, tau) - 0.25f) * 1.6f);
    mixTo(c, {30.0f + 73.0f * f, 53.0f + 82.0f * f, 91.0f + 90.0f * f}, w1);
    rainBand(L, c, u, v, t, tau, s, 2.3f, 3.8f, 0.0f, 0.0f, 0.51f, w1);
    rainBand(L, c, u, v, t, tt.rainTauB, tt.rainSB, 4.3f, 7.8f, 37.0f, 23.0f, 0.535f, w1);
  }

  // 4. Cumulus, the far layer first; hidden by rain and night together.
  if (w1 + w3 < 0.999f) {
    const float e = (2.0f * std::fabs(u - 0.5f)) * (2.0f * std::fabs(u - 0.5f));
    for (int layer = 0; layer < 2; ++layer) {
      float tau, X0, Y0, T;
      if (layer == 0) {
        tau = tt.cumulusTau[0];
        X0 = 5.95f * u;
        Y0 = 3.5f * v;
        T = 0.52f - 0.9f * (v - 0.91f + 0.53f * e);
      } else {
        tau = tt.cumulusTau[1];
        X0 = 11.9f * u + 31.0f;
        Y0 = 17.5f * v + 17.0f;
        // A sloping streak of cloud in the upper left.
        const float Q =
            (v - (0.035f + 0.3f * u + 0.06f * (noise(L, 8.0f * u - tf(0.005, t), 11.0f) - 0.5f))) / 0.055f;
        T = 0.79f - (0.04f * e + 0.18f * std::max(1.0f - 1.7f * u, 0.0f) * expNeg(-Q * Q));
      }
      const float X = X0 + 0.016f * tau;
      const float Y = Y0 + 0.1f * tt.cumulusSin[layer];
      const float G = field(L, X, Y, tau);
      const float cover = clamp01((G - T + 0.13f * w1 - 0.01f * w2) * 80.0f);
      if (cover > 0.0f) {
        const float b = clamp01((noise(L, 6.0f * X0 + tf(0.008, t), 6.0f * Y0) - 0.5f) * 0.28f +
                                (G - field(L, X - 0.05f, Y - 0.12f, tau)) * 6.0f + 0.68f);
        int index = static_cast<int>(bay + 5.0f * b);
        index = index < 0 ? 0 : (index > 5 ? 5 : index);
        const Rgb& p = cloudPalette[index];
        const Rgb cloud{p.r * (1.0f - w1) + (53.0f + 87.0f * b) * w1 + 34.0f * w2 * b,
                        p.g * (1.0f - w1) + (68.0f + 92.0f * b) * w1 + 10.0f * w2 * b,
                        p.b * (1.0f - w1) + (99.0f + 93.0f * b) * w1 - 52.0f * w2 * b};
        mixTo(c, cloud, (1.0f - w1) * (1.0f - w3) * cover);
      }
    }
  }

  // 5. Night: the glowing band with its dust lane, stars, the moon.
  if (w3 > 0.0f) {
    const float band = v - (0.03f + 0.76f * u + 0.035f * std::sin(7.0f * u + tf(0.015, t))) +
                       (noise(L, 9.0f * u + tf(0.0012, t), 12.0f * v) - 0.5f) * 0.055f;
    const float Lg = expNeg(-(band / 0.1f) * (band / 0.1f));
    const float tau = tt.nightTau;
    const float H = field(L, 0.016f * tau + 19.0f * u + tf(0.0012, t), 25.0f * v + 0.1f * tt.nightSin, tau);
    const float O = clamp01((H - 0.22f) * 2.2f);
    const float P = noise(L, 71.0f * u + tf(0.0012, t), 83.0f * v);
    const float kd = (band + 0.013f) / 0.017f;
    const float K = expNeg(-kd * kd) * H;
    const float r = weatherHash(static_cast<uint32_t>(y) * 320u + static_cast<uint32_t>(x) + 92000u);
    float a = 0.0f;
    if (r > 0.995f - 0.028f * Lg) {
      a = (40.0f + 90.0f * r) * (0.55f + 0.45f * std::sin(static_cast<float>(t * (r + 0.4f)) + 80.0f * r));
    }
    const float Us = w3 * a;
    const float g = (0.45f + 0.55f * r) * (0.25f + 0.75f * P) * Lg * O;
    c.r += w3 * (57.0f * g - 5.0f * K) + 0.7f * Us;
    c.g += w3 * (94.0f * g - 8.0f * K) + Us;
    c.b += w3 * (155.0f * g - 12.0f * K) + Us;

    const float dx = (u - tt.moonX) * A, dy = v - 0.18f;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float halo = w3 * expNeg(-35.0f * d);
    c.r += 5.0f * halo;
    c.g += 9.0f * halo;
    c.b += 18.0f * halo;
    if (d < 0.057f) {
      const float nx = dx / 0.057f, ny = dy / 0.057f;
      const float nz = std::sqrt(std::max(1.0f - nx * nx - ny * ny, 0.0f));
      const float lit = clamp01(0.55f * nx + 0.83f * ny - 0.42f * nz);
      const float surface = 0.55f + 0.35f * noise(L, 13.0f * nx + 50.0f, 13.0f * ny + 50.0f) +
                            0.15f * noise(L, 31.0f * nx, 31.0f * ny);
      const float ls = lit * surface;
      mixTo(c, {8.0f + 310.0f * ls, 18.0f + 285.0f * ls, 42.0f + 215.0f * ls}, w3);
    }
  }

  // 6. Rain streaks, slanted, in three layers from far to near.
  if (w1 > 0.0f) {
    struct StreakLayer {
      float columns, rows, speed, strength;
      uint32_t offset;
    };
    static const StreakLayer kLayers[3] = {
        {88, 14, 0.18f, 0.16f, 0}, {64, 10, 0.35f, 0.28f, 9871}, {40, 6, 0.52f, 0.40f, 19742}};
    const float xs = u + 0.18f * v;
    for (const StreakLayer& s : kLayers) {
      const float Yl = (v - static_cast<float>(s.speed * t)) * s.rows;
      const float Xl = xs * s.columns;
      const float fy = floorf32(Yl), fx = floorf32(Xl);
      const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(fy)) * 668265263u +
                         static_cast<uint32_t>(static_cast<int64_t>(fx)) * 374761393u + s.offset;
      const float r0 = weatherHash(n), r1 = weatherHash(n + 1), r2 = weatherHash(n + 2);
      const float yy = (Yl - fy) - 0.7f * r1;
      const float k = clamp01(30.0f * yy) * clamp01((0.13f + 0.18f * r2 - yy) * 30.0f) *
                      clamp01(1.0f - std::fabs((Xl - fx) - (0.2f + 0.6f * r0)) * W / s.columns) * w1 *
                      s.strength;
      if (k > 0.0f) {
        mixTo(c, {132, 185, 238}, k);
      }
    }
  }

  // 7. Ordered dither to even steps.
  const float d = (bay - 0.5f) * 2.0f;
  auto channel = [d](float value) -> uint32_t {
    const float stepped = floorf32((value + d) / 2.0f) * 2.0f;
    return stepped <= 0.0f ? 0u : (stepped >= 255.0f ? 255u : static_cast<uint32_t>(stepped));
  };
  return channel(c.r) | (channel(c.g) << 8) | (channel(c.b) << 16) | 0xFF000000u;
}

// ---- Whole renders ----
//
// A render gives every sample the colour weatherSkyPixel gives it, with the
// same single-precision operations on the same operands, but arranged by
// rows: nearly every noise lookup of the sky reads the lattice at an x that
// depends on the column alone and a y that depends on the row alone. For
// those, the lattice columns and the across weight are found once per
// render, and the across blend of a lattice row once per lattice row (two
// rows kept), so a sample only blends two numbers down. Only the warped
// large octave of each cloud field, the sun's rays and the moon's surface
// are looked up sample by sample.

namespace {

// Value noise at column coordinates fixed for a render and one y per call.
class SeparableNoise {
 public:
  void setColumns(const float* coord, int width) {
    k0_.resize(static_cast<size_t>(width));
    k1_.resize(static_cast<size_t>(width));
    sx_.resize(static_cast<size_t>(width));
    for (int s = 0; s < 2; ++s) {
      across_[s].resize(static_cast<size_t>(width));
      row_[s] = -1;
    }
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      float fk;
      const uint32_t k = static_cast<uint32_t>(floorInt(coord[x], fk)) & 127u;
      k0_[x] = static_cast<uint8_t>(k);
      k1_[x] = static_cast<uint8_t>((k + 1) & 127u);
      sx_[x] = smooth(coord[x] - fk);
    }
  }

  // out[x] = skyNoise(coord[x], y) for every column.
  void row(const Lattice& L, float y, float* out) {
    float fi;
    const uint32_t i0 = static_cast<uint32_t>(floorInt(y, fi)) & 127u;
    const uint32_t i1 = (i0 + 1) & 127u;
    const float sy = smooth(y - fi);
    int a = find(i0), b = find(i1);
    if (a < 0) {
      a = b == 0 ? 1 : 0;
      fill(L, a, i0);
    }
    if (b < 0) {
      b = 1 - a;
      fill(L, b, i1);
    }
    const float* top = across_[a].data();
    const float* bottom = across_[b].data();
    const size_t n = k0_.size();
    for (size_t x = 0; x < n; ++x) {
      out[x] = lerp(top[x], bottom[x], sy);
    }
  }

 private:
  int find(uint32_t i) const {
    return row_[0] == static_cast<int>(i) ? 0 : (row_[1] == static_cast<int>(i) ? 1 : -1);
  }
  void fill(const Lattice& L, int slot, uint32_t i) {
    const float* r = L.v[i];
    float* h = across_[slot].data();
    const size_t n = k0_.size();
    for (size_t x = 0; x < n; ++x) {
      h[x] = lerp(r[k0_[x]], r[k1_[x]], sx_[x]);
    }
    row_[slot] = static_cast<int>(i);
  }

  std::vector<uint8_t> k0_, k1_;
  std::vector<float> sx_;
  std::vector<float> across_[2];
  int row_[2] = {-1, -1};
};

// The cloud field F at column coordinates X fixed for a render and one Y
// per row: the four separable octaves for the whole row, the warped one
// where asked.
class FieldRow {
 public:
  void setColumns(const float* X, int width) {
    const size_t n = static_cast<size_t>(width);
    X_.assign(X, X + n);
    scratch_.resize(n);
    for (auto* v : {&inner_, &n2_, &n3_, &n4_}) {
      v->resize(n);
    }
    const float scale[4] = {2.0f, 2.1f, 4.3f, 8.7f};
    SeparableNoise* terms[4] = {&innerNoise_, &n2Noise_, &n3Noise_, &n4Noise_};
    for (int k = 0; k < 4; ++k) {
      for (size_t x = 0; x < n; ++x) {
        scratch_[x] = scale[k] * X_[x];
      }
      terms[k]->setColumns(scratch_.data(), width);
    }
  }

  // Prepares the row at Y: the separable octaves and the warped octave's
  // lattice rows.
  void setRow(const Lattice& L, float Y, float tau) {
    innerNoise_.row(L, 2.0f * Y + 0.01f * tau, inner_.data());
    n2Noise_.row(L, 2.1f * Y, n2_.data());
    n3Noise_.row(L, 4.3f * Y + 0.025f * tau, n3_.data());
    n4Noise_.row(L, 8.7f * Y, n4_.data());
    float fi;
    const uint32_t i0 = static_cast<uint32_t>(floorInt(Y, fi)) & 127u;
    top_ = L.v[i0];
    bottom_ = L.v[(i0 + 1) & 127u];
    sy_ = smooth(Y - fi);
  }

  // field(X[x], Y, tau) of the prepared row.
  float at(size_t x) const {
    const float xw = X_[x] + 0.22f * inner_[x];
    float fk;
    const uint32_t k0 = static_cast<uint32_t>(floorInt(xw, fk)) & 127u;
    const uint32_t k1 = (k0 + 1) & 127u;
    const float sx = smooth(xw - fk);
    const float warped = lerp(lerp(top_[k0], top_[k1], sx), lerp(bottom_[k0], bottom_[k1], sx), sy_);
    return 0.68f * warped + 0.18f * n2_[x] + 0.09f * n3_[x] + 0.05f * n4_[x];
  }

  void all(float* out) const {
    const size_t n = X_.size();
    size_t x = 0;
#if defined(__SSE2__)
    // Four columns at a time, each operation the one at() does; only the
    // eight lattice reads are single.
    const __m128 two23 = _mm_set1_ps(8388608.0f), one = _mm_set1_ps(1.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i mask127 = _mm_set1_epi32(127), oneI = _mm_set1_epi32(1);
    const __m128 sy = _mm_set1_ps(sy_);
    alignas(16) int32_t k0[4], k1[4];
    for (; x + 4 <= n; x += 4) {
      const __m128 xw =
          _mm_add_ps(_mm_loadu_ps(&X_[x]), _mm_mul_ps(_mm_set1_ps(0.22f), _mm_loadu_ps(&inner_[x])));
      // floorInt: below 2^23 in magnitude through the integer and a step
      // down where it rounded up; from there on the float is whole, and
      // its index modulo 128 the truncation's (0 beyond 2^31, a multiple
      // of 256 there).
      __m128i i = _mm_cvttps_epi32(xw);
      __m128 f = _mm_cvtepi32_ps(i);
      const __m128 small = _mm_cmplt_ps(_mm_and_ps(xw, absMask), two23);
      const __m128 down = _mm_and_ps(_mm_cmpgt_ps(f, xw), small);
      i = _mm_add_epi32(i, _mm_castps_si128(down));
      f = _mm_sub_ps(f, _mm_and_ps(down, one));
      f = _mm_or_ps(_mm_and_ps(small, f), _mm_andnot_ps(small, xw));
      const __m128i i0 = _mm_and_si128(i, mask127);
      _mm_store_si128(reinterpret_cast<__m128i*>(k0), i0);
      _mm_store_si128(reinterpret_cast<__m128i*>(k1), _mm_and_si128(_mm_add_epi32(i0, oneI), mask127));
      const __m128 z = _mm_sub_ps(xw, f);
      const __m128 sx =
          _mm_mul_ps(_mm_mul_ps(z, z), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), z)));
      const __m128 t0 = _mm_setr_ps(top_[k0[0]], top_[k0[1]], top_[k0[2]], top_[k0[3]]);
      const __m128 t1 = _mm_setr_ps(top_[k1[0]], top_[k1[1]], top_[k1[2]], top_[k1[3]]);
      const __m128 b0 = _mm_setr_ps(bottom_[k0[0]], bottom_[k0[1]], bottom_[k0[2]], bottom_[k0[3]]);
      const __m128 b1 = _mm_setr_ps(bottom_[k1[0]], bottom_[k1[1]], bottom_[k1[2]], bottom_[k1[3]]);
      const __m128 top = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), sx));
      const __m128 bottom = _mm_add_ps(b0, _mm_mul_ps(_mm_sub_ps(b1, b0), sx));
      const __m128 warped = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), sy));
      __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.68f), warped),
                              _mm_mul_ps(_mm_set1_ps(0.18f), _mm_loadu_ps(&n2_[x])));
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(0.09f), _mm_loadu_ps(&n3_[x])));
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(0.05f), _mm_loadu_ps(&n4_[x])));
      _mm_storeu_ps(out + x, sum);
    }
#endif
    for (; x < n; ++x) {
      out[x] = at(x);
    }
  }

 private:
  std::vector<float> X_, scratch_, inner_, n2_, n3_, n4_;
  SeparableNoise innerNoise_, n2Noise_, n3Noise_, n4Noise_;
  const float* top_ = nullptr;
  const float* bottom_ = nullptr;
  float sy_ = 0.0f;
};

// One band of rain clouds by rows (the same arithmetic as rainBand).
struct RainBandRows {
  RainBandRows(float us, float vs, float ox, float oy, float th)
      : uScale(us), vScale(vs), offX(ox), offY(oy), threshold(th) {}
  float uScale, vScale, offX, offY, threshold;
  FieldRow G, offset;
  SeparableNoise detail;
  std::vector<float> g, d;

  std::vector<float> drift, X, Xo, D, o;

  void setColumns(const float* u, int width, double t, float tau) {
    const size_t n = static_cast<size_t>(width);
    for (auto* column : {&drift, &X, &Xo, &D, &g, &d, &o}) {
      column->resize(n);
    }
    for (size_t x = 0; x < n; ++x) {
      drift[x] = tf(0.035, t) + uScale * u[x] + offX;
      X[x] = drift[x] + 0.016f * tau;
      Xo[x] = X[x] - 0.02f;
      D[x] = 6.0f * drift[x];
    }
    G.setColumns(X.data(), width);
    offset.setColumns(Xo.data(), width);
    detail.setColumns(D.data(), width);
  }

  void row(const Lattice& L, Rgb* c, size_t n, float v, float tau, float s, float w1) {
    const float Y = vScale * v + offY + 0.1f * s;
    G.setRow(L, Y, tau);
    G.all(g.data());
    const float limit = threshold - 0.06f * (1.0f - v);
    bool any = false;
    for (size_t x = 0; x < n && !any; ++x) {
      any = clamp01((g[x] - limit) * 22.0f) > 0.0f;
    }
    if (!any) {
      return;
    }
    offset.setRow(L, Y - 0.1f, tau);
    offset.all(o.data());
    detail.row(L, 6.0f * (vScale * v + offY), d.data());
    for (size_t x = 0; x < n; ++x) {
      const float mask = clamp01((g[x] - limit) * 22.0f);
      if (mask <= 0.0f) {
        continue;
      }
      const float shade = floorf32((0.07f * d[x] + clamp01((g[x] - o[x]) * 3.0f + 0.32f)) * 8.0f) / 8.0f;
      mixTo(c[x], {25.0f + 82.0f * shade, 43.0f + 91.0f * shade, 76.0f + 107.0f * shade}, mask * w1);
    }
  }
};

struct CumulusRows {
  FieldRow G, offset;
  SeparableNoise bright;
  std::vector<float> g, b;
};

class SkyRenderer {
 public:
  void render(int width, int height, double t, const WeatherWeights& w, uint32_t* out, size_t stride) {
    const Lattice& L = lattice();
    const TimeTerms& tt = timeTerms(t);
    const size_t n = static_cast<size_t>(width);
    const float W = static_cast<float>(width);
    const float A = W / static_cast<float>(height);
    const float w1 = w[1], w2 = w[2], w3 = w[3];
    const bool sun = w2 > 0.0f, rain = w1 > 0.0f, cumulus = w1 + w3<0.999f, night = w3> 0.0f;
    c_.resize(n);
    u_.resize(n);
    a_.resize(n);
    b_.resize(n);
    e_.resize(n);
    for (size_t x = 0; x < n; ++x) {
      u_[x] = static_cast<float>(x) / W;
    }
    const float* u = u_.data();
    std::vector<float>& tmp = tmp_;
    tmp.resize(n);

    if (sun) {
      sunDx_.resize(n);
      sunG_.resize(n);
      sunD_.resize(n);
      for (size_t x = 0; x < n; ++x) {
        sunDx_[x] = (u[x] - tt.sunX) * A;
        tmp[x] = 42.0f * sunDx_[x] + tf(0.008, t);
      }
      sunGlow_.setColumns(tmp.data(), width);
      for (size_t x = 0; x < n; ++x) {
        tmp[x] = 190.0f * sunDx_[x] + tf(0.02, t);
      }
      sunDisc_.setColumns(tmp.data(), width);
    }
    if (rain) {
      for (size_t x = 0; x < n; ++x) {
        tmp[x] = tf(0.035, t) + 2.5f * u[x] + 0.016f * tt.rainTau;
      }
      overcast_.setColumns(tmp.data(), width);
      bands_[0].setColumns(u, width, t, tt.rainTau);
      bands_[1].setColumns(u, width, t, tt.rainTauB);
    }
    if (cumulus) {
      for (size_t x = 0; x < n; ++x) {
        e_[x] = (2.0f * std::fabs(u[x] - 0.5f)) * (2.0f * std::fabs(u[x] - 0.5f));
      }
      std::vector<float>& X0 = a_;
      std::vector<float>& X = b_;
      for (int layer = 0; layer < 2; ++layer) {
        CumulusRows& k = cumulus_[layer];
        for (size_t x = 0; x < n; ++x) {
          X0[x] = layer == 0 ? 5.95f * u[x] : 11.9f * u[x] + 31.0f;
          X[x] = X0[x] + 0.016f * tt.cumulusTau[layer];
        }
        k.G.setColumns(X.data(), width);
        for (size_t x = 0; x < n; ++x) {
          X[x] -= 0.05f;
          tmp[x] = 6.0f * X0[x] + tf(0.008, t);
        }
        k.offset.setColumns(X.data(), width);
        k.bright.setColumns(tmp.data(), width);
        k.g.resize(n);
        k.b.resize(n);
      }
      // The streak's line and strength depend on the column alone.
      streakLine_.resize(n);
      streakStrength_.resize(n);
      for (size_t x = 0; x < n; ++x) {
        streakLine_[x] = 0.035f + 0.3f * u[x] + 0.06f * (noise(L, 8.0f * u[x] - tf(0.005, t), 11.0f) - 0.5f);
        streakStrength_[x] = 0.18f * std::max(1.0f - 1.7f * u[x], 0.0f);
      }
    }
    if (night) {
      bandLine_.resize(n);
      moonDx_.resize(n);
      for (size_t x = 0; x < n; ++x) {
        bandLine_[x] = 0.03f + 0.76f * u[x] + 0.035f * std::sin(7.0f * u[x] + tf(0.015, t));
        moonDx_[x] = (u[x] - tt.moonX) * A;
        tmp[x] = 9.0f * u[x] + tf(0.0012, t);
      }
      bandNoise_.setColumns(tmp.data(), width);
      for (size_t x = 0; x < n; ++x) {
        tmp[x] = 0.016f * tt.nightTau + 19.0f * u[x] + tf(0.0012, t);
      }
      nightField_.setColumns(tmp.data(), width);
      for (size_t x = 0; x < n; ++x) {
        tmp[x] = 71.0f * u[x] + tf(0.0012, t);
      }
      nightP_.setColumns(tmp.data(), width);
      nightH_.resize(n);
      nightPRow_.resize(n);
    }

    for (int y = 0; y < height; ++y) {
      const float v = static_cast<float>(y) / static_cast<float>(height);
      Rgb* c = c_.data();

      // 1. The four gradients: the same for the whole row.
      Rgb base{0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (w[k] != 0.0f) {
          base.r += w[k] * lerp(kTop[k].r, kBottom[k].r, v);
          base.g += w[k] * lerp(kTop[k].g, kBottom[k].g, v);
          base.b += w[k] * lerp(kTop[k].b, kBottom[k].b, v);
        }
      }
      for (size_t x = 0; x < n; ++x) {
        c[x] = base;
      }

      // 2. The sun.
      if (sun) {
        const float dy = v - tt.sunY;
        sunGlow_.row(L, 42.0f * dy, sunG_.data());
        sunDisc_.row(L, 190.0f * dy, sunD_.data());
        for (size_t x = 0; x < n; ++x) {
          const float dx = sunDx_[x];
          const float r = std::sqrt(dx * dx + dy * dy);
          const float q = std::max(r, 0.001f);
          const float glow = w2 * expNeg(-9.0f * r) * (0.65f + 0.12f * sunG_[x]);
          const float nr = noise(L, tf(0.012, t) + 30.0f + 3.0f * dx / q, 14.0f + 3.0f * dy / q);
          const float rays = w2 * expNeg(-3.0f * r) * 0.16f * nr * nr;
          const float disc = w2 * clamp01((0.04f + 0.005f * (sunD_[x] - 0.5f) - r) * 190.0f);
          mixTo(c[x], {255, 252, 216}, std::min(glow + rays + disc, 1.0f));
        }
      }

      // 3. Rain clouds.
      if (rain) {
        overcast_.setRow(L, 2.0f * v + 0.1f * tt.rainS, tt.rainTau);
        overcast_.all(a_.data());
        for (size_t x = 0; x < n; ++x) {
          const float f = clamp01((a_[x] - 0.25f) * 1.6f);
          mixTo(c[x], {30.0f + 73.0f * f, 53.0f + 82.0f * f, 91.0f + 90.0f * f}, w1);
        }
        bands_[0].row(L, c, n, v, tt.rainTau, tt.rainS, w1);
        bands_[1].row(L, c, n, v, tt.rainTauB, tt.rainSB, w1);
      }

      // 4. Cumulus.
      if (cumulus) {
        for (int layer = 0; layer < 2; ++layer) {
          CumulusRows& k = cumulus_[layer];
          const float tau = tt.cumulusTau[layer];
          const float Y0 = layer == 0 ? 3.5f * v : 17.5f * v + 17.0f;
          const float Y = Y0 + 0.1f * tt.cumulusSin[layer];
          k.G.setRow(L, Y, tau);
          k.G.all(k.g.data());
          float* T = a_.data();
          if (layer == 0) {
            for (size_t x = 0; x < n; ++x) {
              T[x] = 0.52f - 0.9f * (v - 0.91f + 0.53f * e_[x]);
            }
          } else {
            for (size_t x = 0; x < n; ++x) {
              // Where the streak's strength is 0 its term is 0 whatever exp gives.
              float term = 0.0f;
              if (streakStrength_[x] != 0.0f) {
                const float Q = (v - streakLine_[x]) / 0.055f;
                term = streakStrength_[x] * expNeg(-Q * Q);
              }
              T[x] = 0.79f - (0.04f * e_[x] + term);
            }
          }
          bool any = false;
          for (size_t x = 0; x < n; ++x) {
            b_[x] = clamp01((k.g[x] - T[x] + 0.13f * w1 - 0.01f * w2) * 80.0f);
            any |= b_[x] > 0.0f;
          }
          if (!any) {
            continue;
          }
          // The whole row of the offset field at once: most rows with a
          // cloud have many.
          k.offset.setRow(L, Y - 0.12f, tau);
          k.offset.all(a_.data());
          k.bright.row(L, 6.0f * Y0, k.b.data());
          const int* bay = bayer[y & 3];
          for (size_t x = 0; x < n; ++x) {
            const float cover = b_[x];
            if (!(cover > 0.0f)) {
              continue;
            }
            const float b = clamp01((k.b[x] - 0.5f) * 0.28f + (k.g[x] - a_[x]) * 6.0f + 0.68f);
            int index = static_cast<int>(static_cast<float>(bay[x & 3]) / 16.0f + 5.0f * b);
            index = index < 0 ? 0 : (index > 5 ? 5 : index);
            const Rgb& p = cloudPalette[index];
            const Rgb cloud{p.r * (1.0f - w1) + (53.0f + 87.0f * b) * w1 + 34.0f * w2 * b,
                            p.g * (1.0f - w1) + (68.0f + 92.0f * b) * w1 + 10.0f * w2 * b,
                            p.b * (1.0f - w1) + (99.0f + 93.0f * b) * w1 - 52.0f * w2 * b};
            mixTo(c[x], cloud, (1.0f - w1) * (1.0f - w3) * cover);
          }
        }
      }

      // 5. Night.
      if (night) {
        bandNoise_.row(L, 12.0f * v, a_.data());
        nightField_.setRow(L, 25.0f * v + 0.1f * tt.nightSin, tt.nightTau);
        nightField_.all(nightH_.data());
        nightP_.row(L, 83.0f * v, nightPRow_.data());
        const float dy = v - 0.18f;
        for (size_t x = 0; x < n; ++x) {
          const float band = v - bandLine_[x] + (a_[x] - 0.5f) * 0.055f;
          const float Lg = expNeg(-(band / 0.1f) * (band / 0.1f));
          const float H = nightH_[x];
          const float O = clamp01((H - 0.22f) * 2.2f);
          const float P = nightPRow_[x];
          const float kd = (band + 0.013f) / 0.017f;
          const float K = expNeg(-kd * kd) * H;
          const float r = weatherHash(static_cast<uint32_t>(y) * 320u + static_cast<uint32_t>(x) + 92000u);
          float a = 0.0f;
          if (r > 0.995f - 0.028f * Lg) {
            a = (40.0f + 90.0f * r) *
                (0.55f + 0.45f * std::sin(static_cast<float>(t * (r + 0.4f)) + 80.0f * r));
          }
          const float Us = w3 * a;
          const float g = (0.45f + 0.55f * r) * (0.25f + 0.75f * P) * Lg * O;
          c[x].r += w3 * (57.0f * g - 5.0f * K) + 0.7f * Us;
          c[x].g += w3 * (94.0f * g - 8.0f * K) + Us;
          c[x].b += w3 * (155.0f * g - 12.0f * K) + Us;

          const float dx = moonDx_[x];
          const float d = std::sqrt(dx * dx + dy * dy);
          const float halo = w3 * expNeg(-35.0f * d);
          c[x].r += 5.0f * halo;
          c[x].g += 9.0f * halo;
          c[x].b += 18.0f * halo;
          if (d < 0.057f) {
            const float nx = dx / 0.057f, ny = dy / 0.057f;
            const float nz = std::sqrt(std::max(1.0f - nx * nx - ny * ny, 0.0f));
            const float lit = clamp01(0.55f * nx + 0.83f * ny - 0.42f * nz);
            const float surface = 0.55f + 0.35f * noise(L, 13.0f * nx + 50.0f, 13.0f * ny + 50.0f) +
                                  0.15f * noise(L, 31.0f * nx, 31.0f * ny);
            const float ls = lit * surface;
            mixTo(c[x], {8.0f + 310.0f * ls, 18.0f + 285.0f * ls, 42.0f + 215.0f * ls}, w3);
          }
        }
      }

      // 6. Rain streaks; neighbouring samples share a cell and its hashes.
      if (rain) {
        struct StreakLayer {
          float columns, rows, speed, strength;
          uint32_t offset;
        };
        static const StreakLayer kLayers[3] = {
            {88, 14, 0.18f, 0.16f, 0}, {64, 10, 0.35f, 0.28f, 9871}, {40, 6, 0.52f, 0.40f, 19742}};
        for (const StreakLayer& s : kLayers) {
          const float Yl = (v - static_cast<float>(s.speed * t)) * s.rows;
          const float fy = floorf32(Yl);
          const uint32_t rowHash = static_cast<uint32_t>(static_cast<int64_t>(fy)) * 668265263u + s.offset;
          const float fracY = Yl - fy;
          float lastFx = std::numeric_limits<float>::quiet_NaN();
          float r0 = 0, across = 0;
          for (size_t x = 0; x < n; ++x) {
            const float xs = u[x] + 0.18f * v;
            const float Xl = xs * s.columns;
            const float fx = floorf32(Xl);
            if (!(fx == lastFx)) {
              const uint32_t h = rowHash + static_cast<uint32_t>(static_cast<int64_t>(fx)) * 374761393u;
              const float yy = fracY - 0.7f * weatherHash(h + 1);
              // The streak's extent down the cell: where it is 0 the whole
              // cell is left alone. It is 0 for yy <= 0, and for yy above
              // 0.13 + 0.18 whatever r2 is; r0 only matters within it.
              across = 0.0f;
              if (yy > 0.0f && yy <= 0.3101f) {
                across = clamp01(30.0f * yy) * clamp01((0.13f + 0.18f * weatherHash(h + 2) - yy) * 30.0f);
                if (across != 0.0f) {
                  r0 = weatherHash(h);
                }
              }
              lastFx = fx;
            }
            if (across == 0.0f) {
              continue;
            }
            const float k = across *
                            clamp01(1.0f - std::fabs((Xl - fx) - (0.2f + 0.6f * r0)) * W / s.columns) * w1 *
                            s.strength;
            if (k > 0.0f) {
              mixTo(c[x], {132, 185, 238}, k);
            }
          }
        }
      }

      // 7. Ordered dither to even steps.
      const int* bay = bayer[y & 3];
      uint32_t* o = out + static_cast<size_t>(y) * stride;
      for (size_t x = 0; x < n; ++x) {
        const float d = (static_cast<float>(bay[x & 3]) / 16.0f - 0.5f) * 2.0f;
        // The steps are whole, so clamping before the conversion gives
        // the per-sample values without branches.
        auto channel = [d](float value) -> uint32_t {
          const float stepped = floorf32((value + d) / 2.0f) * 2.0f;
          return static_cast<uint32_t>(static_cast<int32_t>(std::min(std::max(stepped, 0.0f), 255.0f)));
        };
        o[x] = channel(c[x].r) | (channel(c[x].g) << 8) | (channel(c[x].b) << 16) | 0xFF000000u;
      }
    }
  }

 private:
  std::vector<Rgb> c_;
  std::vector<float> u_, a_, b_, e_, tmp_;
  std::vector<float> sunDx_, sunG_, sunD_;
  SeparableNoise sunGlow_, sunDisc_;
  FieldRow overcast_;
  RainBandRows bands_[2] = {{2.3f, 3.8f, 0.0f, 0.0f, 0.51f}, {4.3f, 7.8f, 37.0f, 23.0f, 0.535f}};
  CumulusRows cumulus_[2];
  std::vector<float> streakLine_, streakStrength_;
  std::vector<float> bandLine_, moonDx_, nightH_, nightPRow_;
  SeparableNoise bandNoise_, nightP_;
  FieldRow nightField_;
};

}  // namespace

void renderWeatherSky(int width, int height, double time, const WeatherWeights& weights, uint32_t* out,
                      size_t stride) {
  if (width <= 0 || height <= 0) {
    return;
  }
  thread_local SkyRenderer renderer;
  renderer.render(width, height, time, weights, out, stride);
}

}  // namespace UI
