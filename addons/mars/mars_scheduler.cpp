// Running the 32X board up to a master clock: time is cut into segments that
// end at the first event that must be seen at its exact clock; each segment's
// master clocks become SH-2 cycles (3 per 7, the remainder carried) that are
// granted to both cores in steps, so the two never drift apart by more than
// one step. Also the PWM timer's stepping with the PWM writes queued by the
// cores.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "cpu/debug_mode.h"

namespace {

using zudarodi::devSwitchOn;

// GENESIS_LOG_MARS (read once): the board's log lines, and no idle skip so
// that every instruction is seen.
bool logMars() {
  static const bool on = devSwitchOn("GENESIS_LOG_MARS");
  return on;
}

uint64_t ceilDiv3(uint64_t v) {
  return v / 3 + (v % 3 != 0 ? 1 : 0);
}

// Cache-through addresses of area 1 seen as area 0.
uint32_t areaZero(uint32_t a) {
  return (a >> 29) == 1 ? a & 0x1FFFFFFF : a;
}

}  // namespace

bool ThirtyTwoXHardware::parkTakesSingleSteps(CoreId k) const {
  const uint32_t a = areaZero(pollDetect[k].pollAddress);
  return (a >= 0x20 && a <= 0x2F) || (a >= 0x4020 && a <= 0x402F) || (a >= 0x06000000 && a <= 0x060FFFFF);
}

uint64_t ThirtyTwoXHardware::clockAt(uint64_t p) const {
  const uint64_t thirds = 7 * p;
  if (thirds <= segment.startRemainder) return segment.startClock;
  return std::min(segment.endClock, segment.startClock + ceilDiv3(thirds - segment.startRemainder));
}

void ThirtyTwoXHardware::advanceToMasterClock(uint64_t target) {
  while (frontierClock < target) {
    if (pendingClearMask != 0) {
      commitDueSh2ExternalClears(kMaster, frontierClock);
      commitDueSh2ExternalClears(kSlave, frontierClock);
    }
    uint64_t end = target;
    if (parked(kMaster) || parked(kSlave)) {
      // A parked core waits on the video chip's status: see its next change.
      const uint64_t next = vdp.nextStatusChangeClock();
      if (next > frontierClock && next < end) end = next;
    }
    if (masterClockHz != 0 && pwmTimerRunning()) {
      const uint64_t period = pwm.periodThirds(), accumulator = pwm.timerPhase;
      if (fast32x) {
        if (period > accumulator) end = std::min(end, frontierClock + ceilDiv3(period - accumulator));
      } else {
        const uint32_t interval = pwm.interruptInterval();
        const uint64_t n = pwm.interruptTickCount >= interval ? 1 : interval - pwm.interruptTickCount;
        const uint64_t due = n * std::max<uint64_t>(period, 1);
        if (due > accumulator) end = std::min(end, frontierClock + ceilDiv3(due - accumulator));
      }
    }
    // A clear coming due inside the segment ends it at its clock.
    for (CoreId k : {kMaster, kSlave}) {
      const PendingSh2ExternalClear& c = pendingClear[k];
      if (c.active && !c.blocked && c.clock > frontierClock && c.clock < end) end = c.clock;
    }
    advanceSegmentToMasterClock(end);
  }
}

void ThirtyTwoXHardware::advanceSegmentToMasterClock(uint64_t end) {
  const uint64_t delta = end - frontierClock;
  segment.active = true;
  segment.startClock = frontierClock;
  segment.endClock = end;
  segment.startRemainder = cycleRemainder;
  segment.cyclesRun = {};
  segment.sliceTarget = 0;
  pwmSync = false;
  pwmHorizon = 0;
  frontierClock = end;
  advancedClocks += delta;
  if (masterClockHz == 0) {
    closeSegment();
    return;
  }
  const uint64_t sum = cycleRemainder + 3 * delta;
  const uint64_t cycles = sum / 7;
  cycleRemainder = sum % 7;
  if (!running()) {
    stepPwmTo(std::max(pwmClock, end));
    closeSegment();
    return;
  }
  pwmClock = std::max(pwmClock, segment.startClock);
  const uint64_t creditBefore = credit[kMaster];
  if (sum < 7) {
    // No new cycle: only credit left from earlier segments can run.
    if (!(pwmTimerRunning() && pwm.timerPhase < pwm.periodThirds())) runSliceStep(0, 0, false);
  } else {
    runSchedulerStepLoop(cycles);
  }
  stepPwmTo(std::max(pwmClock, segment.endClock));
  if (logMars()) {
    static const bool boot = devSwitchOn("GENESIS_LOG_MARS_BOOT");
    const uint32_t pc = masterCore.pc;
    if (boot && pc >= 0x278 && pc <= 0x2AC)
      std::fprintf(
          stderr, "[MARS] advance mclk+%llu prod=%llu masterCredit %llu->%llu parked=%d pc=%08X r0=%08X\n",
          static_cast<unsigned long long>(delta), static_cast<unsigned long long>(cycles),
          static_cast<unsigned long long>(creditBefore), static_cast<unsigned long long>(credit[kMaster]),
          parked(kMaster) ? 1 : 0, pc, masterCore.r[0]);
  }
  closeSegment();
}

