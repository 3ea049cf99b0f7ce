// The Mega-CD board's life cycle, clock and interrupts.
#include "addons/mcd/mcd_board.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/mcd_disc_stem.h"

MegaCdHardware::MegaCdHardware(std::vector<uint8_t> image, bool palFlag)
    : bios(std::move(image)), pal(palFlag) {
  biosHash = 0xCBF29CE484222325ull;
  for (uint8_t b : bios) biosHash = (biosHash ^ b) * 0x100000001B3ull;
  gate.prgRam = &prgRam;
  gate.wordRam = &wordRam;
  sub.connectBus(&subBus, true);
  sub.resumeState()->deadlineReached = &MegaCdHardware::subDeadlineReached;
  sub.resumeState()->deadlineContext = this;
  sub.interruptAcknowledge = [this](int level) { subInterruptAcknowledge(level); };
  sub.reset();
}

MegaCdHardware::~MegaCdHardware() = default;

void MegaCdHardware::mountDisc(const McdDisc* disc) {
  cdd.disc = disc;
  cdd.cdda.disc = disc;
  cdc.disc = disc;
  cdd.clearTransport();
  if (cdd.statusCode != McdCdd::kStatusTrayOpen)
    cdd.statusCode = cdd.discPresent() ? McdCdd::kStatusStopped : McdCdd::kStatusNoDisc;
  if (cdd.discPresent()) cdd.dataMode = cdd.discDataMode();
  discStorageStem = disc ? mcdDiscStorageStem(*disc) : std::string();
  forgetLazyAnswer();
}

void MegaCdHardware::resetBoard(uint64_t masterClock) {
  std::fill(prgRam.data.begin(), prgRam.data.end(), uint8_t(0));
  prgRam.writeProtect = prgRam.bank = 0;
  wordRam.reset();
  gate.reset();
  cdd.reset();
  cdc.reset();
  dma = McdCdcDmaState{};
  cdcLineLevel = level5Pending = level6Pending = false;
  asic.reset();
  pcm.reset();
  sub.reset();
  lastMasterClock = masterClock;
  forgetLazyAnswer();
  deferredMasterClock = 0;
  frontierMarkCount = 0;
  clockRemainder = subTickRemainder = subCycleDebt = sectorAccumulator = 0;
  subCyclesGranted = hostClockSectorTicks = 0;
  pcmCountdown = kPcmPeriod;
  peripheralFrontier = boardGrant = 0;
  frontierBase = 0;
  heldCycles = 0;
  redeliverInterrupts = subRunning = asicStartedDuringRun = asicStartSeen = false;
  asicTicksLeftAfterStart = 0;
  resamplerPhase = 0;
  cddaPrevLeft = cddaPrevRight = cddaCurLeft = cddaCurRight = 0;
}

void MegaCdHardware::setPalFlag(bool palFlag) {
  if (palFlag == pal) return;
  catchUpFrontier();  // steps already given convert at the old rate
  pal = palFlag;
  // A remainder left from the other divisor would make a state saved now
  // unloadable: keep it below the new one.
  clockRemainder %= clockDivisor();
}

void MegaCdHardware::setAudioHostRate(uint32_t hz) {
  if (hz == 0) return;
  hostRate = hz;
  resamplerPhase %= hz;
}

bool MegaCdHardware::cddaActive() const {
  if (cdd.statusCode != McdCdd::kStatusPlaying || !cdd.discPresent()) return false;
  const int32_t track = cdd.currentTrack;
  return track >= 1 && track <= int32_t(cdd.disc->tracks.size()) &&
         cdd.disc->tracks[size_t(track - 1)].type == McdTrackType::Audio;
}

void MegaCdHardware::nextCddaFrame() {
  int16_t f[2];
  cdd.cdda.pull(f, 1);
  cdd.deemphasis.process(f, 1);
  const uint16_t v = cdd.faderVolume;
  if (v <= 1023) {
    // t x s / 256 truncated toward zero.
    const int t = v >> 2;
    for (int16_t& s : f) {
      const int ts = t * s;
      s = int16_t((ts + (ts < 0 ? 255 : 0)) >> 8);
    }
  }
  cddaCurLeft = f[0];
  cddaCurRight = f[1];
}

bool MegaCdHardware::audioSilentNow() {
  catchUpFrontier();
  return cddaResamplerQuiet() && pcm.idle() && !cddaActive();
}

void MegaCdHardware::renderAudio(int* frames, int count) {
  catchUpFrontier();
  const bool active = cddaActive();
  const bool cddaRuns = active || !cddaResamplerQuiet();
  const bool pcmIdle = pcm.idle();
  if (!cddaRuns && pcmIdle) return;
  if (!pcmIdle) pcm.renderInto(frames, count, hostRate);
  if (!cddaRuns) return;
  const bool playing = cdd.statusCode == McdCdd::kStatusPlaying;
  const int64_t rate = hostRate;
  for (int i = 0; i < count; ++i) {
    resamplerPhase += 44100;
    if (resamplerPhase >= hostRate) {
      if (playing) {
        while (resamplerPhase >= hostRate) {
          cddaPrevLeft = cddaCurLeft;
          cddaPrevRight = cddaCurRight;
          resamplerPhase -= hostRate;
          if (active)
            nextCddaFrame();
          else
            cddaCurLeft = cddaCurRight = 0;
        }
      } else {
        cddaPrevLeft = cddaCurLeft;
        cddaPrevRight = cddaCurRight;
        cddaCurLeft = cddaCurRight = 0;
        resamplerPhase -= hostRate;
        while (resamplerPhase >= hostRate) {
          cddaPrevLeft = cddaPrevRight = 0;
          resamplerPhase -= hostRate;
        }
      }
    }
    const int64_t ph = resamplerPhase;
    frames[2 * i] += int(cddaPrevLeft + ph * (cddaCurLeft - cddaPrevLeft) / rate);
    frames[2 * i + 1] += int(cddaPrevRight + ph * (cddaCurRight - cddaPrevRight) / rate);
  }
}

// ---------------------------------------------------------------------------
// Clock

void MegaCdHardware::advanceToMasterClock(uint64_t masterClock) {
  catchUpFrontier();
  advanceNow(masterClock);
}

void MegaCdHardware::followFrontier(uint64_t masterClock) {
  if (lazyFrontier && frontierMarkCount == 0 && frontierStepsIrrelevant()) {
    // Nothing changes the answer until the board runs or is accessed
    // (catchUpFrontier and advanceNow forget it).
    if (checkKeptAnswer) {
      keptAnswerShadow = true;
    } else {
      lazyAnswerKept = keepLazyAnswer;
    }
    if (masterClock > deferredMasterClock) deferredMasterClock = masterClock;
    return;
  }
  if (keptAnswerShadow) ++keptAnswerMismatches;
  keptAnswerShadow = false;
  if (!lazyFrontier || !mergeFrontierSteps) return advanceToMasterClock(masterClock);
  // Only the irrelevant steps above are ever deferred without marks.
  if (frontierMarkCount == 0) catchUpFrontier();
  const uint64_t last = frontierMarkCount ? frontierMarks[frontierMarkCount - 1] : lastMasterClock;
  if (masterClock <= last) return;
  frontierMarks[frontierMarkCount++] = masterClock;
  if (frontierMarkCount == kMaxFrontierMarks) catchUpFrontier();
}

