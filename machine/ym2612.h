// YM2612 FM synthesiser, modelled as the real chip's slot-serial machine: 24
// operator slots per output sample, every slot running a fixed set of
// pipeline stages on different operators, and register writes landing when
// the slot sequence reaches the channel they address.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/debug_event_ring.h"
#include "machine/records/ym_debug_records.h"
#include "machine/ym2612_tables.h"

// One output sample: left in the low half, right in the high half.
struct YMSample {
  uint32_t word = 0;

  template <class F>
  void visitState(F& f) {
    f(word);
  }

  int16_t left() const { return static_cast<int16_t>(word & 0xFFFF); }
  int16_t right() const { return static_cast<int16_t>(word >> 16); }
  static YMSample make(int16_t left, int16_t right) {
    return YMSample{static_cast<uint32_t>(static_cast<uint16_t>(left)) |
                    static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16};
  }
};

class YM2612 {
 public:
  static constexpr int kSlotsPerSample = 24;
  static constexpr int kMasterClocksPerSlot = 42;
  static constexpr int kM68kCyclesPerSlot = 6;
  static constexpr int kBusyCycles = 192;
  static constexpr int kStatusHoldCycles = 1800000;

  // A saved field stored as `Wide`, refused outside [lo, hi].
  template <class Wide, class F, class T>
  static void savedRange(F& f, T& v, Wide lo, Wide hi) {
    Wide w = static_cast<Wide>(v);
    f(w);
    f.refuseUnless(w >= lo && w <= hi);
    if constexpr (F::kReading) v = static_cast<T>(w);
  }
  // An output value as saved: -8192..8160 in steps of 32. Returns what was
  // written or read.
  template <class F>
  static int32_t savedOutput(F& f, int32_t v) {
    f(v);
    f.refuseUnless(v >= -8192 && v <= 8160 && v % 32 == 0);
    return v;
  }

  enum EnvelopeState : uint8_t { EgIdle = 0, EgAttack = 1, EgDecay = 2, EgSustain = 3, EgRelease = 4 };

  // Registers and state of one operator, indexed by its slot
  // (ym2612::slotOf(channel, operator)).
  struct Operator {
    // registers
    uint8_t ar = 0, d1r = 0, d2r = 0, rr = 0, sl = 0, tl = 0, ks = 0, mul = 0, dt = 0, am = 0, ssg = 0;
    // key sampling: register key bit, effective key, key at the previous envelope step
    bool regKey = false, key = false, keyLatch = false;
    bool ssgInvert = false, ssgInvertLatch = false;
    bool phaseResetRequest = false;
    uint8_t egState = EgIdle;
    uint16_t egLevel = 1023;
    uint32_t phase = 0;          // 20-bit accumulator
    uint32_t baseIncrement = 0;  // without LFO, refreshed by updatePhase
    int16_t outPrev = 0, outCur = 0;
    // Derived from the registers when they are written, for the slot stages:
    // DT and MUL as they enter the phase increment's cache key, and the AM
    // shift (8 when AM is off for this operator, which leaves nothing of the
    // 0..126 AM value).
    uint32_t incrementRegKey = 0;
    uint8_t amShift = 8;

    // The saved 40-byte operator record.
    template <class F>
    void visitState(F& f) {
      f(ar), f(d1r), f(d2r), f(rr), f(sl), f(tl), f(ks), f(mul), f(dt), f(am), f(ssg);
      f.refuseUnless(ar <= 31 && d1r <= 31 && d2r <= 31 && rr <= 15 && sl <= 15 && tl <= 127 && ks <= 3 &&
                     mul <= 15 && dt <= 7 && am <= 1 && ssg <= 15);
      f(regKey), f(key), f(ssgInvert), f(ssgInvertLatch), f(phaseResetRequest), f(amShift), f(outPrev);
      f.zero(1);
      savedRange<uint32_t>(f, egState, 0, 4);
      savedRange<uint32_t>(f, egLevel, 0, 1023);
      f(phase), f(baseIncrement), f(keyLatch), f(outCur);
      f.zero(1);
      // Derived from DT and MUL, as the register write computes it.
      if constexpr (F::kReading)
        incrementRegKey = static_cast<uint32_t>(dt) << 22 | static_cast<uint32_t>(mul) << 25;
    }
  };

  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0, keyCode = 0, algorithm = 0, feedback = 0, ams = 0, pms = 0, pan = 0xC0;
    uint8_t panLatch = 0xC0;
    int accumulator = 0;
    int latchedOutput = 0;
    int debugSum = 0;

