#pragma once
// The 32X adapter as one board: both SH-2 processors with their hosts, the
// SDRAM, the boot ROMs and the 68000 vector ROM, the register file shared by
// the 68000 and the SH-2s, the board's interrupt sources, the 32X video chip
// and the PWM unit. The console reaches it as cartridge-slot hardware (the
// 68000 side) and as clocked hardware (the SH-2s run up to a master clock).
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
inline constexpr uint32_t kMarsCacheDataBytes = 4096;
inline constexpr uint32_t kMarsNtscMasterClockHz = 53693175;
inline constexpr uint32_t kMarsPalMasterClockHz = 53203424;
inline constexpr uint64_t kNoTimerDeadline = ~uint64_t{0};
// Longest stretch of cycles one batch or one scheduler step grants a core.
inline constexpr uint64_t kMarsBatchCap = 227;
inline constexpr size_t kMaxTimedPwmWrites = 80;
// Most cycles of credit a saved board may carry into its next grant.
inline constexpr uint64_t kMaxSavedSh2Credit = 1048576;

struct MarsStateStaging;

class ThirtyTwoXHardware final : public CartridgeHardware, public ClockedHardware {
 public:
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

  // One entry of a core's cache lookup memo, per set: the area-0 line address
  // last found, its way (bits 0-1) and whether that way is already the set's
  // most recent (bit 2, confirmed); tag and flags all ones: none.
  struct CacheMemoEntry {
    uint32_t tag = 0xFFFFFFFF;
    uint32_t flags = 0xFFFFFFFF;
    uint8_t* line = nullptr;
  };
  using CacheMemo = std::array<CacheMemoEntry, 64>;
  static constexpr uint32_t kCacheMemoConfirmed = 4;
  // The SH7604 cache's address array: per set and way the tag (address AND
  // $1FFFFC00), per set the valid bits (bit w: way w) and the 6-bit LRU.
  struct Sh7604CacheMetadata {
    std::array<std::array<uint32_t, 4>, 64> tags{};
    std::array<uint8_t, 64> valid{};
    std::array<uint8_t, 64> lru{};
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
    bool master = false;
    uint64_t clock = 0;
  };
  // A PWM register write made inside a batch, applied at its clock.
  struct TimedPwmWrite {
    uint16_t kind = 0;  // (offset - $30) / 2
    uint16_t value = 0;
    uint64_t clock = 0;
    bool master = false;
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
    Sh2BoardHost(ThirtyTwoXHardware* owner, bool master, uint8_t* data, CacheMemo* memo)
        : board(owner), isMaster(master), cacheData(data), cacheMemo(memo) {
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
    bool canReuseCachedPollByte(uint32_t address, uint8_t value) const override;
    uint16_t peekInstruction16(uint32_t address) override;

    uint16_t fetchMemoWord = 0;
    ThirtyTwoXHardware* board = nullptr;
    bool isMaster = false;
    uint8_t* cacheData = nullptr;
    CacheMemo* cacheMemo = nullptr;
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

  // ClockedHardware.
  void setMasterClockFrequencyHz(uint32_t hz) override;
  void advanceToMasterClock(uint64_t masterClock) override;

  // Scheduler: segments of master clocks turned into SH-2 cycles and
  // granted to both cores in steps.
  void advanceSegmentToMasterClock(uint64_t end);
  void runSchedulerStepLoop(uint64_t cycles);
  // Runs one slice and catches the cores up one cycle at a time when one of
  // them stopped early.
  void runSliceStep(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep);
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
  // The master clock of cycle position p of the open segment.
  uint64_t clockAt(uint64_t p) const;
  // Cycles until the core's next on-chip timer event (refreshed when stale).
  uint64_t timerDeadline(bool master);
  bool pwmTimerRunning() const { return pwm.cycle != 1 && (pwm.control & 15) != 0; }
  bool running() const { return adapterEnabled && sh2ResetReleased; }
  bool parked(int k) const { return waitReason[k] != Sh2WaitReason::none; }
  // Cycles an idle core may be skipped by, 0 for none; sets the cores skipped.
  uint64_t idleSkipCycles(uint64_t remaining, uint64_t cycles, bool& skipMaster, bool& skipSlave,
                          bool& countedLoop);

  // Credit slices.
  uint8_t runSh2CreditSlice(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep);
  uint64_t currentSh2CompletionMasterClock(bool master, uint64_t extraCycles) const;
  // The same completion time in thirds of a master clock, before rounding.
  uint64_t currentSh2CompletionThirds(bool master, uint64_t extraCycles) const;
  // The common entry of both runners: true when the core runs no further.
  bool sliceEntryStops(bool master, uint64_t grant, bool singleStepRunner);
  bool openSliceStep(bool master);
  uint8_t runSingleStepRunner(bool master, uint64_t grant, bool oneInstruction);
  uint8_t runBatchRunner(bool master, uint64_t grant);
  // The core runner: true when the core stopped (the other was caught up).
  bool runCoreRunner(bool master, uint64_t grant, bool singleStepForm, uint8_t& result);
  void catchUpOtherCore(bool to, uint8_t& result);
  void chargeRan(bool master, uint64_t ran);
  // A core that parked with credit left: the credit's time passes on its
  // timers, which may release it to run the rest.
  void spendParkedCredit(bool master);
  // The clock of the core's blocked clear before a batch (0: none), and the
  // clear's release with the writer's one more instruction after it; returns
  // that instruction's cycles.
  uint64_t blockedClearClock(bool master);
  uint64_t finishBatchClears(bool master, uint64_t ran, uint64_t clearClock);
  bool timedPwmWriteBlocks(bool master) const {
    return timedPwmWritePending[index(master)] && !pwmWritesExcused();
  }
  bool pwmWritesExcused() const;

  // Deferred 32X video writes.
  // offset: the access's time within its instruction.
  bool stageMarsVdpWrite(bool master, uint16_t target, uint16_t value, bool byteWrite, bool lowByte,
                         bool palette, uint64_t offset);
  void scheduleDeferredMarsVdpWrites(bool master);
  void flushPendingMarsVdpWritesThrough(uint64_t clock);
  // Applies the queue through clock; true when the chip's status changed.
  bool applyPendingMarsVdpWritesThrough(uint64_t clock, bool releaseEach);
  void synchronizeMarsVdpForAccess(uint64_t clock);
  void synchronizeMarsVdpStatusForSh2Read(bool master, uint64_t extraCycles);
  void releaseSh2VdpPollWaits();
  // Before an SH-2 access of the video registers, palette or frame buffer.
  void syncVideoRegisterRead(bool master, uint16_t reg, uint64_t offset);
  void syncVideoAccess(bool master, uint64_t offset);
  void clearSh2VdpPollWaits();

  // PWM stepping and timed PWM writes.
  void advancePwmThroughSegment(uint64_t& clock, uint64_t until);
  void stepPwmTo(uint64_t until) { advancePwmThroughSegment(pwmClock, until); }
  // Moves the PWM unit d master clocks on, running its ticks.
  void stepPwmTimer(uint64_t d);
  void applyTimedPwmWrite(uint16_t kind, uint16_t value);
  // An SH-2 PWM register word write (offset $30-$38): queued inside a batch.
  void writeSh2PwmRegister(uint32_t offset, uint16_t value, bool master);

  // Board.
  void initializePowerOnState();
  void clearSchedulerState();
  void applyBootRoms(const std::array<uint8_t, kMarsBootRomBytes>& master,
                     const std::array<uint8_t, kMarsBootRomBytes>& slave);
  void applyGenesisVectorRom(const std::array<uint8_t, 256>& image);
  void copyBootRomsFrom(const ThirtyTwoXHardware& other);
  void holdSh2CoresInReset();
  void resetSh7604Core(bool master, bool powerOn);
  void refreshSh2ExternalExecutionBlocked(bool master);
  zudarodi::Sh2Core& core(bool master) { return master ? masterCore : slaveCore; }
  Sh2BoardHost& host(bool master) { return master ? masterHost : slaveHost; }
  const zudarodi::Sh2Core& core(bool master) const { return master ? masterCore : slaveCore; }
  const Sh2BoardHost& host(bool master) const { return master ? masterHost : slaveHost; }

  // SH-2 memory map.
  uint8_t readSh2ByteInternal(uint32_t a, bool master, bool cpuAccess, uint32_t* cycles);
  uint16_t readSh2WordInternal(uint32_t a, bool master, bool cpuAccess, uint32_t* cycles);
  uint32_t readSh2LongInternal(uint32_t a, bool master);
  uint32_t readSh2SdramLongCached(uint32_t a, bool master);
  void writeSh2ByteInternal(uint32_t a, uint8_t value, bool master, bool cpuAccess, uint32_t* cycles);
  void writeSh2WordInternal(uint32_t a, uint16_t value, bool master, bool cpuAccess, uint32_t* cycles);
  void writeSh2LongInternal(uint32_t a, uint32_t value, bool master);
  uint32_t readSh2BootRom(uint32_t a, bool master, uint32_t size, bool fetch, bool cpuAccess);
  uint32_t bootRomBytes(uint32_t a, bool master, uint32_t size) const;
  uint32_t readSh2Framebuffer(uint32_t a, bool master, uint32_t size, bool fetch, uint32_t* cycles);
  uint32_t readSh2FramebufferDirect(uint32_t s, bool master, uint32_t size, uint32_t* cycles);
  // missed (optional) is set when the read was not a cache hit.
  uint16_t readSh2CartRomWord(uint32_t a, uint32_t strippedAddress, bool master, bool fetch,
                              bool* missed = nullptr);
  uint16_t cartridgeWord(uint32_t strippedAddress) const;
  uint8_t readSh2SdramByte(uint32_t a, bool master, bool fetch);
  uint16_t readSh2SdramWord(uint32_t a, bool master, bool fetch);
  uint16_t fetchSh2BootRomInstruction(uint32_t a, bool master);
  uint16_t fetchSh2InstructionWordSlow(uint32_t a, bool master);
  uint16_t peekSh2InstructionWord(uint32_t a, bool master) const;
  uint16_t readSh2DmaWord(uint32_t a, bool master);
  uint32_t readSh2DmaLong(uint32_t a, bool master);
  void writeSh2DmaWord(uint32_t a, uint16_t value, bool master);
  bool writePwmFifoByte(uint32_t offset, bool oddByte, uint8_t value);

  // Register file.
  uint16_t readSystemRegister(uint32_t address, SystemRegisterReadKind kind);
  void writeSystemRegister(uint32_t address, uint16_t value);
  void writeAdapterControl(uint16_t value, bool wordWrite);
  void writeDreqControl(uint16_t value);
  void writeFifoWord(uint16_t value);
  static bool isMappedSystemRegister(uint32_t address);
  uint16_t readSh2SystemRegisterInternal(uint32_t offset, bool master, bool live);
  uint8_t readSh2InterruptMaskByte(uint32_t address, bool master);
  void writeSh2SystemRegister(uint32_t offset, uint16_t value, bool master, bool fromDma);
  void writeSh2InterruptMaskLow(uint8_t low, bool master);
  void clearCommWait(uint32_t slot);

  // SH-2 caches: lookups take area-0 addresses.
  uint8_t* sh2CacheLine(uint32_t a, bool master, bool fetch);
  int findSh2CacheWay(uint32_t a, bool master);
  const uint8_t* peekSh2CacheLine(uint32_t a, bool master) const;
  void confirmSh2CacheWay(uint32_t a, bool master, uint32_t way);
  bool fillSh2CacheLine(uint32_t a, bool master, bool fetch);
  void updateSh2CacheWriteHit(uint32_t a, bool master, uint8_t value);
  void updateSh2CacheWriteHitWord(uint32_t a, bool master, uint16_t value);
  void purgeSh2Cache(bool master);
  void invalidateSh2CacheLookupMemo(bool master);
  void writeSh2Ccr(bool master, uint8_t value);
  uint32_t readSh2CacheAddressArray(uint32_t a, bool master) const;
  void writeSh2CacheAddressArray(uint32_t a, uint32_t value, bool master);
  void purgeSh2CacheAssociative(uint32_t a, bool master);
  bool cacheEnabled(bool master) const { return ccr[index(master)] & 1; }

  // SH-2 access timing: wait cycles go to the host's extraCycles. A shared
  // access returns its time offset within the instruction.
  uint32_t chargeSh2SharedAccess(bool master, uint32_t cost, uint32_t* cycles);
  uint32_t arbitrateSh2CartridgeBus(bool master, uint32_t hold);
  uint32_t sh2PaletteAccessTotalCycles(bool master, uint32_t cyclesSoFar);
  void chargeSh2InternalIoAccess(uint32_t a, bool master);

  // Poll parking.
  void detectSh2SpinPoll(bool master, uint32_t address, uint32_t threshold, bool armed);
  void setSh2WaitReason(bool master, Sh2WaitReason reason, uint8_t commSlot);
  void clearSh2PollWaitIfParked(bool master);
  void wakeSh2Poll(bool master, uint32_t address);
  void notifySdramPollExternalWrite(uint32_t address);
  void clearSh2PollState(bool master);
  void restartSpinPollCount(bool master, uint32_t address);
  void logSh2PollParkExit(bool master, const char* cause);
  void logMasterBootPcCrossing(uint32_t pc);
  static bool inMarsVdpRegisterPage(uint32_t address);

  // SH7604 on-chip register window.
  uint8_t readSh7604OnChipByte(uint32_t a, bool master, bool cpuAccess);
  uint16_t readSh7604OnChipWord(uint32_t a, bool master, bool cpuAccess);
  uint32_t readSh7604DividerLong(uint32_t a, bool master);
  void writeSh7604OnChipByte(uint32_t a, uint8_t value, bool master, bool cpuAccess);
  void writeSh7604OnChipWord(uint32_t a, uint16_t value, bool master, bool cpuAccess);
  void writeSh7604OnChipLong(uint32_t a, uint32_t value, bool master);
  void catchUpSh7604OnChip(bool master);
  void prepareSh7604TimedRead(bool master);
  uint16_t readSh7604IprbVcrWord(uint32_t a, bool master) const;
  void writeSh7604IprbVcr(uint32_t a, uint16_t value, bool byteWrite, bool master);
  uint8_t readSh7604SerialByte(uint32_t a, bool master, bool cpuAccess);
  void writeSh7604SerialByte(uint32_t a, uint8_t value, bool master);
  uint8_t readSh7604FrtByte(uint32_t a, bool master, bool cpuAccess);
  void writeSh7604Drcr(uint32_t n, uint8_t value, bool master);
  void resetSh7604Units(bool master);

  // SH7604 timers.
  void writeSh7604FrtByte(uint32_t address, uint8_t value, bool master);
  void applySh7604FrtByte(uint32_t address, uint8_t value, bool master);
  void writeSh7604WdtWord(uint32_t address, uint16_t value, bool master);
  void applySh7604WdtWord(uint32_t address, uint16_t value, bool master);
  uint8_t readSh7604WdtByte(uint32_t address, bool master);
  uint16_t readSh7604WdtWord(uint32_t address, bool master);
  bool deferSh7604TimerWrite(bool master, bool frt, uint32_t address, uint16_t value);
  void replaySh7604TimedTimerWrites(bool master);
  void advanceSh7604Frt(bool master, uint64_t cycles);
  void advanceSh7604Wdt(bool master, uint64_t cycles);
  void advanceSh7604TimersToEvent(bool master, uint64_t cycles);
  void advanceSh7604Timers(bool master, uint64_t cycles);
  uint64_t computeSh7604CyclesUntilTimerEvent(bool master);
  void refreshSh7604TimerDeadline(bool master);
  void invalidateSh7604TimerDeadline(bool master);
  void flushDeferredSh7604FrtCycles(bool master);

  // SH7604 DMA controller.
  enum class DmacRequest : uint8_t { none, autoRequest, fifo, pwm };
  enum class DmacUnitResult : uint8_t { nothing, proceed, stop, error };
  DmacRequest sh7604DmacChannelRequest(bool master, uint32_t n, bool requestOnly) const;
  bool sh7604DmacRunnable(bool master) const;
  void updateSh7604DmacMasks(bool master);
  uint16_t readSh7604DmacHalf(uint32_t a, bool master, bool latch);
  void writeSh7604DmacWord(uint32_t address, uint16_t value, bool master);
  void handleSh7604DmacControlWrite(bool master, bool wasRunnable);
  uint32_t serviceSh7604Dmac(bool master, uint32_t maxUnits, bool yieldOnLongCount, bool requestOnly);
  DmacUnitResult transferSh7604DmacUnit(bool master, uint32_t n, bool requestOnly, bool yieldOnLongCount,
                                        uint32_t unitsLeft);
  void serviceSh7604DmacForBothCores();
  bool serviceSh7604DmacForElapsedCycle();
  bool sh7604DmaTransferPending() const;
  bool sh7604DmacActivationArmed(bool master) const;
  void recheckDreq();
  uint8_t readSh7604DmaByte(uint32_t a, bool master);
  void writeSh7604DmaByte(uint32_t a, uint8_t value, bool master);

  // SH7604 divider and serial interface.
  void writeSh7604DivuLong(uint32_t address, uint32_t value, bool master);
  void runSh7604Divide(bool master);
  void waitForSh7604Divide(bool master);
  void waitForSh7604DivideRead(bool master);
  void startSh7604SciTransmit(bool master);
  // Cycles one byte takes to send with the internal clock.
  static uint64_t sh7604SciByteCycles(const Sh7604SciState& s);
  void completeSh7604SciTransmit(bool master);

  // Interrupt clears.
  void scheduleSh2ExternalClear(bool master, uint32_t offset, bool fromDma);
  void commitSh2ExternalClear(bool master);
  // Commits the core's clears that are due (active, not blocked) by clock.
  void commitDueSh2ExternalClears(bool master, uint64_t clock);
  void armSh2ExternalClearWakeup(bool master);
  void flushSh2ExternalClearAfterBusDebt(bool master);
  void synchronizeSh2ExternalClearRead(bool master, uint32_t offset);
  bool sh2ExternalClearOutstanding() const { return pendingClearMask != 0; }
  // Unblocks the core's clear after a batch that ran with it blocked.
  void releaseBlockedSh2ExternalClear(bool master, uint64_t rememberedClock);

  // Interrupts.
  void refreshCoreInterrupts(bool master);
  void deliverVresInterrupt();
  void syncCmdInterruptLevels();
  void notifyVdpVBlank();
  void notifyVdpHBlank(bool inVerticalBlank);
  void syncMarsVdpHBlankStatus(bool hblank);

  // 68000 side.
  Region decodeRegion(uint32_t address, bool accessSlot) const;
  uint16_t readMapped16(uint32_t address);
  uint16_t peekMapped16(uint32_t address) const;
  void prepareM68KVdpAccess(uint32_t address, Region region, bool write, bool byteAccess);

  // Save state: the record's field list (mars_board_state.h), the vector
  // ROM's identity in it, and the checks and rebuilding that end a read;
  // false refuses the record (the caller restores the board).
  template <class F>
  void visitState(F& f, MarsStateStaging& s);
  uint64_t vectorRomIdentity() const;
  bool finishStateLoad(MarsStateStaging& s);

  // A set of the core's cache changed its lookup memo or its bytes: decoded
  // words of its lines may no longer be reused without a fetch.
  void codeLineChanged(bool master, uint32_t set) { ++host(master).codeEpoch[set & 63]; }

  // Both cores forget a remembered budget stop or idle loop.
  void frameBufferViewChange();
  void forgetBudgetStop(bool master) {
    core(master).budgetStopValid = false;
    core(master).idleLoopReusable = false;
  }

  static constexpr int kMaster = 0, kSlave = 1;
  static int index(bool master) { return master ? kMaster : kSlave; }

  // --- State, in the board's order ---
  std::vector<uint8_t> cartridgeImage;
  std::array<uint8_t, kMarsBootRomBytes> masterBootRom{};
  std::array<uint8_t, kMarsBootRomBytes> slaveBootRom{};
  std::array<uint8_t, 256> vectorRom{};
  std::vector<uint8_t> sdram;
  std::array<std::array<uint8_t, kMarsCacheDataBytes>, 2> cacheData{};
  std::array<CacheMemo, 2> cacheLookupMemo{};
  Sh2BoardHost masterHost;
  Sh2BoardHost slaveHost;
  std::array<uint8_t, 2> ccr{};
  std::array<Sh7604CacheMetadata, 2> cacheMetadata{};

  // SH7604 on-chip units, master then slave, with the timer bookkeeping.
  std::array<Sh7604Units, 2> onChip{};
  std::array<uint64_t, 2> timerDeadlineCache{kNoTimerDeadline, kNoTimerDeadline};
  std::array<bool, 2> timerDeadlineValid{};
  std::array<bool, 2> timerDeadlineDeferrable{};
  std::array<uint64_t, 2> deferredFrtCycles{};
  std::array<std::array<Sh7604TimedTimerWrite, 4>, 2> timedTimerWrites{};
  std::array<uint8_t, 2> timedTimerWriteCount{};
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
  uint8_t bankSet = 0;
  uint16_t dreqControl = 0;
  uint16_t dreqSourceHigh = 0, dreqSourceLow = 0;
  uint16_t dreqDestinationHigh = 0, dreqDestinationLow = 0;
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
  uint16_t tvRegister = 0;
  std::array<uint8_t, 3> pwmPulseHighByteLatch{};
  std::array<uint16_t, 8> commPorts{};
  std::array<uint16_t, 2> interruptMask{};
  bool hIntInVBlank = false;
  uint8_t hCountRegister = 0;
  uint8_t hLineCounter = 0;
  bool hCounterReloadLatched = false;

  // Batch holds read by the execution-block rule.
  std::array<bool, 2> inBatch{};
  std::array<bool, 2> peripheralHold{};
  std::array<bool, 2> timedPwmWritePending{};
  std::array<bool, 2> batchStopRequest{};
  std::array<bool, 2> stagedVdpWritePending{};
  std::array<uint64_t, 2> clearYieldClock{};
  std::array<uint8_t, 2> stagedVdpWriteCount{};
  std::array<std::array<TimedMarsVdpWrite, 2>, 2> stagedVdpWrites{};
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
  std::array<bool, 2> cmdPending{};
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
  bool pwmSync = false;
  uint64_t pwmHorizon = 0;
  // Statistics.
  uint64_t schedulerSteps = 0;
  uint64_t idleSkips = 0;

  // Poll parking.
  std::array<Sh2WaitReason, 2> waitReason{};
  std::array<uint8_t, 2> parkedCommSlot{};
  std::array<uint32_t, 2> wakeAddress{};
  uint8_t woken = 0;  // bit 0 master, bit 1 slave
  std::array<Sh2CommPollDetectState, 2> pollDetect{};
  std::array<uint64_t, 2> detectorCounter{};
  uint32_t lastBootPcLogged = 0xFFFFFFFF;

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
};