namespace {

// The board's ticks in `masterClocks` from the last advance, with the
// remainder carried: (remainder + multiplier * masterClocks) / divisor and
// its remainder. In 64 bits while the product fits (a gap under 2^40 master
// clocks, hours of play: every frontier point and advance in practice);
// the 128-bit division is a library call, made once per frontier point.
inline void masterToTicks(uint64_t remainder, uint64_t multiplier, uint64_t divisor, uint64_t masterClocks,
                          uint64_t& ticks, uint64_t& newRemainder) {
  if (masterClocks < (uint64_t{1} << 40)) [[likely]] {
    const uint64_t n = remainder + multiplier * masterClocks;
    ticks = n / divisor;
    newRemainder = n % divisor;
    return;
  }
  const unsigned __int128 n = (unsigned __int128)remainder + (unsigned __int128)multiplier * masterClocks;
  ticks = uint64_t(n / divisor);
  newRemainder = uint64_t(n % divisor);
}

}  // namespace

void MegaCdHardware::runFrontierMarks() {
  const uint32_t n = frontierMarkCount;
  frontierMarkCount = 0;
  deferredMasterClock = 0;
  const uint64_t end = frontierMarks[n - 1];
  if (end <= lastMasterClock) return;
  // Where each point falls in ticks, as a call per point would have counted
  // them (the remainder carries, so these are the running totals).
  markTickCount = 0;
  const uint64_t multiplier = clockMultiplier(), divisor = clockDivisor();
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint64_t m = frontierMarks[i];
    if (m <= lastMasterClock) continue;
    uint64_t t = 0, unused = 0;
    masterToTicks(clockRemainder, multiplier, divisor, m - lastMasterClock, t, unused);
    if (t == 0 || (markTickCount != 0 && t <= markTicks[markTickCount - 1])) continue;
    markTicks[markTickCount++] = t;
  }
  markCursor = 0;
  runDone = 0;
  advanceNow(end);
  markTickCount = markCursor = 0;
}

bool MegaCdHardware::frontierStepsIrrelevant() const {
  // A sub CPU that may not run takes no grant and is offered nothing; only
  // the main CPU can let it run (its access catches the board up first).
  if (!subMayRun()) return true;
  // A stopped one only wakes at a step's start, when offered an interrupt
  // above its mask. With nothing to offer now, and no enabled source that
  // could rise without the main CPU, it sleeps on however the time is cut.
  if (!stoppedSubIdles()) return false;
  const int enabled = enabledPendingLevel();
  int level = sub.pendingInterruptLevel;
  if (enabled > 0 && level < enabled) level = enabled;
  if (enabled < level) level = enabled > 0 ? enabled : -1;
  if (level != sub.pendingInterruptLevel || cdc.interruptLine() != cdcLineLevel) return false;
  const uint8_t m = gate.interruptMask;
  if ((m & 0x02) && asic.busy) return false;
  if ((m & 0x08) && gate.timer != 0) return false;
  if ((m & 0x10) && cdd.hock) return false;
  return (m & 0x60) == 0;  // the controller and the subcode follow the drive and the DMA
}

void MegaCdHardware::advanceNow(uint64_t masterClock) {
  forgetLazyAnswer();
  if (masterClock <= lastMasterClock) return;
  uint64_t ticks = 0;
  masterToTicks(clockRemainder, clockMultiplier(), clockDivisor(), masterClock - lastMasterClock, ticks,
                clockRemainder);
  lastMasterClock = masterClock;
  if (ticks != 0) runSteps(ticks);
}

void MegaCdHardware::passHeldSub(uint64_t ticks) {
  const uint64_t t = subTickRemainder + ticks;
  const uint64_t v = t / 4;
  subTickRemainder = t % 4;
  subCycleDebt = subCycleDebt > v ? subCycleDebt - v : 0;
}

uint64_t MegaCdHardware::passStoppedSub(uint64_t ticks) {
  // runSubCpu's arithmetic for each step up to the next sector tick, the
  // divider's ticks ending them: no interrupt is delivered on the way
  // (onlyClocksRunStopped), so each step's cycles pay off the debt or make
  // whole 4-cycle calls of the stopped CPU.
  const uint64_t end = std::min(ticks, ticksToSectorTick());
  uint64_t rem = subTickRemainder, debt = subCycleDebt, granted = 0, calls = 0, done = 0;
  // What the last step leaves of its own bookkeeping (read only inside a
  // run of the sub CPU, which sets it first).
  uint64_t stepRem = mergeRemainder, stepLen = stepMaxTicks;
  int64_t base = frontierBase, stepDebt = mergeDebt;
  for (uint64_t len = std::min(end, pcmCountdown); done < end; len = std::min(end - done, kPcmPeriod)) {
    const uint64_t t = rem + len, v = t / 4;
    if (v > debt && v - debt <= 4) break;  // a single call: the loop runs it
    stepRem = rem, stepLen = len;
    if (v > debt) {
      const uint64_t budget = v - debt, c = (budget + 3) / 4;
      stepDebt = int64_t(debt);
      base = int64_t(4 * (c - 1) + debt) * 4 - int64_t(rem);
      calls += c;
      debt = 4 * c - budget;
    } else {
      debt -= v;
    }
    granted += v;
    rem = t % 4;
    done += len;
  }
  if (done == 0) return 0;
  subTickRemainder = rem;
  subCycleDebt = debt;
  subCyclesGranted += granted;
  mergeRemainder = stepRem, stepMaxTicks = stepLen, stepFirstMark = 0, mergeDebt = stepDebt;
  if (calls != 0) {
    heldCycles = 0;
    idleStoppedSub(int64_t(calls));
    frontierBase = base;
  }
  return done;
}

void MegaCdHardware::advanceSectorClock(uint64_t ticks) {
  sectorAccumulator += 3 * ticks;
  while (sectorAccumulator >= kSectorPeriodThirds) {
    sectorAccumulator -= kSectorPeriodThirds;
    sectorTick();
  }
}

