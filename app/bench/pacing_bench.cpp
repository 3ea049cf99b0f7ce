// The shell's pacing step with the real performance counter: 600 passes of a
// fixed 4 ms workload at the NTSC console rate. Prints how late each pass
// started against the frame grid (mean, 99th percentile, maximum) and the
// share of the time spent waiting.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/frame_pacing.h"

int main() {
  if (!SDL_Init(0)) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  HostClock clock;
  PacingRecord pacing;
  pacing.counterFrequency = clock.frequency();
  const ConsoleFrameTiming timing = consoleFrameTiming(false, 0, 224);
  setPacingRate(pacing, timing.emulatedFps, clock.counter(), false);
  const double toMs = 1000.0 / double(pacing.counterFrequency);
  const uint64_t workTicks = pacing.counterFrequency * 4 / 1000;

  constexpr int kPasses = 600;
  std::vector<double> lateness;
  lateness.reserve(kPasses);
  double idleMs = 0;
  const uint64_t begin = clock.counter();
  for (int i = 0; i < kPasses; ++i) {
    const uint64_t workStart = clock.counter();
    while (clock.counter() - workStart < workTicks) {
    }
    const uint64_t gridPoint = pacing.nextDeadline;
    idleMs += paceToDeadline(pacing, clock, false, false);
    const uint64_t start = clock.counter();
    lateness.push_back(start >= gridPoint ? double(start - gridPoint) * toMs : 0.0);
  }
  const double totalMs = double(clock.counter() - begin) * toMs;
  std::sort(lateness.begin(), lateness.end());
  double sum = 0;
  for (double l : lateness) sum += l;
  std::printf("pacing_bench: %d passes at %.4f fps, 4 ms of work each\n", kPasses, timing.emulatedFps);
  std::printf("lateness: mean %.3f ms, p99 %.3f ms, max %.3f ms\n", sum / kPasses,
              lateness[size_t(kPasses * 99 / 100)], lateness.back());
  std::printf("idle share: %.1f %% (%.1f ms of %.1f ms)\n", 100.0 * idleMs / totalMs, idleMs, totalMs);
  SDL_Quit();
  return 0;
}
