#pragma once
// The console's host-rate stereo output: YM2612 samples resampled by
// averaging, the analog filters of the chosen console model, the PSG and
// add-on mix, a DC blocker, and the frame's interleaved int16 buffer.
#include <cstdint>
#include <vector>

#include "machine/ym2612.h"

// Samples produced by the YM2612 ahead of the line that consumes them; when
// full, the oldest sample is dropped.
struct YMSampleRing {
  static constexpr int kCapacity = 4096;
  YMSample samples[kCapacity] = {};
  int readIndex = 0;
  int writeIndex = 0;
  int count = 0;

  void clear() { readIndex = writeIndex = count = 0; }
  void push(YMSample s) {
    if (count == kCapacity) {
      readIndex = (readIndex + 1) % kCapacity;
      --count;
    }
    samples[writeIndex] = s;
    writeIndex = (writeIndex + 1) % kCapacity;
    ++count;
  }
  bool pop(YMSample& s) {
    if (count == 0) return false;
    s = samples[readIndex];
    readIndex = (readIndex + 1) % kCapacity;
    --count;
    return true;
  }
};

inline constexpr uint32_t kNtscMasterClockHz = 53693175;
inline constexpr uint32_t kPalMasterClockHz = 53203424;
inline constexpr int kMasterClocksPerLine = 3420;

class AudioOutput {
 public:
  enum ConsoleModel : int { Model1 = 0, Model2 = 1 };

  AudioOutput();

  // GENESIS_YM_LPF, read once: analog filtering unless the switch is "0".
  static bool analogOutputFilteringEnabledFromEnvironment();

  // Ignored below 1. Clears the phases, the ring's last sample and the prefilter.
  void setSampleRate(int rate, uint32_t masterClockHz);
  // Same rate, new master clock (video standard change).
  void setMasterClock(uint32_t masterClockHz) { setSampleRate(sampleRate, masterClockHz); }
  // Nothing when unchanged; otherwise clears the filter states.
  void setConsoleModel(ConsoleModel model);
  // Console reset: buffer contents, low-pass and DC-blocker states.
  void resetState();

  // Model-2 second-order YM prefilter (or the sample unchanged).
  void filterYm(YMSample sample, int& left, int& right);

  // Output samples of the next line (fraction carried).
  int samplesForLine();
  // Output samples of the next line when the sample instants must be exact
  // (32X PWM): phase kept as an integer numerator; `firstNumerator` receives p.
  int samplesForLineExact(int64_t& numerator);

  // YM value of the next output sample, averaged from the ring.
  void nextYm(YMSampleRing& ring, int& left, int& right);

  // Makes room for n more stereo samples in the frame buffer.
  void reserve(int n);
  // Low-pass (when on), DC blocker and clamp, then appends left, right.
  void emit(int left, int right);
  // std::lround (halves away from zero) without the library call, which
  // emit would pay twice per output sample.
  static long roundHalfAway(double v);

  void beginFrame() { frameAudioSampleCount = 0; }

  // Settings and derived rates.
  int sampleRate = 48000;
  uint32_t masterClockHz = kNtscMasterClockHz;
  ConsoleModel model = Model1;
  bool analogFiltering = true;
  double outputSamplesPerLine = 0;
  double ymSamplesPerOutputSample = 0;
  double lowPassCoefficient = 0;

  // Carried phases.
  double outputSamplePhase = 0;
  double ymSamplePhase = 0;

  // Frame buffer: interleaved left, right.
  std::vector<int16_t> frameAudioBuffer;
  int frameAudioSampleCount = 0;

  // Filter states.
  double prefilter[5] = {};  // b0, b1, b2, a1, a2
  double prefilterState[2][2] = {};
  int prefilterRate = 0;
  int lastYmLeft = 0, lastYmRight = 0;
  double lowPass[2] = {};
  double dcPrevIn[2] = {};
  double dcPrevOut[2] = {};

 private:
  void computeLowPass();
};
