// The 32X board as an object: construction, power-on, the console reset, the
// boot ROMs, the SH-2 core resets, the per-core execution block, and running
// the cores up to a master clock.
#include "addons/mars/mars_board.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr uint32_t kNoFetchMemo = 0xFFFFFFFF;
}  // namespace

ThirtyTwoXHardware::ThirtyTwoXHardware(const std::vector<uint8_t>& image)
    : cartridgeImage(image),
      sdram(kMarsSdramBytes, 0),
      masterHost(this, true, cacheData[kMaster].data(), &cacheLookupMemo[kMaster]),
      slaveHost(this, false, cacheData[kSlave].data(), &cacheLookupMemo[kSlave]),
      masterCore(masterHost),
      slaveCore(slaveHost) {
  initializePowerOnState();
}

ThirtyTwoXHardware::~ThirtyTwoXHardware() = default;

void ThirtyTwoXHardware::initializePowerOnState() {
  adapterEnabled = sh2ResetReleased = vdpOwnedBySh2 = false;
  interruptControl = 0;
  bankSet = 0;
  dreqControl = 0;
  dreqSourceHigh = dreqSourceLow = dreqDestinationHigh = dreqDestinationLow = 0;
  dreqLength = 0;
  fifoLastWord = 0;
  fifoHighByteLatch = 0;
  fifoWords = {};
  fifoFull = {};
  fifoWriteBuffer = fifoReadBuffer = fifoWritePosition = fifoReadPosition = 0;
  dreqRequested = dreqRecheckPending = fifoAbandoned = pwmDreqRequested = false;
  tvRegister = 0;
  pwmPulseHighByteLatch = {};
  commPorts = {};

  pwm.reset();
  pwm.gate = 0;
  pwm.recordOutput(true);
  pwm.resetOutputTimeline();
  vdp.reset();
  std::fill(sdram.begin(), sdram.end(), uint8_t{0});

  interruptMask = {};
  hIntInVBlank = false;
  hCountRegister = hLineCounter = 0;
  hCounterReloadLatched = false;
  vresPending = vPending = hPending = cmdPending = pwmPending = {};
  vblankSeen = false;
  masterHost.extraCycles = slaveHost.extraCycles = 0;
  ccr = {};
  for (auto& data : cacheData) data.fill(0);

  clearSchedulerState();
  busOwner = busNone;
  busLastAccessClock = busBusyUntilClock = 0;

  cacheMetadata = {};
  invalidateSh2CacheLookupMemo(true);
  invalidateSh2CacheLookupMemo(false);
  detectorCounter = {};
  lastBootPcLogged = 0xFFFFFFFF;

  holdSh2CoresInReset();
}

void ThirtyTwoXHardware::clearSchedulerState() {
  frontierClock = advancedClocks = pwmClock = 0;
  cyclesTotal = {};
  credit = {};
  busDebt = {};
  cycleRemainder = 0;
  halted = {};
  batchStepCycles = timerChargedInBatch = {};
  segment = Segment{};
  pwmSync = false;
  pwmHorizon = 0;
  inBatch = peripheralHold = timedPwmWritePending = batchStopRequest = stagedVdpWritePending = {};
  clearYieldClock = {};
  pendingClear = {};
  pendingClearQueue = {};
  pendingClearQueueCount = {};
  pendingClearMask = 0;
  stagedVdpWriteCount = {};
  pendingMarsVdpWrites.clear();
  timedPwmWriteCount = 0;
  timedTimerWriteCount = {};
  invalidateSh7604TimerDeadline(true);
  invalidateSh7604TimerDeadline(false);
}

void ThirtyTwoXHardware::reset() {
  // Video writes still queued take effect before the clock starts again.
  if (!pendingMarsVdpWrites.empty()) flushPendingMarsVdpWritesThrough(pendingMarsVdpWrites.back().clock);
  vdp.resetSlotTiming(0);
  clearSchedulerState();
  busOwner = busNone;
  busLastAccessClock = busBusyUntilClock = 0;
  // The console's clock starts again from 0: a release clock of the old run
  // would drag the next access, and the video chip with it, far ahead.
  m68kBusWaitCycles = 0;
  lastM68kAccessClock = m68kReleaseClock = 0;
  pwm.resetOutputTimeline();
  clearSh2PollState(true);
  clearSh2PollState(false);
  refreshSh2ExternalExecutionBlocked(true);
  refreshSh2ExternalExecutionBlocked(false);
  // A running program sees the console reset only as VRES.
  if (adapterEnabled && sh2ResetReleased) deliverVresInterrupt();
}

void ThirtyTwoXHardware::applyBootRoms(const std::array<uint8_t, kMarsBootRomBytes>& master,
                                       const std::array<uint8_t, kMarsBootRomBytes>& slave) {
  masterBootRom = master;
  slaveBootRom = slave;
  masterHost.fetchMemoAddress = slaveHost.fetchMemoAddress = kNoFetchMemo;
  for (bool m : {true, false}) {
    invalidateSh2CacheLookupMemo(m);
    forgetBudgetStop(m);
  }
  // The cores pick up their vectors when RES next rises or at a manual reset.
}

