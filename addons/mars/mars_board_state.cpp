// The end of a board record's read: every cross-check between the items
// read, then the rebuilding of what the record leaves out (memos, holds,
// masks, wake-up entries, stop flags). Any refusal returns false with the
// board partly loaded; the caller's transaction puts it back.
#include "addons/mars/mars_board_state.h"

#include <algorithm>

namespace {

constexpr uint8_t kClearLevels[9] = {14, 0, 12, 0, 10, 0, 8, 0, 6};

bool validClearRecord(const ThirtyTwoXHardware::PendingSh2ExternalClear& c) {
  if (!c.active)
    return c.offset == 0 && c.level == 0 && c.source == 0 && c.clock == 0 && c.phase == 0 && !c.blocked;
  if (c.offset < 0x14 || c.offset > 0x1C || (c.offset & 1)) return false;
  return c.level == kClearLevels[c.offset - 0x14] && c.source == (c.offset - 0x14) / 2 && c.clock != 0 &&
         c.phase <= 2;
}

bool fetchMemoValid(uint32_t a) {
  return a == 0xFFFFFFFF || (a & 0xDFFFC003) == 2;
}

}  // namespace

uint64_t ThirtyTwoXHardware::vectorRomIdentity() const {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < vectorRom.size(); ++i) {
    if (i >= 0x70 && i <= 0x73) continue;
    h ^= vectorRom[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

bool ThirtyTwoXHardware::finishStateLoad(MarsStateStaging& s) {
  // Items checked as they stand.
  if (!fetchMemoValid(masterHost.fetchMemoAddress) || !fetchMemoValid(slaveHost.fetchMemoAddress))
    return false;
  for (int k = 0; k < 2; ++k) {
    const PendingSh2ExternalClear& head = s.clear[k];
    if (!validClearRecord(head)) return false;
    if (head.active && head.clock <= frontierClock && !head.blocked) return false;
    if (s.queueCount[k] != 0 && !head.active) return false;
    uint64_t previous = head.exactThirds();
    for (uint8_t i = 0; i < s.queueCount[k]; ++i) {
      const PendingSh2ExternalClear& q = s.queue[k][i];
      if (!q.active || !validClearRecord(q)) return false;
      const bool dueBehindBlockedHead = head.blocked && head.clock <= frontierClock;
      if (q.clock <= frontierClock && !q.blocked && !dueBehindBlockedHead) return false;
      if (q.exactThirds() <= previous) return false;
      previous = q.exactThirds();
    }
  }
  // Values the board never leaves and that would make the next run loop
  // for an unbounded time.
  if (cycleRemainder > 6 || credit[kMaster] > kMaxSavedSh2Credit || credit[kSlave] > kMaxSavedSh2Credit)
    return false;
  if (vdp.clock < frontierClock) return false;

  // Cross-checks.
  if (dreqControl > 7 || dreqSourceHigh > 0xFF || (dreqSourceLow & 1) || dreqDestinationHigh > 0xFF ||
      dreqLength > 65536 || static_cast<uint16_t>(dreqLength) != s.dreqLengthLow)
    return false;
  if (fifoWriteBuffer > 1 || fifoReadBuffer > 1 || fifoWritePosition > 3 || fifoReadPosition > 3)
    return false;
  {
    const int full = fifoFull[0] + fifoFull[1];
    if ((full == 1) != (fifoReadBuffer != fifoWriteBuffer)) return false;
    if (full == 2 && fifoWritePosition != 0) return false;
    if (fifoFull[fifoWriteBuffer] && full != 2) return false;
    if (fifoReadPosition != 0 && !fifoFull[fifoReadBuffer]) return false;
  }
  if (fifoAbandoned) {
    if (dreqRequested || dreqRecheckPending || (dreqControl & 4)) return false;
  } else {
    if (dreqRequested && dreqRecheckPending) return false;
    if ((dreqRequested || dreqRecheckPending) != fifoFull[fifoReadBuffer]) return false;
    if ((dreqControl & 4) && dreqLength == 0) return false;
  }
  if (woken > 3) return false;
  for (int k = 0; k < 2; ++k) {
    if (parkedCommSlot[k] > 7 || s.waitReason[k] > 2) return false;
    if (woken >> k & 1) {
      const uint32_t a = wakeAddress[k];
      if ((a & 1) || !((a >= 0x20 && a <= 0x2E) || (a >> 20) == 0x060)) return false;
    }
  }
  if (busOwner > busZ80) return false;
  if (busOwner != busNone ? busBusyUntilClock < busLastAccessClock
                          : (busLastAccessClock != 0 || busBusyUntilClock != 0))
    return false;
  for (Sh7604OnChip& u : onChip)
    if (!u.acceptLoadedState()) return false;

  // Commit. The vector ROM: a record made without one fits any board; one
  // made with one needs the same image here, bytes $70-$73 aside.
  if (!s.vectorRomPresent) {
    vectorRomPresent = false;
  } else {
    if (!vectorRomPresent || vectorRomIdentity() != s.vectorRomIdentity) return false;
    std::copy(s.vectorRomBytes.begin(), s.vectorRomBytes.end(), vectorRom.begin() + 0x70);
  }
  tvRegister &= 0x0101;
  for (int k = 0; k < 2; ++k) waitReason[k] = static_cast<Sh2WaitReason>(s.waitReason[k]);
  if (__builtin_add_overflow(frontierClock, s.pwmClockAhead, &pwmClock)) return false;
  if (pwmClock != pwm.nowClock || pwm.gate != (adapterEnabled ? uint8_t(sh2ResetReleased) : uint8_t(0)))
    return false;

  for (Sh7604OnChip& u : onChip) u.finishStateLoad();

  pendingMarsVdpWrites = std::move(s.deferred);
  pendingClear = s.clear;
  pendingClearQueue = s.queue;
  pendingClearQueueCount = s.queueCount;
  pendingClearMask =
      static_cast<uint8_t>((pendingClear[0].active ? 1 : 0) | (pendingClear[1].active ? 2 : 0));
  armSh2ExternalClearWakeup(kMaster);
  armSh2ExternalClearWakeup(kSlave);

  timedPwmWriteCount = 0;
  timedPwmWritePending = {};
  stagedVdpWriteCount = {};
  stagedVdpWritePending = {};
  clearYieldClock = {};
  peripheralHold = batchStopRequest = inBatch = {};
  batchStepCycles = timerChargedInBatch = {};
  segment = Segment{};
  vdp.ntsc = masterClockHz != kMarsPalMasterClockHz;
  // The poll detectors' counters are not saved: a state continues the same
  // way in whatever console it is loaded.
  detectorCounter = {};

  for (CoreId k : {kMaster, kSlave}) {
    forgetBudgetStop(k);
    host(k).extraCycles = 0;
  }
  refreshCoreInterrupts(kMaster);
  refreshCoreInterrupts(kSlave);
  m68kBusWaitCycles = 0;
  lastM68kAccessClock = m68kReleaseClock = 0;
  refreshSh2ExternalExecutionBlocked(kMaster);
  refreshSh2ExternalExecutionBlocked(kSlave);
  return true;
}