void ThirtyTwoXHardware::runSchedulerStepLoop(uint64_t cycles) {
  uint64_t remaining = cycles;
  while (remaining != 0) {
    // Only single-cycle steps with the PWM on are taken there: elsewhere the
    // loop is not entered.
    if (busyStepsBesideIdle && dmacArmedMask == 0 &&
        (masterCore.idleLoopReusable || slaveCore.idleLoopReusable) &&
        (pwmSync || (!fast32x && pwmActive())) && stepsToEvents && busyInstructionSteps && !logMars()) {
      if (const uint64_t n = busyStepsBesideIdleLoop(cycles, remaining)) {
        remaining -= n;
        continue;
      }
    }
    if (stepsToEvents && (busDebt[kMaster] != 0 || masterCore.idleLoopReusable) &&
        (busDebt[kSlave] != 0 || slaveCore.idleLoopReusable)) {
      // An idle loop's passes beside a debt cover the debt-only steps too,
      // in one call.
      uint64_t n = (masterCore.idleLoopReusable || slaveCore.idleLoopReusable) && armedCoresPayDebt()
                       ? idlePassSteps(cycles, remaining)
                       : 0;
      if (n == 0 && busDebt[kMaster] != 0 && busDebt[kSlave] != 0) n = debtOnlySteps(cycles, remaining);
      if (n != 0) {
        remaining -= n;
        continue;
      }
    }
    if (busyInstructionSteps && (!fast32x || pwmSync) && (busDebt[kMaster] == 0 || busDebt[kSlave] == 0) &&
        dmacArmedMask == 0 && (credit[kMaster] | credit[kSlave]) == 0 &&
        busyInstructionStep(cycles, remaining)) {
      remaining -= 1;
      continue;
    }
    const bool pwmActivity = pwmActive();
    uint64_t masterExtra = 0, slaveExtra = 0;
    bool dmaStep = false, handedOver = false;
    // Only a transfer of one core, that core out of an idle loop (the other
    // kinds of step above do not apply while it runs).
    if ((dmacArmedMask == 1 || dmacArmedMask == 2) && !core(CoreId(dmacArmedMask - 1)).idleLoopReusable &&
        idlePassesBesideDma && stepsToEvents && !logMars()) {
      const uint64_t n = dmaRunBesideIdle(cycles, remaining, handedOver, dmaStep, masterExtra, slaveExtra);
      remaining -= n;
      // A step handed over had the PWM quiet before its service, as here.
      if (n != 0 && !handedOver) continue;
    }
    const bool serviced = !handedOver && dmaServiceDue();
    if (serviced) dmaStep = runDmaServiceForStep(0, masterExtra, slaveExtra);
    bool parkedPoll = woken != 0;
    for (CoreId k : {kMaster, kSlave}) {
      if (parkedPoll || !parked(k)) continue;
      parkedPoll = parkTakesSingleSteps(k);
    }
    const bool dmaTransfer = dmacArmedMask != 0 && dmaTransferPending();
    const bool quiet = fast32x && !dmaTransfer && !dmaStep && !parkedPoll && !pwmSync && masterExtra == 0 &&
                       slaveExtra == 0 && !dreqRecheckPending && timedPwmWriteCount == 0 &&
                       pendingClearMask == 0;
    const uint64_t deadline = std::min(onChip[kMaster].timerDeadline(), onChip[kSlave].timerDeadline());
    uint64_t step;
    if (quiet) {
      // 64 cycles keep PWM-related work near its time; with the PWM quiet the
      // batches are as long as off Fast 32X, or the mode would be slower.
      step = std::min({deadline, remaining, pwmActivity ? uint64_t{64} : kMarsBatchCap});
    } else if (!dmaTransfer && !dmaStep && !pwmActivity && !parkedPoll && !pwmSync) {
      // Where nothing of this step has been taken yet (no DMA service ran), a
      // core parked beside the other's idle loop may have the steps at once.
      // A park is asked first, as most steps have none.
      if ((waitReason[kMaster] != Sh2WaitReason::none || waitReason[kSlave] != Sh2WaitReason::none) &&
          !serviced && parksBesideIdle && !fast32x && stepsToEvents && !logMars()) {
        if (const uint64_t n = parkedBesideIdleSteps(cycles, remaining)) {
          remaining -= n;
          continue;
        }
      }
      // Capped like a batch, so that every grant can be run in this step
      // and no credit piles up ahead of the master clock.
      step = std::min({deadline, remaining, kMarsBatchCap});
    } else {
      step = 1;
    }
    bool skipMaster = false, skipSlave = false, countedLoop = false;
    // The skip needs both credits spent: checked here, it costs the
    // single-cycle steps no call.
    // Every kind of skip needs a parked core, or one paying a long bus wait
    // while a core sits in an idle loop it may reuse.
    if (pwmActivity && remaining != 1 && dmacArmedMask == 0 && !dmaStep && (masterExtra | slaveExtra) == 0 &&
        (credit[kMaster] | credit[kSlave]) == 0 &&
        (parked(kMaster) || parked(kSlave) ||
         ((busDebt[kMaster] >= 2 || busDebt[kSlave] >= 2) &&
          (masterCore.idleLoopReusable || slaveCore.idleLoopReusable || !stepsToEvents)))) {
      const uint64_t s = idleSkipCycles(remaining, cycles, skipMaster, skipSlave, countedLoop);
      if (s != 0) {
        step = s;
        ++idleSkips;
      }
    }
    segment.sliceTarget = (cycles - remaining) + step;
    ++schedulerSteps;
    uint64_t grants[2] = {0, 0};
    for (CoreId k : {kMaster, kSlave}) {
      if (k == kMaster ? skipMaster : skipSlave) continue;
      const uint64_t paid = std::min(step, busDebt[k]);
      busDebt[k] -= paid;
      if (paid != 0 && busDebt[k] == 0) flushSh2ExternalClearAfterBusDebt(k);
      grants[k] = step - paid;
      if (parked(k))
        credit[k] = 0;
      else
        credit[k] += grants[k];
    }
    if (!skipMaster && !skipSlave) {
      runSliceStep(
          grants[kMaster], grants[kSlave],
          quiet || countedLoop ? false : dmaTransfer || dmaStep || parkedPoll || pwmActivity || pwmSync);
    } else {
      for (CoreId k : {kMaster, kSlave}) {
        if (k == kMaster ? skipMaster : skipSlave) {
          onChip[k].advanceTimers(step);
          cyclesTotal[k] += step;
          segment.cyclesRun[k] += step;
        } else {
          onChip[k].advanceTimers(grants[k]);
        }
      }
    }
    chargeDmaServiceCycles(masterExtra, slaveExtra);
    remaining -= step;
    if (pwmActivity || pwmSync) followPwmAfterStep(clockAt(cycles - remaining));
  }
}

void ThirtyTwoXHardware::followPwmAfterStep(uint64_t c) {
  if (dmacArmedMask != 0 || timedPwmWriteCount != 0) {
    stepPwmTo(c);
  } else if (pwmTicksBy(c)) {
    stepPwmTo(c);
  } else if (dmacActiveMask != 0) {
    // A controller armed later must see the PWM's requests up to here.
    pwmHorizon = c;
  }
}

// A single-cycle step in which a core out of debt starts an instruction,
// nothing parked, no DMA unit armed and nothing queued: the step loop would
// find no DMA service to run and no idle skip (every kind needs a parked
// core, or an idle one out of debt beside a debt of 2 or more, which is left
// to the loop), and grant each core the cycle or take it from its debt. The
// step is taken as that loop takes it, without the flags that cannot hold in
// it. Returns false, taking nothing, outside that case.
bool ThirtyTwoXHardware::busyInstructionStep(uint64_t cycles, uint64_t remaining) {
  if ((credit[kMaster] | credit[kSlave]) != 0 || timedPwmWriteCount != 0 || dreqRecheckPending ||
      masterHost.extraCycles != 0 || slaveHost.extraCycles != 0 || dmacArmedMask != 0 || woken != 0 ||
      pendingClearMask != 0 || !running())
    return false;
  const bool pwmActivity = pwmActive();
  // Single-cycle steps only.
  if ((fast32x && !pwmSync) || !(pwmActivity || pwmSync)) return false;
  if (parked(kMaster) || parked(kSlave)) return false;
  for (CoreId k : {kMaster, kSlave})
    if (busDebt[k] == 0 && core(k).idleLoopReusable && busDebt[otherCore(k)] >= 2) return false;
  // The loop would have looked at the timers' deadline.
  onChip[kMaster].timerDeadline();
  onChip[kSlave].timerDeadline();
  const uint64_t at = cycles - remaining;
  segment.sliceTarget = at + 1;
  ++schedulerSteps;
  uint64_t grants[2] = {0, 0};
  for (CoreId k : {kMaster, kSlave}) {
    if (busDebt[k] != 0) {
      --busDebt[k];  // no clear is pending that could wait for it
    } else {
      credit[k] = grants[k] = 1;
    }
  }
  if (grants[kMaster] != 0 && grants[kSlave] != 0) {
    settleSliceStep(runSh2CreditSlice(1, 1, true));
  } else {
    // The core in debt has neither credit nor grant: nothing of it to run
    // in the slice, nor to catch up.
    settleSliceStep(runSingleStepRunner(grants[kMaster] != 0 ? kMaster : kSlave, 1, false));
  }
  followPwmAfterStep(clockAt(at + 1));
  return true;
}