void MegaCdHardware::runSteps(uint64_t ticks) {
  stepsLeft = ticks;
  while (stepsLeft > 0) {
    const bool held = clockOnlyStretches && onlyClocksRun();
    if (held || (clockOnlyStretches && onlyClocksRunStopped())) {
      // Up to the next sector tick the divider's ticks change nothing the
      // others read (the stopwatch, the timer's interrupt flag, the PCM
      // chip) and read nothing they change: the held sub CPU's clock adds
      // up, and so do the peripherals' (the fader's steps and the
      // decoder's countdown, with the controller's line checked where it
      // ends). A divider tick falling on the sector tick comes after it, as
      // in its own step. A stopped sub CPU's steps are counted one by one
      // (their 4-cycle calls and the debt they leave), up to one the loop
      // would run a call of.
      const uint64_t s = held ? std::min(stepsLeft, ticksToSectorTick()) : passStoppedSub(stepsLeft);
      if (s == 0) goto step;
      uint64_t rest = s;
      while (pcmCountdown < rest) {
        rest -= pcmCountdown;
        pcmDividerTick();
      }
      if (held) passHeldSub(s);
      boardGrant = s;
      peripheralFrontier = 0;
      advanceSubPeripheralFrontier(s);
      advanceSectorClock(s);
      pcmCountdown -= rest;
      if (pcmCountdown == 0) pcmDividerTick();
      stepsLeft -= s;
      runDone += s;
      ++clockOnlyStretchCount;
      continue;
    }
  step:
    const uint64_t s = nextStepLength(stepsLeft);
    boardGrant = s;
    peripheralFrontier = 0;
    // The sub CPU may cross into later steps (crossStepEnd): the step it
    // returns is the last it ran in.
    endStep(runSubCpu(s));
  }
}

uint64_t MegaCdHardware::nextStepLength(uint64_t ticks) const {
  uint64_t s = std::min(ticks, pcmCountdown);
  s = std::min(s, ticksToSectorTick());
  if (dma.active && !dma.blocked && dma.delay != 0) s = std::min<uint64_t>(s, dma.delay);
  if (asic.busy && asic.ticksPerLine != 0) {
    const uint64_t due = asic.lineDue(asic.currentLine);
    if (asic.elapsed < due) s = std::min(s, due - asic.elapsed);
  }
  return s;
}

void MegaCdHardware::endStep(uint64_t s) {
  advanceSubPeripheralFrontier(s);
  uint64_t a = s;
  if (asicStartSeen) {
    a = std::min(asicTicksLeftAfterStart, s);
    asicStartSeen = false;
    asicTicksLeftAfterStart = 0;
  }
  paceAsic(a);
  advanceSectorClock(s);
  pcmCountdown -= s;
  if (pcmCountdown == 0) pcmDividerTick();
  stepsLeft -= s;
  runDone += s;
  while (markCursor < markTickCount && markTicks[markCursor] <= runDone) ++markCursor;
}

bool MegaCdHardware::stoppedSubIdles() const {
  if (!sub.stopped || sub.halted) return false;
  const zudarodi::M68KResumeBus* t = sub.resumeState();
  if (t && t->suspended) return false;
  const int level = sub.pendingInterruptLevel;
  return level < 0 || (level != 7 && level <= ((sub.sr >> 8) & 7));
}

uint64_t MegaCdHardware::nextMarkInStep(uint32_t index, uint64_t maxTicks) const {
  if (index >= markTickCount) return 0;
  const uint64_t at = markTicks[index] - runDone;
  return at < maxTicks ? at : 0;
}

int MegaCdHardware::stepStartLevel() const {
  if (!subMayRun() || redeliverInterrupts || dma.active || asic.busy || asicStartedDuringRun || asicStartSeen)
    return kStepStartObservable;
  if (cdc.interruptLine() != cdcLineLevel) return kStepStartObservable;
  // What deliverSubInterrupts would leave.
  const int enabled = enabledPendingLevel();
  int level = sub.pendingInterruptLevel;
  if (enabled > 0 && level < enabled) level = enabled;
  if (enabled < level) level = enabled > 0 ? enabled : -1;
  return level;
}

bool MegaCdHardware::stepStartUnobservable() const {
  return stepStartLevel() == sub.pendingInterruptLevel;
}

bool MegaCdHardware::passMark(uint32_t index) {
  if (marksQuiet) return true;
  // The step that would have ended here brings the peripherals up to it.
  advanceSubPeripheralFrontier(markTicks[index] - runDone);
  const int startLevel = stepStartLevel();
  bool pass = startLevel == sub.pendingInterruptLevel;
  if (!pass && startLevel != kStepStartObservable && deliverAtMarks && !sub.windowRun && !sub.stopped &&
      !sub.halted && !sub.resumeState()->inChain && startLevel != 7 && startLevel <= ((sub.sr >> 8) & 7)) {
    // The step starting here would only hand the CPU a level it does not
    // take now (an interrupt's entry clears its level before the acknowledge
    // reaches the board, and a start in between hands it back): handed over
    // here, and the CPU goes on as it would once resumed in that step, which
    // keeps the level it finds there. Not inside the direct form, whose
    // give-up puts the CPU's level back.
    sub.pendingInterruptLevel = startLevel;
    pass = true;
    ++marksDelivered;
  }
  // A level the CPU will take changes the answer without an access: taking
  // it clears the CPU's level before the acknowledge reaches the board.
  const int level = sub.pendingInterruptLevel;
  const bool taken = level >= 0 && (level == 7 || level > ((sub.sr >> 8) & 7));
  marksQuiet = pass && quietMarks && !dma.active && cdc.deciCountdown == 0 && !taken;
  return pass;
}

int32_t MegaCdHardware::subDeadlineReached(void* context, int32_t cycle, uint32_t address) {
  MegaCdHardware& b = *static_cast<MegaCdHardware*>(context);
  const zudarodi::M68KResumeBus& t = *b.sub.resumeState();
  if (b.subAccessWouldBlock(address)) return t.deadline;
  // The access's place in the merged step's cycles (the call may have run
  // instructions before this one), and the budgets of the points it passes.
  int64_t at = b.mergeExecuted + b.sub.accessCycleBias + (cycle - b.heldCycles);
  int64_t moved = 0;
  while (at > b.mergeBudget) {
    if (b.merging && b.mergeMark < b.mergeMarkEnd && b.passMark(b.mergeMark)) {
      const int64_t before = b.mergeBudget;
      ++b.mergeMark;
      if (b.marksQuiet && b.quietMarksAtOnce && b.mergeMark < b.mergeMarkEnd) {
        // The later points would pass as this one did (see quietMarks):
        // the budget runs to the step's end, pulled back to the first point
        // not yet reached where something ends the quiet (syncSubAccess).
        b.quietJumpFrom = b.mergeMark;
        b.mergeMark = b.mergeMarkEnd;
      }
      b.mergeBudget = b.budgetAt(b.mergeMark);
      moved += b.mergeBudget - before;
      continue;
    }
    // The step ends here: the next one counts from its end.
    const int64_t end = b.mergeBudget;
    if (!b.crossStepEnds || !b.crossStepEnd(int32_t(t.deadline + moved))) break;
    at -= end;
    moved += b.mergeBudget;
  }
  return int32_t(t.deadline + moved);
}

