#include "machine/psg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/debug_mode.h"

namespace {

// GENESIS_LOG_PSG_WRITES: every write, so only in the developer mode. Read once.
bool logWritesEnabled() {
  static const bool enabled = zudarodi::debugSwitchOn("GENESIS_LOG_PSG_WRITES");
  return enabled;
}

int clamp16(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767));
}

// (a + b - 1) / b, truncated toward zero, for b > 0; in 32 bits whenever the
// operands fit, which they do at every real rate (a 64-bit division costs
// several times as much and this runs at every output sample).
int64_t ceilDivide(int64_t a, int64_t b) {
  const int64_t numerator = a + b - 1;
  if (numerator >= 0 && numerator <= UINT32_MAX && b <= UINT32_MAX)
    return static_cast<uint32_t>(numerator) / static_cast<uint32_t>(b);
  return numerator / b;
}

// a / b truncated toward zero, in 32 bits when both fit (a box sum and its
// length always do at real rates).
int64_t truncatingDivide(int64_t a, int64_t b) {
  if (a >= INT32_MIN && a <= INT32_MAX && b >= 1 && b <= INT32_MAX)
    return static_cast<int32_t>(a) / static_cast<int32_t>(b);
  return a / b;
}

}  // namespace

// 2 dB per attenuation step; four channels at full volume sum to 32,764.
const std::array<int16_t, 16> PSG::kPsgVolumeTable{8191, 6507, 5168, 4105, 3261, 2590, 2057, 1634,
                                                   1298, 1031, 819,  650,  516,  410,  326,  0};

const std::array<double, PSG::kFilterTaps>& PSG::filterCoefficients() {
  static const std::array<double, kFilterTaps> coefficients = [] {
    std::array<double, kFilterTaps> c{};
    const double pi = std::acos(-1.0);
    double sum = 0.0;
    for (int k = 0; k < kFilterTaps; ++k) {
      const int n = k - 63;
      const double h = n == 0 ? 0.225 : std::sin(0.7068583470577035 * n) / (pi * n);
      const double w = 0.42 - 0.5 * std::cos(2 * pi * k / 126) + 0.08 * std::cos(4 * pi * k / 126);
      c[k] = h * w;
      sum += c[k];
    }
    for (double& v : c) v /= sum;
    return c;
  }();
  return coefficients;
}

void PSG::reset() {
  for (Channel& c : channels) c = Channel{};
  noiseRegister = 0x8000;
  noiseBit = 0;
  latchedRegister = 0;
  tickPhase = 0;
  pendingClocks = 0;
  tickMixSum = 0;
  tickCount = 0;
  boxSum = 0;
  boxLength = 0;
  resamplePhase = 0;
  ringRead = ringWrite = ringCount = 0;
  resetBandLimitedOutput();
}

void PSG::write(uint8_t value) {
  runPending();
  if (logWritesEnabled()) std::fprintf(stderr, "[PSG] %02X\n", value);
  if (value & 0x80) {
    latchedRegister = (value >> 4) & 7;
    Channel& c = channels[(value >> 5) & 3];
    if (value & 0x10) {
      c.attenuation = value & 15;
    } else if (&c != &channels[3]) {
      c.period = static_cast<uint16_t>((c.period & 0x3F0) | (value & 15));
    } else {
      c.period = value & 7;
      noiseRegister = 0x8000;
    }
    return;
  }
  Channel& c = channels[(latchedRegister >> 1) & 3];
  if (latchedRegister & 1) {
    c.attenuation = value & 15;
  } else if (&c != &channels[3]) {
    c.period = static_cast<uint16_t>((c.period & 15) | (value & 0x3F) << 4);
  } else {
    c.period = value & 7;
    noiseRegister = 0x8000;
  }
}

void PSG::runMaster(int mclk) {
  if (mclk <= 0) return;
  if (!exactTicks && silentThroughout()) {
    runSilent(mclk);
    return;
  }
  // The mix only changes at a tick, which returns the new one.
  int mix = currentMix();
  while (mclk > 0) {
    const int step = std::min(mclk, kTickMasterClocks - tickPhase);
    if (outputPathEnabled) feedOutput(mix, step);
    tickPhase += step;
    mclk -= step;
    if (tickPhase >= kTickMasterClocks) {
      tickPhase -= kTickMasterClocks;
      mix = tick();
    }
  }
}

bool PSG::silentThroughout() const {
  for (const Channel& c : channels)
    if (c.attenuation != 15 || c.counter < 0) return false;
  return true;
}

