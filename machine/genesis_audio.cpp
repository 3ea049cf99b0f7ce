// One scanline's host-rate stereo samples: YM2612 resampled and filtered,
// a quarter of the PSG, the 32X's PWM and the Mega-CD's sound added, then
// low-pass, DC blocker and clamp.
#include <chrono>

#include "machine/genesis.h"

void Genesis::finalizeScanlineAudio(bool profiling) {
  flushDeferredYM();
  // With a 32X the sample instants are kept exact so the PWM is heard where
  // its level changed.
  int64_t first = 0;
  const int n = mars ? audio.samplesForLineExact(first) : audio.samplesForLine();
  audio.reserve(n);
  // A silent board stays so over the line: nothing between its samples runs it.
  const bool cdSilent = !mcdHardware || (mcdSilentLinesPassed && mcdHardware->audioSilentNow());
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < n; ++i) {
    int left = 0, right = 0;
    audio.nextYm(ymRing, left, right);
    const auto t0 = profiling ? Clock::now() : Clock::time_point{};
    const int p = psg.outputPathEnabled ? psg.takeOutputSample() : 0;
    if (profiling) timings.psg += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    left += p >> 2;
    right += p >> 2;
    if (mars) {
      const uint64_t rate = uint64_t(audio.sampleRate);
      const uint64_t at = uint64_t(audio.masterClockHz) * uint64_t(i + 1) - uint64_t(first);
      int32_t l = left, r = right;
      marsLink.mixSample(*mars, l, r, lineStartMasterClock + at / rate, uint32_t(at % rate), uint32_t(rate));
      left = l;
      right = r;
    }
    if (!cdSilent) {
      int cd[2] = {0, 0};
      mcdHardware->renderAudio(cd, 1);
      left += cd[0] * 22 / 47;
      right += cd[1] * 22 / 47;
    }
    const auto t1 = profiling ? Clock::now() : Clock::time_point{};
    audio.emit(left, right);
    if (profiling) timings.samples += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  }
}

std::span<const int16_t> Genesis::frameAudio() const {
  return {audio.frameAudioBuffer.data(), size_t(audio.frameAudioSampleCount)};
}