bool MegaCdHardware::crossStepEnd(int32_t deadline) {
  zudarodi::M68KResumeBus& t = *sub.resumeState();
  // Only inside an instruction of the direct form (its give-up puts the
  // board back through the door's undo), once an instruction, where the
  // step's end and the next start touch only what the undo keeps.
  if (!subRunning || !sub.windowRun || !t.directDoor || sub.stopped || sub.halted || dma.active ||
      asic.busy || asicStartSeen || asicStartedDuringRun ||
      (crossing.valid && crossing.instructionStart == sub.instructionStartMclk))
    return false;
  const uint64_t s = mergeMark < mergeMarkEnd ? markTicks[mergeMark] - runDone : stepMaxTicks;
  if (stepsLeft <= s || ticksToSectorTick() <= s) return false;
  // The next step as runSteps and runSubCpu would take it: the sub CPU must
  // get a cycle in it (a step too short for one runs without it).
  const uint64_t pcmLeft = pcmCountdown - s;
  uint64_t next = std::min(stepsLeft - s, pcmLeft ? pcmLeft : kPcmPeriod);
  next = std::min(next, ticksToSectorTick() - s);
  uint32_t cursor = markCursor;
  while (cursor < markTickCount && markTicks[cursor] <= runDone + s) ++cursor;
  const uint64_t firstAt = cursor < markTickCount ? markTicks[cursor] - (runDone + s) : next;
  const uint64_t remainder = (mergeRemainder + s) % 4;
  if ((remainder + std::min(firstAt, next)) / 4 == 0) return false;

  CrossingUndo& u = crossing;
  u.valid = true;
  u.instructionStart = sub.instructionStartMclk;
  u.deadline = deadline;
  u.pendingLevel = sub.pendingInterruptLevel;
  u.peripheralFrontier = peripheralFrontier, u.boardGrant = boardGrant,
  u.sectorAccumulator = sectorAccumulator;
  u.pcmCountdown = pcmCountdown, u.subTickRemainder = subTickRemainder, u.subCyclesGranted = subCyclesGranted;
  u.runDone = runDone, u.stepsLeft = stepsLeft, u.stepMaxTicks = stepMaxTicks,
  u.stepFirstMark = stepFirstMark;
  u.mergeRemainder = mergeRemainder, u.faderAccumulator = cdd.faderAccumulator;
  u.deciCountdown = cdc.deciCountdown, u.frontierBase = frontierBase, u.mergeDebt = mergeDebt;
  u.mergeBudget = mergeBudget, u.mergeExecuted = mergeExecuted, u.crossShift = crossShift;
  u.markCursor = markCursor, u.mergeMark = mergeMark, u.mergeMarkEnd = mergeMarkEnd;
  u.quietJumpFrom = quietJumpFrom;
  u.merging = merging, u.marksQuiet = marksQuiet, u.redeliverInterrupts = redeliverInterrupts;
  u.level5Pending = level5Pending, u.cdcLineLevel = cdcLineLevel, u.level3Pending = gate.level3Pending;
  u.deciPending = cdc.deciPending, u.stopwatch = gate.stopwatch, u.faderVolume = cdd.faderVolume;
  u.timerCountdown = gate.timerCountdown;
  for (int i = 0; i < 8; ++i) u.pcmAddress[i] = pcm.channels[i].address;
  u.pcmLastLeft = pcm.lastLeft, u.pcmLastRight = pcm.lastRight;
  u.pcmFifoRead = pcm.fifoRead, u.pcmFifoWrite = pcm.fifoWrite, u.pcmFifoCount = pcm.fifoCount;
  u.pcmOverwritten = pcm.fifo[pcm.fifoWrite];

  // The step's end as runSubCpu and runSteps leave it (the instruction
  // waiting there would have used the step's cycles to the last).
  const int64_t end = mergeBudget;
  grantStep(s);
  endStep(s);
  // The next step's start.
  const uint64_t length = nextStepLength(stepsLeft);
  boardGrant = length;
  peripheralFrontier = 0;
  stepMaxTicks = length;
  stepFirstMark = nextMarkInStep(markCursor, length);
  const uint64_t v = (subTickRemainder + (stepFirstMark ? stepFirstMark : length)) / 4;
  deliverSubInterrupts();
  redeliverInterrupts = false;
  mergeRemainder = subTickRemainder;
  mergeDebt = 0;
  beginSubRun(v);
  crossShift += end;
  mergeExecuted -= end;
  frontierBase = tickOf(mergeExecuted);
  ++stepEndCrossings;
  return true;
}

void MegaCdHardware::undoStepEndCrossing() {
  CrossingUndo& u = crossing;
  u.valid = false;
  ++stepEndCrossingsUndone;
  sub.resumeState()->deadline = u.deadline;
  sub.pendingInterruptLevel = u.pendingLevel;
  peripheralFrontier = u.peripheralFrontier, boardGrant = u.boardGrant,
  sectorAccumulator = u.sectorAccumulator;
  pcmCountdown = u.pcmCountdown, subTickRemainder = u.subTickRemainder, subCyclesGranted = u.subCyclesGranted;
  runDone = u.runDone, stepsLeft = u.stepsLeft, stepMaxTicks = u.stepMaxTicks,
  stepFirstMark = u.stepFirstMark;
  mergeRemainder = u.mergeRemainder, cdd.faderAccumulator = u.faderAccumulator;
  cdc.deciCountdown = u.deciCountdown, frontierBase = u.frontierBase, mergeDebt = u.mergeDebt;
  mergeBudget = u.mergeBudget, mergeExecuted = u.mergeExecuted, crossShift = u.crossShift;
  markCursor = u.markCursor, mergeMark = u.mergeMark, mergeMarkEnd = u.mergeMarkEnd;
  quietJumpFrom = u.quietJumpFrom;
  merging = u.merging, marksQuiet = u.marksQuiet, redeliverInterrupts = u.redeliverInterrupts;
  level5Pending = u.level5Pending, cdcLineLevel = u.cdcLineLevel, gate.level3Pending = u.level3Pending;
  cdc.deciPending = u.deciPending, gate.stopwatch = u.stopwatch, cdd.faderVolume = u.faderVolume;
  gate.timerCountdown = u.timerCountdown;
  for (int i = 0; i < 8; ++i) pcm.channels[i].address = u.pcmAddress[i];
  pcm.lastLeft = u.pcmLastLeft, pcm.lastRight = u.pcmLastRight;
  pcm.fifo[u.pcmFifoWrite] = u.pcmOverwritten;
  pcm.fifoRead = u.pcmFifoRead, pcm.fifoWrite = u.pcmFifoWrite, pcm.fifoCount = u.pcmFifoCount;
}

void MegaCdHardware::idleStoppedSub(int64_t calls) {
  sub.cycles = 4;
  sub.totalCycles += uint64_t(4 * calls);
  sub.instructionStartMclk += uint64_t(28 * calls);
  sub.mclk = sub.instructionStartMclk;
}