// Single-cycle steps in which both cores only pay bus debt do nothing but
// count it down (and move the PWM): no core runs, and a DMA service moves
// nothing, as the controllers serve only a core out of debt
// (serviceDmacForElapsedCycle). An idle skip needs a parked core or an idle
// loop the core may reuse with a debt of at most 1, so with neither the
// steps through the one that ends the first debt are taken at once (with an
// idle loop, through the one before), stopping before the PWM's next tick.
// Returns the steps taken, 0 for none.
uint64_t ThirtyTwoXHardware::debtOnlySteps(uint64_t cycles, uint64_t remaining) {
  const uint64_t debt = std::min(busDebt[kMaster], busDebt[kSlave]);
  const bool idleLoop = masterCore.idleLoopReusable || slaveCore.idleLoopReusable;
  if (debt < (idleLoop ? 2u : 1u)) return 0;
  const uint64_t most = std::min(idleLoop ? debt - 1 : debt, remaining);
  if ((credit[kMaster] | credit[kSlave]) != 0 || timedPwmWriteCount != 0) return 0;
  // What a service would do besides the controllers' units.
  if (dreqRecheckPending || masterHost.extraCycles != 0 || slaveHost.extraCycles != 0) return 0;
  const bool pwmActivity = pwmActive();
  const bool parkedPoll = woken != 0;
  const bool dmaTransfer = dmacArmedMask != 0 && dmaTransferPending();
  const bool quiet = fast32x && !dmaTransfer && !parkedPoll && !pwmSync && pendingClearMask == 0;
  // Only single-cycle steps: batches pay debt in bulk already.
  if (quiet || !(pwmActivity || parkedPoll || pwmSync || dmaTransfer)) return 0;
  // The first step's service brings the PWM to its horizon first.
  if (dmacArmedMask != 0 && pwmClock < pwmHorizon) stepPwmTo(pwmHorizon);
  // The steps would have looked at the timers' deadline.
  onChip[kMaster].timerDeadline();
  onChip[kSlave].timerDeadline();
  const uint64_t at = cycles - remaining;
  const uint64_t n = pwmActivity || pwmSync ? stepsBeforePwmTick(at, most) : most;
  if (n == 0) return 0;
  segment.sliceTarget = at + n;
  for (CoreId k : {kMaster, kSlave}) {
    busDebt[k] -= n;
    // A clear that waited for the debt takes effect once it is paid.
    if (busDebt[k] == 0) flushSh2ExternalClearAfterBusDebt(k);
  }
  ++schedulerSteps;
  if (pwmActivity || pwmSync) {
    // An armed controller's steps bring the PWM along; otherwise one armed
    // later must see its requests up to here.
    if (dmacArmedMask != 0)
      stepPwmTo(clockAt(at + n));
    else if (dmacActiveMask != 0)
      pwmHorizon = clockAt(at + n);
  }
  return n;
}

// The steps of one core running beside the other's idle loop, the PWM on
// and nothing else under way: the step loop would alternate idlePassSteps
// while the busy core pays for its last instruction and busyInstructionStep
// as it starts the next. Here they are taken in one loop, each as the step
// loop takes it, for as long as the board stays in that case; the state is
// the loop's own after every step, so it may leave at any one. Returns the
// steps taken.
uint64_t ThirtyTwoXHardware::busyStepsBesideIdleLoop(uint64_t cycles, uint64_t remaining) {
  const uint64_t start = remaining;
  CoreId idle = kMaster;
  bool inCase = false;
  while (remaining != 0) {
    if (!inCase && !besideIdleCase(idle)) break;
    const CoreId busy = otherCore(idle);
    if (busDebt[busy] == 0) {
      uint64_t n = busyRunBesideIdle(busy, cycles, remaining);
      if (n == 0) n = busyInstructionBesideIdle(busy, cycles, remaining) ? 1 : 0;
      if (n == 0) break;
      remaining -= n;
      // The instruction may have changed anything.
      inCase = false;
      continue;
    }
    const uint64_t n = idlePassChunk(idle, cycles, remaining);
    if (n == 0) break;
    remaining -= n;
    // The chunk moves only the debts and the idle core's timers, short of
    // their next event: the case still holds.
    inCase = true;
  }
  return start - remaining;
}

// The case of busyStepsBesideIdleLoop: nothing under way but the PWM, one
// core repeating an idle loop's passes (idle), the other not.
bool ThirtyTwoXHardware::besideIdleCase(CoreId& idle) const {
  if (!besideIdleBoard()) return false;
  const bool idleMaster = passesIdle(kMaster);
  if (idleMaster == passesIdle(kSlave)) return false;
  idle = idleMaster ? kMaster : kSlave;
  return true;
}

bool ThirtyTwoXHardware::stillBesideIdle(CoreId idle, uint32_t& view) const {
  if (!besideIdleBoard()) return false;
  // The busy core is seldom back at a loop's start: its full check waits
  // for that.
  const zudarodi::Sh2Core& b = core(otherCore(idle));
  if (b.idleLoopReusable && b.pc == b.lastStep.pc && passesIdle(otherCore(idle))) return false;
  if (idleViewChanges[idle] == view) return true;
  view = idleViewChanges[idle];
  return passesIdle(idle);
}

// The idle core's passes from `pos` in a segment of `cycles` steps.
ThirtyTwoXHardware::IdlePassTally ThirtyTwoXHardware::idlePassTally(CoreId idle, uint64_t pos,
                                                                    uint64_t cycles) {
  const uint64_t pass = core(idle).lastStep.cycles;
  const uint64_t idleDeadline = onChip[idle].timerDeadline();
  const uint64_t maxPasses = idleDeadline == 0 ? 0 : (idleDeadline - 1) / pass;
  const uint64_t next = pos + busDebt[idle];
  return {idle, pass, next, maxPasses > cycles / pass ? ~uint64_t{0} : next + maxPasses * pass};
}

// The idle core's passes counted beside the busy core's steps, given to its
// timers at once.
void ThirtyTwoXHardware::bringIdlePassesUp(IdlePassTally& t) {
  if (t.counted == 0) return;
  const uint64_t ran = t.counted * t.pass;
  t.counted = 0;
  openSliceStep(t.idle);
  core(t.idle).addressErrorPending = false;
  refreshSh2ExternalExecutionBlocked(t.idle);
  onChip[t.idle].advanceTimers(ran);
  cyclesTotal[t.idle] += ran;
}

