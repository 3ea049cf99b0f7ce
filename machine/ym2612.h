// YM2612 FM synthesiser, modelled as the real chip's slot-serial machine: 24
// operator slots per output sample, every slot running a fixed set of
// pipeline stages on different operators, and register writes landing when
// the slot sequence reaches the channel they address.
#pragma once

#include <array>
#include <cstdint>

// One output sample: left in the low half, right in the high half.
struct YMSample {
  uint32_t word = 0;

  int16_t left() const { return static_cast<int16_t>(word & 0xFFFF); }
  int16_t right() const { return static_cast<int16_t>(word >> 16); }
  static YMSample make(int16_t left, int16_t right) {
    return YMSample{static_cast<uint32_t>(static_cast<uint16_t>(left)) |
                    static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16};
  }
};

// A write the chip could not have taken: made while busy without polling the
// status first, or inside a stabilization window set by the host.
struct YMAccessFault {
  enum Kind : int { Stabilization = 0, BusyNoPoll = 1 };
  int kind = Stabilization;
  uint16_t reg = 0;  // 9-bit address register at the write
  uint8_t value = 0;
  int port = 0;
  int64_t time = 0;                 // current access time (master clocks)
  int cyclesSinceWindowStart = -1;  // 68000 cycles, -1 for busy faults
  int busyCyclesRemaining = 0;      // 0 for stabilization faults
};

struct YMAccessFaultLog {
  static constexpr int kEntries = 64;
  std::array<YMAccessFault, kEntries> entries{};
  int writeIndex = 0;
  uint64_t total = 0;

  void clear() {
    entries.fill(YMAccessFault{});
    writeIndex = 0;
    total = 0;
  }
};

class YM2612 {
 public:
  static constexpr int kSlotsPerSample = 24;
  static constexpr int kMasterClocksPerSlot = 42;
  static constexpr int kM68kCyclesPerSlot = 6;
  static constexpr int kBusyCycles = 192;
  static constexpr int kStatusHoldCycles = 1800000;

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
  };

  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0, keyCode = 0, algorithm = 0, feedback = 0, ams = 0, pms = 0, pan = 0xC0;
    uint8_t panLatch = 0xC0;
    int accumulator = 0;
    int latchedOutput = 0;
    int debugSum = 0;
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

  // Applies one register write at once (write pipeline, state restore).
  void writeRegister(int reg, uint8_t value, int port);
  void updatePhase(int channel);

  // Advances 1..24 slots; returns true when a sample completed (it is then in
  // `out`). Fewer than one slot does nothing.
  bool clockSlots(int slots, YMSample& out);

  void setDebugAccessTrackingEnabled(bool enabled);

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

 private:
  // How a call runs its slots: every check (writes pending or test bits
  // set), without the write pipeline and test bits, like that with some
  // channels silent (see channelIsSilent), or with the whole chip silent
  // (see chipIsSilent).
  enum SlotMode : int { GenericSlots = 0, PlainSlots = 1, QuietSlots = 2, SilentSlots = 3 };
  template <int W, int kMode>
  void stepSlot();
  template <int kMode>
  bool runSlots(int n, YMSample& out);
  bool chipIsSilent() const;
  bool channelIsSilent(int channel) const;
  void processWritePipeline(int w);
  void envelopeStep(Operator& o, const SlotRecord& r, int csm, int inc);
  void finishSample(YMSample& out);
  void recomputeDac();
  void recomputeAmShifts(int channel);
  void logFault(int kind, uint8_t value, int port, int cyclesSinceStart, int busyRemaining);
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
  // alone already what the full stages would store again. `channels` holds
  // the same for single channels (channelIsSilent), which quiet slots use.
  // Only a register write can end either, so writeRegister clears them; a
  // copy (a save-state load goes through one) and reset start without them.
  struct SilenceProof {
    bool valid = false;
    uint8_t channels = 0;
    SilenceProof() = default;
    SilenceProof(const SilenceProof&) {}
    SilenceProof& operator=(const SilenceProof&) {
      valid = false;
      channels = 0;
      return *this;
    }
  };
  SilenceProof silence;

  bool dumpChannels = false;
};
