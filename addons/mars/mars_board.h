#pragma once
// The 32X adapter as one board: both SH-2 processors with their hosts, the
// SDRAM, the boot ROMs and the 68000 vector ROM, the register file shared by
// the 68000 and the SH-2s, the board's interrupt sources, the 32X video chip
// and the PWM unit. The console reaches it as cartridge-slot hardware (the
// 68000 side) and as clocked hardware (the SH-2s run up to a master clock).
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "addons/mars/mars_pwm.h"
#include "addons/mars/mars_sh7604.h"
#include "addons/mars/mars_vdp.h"
#include "cpu/sh2.h"
#include "media/cartridge_hardware.h"

inline constexpr uint32_t kMarsSdramBytes = 262144;
inline constexpr uint32_t kMarsBootRomBytes = 16384;
inline constexpr uint32_t kMarsNtscMasterClockHz = 53693175;
inline constexpr uint32_t kMarsPalMasterClockHz = 53203424;
// Longest stretch of cycles one batch or one scheduler step grants a core.
inline constexpr uint64_t kMarsBatchCap = 227;
inline constexpr size_t kMaxTimedPwmWrites = 80;
// Most cycles of credit a saved board may carry into its next grant.
inline constexpr uint64_t kMaxSavedSh2Credit = 1048576;

struct MarsStateStaging;

class ThirtyTwoXHardware final : public CartridgeHardware, public ClockedHardware {
 public:
  // The two SH-2 cores; the board's per-core arrays are indexed by it.
  enum CoreId : uint8_t { kMaster = 0, kSlave = 1 };
  static constexpr CoreId otherCore(CoreId k) { return k == kMaster ? kSlave : kMaster; }
  // The decode of a 68000 address.
  enum class Region : uint8_t {
    none = 0,
    marsId = 1,
    systemRegisters = 2,
    vectorOverlay = 3,
    frameBufferWindow = 4,
    overwriteWindow = 5,
    paletteWindow = 6,
    romWindow = 7,
    bankedRomWindow = 8,
  };
  enum class SystemRegisterReadKind : uint8_t { ordinary = 0, peek = 1, readForModify = 2 };
  enum class Sh2WaitReason : uint8_t { none = 0, commPoll = 1, cartridgeRom = 2 };
  // Last user of the cartridge ROM bus.
  enum BusOwner : uint8_t {
    busNone = 0,
    busM68k = 1,
    busMasterSh2 = 2,
    busSlaveSh2 = 3,
    busVdpDma = 4,
    busZ80 = 5
  };

  // The spin-poll detector of one core.
  struct Sh2CommPollDetectState {
    uint32_t pollAddress = 0;
    uint32_t pollPc = 0;
    uint32_t pollRepeats = 0;
    uint64_t pollTime = 0;
  };

  // A 32X video register or palette write waiting for its clock, or (with
  // clearWakeup) the time an interrupt clear comes due.
  struct TimedMarsVdpWrite {
    uint16_t target = 0;  // register 0-5, or palette byte address
    uint16_t value = 0;
    bool byteWrite = false;
    bool lowByte = false;
    bool palette = false;
    bool clearWakeup = false;
    CoreId core = kMaster;
    uint64_t clock = 0;
  };
  // A PWM register write made inside a batch, applied at its clock.
  struct TimedPwmWrite {
    uint16_t kind = 0;  // (offset - $30) / 2
    uint16_t value = 0;
    uint64_t clock = 0;
    CoreId core = kMaster;
  };
  // An interrupt-clear write waiting for the clock it takes effect at: the
  // exact time in thirds is 3 x (clock - 1) + phase, or 3 x clock when
  // phase is 0.
  struct PendingSh2ExternalClear {
    uint32_t offset = 0;  // $14 VRES, $16 V, $18 H, $1A CMD, $1C PWM
    uint8_t level = 0;
    uint8_t source = 0;
    uint64_t clock = 0;
    uint8_t phase = 0;
    bool active = false;
    bool blocked = false;  // waits for its core to run one more instruction
    uint64_t exactThirds() const { return phase != 0 ? 3 * (clock - 1) + phase : 3 * clock; }
  };
  static constexpr uint8_t kMaxQueuedClears = 8;
  // The open scheduler segment.
  struct Segment {
    bool active = false;
    uint64_t startClock = 0;
    uint64_t endClock = 0;
    uint64_t startRemainder = 0;
    std::array<uint64_t, 2> cyclesRun{};
    uint64_t sliceTarget = 0;
    bool dmaServiceActive = false;
    uint64_t dmaServiceCycle = 0;
    std::array<uint64_t, 2> sliceBase{};
  };