// n steps of the busy core's debt from `pos`, the idle core's passes that
// start in them counted.
void ThirtyTwoXHardware::payBusyDebtBesideIdle(IdlePassTally& t, uint64_t& pos, uint64_t n) {
  busDebt[otherCore(t.idle)] -= n;
  pos += n;
  while (t.next < pos) {
    t.next += t.pass;
    ++t.counted;
  }
  busDebt[t.idle] = t.next - pos;
  segment.sliceTarget = pos;
  ++schedulerSteps;
}

// One single-cycle step in which the busy core starts an instruction beside
// the idle core's passes, as the step loop takes it. True when the step
// left the case.
bool ThirtyTwoXHardware::busyStepBesideIdle(IdlePassTally& t, uint64_t idleDebt) {
  const CoreId idle = t.idle, busy = otherCore(idle);
  uint8_t r = 0;
  bool left = false;
  if (idleDebt != 0) {
    busDebt[idle] = idleDebt - 1;
    credit[busy] = 1;
    r = runSingleStepsEntered(busy);
  } else if (idle == kMaster) {
    // The master's pass runs first, as it would in the slice.
    t.next += t.pass;
    ++t.counted;
    busDebt[idle] = t.pass - 1;
    credit[busy] = 1;
    r = runSingleStepsEntered(busy);
    if ((r & 2) || timedPwmWriteBlocks(kSlave)) catchUpOtherCore(kSlave, r);
  } else {
    credit[kMaster] = credit[kSlave] = 1;
    r = runSingleStepsEntered(kMaster);
    if ((r & 1) || timedPwmWriteBlocks(kMaster)) {
      bringIdlePassesUp(t);
      catchUpOtherCore(kMaster, r);
      left = true;
    } else if (!(woken & 2) && passesIdle(kSlave)) {
      t.next += t.pass;
      ++t.counted;
      credit[kSlave] = 0;
      busDebt[kSlave] = t.pass - 1;
    } else {
      bringIdlePassesUp(t);
      r |= runSingleStepRunner(kSlave, 1, false);
      if ((r & 2) || timedPwmWriteBlocks(kSlave)) catchUpOtherCore(kSlave, r);
      left = true;
    }
  }
  if (r != 0) {
    bringIdlePassesUp(t);
    settleSliceStep(r);
    left = true;
  }
  return left;
}

// The busy core's instructions one after another from a step that starts
// one, with the idle core's passes counted as they fall and given to its
// timers once, at the end: the steps the loop would take, up to the
// idle core's last pass before its timers' next event, the PWM's next tick
// and the segment's end. A pass that starts with a busy instruction is
// counted too (the master's runs first; the slave's after the instruction,
// so it is counted only if the instruction left it idle, else run). After
// each instruction the case is checked again; the run ends on any stop,
// with the idle core brought up to date first. Returns the steps taken, 0
// when the first instruction is not one to take here.
uint64_t ThirtyTwoXHardware::busyRunBesideIdle(CoreId busy, uint64_t cycles, uint64_t remaining) {
  const CoreId idle = otherCore(busy);
  zudarodi::Sh2Core& b = core(busy);
  Sh7604OnChip& u = onChip[busy];
  const uint64_t start = cycles - remaining;
  uint64_t pos = start;
  IdlePassTally t = idlePassTally(idle, pos, cycles);
  const uint64_t idleEnd = t.end;
  uint64_t tickClock = pwmClock;
  uint64_t tick = pwmTickPosition();
  uint32_t idleView = idleViewChanges[idle];
  uint64_t end = std::min({tick, idleEnd, cycles});
  while (pos < end) {
    // A step in which the busy core starts an instruction
    // (busyInstructionBesideIdle, or busyInstructionStep when the idle core
    // starts a pass with it).
    const uint64_t idleDebt = t.next - pos;
    if (parked(busy) || halted[busy] || (b.idleLoopReusable && idleDebt >= 2)) break;
    onChip[kMaster].timerDeadline();
    onChip[kSlave].timerDeadline();
    if (u.timerDeadline() == 0 || u.stallsCore()) break;
    segment.sliceTarget = pos + 1;
    ++schedulerSteps;
    const bool left = busyStepBesideIdle(t, idleDebt);
    if ((dmacArmedMask | timedPwmWriteCount) != 0 || left) {
      followPwmAfterStep(clockAt(pos + 1));
    } else if (dmacActiveMask != 0) {
      // followPwmAfterStep with nothing queued: the step ends before the
      // tick (pos + 1 <= tick), so only the horizon moves.
      pwmHorizon = clockAt(pos + 1);
    }
    ++pos;
    if (left || !stillBesideIdle(idle, idleView)) break;
    if (pwmClock != tickClock) {
      tickClock = pwmClock;
      tick = pwmTickPosition();
      end = std::min({tick, idleEnd, cycles});
    }
    if (busDebt[busy] == 0) continue;
    // The busy core's debt, paid as idlePassChunk pays it.
    const uint64_t n = std::min(busDebt[busy], end > pos ? end - pos : 0);
    if (n == 0) break;
    payBusyDebtBesideIdle(t, pos, n);
    if (dmacActiveMask != 0) pwmHorizon = clockAt(pos);
    if (busDebt[busy] != 0) break;
  }
  bringIdlePassesUp(t);
  return pos - start;
}

// busyInstructionStep where the busy core starts an instruction beside the
// idle core: while the idle core pays its debt the busy one runs alone, the
// single-step runner's entry known to let it run. False, taking nothing,
// where the step loop would do otherwise.
bool ThirtyTwoXHardware::busyInstructionBesideIdle(CoreId busy, uint64_t cycles, uint64_t remaining) {
  const CoreId idle = otherCore(busy);
  if (parked(busy) || halted[busy] || (core(busy).idleLoopReusable && busDebt[idle] >= 2)) return false;
  // The step would look at the timers' deadline.
  onChip[kMaster].timerDeadline();
  onChip[kSlave].timerDeadline();
  if (busDebt[idle] == 0 || onChip[busy].timerDeadline() == 0 || onChip[busy].stallsCore())
    return busyInstructionStep(cycles, remaining);
  const uint64_t at = cycles - remaining;
  segment.sliceTarget = at + 1;
  ++schedulerSteps;
  --busDebt[idle];  // no clear is pending that could wait for it
  credit[busy] = 1;
  // The runner's entry lets a core run that has credit and no debt, is not
  // woken, halted, stalled nor parked.
  if (const uint8_t r = runSingleSteps(busy, false)) settleSliceStep(r);
  followPwmAfterStep(clockAt(at + 1));
  return true;
}

