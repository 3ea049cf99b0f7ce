#pragma once
// The 32X PWM sound unit: control and cycle registers, two three-entry pulse
// width FIFOs, the tick that pops them and raises the timer interrupt, and a
// time-stamped record of every output level change that the console's mixer
// reads back per host sample through a fixed filter chain.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <tuple>
#include <type_traits>

class MarsPwm {
 public:
  struct OutputTransition {
    uint64_t clock = 0;
    uint8_t thirds = 0;  // thirds of a master clock after clock
    uint8_t fromWrite = 0;
    uint8_t gate = 0;
    int32_t left = 0;
    int32_t right = 0;
  };
  static constexpr size_t kMaxTransitions = 65536;

  struct FilterChannel {
    double onePoleState = 0;
    double biquadZ1 = 0;
    double biquadZ2 = 0;
    double rcState = 0;
  };

  MarsPwm();

  // Registers and FIFOs.
  uint16_t control = 0;
  uint16_t cycle = 0;
  uint16_t leftStatus = 0x4000;
  uint16_t rightStatus = 0x4000;
  std::array<uint16_t, 3> leftFifo{};
  std::array<uint16_t, 3> rightFifo{};
  uint32_t leftCount = 0;
  uint32_t rightCount = 0;
  uint32_t leftReadIndex = 0;
  uint32_t rightReadIndex = 0;
  uint16_t leftPulse = 0;
  uint16_t rightPulse = 0;
  int32_t leftOutput = 0;
  int32_t rightOutput = 0;
  uint64_t timerPhase = 0;  // thirds of a master clock
  uint32_t interruptTickCount = 0;
  uint32_t masterClockHz = 53693175;

  // Output timeline.
  std::deque<OutputTransition> transitions;
  uint64_t nowClock = 0;
  uint64_t tickClock = 0;
  uint8_t tickThirds = 0;
  int32_t baseLeft = 0;
  int32_t baseRight = 0;
  uint8_t baseGate = 1;
  uint8_t gate = 1;
  uint8_t collectOutput = 1;
  uint32_t mixSampleRate = 48000;

  // Mix filter.
  double onePoleK = 1.0;
  double biquadB0 = 1.0;
  double biquadB1 = 0;
  double biquadB2 = 0;
  double biquadA1 = 0;
  double biquadA2 = 0;
  double rcK = 1.0;
  FilterChannel leftFilter;
  FilterChannel rightFilter;

  void reset();
  uint16_t readRegister(uint32_t reg) const;
  void writeRegister(uint32_t reg, uint16_t value);
  void pushLeft(uint16_t value) { push(leftFifo, leftCount, leftReadIndex, leftStatus, value); }
  void pushRight(uint16_t value) { push(rightFifo, rightCount, rightReadIndex, rightStatus, value); }
  void pushMono(uint16_t value) {
    pushLeft(value);
    pushRight(value);
  }

  // The period in thirds of a master clock: 7 x (cycle - 1), 0 meaning 4,096.
  uint64_t periodThirds() const { return 7ull * (cycleValue() - 1); }
  uint32_t cycleValue() const { return cycle == 0 ? 4096 : cycle; }
  uint32_t interruptInterval() const {
    const uint32_t n = (control >> 8) & 15;
    return n == 0 ? 16 : n;
  }

  // Runs every tick whose time has come; the tick's instant is stamped into
  // tickClock/tickThirds so that its level change is heard exactly there.
  template <class Callback>
  void runPendingPwmTicks(uint64_t period, Callback&& callback);
  template <class Callback>
  void runPwmTick(Callback&& callback);

  void recalculateTimer();
  void routeOutputs(bool fromWrite);
  void recordOutput(bool fromWrite);
  void resetOutputTimeline();
  void setOutputCollectionEnabled(bool enabled);
  void setMixSampleRate(uint32_t rate);
  void recomputeMixFilter();
  void seedMixFilterAtOutputLevel();
  // Adds the PWM's contribution to the host sample at sampleClock +
  // remainder / denominator master clocks.
  void mixSample(int32_t& left, int32_t& right, uint64_t sampleClock, uint32_t remainder,
                 uint32_t denominator);

  int32_t channelLevel(uint16_t pulse) const;
  void computeOutputs();

  // The record of the 32X save state, in its field order (big-endian).
  template <class F>
  void visitState(F& f);

 private:
  // Calls the board's interrupt callback; an empty one (nullptr, a null
  // pointer, an empty std::function) is skipped.
  template <class C>
  static void invokeTickCallback(C& c) {
    using D = std::remove_cvref_t<C>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
      return;
    } else if constexpr (std::is_pointer_v<D> || requires { c.operator bool(); }) {
      if (c) c();
    } else {
      c();
    }
  }
  static void push(std::array<uint16_t, 3>& fifo, uint32_t& count, uint32_t& readIndex, uint16_t& status,
                   uint16_t value);
  static bool pop(std::array<uint16_t, 3>& fifo, uint32_t& count, uint32_t& readIndex, uint16_t& status,
                  uint16_t& pulse);
};

