// sky_bench: the milliseconds of one 320 x 240 render of the menu's sky for
// each sky state and a blend (processor time of this thread, best of 15),
// what 30 renders a second (the weather clock's most) then cost of one core,
// the same grid sample by sample, and whether the two differ anywhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu/thread_cpu_time.h"
#include "ui/weather_sky.h"

namespace {

// The calling thread's processor time: the machine may be shared, and a
// preempted render would otherwise count the other programs' time.
using zudarodi::threadCpuMilliseconds;

}  // namespace

// With a folder argument, also writes each render there as a PPM.
int main(int argc, char** argv) {
  struct Case {
    const char* name;
    UI::WeatherWeights w;
  };
  const Case cases[] = {{"clouds", {1, 0, 0, 0}},
                        {"rain", {0, 1, 0, 0}},
                        {"sunshine", {0, 0, 1, 0}},
                        {"night", {0, 0, 0, 1}},
                        {"blend (0.4, 0.2, 0.25, 0.15)", {0.4f, 0.2f, 0.25f, 0.15f}}};
  std::vector<uint32_t> pixels(320 * 240), samples(320 * 240);
  size_t differing = 0;
  UI::skyNoise(0, 0);  // builds the lattice outside the timing
  std::printf("sky_bench: one 320 x 240 render (thread time, best of 15)\n");
  for (const Case& c : cases) {
    double best = 1e9, bestSamples = 1e9;
    for (int run = 0; run < 15; ++run) {
      const double t = 100.0 + run / 30.0;
      double start = threadCpuMilliseconds();
      for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
          samples[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] =
              UI::weatherSkyPixel(x, y, 320, 240, t, c.w);
        }
      }
      bestSamples = std::min(bestSamples, threadCpuMilliseconds() - start);
      start = threadCpuMilliseconds();
      UI::renderWeatherSky(320, 240, t, c.w, pixels.data(), 320);
      best = std::min(best, threadCpuMilliseconds() - start);
      for (size_t i = 0; i < pixels.size(); ++i) {
        differing += pixels[i] != samples[i];
      }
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
    std::printf("  %-30s %6.2f ms   30 renders/s: %5.1f%% of one core   (sample by sample %6.2f ms)\n",
                c.name, best, best * 30.0 / 10.0, bestSamples);
  }
  std::printf("samples where the render differs from weatherSkyPixel: %zu\n", differing);
  return differing == 0 ? 0 : 1;
}