uint64_t MegaCdHardware::runSubCpu(uint64_t maxTicks) {
  mergeRemainder = subTickRemainder;
  stepMaxTicks = maxTicks;
  stepFirstMark = nextMarkInStep(markCursor, maxTicks);
  uint64_t stepTicks = stepFirstMark ? stepFirstMark : maxTicks;
  if (!subMayRun()) {
    // Nothing is offered to a CPU that may not run: the whole run at once.
    passHeldSub(maxTicks);
    return maxTicks;
  }
  uint64_t v = (subTickRemainder + stepTicks) / 4;
  if (v == 0) {
    subTickRemainder += stepTicks;
    return stepTicks;
  }
  deliverSubInterrupts();
  redeliverInterrupts = false;
  if (subCycleDebt >= v) {
    subCyclesGranted += v;
    subTickRemainder = (subTickRemainder + stepTicks) % 4;
    subCycleDebt -= v;
    return stepTicks;
  }
  mergeDebt = int64_t(subCycleDebt);
  if (stoppedSubShortcut && !stepFirstMark && !dma.active && stoppedSubIdles()) {
    // A stopped CPU that nothing can wake inside the step (no interrupt it
    // would take, no frontier point, no memory DMA event): the loop below
    // would take the whole step as one run of 4-cycle calls. Done here
    // without its bookkeeping. The peripherals follow at the step's end
    // (runSteps), which leaves them as the loop's stops on the way would:
    // nothing in between looks at them.
    const int64_t budget = int64_t(v) - mergeDebt;
    const int64_t calls = (budget + 3) / 4;
    if (calls > 1) {
      heldCycles = 0;
      idleStoppedSub(calls);
      frontierBase = tickOf(4 * (calls - 1));
      grantStep(maxTicks);
      subCycleDebt = uint64_t(4 * calls - budget);
      return maxTicks;
    }
  }
  subCycleDebt = 0;
  beginSubRun(v);
  subRunning = true;
  const zudarodi::M68KResumeBus* transcript = sub.resumeState();
  int64_t executed = 0;
  bool windowTaken = false;
  for (;;) {
    mergeExecuted = executed;
    frontierBase = tickOf(executed);
    heldCycles = transcript->suspended ? transcript->consumedCycles : 0;
    advanceSubPeripheralFrontier(uint64_t(std::max<int64_t>(frontierBase, 0)));
    if (redeliverInterrupts) {
      deliverSubInterrupts();
      redeliverInterrupts = false;
    }
    int r = 0;
    bool idled = false;
    if (stoppedSubShortcut && stoppedSubIdles()) {
      // A stopped CPU spends 4 cycles a call and nothing else happens until
      // the step ends or a DMA event may offer an interrupt: take all those
      // calls at once, leaving the CPU as the last of them would.
      int64_t calls = (mergeBudget - executed + 3) / 4;
      if (dma.active && !dma.blocked) calls = std::min<int64_t>(calls, dma.delay / 16);
      if (calls > 1) {
        const int64_t before = executed + 4 * (calls - 1);
        idleStoppedSub(calls);
        executed += 4 * calls;
        frontierBase = tickOf(before);
        advanceSubPeripheralFrontier(uint64_t(std::max<int64_t>(tickOf(std::min(mergeBudget, executed)), 0)));
        idled = true;
      }
    }
    if (!idled) {
      doorUndoCount = 0;  // the direct form's door keeps what it did per instruction
      doorDirtyLogged = false;
      // Inside the run the window changes only with the memory DMA and a
      // stall; without either it is the one the last instruction took (or,
      // where one came and went inside it, an empty one, which costs only
      // the direct form).
      if (windowTaken && !subWindowClosed()) sub.resumeState()->windowUnchanged = true;
      windowTaken = true;
      if (subChaining) sub.resumeState()->chainUntil = std::numeric_limits<int32_t>::max();
      r = sub.execute(int(mergeBudget - executed));
      // A crossing inside the call moved its start into the step it ended
      // in; what it did is kept from here on.
      executed -= crossShift;
      crossShift = 0;
      crossing.valid = false;
      if (r < 0 || (r == 0 && transcript->suspended)) break;
      executed += r;
      advanceSubPeripheralFrontier(uint64_t(std::max<int64_t>(tickOf(std::min(mergeBudget, executed)), 0)));
      if (asicStartedDuringRun) {
        asicStartedDuringRun = false;
        asicStartSeen = true;
        asicTicksLeftAfterStart = uint64_t(std::max<int64_t>(mergeBudget - executed, 0)) * 4;
      }
      if (transcript->suspended) break;
    }
    // Points the CPU has reached between instructions.
    while (merging && executed >= mergeBudget && mergeMark < mergeMarkEnd && passMark(mergeMark)) {
      ++mergeMark;
      mergeBudget = budgetAt(mergeMark);
    }
    if (executed >= mergeBudget) break;
  }
  merging = marksQuiet = false;
  quietJumpFrom = kNoQuietJump;
  subRunning = false;
  stepTicks = mergeMark < mergeMarkEnd ? markTicks[mergeMark] - runDone : stepMaxTicks;
  if (!stepFirstMark) stepTicks = stepMaxTicks;
  grantStep(stepTicks);
  if (executed > mergeBudget) subCycleDebt = uint64_t(executed - mergeBudget);
  return stepTicks;
}

void MegaCdHardware::beginSubRun(uint64_t cycles) {
  // Past the first point only when it is unobservable (see passMark).
  merging = stepFirstMark != 0;
  mergeMark = markCursor;
  mergeMarkEnd = markCursor;
  while (mergeMarkEnd < markTickCount && markTicks[mergeMarkEnd] - runDone < stepMaxTicks) ++mergeMarkEnd;
  mergeBudget = int64_t(cycles) - mergeDebt;
  marksQuiet = false;
  quietJumpFrom = kNoQuietJump;
}

void MegaCdHardware::paceAsic(uint64_t ticks) {
  if (ticks == 0 || !asic.busy) return;
  asic.elapsed += ticks;
  while (asic.busy) {
    if (asic.currentLine >= asic.lineCount) {
      asic.busy = false;
      asic.elapsed = 0;
      gate.level1Pending = true;
      break;
    }
    if (asic.ticksPerLine != 0 && asic.elapsed < asic.lineDue(asic.currentLine)) break;
    asic.convertLine(asic.currentLine, wordRam, McdPriorityMode(asic.priorityMode & 3));
    ++asic.currentLine;
    if (asic.vDotSize != 0) --asic.vDotSize;
  }
}

