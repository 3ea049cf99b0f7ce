// The sky picture: hash, noise wrap, the dither's even steps and one
// checksum per sky state, so a change of float or integer arithmetic shows.
#include "ui/weather_sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

TEST(WeatherHash, WorkedValuesAndRange) {
  // n = 0: s = 2891336453 = 0xAC564B05; s >> 28 = 10, so shift 14:
  // 0xAC564B05 ^ 0x0002B159 = 0xAC54FA5C; times 277803737 mod 2^32 =
  // 0x07BB2FFC; (0x07BB2FFC >> 22) ^ 0x2FFC = 0x1E ^ 0x2FFC = 12258.
  EXPECT_FLOAT_EQ(UI::weatherHash(0), 12258.0f / 65535.0f);
  // n = 1: s = 0xD8E8C2BA; shift 13 + 4 = 17: 0xD8E8C2BA ^ 0x6C74 =
  // 0xD8E8AECE; times 277803737 = 0xA8BEE89E; 0x2A2 ^ 0xE89E = 59964.
  EXPECT_FLOAT_EQ(UI::weatherHash(1), 59964.0f / 65535.0f);
  for (uint32_t n = 0; n < 200000; n += 7) {
    const float h = UI::weatherHash(n * 2654435761u);
    ASSERT_GE(h, 0.0f);
    ASSERT_LE(h, 1.0f);
  }
}

TEST(SkyNoise, WrapsWithPeriod128AndHitsTheLattice) {
  // Coordinates whose sums with 128 are exact in single precision.
  const float points[][2] = {
      {0.375f, 0.625f}, {5.25f, 100.5f}, {-3.75f, 2.5f}, {-130.5f, -0.25f}, {127.5f, 127.5f}};
  for (const auto& p : points) {
    const float n = UI::skyNoise(p[0], p[1]);
    EXPECT_FLOAT_EQ(UI::skyNoise(p[0] + 128.0f, p[1]), n) << p[0] << ',' << p[1];
    EXPECT_FLOAT_EQ(UI::skyNoise(p[0], p[1] + 128.0f), n) << p[0] << ',' << p[1];
    EXPECT_FLOAT_EQ(UI::skyNoise(p[0] - 128.0f, p[1] - 128.0f), n) << p[0] << ',' << p[1];
  }
  // Row i, column k holds weatherHash(i x 668265263 + k x 374761393).
  const int lattice[][2] = {{0, 0}, {3, 7}, {127, 1}, {64, 127}};
  for (const auto& ik : lattice) {
    const uint32_t i = static_cast<uint32_t>(ik[0]), k = static_cast<uint32_t>(ik[1]);
    const float expected = UI::weatherHash(i * 668265263u + k * 374761393u);
    EXPECT_FLOAT_EQ(UI::skyNoise(static_cast<float>(k), static_cast<float>(i)), expected);
    EXPECT_FLOAT_EQ(UI::skyNoise(static_cast<float>(k) - 128.0f, static_cast<float>(i) - 256.0f), expected);
  }
}

uint32_t renderChecksum(const UI::WeatherWeights& w, double t, bool* evenOrFull, bool* sameAgain) {
  uint32_t h = 2166136261u;  // FNV-1a over the packed colours, low byte first
  *evenOrFull = true;
  *sameAgain = true;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t c = UI::weatherSkyPixel(x, y, 320, 120, t, w);
      if ((c >> 24) != 255u) {
        *evenOrFull = false;
      }
      for (int b = 0; b < 3; ++b) {
        const uint32_t ch = (c >> (8 * b)) & 0xFFu;
        if (ch != 255u && (ch & 1u)) {
          *evenOrFull = false;
        }
      }
      if ((x * 7 + y) % 97 == 0 && UI::weatherSkyPixel(x, y, 320, 120, t, w) != c) {
        *sameAgain = false;
      }
      for (int b = 0; b < 4; ++b) {
        h = (h ^ ((c >> (8 * b)) & 0xFFu)) * 16777619u;
      }
    }
  }
  return h;
}