// The case of dmaRunBesideIdle: one core's DMA transfer under way (only its
// controller armed), that core out of an idle loop, the other repeating an
// idle loop's passes with its own controller off or its units known to it,
// the PWM quiet and nothing else pending.
bool ThirtyTwoXHardware::dmaBesideIdleCase(CoreId& idle) const {
  const CoreId busy = dmacArmedMask == 1 ? kMaster : kSlave;
  if (!dmaBesideIdleBoard(busy)) return false;
  idle = otherCore(busy);
  return idleControllerQuiet(idle) && passesIdle(idle) && dmaTransferPending();
}

// The steps of a DMA transfer beside the other core's idle loop, the PWM
// quiet: the step loop would alternate a single-cycle step in which the
// transfer's core, out of debt, has a unit moved and starts an instruction,
// and idlePassSteps while it pays for both. Here they are taken in one loop,
// each step's service, grants and slice as the loop takes them, the idle
// core's passes counted as they fall and given to its timers once, at the
// end, up to its last pass before its timers' next event and the segment's
// end. A step whose service leaves the case is handed over to the step
// loop (handedOver set, the service's DMA-step flag and wait cycles given),
// which finishes it; the run ends there, on any stop, or when the case no
// longer holds. Returns the steps taken before any step handed over, 0
// outside the case.
uint64_t ThirtyTwoXHardware::dmaRunBesideIdle(uint64_t cycles, uint64_t remaining, bool& handedOver,
                                              bool& dmaStep, uint64_t& masterExtra, uint64_t& slaveExtra) {
  CoreId idle = kMaster;
  if (!dmaBesideIdleCase(idle)) return 0;
  const CoreId busy = otherCore(idle);
  Sh7604OnChip& u = onChip[busy];
  const uint64_t start = cycles - remaining;
  uint64_t pos = start;
  IdlePassTally t = idlePassTally(idle, pos, cycles);
  const uint64_t end = std::min(t.end, cycles);
  uint32_t idleView = idleViewChanges[idle];
  // The first step's service, or the first idlePassSteps, brings the PWM to
  // its horizon.
  if (pwmClock < pwmHorizon) stepPwmTo(pwmHorizon);
  while (pos < end) {
    if (busDebt[busy] != 0) {
      // idlePassSteps: the steps through the end of the busy core's debt.
      onChip[kMaster].timerDeadline();
      onChip[kSlave].timerDeadline();
      const uint64_t n = std::min(busDebt[busy], end - pos);
      payBusyDebtBesideIdle(t, pos, n);
      if (busDebt[busy] != 0) break;
      continue;
    }
    // A step in which the busy core starts an instruction.
    if (u.timerDeadline() == 0 || u.stallsCore()) break;
    const uint64_t idleDebt = t.next - pos;
    // A unit moved straight changes nothing the checks below look at but
    // the idle core's view (its SDRAM code forgotten), nor the timers'
    // deadlines, which the steps would have looked at before.
    const uint32_t straight = straightSdramUnits ? u.moveSdramUnitStraight() : 0;
    bool moved = true;
    if (straight != 0) {
      masterExtra = busy == kMaster ? straight : 0;
      slaveExtra = busy == kMaster ? 0 : straight;
    } else {
      moved = dmaUnitBesideIdle(busy, masterExtra, slaveExtra);
      onChip[kMaster].timerDeadline();
      onChip[kSlave].timerDeadline();
    }
    // A single-cycle step still (the step loop's DMA-step or transfer flag).
    const bool single = moved || (dmacArmedMask != 0 && dmaTransferPending());
    const bool idleStill =
        idleViewChanges[idle] == idleView || (idleView = idleViewChanges[idle], passesIdle(idle));
    if (!idleStill || (straight == 0 &&
                       (!single || !dmaBesideIdleBoard(busy) || u.timerDeadline() == 0 || u.stallsCore()))) {
      // The unit changed what the step loop decides: it finishes the step.
      bringIdlePassesUp(t);
      handedOver = true;
      dmaStep = moved;
      return pos - start;
    }
    segment.sliceTarget = pos + 1;
    ++schedulerSteps;
    const bool left = busyStepBesideIdle(t, idleDebt);
    chargeDmaServiceCycles(masterExtra, slaveExtra);
    ++pos;
    // Only the busy core's controller is armed: the other has no transfer
    // pending.
    if (left || !dmaBesideIdleBoard(busy) || !u.dmacTransferPending()) break;
    if (idleViewChanges[idle] != idleView) {
      idleView = idleViewChanges[idle];
      if (!passesIdle(idle)) break;
    }
  }
  bringIdlePassesUp(t);
  return pos - start;
}

// runDmaServiceForStep at a step of dmaRunBesideIdle in which the busy core
// starts an instruction: the case leaves no DREQ recheck and no wait cycles
// owed, and the idle core's controller off, or on with its units known to it
// and none armed, so that its service does nothing; the busy core is out of
// debt and its controller alone armed. The PWM was brought to its horizon
// as the run began, and nothing in the run moves the horizon.
bool ThirtyTwoXHardware::dmaUnitBesideIdle(CoreId busy, uint64_t& masterExtra, uint64_t& slaveExtra) {
  segment.dmaServiceActive = true;
  Sh2BoardHost& h = host(busy);
  Sh7604OnChip& u = onChip[busy];
  const bool moved = u.dmacRequestSeen() && u.serviceDmac(1, false, false) != 0;
  segment.dmaServiceActive = false;
  masterExtra = busy == kMaster ? h.extraCycles : 0;
  slaveExtra = busy == kMaster ? 0 : h.extraCycles;
  h.extraCycles = 0;
  return moved;
}