void MegaCdHardware::sectorTick() {
  // What the drive reads is sampled before it moves.
  bool dataSector = false, inRange = false;
  const int32_t sector = cdd.currentSector;
  if (cdd.statusCode == McdCdd::kStatusPlaying && cdd.discPresent()) {
    const int32_t track = cdd.currentTrack;
    const auto& tracks = cdd.disc->tracks;
    dataSector = track >= 1 && track <= int32_t(tracks.size()) &&
                 tracks[size_t(track - 1)].type != McdTrackType::Audio;
    inRange = int64_t(sector) < int64_t(cdd.disc->totalSectors);
  }
  if (cdd.hock) {
    if (cdd.firstStatusPending) {
      for (uint8_t& s : cdd.status) s = 0;
      cdd.status[9] = 0xF;
      cdd.firstStatusPending = false;
    } else {
      cdd.advanceTransport();
      if (cdd.commandPending) {
        cdd.commandPending = false;
        cdd.processCommand();
      } else {
        cdd.publishPeriodic();
      }
    }
    cdd.level4Pending = true;
    ++hostClockSectorTicks;
  } else {
    cdd.advanceTransport();
  }
  if (inRange) storeSubcode(cdd.disc->subcodeForSector(sector));
  cdc.decodeFrame(dataSector, sector);
  cdcInterruptEdgeCheck();
}

void MegaCdHardware::storeSubcode(const McdSubcodeBytes& bytes) {
  const uint32_t a = cdc.subcodeAddress + 98u;
  const uint32_t start = (a >> 1) & 63;
  cdc.subcodeAddress = uint16_t(a & 0x7E);
  for (uint32_t i = 0; i < 48; ++i)
    cdc.subcodeBuffer[(start + i) & 63] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  if (gate.interruptMask & 0x40) level6Pending = true;
}

void MegaCdHardware::pcmDividerTick() {
  gate.stopwatch = uint16_t((gate.stopwatch + 1) & 0xFFF);
  if (gate.timer != 0) {
    if (gate.timerCountdown != 0) {
      --gate.timerCountdown;
    } else {
      if (gate.interruptMask & 0x08) gate.level3Pending = true;
      gate.timerCountdown = gate.timer;
    }
  }
  pcm.clockTick();
  pcmCountdown = kPcmPeriod;
}

void MegaCdHardware::advanceSubPeripheralFrontierTo(uint64_t target) {
  if (target > boardGrant) throw std::logic_error("Sub peripheral frontier exceeds its board grant");
  if (peripheralsAtOnce && (!dma.active || dma.blocked) && cdc.deciCountdown == 0 &&
      cdd.faderVolume == cdd.faderTarget && cdc.interruptLine() == cdcLineLevel) {
    // Nothing counts down and the controller's line stays: the loop below
    // would take the whole way in one pass that changes nothing else.
    cdd.faderAccumulator = 0;
    peripheralFrontier = target;
    return;
  }
  while (peripheralFrontier < target) {
    uint64_t d = target - peripheralFrontier;
    if (cdc.deciPending && cdc.deciCountdown != 0) d = std::min(d, cdc.deciCountdown);
    if (cdd.faderVolume != cdd.faderTarget) {
      cdd.faderAccumulator += d;
      while (cdd.faderAccumulator >= 1100 && cdd.faderVolume != cdd.faderTarget) {
        cdd.faderAccumulator -= 1100;
        cdd.faderVolume =
            uint16_t(cdd.faderVolume < cdd.faderTarget ? cdd.faderVolume + 1 : cdd.faderVolume - 1);
      }
    }
    if (cdd.faderVolume == cdd.faderTarget) cdd.faderAccumulator = 0;
    advanceCdcMemoryDma(d);
    if (cdc.deciCountdown != 0) {
      cdc.deciCountdown -= std::min(d, cdc.deciCountdown);
      if (cdc.deciCountdown == 0) cdc.deciPending = false;
    }
    cdcInterruptEdgeCheck();
    peripheralFrontier += d;
  }
}

// ---------------------------------------------------------------------------
// Interrupts

void MegaCdHardware::cdcInterruptEdgeCheck() {
  const bool line = cdc.interruptLine();
  if (line && !cdcLineLevel && (gate.interruptMask & 0x20)) level5Pending = true;
  cdcLineLevel = line;
}

int MegaCdHardware::enabledPendingLevel() const {
  const uint8_t m = gate.interruptMask;
  int level = 0;
  if (gate.level1Pending && (m & 0x02)) level = 1;
  if (gate.level2Pending && (m & 0x04)) level = 2;
  if (gate.level3Pending && (m & 0x08)) level = 3;
  if (cdd.level4Pending && (m & 0x10)) level = 4;
  if (level5Pending && (m & 0x20)) level = 5;
  if (level6Pending && (m & 0x40)) level = 6;
  return level;
}

void MegaCdHardware::deliverSubInterrupts() {
  cdcInterruptEdgeCheck();
  const int level = enabledPendingLevel();
  if (level > 0 && sub.pendingInterruptLevel < level) sub.pendingInterruptLevel = level;
  reconcileSubPendingIpl();
}

void MegaCdHardware::reconcileSubPendingIpl() {
  cdcInterruptEdgeCheck();
  const int level = enabledPendingLevel();
  if (level < sub.pendingInterruptLevel) sub.pendingInterruptLevel = level > 0 ? level : -1;
}

void MegaCdHardware::syncSubAccess(bool busAccess) {
  marksQuiet = false;  // the access may change what a step's start offers
  if (!subRunning) return;
  const int32_t c = sub.currentAccessCycle;
  if (c < 0) return;
  if (quietJumpFrom != kNoQuietJump) {
    // The points up to this access passed quietly; the later ones ask again.
    const int64_t at = mergeExecuted + sub.accessCycleBias + (c - heldCycles);
    uint32_t m = quietJumpFrom;
    while (m < mergeMarkEnd && budgetAt(m) < at) ++m;
    quietJumpFrom = kNoQuietJump;
    const int64_t budget = budgetAt(m);
    sub.resumeState()->deadline -= int32_t(mergeBudget - budget);
    mergeBudget = budget;
    mergeMark = m;
  }
  const int64_t target = std::max<int64_t>(frontierBase + int64_t(c - heldCycles) * 4, 0);
  if (busAccess && subAccessProbe) subAccessProbe(subAccessProbeContext, uint64_t(target));
  advanceSubPeripheralFrontier(uint64_t(target));
}

