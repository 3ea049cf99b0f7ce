// One scanline's host-rate stereo samples: YM2612 resampled and filtered,
// a quarter of the PSG added, then low-pass, DC blocker and clamp.
#include <chrono>

#include "machine/genesis.h"

void Genesis::finalizeScanlineAudio(bool profiling) {
  flushDeferredYM();
  const int n = audio.samplesForLine();
  audio.reserve(n);
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < n; ++i) {
    int left = 0, right = 0;
    audio.nextYm(ymRing, left, right);
    const auto t0 = profiling ? Clock::now() : Clock::time_point{};
    const int p = psg.outputPathEnabled ? psg.takeOutputSample() : 0;
    if (profiling) timings.psg += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    left += p >> 2;
    right += p >> 2;
    const auto t1 = profiling ? Clock::now() : Clock::time_point{};
    audio.emit(left, right);
    if (profiling) timings.samples += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  }
}

std::span<const int16_t> Genesis::frameAudio() const {
  return {audio.frameAudioBuffer.data(), size_t(audio.frameAudioSampleCount)};
}
