// The sky picture. Built optimised in every build type (ui/CMakeLists.txt):
// a render is 38,400 to 76,800 samples of up to thirty noise lookups each,
// 30 times a second of weather clock. Sample arithmetic is single
// precision; products with the time are taken in double and then narrowed,
// so the animation keeps its precision as the clock grows.
#include "ui/weather_sky.h"

#include <algorithm>
#include <cmath>

namespace UI {

namespace {

struct Rgb {
  float r, g, b;
};

inline float clamp01(float z) {
  return z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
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
      std::floor((0.07f * detail + clamp01((G - field(L, X - 0.02f, Y - 0.1f, tau)) * 3.0f + 0.32f)) * 8.0f) /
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
      const float fy = std::floor(Yl), fx = std::floor(Xl);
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
    const float stepped = std::floor((value + d) / 2.0f) * 2.0f;
    return stepped <= 0.0f ? 0u : (stepped >= 255.0f ? 255u : static_cast<uint32_t>(stepped));
  };
  return channel(c.r) | (channel(c.g) << 8) | (channel(c.b) << 16) | 0xFF000000u;
}

}  // namespace UI