void ThirtyTwoXHardware::applyGenesisVectorRom(const std::array<uint8_t, 256>& image) {
  vectorRom = image;
  vectorRomPresent = true;
}

void ThirtyTwoXHardware::copyBootRomsFrom(const ThirtyTwoXHardware& other) {
  applyBootRoms(other.masterBootRom, other.slaveBootRom);
  vectorRom = other.vectorRom;
  vectorRomPresent = other.vectorRomPresent;
}

void ThirtyTwoXHardware::holdSh2CoresInReset() {
  resetSh7604Core(true, true);
  resetSh7604Core(false, true);
  refreshSh2ExternalExecutionBlocked(true);
  refreshSh2ExternalExecutionBlocked(false);
}

void ThirtyTwoXHardware::resetSh7604Core(bool master, bool powerOn) {
  const int k = index(master);
  zudarodi::Sh2Core& c = core(master);
  Sh2BoardHost& h = host(master);
  ccr[k] = 0;
  if (powerOn) {
    c.reset();
  } else {
    // A manual reset keeps everything but PC and R15, which come from the
    // boot ROM's second pair of vectors.
    uint32_t r[15];
    std::copy(c.r, c.r + 15, r);
    const uint32_t pr = c.pr, sr = c.sr, gbr = c.gbr, vbr = c.vbr, mach = c.mach, macl = c.macl;
    const zudarodi::Sh2StepResult lastStep = c.lastStep;
    const bool sleeping = c.sleeping, blocked = c.interruptBlocked, pending = c.interruptPending;
    const uint8_t level = c.pendingLevel, vector = c.pendingVector;
    const uint32_t levelMask = c.pendingLevelMask;
    uint8_t levelVectors[17];
    std::copy(std::begin(c.levelVectors), std::end(c.levelVectors), levelVectors);
    c.reset();
    std::copy(r, r + 15, c.r);
    c.pr = pr, c.sr = sr, c.gbr = gbr, c.vbr = vbr, c.mach = mach, c.macl = macl;
    c.lastStep = lastStep;
    c.sleeping = sleeping, c.interruptBlocked = blocked, c.interruptPending = pending;
    c.pendingLevel = level, c.pendingVector = vector, c.pendingLevelMask = levelMask;
    std::copy(levelVectors, levelVectors + 17, c.levelVectors);
    c.pc = bootRomBytes(8, master, 4);
    c.r[15] = bootRomBytes(12, master, 4);
    h.fetchMemoAddress = kNoFetchMemo;
    forgetBudgetStop(master);
  }
  h.extraCycles = 0;
  if (sh2ResetReleased) busDebt[k] += 12;
  credit[k] = 0;
  halted[k] = false;
  c.pendingLevelMask = 0;
  c.refreshPendingInterruptView();
  clearSh2PollState(master);
  // The cache comes up off and empty; the data array keeps its bytes.
  onChip[k] = Sh7604Units{};
  deferredFrtCycles[k] = 0;
  timedTimerWriteCount[k] = 0;
  updateSh7604DmacMasks(master);
  cacheMetadata[k] = Sh7604CacheMetadata{};
  invalidateSh7604TimerDeadline(master);
  invalidateSh2CacheLookupMemo(master);
  forgetBudgetStop(master);
  // The reset sequence itself takes 12 cycles of the on-chip clock.
  if (sh2ResetReleased) {
    if (segment.active && timerDeadlineValid[k] && timerDeadlineDeferrable[k] && timerDeadlineCache[k] > 12) {
      deferredFrtCycles[k] += 12;
      timerDeadlineCache[k] -= 12;
    } else {
      advanceSh7604TimersToEvent(master, 12);
    }
  }
  refreshCoreInterrupts(master);
}

void ThirtyTwoXHardware::refreshSh2ExternalExecutionBlocked(bool master) {
  const int k = index(master);
  bool blocked = !adapterEnabled || !sh2ResetReleased;
  if (!blocked) blocked = waitReason[k] != Sh2WaitReason::none;
  if (!blocked) blocked = peripheralHold[k] || timedPwmWritePending[k];
  if (!blocked) blocked = stagedVdpWritePending[k] || clearYieldClock[k] != 0;
  Sh2BoardHost& h = host(master);
  h.stopBatch = blocked || batchStopRequest[k];
  h.stopAfterNextInstruction = false;
}

void ThirtyTwoXHardware::frameBufferViewChange() {
  forgetBudgetStop(true);
  forgetBudgetStop(false);
}

void ThirtyTwoXHardware::setMasterClockFrequencyHz(uint32_t hz) {
  masterClockHz = hz;
  vdp.ntsc = hz != kMarsPalMasterClockHz;
}
