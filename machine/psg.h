// The console's programmable sound generator (SN76489-style): three square
// wave channels and a noise channel, stepped every 240 master clocks, with an
// output stage that resamples the mix to the host rate.
#pragma once

#include <array>
#include <cstdint>

class PSG {
 public:
  static constexpr int kTickMasterClocks = 240;
  static constexpr int kRingSize = 8192;
  static constexpr int kFilterTaps = 127;
  static constexpr int kMaxPendingClocks = 0x7FFFFFFF;

  struct Channel {
    uint16_t period = 0;       // tone: 10 bits; noise: control (bit 2 white, bits 0-1 rate)
    uint8_t attenuation = 15;  // 15 = silent
    int counter = 0;           // ticks left in the current half period
    int polarity = -1;         // the channel sounds while +1
  };

  static const std::array<int16_t, 16> kPsgVolumeTable;
  // 127-tap windowed-sinc low-pass at 0.45 of the output rate (for the 4x
  // oversampled path), normalised to unity gain at DC.
  static const std::array<double, kFilterTaps>& filterCoefficients();

  PSG() { reset(); }

  void reset();
  // Runs the owed master clocks first so that the byte lands at its time.
  void write(uint8_t value);
  // Owes master clocks to the chip without running them (inline: the sound
  // side calls it at every step of its catch-up).
  void clockMaster(int mclk) {
    if (mclk <= 0) return;
    if (pendingClocks > kMaxPendingClocks - mclk) runPending();
    pendingClocks += mclk;
  }
  void runMaster(int mclk);
  void runPending() {
    const int owed = pendingClocks;
    pendingClocks = 0;
    runMaster(owed);
  }
  int currentMix() const {
    int mix = 0;
    for (int i = 0; i < 3; ++i)
      if (channels[i].polarity > 0) mix += kPsgVolumeTable[channels[i].attenuation];
    if (noiseBit) mix += kPsgVolumeTable[channels[3].attenuation];
    return mix;
  }

  // The band-limited path's output for the current filter history: the taps
  // times the history, oldest entry first, summed in that order and rounded.
  long filteredSample() const;

  void setOutputSampleRate(int masterClockHz, int sampleRate);
  void setBandLimitedOutput(bool enabled);
  void resetBandLimitedOutput();

  // Oldest sample of the output ring; false when it is empty.
  bool popOutputSample(int16_t& out);
  // One host-rate sample for the console's mix: after running the owed
  // clocks, the next resampled sample (with the resampler on) or the box
  // average (with it off, the box is then cleared); the current level,
  // clamped to 16 bits, when neither has anything.
  int takeOutputSample();

  // ---- state ----
  std::array<Channel, 4> channels{};
  uint16_t noiseRegister = 0x8000;
  uint8_t noiseBit = 0;
  uint8_t latchedRegister = 0;  // bits 2-1 channel, bit 0 attenuation select
  int tickPhase = 0;
  int pendingClocks = 0;
  int64_t tickMixSum = 0;  // mix after every tick, for the console
  int tickCount = 0;

  int64_t boxSum = 0;
  int64_t boxLength = 0;
  int64_t resamplePhase = 0;
  int masterClockHz = 0;
  int sampleRate = 0;

  std::array<int16_t, kRingSize> ring{};
  int ringRead = 0, ringWrite = 0, ringCount = 0;

  // Runs every tick one by one even in silence (the tests compare the two).
  bool exactTicks = false;

  bool resamplerEnabled = false;
  bool outputPathEnabled = false;
  bool bandLimited = false;

  std::array<int, kFilterTaps> filterHistory{};
  int filterIndex = 0;
  int decimation = 0;

  // ---- save state: the chip, its output side (resampler and ring) and its
  // band-limited output. The two output lists also read into staged copies
  // with the same field names, applied once the whole load is accepted. ----
  template <class F>
  void visitState(F& f) {
    for (Channel& c : channels) {
      f(c.period), f(c.attenuation);
      f.zero(1);
      f.template as<uint32_t>(c.counter), f(c.polarity);
      f.zero(2);  // pads the record to its 14 bytes
    }
    f(noiseRegister), f(noiseBit);
    // The latch as the chip's own register byte: bits 5-6 channel, bit 4
    // volume; its channel and volume bits follow apart, and a load takes the byte.
    uint8_t latch = static_cast<uint8_t>(0x80 | (latchedRegister & 7) << 4);
    uint8_t channel = (latchedRegister >> 1) & 3, volume = latchedRegister & 1;
    f(latch), f(channel), f(volume);
    if constexpr (F::kReading) latchedRegister = static_cast<uint8_t>((latch >> 4) & 7);
    f.template as<uint32_t>(tickPhase);
    // The mix sum is a running diagnostic total: its low 32 bits are kept.
    f.template as<int32_t>(tickMixSum);
    f.template as<uint32_t>(tickCount);
    if constexpr (F::kReading) pendingClocks = 0;
  }
  template <class F, class Output>
  static void visitOutput(F& f, Output& o) {
    f.template as<uint64_t>(o.boxSum), f.template as<uint32_t>(o.boxLength);
    f.template as<uint64_t>(o.resamplePhase);
    f(o.ring), f(o.ringRead), f(o.ringWrite), f(o.ringCount);
    if constexpr (F::kReading) {
      // An out-of-range ring is dropped rather than refused.
      if (f.ok && (o.ringRead < 0 || o.ringRead >= kRingSize || o.ringWrite < 0 || o.ringWrite >= kRingSize ||
                   o.ringCount < 0 || o.ringCount > kRingSize)) {
        o.ring.fill(0);
        o.ringRead = o.ringWrite = o.ringCount = 0;
      }
    }
  }
  template <class F, class Output>
  static void visitBandLimited(F& f, Output& o) {
    f(o.bandLimited), f(o.masterClockHz), f(o.sampleRate);
    f.refuseUnless(o.masterClockHz >= 0 && o.sampleRate >= 0);
    for (auto& v : o.filterHistory) {
      f(v);
      f.refuseUnless(v >= 0 && v <= 32764);
    }
    f(o.filterIndex), f(o.decimation);
    f.refuseUnless(o.filterIndex >= 0 && o.filterIndex <= 126 && o.decimation >= 0 && o.decimation <= 3);
  }

 private:
  int tick();  // returns the mix after the tick
  // The noise register's shift on a rising edge of the noise channel; bit 2
  // of its period selects white noise (tap on bit 3).
  void shiftNoise(int period) {
    noiseBit = noiseRegister & 1;
    const int tap = (period & 4) ? (noiseRegister >> 3) & 1 : 0;
    noiseRegister = static_cast<uint16_t>((noiseRegister >> 1) | ((noiseRegister ^ tap) & 1) << 15);
  }
  // Every channel at attenuation 15 (the mix is 0 at every tick) with its
  // counter in range.
  bool silentThroughout() const;
  void runSilent(int mclk);
  void feedOutput(int mix, int clocks);
  void feedSilence(int clocks);
  void emitBoxAverage(int average);
  void emit(int sample);
  void clearOutput();
};