// With every channel at attenuation 15 the mix is 0 whatever the polarities
// and the noise bit, so the output side takes the whole span at once and the
// ticks only move the counters, polarities and noise register: each channel
// jumps from one reload to the next instead of counting down tick by tick.
void PSG::runSilent(int mclk) {
  if (outputPathEnabled) feedSilence(mclk);
  const int64_t total = int64_t{tickPhase} + mclk;
  const int64_t ticks = total / kTickMasterClocks;
  tickPhase = static_cast<int>(total % kTickMasterClocks);
  if (ticks == 0) return;
  for (int i = 0; i < 3; ++i) {
    Channel& c = channels[i];
    if (c.period <= 1) {
      c.polarity = 1;
      continue;
    }
    int64_t left = ticks;
    if (c.counter == 0) {  // the first tick reloads
      c.counter = c.period;
      c.polarity = -c.polarity;
      --left;
    }
    if (left < c.counter) {
      c.counter -= static_cast<int>(left);
      continue;
    }
    left -= c.counter;  // the tick that reaches 0 reloads and flips
    const int64_t flips = 1 + left / c.period;
    c.counter = c.period - static_cast<int>(left % c.period);
    if (flips & 1) c.polarity = -c.polarity;
  }
  // The noise register shifts at every rising edge, so the noise goes from
  // one edge to the next.
  Channel& n = channels[3];
  const int rate = n.period & 3;
  const int reload = rate == 3 ? channels[2].period : 16 << rate;
  int64_t left = ticks;
  while (left > 0) {
    if (n.counter != 0 && left < n.counter) {
      n.counter -= static_cast<int>(left);
      break;
    }
    left -= n.counter == 0 ? 1 : n.counter;
    n.counter = reload;
    n.polarity = -n.polarity;
    if (n.polarity > 0) shiftNoise(n.period);
  }
  tickCount += static_cast<int>(ticks);  // the mix sum adds 0 per tick
}

int PSG::tick() {
  for (int i = 0; i < 3; ++i) {
    Channel& c = channels[i];
    if (c.period <= 1) {
      c.polarity = 1;  // a constant level, not an inaudible ultrasonic tone
    } else if (c.counter == 0 || --c.counter == 0) {
      c.counter = c.period;
      c.polarity = -c.polarity;
    }
  }

  Channel& n = channels[3];
  const int rate = n.period & 3;
  const int reload = rate == 3 ? channels[2].period : 16 << rate;
  if (n.counter == 0 || --n.counter == 0) {
    n.counter = reload;
    n.polarity = -n.polarity;
    if (n.polarity > 0) shiftNoise(n.period);
  }

  const int mix = currentMix();
  tickMixSum += mix;
  ++tickCount;
  return mix;
}

void PSG::feedOutput(int mix, int clocks) {
  if (!resamplerEnabled) {
    boxSum += static_cast<int64_t>(mix) * clocks;
    boxLength += clocks;
    return;
  }
  const int64_t step = static_cast<int64_t>(sampleRate) * (bandLimited ? 4 : 1);
  while (clocks > 0) {
    if (resamplePhase + step * clocks < masterClockHz) {
      // No box average completes in the rest of this span: skip the division.
      boxSum += static_cast<int64_t>(mix) * clocks;
      boxLength += clocks;
      resamplePhase += step * clocks;
      return;
    }
    const int64_t untilSample = std::max<int64_t>(1, ceilDivide(masterClockHz - resamplePhase, step));
    const int take = static_cast<int>(std::min<int64_t>(clocks, untilSample));
    boxSum += static_cast<int64_t>(mix) * take;
    boxLength += take;
    resamplePhase += step * take;
    clocks -= take;
    if (resamplePhase >= masterClockHz) {
      resamplePhase -= masterClockHz;
      const int average = boxLength ? static_cast<int>(truncatingDivide(boxSum, boxLength)) : mix;
      boxSum = 0;
      boxLength = 0;
      emitBoxAverage(average);
    }
  }
}

// A mix of 0 into an empty box: every host sample the span completes is a
// 0, and the box then holds the clocks since the last of them. Worked out
// at once, as feedOutput would take the span sample by sample.
void PSG::feedSilence(int clocks) {
  const int64_t step = static_cast<int64_t>(sampleRate) * (bandLimited ? 4 : 1);
  if (!resamplerEnabled || boxSum != 0 || step >= masterClockHz || resamplePhase < 0 ||
      resamplePhase >= masterClockHz) {
    feedOutput(0, clocks);
    return;
  }
  const int64_t total = resamplePhase + step * clocks;
  const int64_t samples = total / masterClockHz;
  if (samples == 0) {
    boxLength += clocks;
    resamplePhase = total;
    return;
  }
  // The clock on which the last of them completes.
  const int64_t lastAt = ceilDivide(samples * masterClockHz - resamplePhase, step);
  for (int64_t i = 0; i < samples; ++i) emitBoxAverage(0);
  boxLength = clocks - lastAt;
  resamplePhase = total - samples * masterClockHz;
}

void PSG::emitBoxAverage(int average) {
  if (!bandLimited) {
    emit(clamp16(average));
    return;
  }
  filterHistory[filterIndex] = average;
  filterIndex = filterIndex + 1 == kFilterTaps ? 0 : filterIndex + 1;
  if (decimation != 3) {
    ++decimation;
    return;
  }
  decimation = 0;
  emit(clamp16(filteredSample()));
}