// Steps in which one core stays parked beside the other's idle loop, the PWM
// and both DMA controllers quiet and nothing queued: the step loop would cut
// each step at the batch cap, grant it to both, pass the parked core's grant
// on its timers and run the idle core's batch, which spends its credit in
// whole passes (the pass's price is remembered, so what is left short of a
// pass waits) and leaves the rest for the next grant. Here the steps are
// taken as the loop takes them without the slices, up to the segment's end
// or the step that would reach either core's timer event (whose interrupt
// may release the parked core), which is left to the loop. Returns the
// steps' cycles, 0 for none.
uint64_t ThirtyTwoXHardware::parkedBesideIdleSteps(uint64_t cycles, uint64_t remaining) {
  const CoreId p = parked(kMaster) ? kMaster : kSlave, s = otherCore(p);
  // The parked core's credit is dropped and the idle core's debt paid by the
  // loop's first step.
  if (!parked(p) || credit[p] != 0 || busDebt[s] != 0) return 0;
  if (!passesIdle(s) || !running() || halted[p] || onChip[p].stallsCore()) return 0;
  if ((dmacArmedMask | dmacActiveMask | timedPwmWriteCount | woken | pendingClearMask) != 0 ||
      dreqRecheckPending || (masterHost.extraCycles | slaveHost.extraCycles) != 0 || pwmSync || pwmActive())
    return 0;
  if (peripheralHold[s] || batchStopRequest[s] || stagedVdpWritePending[s] || clearYieldClock[s] != 0 ||
      timedPwmWritePending[s])
    return 0;
  if (parkTakesSingleSteps(p)) return 0;
  zudarodi::Sh2Core& c = core(s);
  const uint64_t pass = c.lastStep.cycles;
  if (!c.budgetStopValid || c.budgetStopPc != c.pc ||
      c.budgetStopT != ((c.sr & zudarodi::Sh2Core::kSrT) != 0) || c.budgetStopCost != pass || pass == 0 ||
      pass >= zudarodi::Sh2Core::kInterruptEntryCycles)
    return 0;
  Sh7604OnChip& up = onChip[p];
  Sh7604OnChip& us = onChip[s];
  const uint64_t start = remaining;
  while (remaining != 0) {
    const uint64_t deadlineMaster = onChip[kMaster].timerDeadline();
    const uint64_t deadlineSlave = onChip[kSlave].timerDeadline();
    const uint64_t step = std::min(remaining, kMarsBatchCap);
    if (step >= std::min(deadlineMaster, deadlineSlave)) break;
    const uint64_t have = credit[s] + step;
    const uint64_t cap = std::min(have, kMarsBatchCap);
    if (cap >= (s == kMaster ? deadlineMaster : deadlineSlave)) break;
    const uint64_t paid = std::min(step, busDebt[p]);
    busDebt[p] -= paid;
    if (step != paid) up.advanceTimers(step - paid);
    const uint64_t ran = cap / pass * pass;
    credit[s] = have - ran;
    if (ran != 0) {
      us.advanceTimers(ran);
      cyclesTotal[s] += ran;
    }
    remaining -= step;
    segment.sliceTarget = cycles - remaining;
  }
  if (remaining == start) return 0;
  // What the idle core's batches leave behind besides.
  openSliceStep(s);
  c.addressErrorPending = false;
  refreshSh2ExternalExecutionBlocked(s);
  ++schedulerSteps;
  return start - remaining;
}

// The idle loop's passes that start in the `after` steps past core k's debt,
// and what each pass's single step leaves behind besides.
void ThirtyTwoXHardware::startPassesAfterDebt(CoreId k, uint64_t after) {
  const uint64_t pass = core(k).lastStep.cycles;
  const uint64_t ran = (after + pass - 1) / pass * pass;
  openSliceStep(k);
  core(k).addressErrorPending = false;
  refreshSh2ExternalExecutionBlocked(k);
  onChip[k].advanceTimers(ran);
  busDebt[k] = ran - after;
  cyclesTotal[k] += ran;
}

// idlePassSteps with its case known: the idle core's passes beside the busy
// core's debt, whose conditions busyStepsBesideIdleLoop has checked.
uint64_t ThirtyTwoXHardware::idlePassChunk(CoreId idle, uint64_t cycles, uint64_t remaining) {
  const CoreId busy = otherCore(idle);
  // The steps would have looked at the timers' deadline.
  const uint64_t deadlineMaster = onChip[kMaster].timerDeadline();
  const uint64_t deadlineSlave = onChip[kSlave].timerDeadline();
  const uint64_t deadline = idle == kMaster ? deadlineMaster : deadlineSlave;
  const uint64_t pass = core(idle).lastStep.cycles;
  const uint64_t passes = deadline == 0 ? 0 : (deadline - 1) / pass;
  uint64_t n = std::min(remaining, busDebt[busy]);
  // Bounded after the busy core's debt: the bound stands in either order.
  if (passes <= n / pass) n = std::min(n, busDebt[idle] + passes * pass);
  if (n == 0) return 0;
  const uint64_t at = cycles - remaining;
  n = stepsBeforePwmTick(at, n);
  if (n == 0) return 0;
  segment.sliceTarget = at + n;
  busDebt[busy] -= n;
  const uint64_t debt = busDebt[idle];
  if (n <= debt) {
    busDebt[idle] = debt - n;
  } else {
    startPassesAfterDebt(idle, n - debt);
  }
  ++schedulerSteps;
  // A controller armed later must see the PWM's requests up to here.
  if (dmacActiveMask != 0) pwmHorizon = clockAt(at + n);
  return n;
}

// A core that repeats the passes of a BRA-to-itself loop, nothing able to
// reach it: no interrupt it would take, no stop, no wait, no serial or
// watchdog countdown, no divider count held back a call.
bool ThirtyTwoXHardware::passesIdle(CoreId k) const {
  const zudarodi::Sh2Core& c = core(k);
  const Sh2BoardHost& h = host(k);
  return c.idleLoopReusable && c.pc == c.lastStep.pc &&
         c.lastStep.exception == zudarodi::Sh2Exception::None && !c.lastStep.stopped && !c.sleeping &&
         !c.interruptAcceptable() && !h.stopBatch && !h.stopAfterNextInstruction && !parked(k) &&
         !halted[k] && !onChip[k].countdownRunning() && !onChip[k].divu.divuSkipNextCount;
}

// Single-cycle steps in which each core either only pays bus debt or repeats
// an idle loop's passes touch nothing outside the idle cores' own cycles and
// timers: such a core, out of debt at a step, is granted the cycle and runs a
// pass, whose cost beyond it becomes its debt. The steps up to the end of the
// first busy core's debt are taken at once (with no busy core, up to the
// segment's end), the passes counted, stopping before the PWM's next tick and
// before an idle core's timers reach their next event. An armed DMA unit
// moves nothing in such steps as long as its core pays debt, as the service
// passes over a core in debt: only busy cores may have a unit armed, and an
// idle core's controller must be off or its units known to it (else each
// service refreshes its interrupts). Returns the steps taken, 0 for none.
uint64_t ThirtyTwoXHardware::idlePassSteps(uint64_t cycles, uint64_t remaining) {
  if (besideIdlePending() != 0 || logMars()) return 0;
  const bool pwmActivity = pwmActive();
  // The first step's service brings the PWM to its horizon first.
  if (dmacArmedMask != 0 && pwmClock < pwmHorizon) stepPwmTo(pwmHorizon);
  const bool dmaTransfer = dmacArmedMask != 0 && dmaTransferPending();
  // Only single-cycle steps: batches spend an idle loop in whole passes
  // already.
  if (!dmaTransfer && ((fast32x && !pwmSync) || !(pwmActivity || pwmSync))) return 0;
  const bool idle[2] = {passesIdle(kMaster), passesIdle(kSlave)};
  if (!idle[kMaster] && !idle[kSlave]) return 0;
  for (CoreId k : {kMaster, kSlave}) {
    if (!idle[k]) continue;
    if ((dmacArmedMask >> k & 1) || !idleControllerQuiet(k)) return 0;
  }
  // The steps would have looked at the timers' deadline.
  const uint64_t deadline[2] = {onChip[kMaster].timerDeadline(), onChip[kSlave].timerDeadline()};
  uint64_t n = remaining;
  for (CoreId k : {kMaster, kSlave}) {
    if (!idle[k]) {
      if (busDebt[k] == 0) return 0;
      n = std::min(n, busDebt[k]);
      continue;
    }
    // Every pass's cycles pass on the timers as it starts: the passes end
    // before the timers' next event.
    const uint64_t pass = core(k).lastStep.cycles;
    const uint64_t passes = deadline[k] == 0 ? 0 : (deadline[k] - 1) / pass;
    if (passes <= n / pass) n = std::min(n, busDebt[k] + passes * pass);
  }
  if (n == 0) return 0;
  const uint64_t at = cycles - remaining;
  n = stepsBeforePwmTick(at, n);
  if (n == 0) return 0;
  segment.sliceTarget = at + n;
  for (CoreId k : {kMaster, kSlave}) {
    const uint64_t debt = busDebt[k];
    if (n <= debt) {
      busDebt[k] = debt - n;
      continue;
    }
    startPassesAfterDebt(k, n - debt);
  }
  ++schedulerSteps;
  if (pwmActivity || pwmSync) {
    // An armed controller's steps bring the PWM along; otherwise one armed
    // later must see its requests up to here.
    if (dmacArmedMask != 0)
      stepPwmTo(clockAt(at + n));
    else if (dmacActiveMask != 0)
      pwmHorizon = clockAt(at + n);
  }
  return n;
}

