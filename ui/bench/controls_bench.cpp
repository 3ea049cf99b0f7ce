// controls_bench: the milliseconds of removing the controller picture's
// background (the Controls page does it once per run, on the first frame
// that shows the map card) on the compiled-in 900 x 506 artwork: thread
// time, best of 15 and the median, each run on a fresh copy of the pixels.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/thread_cpu_time.h"
#include "ui/pages/controls_page.h"
#include "ui/ui_theme.h"

namespace {

// The calling thread's processor time: the machine may be shared.
using zudarodi::threadCpuMilliseconds;

}  // namespace

int main() {
  SDL_Surface* decoded = UITheme::loadUiBmp("zudarodi-controller.bmp");
  SDL_Surface* rgba = decoded ? SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_RGBA32) : nullptr;
  if (!rgba) {
    std::fprintf(stderr, "controls_bench: the controller picture did not decode: %s\n", SDL_GetError());
    return 1;
  }
  const size_t bytes = static_cast<size_t>(rgba->pitch) * static_cast<size_t>(rgba->h);
  std::vector<uint8_t> original(bytes), work(bytes);
  std::memcpy(original.data(), rgba->pixels, bytes);
  std::vector<double> runs;
  size_t cleared = 0;
  for (int run = 0; run < 15; ++run) {
    work = original;
    const double start = threadCpuMilliseconds();
    if (!UI::Controls::removeControllerMatte(work, rgba->w, rgba->h, rgba->pitch)) {
      std::fprintf(stderr, "controls_bench: the matte refused the picture\n");
      return 1;
    }
    runs.push_back(threadCpuMilliseconds() - start);
  }
  for (int y = 0; y < rgba->h; ++y) {
    for (int x = 0; x < rgba->w; ++x) {
      cleared +=
          work[static_cast<size_t>(y) * static_cast<size_t>(rgba->pitch) + static_cast<size_t>(x) * 4 + 3] ==
          0;
    }
  }
  std::sort(runs.begin(), runs.end());
  std::printf(
      "controls_bench: removeControllerMatte on the %d x %d artwork: %.2f ms (best of 15), %.2f ms "
      "(median); %zu of %d pixels made transparent\n",
      rgba->w, rgba->h, runs.front(), runs[runs.size() / 2], cleared, rgba->w * rgba->h);
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(decoded);
  return 0;
}