long PSG::filteredSample() const {
  // The output is defined as the taps summed one after another, oldest entry
  // (at the write index) first. That chain of dependent additions is slow, so
  // the products are summed in independent lanes instead; the two sums differ
  // by less than a bound set by the magnitude of the products, and whenever
  // no rounding boundary lies within that bound of the fast sum both round to
  // the same integer. Otherwise the chain runs as defined.
  constexpr int kPadded = 128;
  static const std::array<double, kPadded> coef = [] {
    std::array<double, kPadded> c{};
    for (int k = 0; k < kFilterTaps; ++k) c[k] = filterCoefficients()[k];
    return c;
  }();
  alignas(32) int history[kPadded];
  const int older = kFilterTaps - filterIndex;
  std::memcpy(history, &filterHistory[filterIndex], sizeof(int) * older);
  std::memcpy(history + older, &filterHistory[0], sizeof(int) * filterIndex);
  history[kFilterTaps] = 0;

  // Two-double vectors: one register each on both x86-64 and arm64, so the
  // eight accumulators stay in registers.
  typedef double Pair __attribute__((vector_size(16)));
  typedef int64_t PairBits __attribute__((vector_size(16)));
  const PairBits noSign = {INT64_MAX, INT64_MAX};
  Pair sum0{}, sum1{}, sum2{}, sum3{}, size0{}, size1{}, size2{}, size3{};
  typedef double Quad __attribute__((vector_size(32)));
  typedef int32_t IntQuad __attribute__((vector_size(16)));
  Pair lowPair{}, highPair{};
  auto convert = [&](int k) {
    IntQuad x;
    std::memcpy(&x, &history[k], sizeof x);
    const Quad d = __builtin_convertvector(x, Quad);
    lowPair = __builtin_shufflevector(d, d, 0, 1);
    highPair = __builtin_shufflevector(d, d, 2, 3);
  };
  auto times = [&](int k, Pair x) {
    Pair c;
    std::memcpy(&c, &coef[k], sizeof c);
    return c * x;
  };
  auto magnitude = [&](Pair p) { return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(p) & noSign); };
  for (int k = 0; k < kPadded; k += 8) {
    convert(k);
    const Pair p0 = times(k, lowPair), p1 = times(k + 2, highPair);
    convert(k + 4);
    const Pair p2 = times(k + 4, lowPair), p3 = times(k + 6, highPair);
    sum0 += p0;
    sum1 += p1;
    sum2 += p2;
    sum3 += p3;
    size0 += magnitude(p0);
    size1 += magnitude(p1);
    size2 += magnitude(p2);
    size3 += magnitude(p3);
  }
  const Pair sums = (sum0 + sum1) + (sum2 + sum3);
  const Pair sizes = (size0 + size1) + (size2 + size3);
  const double fast = sums[0] + sums[1];
  const double total = sizes[0] + sizes[1];
  // Either order of summing n terms is within (n - 1) * 2^-53 / (1 - (n - 1) * 2^-53)
  // (about 1.4e-14 here) of the exact sum, relative to the sum of magnitudes;
  // the margin is far wider than twice that.
  const double margin = 1e-12 * total + 1e-9;
  const long low = std::lround(fast - margin);
  if (low == std::lround(fast + margin)) return low;

  double acc = 0.0;
  for (int k = 0; k < kFilterTaps; ++k) acc += coef[k] * history[k];
  return std::lround(acc);
}

void PSG::emit(int sample) {
  if (ringCount == kRingSize)
    ringRead = (ringRead + 1) % kRingSize;
  else
    ++ringCount;
  ring[ringWrite] = static_cast<int16_t>(sample);
  ringWrite = (ringWrite + 1) % kRingSize;
}

bool PSG::popOutputSample(int16_t& out) {
  if (ringCount == 0) return false;
  out = ring[ringRead];
  ringRead = (ringRead + 1) % kRingSize;
  --ringCount;
  return true;
}

int PSG::takeOutputSample() {
  runPending();
  if (resamplerEnabled) {
    int16_t s;
    if (popOutputSample(s)) return s;
    return clamp16(currentMix());
  }
  if (boxLength > 0) {
    const int average = static_cast<int>(boxSum / boxLength);
    boxSum = 0;
    boxLength = 0;
    return average;
  }
  return clamp16(currentMix());
}

void PSG::clearOutput() {
  boxSum = 0;
  boxLength = 0;
  resamplePhase = 0;
  ringRead = ringWrite = ringCount = 0;
}

void PSG::setOutputSampleRate(int masterHz, int rate) {
  runPending();
  if (masterHz < 1 || rate < 1) {
    resamplerEnabled = false;
    return;
  }
  masterClockHz = masterHz;
  sampleRate = rate;
  clearOutput();
  resetBandLimitedOutput();
  resamplerEnabled = true;
}

void PSG::setBandLimitedOutput(bool enabled) {
  runPending();
  if (enabled == bandLimited) return;
  bandLimited = enabled;
  clearOutput();
  resetBandLimitedOutput();
}

void PSG::resetBandLimitedOutput() {
  filterHistory.fill(currentMix());
  filterIndex = 0;
  decimation = 0;
}
