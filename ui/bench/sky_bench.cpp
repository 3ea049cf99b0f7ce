// sky_bench: the milliseconds of one 320 x 240 render of the menu's sky for
// each sky state and a blend, and what 30 renders a second (the weather
// clock's most) then cost of one core.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/weather_sky.h"

// With a folder argument, also writes each render there as a PPM.
int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    UI::WeatherWeights w;
  };
  const Case cases[] = {{"clouds", {1, 0, 0, 0}},
                        {"rain", {0, 1, 0, 0}},
                        {"sunshine", {0, 0, 1, 0}},
                        {"night", {0, 0, 0, 1}},
                        {"blend (0.4, 0.2, 0.25, 0.15)", {0.4f, 0.2f, 0.25f, 0.15f}}};
  std::vector<uint32_t> pixels(320 * 240);
  uint32_t sink = 0;
  UI::skyNoise(0, 0);  // builds the lattice outside the timing
  std::printf("sky_bench: one 320 x 240 render (best of 15)\n");
  for (const Case& c : cases) {
    double best = 1e9;
    for (int run = 0; run < 15; ++run) {
      const double t = 100.0 + run / 30.0;
      const auto start = Clock::now();
      for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
          pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] =
              UI::weatherSkyPixel(x, y, 320, 240, t, c.w);
        }
      }
      best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      sink ^= pixels[static_cast<size_t>(run) * 997];
    }
    if (argc > 1) {
      const std::string path = std::string(argv[1]) + "/sky-" + std::string(c.name).substr(0, 5) + ".ppm";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n320 240\n255\n");
        for (uint32_t p : pixels) {
          const unsigned char rgb[3] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                        static_cast<unsigned char>(p >> 16)};
          std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
      }
    }
    std::printf("  %-30s %6.2f ms   30 renders/s: %5.1f%% of one core\n", c.name, best, best * 30.0 / 10.0);
  }
  std::printf("(checksum %08x)\n", sink);
  return 0;
}