bool ThirtyTwoXHardware::runDmaServiceForStep(uint64_t serviceCycle, uint64_t& masterExtra,
                                              uint64_t& slaveExtra) {
  if (!dmaServiceDue()) return false;
  if (dmacArmedMask != 0 && pwmClock < pwmHorizon) stepPwmTo(pwmHorizon);
  segment.dmaServiceActive = true;
  segment.dmaServiceCycle = serviceCycle;
  const bool moved = serviceDmacForElapsedCycle();
  segment.dmaServiceActive = false;
  segment.dmaServiceCycle = 0;
  masterExtra = masterHost.extraCycles;
  slaveExtra = slaveHost.extraCycles;
  masterHost.extraCycles = slaveHost.extraCycles = 0;
  return moved;
}

// The bus cycles a DMA unit took from its core: they pass on the core's
// timers now and are paid out of its next grants.
void ThirtyTwoXHardware::chargeDmaServiceCycles(uint64_t masterExtra, uint64_t slaveExtra) {
  if (masterExtra != 0) {
    onChip[kMaster].advanceTimers(masterExtra);
    busDebt[kMaster] += masterExtra;
  }
  if (slaveExtra != 0) {
    onChip[kSlave].advanceTimers(slaveExtra);
    busDebt[kSlave] += slaveExtra;
  }
}

void ThirtyTwoXHardware::serviceDmacForBothCores() {
  recheckDreq();
  if (dmacArmedMask == 0) return;
  // A core is served unless the board holds it (ADEN or RES clear: no core
  // runs, so no unit does) or it is halted; a core parked on the cartridge
  // ROM moves nothing (Sh7604OnChip::serviceDmac), and one in bus debt is served
  // all the same, the unit's cycles joining its debt, so that a FIFO word
  // never waits for the next grant.
  for (CoreId k : {kMaster, kSlave}) {
    if (!running() || halted[k]) continue;
    Sh2BoardHost& h = host(k);
    const uint32_t saved = h.extraCycles;
    h.extraCycles = 0;
    onChip[k].serviceDmac(1, false, true);
    const uint32_t spent = h.extraCycles;
    h.extraCycles = saved;
    if (spent == 0) continue;
    onChip[k].advanceTimers(spent);
    busDebt[k] += spent;
  }
}

bool ThirtyTwoXHardware::serviceDmacForElapsedCycle() {
  recheckDreq();
  bool moved = false;
  for (CoreId k : {kMaster, kSlave}) {
    if (busDebt[k] != 0) continue;
    host(k).extraCycles = 0;
    Sh7604OnChip& u = onChip[k];
    if (!(dmacActiveMask >> k & 1)) {
      if (u.dmacControllerOn()) refreshCoreInterrupts(k);
      continue;
    }
    if (!(dmacArmedMask >> k & 1)) continue;
    if (u.dmacRequestSeen() && u.serviceDmac(1, false, false) != 0) moved = true;
  }
  return moved;
}

bool ThirtyTwoXHardware::dmaTransferPending() const {
  return onChip[kMaster].dmacTransferPending() || onChip[kSlave].dmacTransferPending();
}

uint64_t ThirtyTwoXHardware::idleSkipCycles(uint64_t remaining, uint64_t cycles, bool& skipMaster,
                                            bool& skipSlave, bool& countedLoop) {
  const uint64_t dM = busDebt[kMaster], dS = busDebt[kSlave];
  const bool pM = parked(kMaster), pS = parked(kSlave);
  const auto idle = [this](CoreId k) {
    const zudarodi::Sh2Core& c = core(k);
    const Sh2BoardHost& h = host(k);
    // Skipped in whole 2-cycle passes: a loop whose passes wait for their
    // fetches is left to idlePassSteps.
    return busDebt[k] <= 1 && c.idleLoopReusable && c.lastStep.cycles == 2 && c.pc == c.lastStep.pc &&
           !c.sleeping && !h.stopBatch && !h.stopAfterNextInstruction && !c.interruptAcceptable();
  };
  const bool masterIdle = (pS || dS >= 2) && idle(kMaster);
  const bool slaveIdle = (pM || dM >= 2) && dS <= 1 && idle(kSlave);
  const int mode = masterIdle && dS > 1 ? 1 : slaveIdle && dM > 1 ? 2 : 0;
  const uint64_t bound = mode == 1 ? dS : mode == 2 ? dM : pM && dM == 0 ? dS : pS && dS == 0 ? dM : 0;
  const bool parkedAndIdle = dM == 0 && dS == 0 && ((pM && slaveIdle) || (pS && masterIdle));
  const bool bothParked = pM && pS && dM == 0 && dS == 0;
  uint64_t counted = 0;
  if (dM == 0 && dS == 0 && (pM || pS)) counted = core(pS ? kMaster : kSlave).repeatableCountedLoopCycles();
  if (counted == 0 && bound <= 1 && !parkedAndIdle && !bothParked) return 0;
  if (masterHost.extraCycles != 0 || slaveHost.extraCycles != 0 || credit[kMaster] != 0 ||
      credit[kSlave] != 0)
    return 0;
  if (dreqRecheckPending || timedPwmWriteCount != 0 || pendingClearMask != 0 || logMars()) return 0;
  // A serial or watchdog countdown must be met at its cycle.
  for (const Sh7604OnChip& u : onChip)
    if (u.countdownRunning()) return 0;
  const uint64_t deadline = std::min(onChip[kMaster].timerDeadline(), onChip[kSlave].timerDeadline());
  if (deadline < 3 || halted[kMaster] || halted[kSlave]) return 0;
  uint64_t s = std::min({deadline - 1, remaining, kMarsBatchCap});
  if (bound != 0) s = std::min(s, bound);
  if (!((mode == 0 && bound != 0) || bothParked)) s &= ~uint64_t{1};
  if (counted != 0) s = std::min(s, counted) & ~uint64_t{3};
  if (s < 2) return 0;
  const uint64_t c = clockAt(cycles - remaining + s);
  if (pwmTicksBy(c)) return 0;
  if (mode == 1) {
    skipMaster = true;
  } else if (mode == 2) {
    skipSlave = true;
  } else if (parkedAndIdle) {
    (masterIdle ? skipMaster : skipSlave) = true;
  }
  countedLoop = counted != 0;
  return s;
}