TEST(WeatherSkyPixel, ChecksumsPerSkyState) {
  struct Case {
    const char* name;
    UI::WeatherWeights w;
    uint32_t checksum;
  };
  const Case cases[] = {
      {"clouds", {1, 0, 0, 0}, 0x89d4f935u},
      {"rain", {0, 1, 0, 0}, 0xf6b0636bu},
      {"sunshine", {0, 0, 1, 0}, 0x9653390du},
      {"night", {0, 0, 0, 1}, 0x2062bd55u},
      {"blend", {0.4f, 0.2f, 0.25f, 0.15f}, 0xce196815u},
  };
  for (const Case& c : cases) {
    bool evenOrFull = false, sameAgain = false;
    const uint32_t sum = renderChecksum(c.w, 37.25, &evenOrFull, &sameAgain);
    EXPECT_TRUE(evenOrFull) << c.name;
    EXPECT_TRUE(sameAgain) << c.name;
    EXPECT_EQ(sum, c.checksum) << c.name << std::hex << " 0x" << sum;
  }
}

// A whole render is the per-sample picture, bit for bit: each state, blends
// with every layer, every row count's proportions, times from 0 to days of
// weather clock and far beyond, where the noise coordinates pass 2^23
// (whole floats) and 2^31.
TEST(RenderWeatherSky, EqualsTheSampleBySamplePicture) {
  const UI::WeatherWeights weights[] = {{1, 0, 0, 0},
                                        {0, 1, 0, 0},
                                        {0, 0, 1, 0},
                                        {0, 0, 0, 1},
                                        {0.4f, 0.2f, 0.25f, 0.15f},
                                        {0, 0.5f, 0, 0.5f},
                                        {0.1f, 0.3f, 0.3f, 0.3f}};
  const struct {
    int rows;
    double time;
  } grids[] = {{120, 0.0},         {137, 37.25},       {180, 1234.5678}, {240, 86399.9},
               {240, 1.0e7 + 0.3}, {120, 1.0e9 + 0.5}, {120, 1.0e11}};
  std::vector<uint32_t> out(320 * 241, 0xDEADBEEFu);
  for (const auto& w : weights) {
    for (const auto& g : grids) {
      // Rows one sample apart from the next, the gap left alone.
      UI::renderWeatherSky(320, g.rows, g.time, w, out.data(), 321);
      int wrong = 0;
      for (int y = 0; y < g.rows; ++y) {
        for (int x = 0; x < 320; ++x) {
          const uint32_t expected = UI::weatherSkyPixel(x, y, 320, g.rows, g.time, w);
          const uint32_t got = out[static_cast<size_t>(y) * 321 + static_cast<size_t>(x)];
          if (got != expected && ++wrong <= 3) {
            ADD_FAILURE() << "weights " << w[0] << ',' << w[1] << ',' << w[2] << ',' << w[3] << " rows "
                          << g.rows << " time " << g.time << " sample " << x << ',' << y << std::hex << ": 0x"
                          << got << ", sample by sample 0x" << expected;
          }
        }
        ASSERT_EQ(out[static_cast<size_t>(y) * 321 + 320], 0xDEADBEEFu);
      }
    }
  }
}

// The picture's content per state, at a few fixed places.
TEST(WeatherSkyPixel, StatesShowTheirOwnPicture) {
  auto rgb = [](uint32_t c) {
    return std::array<int, 3>{int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)};
  };
  // Night: dark away from the band and the moon; the moon's lit side is bright.
  const auto dark = rgb(UI::weatherSkyPixel(20, 200, 320, 240, 5.0, {0, 0, 0, 1}));
  EXPECT_LT(dark[0] + dark[1] + dark[2], 120);
  int brightest = 0;
  for (int y = 30; y < 56; ++y) {
    for (int x = 270; x < 290; ++x) {
      const auto c = rgb(UI::weatherSkyPixel(x, y, 320, 240, 5.0, {0, 0, 0, 1}));
      brightest = std::max(brightest, c[0] + c[1] + c[2]);
    }
  }
  EXPECT_GT(brightest, 500);
  // Sunshine: the sun's disc near (0.81, 0.2) is near white.
  const auto sun = rgb(UI::weatherSkyPixel(259, 48, 320, 240, 0.0, {0, 0, 1, 0}));
  EXPECT_GT(sun[0] + sun[1] + sun[2], 680);
  // Rain: the bottom of the overcast sky is grey-blue, never the clouds' blue.
  const auto rain = rgb(UI::weatherSkyPixel(10, 230, 320, 240, 1.0, {0, 1, 0, 0}));
  EXPECT_LT(std::abs(rain[0] - rain[2]), 120);
}

}  // namespace
