// Built with -ffp-contract=off: the filter chain must give the same samples on
// every host, so no multiply-add may be fused.
#include "addons/mars/mars_pwm.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

// Turns 12-bit pulse widths written to two small FIFOs into signed levels and mixes them into host
// samples. A timer tick pops each FIFO into its current pulse, routeOutputs derives both levels
// from pulse, cycle and control, and recordOutput queues a change with its time. mixSample later
// consumes that queue in time order, moving baseLeft, baseRight and baseGate, the state as last
// heard, and filters those levels. Control and cycle writes re-route at once, while FIFO writes
// wait for a tick.
MarsPwm::MarsPwm() {
  reset();
  baseGate = gate;
  recomputeMixFilter();
}

// The gate, collection flag and mix rate survive a reset. Seeding comes last because it reads the
// base levels cleared here.
void MarsPwm::reset() {
  control = 0;
  cycle = 0;
  leftStatus = rightStatus = 0x4000;
  leftFifo.fill(0);
  rightFifo.fill(0);
  leftCount = rightCount = leftReadIndex = rightReadIndex = 0;
  leftPulse = rightPulse = 0;
  leftOutput = rightOutput = 0;
  timerPhase = 0;
  interruptTickCount = 0;
  nowClock = tickClock = 0;
  tickThirds = 0;
  baseLeft = baseRight = 0;
  baseGate = gate;
  transitions.clear();
  seedMixFilterAtOutputLevel();
}

uint16_t MarsPwm::readRegister(uint32_t reg) const {
  switch (reg) {
    case 0: return control;
    case 1: return cycle;
    case 2: return leftStatus;
    case 3: return rightStatus;
    case 4: return leftStatus & rightStatus;  // FULL or EMPTY only when both are
    default: return 0;
  }
}

void MarsPwm::writeRegister(uint32_t reg, uint16_t value) {
  switch (reg) {
    case 0:
      control = value;
      recalculateTimer();
      break;
    case 1:
      cycle = value & 0xFFF;
      recalculateTimer();
      break;
    case 2: pushLeft(value); break;
    case 3: pushRight(value); break;
    case 4: pushMono(value); break;
    default: break;
  }
}

void MarsPwm::push(std::array<uint16_t, 3>& fifo, uint32_t& count, uint32_t& readIndex, uint16_t& status,
                   uint16_t value) {
  value &= 0xFFF;
  // count includes entries already popped, so the unread ones move down first. With readIndex 1, b
  // and c move to slots 0 and 1 and the new value takes slot 2.
  if (count == 3 && readIndex != 0) {
    std::copy(fifo.begin() + readIndex, fifo.end(), fifo.begin());
    count = 3 - readIndex;
    readIndex = 0;
  }
  if (count == 3) {
    // Full: the oldest entry makes room.
    fifo[0] = fifo[1];
    fifo[1] = fifo[2];
    fifo[2] = value;
  } else {
    fifo[count++] = value;
  }
  status = count == 3 ? 0x8000 : 0;
}

bool MarsPwm::pop(std::array<uint16_t, 3>& fifo, uint32_t& count, uint32_t& readIndex, uint16_t& status,
                  uint16_t& pulse) {
  // An empty FIFO leaves the pulse alone, so the last level holds.
  if (readIndex >= count) return false;
  const uint16_t v = fifo[readIndex++];
  // Width 0 stands for 4096, which leaves a pulse of 0 to mean nothing popped since reset.
  pulse = v == 0 ? 4096 : v;
  if (readIndex == count) {
    status = 0x4000;
    count = readIndex = 0;
  } else {
    status = 0;
  }
  return true;
}

void MarsPwm::recalculateTimer() {
  const uint32_t c = cycleValue();
  // The period is zero at cycle 1, so the modulo below must not run.
  if (c <= 1) {
    timerPhase = 0;
    interruptTickCount = 0;
  } else {
    // Keeps a shortened period from releasing a burst of ticks: phase 1000 with cycle 101 (period
    // 700) becomes 300.
    timerPhase %= periodThirds();
  }
  routeOutputs(true);
}

int32_t MarsPwm::channelLevel(uint16_t pulse) const {
  const uint32_t c = cycleValue();
  if (pulse == 0 || c < 2) return 0;
  const uint32_t m = std::min<uint32_t>(c, pulse);
  // Pulse 1 gives -32760 and a pulse of c or more gives 32768; with c = 1047, pulse 524 gives 8 *
  // 4095 - 32760 = 0.
  return 8 * static_cast<int32_t>(8191u * (m - 1) / (c - 1)) - 32760;
}

void MarsPwm::computeOutputs() {
  leftOutput = rightOutput = 0;
  const uint32_t l = control & 3, r = (control >> 2) & 3;
  if ((l == 1 && r == 2) || (l == 2 && r == 1)) return;  // crossed routing is silent
  const int32_t leftLevel = channelLevel(leftPulse), rightLevel = channelLevel(rightPulse);
  // A field of 0 or 3 leaves its side silent; 1 takes the side's own channel, 2 the other one.
  if (l == 1) leftOutput = leftLevel;
  if (l == 2) leftOutput = rightLevel;
  if (r == 1) rightOutput = rightLevel;
  if (r == 2) rightOutput = leftLevel;
}

