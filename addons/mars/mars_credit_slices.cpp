// Spending the credit one scheduler step granted both SH-2 cores: instruction
// by instruction when the step must be cycle-interleaved, otherwise in
// batches of at most 227 cycles; a core that stops early has the other one
// caught up to it. Also the completion clock that timed writes are stamped
// with.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "cpu/debug_mode.h"

namespace {

// GENESIS_LOG_MARS, read once: the master's boot-ROM crossings are looked
// for after its instructions only when the board logs.
const bool kLogMars = zudarodi::devSwitchOn("GENESIS_LOG_MARS");

uint64_t ceilDiv3(uint64_t v) {
  return v / 3 + (v % 3 != 0 ? 1 : 0);
}

}  // namespace

uint64_t ThirtyTwoXHardware::currentSh2CompletionThirds(CoreId k, uint64_t extraCycles) const {
  if (!segment.active) return 3 * frontierClock + 7 * extraCycles;
  const zudarodi::Sh2Core& c = core(k);
  uint64_t position, reference;
  if (segment.dmaServiceActive) {
    position = segment.sliceTarget;
    reference = segment.dmaServiceCycle;
  } else {
    uint64_t inBatchCycles = 0;
    if (inBatch[k])
      inBatchCycles = segment.cyclesRun[k] - segment.sliceBase[k] +
                      std::max(batchStepCycles[k], c.batchRunning ? c.batchConsumedSoFar : uint64_t{0});
    position = segment.sliceTarget + inBatchCycles + busDebt[k];
    reference = credit[k];
  }
  const uint64_t p = position + extraCycles > reference ? position + extraCycles - reference : 0;
  const uint64_t t = 7 * p > segment.startRemainder ? 7 * p - segment.startRemainder : 0;
  return 3 * segment.startClock + t;
}

uint64_t ThirtyTwoXHardware::currentSh2CompletionMasterClock(CoreId k, uint64_t extraCycles) const {
  return ceilDiv3(currentSh2CompletionThirds(k, extraCycles));
}

uint8_t ThirtyTwoXHardware::runSh2CreditSlice(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep) {
  if ((masterGrant | slaveGrant | credit[kMaster] | credit[kSlave]) == 0 || !running()) return 0;
  uint8_t result = 0;
  if (singleStep) {
    result |= runSingleStepRunner(kMaster, masterGrant, false);
    if ((result & 1) || timedPwmWriteBlocks(kMaster)) {
      catchUpOtherCore(kMaster, result);
      return result;
    }
    result |= runSingleStepRunner(kSlave, slaveGrant, false);
    if ((result & 2) || timedPwmWriteBlocks(kSlave)) catchUpOtherCore(kSlave, result);
    return result;
  }
  // A core whose own register write could start its DMA controller runs
  // first, so the transfer starts before the other core looks at its result;
  // when both could, they go one instruction at a time.
  const bool masterArmed = (dmacActiveMask & 1) && onChip[kMaster].dmacActivationArmed();
  const bool slaveArmed = (dmacActiveMask & 2) && onChip[kSlave].dmacActivationArmed();
  if (masterArmed && slaveArmed) {
    for (;;) {
      const uint64_t before = credit[kMaster] + credit[kSlave];
      if (credit[kMaster] != 0 && runCoreRunner(kMaster, 1, true, result)) return result;
      if (credit[kSlave] != 0 && runCoreRunner(kSlave, 1, true, result)) return result;
      if (credit[kMaster] + credit[kSlave] >= before) break;
    }
  }
  const bool slaveFirst = slaveArmed && !masterArmed;
  const CoreId first = slaveFirst ? kSlave : kMaster;
  if (runCoreRunner(first, slaveFirst ? slaveGrant : masterGrant, false, result)) return result;
  runCoreRunner(otherCore(first), slaveFirst ? masterGrant : slaveGrant, false, result);
  return result;
}

bool ThirtyTwoXHardware::runCoreRunner(CoreId k, uint64_t grant, bool singleStepForm, uint8_t& result) {
  result |= singleStepForm ? runSingleStepRunner(k, 1, true) : runBatchRunner(k, grant);
  if ((result & (k == kMaster ? 1 : 2)) || timedPwmWriteBlocks(k)) {
    catchUpOtherCore(k, result);
    return true;
  }
  return false;
}

void ThirtyTwoXHardware::catchUpOtherCore(CoreId to, uint8_t& result) {
  const CoreId k = to, o = otherCore(to);
  while (credit[o] > credit[k] && running()) {
    const uint64_t before = credit[o];
    const uint8_t r = runSingleStepRunner(o, 1, true);
    if (r & 4) {
      result |= 4;
      uint64_t c = std::min(currentSh2CompletionMasterClock(k, 0), currentSh2CompletionMasterClock(o, 0));
      if (segment.active) c = std::min(c, segment.endClock);
      if (c > pwmClock) stepPwmTo(c);
    }
    if (credit[o] >= before) break;
  }
}