  // The SH-2's view of the board, one per core.
  class Sh2BoardHost final : public zudarodi::Sh2Host {
   public:
    // The core runs decoded words of confirmed cache lines without fetching
    // them again; the cache moves a set's code epoch whenever its lookup memo
    // or the bytes of its lines change (codeLineChanged).
    Sh2BoardHost(ThirtyTwoXHardware* owner, CoreId id, Sh7604OnChip* units)
        : board(owner),
          id(id),
          onChip(units),
          cacheData(units->cacheData.data()),
          cacheMemo(&units->cacheMemo) {
      reusesDecodedFetches = true;
    }
    ~Sh2BoardHost() override {}
    uint8_t readMemory8(uint32_t address) override;
    uint8_t readMemory8ForTas(uint32_t address) override;
    uint16_t readMemory16(uint32_t address) override;
    uint32_t readMemory32(uint32_t address) override;
    void writeMemory8(uint32_t address, uint8_t value) override;
    void writeMemory16(uint32_t address, uint16_t value) override;
    void writeMemory32(uint32_t address, uint32_t value) override;
    uint16_t fetchInstruction16(uint32_t address) override;
    bool canReuseIdleLoopFetch(uint32_t address) const override;
    bool idleLoopPassRepeats(uint32_t address) const override;
    bool canReuseCachedPollByte(uint32_t address, uint8_t value) const override;
    uint16_t peekInstruction16(uint32_t address) override;
    uint8_t prefetchedFetchWait(uint32_t address, uint16_t opcode) const override;
    uint32_t alikePollReads(const PollReads& reads, uint16_t& value, uint32_t& wait,
                            bool& endsInLoad) override;
    void takePollReads(const PollReads& reads, uint32_t n) override;

    ThirtyTwoXHardware* board = nullptr;
    CoreId id = kMaster;
    Sh7604OnChip* onChip = nullptr;
    uint8_t* cacheData = nullptr;
    Sh7604CacheMemo* cacheMemo = nullptr;
  };

  explicit ThirtyTwoXHardware(const std::vector<uint8_t>& cartridgeImage);
  ~ThirtyTwoXHardware() override;
  ThirtyTwoXHardware(const ThirtyTwoXHardware&) = delete;
  ThirtyTwoXHardware& operator=(const ThirtyTwoXHardware&) = delete;
  ThirtyTwoXHardware(ThirtyTwoXHardware&&) = delete;
  ThirtyTwoXHardware& operator=(ThirtyTwoXHardware&&) = delete;

