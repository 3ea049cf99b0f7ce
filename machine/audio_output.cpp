/*
 * Turns YM samples waiting in a ring into host-rate stereo, one frame at a time. samplesForLine or
 * samplesForLineExact gives the count due for a line, nextYm averages the filtered YM samples that
 * fall in one output sample, and emit filters, clamps and appends the pair to the frame buffer.
 * Two carried phases, one for lines and one for YM samples, keep the fractions, so rates that do
 * not divide evenly do not drift.
 */
#include "machine/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cpu/debug_mode.h"

namespace {

constexpr double kModel1Corner = -19220.263854662353;  // 3,059 Hz one-pole
constexpr double kModel2Corner = -23809.521252582243;  // about 3,789.4 Hz one-pole
constexpr double kDcPole = 0.995;

}  // namespace

// The fraction v - trunc(v) is exact below 2^52; the rest goes to the library.
long AudioOutput::roundHalfAway(double v) {
  // The negated range test also sends NaN to the library, since the cast below would be undefined
  // for it.
  if (!(v > -4503599627370496.0 && v < 4503599627370496.0)) return std::lround(v);
  long t = static_cast<long>(v);
  const double f = v - static_cast<double>(t);
  // 2.5 gives t = 2 and f = 0.5, so 3; -2.5 gives t = -2 and f = -0.5, so -3.
  if (f >= 0.5)
    ++t;
  else if (f <= -0.5)
    --t;
  return t;
}

AudioOutput::AudioOutput() : frameAudioBuffer(4096, 0) {
  analogFiltering = analogOutputFilteringEnabledFromEnvironment();
  setSampleRate(48000, kNtscMasterClockHz);
}

bool AudioOutput::analogOutputFilteringEnabledFromEnvironment() {
  static const bool enabled = zudarodi::devSwitchOn("GENESIS_YM_LPF", true);
  return enabled;
}

void AudioOutput::computeLowPass() {
  const double c = model == Model2 ? kModel2Corner : kModel1Corner;
  lowPassCoefficient = 1.0 - std::exp(c / sampleRate);
}

void AudioOutput::setSampleRate(int rate, uint32_t hz) {
  if (rate < 1) return;
  sampleRate = rate;
  masterClockHz = hz;
  outputSamplesPerLine = double(rate) * kMasterClocksPerLine / double(hz);
  // At 48000 Hz and the NTSC clock a line is due about 3.057 output samples, and each of those
  // spans about 1.110 YM samples.
  ymSamplesPerOutputSample = double(hz) / 7.0 / 144.0 / double(rate);
  outputSamplePhase = 0;
  ymSamplePhase = 0;
  lastYmLeft = lastYmRight = 0;
  computeLowPass();
  // The mismatch with the YM rate makes filterYm rebuild its coefficients at the next sample it
  // filters.
  prefilterRate = 0;
}

void AudioOutput::setConsoleModel(ConsoleModel m) {
  if (m == model) return;
  model = m;
  computeLowPass();
  lastYmLeft = lastYmRight = 0;
  std::fill(&prefilterState[0][0], &prefilterState[0][0] + 4, 0.0);
  lowPass[0] = lowPass[1] = 0;
}

void AudioOutput::resetState() {
  std::fill(frameAudioBuffer.begin(), frameAudioBuffer.end(), int16_t(0));
  frameAudioSampleCount = 0;
  outputSamplePhase = 0;
  ymSamplePhase = 0;
  lastYmLeft = lastYmRight = 0;
  std::fill(&prefilterState[0][0], &prefilterState[0][0] + 4, 0.0);
  lowPass[0] = lowPass[1] = 0;
  dcPrevIn[0] = dcPrevIn[1] = 0;
  dcPrevOut[0] = dcPrevOut[1] = 0;
}