void ThirtyTwoXHardware::runSliceStep(uint64_t masterGrant, uint64_t slaveGrant, bool singleStep) {
  settleSliceStep(runSh2CreditSlice(masterGrant, slaveGrant, singleStep));
}

void ThirtyTwoXHardware::settleSliceStep(uint8_t r) {
  const auto leftoverOf = [this](uint8_t r) {
    uint64_t left = 0;
    if (r & 1) left = credit[kMaster];
    if (r & 2) left = std::max(left, credit[kSlave]);
    if (r & 4) {
      if (!halted[kMaster]) left = std::max(left, credit[kMaster]);
      if (!halted[kSlave]) left = std::max(left, credit[kSlave]);
    }
    return left;
  };
  if (r == 0) return;
  uint64_t leftover = leftoverOf(r);
  uint64_t reached = segment.sliceTarget > leftover ? segment.sliceTarget - leftover : 0;
  if (r & 4) pwmSync = true;
  if (pwmSync) stepPwmTo(clockAt(reached));
  while (leftover != 0) {
    if (pwmSync && segment.sliceTarget <= reached) break;
    uint64_t masterExtra = 0, slaveExtra = 0;
    runDmaServiceForStep(leftover, masterExtra, slaveExtra);
    r = runSh2CreditSlice(credit[kMaster] != 0, credit[kSlave] != 0, true);
    chargeDmaServiceCycles(masterExtra, slaveExtra);
    if (r & 4) pwmSync = true;
    if (pwmSync) stepPwmTo(clockAt(reached + 1));
    leftover = std::max(leftover - 1, leftoverOf(r));
    ++reached;
  }
}

void ThirtyTwoXHardware::closeSegment() {
  for (Sh7604OnChip& c : onChip) c.flushDeferredFrtCycles();
  if (!pendingMarsVdpWrites.empty()) flushPendingMarsVdpWritesThrough(segment.endClock);
  if (vdp.clock < segment.endClock) {
    const uint8_t frame = vdp.displayedFrame;
    bool statusChanged = false;
    vdp.advanceToMasterClock(segment.endClock, &statusChanged);
    if (vdp.displayedFrame != frame) frameBufferViewChange();
    if (statusChanged) releaseSh2VdpPollWaits();
  }
  segment.active = false;
}

// --- PWM ---

bool ThirtyTwoXHardware::pwmWritesExcused() const {
  if (!fast32x || timedPwmWriteCount >= 64) return false;
  for (uint8_t i = 0; i < timedPwmWriteCount; ++i)
    if (timedPwmWrites[i].kind < 2) return false;
  return true;
}

void ThirtyTwoXHardware::writeSh2PwmRegister(uint32_t offset, uint16_t value, CoreId k) {
  const uint16_t kind = static_cast<uint16_t>((offset - 0x30) >> 1);
  if (inBatch[k] && timedPwmWriteCount < kMaxTimedPwmWrites) {
    timedPwmWrites[timedPwmWriteCount++] =
        TimedPwmWrite{kind, value, currentSh2CompletionMasterClock(k, 1), k};
    timedPwmWritePending[k] = true;
    refreshSh2ExternalExecutionBlocked(k);
    return;
  }
  applyTimedPwmWrite(kind, value);
}

void ThirtyTwoXHardware::applyTimedPwmWrite(uint16_t kind, uint16_t value) {
  switch (kind) {
    case 0:
      pwm.writeRegister(0, value);
      if (!(value & 0x80)) pwmDreqRequested = false;
      break;
    case 1: pwm.writeRegister(1, value); break;
    case 2: pwm.pushLeft(value); break;
    case 3: pwm.pushRight(value); break;
    default: pwm.pushMono(value); break;
  }
}

void ThirtyTwoXHardware::advancePwmThroughSegment(uint64_t& clock, uint64_t until) {
  until = std::max(until, clock);
  if (timedPwmWriteCount == 0) {
    stepPwmTimer(until - clock);
    clock = until;
    return;
  }
  if (timedPwmWriteCount > 1)
    std::stable_sort(timedPwmWrites.begin(), timedPwmWrites.begin() + timedPwmWriteCount,
                     [](const TimedPwmWrite& a, const TimedPwmWrite& b) { return a.clock < b.clock; });
  uint8_t applied = 0;
  while (applied < timedPwmWriteCount && timedPwmWrites[applied].clock <= until) {
    const TimedPwmWrite& w = timedPwmWrites[applied++];
    const uint64_t t = std::max(clock, w.clock);
    stepPwmTimer(t - clock);
    clock = t;
    applyTimedPwmWrite(w.kind, w.value);
  }
  stepPwmTimer(until - clock);
  clock = until;
  if (applied == 0) return;
  std::copy(timedPwmWrites.begin() + applied, timedPwmWrites.begin() + timedPwmWriteCount,
            timedPwmWrites.begin());
  timedPwmWriteCount = static_cast<uint8_t>(timedPwmWriteCount - applied);
  timedPwmWritePending = {};
  for (uint8_t i = 0; i < timedPwmWriteCount; ++i) timedPwmWritePending[timedPwmWrites[i].core] = true;
  refreshSh2ExternalExecutionBlocked(kMaster);
  refreshSh2ExternalExecutionBlocked(kSlave);
}

// One tick every (cycle - 1) SH-2 cycles, 7 thirds of a master clock each,
// with no drift; each tick's output change is stamped where it fell.
void ThirtyTwoXHardware::stepPwmTimer(uint64_t d) {
  if (d == 0 || masterClockHz == 0) return;
  pwm.nowClock += d;
  pwm.masterClockHz = masterClockHz;
  if (running() && pwmTimerRunning()) {
    const uint64_t period = std::max<uint64_t>(pwm.periodThirds(), 1);
    pwm.timerPhase += 3 * d;
    if (pwm.timerPhase >= period)
      pwm.runPendingPwmTicks(period, [this] {
        for (CoreId k : {kMaster, kSlave})
          if (interruptMask[k] & 1) pwmPending[k] = true;
        refreshCoreInterrupts(kMaster);
        refreshCoreInterrupts(kSlave);
        if (pwm.control & 0x80) pwmDreqRequested = true;
      });
  }
  pwm.tickClock = pwm.nowClock;
  pwm.tickThirds = 0;
}