template <class Callback>
void MarsPwm::runPwmTick(Callback&& callback) {
  pop(leftFifo, leftCount, leftReadIndex, leftStatus, leftPulse);
  pop(rightFifo, rightCount, rightReadIndex, rightStatus, rightPulse);
  routeOutputs(false);
  if (++interruptTickCount >= interruptInterval()) {
    // "At or above": a control write may lower the interval below the count.
    interruptTickCount = 0;
    invokeTickCallback(callback);
  }
}

template <class Callback>
void MarsPwm::runPendingPwmTicks(uint64_t period, Callback&& callback) {
  if (period == 0) return;
  while (timerPhase >= period) {
    timerPhase -= period;
    const uint64_t q = timerPhase / 3, r = timerPhase % 3;
    tickClock = nowClock - q - (r != 0 ? 1 : 0);
    tickThirds = static_cast<uint8_t>((3 - r) % 3);
    runPwmTick(callback);
  }
}

template <class F>
void MarsPwm::visitState(F& f) {
  [[maybe_unused]] const auto finite = [](double v) { return v - v == 0; };
  f(control), f(cycle), f(leftStatus), f(rightStatus);
  f(leftFifo), f(rightFifo);
  f.template as<uint8_t>(leftCount), f.template as<uint8_t>(leftReadIndex);
  f.template as<uint8_t>(rightCount), f.template as<uint8_t>(rightReadIndex);
  f(leftPulse), f(rightPulse);
  f(timerPhase);
  f.template as<uint8_t>(interruptTickCount);
  f(leftFilter.onePoleState), f(rightFilter.onePoleState);
  f(leftFilter.biquadZ1), f(leftFilter.biquadZ2), f(rightFilter.biquadZ1), f(rightFilter.biquadZ2);
  f(nowClock), f(baseLeft), f(baseRight), f(baseGate);
  uint32_t n = static_cast<uint32_t>(transitions.size());
  f(n);
  if constexpr (F::kReading) {
    const auto level = [](int32_t v) { return v >= -32768 && v <= 32768; };
    for (uint16_t v : leftFifo) f.refuseUnless(v <= 0x0FFF);
    for (uint16_t v : rightFifo) f.refuseUnless(v <= 0x0FFF);
    f.refuseUnless(leftCount <= 3 && rightCount <= 3 && leftReadIndex <= leftCount &&
                   rightReadIndex <= rightCount && leftPulse <= 4096 && rightPulse <= 4096);
    // The tick loop runs one tick per period while the phase is at least
    // the period: a larger phase is one no run leaves, and could mean 2^61
    // ticks.
    f.refuseUnless(cycle <= 0x0FFF && (cycle == 1 ? timerPhase == 0 : timerPhase < periodThirds()));
    f.refuseUnless(finite(leftFilter.onePoleState) && finite(rightFilter.onePoleState) &&
                   finite(leftFilter.biquadZ1) && finite(leftFilter.biquadZ2) &&
                   finite(rightFilter.biquadZ1) && finite(rightFilter.biquadZ2));
    f.refuseUnless(baseGate <= 1 && n <= kMaxTransitions && level(baseLeft) && level(baseRight));
    transitions.clear();
    const OutputTransition* previous = nullptr;
    for (uint32_t i = 0; i < n && f.ok; ++i) {
      OutputTransition t;
      f(t.clock), f(t.thirds), f(t.fromWrite), f(t.gate), f(t.left), f(t.right);
      f.refuseUnless(t.thirds <= 2 && t.fromWrite <= 1 && t.gate <= 1 && level(t.left) && level(t.right) &&
                     t.clock <= nowClock && (t.thirds == 0 || t.clock < nowClock));
      if (previous)
        f.refuseUnless(std::tie(t.clock, t.thirds, t.fromWrite) >=
                       std::tie(previous->clock, previous->thirds, previous->fromWrite));
      transitions.push_back(t);
      previous = &transitions.back();
    }
  } else {
    for (auto& t : transitions) f(t.clock), f(t.thirds), f(t.fromWrite), f(t.gate), f(t.left), f(t.right);
  }
  f(leftFilter.rcState), f(rightFilter.rcState);
  if constexpr (F::kReading) {
    if (f.ok) {
      // The routed levels are rebuilt; writes from now on are stamped at the
      // saved clock.
      f.refuseUnless(finite(leftFilter.rcState) && finite(rightFilter.rcState));
      computeOutputs();
      gate = transitions.empty() ? baseGate : transitions.back().gate;
      tickClock = nowClock;
      tickThirds = 0;
    }
  }
}