void MegaCdHardware::subInterruptAcknowledge(int level) {
  syncSubAccess(false);
  const uint8_t m = gate.interruptMask;
  switch (level) {
    case 1:
      if (m & 0x02) gate.level1Pending = false;
      break;
    case 2:
      if (m & 0x04) gate.level2Pending = false;
      break;
    case 3:
      if (m & 0x08) gate.level3Pending = false;
      break;
    case 4: cdd.level4Pending = false; break;
    case 5: level5Pending = false; break;
    case 6: level6Pending = false; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Memory DMA: the controller's buffer into PRG-RAM, word RAM or the PCM wave
// RAM, one event at a time on the peripheral frontier.

bool MegaCdHardware::dmaDestinationWritable() const {
  if (cdc.wordsLeft == 0) return true;
  if (cdc.destination == 5) return gate.subRunsFreely();
  if (cdc.destination == 7) return wordRam.oneMeg || !wordRam.mainOwns;
  return true;
}

void MegaCdHardware::dmaEvent() {
  reconcileSubPendingIpl();
  redeliverInterrupts = true;
}

void MegaCdHardware::endCdcDmaTransfer() {
  if (cdc.dtbsy) {
    // A transfer of an odd byte count leaves the address one past it.
    if ((cdc.destination == 5 || cdc.destination == 7) && (cdc.dbc & 1) == 0) cdc.dac = uint16_t(cdc.dac + 1);
    cdc.dbc = 0xFFF;
    cdc.dteiPending = true;
  }
  cdc.edt = true;
  cdc.transferActive = false;
  cdc.wordsLeft = 0;
  cdc.dtbsy = cdc.transferHeld = false;
  if (cdc.statusTransferState == 1) cdc.statusTransferState = 2;
  dma.active = dma.primed = false;
  dmaEvent();
}

uint16_t MegaCdHardware::takeCdcDmaWord(uint16_t step) {
  const uint16_t word = cdc.bufferWord(cdc.dac);
  cdc.dac = uint16_t(cdc.dac + step);
  cdc.dbc = uint16_t((cdc.dbc - 2) & 0xFFF);
  if (cdc.dbc == 0xFFF) cdc.signalTransferEnd();
  --cdc.wordsLeft;
  return word;
}

void MegaCdHardware::advanceCdcMemoryDma(uint64_t ticks) {
  if (!dma.active || dma.blocked) return;
  uint64_t d = ticks;
  for (;;) {
    if (d < dma.delay) {
      dma.delay = uint8_t(dma.delay - d);
      return;
    }
    d -= dma.delay;
    dma.delay = 0;

    const uint8_t destination = cdc.destination;
    if (!cdc.transferActive || cdc.transferHeld ||
        (destination != 4 && destination != 5 && destination != 7) || !dmaDestinationWritable()) {
      dma.blocked = true;
      return;
    }
    if (cdc.wordsLeft == 0 && !dma.pcmLatchValid) {
      endCdcDmaTransfer();
      return;
    }
    if (!dma.primed) {
      dma.primed = true;
      dma.delay = destination == 4 ? 84 : 24;
      dmaEvent();
      continue;
    }

    if (destination == 4) {
      uint8_t byte = 0;
      if (dma.pcmLatchValid) {
        // The latch clears whole: a state saved now must not carry the
        // spent byte, which a load refuses beside an invalid latch.
        byte = dma.pcmLatch;
        dma.pcmLatchValid = false;
        dma.pcmLatch = 0;
      } else {
        // The last word of an odd count gives only its high byte.
        const bool lastHalf = cdc.wordsLeft == 1 && (cdc.dbc & 1) == 0;
        const uint16_t word = takeCdcDmaWord(lastHalf ? 1 : 2);
        byte = uint8_t(word >> 8);
        if (!lastHalf) {
          dma.pcmLatch = uint8_t(word);
          dma.pcmLatchValid = true;
        }
      }
      const uint32_t n = uint32_t(cdc.dmaAddress) * 4 + dma.bytePhase;
      pcm.waveRam[(n & 0xFFF) | uint32_t(pcm.waveBank) << 12] = byte;
      cdc.dmaAddress = uint16_t((n + 1) >> 2);
      dma.bytePhase = uint8_t((n + 1) & 3);
      dmaEvent();
      if (cdc.wordsLeft != 0 || dma.pcmLatchValid) {
        dma.delay = 84;
        continue;
      }
      endCdcDmaTransfer();
      return;
    }

    const uint16_t word = takeCdcDmaWord(2);
    const uint32_t b = uint32_t(cdc.dmaAddress) * 8 + dma.bytePhase;
    if (destination == 5) {
      prgRam.data[b & (McdPrgRam::kSize - 1)] = uint8_t(word >> 8);
      prgRam.data[(b + 1) & (McdPrgRam::kSize - 1)] = uint8_t(word);
    } else if (wordRam.oneMeg) {
      const uint32_t bank = wordRam.ret ? 0 : 1;  // the sub CPU's bank
      wordRam.data[McdWordRam::bankByte(bank, b & 0x1FFFF)] = uint8_t(word >> 8);
      wordRam.data[McdWordRam::bankByte(bank, (b + 1) & 0x1FFFF)] = uint8_t(word);
    } else if (!wordRam.mainOwns) {
      wordRam.data[b & (McdWordRam::kSize - 1)] = uint8_t(word >> 8);
      wordRam.data[(b + 1) & (McdWordRam::kSize - 1)] = uint8_t(word);
      if (asic.busy && asic.ticksPerLine != 0) asic.startTime += 12;  // contention with the ASIC
    }
    cdc.dmaAddress = uint16_t((b + 2) >> 3);
    dma.bytePhase = uint8_t((b + 2) & 7);
    dma.primed = false;
    if (!cdc.transferActive) {
      dma.active = dma.primed = false;
      dmaEvent();
      return;
    }
    dmaEvent();
    if (cdc.transferHeld || cdc.wordsLeft != 0 || (cdc.dbc & 1) == 0) {
      dma.delay = 24;
      continue;
    }
    endCdcDmaTransfer();
    return;
  }
}

void MegaCdHardware::armCdcDma() {
  if (dma.active) return;
  dma.active = true;
  dma.primed = false;
  dma.delay = 0;
}

void MegaCdHardware::reevaluateDmaGeneral() {
  const uint8_t d = cdc.destination;
  if ((d != 4 && d != 5 && d != 7) || !cdc.transferActive) {
    dma = McdCdcDmaState{};
    return;
  }
  armCdcDma();
  if (cdc.transferHeld) {
    dma.blocked = true;
    dma.delay = 0;
    return;
  }
  if (dma.blocked) {
    if (!dmaDestinationWritable()) return;
    dma.blocked = false;
  }
  advanceCdcMemoryDma(0);
}

void MegaCdHardware::reevaluateDmaWordRam() {
  if (cdc.destination != 7 || !cdc.transferActive || cdc.transferHeld) return;
  armCdcDma();
  if (dma.blocked) {
    if (!dmaDestinationWritable()) return;
    dma.blocked = false;
  }
  advanceCdcMemoryDma(0);
}

void MegaCdHardware::reevaluateDmaPrgRam() {
  if (cdc.destination != 5 || !cdc.transferActive) return;
  armCdcDma();
  if (cdc.transferHeld) {
    dma.blocked = true;
    return;
  }
  if (dma.blocked) {
    if (!dmaDestinationWritable()) return;
    dma.blocked = false;
  }
  advanceCdcMemoryDma(0);
}

bool MegaCdHardware::dmaStateConsistent() const {
  const uint8_t d = cdc.destination;
  const bool pcmDestination = d == 4, valid = d == 4 || d == 5 || d == 7;
  if (dma.delay > (pcmDestination ? 84 : 24)) return false;
  if (pcmDestination ? dma.bytePhase > 3 : (dma.bytePhase & 1) != 0 || dma.bytePhase > 6) return false;
  if (!dma.pcmLatchValid && dma.pcmLatch != 0) return false;
  if (!dma.active) {
    return !dma.primed && !dma.blocked && dma.delay == 0 && !dma.pcmLatchValid &&
           !(valid && cdc.transferActive);
  }
  if (!valid || !cdc.transferActive) return false;
  if (dma.pcmLatchValid && (!pcmDestination || !dma.primed || cdc.transferHeld)) return false;
  if (!dma.blocked) return !cdc.transferHeld && dma.delay != 0 && (!pcmDestination || dma.primed);
  if (dma.delay != 0) return false;
  if (cdc.transferHeld) return !dma.pcmLatchValid;
  if (cdc.wordsLeft == 0) return false;
  switch (d) {
    case 5: return !dma.pcmLatchValid && (gate.sbrq || !gate.sres);
    case 7: return !wordRam.oneMeg && !dma.pcmLatchValid && wordRam.mainOwns;
    default: return false;
  }
}

McdBoardDebugState MegaCdHardware::boardDebugState() const {
  McdBoardDebugState s;
  auto reg = [this](uint32_t offset) { return subPeek16(0xFF8000 + offset); };
  s.subRunning = gate.sres && !gate.sbrq && !wordRam.subStalled;
  s.subPc = sub.pc;
  s.conversionRemainder = clockRemainder;
  s.subCyclesGranted = subCyclesGranted;
  s.commFlags = reg(0x0E);
  s.memoryMode = reg(0x02);
  s.driveControl = uint16_t((cdd.dataMode ? 0x100 : 0) | (cdd.hock ? 4 : 0));
  s.ledBits = s.ledBitsAgain = uint8_t((gate.ledr ? 1 : 0) | (gate.ledg ? 2 : 0));
  s.stopwatch = s.stopwatchAgain = reg(0x0C);
  for (uint32_t i = 0; i < 8; ++i) {
    s.commandWords[i] = reg(0x10 + 2 * i);
    s.statusWords[i] = reg(0x20 + 2 * i);
  }
  s.commFlagsSwapped = uint16_t(gate.subCommFlag << 8 | gate.mainCommFlag);
  s.interruptMask = gate.interruptMask;
  s.int1Pending = gate.level1Pending && (gate.interruptMask & 0x02);
  s.int2Pending = gate.level2Pending && (gate.interruptMask & 0x04);
  s.int3Pending = gate.level3Pending && (gate.interruptMask & 0x08);
  s.timerAndCounter = uint16_t(gate.timerCountdown << 8 | gate.timer);
  s.resetControl = uint16_t((gate.interruptMask & 0x04 ? 0x8000 : 0) | (gate.level2Pending ? 0x100 : 0) |
                            (gate.sbrq ? 2 : 0) | (gate.sres ? 1 : 0));
  s.hIntVector = gate.hintVector;
  const uint16_t mode = wordRam.modeBits();
  s.wordRamOneMeg = wordRam.oneMeg;
  s.wordRamDmna = uint8_t((mode >> 1) & 1);
  s.wordRamRet = mode & 1;
  s.subWedged = wordRam.subStalled;
  s.priorityMode = gate.pm;
  s.mainBank = s.wordRamRet;
  s.subBank = !s.wordRamRet;
  s.driveStatus = cdd.statusCode;
  s.driveHock = cdd.hock;
  s.commandPending = cdd.commandPending;
  s.discLoaded = cdd.discPresent();
  s.trayOpen = cdd.statusCode == McdCdd::kStatusTrayOpen;
  s.seeking = cdd.transportCountdown > 0;
  s.headLba = cdd.currentSector;
  const int64_t at = int64_t(std::max(cdd.currentSector, 0)) + 150;
  s.headMinute = uint8_t(at / 4500);
  s.headSecond = uint8_t(at / 75 % 60);
  s.headFrame = uint8_t(at % 75);
  s.headTrack = cdd.currentTrack;
  std::copy(std::begin(cdd.status), std::end(cdd.status), s.statusPacket);
  std::copy(std::begin(cdd.command), std::end(cdd.command), s.commandPacket);
  s.faderTarget = cdd.faderTarget;
  s.faderApplied = cdd.faderVolume;
  s.cdcRegisterAddress = cdc.registerPointer;
  s.cdcDestination = cdc.destination;
  s.dataByteCount = cdc.dbc;
  s.dmaAddress = cdc.dmaAddress;
  const uint8_t d = cdc.destination;
  s.dmaArmed = cdc.transferActive && !cdc.transferHeld && (d == 4 || d == 5 || d == 7);
  s.decoderEnabled = cdc.decen;
  s.cdcDeci = cdc.deciPending;
  s.cdcDtei = cdc.dteiPending;
  s.cdcDsr = cdc.dsr;
  s.cdcEdt = cdc.edt;
  s.writeAddressAndBlockPointer = uint32_t(cdc.wa) << 16 | cdc.pt;
  std::copy(std::begin(cdc.head), std::end(cdc.head), s.sectorHeader);
  s.headerValid = cdc.statusValid;
  s.asicBusy = asic.busy;
  s.asicKickLatched = asic.reserved;
  s.stampControl = uint16_t((asic.busy ? 0x8000 : 0) | asic.stampSize);
  s.stampMapBase = reg(0x5A);
  s.vCellSize = asic.vCellSize;
  s.imageBufferStart = asic.imageBufferStart;
  s.imageBufferOffset = asic.imageBufferOffset;
  s.hDotSize = asic.hDotSize;
  s.vDotSize = asic.vDotSize;
  s.pcmSounding = pcm.on;
  s.pcmWaveBank = pcm.waveBank;
  s.pcmChannelSelect = pcm.selected;
  for (int i = 0; i < 8; ++i) {
    const McdPcm::Channel& c = pcm.channels[i];
    s.pcmChannels[i] = {c.env, c.pan, c.st, c.fd, c.ls, c.enabled, c.address};
  }
  if (cdd.discPresent()) {
    const McdDisc& disc = *cdd.disc;
    s.disc.discPresent = true;
    s.disc.trackCount = uint32_t(std::min<size_t>(disc.tracks.size(), 99));
    s.disc.leadOutLba = disc.totalSectors;
    for (uint32_t i = 0; i < s.disc.trackCount; ++i) {
      s.disc.tracks[i].startLba = disc.tracks[i].start;
      s.disc.tracks[i].dataTrack = disc.tracks[i].type != McdTrackType::Audio;
    }
  }
  if (ramCart) {
    s.ramCartInstalled = true;
    s.ramCartSize = uint32_t(ramCart->data.size());
    s.ramCartWritable = ramCart->writeEnable & 1;
    s.ramCartDirty = ramCart->dirty;
  }
  return s;
}