bool ThirtyTwoXHardware::sliceEntryStops(CoreId k, uint64_t grant, bool singleStepRunner) {
  Sh7604OnChip& u = onChip[k];
  if (credit[k] == 0 && grant == 0) return true;
  if (singleStepRunner) {
    if (grant == 1 && credit[k] == 0 && parked(k) && u.timerDeadline() != 0) {
      u.advanceTimers(1);
      return true;
    }
    if (busDebt[k] != 0 && credit[k] != 0) {
      --credit[k];
      --busDebt[k];
      // A clear that waited for the debt takes effect once it is paid.
      if (busDebt[k] == 0) flushSh2ExternalClearAfterBusDebt(k);
      return true;
    }
  }
  if (credit[k] == 0 && (woken >> k & 1)) {
    u.advanceTimers(grant);
    return true;
  }
  if (halted[k]) {
    u.advanceTimers(grant);
    if (singleStepRunner) {
      if (credit[k] != 0) --credit[k];
    } else if (fast32x) {
      credit[k] -= std::min(credit[k], grant);
    }
    return true;
  }
  // A byte on its way out of the serial port, or a watchdog reset under way:
  // the core stands still while its timers run up to the next event. A
  // transmission on the external clock never ends and stalls nothing.
  if (u.stallsCore()) {
    const uint64_t d = std::min(grant, u.timerDeadline());
    u.advanceTimers(d);
    credit[k] -= std::min(credit[k], d);
    return true;
  }
  if (parked(k)) {
    // The grant's time passes on the timers, an event at a time: one whose
    // interrupt releases the core lets it run the rest of the grant.
    uint64_t left = grant;
    while (left != 0 && parked(k)) {
      const uint64_t piece = std::min(left, std::max<uint64_t>(u.timerDeadline(), 1));
      u.advanceTimers(piece);
      left -= piece;
    }
    if (parked(k)) {
      credit[k] = 0;
      return true;
    }
    credit[k] += left;
    return credit[k] == 0;
  }
  return false;
}

void ThirtyTwoXHardware::spendParkedCredit(CoreId k) {
  while (parked(k) && credit[k] != 0) {
    const uint64_t d = std::min(credit[k], std::max<uint64_t>(onChip[k].timerDeadline(), 1));
    onChip[k].advanceTimers(d);
    credit[k] -= d;
  }
}

void ThirtyTwoXHardware::chargeRan(CoreId k, uint64_t ran) {
  if (ran > credit[k]) {
    busDebt[k] += ran - credit[k];
    credit[k] = 0;
  } else {
    credit[k] -= ran;
  }
  cyclesTotal[k] += ran;
  halted[k] = core(k).lastStep.stopped;
  if (k == kMaster && kLogMars) logMasterBootPcCrossing(masterCore.pc);
}

uint64_t ThirtyTwoXHardware::blockedClearClock(CoreId k) {
  const PendingSh2ExternalClear& c = pendingClear[k];
  if (!c.active || !c.blocked) return 0;
  // The core stops after one instruction, which lets the clear go.
  host(k).stopBatch = true;
  return c.clock;
}

uint64_t ThirtyTwoXHardware::finishBatchClears(CoreId k, uint64_t ran, uint64_t clearClock) {
  if (clearClock == 0 && clearYieldClock[k] == 0) {
    refreshSh2ExternalExecutionBlocked(k);
    return 0;
  }
  return finishOwedClears(k, ran, clearClock);
}

uint64_t ThirtyTwoXHardware::finishOwedClears(CoreId k, uint64_t ran, uint64_t clearClock) {
  if (clearClock != 0 && ran != 0) releaseBlockedSh2ExternalClear(k, clearClock);
  Sh2BoardHost& h = host(k);
  const bool yieldOwed = h.stopAfterNextInstruction;
  refreshSh2ExternalExecutionBlocked(k);
  if (clearYieldClock[k] == 0 || ran == 0 || !yieldOwed || parked(k) || core(k).lastStep.stopped) return 0;
  return runYieldInstruction(k, ran);
}

uint64_t ThirtyTwoXHardware::runYieldInstruction(CoreId k, uint64_t ran) {
  zudarodi::Sh2Core& c = core(k);
  // The clear was written by the batch's last instruction: the writer runs
  // exactly one more before it yields.
  clearYieldClock[k] = 0;
  refreshSh2ExternalExecutionBlocked(k);
  segment.sliceBase[k] = segment.cyclesRun[k];
  batchStepCycles[k] = ran;
  inBatch[k] = true;
  const uint64_t more = c.step().cycles;
  inBatch[k] = false;
  refreshSh2ExternalExecutionBlocked(k);
  return more;
}

