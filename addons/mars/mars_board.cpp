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
      onChip{Sh7604OnChip(*this, kMaster), Sh7604OnChip(*this, kSlave)},
      masterHost(this, kMaster, &onChip[kMaster]),
      slaveHost(this, kSlave, &onChip[kSlave]),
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
  for (Sh7604OnChip& c : onChip) {
    c.ccr = 0;
    c.cacheData.fill(0);
  }

  clearSchedulerState();
  busOwner = busNone;
  busLastAccessClock = busBusyUntilClock = 0;

  for (Sh7604OnChip& c : onChip) {
    c.cacheMetadata = {};
    c.invalidateCacheMemo();
  }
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
  for (Sh7604OnChip& c : onChip) {
    c.forgetTimedTimerWrites();
    c.invalidateTimerDeadline();
  }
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
  clearSh2PollState(kMaster);
  clearSh2PollState(kSlave);
  refreshSh2ExternalExecutionBlocked(kMaster);
  refreshSh2ExternalExecutionBlocked(kSlave);
  // A running program sees the console reset only as VRES.
  if (adapterEnabled && sh2ResetReleased) deliverVresInterrupt();
}

void ThirtyTwoXHardware::applyBootRoms(const std::array<uint8_t, kMarsBootRomBytes>& master,
                                       const std::array<uint8_t, kMarsBootRomBytes>& slave) {
  masterBootRom = master;
  slaveBootRom = slave;
  masterHost.fetchMemoAddress = slaveHost.fetchMemoAddress = kNoFetchMemo;
  for (CoreId k : {kMaster, kSlave}) {
    onChip[k].invalidateCacheMemo();
    forgetBudgetStop(k);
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
  resetSh7604Core(kMaster, true);
  resetSh7604Core(kSlave, true);
  refreshSh2ExternalExecutionBlocked(kMaster);
  refreshSh2ExternalExecutionBlocked(kSlave);
}

void ThirtyTwoXHardware::resetSh7604Core(CoreId k, bool powerOn) {
  zudarodi::Sh2Core& c = core(k);
  Sh2BoardHost& h = host(k);
  onChip[k].ccr = 0;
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
    c.pc = bootRomBytes(8, k, 4);
    c.r[15] = bootRomBytes(12, k, 4);
    h.fetchMemoAddress = kNoFetchMemo;
    forgetBudgetStop(k);
  }
  h.extraCycles = 0;
  if (sh2ResetReleased) busDebt[k] += 12;
  credit[k] = 0;
  halted[k] = false;
  c.pendingLevelMask = 0;
  c.refreshPendingInterruptView();
  clearSh2PollState(k);
  // The cache comes up off and empty; the data array keeps its bytes.
  onChip[k].resetRegisters();
  forgetBudgetStop(k);
  // The reset sequence itself takes 12 cycles of the on-chip clock.
  if (sh2ResetReleased) onChip[k].chargeResetSequence();
  refreshCoreInterrupts(k);
}

void ThirtyTwoXHardware::frameBufferViewChange() {
  forgetBudgetStop(kMaster);
  forgetBudgetStop(kSlave);
}

void ThirtyTwoXHardware::setMasterClockFrequencyHz(uint32_t hz) {
  masterClockHz = hz;
  vdp.ntsc = hz != kMarsPalMasterClockHz;
}