void MarsPwm::routeOutputs(bool fromWrite) {
  computeOutputs();
  recordOutput(fromWrite);
}

void MarsPwm::recordOutput(bool fromWrite) {
  const int32_t l = leftOutput, r = rightOutput;
  // With no history to keep, the new level becomes the base directly.
  if (!collectOutput || (tickClock == 0 && tickThirds == 0)) {
    transitions.clear();
    baseLeft = l;
    baseRight = r;
    baseGate = gate;
    return;
  }
  if (transitions.empty()
          ? l == baseLeft && r == baseRight && gate == baseGate
          : l == transitions.back().left && r == transitions.back().right && gate == transitions.back().gate)
    return;
  if (transitions.size() >= kMaxTransitions)
    throw std::length_error("PWM output history exceeded its consumer capacity");
  transitions.push_back({tickClock, tickThirds, static_cast<uint8_t>(fromWrite), gate, l, r});
}

// timerPhase and the filter state carry on, but stamps restart at zero, so the sample clocks given
// to mixSample must restart with them.
void MarsPwm::resetOutputTimeline() {
  tickThirds = 0;
  nowClock = tickClock = 0;
  transitions.clear();
  baseLeft = leftOutput;
  baseRight = rightOutput;
  baseGate = gate;
}

void MarsPwm::setOutputCollectionEnabled(bool enabled) {
  if (collectOutput == static_cast<uint8_t>(enabled)) return;
  collectOutput = enabled;
  transitions.clear();
  baseLeft = leftOutput;
  baseRight = rightOutput;
  baseGate = gate;
  seedMixFilterAtOutputLevel();
}

void MarsPwm::setMixSampleRate(uint32_t rate) {
  if (rate == 0 || rate == mixSampleRate) return;
  mixSampleRate = rate;
  recomputeMixFilter();
  // The seeded delay values depend on the coefficients, so this follows the recompute.
  seedMixFilterAtOutputLevel();
}

void MarsPwm::recomputeMixFilter() {
  const double f = mixSampleRate;
  onePoleK = 1.0 - std::exp(-137997.59890158524 / f);  // 2 x pi x 21,963 Hz
  // Keeps the cutoff below half the sample rate: at 22050 Hz it is 9922.5.
  const double fc = std::min(0.45 * f, 10730.0);
  const double w = 2.0 * std::numbers::pi * fc / f;
  const double alpha = std::sin(w) / 1.4832;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  biquadB0 = (1.0 - cw) / 2.0 / a0;
  biquadB2 = biquadB0;
  biquadB1 = (1.0 - cw) / a0;
  biquadA1 = -2.0 * cw / a0;
  biquadA2 = (1.0 - alpha) / a0;
  rcK = 1.0 - std::exp(-1.0 / (f * 1.836e-5));  // RC of 18.36 microseconds
}

void MarsPwm::seedMixFilterAtOutputLevel() {
  auto seed = [this](FilterChannel& c, double level) {
    c.onePoleState = level;
    // Solves the biquad for input and output both equal to level, which its unity gain at DC
    // permits, so a steady level starts without a transient.
    c.biquadZ1 = (1.0 - biquadB0) * level;
    c.biquadZ2 = (biquadB2 - biquadA2) * level;
    c.rcState = level;
  };
  seed(leftFilter, baseLeft);
  seed(rightFilter, baseRight);
}

void MarsPwm::mixSample(int32_t& left, int32_t& right, uint64_t sampleClock, uint32_t remainder,
                        uint32_t denominator) {
  // Levels that held at the sample's instant; a write exactly at the instant
  // is heard from the next sample, a tick at the instant in this one.
  const uint64_t instantThirds = 3ull * remainder;
  while (!transitions.empty()) {
    const OutputTransition& t = transitions.front();
    if (t.clock > sampleClock) break;
    if (t.clock == sampleClock) {
      // Compares thirds / 3 with remainder / denominator by cross-multiplying, without rounding: 1
      // third against 16000 / 48000 gives 48000 on both sides.
      const uint64_t at = static_cast<uint64_t>(t.thirds) * denominator;
      if (at > instantThirds || (at == instantThirds && t.fromWrite)) break;
    }
    baseLeft = t.left;
    baseRight = t.right;
    baseGate = t.gate;
    transitions.pop_front();
  }
  // A closed gate adds nothing and freezes the filter, though due transitions have been consumed.
  if (!baseGate) return;
  auto step = [this](FilterChannel& c, double x) {
    c.onePoleState += onePoleK * (x - c.onePoleState);
    const double u = c.onePoleState;
    const double y = biquadB0 * u + c.biquadZ1;
    // Needs the previous biquadZ2, so it must run before that is updated.
    c.biquadZ1 = c.biquadZ2 + biquadB1 * u - biquadA1 * y;
    c.biquadZ2 = biquadB2 * u - biquadA2 * y;
    c.rcState += rcK * (y - c.rcState);
    return static_cast<int32_t>(std::lround(c.rcState));
  };
  left += step(leftFilter, baseLeft);
  right += step(rightFilter, baseRight);
}