  // CartridgeHardware.
  bool claimsAddress(uint32_t address) const override;
  bool occupiesExpansionPort() const override { return true; }
  bool requiresM68KReadSync(uint32_t address) const override;
  void reset() override;
  bool read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) override;
  bool read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) override;
  bool write8(uint32_t address, uint8_t value, const HardwareAccessContext& context) override;
  bool write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) override;
  int32_t takeM68KWaitCycles() override;
  uint8_t debugPeek8(uint32_t address) const override;
  uint16_t debugPeek16(uint32_t address) const override;
  // A 68000 read of the ROM windows ($880000-$9FFFFF) as the access slots
  // answer it unsynchronised (the console's 68000 beside the board alone):
  // false when they would not answer it as ROM (ADEN clear). For the
  // console's direct window, which reaches it through a plain pointer.
  static bool readRomWindowDirect(const CartridgeHardware* board, uint32_t address, bool word, uint16_t& out);

  // ClockedHardware.
  void setMasterClockFrequencyHz(uint32_t hz) override;
  void advanceToMasterClock(uint64_t masterClock) override;
  void setFast32x(bool on) override { fast32x = on; }

  // Scheduler.
  void recheckDreq();
  bool running() const { return adapterEnabled && sh2ResetReleased; }
  bool parked(CoreId k) const { return waitReason[k] != Sh2WaitReason::none; }
  // Cycles an idle core may be skipped by, 0 for none; sets the cores skipped.
  uint64_t idleSkipCycles(uint64_t remaining, uint64_t cycles, bool& skipMaster, bool& skipSlave,
                          bool& countedLoop);
  // How many of the n steps from cycle position `at` end at a clock the PWM
  // timer reaches without a tick (the steps stop before its next tick): n,
  // or fewer, 0 when the first step's clock ticks.
  uint64_t stepsBeforePwmTick(uint64_t at, uint64_t n) const {
    const uint64_t last = pwmTickPosition();
    return last <= at ? 0 : std::min(n, last - at);
  }
  // The cycle position of the open segment up to which steps end before the
  // PWM timer's next tick; all ones when the segment ends first.
  uint64_t pwmTickPosition() const {
    if (!pwmTimerRunning()) return ~uint64_t{0};
    // The first clock the timer ticks by (pwmTicksBy).
    const uint64_t period = pwm.periodThirds(), phase = pwm.timerPhase;
    const uint64_t tick = pwmClock + (period > phase ? (period - phase + 2) / 3 : 1);
    if (segment.endClock < tick) return ~uint64_t{0};
    if (segment.startClock >= tick) return 0;
    // clockAt(p) < tick while 7p - startRemainder <= 3 x (tick - 1 - startClock).
    return (3 * (tick - 1 - segment.startClock) + segment.startRemainder) / 7;
  }

  // Credit slices.
  uint8_t runSh2CreditSlice(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep);
  uint64_t currentSh2CompletionMasterClock(CoreId k, uint64_t extraCycles) const;
  // A core that parked with credit left: the credit's time passes on its
  // timers, which may release it to run the rest.
  void spendParkedCredit(CoreId k);

  // Deferred 32X video writes.
  void flushPendingMarsVdpWritesThrough(uint64_t clock);
  void clearSh2VdpPollWaits();

  // PWM stepping and timed PWM writes.
  void stepPwmTo(uint64_t until) { advancePwmThroughSegment(pwmClock, until); }

  // Board.
  void applyBootRoms(const std::array<uint8_t, kMarsBootRomBytes>& master,
                     const std::array<uint8_t, kMarsBootRomBytes>& slave);
  void applyGenesisVectorRom(const std::array<uint8_t, 256>& image);
  void copyBootRomsFrom(const ThirtyTwoXHardware& other);
  void resetSh7604Core(CoreId k, bool powerOn);
  // Run after every instruction of a slice step: inline.
  void refreshSh2ExternalExecutionBlocked(CoreId k) {
    bool blocked = !adapterEnabled || !sh2ResetReleased;
    if (!blocked) blocked = waitReason[k] != Sh2WaitReason::none;
    if (!blocked) blocked = peripheralHold[k] || timedPwmWritePending[k];
    if (!blocked) blocked = stagedVdpWritePending[k] || clearYieldClock[k] != 0;
    Sh2BoardHost& h = host(k);
    h.stopBatch = blocked || batchStopRequest[k];
    h.stopAfterNextInstruction = false;
    ++idleViewChanges[k];
  }
  zudarodi::Sh2Core& core(CoreId k) { return k == kMaster ? masterCore : slaveCore; }
  Sh2BoardHost& host(CoreId k) { return k == kMaster ? masterHost : slaveHost; }
  const zudarodi::Sh2Core& core(CoreId k) const { return k == kMaster ? masterCore : slaveCore; }
  const Sh2BoardHost& host(CoreId k) const { return k == kMaster ? masterHost : slaveHost; }

  // SH-2 memory map.
  uint8_t readSh2ByteInternal(uint32_t a, CoreId k, bool cpuAccess, uint32_t* cycles);
  uint16_t readSh2WordInternal(uint32_t a, CoreId k, bool cpuAccess, uint32_t* cycles);
  uint32_t readSh2LongInternal(uint32_t a, CoreId k);
  void writeSh2ByteInternal(uint32_t a, uint8_t value, CoreId k, bool cpuAccess, uint32_t* cycles);
  void writeSh2WordInternal(uint32_t a, uint16_t value, CoreId k, bool cpuAccess, uint32_t* cycles);
  void writeSh2LongInternal(uint32_t a, uint32_t value, CoreId k);
  uint16_t cartridgeWord(uint32_t strippedAddress) const;
  uint16_t readSh2DmaWord(uint32_t a, CoreId k);
  uint32_t readSh2DmaLong(uint32_t a, CoreId k);
  void writeSh2DmaWord(uint32_t a, uint16_t value, CoreId k);
  bool writePwmFifoByte(uint32_t offset, bool oddByte, uint8_t value);

  // Register file.
  uint16_t readSh2SystemRegisterInternal(uint32_t offset, CoreId k, bool live);
  void writeSh2SystemRegister(uint32_t offset, uint16_t value, CoreId k, bool fromDma);

  // SH-2 access timing: wait cycles go to the host's extraCycles. A shared
  // access returns its time offset within the instruction.
  uint32_t arbitrateSh2CartridgeBus(CoreId k, uint32_t hold);

  // Poll parking.
  void setSh2WaitReason(CoreId k, Sh2WaitReason reason, uint8_t commSlot);
  void clearSh2PollWaitIfParked(CoreId k);
  // A core's poll loop on the video chip's status byte: the reads answered
  // alike (Sh2Host::alikePollReads), and the effects of all of them taken at
  // once (n: the count just answered).
  uint32_t alikeStatusPolls(CoreId k, const zudarodi::Sh2Host::PollReads& reads, uint16_t& value,
                            uint32_t& wait, bool& endsInLoad);
  void takeStatusPolls(CoreId k, const zudarodi::Sh2Host::PollReads& reads, uint32_t n);
  // A core's poll loop on a PWM register (a FIFO's FULL bit): the reads
  // answered alike, which have no effect to take.
  uint32_t alikePwmPolls(const zudarodi::Sh2Host::PollReads& reads, uint16_t& value) const;
  void notifySdramPollExternalWrite(uint32_t address);
  // Whether notifySdramPollExternalWrite(address) would find a detector's
  // word there (address: an even one in SDRAM, area 0).
  bool sdramPollWatched(uint32_t address) const {
    const auto fold = [](uint32_t a) { return ((a >> 29) & 3) == 1 ? a & 0x1FFFFFFFu : a; };
    return fold(pollDetect[kMaster].pollAddress) == address ||
           fold(pollDetect[kSlave].pollAddress) == address;
  }
  void logMasterBootPcCrossing(uint32_t pc);

  // Interrupts.
  void refreshCoreInterrupts(CoreId k);
  void deliverVresInterrupt();
  void notifyVdpVBlank();
  void notifyVdpHBlank(bool inVerticalBlank);
  void syncMarsVdpHBlankStatus(bool hblank);

  // Save state: the record's field list (mars_board_state.h) and the checks
  // and rebuilding that end a read; false refuses the record (the caller
  // restores the board).
  template <class F>
  void visitState(F& f, MarsStateStaging& s);
  bool finishStateLoad(MarsStateStaging& s);

  // A set of the core's cache changed its lookup memo or its bytes: decoded
  // words of its lines may no longer be reused without a fetch.
  void codeLineChanged(CoreId k, uint32_t set) { ++host(k).codeEpoch[set & 63]; }

  // Both cores forget a remembered budget stop or idle loop.
  void frameBufferViewChange();
  // A DMA unit wrote SDRAM behind the caches: a core forgets its budget stop
  // or idle loop only if that code may be read from SDRAM. Run at every
  // unit: inline.
  void sdramWrittenBehindCaches() {
    forgetSdramCode(kMaster);
    forgetSdramCode(kSlave);
  }
  // Core k wrote SDRAM: it forgets its budget stop and idle loop (its cache
  // alone takes the bytes), the other core only code it reads from SDRAM.
  void sdramWrittenBy(CoreId k) {
    forgetBudgetStop(k);
    forgetSdramCode(otherCore(k));
  }
  // A budget stop is priced from the words at its pc and the next; an idle
  // loop is reused only from the boot ROM, the cartridge or a confirmed cache
  // line, none of which a write behind a core's caches changes, so only its
  // code in SDRAM is forgotten (a cached line there may be refilled later).
  void forgetSdramCode(CoreId k) {
    // Area 0 or 1 (bits 31 and 30 clear), bits 28 to 24 those of $06.
    const auto inSdram = [](uint32_t a) { return (a & 0xDF000000u) == 0x06000000u; };
    const zudarodi::Sh2Core& c = core(k);
    if ((c.budgetStopValid && inSdram(c.budgetStopPc)) ||
        (c.idleLoopReusable && (inSdram(c.pc) || inSdram(c.lastStep.pc))))
      forgetBudgetStop(k);
  }
  void forgetBudgetStop(CoreId k) {
    core(k).budgetStopValid = false;
    core(k).idleLoopReusable = false;
    ++idleViewChanges[k];
  }

  // --- State, in the board's order ---
  std::vector<uint8_t> cartridgeImage;
  std::array<uint8_t, kMarsBootRomBytes> masterBootRom{};
  std::array<uint8_t, kMarsBootRomBytes> slaveBootRom{};
  std::array<uint8_t, 256> vectorRom{};
  std::vector<uint8_t> sdram;
  // Each core's on-chip units and cache, master then slave.
  std::array<Sh7604OnChip, 2> onChip;
  Sh2BoardHost masterHost;
  Sh2BoardHost slaveHost;
  uint8_t dmacActiveMask = 0;  // bit 0 master, bit 1 slave
  uint8_t dmacArmedMask = 0;
  bool dmaServiceRunning = false;

  // Adapter control.
  bool fast32x = false;
  bool vectorRomPresent = false;
  bool adapterEnabled = false;    // ADEN
  bool sh2ResetReleased = false;  // RES
  bool vdpOwnedBySh2 = false;     // FM

  // System registers.
  uint16_t interruptControl = 0;
  uint16_t dreqControl = 0;
  uint32_t dreqLength = 0;
  uint16_t fifoLastWord = 0;
  uint8_t fifoHighByteLatch = 0;
  std::array<std::array<uint16_t, 4>, 2> fifoWords{};
  std::array<bool, 2> fifoFull{};
  uint8_t fifoWriteBuffer = 0, fifoReadBuffer = 0;
  uint8_t fifoWritePosition = 0, fifoReadPosition = 0;
  bool dreqRequested = false;
  bool dreqRecheckPending = false;
  bool fifoAbandoned = false;
  bool pwmDreqRequested = false;
  std::array<uint16_t, 8> commPorts{};
  std::array<uint16_t, 2> interruptMask{};
  uint8_t hLineCounter = 0;
  bool hCounterReloadLatched = false;

  // Batch holds read by the execution-block rule.
  std::array<bool, 2> inBatch{};
  std::array<bool, 2> peripheralHold{};
  std::array<bool, 2> timedPwmWritePending{};
  std::array<bool, 2> batchStopRequest{};
  std::array<uint64_t, 2> clearYieldClock{};
  std::vector<TimedMarsVdpWrite> pendingMarsVdpWrites;
  std::array<TimedPwmWrite, kMaxTimedPwmWrites> timedPwmWrites{};
  uint8_t timedPwmWriteCount = 0;

  // Interrupt clears, per core: the outstanding one and up to 8 behind it.
  std::array<PendingSh2ExternalClear, 2> pendingClear{};
  std::array<std::array<PendingSh2ExternalClear, kMaxQueuedClears>, 2> pendingClearQueue{};
  std::array<uint8_t, 2> pendingClearQueueCount{};
  uint8_t pendingClearMask = 0;  // bit 0 master, bit 1 slave

  MarsPwm pwm;
  MarsVdp vdp;

  // Interrupt sources, per core.
  std::array<bool, 2> vresPending{};
  std::array<bool, 2> vPending{};
  std::array<bool, 2> hPending{};
  std::array<bool, 2> pwmPending{};
  bool vblankSeen = false;

  uint32_t masterClockHz = kMarsNtscMasterClockHz;

  // SH-2 time: (master clocks x 3) mod 7 carried between segments, per-core
  // credit (cycles granted, not yet run), debt (cycles run beyond the
  // credit, paid out of later grants) and totals.
  uint64_t advancedClocks = 0;
  uint64_t cycleRemainder = 0;
  uint64_t pwmClock = 0;
  std::array<uint64_t, 2> credit{};
  std::array<uint64_t, 2> busDebt{};
  std::array<uint64_t, 2> cyclesTotal{};
  std::array<bool, 2> halted{};
  std::array<uint64_t, 2> batchStepCycles{};
  std::array<uint64_t, 2> timerChargedInBatch{};
  Segment segment;
  // Off: every step the exact loop takes is taken one by one, as the
  // comparisons with the shortcuts need.
  bool stepsToEvents = true;
  // Off: every boot-ROM fetch goes through the host and no loop in a cached
  // boot-ROM line is reused, as the comparisons with the shortcut need.
  bool reusesBootRomFetches = true;
  // Off: a single-cycle step in which a core out of debt starts an
  // instruction runs through the whole step loop, as the comparisons with
  // the shortcut need.
  bool busyInstructionSteps = true;
  // Off: the steps of a core running beside the other's idle loop go
  // through the step loop one by one, as the comparisons with the shortcut
  // need.
  bool busyStepsBesideIdle = true;
  // Off: while a DMA transfer is under way, the steps in which each core
  // only pays debt or repeats an idle loop's passes, and those of a transfer
  // beside the other core's idle loop, go through the step loop one by one,
  // as the comparisons with the shortcuts need.
  bool idlePassesBesideDma = true;
  // Off: every unit of a transfer beside the other core's idle loop goes
  // through the controller's service, none moved straight from SDRAM to
  // SDRAM, as the comparisons with the shortcut need.
  bool straightSdramUnits = true;
  // Off: the steps of a core parked beside the other's idle loop go through
  // the step loop one by one, as the comparisons with the shortcut need.
  bool parksBesideIdle = true;
  // Off: every read of a poll loop on the video chip's status byte is made
  // one by one, as the comparisons with the fold need.
  bool foldsStatusPolls = true;
  // Off: the same for a poll loop on a PWM register.
  bool foldsPwmPolls = true;
  // Moves whenever the board changes what decides, apart from the core's own
  // run, whether core k still repeats an idle loop's passes: its interrupt
  // view, its idle loop forgotten, its execution block or park. While it
  // stands, a core that was idle and did not run is idle still. Not state:
  // only compared within one run of the scheduler.
  std::array<uint32_t, 2> idleViewChanges{};
  // Statistics.
  uint64_t schedulerSteps = 0;
  uint64_t idleSkips = 0;

  // Poll parking.
  std::array<Sh2WaitReason, 2> waitReason{};
  std::array<uint8_t, 2> parkedCommSlot{};
  std::array<uint32_t, 2> wakeAddress{};
  uint8_t woken = 0;  // bit 0 master, bit 1 slave
  std::array<Sh2CommPollDetectState, 2> pollDetect{};

  // Clocks and the 68000-side access records.
  uint64_t frontierClock = 0;
  int32_t m68kBusWaitCycles = 0;
  uint64_t lastM68kAccessClock = 0;
  uint64_t m68kReleaseClock = 0;
  uint8_t busOwner = busNone;
  uint64_t busLastAccessClock = 0;
  uint64_t busBusyUntilClock = 0;

  zudarodi::Sh2Core masterCore;
  zudarodi::Sh2Core slaveCore;

 private:
  // Scheduler: segments of master clocks turned into SH-2 cycles and
  // granted to both cores in steps.
  void advanceSegmentToMasterClock(uint64_t end);
  void runSchedulerStepLoop(uint64_t cycles);
  uint64_t debtOnlySteps(uint64_t cycles, uint64_t remaining);
  bool passesIdle(CoreId k) const;
  uint64_t idlePassSteps(uint64_t cycles, uint64_t remaining);
  uint64_t parkedBesideIdleSteps(uint64_t cycles, uint64_t remaining);
  // Core k's park is on a comm port or in SDRAM, which the other side may
  // write at any cycle: the step loop then takes single-cycle steps.
  bool parkTakesSingleSteps(CoreId k) const;
  // No DMA unit armed, or every core with one armed pays debt outside an
  // idle loop beside a core with none: idlePassSteps may count the idle
  // passes. Asked before its call, at every such step.
  bool armedCoresPayDebt() const {
    if (dmacArmedMask == 0) return true;
    if (dmacArmedMask == 3 || !idlePassesBesideDma) return false;
    const CoreId k = dmacArmedMask == 1 ? kMaster : kSlave;
    return busDebt[k] != 0 && !core(k).idleLoopReusable;
  }
  // Runs one slice and catches the cores up one cycle at a time when one of
  // them stopped early.
  void runSliceStep(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep);
  // The rest of a slice step after the slice returned r.
  void settleSliceStep(uint8_t r);
  bool busyInstructionStep(uint64_t cycles, uint64_t remaining);
  uint64_t busyStepsBesideIdleLoop(uint64_t cycles, uint64_t remaining);
  uint64_t idlePassChunk(CoreId idle, uint64_t cycles, uint64_t remaining);
  void startPassesAfterDebt(CoreId k, uint64_t after);
  bool busyInstructionBesideIdle(CoreId busy, uint64_t cycles, uint64_t remaining);
  bool besideIdleCase(CoreId& idle) const;
  // Non-zero while the board has work a step beside an idle core must see:
  // credit, a timed PWM write, a DREQ recheck, wait cycles, a woken core or
  // an interrupt clear pending.
  uint64_t besideIdlePending() const {
    return credit[kMaster] | credit[kSlave] | timedPwmWriteCount | dreqRecheckPending |
           masterHost.extraCycles | slaveHost.extraCycles | woken | pendingClearMask;
  }
  // besideIdleCase's conditions outside the two cores.
  bool besideIdleBoard() const {
    return (besideIdlePending() | dmacArmedMask) == 0 && running() && (!fast32x || pwmSync) &&
           (pwmSync || pwmActive());
  }
  // dmaBesideIdleCase's conditions outside the idle core: only the busy
  // core's controller armed, the PWM quiet, and the busy core out of an idle
  // loop, neither parked nor halted.
  bool dmaBesideIdleBoard(CoreId busy) const {
    return dmacArmedMask == (busy == kMaster ? 1 : 2) && !pwmSync && !pwmActive() && running() &&
           besideIdlePending() == 0 && !core(busy).idleLoopReusable && !parked(busy) && !halted[busy];
  }
  // Core k's DMA controller is off or its units are known to it: a service
  // beside its idle loop leaves its interrupts alone.
  bool idleControllerQuiet(CoreId k) const {
    return (dmacActiveMask >> k & 1) || !onChip[k].dmacControllerOn();
  }
  // besideIdleCase after an instruction of the busy core, the idle one not
  // run since its idle view read `view` (brought up to date when it moved).
  bool stillBesideIdle(CoreId idle, uint32_t& view) const;
  uint64_t busyRunBesideIdle(CoreId busy, uint64_t cycles, uint64_t remaining);
  // The idle core's passes beside the busy core's single steps: its next
  // pass starts at `next`; `counted` passes wait for its timers.
  // `end`: where its first pass past its timers' event would start (all
  // ones: none in the segment).
  struct IdlePassTally {
    CoreId idle;
    uint64_t pass;
    uint64_t next;
    uint64_t end;
    uint64_t counted = 0;
  };
  [[gnu::always_inline]] inline IdlePassTally idlePassTally(CoreId idle, uint64_t pos, uint64_t cycles);
  // Inline in the scheduler, where the two loops beside an idle core take them.
  [[gnu::always_inline]] inline void bringIdlePassesUp(IdlePassTally& t);
  // The busy core is the other one.
  [[gnu::always_inline]] inline void payBusyDebtBesideIdle(IdlePassTally& t, uint64_t& pos, uint64_t n);
  [[gnu::always_inline]] inline bool busyStepBesideIdle(IdlePassTally& t, uint64_t idleDebt);
  bool dmaBesideIdleCase(CoreId& idle) const;
  uint64_t dmaRunBesideIdle(uint64_t cycles, uint64_t remaining, bool& handedOver, bool& dmaStep,
                            uint64_t& masterExtra, uint64_t& slaveExtra);
  bool dmaUnitBesideIdle(CoreId busy, uint64_t& masterExtra, uint64_t& slaveExtra);
  // The PWM at the end of a single-cycle step that ended at clock c.
  void followPwmAfterStep(uint64_t c);
  void closeSegment();
  // The DMA service of one step at cycle position serviceCycle: both
  // controllers for the elapsed cycle, the wait cycles it took per core;
  // true when a unit moved.
  bool runDmaServiceForStep(uint64_t serviceCycle, uint64_t& masterExtra, uint64_t& slaveExtra);
  bool dmaServiceDue() const {
    return dreqRecheckPending || dmacArmedMask != 0 || masterHost.extraCycles != 0 ||
           slaveHost.extraCycles != 0;
  }
  void chargeDmaServiceCycles(uint64_t masterExtra, uint64_t slaveExtra);
  // Both controllers for one elapsed cycle (one unit each at most); true
  // when a unit moved.
  bool serviceDmacForElapsedCycle();
  // A FIFO word arrived: both controllers look at once.
  void serviceDmacForBothCores();
  // A transfer of either core that can move now.
  bool dmaTransferPending() const;
  // The master clock of cycle position p of the open segment.
  uint64_t clockAt(uint64_t p) const;
  bool pwmTimerRunning() const { return pwm.cycle != 1 && (pwm.control & 15) != 0; }
  // The PWM timer ticks by master clock c.
  bool pwmTicksBy(uint64_t c) const {
    return c > pwmClock && pwmTimerRunning() && pwm.timerPhase + 3 * (c - pwmClock) >= pwm.periodThirds();
  }
  // The PWM's settings under which the scheduler steps one cycle at a time.
  bool pwmActive() const {
    return (pwm.control & 0x8F) != 0 ||
           (pwm.cycle != 0 ? ((pwm.control >> 8) & 15) != 1
                           : ((interruptMask[kMaster] | interruptMask[kSlave]) & 1) != 0);
  }

  // Credit slices.
  // currentSh2CompletionMasterClock's time in thirds of a master clock,
  // before rounding.
  uint64_t currentSh2CompletionThirds(CoreId k, uint64_t extraCycles) const;
  // The common entry of both runners: true when the core runs no further.
  bool sliceEntryStops(CoreId k, uint64_t grant, bool singleStepRunner);
  // Clears one core's per-step flags before it runs; false when a queued PWM
  // write must be applied before the core may go on. Run before every
  // instruction of a slice step: inline.
  bool openSliceStep(CoreId k) {
    peripheralHold[k] = batchStopRequest[k] = stagedVdpWritePending[k] = false;
    stagedVdpWriteCount[k] = 0;
    clearYieldClock[k] = 0;
    if (timedPwmWriteBlocks(k)) return false;
    Sh2BoardHost& h = host(k);
    h.stopBatch = h.stopAfterNextInstruction = false;
    batchStepCycles[k] = timerChargedInBatch[k] = 0;
    segment.sliceBase[k] = segment.cyclesRun[k];
    return true;
  }
  uint8_t runSingleStepRunner(CoreId k, uint64_t grant, bool oneInstruction);
  // The single-step runner past its entry: the core's instructions while it
  // has credit.
  uint8_t runSingleSteps(CoreId k, bool oneInstruction);
  // runSingleSteps(k, false) where its loop is known to be entered: the
  // core given credit, its timers short of their event, neither halted nor
  // parked, the board running (as the loops beside an idle core know).
  uint8_t runSingleStepsEntered(CoreId k);
  // One instruction of runSingleSteps, its stops added to result; true when
  // the loop ends after it whatever the credit left.
  [[gnu::always_inline]] inline bool singleStep(CoreId k, uint8_t& result);
  uint8_t runBatchRunner(CoreId k, uint64_t grant);
  // The core runner: true when the core stopped (the other was caught up).
  bool runCoreRunner(CoreId k, uint64_t grant, bool singleStepForm, uint8_t& result);
  void catchUpOtherCore(CoreId to, uint8_t& result);
  // Run after every instruction of both runners, in their file: inline.
  [[gnu::always_inline]] inline void chargeRan(CoreId k, uint64_t ran);
  // The clock of the core's blocked clear before a batch (0: none), and the
  // clear's release with the writer's one more instruction after it; returns
  // that instruction's cycles. Inline, as chargeRan: most instructions have
  // neither a blocked clear nor a yield owed.
  [[gnu::always_inline]] inline uint64_t blockedClearClock(CoreId k);
  [[gnu::always_inline]] inline uint64_t finishBatchClears(CoreId k, uint64_t ran, uint64_t clearClock);
  uint64_t finishOwedClears(CoreId k, uint64_t ran, uint64_t clearClock);
  // The one instruction a core that wrote an interrupt clear runs before it
  // yields; returns its cycles.
  uint64_t runYieldInstruction(CoreId k, uint64_t ran);
  bool timedPwmWriteBlocks(CoreId k) const { return timedPwmWritePending[k] && !pwmWritesExcused(); }
  bool pwmWritesExcused() const;

  // Deferred 32X video writes.
  // offset: the access's time within its instruction.
  bool stageMarsVdpWrite(CoreId k, uint16_t target, uint16_t value, bool byteWrite, bool lowByte,
                         bool palette, uint64_t offset);
  void scheduleDeferredMarsVdpWrites(CoreId k);
  // Applies the queue through clock; true when the chip's status changed.
  bool applyPendingMarsVdpWritesThrough(uint64_t clock, bool releaseEach);
  void synchronizeMarsVdpForAccess(uint64_t clock);
  void synchronizeMarsVdpStatusForSh2Read(CoreId k, uint64_t extraCycles);
  void releaseSh2VdpPollWaits();
  // Before an SH-2 access of the video registers, palette or frame buffer.
  void syncVideoRegisterRead(CoreId k, uint16_t reg, uint64_t offset);
  void syncVideoAccess(CoreId k, uint64_t offset);

  // PWM stepping and timed PWM writes.
  void advancePwmThroughSegment(uint64_t& clock, uint64_t until);
  // Moves the PWM unit d master clocks on, running its ticks.
  void stepPwmTimer(uint64_t d);
  void applyTimedPwmWrite(uint16_t kind, uint16_t value);
  // An SH-2 PWM register word write (offset $30-$38): queued inside a batch.
  void writeSh2PwmRegister(uint32_t offset, uint16_t value, CoreId k);

  // Board.
  void initializePowerOnState();
  void clearSchedulerState();
  void holdSh2CoresInReset();

  // SH-2 memory map.
  uint32_t readSh2SdramLongCached(uint32_t a, CoreId k);
  uint32_t readSh2BootRom(uint32_t a, CoreId k, uint32_t size, bool fetch, bool cpuAccess);
  uint32_t bootRomBytes(uint32_t a, CoreId k, uint32_t size) const;
  uint32_t readSh2Framebuffer(uint32_t a, CoreId k, uint32_t size, bool fetch, uint32_t* cycles);
  uint32_t readSh2FramebufferDirect(uint32_t s, CoreId k, uint32_t size, uint32_t* cycles);
  // missed (optional) is set when the read was not a cache hit.
  uint16_t readSh2CartRomWord(uint32_t a, uint32_t strippedAddress, CoreId k, bool fetch,
                              bool* missed = nullptr);
  uint8_t readSh2SdramByte(uint32_t a, CoreId k, bool fetch);
  uint16_t readSh2SdramWord(uint32_t a, CoreId k, bool fetch);
  uint16_t fetchSh2BootRomInstruction(uint32_t a, CoreId k);
  uint16_t fetchSh2InstructionWordSlow(uint32_t a, CoreId k);
  uint16_t peekSh2InstructionWord(uint32_t a, CoreId k) const;

  // Register file.
  uint16_t readSystemRegister(uint32_t address, SystemRegisterReadKind kind);
  void writeSystemRegister(uint32_t address, uint16_t value);
  void writeAdapterControl(uint16_t value, bool wordWrite);
  void writeDreqControl(uint16_t value);
  void writeFifoWord(uint16_t value);
  static bool isMappedSystemRegister(uint32_t address);
  uint8_t readSh2InterruptMaskByte(uint32_t address, CoreId k);
  void writeSh2InterruptMaskLow(uint8_t low, CoreId k);
  void clearCommWait(uint32_t slot);

  // SH-2 access timing: wait cycles go to the host's extraCycles. A shared
  // access returns its time offset within the instruction.
  uint32_t chargeSh2SharedAccess(CoreId k, uint32_t cost, uint32_t* cycles);
  uint32_t sh2PaletteAccessTotalCycles(CoreId k, uint32_t cyclesSoFar);

  // Poll parking.
  void detectSh2SpinPoll(CoreId k, uint32_t address, uint32_t threshold, bool armed);
  // m more reads of the poll the detector records (its address and pc),
  // none of them reaching its threshold, the last at the batch position the
  // core stands at: what m calls of detectSh2SpinPoll would do.
  void countSpinPollRepeats(CoreId k, uint32_t m);
  void wakeSh2Poll(CoreId k, uint32_t address);
  void clearSh2PollState(CoreId k);
  void restartSpinPollCount(CoreId k, uint32_t address);
  void logSh2PollParkExit(CoreId k, const char* cause);
  static bool inMarsVdpRegisterPage(uint32_t address);
  // The detector's record of the video status byte's polls, and the
  // threshold of the register page's polls (readSh2ByteInternal,
  // readSh2WordInternal).
  static constexpr uint32_t kStatusBytePoll = 0x8000410Au;
  static constexpr uint32_t kStatusPollThreshold = 9;
  // A register page read's cost, which is its time within the instruction
  // when it is the instruction's first access, and its wait there.
  static constexpr uint32_t kStatusReadOffset = 7;
  static constexpr uint32_t kStatusReadWait = kStatusReadOffset - 1;
  // A status read brings the video chip to its completion clock
  // (synchronizeMarsVdpStatusForSh2Read with no write queued).
  bool statusReadBringsVdp() const {
    return segment.active && vdp.nextStatusChangeClock() <= segment.endClock;
  }
  // The completion clock of a status read by core k in its batch when the
  // batch stands at `position` cycles.
  uint64_t statusPollClock(CoreId k, uint64_t position);

  // Interrupt clears.
  void scheduleSh2ExternalClear(CoreId k, uint32_t offset, bool fromDma);
  void commitSh2ExternalClear(CoreId k);
  // Commits the core's clears that are due (active, not blocked) by clock.
  void commitDueSh2ExternalClears(CoreId k, uint64_t clock);
  void armSh2ExternalClearWakeup(CoreId k);
  // A clear that waited for the core's bus debt takes effect once it is
  // paid. Asked whenever a debt runs out: the test of the mask stays inline.
  void flushSh2ExternalClearAfterBusDebt(CoreId k) {
    if (segment.active && (pendingClearMask >> k & 1)) commitDueSh2ExternalClears(k, segment.endClock);
  }
  void synchronizeSh2ExternalClearRead(CoreId k, uint32_t offset);
  bool sh2ExternalClearOutstanding() const { return pendingClearMask != 0; }
  // Unblocks the core's clear after a batch that ran with it blocked.
  void releaseBlockedSh2ExternalClear(CoreId k, uint64_t rememberedClock);

  // Interrupts.
  void syncCmdInterruptLevels();

  // 68000 side.
  Region decodeRegion(uint32_t address, bool accessSlot) const;
  uint16_t readMapped16(uint32_t address);
  uint16_t peekMapped16(uint32_t address) const;
  void prepareM68KVdpAccess(uint32_t address, Region region, bool write, bool byteAccess);
  // Steps shared by the four access slots (mars_m68k_side.cpp).
  static Region beginAccess(ThirtyTwoXHardware& b, uint32_t address, const HardwareAccessContext& context,
                            bool write, bool byteAccess);

  // The vector ROM's identity in the save state.
  uint64_t vectorRomIdentity() const;

  // System registers.
  uint8_t bankSet = 0;
  uint16_t dreqSourceHigh = 0, dreqSourceLow = 0;
  uint16_t dreqDestinationHigh = 0, dreqDestinationLow = 0;
  uint16_t tvRegister = 0;
  std::array<uint8_t, 3> pwmPulseHighByteLatch{};
  bool hIntInVBlank = false;
  uint8_t hCountRegister = 0;

  // Batch holds read by the execution-block rule.
  std::array<bool, 2> stagedVdpWritePending{};
  std::array<uint8_t, 2> stagedVdpWriteCount{};
  std::array<std::array<TimedMarsVdpWrite, 2>, 2> stagedVdpWrites{};

  // Interrupt sources, per core.
  std::array<bool, 2> cmdPending{};

  // PWM stepping.
  bool pwmSync = false;
  uint64_t pwmHorizon = 0;

  // Poll parking.
  std::array<uint64_t, 2> detectorCounter{};
  uint32_t lastBootPcLogged = 0xFFFFFFFF;
};