void AudioOutput::filterYm(YMSample sample, int& left, int& right) {
  left = sample.left();
  right = sample.right();
  if (model != Model2 || !analogFiltering) return;
  // The YM produces one sample per 1,008 master clocks.
  const int ymRate = int(masterClockHz / 1008u);
  if (ymRate != prefilterRate) {
    const double w = 42257.71357988368 / ymRate;
    const double alpha = std::sin(w) / 2.366432;
    const double cw = std::cos(w);
    const double norm = 1.0 + alpha;
    prefilter[0] = (1.0 - cw) / 2.0 / norm;
    prefilter[1] = (1.0 - cw) / norm;
    prefilter[2] = prefilter[0];
    prefilter[3] = -2.0 * cw / norm;
    prefilter[4] = (1.0 - alpha) / norm;
    prefilterRate = ymRate;
  }
  int* out[2] = {&left, &right};
  for (int ch = 0; ch < 2; ++ch) {
    const double x = *out[ch];
    double* s = prefilterState[ch];
    const double y = prefilter[0] * x + s[0];
    // s[0] takes the old s[1], so it must be updated before s[1] is overwritten.
    s[0] = s[1] + prefilter[1] * x - prefilter[3] * y;
    s[1] = prefilter[2] * x - prefilter[4] * y;
    *out[ch] = int(y);
  }
}

int AudioOutput::samplesForLine() {
  const double total = outputSamplePhase + outputSamplesPerLine;
  const int n = int(total);
  outputSamplePhase = total - n;
  return n;
}

int AudioOutput::samplesForLineExact(int64_t& numerator) {
  const int64_t hz = masterClockHz;
  // Rounding recovers the integer numerator over hz that the last call stored as a double. From 0
  // at the default settings, 164160000 / 53693175 gives 3 samples and carries 3080475.
  int64_t p = int64_t(std::llround(outputSamplePhase * double(hz))) % hz;
  numerator = p;
  const int64_t total = p + int64_t(sampleRate) * kMasterClocksPerLine;
  const int n = int(total / hz);
  outputSamplePhase = double(total % hz) / double(hz);
  return n;
}

void AudioOutput::nextYm(YMSampleRing& ring, int& left, int& right) {
  ymSamplePhase += ymSamplesPerOutputSample;
  const int k = int(ymSamplePhase);
  ymSamplePhase -= k;
  int sumL = 0, sumR = 0, taken = 0;
  for (int i = 0; i < k; ++i) {
    YMSample s;
    if (!ring.pop(s)) break;
    filterYm(s, lastYmLeft, lastYmRight);
    sumL += lastYmLeft;
    sumR += lastYmRight;
    ++taken;
  }
  // Divides by the samples actually popped, not by k; when none were due or the ring ran dry, the
  // last filtered sample is held.
  if (taken > 0) {
    left = sumL / taken;
    right = sumR / taken;
  } else {
    left = lastYmLeft;
    right = lastYmRight;
  }
}

void AudioOutput::reserve(int n) {
  const size_t need = size_t(frameAudioSampleCount) + size_t(2 * n);
  if (need > frameAudioBuffer.size()) frameAudioBuffer.resize(std::max(need, frameAudioBuffer.size() * 2), 0);
}

void AudioOutput::emit(int left, int right) {
  int in[2] = {left, right};
  for (int ch = 0; ch < 2; ++ch) {
    int x = in[ch];
    if (analogFiltering) {
      lowPass[ch] += lowPassCoefficient * (double(x) - lowPass[ch]);
      x = int(roundHalfAway(lowPass[ch]));
    }
    // A steady input leaves 0.995 of the previous output, so an offset decays towards zero. The
    // unclamped y is stored, so clipping does not disturb the filter.
    const double y = (double(x) - dcPrevIn[ch]) + kDcPole * dcPrevOut[ch];
    dcPrevIn[ch] = x;
    dcPrevOut[ch] = y;
    const int v = std::clamp(int(y), -32768, 32767);
    if (size_t(frameAudioSampleCount) >= frameAudioBuffer.size()) reserve(1);
    frameAudioBuffer[size_t(frameAudioSampleCount++)] = int16_t(v);
  }
}