uint8_t ThirtyTwoXHardware::runSingleStepRunner(CoreId k, uint64_t grant, bool oneInstruction) {
  if (sliceEntryStops(k, grant, true)) return 0;
  return runSingleSteps(k, oneInstruction);
}

uint8_t ThirtyTwoXHardware::runSingleSteps(CoreId k, bool oneInstruction) {
  Sh7604OnChip& u = onChip[k];
  uint8_t result = 0;
  while (credit[k] != 0 && u.timerDeadline() != 0 && !halted[k] && !parked(k) && running()) {
    if (singleStep(k, result) || oneInstruction) break;
  }
  return result;
}

uint8_t ThirtyTwoXHardware::runSingleStepsEntered(CoreId k) {
  uint8_t result = 0;
  if (singleStep(k, result) || credit[k] == 0) return result;
  return result | runSingleSteps(k, false);
}

bool ThirtyTwoXHardware::singleStep(CoreId k, uint8_t& result) {
  if (!openSliceStep(k)) {
    result |= 4;
    return true;
  }
  zudarodi::Sh2Core& c = core(k);
  Sh7604OnChip& u = onChip[k];
  const uint64_t clearClock = blockedClearClock(k);
  inBatch[k] = true;
  uint64_t ran = c.step().cycles;
  inBatch[k] = false;
  ran += finishBatchClears(k, ran, clearClock);
  u.advanceTimers(ran - timerChargedInBatch[k]);
  if (u.queuedTimerWrites() != 0) u.replayTimedTimerWrites();
  if (stagedVdpWriteCount[k] != 0) scheduleDeferredMarsVdpWrites(k);
  chargeRan(k, ran);
  if (parked(k)) spendParkedCredit(k);
  if (batchStopRequest[k]) result |= k == kMaster ? 1 : 2;
  if (timedPwmWriteBlocks(k)) {
    result |= 4;
    return true;
  }
  return batchStopRequest[k];
}

uint8_t ThirtyTwoXHardware::runBatchRunner(CoreId k, uint64_t grant) {
  if (sliceEntryStops(k, grant, false)) return 0;
  const uint8_t stopBit = k == kMaster ? 1 : 2;
  zudarodi::Sh2Core& c = core(k);
  Sh2BoardHost& h = host(k);
  Sh7604OnChip& u = onChip[k];
  uint8_t result = 0;
  uint64_t cap = std::min(credit[k], kMarsBatchCap);
  uint64_t executed = 0;
  while (cap != 0 && credit[k] != 0 && !halted[k] && !parked(k) && running()) {
    const uint64_t budget = std::min({cap, credit[k], u.timerDeadline()});
    if (budget == 0) break;
    if (!openSliceStep(k)) {
      result |= 4;
      break;
    }
    const uint8_t wokenBefore = woken;
    const uint64_t clearClock = blockedClearClock(k);
    inBatch[k] = true;
    uint64_t ran =
        fast32x ? c.runCycleBudgetImpl<true>(budget, true) : c.runCycleBudgetImpl<false>(budget, true);
    // A timer event closer than the next instruction: the instruction runs
    // across it and the event is taken when the timers catch up.
    if (ran == 0 && budget < std::min(cap, credit[k]) && !h.stopBatch)
      ran = c.runCycleBudgetImpl<false>(std::min(cap, credit[k]), true);
    inBatch[k] = false;
    ran += finishBatchClears(k, ran, clearClock);
    u.advanceTimers(ran - std::min(ran, timerChargedInBatch[k]));
    if (u.queuedTimerWrites() != 0) u.replayTimedTimerWrites();
    if (stagedVdpWriteCount[k] != 0) scheduleDeferredMarsVdpWrites(k);
    chargeRan(k, ran);
    spendParkedCredit(k);
    if (batchStopRequest[k]) result |= stopBit;
    cap -= std::min(cap, ran);
    executed += ran;
    if (timedPwmWriteBlocks(k)) {
      result |= 4;
      break;
    }
    const bool otherNewlyWoken = (woken & ~wokenBefore) >> otherCore(k) & 1;
    if (batchStopRequest[k] || otherNewlyWoken) break;
    // The next step does not fit what is left (the <false> form stops rather
    // than overshoot): the credit waits for the next grant.
    if (ran == 0) break;
  }
  if (halted[k] && grant > executed) u.advanceTimers(grant - executed);
  return result;
}