    // The saved 20-byte channel record.
    template <class F>
    void visitState(F& f) {
      f(fnum), f(block), f(keyCode), f(algorithm), f(feedback), f(ams), f(pms), f(pan), f(panLatch);
      f.refuseUnless(fnum <= 0x7FF && block <= 7 && algorithm <= 7 && feedback <= 7 && ams <= 3 && pms <= 7);
      f(accumulator), f(latchedOutput);
      f.zero(2);
      if constexpr (F::kReading) debugSum = 0;
    }
  };

  // What the stages of one slot hand to the later stages of the same operator.
  struct SlotRecord {
    uint16_t phaseTop = 0;
    uint16_t attPrev = 8191, attCur = 8191;
    uint16_t envPart = 0;  // envelope share of attCur, removed again under test bit 5
    uint32_t increment = 0;
    uint32_t incrementKey = ~0u;  // inputs the increment was computed from
    uint8_t routePrev = 0, routeCur = 0, fbPrev = 0, fbCur = 0, carrier = 0;
    uint8_t rate = 0, sl = 0, ssg = 0;  // sl as the level >> 4 that ends the decay
    // The operator's envelope rate by effective state and its sl, derived
    // from its rate registers and the frequency latch bits 13-7 (block and
    // F-number bits 10-7) they were computed for; kNoLatchNote forces a
    // recompute.
    static constexpr uint8_t kNoLatchNote = 0xFF;
    uint8_t rateLatchNote = kNoLatchNote;
    uint8_t slTarget = 0;
    std::array<uint8_t, 5> rateByState{};

    // The saved 18-byte slot record (the envelope share travels apart).
    template <class F>
    void visitState(F& f) {
      f(phaseTop), f(attPrev), f(attCur);
      savedRange<int32_t>(f, increment, -0x100000, 0x1FFFFF);
      f(routePrev), f(routeCur), f(fbPrev), f(fbCur), f(carrier), f(rate), f(sl), f(ssg);
      f.refuseUnless(phaseTop <= 1023 && attPrev < 8192 && attCur < 8192 && routePrev <= 8 && routeCur <= 8 &&
                     fbPrev <= 7 && fbCur <= 7 && carrier <= 1 && rate <= 63 && sl <= 62 && ssg <= 15);
      // The increment is recomputed when its inputs next differ from this key.
      if constexpr (F::kReading) incrementKey = ~0u, rateLatchNote = kNoLatchNote;
    }
  };

  struct DeferredWrite {
    bool armed = false;
    uint16_t address = 0;  // port in bit 8
    uint8_t value = 0;
  };

  struct Timer {
    uint16_t value = 0;  // NA (10 bits) or NB (8 bits)
    int counter = 0;
    bool overflow = false, reload = false, resetRequest = false, status = false;
    bool load = false, enable = false, prevLoad = false;
    int prescaler = 0;  // timer B only

    // One slot of counting: from the reload value after an overflow or a
    // load edge, else on from the counter, by `step` (0 or 1); an overflow
    // seen a slot ago raises the flag unless a reset was asked in between.
    // `mask` is the counter's width (0x3FF for A, 0xFF for B).
    void count(bool edge, int step, int mask) {
      const bool overflowPrev = overflow;
      const int next = (reload ? value : counter) + step;
      reload = overflowPrev || edge;
      if (resetRequest) {
        status = false;
        resetRequest = false;
      } else if (overflowPrev && enable) {
        status = true;
      }
      overflow = next > mask;
      counter = next & mask;
    }
  };

  struct Lfo {
    bool enabled = false;
    uint8_t frequency = 0;
    int dividerMask = 108;
    int divider = 0;
    uint8_t step = 0;
    uint8_t amValue = 126;
    uint8_t pmStep = 0;
  };

  struct EnvelopeTimer {
    int timer = 0;  // 12 bits plus the carry in bit 12
    uint8_t quotient = 0;
    bool searching = true;
    uint8_t foundBit = 0;
    uint8_t shiftLock = 0;
    uint8_t timerLowLock = 0;
    uint8_t increment = 0;  // computed in the previous slot
    bool incNonZero1 = false, incNonZero2 = false;
  };

  YM2612();

  void reset();

  // CPU side. The Bus forwards the four ports here.
  void writeAddress(uint8_t value, int port) {
    pendingWrites |= 1;
    accessPort = static_cast<uint8_t>(port & 1);
    accessByte = value;
  }
  void writeData(uint8_t value, int port);
  uint8_t readStatus(int offset);

  // What readStatus answers some slots from now with no write in between,
  // worked out on a copy of the fields it depends on (the Z80's run-ahead
  // reads the status this way and the console makes the real read when its
  // clock gets there). Starting fails under the test bits or while a write
  // is still in the pipeline.
  struct StatusAhead {
    Timer timerA{}, timerB{};
    int busyCounter = 0, holdCounter = 0;
    bool busyBit = false;
    uint8_t held = 0, slot = 0;
  };
  bool startStatusAhead(StatusAhead& s) const;
  static void clockStatusAhead(StatusAhead& s, int slots);
  static uint8_t readStatusAhead(StatusAhead& s, int offset);

  // Applies one register write at once (write pipeline, state restore).
  void writeRegister(int reg, uint8_t value, int port);
  void updatePhase(int channel);

  // Advances 1..24 slots; returns true when a sample completed (it is then in
  // `out`). Fewer than one slot does nothing.
  bool clockSlots(int slots, YMSample& out);

  void setDebugAccessTrackingEnabled(bool enabled);

  // Runs every slot through the full stages, as if writes were pending: the
  // reference the faster paths are compared with. Not part of the state.
  bool exactSlots = false;

  // ---- state (read directly by the console, save states and the debugger) ----
  std::array<Operator, 24> ops{};
  std::array<Channel, 6> channels{};
  std::array<SlotRecord, 24> records{};

  // channel-3 special frequencies of S1, S2, S3
  std::array<uint16_t, 3> ch3Fnum{};
  std::array<uint8_t, 3> ch3Block{};
  std::array<uint8_t, 3> ch3KeyCode{};
  bool ch3Special = false;
  bool csmMode = false;
  bool csmTrigger = false;
  std::array<bool, 4> csmKeyLatch{};
  std::array<uint8_t, 4> csmTl{};
  uint8_t latchA4 = 0, latchAC = 0;

  // write pipeline
  uint16_t addressRegister = 0;  // port in bit 8
  uint8_t slot = 0;
  uint8_t pendingWrites = 0;  // bit 0 address, bit 1 data
  uint8_t previousPendingWrites = 0;
  bool dataEnable = false;
  uint8_t accessPort = 0;
  uint8_t accessByte = 0;
  uint8_t writeSlot = 0;  // slot of the last processed CPU write
  DeferredWrite deferred{};

  // key register 0x28
  uint8_t keyBits = 0;      // S1..S4 in bits 0..3
  uint8_t keyTarget = 255;  // channel, 255 none
  int keyCountdown = 0;

  Timer timerA{}, timerB{};
  uint8_t reg27 = 0;
  Lfo lfo{};
  EnvelopeTimer eg{};

  // DAC
  uint8_t dacData = 0x80;
  bool dacEnabled = false;
  int dacValue = 0;

  uint8_t test21 = 0, test2C = 0;

  // status
  int busyCounter = 0;  // 68000 cycles
  bool busyBit = false;
  uint8_t heldStatus = 0;
  int statusHoldCounter = 0;
  // The held status byte lapses once its hold has counted down.
  void releaseHeldStatus(int cycles) {
    if (statusHoldCounter <= 0) return;
    statusHoldCounter -= cycles;
    if (statusHoldCounter <= 0) {
      statusHoldCounter = 0;
      heldStatus = 0;
    }
  }

  // test reads
  uint16_t testShiftA = 0, testShiftB = 0;

  // mixing
  int groupValue = 0;
  int leftSum = 0, rightSum = 0;
  int currentOutput = 0;
  uint16_t freqLatch = 0;

  // debug tracking; the stabilization window and the access time are set by
  // the host or debugger
  bool debugTracking = false;
  bool statusPolled = false;
  bool stabilizationWindowActive = false;
  int64_t stabilizationWindowStart = 0;
  int64_t accessTime = 0;
  YMAccessFaultLog faultLog{};

  // ---- save state: two lists, the registers and the per-slot timing, which
  // the stream keeps apart. Values derived from registers are rebuilt. ----
  template <class F>
  void visitState(F& f) {
    for (int c = 0; c < 6; ++c) {
      for (int o = 0; o < 4; ++o) f(ops[ym2612::slotOf(c, o)]);
      f(channels[c]);
    }
    f(test21);
    savedRange<int32_t>(f, groupValue, -8192, 8191);
    int16_t spare = 0;
    savedRange<int16_t>(f, spare, -256, 255);
    savedRange<uint16_t>(f, testShiftA, 0, 1023);
    savedRange<uint16_t>(f, testShiftB, 0, 1023);
    f(statusPolled), f(stabilizationWindowActive);
    f(eg.increment), f(eg.foundBit), f(eg.shiftLock), f(eg.timerLowLock);
    const uint8_t inc = eg.increment;
    f.refuseUnless((inc == 0 || inc == 1 || inc == 2 || inc == 4 || inc == 8) && eg.foundBit <= 11 &&
                   eg.shiftLock <= 12 && eg.timerLowLock <= 3);
    f(eg.searching), f(eg.incNonZero1), f(eg.incNonZero2), f(csmTrigger), f(busyBit);
    f(freqLatch), f(addressRegister), f(lfo.frequency), f(lfo.enabled), f(dacData), f(dacEnabled);
    f.refuseUnless(freqLatch <= 16383 && addressRegister <= 511 && lfo.frequency <= 7);
    f(timerA.value), f.template as<uint8_t>(timerB.value), f(reg27);
    for (Timer* t : {&timerA, &timerB}) {
      uint8_t flags = uint8_t(t->overflow | t->reload << 1 | t->resetRequest << 2 | t->status << 3 |
                              t->load << 4 | t->enable << 5 | t->prevLoad << 6);
      f(flags);
      f.refuseUnless(flags <= 127);
      if constexpr (F::kReading) {
        t->overflow = flags & 1, t->reload = flags >> 1 & 1, t->resetRequest = flags >> 2 & 1;
        t->status = flags >> 3 & 1, t->load = flags >> 4 & 1, t->enable = flags >> 5 & 1;
        t->prevLoad = flags >> 6 & 1;
      }
    }
    f.template as<uint32_t>(timerA.counter);
    savedRange<uint32_t>(f, timerB.counter, 0, 255);
    savedRange<uint32_t>(f, timerB.prescaler, 0, 15);
    savedRange<uint32_t>(f, busyCounter, 0, 0x7FFFFFFF);
    f(deferred.armed), f(heldStatus);
    savedRange<uint32_t>(f, statusHoldCounter, 0, 0x7FFFFFFF);
    savedRange<uint32_t>(f, eg.timer, 0, 4096);
    f(eg.quotient), f(ch3Special), f(csmMode);
    f.refuseUnless(eg.quotient <= 2);
    f(ch3Fnum), f(ch3Block), f(ch3KeyCode);
    for (int i = 0; i < 3; ++i) f.refuseUnless(ch3Fnum[i] <= 0x7FF && ch3Block[i] <= 7);
    f(latchA4), f(latchAC);
    savedRange<uint32_t>(f, lfo.step, 0, 127);
    savedRange<uint8_t>(f, lfo.divider, 0, 127);
    f.template as<uint32_t>(lfo.dividerMask);
    f(lfo.amValue), f(lfo.pmStep), f(test2C);
    f.refuseUnless(lfo.amValue <= 126 && lfo.pmStep <= 31);
    // Checks that tie fields together.
    if constexpr (F::kReading) {
      if (f.ok)
        f.refuseUnless(timerA.value <= 1023 && timerA.counter >= 0 && timerA.counter <= 1023 &&
                       csmMode == ((reg27 & 0xC0) == 0x80) &&
                       lfo.dividerMask == ym2612::lfo_divider_masks[lfo.frequency]);
    }
  }

  template <class F>
  void visitSlotTiming(F& f) {
    f(slot), f(pendingWrites), f(accessPort), f(accessByte), f(previousPendingWrites), f(dataEnable);
    f(writeSlot), f(deferred.address), f(deferred.value);
    f.refuseUnless(slot <= 23 && pendingWrites <= 3 && accessPort <= 1 && previousPendingWrites <= 3 &&
                   deferred.address <= 511);
    // The envelope share of each slot's attenuation, as two 24-byte tables.
    uint8_t envLow[24], envHigh[24];
    for (int i = 0; i < 24; ++i)
      envLow[i] = uint8_t(records[i].envPart), envHigh[i] = uint8_t(records[i].envPart >> 8);
    f(envLow), f(envHigh);
    if constexpr (F::kReading) {
      for (int i = 0; i < 24; ++i) records[i].envPart = uint16_t(envLow[i] | envHigh[i] << 8);
    }
    bool keys[4];
    for (int i = 0; i < 4; ++i) keys[i] = keyBits >> i & 1;
    f(keys);
    if constexpr (F::kReading) keyBits = uint8_t(keys[0] | keys[1] << 1 | keys[2] << 2 | keys[3] << 3);
    f(keyTarget);
    f.refuseUnless(keyTarget <= 5 || keyTarget == 255);
    f(csmKeyLatch), f(csmTl);
    for (uint8_t t : csmTl) f.refuseUnless(t <= 127);
    bool unused[5] = {};
    f(unused);
    f.zero(24 + 96 + 24);
    for (int c = 0; c < 6; ++c) savedOutput(f, 0);
    savedOutput(f, dacValue);
    for (Channel& c : channels) f(c.pan);
    savedRange<int32_t>(f, currentOutput, -32768, 32768);
    savedRange<int32_t>(f, keyCountdown, 0, 32768);
    for (int i = 0; i < 4; ++i) {
      int32_t unusedSum = 0;
      savedRange<int32_t>(f, unusedSum, -32768, 32768);
    }
    savedRange<int32_t>(f, leftSum, -196608, 196608);
    savedRange<int32_t>(f, rightSum, -196608, 196608);
    uint16_t spare = 0;
    f(spare);
    f.refuseUnless(spare == 0);
    for (int c = 0; c < 6; ++c)
      for (int o = 0; o < 4; ++o) f(records[ym2612::slotOf(c, o)]);
    for (int i = 0; i < 7; ++i) {
      bool valid = false;
      f(valid);
      const int32_t v = savedOutput(f, 0);
      f.refuseUnless(valid || v == 0);
    }
    if constexpr (F::kReading) dacValue = ((dacData * 2 | ((test2C >> 3) & 1)) - 256) * 32;
  }

 private:
  // How a call runs its slots: every check (writes pending or test bits
  // set), without the write pipeline and test bits, like that with some
  // operators or channels silent (see operatorIsSilent, channelIsSilent), or
  // with the whole chip silent (see chipIsSilent).
  // PipelinedSilentSlots: silent, but with the write pipeline's stage (and
  // the LFO divider's of every slot, as the generic slots run it): a write
  // to a silent chip takes one slot a call through it.
  // A silent chip whose phase increments are all computed from inputs that
  // cannot change (see incrementsSteady), with the DAC off and the group
  // value 0, runs only the stages that move anything (runSteadySlots).
  enum SlotMode : int {
    GenericSlots = 0,
    PlainSlots = 1,
    QuietSlots = 2,
    SilentSlots = 3,
    PipelinedSilentSlots = 4
  };
  // left: the call's slots from this one on (1 at its last).
  template <int W, int kMode>
  void stepSlot(uint32_t quietOps, uint8_t quietChannels, int left);
  template <int kMode>
  bool runSlots(int n, YMSample& out);
  bool runSteadySlots(int n, YMSample& out);
  template <int W>
  void steadySlot(int left);
  // Stage pieces shared by the slots and runSteadySlots: the envelope
  // timer's moves at slots 1 and 13, the envelope increment from a slot's
  // record, and the timers' stage of any slot with the test bits clear.
  void envelopeTimerSlot1();
  void envelopeTimerSlot13();
  void envelopeIncrement(const SlotRecord& r);
  void timerSlot(int w);
  template <int W>
  void settleLfoDivider(uint8_t test21);
  bool chipIsSilent() const;
  bool incrementsSteady() const;
  // The block and F-number a slot of operator `op` in channel `ch` latches:
  // channel 3's own per operator in its special mode.
  uint16_t freqLatchOf(int ch, int op) const {
    if (ch == 2 && op != 3 && ch3Special) [[unlikely]]
      return static_cast<uint16_t>(ch3Block[op] << 11 | ch3Fnum[op]);
    const Channel& c = channels[ch];
    return static_cast<uint16_t>(c.block << 11 | c.fnum);
  }
  // What a slot's phase increment is made of: the latched frequency, the PM
  // step and sensitivity (with PMS on) and the operator's DT and MUL.
  uint32_t incrementKeyOf(uint32_t latch, const Channel& c, const Operator& o) const {
    return latch | (c.pms ? (lfo.pmStep << 14 | c.pms << 19) : 0) | o.incrementRegKey;
  }
  bool operatorIsSilent(int w) const;
  bool channelIsSilent(int channel) const;
  void processWritePipeline(int w);
  void envelopeStep(Operator& o, const SlotRecord& r, int csm, int inc);
  void finishSample(YMSample& out);
  void recomputeDac();
  void recomputeAmShifts(int channel);
  void logFault(YMAccessFaultKind kind, uint8_t value, int port, int cyclesSinceLift, int busyCycles);
  uint32_t phaseIncrement(const Operator& o, int fnum, int block, int keyCode, int lfoOffset) const;

  struct Blank {};
  explicit YM2612(Blank) {}

  // A timer reloading, overflowing or being reset: it must be evaluated at
  // every slot until that settles. Recomputed at the start of every call.
  bool timerWorkPending() const {
    return timerA.reload | timerA.overflow | timerA.resetRequest | timerB.reload | timerB.overflow |
           timerB.resetRequest;
  }
  bool timersBusy = false;

  // Set once chipIsSilent has held at the start of a call: every operator
  // keyed off at full attenuation and every value the silent slots leave
  // alone already what the full stages would store again. `ops` (by slot)
  // and `channels` hold the same for single operators (operatorIsSilent) and
  // whole channels (channelIsSilent), which quiet slots use. Only a register
  // write can end any of them, so writeRegister clears those of the channels
  // it can touch; a copy (a save-state load goes through one) and reset
  // start without them.
  // `incrementsSteady` holds what incrementsSteady() found; a write to the
  // LFO or to any channel (its frequency, PMS, DT and MUL among them) drops it.
  struct SilenceProof {
    bool valid = false;
    bool incrementsSteady = false;
    uint8_t channels = 0;
    uint32_t ops = 0;
    uint8_t nextChannel = 0;  // the channel the next check looks at
    SilenceProof() = default;
    SilenceProof(const SilenceProof&) {}
    SilenceProof& operator=(const SilenceProof&) {
      valid = false;
      incrementsSteady = false;
      channels = 0;
      ops = 0;
      return *this;
    }
    void forgetChannel(int channel) {
      incrementsSteady = false;
      if (channel < 6) {
        channels = static_cast<uint8_t>(channels & ~(1u << channel));
        ops &= ~(0x041041u << channel);
      }
    }
  };
  SilenceProof silence;

  bool dumpChannels = false;
};
