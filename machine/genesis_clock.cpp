// The sound side (Z80, YM2612, PSG) advanced lazily in master clocks behind
// the 68000, with the Z80 allowed to run ahead to the line end and rolled
// back when something needs its state earlier.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "cpu/debug_mode.h"
#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

constexpr int kZ80Mclk = 15;
constexpr int kYmSlotMclk = 42;
constexpr int kZ80IntPulseCycles = 172;

// The counters a run-ahead moves: it stops before any access outside the
// Z80's RAM, so only its own instruction and pulse bookkeeping counts.
template <class Counters>
void copyZ80Counters(Counters& to, const Counters& from) {
  to.z80Instr = from.z80Instr;
  to.z80Exec = from.z80Exec;
  to.z80Budget = from.z80Budget;
  to.z80IntPulseExpirations = from.z80IntPulseExpirations;
}

}  // namespace

void Genesis::clockYm() {
  // Timed only while the detailed profile is on: one predictable branch.
  const auto t0 =
      profilingEnabled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const int total = ymSlotPhase + ymDeferredMclk;
  ymDeferredMclk = 0;
  int slots = total / kYmSlotMclk;
  ymSlotPhase = total % kYmSlotMclk;
  while (slots > 0) {
    const int n = std::min(slots, YM2612::kSlotsPerSample);
    YMSample s;
    if (ym2612.clockSlots(n, s)) {
      ++counters.ymTicks;
      ymRing.push(s);
    }
    slots -= n;
  }
  if (profilingEnabled)
    timings.ym2612 +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Genesis::flushDeferredYM() {
  clockYm();
}

// Inline: the Z80 run loops call it after every instruction.
inline void Genesis::advanceZ80Bookkeeping(int n) {
  if (n <= 0) return;
  bus.z80CycleCounter += uint32_t(n);
  if (bus.z80BusRequested && !bus.z80BusGranted && bus.z80CycleCounter - bus.requestZ80Cycle > 2)
    bus.z80BusGranted = true;
  if (!bus.z80BusRequested && bus.z80BusGranted && bus.z80CycleCounter > bus.releaseZ80Cycle)
    bus.z80BusGranted = false;
  if (z80PulseCycles > 0) {
    z80PulseCycles -= n;
    if (z80PulseCycles <= 0) {
      z80PulseCycles = 0;
      if (z80.intRequest || z80.savedIntRequest) {
        z80.intRequest = false;
        z80.savedIntRequest = false;
        ++counters.z80IntPulseExpirations;
      }
    }
  }
}

// Runs the owed Z80 cycles (z80Debt), or counts them as held.
void Genesis::runZ80Cycles(int) {
  const auto t0 =
      profilingEnabled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  auto held = [this] { return bus.z80ResetHeld || bus.z80BusRequested; };
  if (!held()) {
    z80.executeRun(z80Debt, z80MasterRemainder > 0, [&](int used) {
      if (used < 1) return 0;
      if (!z80.resumeState.inProgress) ++counters.z80Instr;
      counters.z80Exec += uint64_t(used);
      z80Debt -= used;
      advanceZ80Bookkeeping(used);
      return held() ? 0 : z80Debt;
    });
    if (!held() && z80Debt == 0 && z80MasterRemainder > 0) z80.execute(0, true);
  }
  if (held() && z80Debt > 0) {
    counters.z80Halt += uint64_t(z80Debt);
    advanceZ80Bookkeeping(z80Debt);
    z80Debt = 0;
  }
  if (profilingEnabled)
    timings.z80 += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Genesis::advanceElapsedMaster(int mclk) {
  if (mclk < 1) return;
  counters.m68kBudget += uint64_t(mclk / 7);
  span.open = true;
  span.clocks = mclk;
  span.cycles = (mclk + 6) / 7;
  span.ymHanded = span.cyclesHanded = span.psgHanded = 0;
  span.z80Lead = std::max(-z80Debt, 0) * kZ80Mclk - z80MasterRemainder;
  const int total = z80MasterRemainder + mclk;
  z80MasterRemainder = total % kZ80Mclk;
  z80Debt += total / kZ80Mclk;
  counters.z80Budget += uint64_t(total / kZ80Mclk);
  span.z80BudgetStart = z80Debt;
  runZ80Cycles(0);
  ymDeferredMclk += mclk - span.ymHanded;
  psg.clockMaster(mclk - span.psgHanded);
  span = AdvanceSpan{};
}

int Genesis::z80SpanPosition() const {
  int executed = span.z80BudgetStart - z80Debt;
  if (z80.staged) executed += z80.consumed + std::max(0, z80.accessPosition - z80.stageStart);
  const int pos = span.z80Lead + kZ80Mclk * executed;
  return std::clamp(pos, 0, span.clocks);
}

// When the Z80 has run ahead unseen and the sound side settles exactly where
// it stopped (or a settle runs it again to that point), the stage of an
// instruction still in progress holds the figures of the call that ran it
// there. Without the run-ahead the Z80 would have made that call over the
// settled position's last piece, from sliceStartMclk on: starting at the
// later of the piece's start and the instruction's (with the prefixes it
// runs under) and consuming to the piece's end, so its result is the lesser
// of the two spans. A piece ending between two Z80 cycles ends with a
// zero-length boundary call either way, which leaves 0.
void Genesis::matchSlicedLastCall() {
  if (aheadReadCount > 0 && runaheadLive) [[unlikely]] {
    // Short of where the Z80 stands past status reads, its stage is not
    // the one to match.
    if (z80AheadMclk != z80SpeculativeMclk) return;
    // Seen, the last of the run-aheads that would have ended at the reads
    // ran the instruction in progress from its start.
    if (!runaheadUnseen) {
      matchAheadLastCall(aheadMainCallCycle);
      return;
    }
  }
  matchUnseenLastCall();
}

void Genesis::matchUnseenLastCall() {
  zudarodi::Z80ResumeState& rs = z80.resumeState;
  if (!runaheadUnseen || !runaheadLive || !rs.inProgress || z80MasterRemainder != 0) return;
  const uint32_t pieceStart =
      runaheadSnapshot.busCycleCounter +
      uint32_t((runaheadSnapshot.remainder + sliceStartMclk - runaheadStartMclk) / kZ80Mclk);
  const uint32_t last = std::min(uint32_t(rs.lastResult), bus.z80CycleCounter - pieceStart);
  rs.lastResult = int32_t(last);
  z80.cycles = last;
}

void Genesis::settleToLastDirectAccess() {
  const int32_t cycle = m68k.lastDirectAccessCycle, from = m68k.lastDirectAccessFrom;
  m68k.lastDirectAccessCycle = -1;  // taken: the settled position stays at or past it
  m68k.lastDirectAccessFrom = -1;
  if (!vdp->accessBaseValid) return;  // no window without it
  const int at = std::clamp(vdp->accessBaseMclk + 7 * cycle, 0, kMasterClocksPerLine);
  if (at <= audioSettledMclk) return;
  if (at >= z80SpeculativeMclk) throw std::logic_error("68000 direct access at or past the Z80 run-ahead");
  passRunaheadMarks(audioSettledMclk, at);
  ymDeferredMclk += at - audioSettledMclk;
  psg.clockMaster(at - audioSettledMclk);
  sliceStartMclk = audioSettledMclk;
  // Given PC stops, the transcript notes where the whole path's piece ending
  // at that access began (the access before it, or the instruction's start):
  // an instruction's last access is mostly its end, where a stop may take the
  // Z80 back to it. Elsewhere the piece's start is read only where the
  // settled position meets the Z80, which no window access reaches.
  if (m68k.pcStops && from >= 0 && from < cycle) [[unlikely]]
    sliceStartMclk = std::max(sliceStartMclk, std::min(vdp->accessBaseMclk + 7 * from, at));
  audioSettledMclk = at;
}

void Genesis::advanceAudioToLineMclk(int lineMclk, bool allowRunahead) {
  settleToDirectAccesses();
  const int target = std::clamp(lineMclk, 0, kMasterClocksPerLine);
  if (target <= audioSettledMclk) return;
  auto owe = [this](int n) {
    ymDeferredMclk += n;
    psg.clockMaster(n);
  };
  const int pieceStart = audioSettledMclk;
  if (aheadReadCount > 0 && runaheadLive && target > z80SpeculativeMclk && z80AheadMclk > z80SpeculativeMclk)
      [[unlikely]] {
    if (followAheadRun(target, allowRunahead)) return;
  }
  if (z80SpeculativeMclk >= target) {
    passRunaheadMarks(audioSettledMclk, target);
    owe(target - audioSettledMclk);
    audioSettledMclk = target;
    sliceStartMclk = pieceStart;
    if (target == z80SpeculativeMclk) matchSlicedLastCall();
    return;
  }
  // Past an unseen run-ahead the piece from where it stopped is the last
  // piece's tail: its calls begin no earlier than the pieces' would, unless
  // an instruction the run-ahead stopped in goes on to a target on a Z80
  // cycle. Then the Z80 goes back to the settled position and runs the
  // piece itself.
  if (runaheadUnseen && runaheadLive && audioSettledMclk < z80SpeculativeMclk && runaheadEndInProgress &&
      (target - z80SpeculativeMclk) % kZ80Mclk == 0)
    settleZ80ToAudioTime();
  if (audioSettledMclk < z80SpeculativeMclk) {
    passRunaheadMarks(audioSettledMclk, z80SpeculativeMclk);
    owe(z80SpeculativeMclk - audioSettledMclk);
    audioSettledMclk = z80SpeculativeMclk;
  }
  sliceStartMclk = pieceStart;
  if (!span.open && !profilingEnabled && (bus.z80ResetHeld || bus.z80BusRequested)) {
    // A held Z80 runs nothing: the span comes down to its bookkeeping.
    const int mclk = target - audioSettledMclk;
    counters.m68kBudget += uint64_t(mclk / 7);
    span = AdvanceSpan{};
    const int total = z80MasterRemainder + mclk;
    z80MasterRemainder = total % kZ80Mclk;
    z80Debt += total / kZ80Mclk;
    counters.z80Budget += uint64_t(total / kZ80Mclk);
    if (z80Debt > 0) {
      counters.z80Halt += uint64_t(z80Debt);
      advanceZ80Bookkeeping(z80Debt);
      z80Debt = 0;
    }
    ymDeferredMclk += mclk;
    psg.clockMaster(mclk);
    audioSettledMclk = z80SpeculativeMclk = z80AheadMclk = target;
    runaheadLive = false;
    runaheadUnseen = false;
    z80UndoLog.count = 0;
    aheadReadCount = 0;
    return;  // no run-ahead while held
  }
  span.startMclk = audioSettledMclk;
  advanceElapsedMaster(target - audioSettledMclk);
  if (aheadPiece) [[unlikely]] {
    // The piece's first call went on with the instruction the run-ahead
    // stopped in; the pieces past the status reads would have run it from
    // where the last of them began.
    aheadPiece = false;
    const zudarodi::Z80ResumeState& rs = z80.resumeState;
    if (z80MasterRemainder == 0 && rs.inProgress && runaheadEndInProgress &&
        uint32_t(rs.lastResult) == bus.z80CycleCounter - aheadCycleAt(z80AheadMclk)) {
      z80.resumeState.lastResult += aheadStopLastResult;
      matchAheadLastCall(aheadPieceCycle);
    }
  }
  audioSettledMclk = z80SpeculativeMclk = z80AheadMclk = target;
  runaheadLive = false;
  runaheadUnseen = false;
  z80UndoLog.count = 0;
  aheadReadCount = 0;

  const auto& rs = z80.resumeState;
  const bool stoppedAtShared =
      (rs.inProgress || rs.nmiRequest) && rs.accessPending && rs.pending.address >= 0x4000;
  // With a Mega-CD the run-ahead goes unseen, only while the board follows
  // the frontier lazily (a Z80 access to the bank or the VDP brings it up
  // where the pieces would have), and never where a state may be taken
  // inside the line at any instruction (a requested line stop, a probe after
  // every instruction). A stop at one of the probe's PC stops takes it back
  // to where the stop stands, as a main CPU access to the board does.
  const bool unseen = megaCd != nullptr;
  bool marksBoard = false;
  if (unseen && !(bus.mcdWindow && bus.mcdWindow->stepsUnobserved())) {
    if (!runaheadBesideBusyBoard || !bus.mcdWindow) return;
    marksBoard = true;
  }
  if (!allowRunahead || !z80RunaheadEnabled || span.open || vintDue || bus.z80ResetHeld ||
      bus.z80BusRequested || bus.z80BusGranted || bus.z80MemoryAccessObserver || mars ||
      (unseen && (!unseenRunaheadEnabled || lineStopMasterClock != 0 || probesEveryInstruction())) ||
      stoppedAtShared || z80MasterRemainder + kMasterClocksPerLine - target < kZ80Mclk || z80Debt != 0)
    return;

  // Run the Z80 speculatively to the line end; its RAM writes are logged.
  runaheadStartMclk = target;
  *z80Snapshot = z80;
  runaheadSnapshot = {z80MasterRemainder, z80Debt, z80PulseCycles, bus.z80CycleCounter, bus.z80BusGranted};
  copyZ80Counters(runaheadCounters, counters);
  runaheadLive = true;
  runaheadMarksBoard = marksBoard;
  z80UndoLog.count = 0;
  bus.z80RamUndoLog = &z80UndoLog;
  z80.speculative = true;
  runaheadLogging = marksBoard;
  runaheadMarkCount = runaheadMarkCursor = 0;
  runaheadRan = 0;
  aheadReadCount = aheadReadsApplied = 0;
  aheadYmStarted = false;
  // Beside a quiet board the status reads are passed as on the console
  // alone: the board hears nothing of where the Z80's accesses fall (the
  // pieces' reads leave no mark on it either), and nothing but a main CPU
  // access, which ends the run-ahead first, can wake it. Beside a busy one
  // each read answered leaves the mark its own sync would have.
  if (runaheadPastStatusReads && lineStopMasterClock == 0 && !probesEveryInstruction() &&
      (!unseen || (!marksBoard && unseenZ80MarksSkipped && !bus.clockedHardware[0]) ||
       (marksBoard && statusReadsBesideBusyBoard && !bus.clockedHardware[0])))
    aheadReadMode = AheadReadMode::Answer;
  const int remaining = (z80MasterRemainder + kMasterClocksPerLine - target) / kZ80Mclk;
  int ran = 0;
  // Polling loops: a backward jump's target may start a recorded pass (one
  // try per run-ahead); at a recorded loop's boundaries the instructions
  // that can be applied at once are.
  uint16_t lastPc = z80.pc;
  bool recordTried = false;
  pollRamCheckedAt = -1;
  auto step = [&](int used) __attribute__((always_inline)) {
    if (used < 1) return 0;
    ran += used;
    runaheadRan = ran;
    const bool boundary = !z80.resumeState.inProgress;
    if (boundary) ++counters.z80Instr;
    counters.z80Exec += uint64_t(used);
    advanceZ80Bookkeeping(used);
    if (z80.speculativeStop) return 0;
    int next = remaining - ran;
    if (!boundary || !z80PollFoldEnabled) return next;
    if (pollRecording && !notePollBoundary(ran, next + used)) [[unlikely]]
      return next;
    const uint16_t pc = z80.pc;
    const PollLoop& loop = pollLoops[pollLoopIndex];
    const uint16_t offset = uint16_t(pc - loop.firstPc);
    if (offset < 64 && loop.boundaryAt[offset] != 0 && loop.valid) {
      const int folded = foldPollInstructions(ran, next);
      if (folded > 0) {
        ran += folded;
        runaheadRan = ran;
        lastPc = z80.pc;
        return remaining - ran;
      }
    }
    if (pc < lastPc && !recordTried && next >= 1) {
      recordTried = true;
      // Where passes keep failing to make a loop, a try every 16th run-ahead.
      if ((!loop.valid && pollRecordMisses < 4) || (++pollRecordTries & 15) == 0) startPollRecord(ran);
    }
    lastPc = pc;
    return next;
  };
  int budget = remaining, carried = 0;
  while (budget >= 1) {
    if (pollRecording) {
      budget = step(z80.executeTraced(budget, false, pollTrace));
      continue;
    }
    z80.executeRun(budget, false, [&](int used) {
      const int next = step(used);
      if (!pollRecording) return next;
      carried = next;
      return 0;
    });
    if (!pollRecording) break;
    budget = carried;
  }
  pollRecording = false;
  aheadReadMode = AheadReadMode::Off;
  z80.speculative = false;
  z80.speculativeStopCount = 0;
  bus.z80RamUndoLog = nullptr;
  runaheadLogging = false;
  if (ran > 0) {
    runaheadUnseen = unseen;
    if (unseen) {
      ++unseenRunaheadCount;
      m68k.lastDirectAccessCycle = -1;  // every earlier one lies at or before the settled position
      runaheadEndInProgress = z80.resumeState.inProgress;
    } else {
      ++runaheadCount;
    }
    counters.z80Budget += uint64_t(ran);
    z80SpeculativeMclk += kZ80Mclk * ran - z80MasterRemainder;
    z80MasterRemainder = 0;
    z80AheadMclk = z80SpeculativeMclk;
    runaheadEndInProgress = z80.resumeState.inProgress;
    aheadStopLastResult = z80.resumeState.lastResult;
    if (aheadReadCount > 0) {
      // As far as anything else sees, the run-ahead ended at the first read.
      aheadMainStart = target;
      aheadMainCallCycle = runaheadSnapshot.busCycleCounter;
      z80SpeculativeMclk = aheadReads[0].mclk;
    }
  } else {
    z80 = *z80Snapshot;
    copyZ80Counters(counters, runaheadCounters);
    aheadReadCount = 0;
    runaheadLive = false;
    z80UndoLog.count = 0;
    runaheadMarkCount = 0;
  }
}

void Genesis::settleZ80ToAudioTime() {
  settleToDirectAccesses();
  const bool pastReads = aheadReadCount > 0;
  if (span.open || !runaheadLive || audioSettledMclk >= (pastReads ? z80AheadMclk : z80SpeculativeMclk))
    return;
  // Counted as the run-ahead ending at z80SpeculativeMclk would be, if it
  // is still live: its writes are those from its start to its end.
  if (!runaheadUnseen && audioSettledMclk < z80SpeculativeMclk) {
    ++settleCount;
    if (pastReads) {
      const int base = runaheadStartMclk - runaheadSnapshot.remainder;
      for (int i = 0; i < z80UndoLog.count; ++i) {
        const int at = base + kZ80Mclk * int(z80UndoLog.entries[i].cycle - runaheadSnapshot.busCycleCounter);
        if (at >= aheadMainStart && at < z80SpeculativeMclk) ++undoneWrites;
      }
    } else {
      undoneWrites += uint64_t(z80UndoLog.count);
    }
  }
  for (int i = z80UndoLog.count - 1; i >= 0; --i)
    bus.z80Ram[z80UndoLog.entries[i].address] = z80UndoLog.entries[i].previous;
  z80UndoLog.count = 0;
  z80 = *z80Snapshot;
  z80MasterRemainder = runaheadSnapshot.remainder;
  z80Debt = runaheadSnapshot.debt;
  z80PulseCycles = runaheadSnapshot.pulseCycles;
  bus.z80CycleCounter = runaheadSnapshot.busCycleCounter;
  bus.z80BusGranted = runaheadSnapshot.granted;
  // The Z80's own counters go back too; the console's other counters stay.
  copyZ80Counters(counters, runaheadCounters);
  bus.z80RamUndoLog = nullptr;
  z80.speculative = true;
  z80.speculativeStop = false;
  z80.speculativeStopCount = 0;
  if (runaheadStartMclk < audioSettledMclk) {
    const int total = audioSettledMclk - runaheadStartMclk + z80MasterRemainder;
    z80MasterRemainder = total % kZ80Mclk;
    z80Debt += total / kZ80Mclk;
    counters.z80Budget += uint64_t(total / kZ80Mclk);
    // The status reads passed on the way are answered again as logged.
    aheadReadsReplayed = 0;
    if (pastReads) aheadReadMode = AheadReadMode::Replay;
    runZ80Cycles(0);
    aheadReadMode = AheadReadMode::Off;
    if (z80.speculativeStopCount != 0) {
      z80.speculative = false;
      throw std::logic_error("Z80 run-ahead settle window reached a shared access");
    }
    if (pastReads && aheadReadsReplayed != aheadReadsApplied)
      throw std::logic_error("Z80 run-ahead settle did not meet the status reads passed");
    if (runaheadUnseen) {
      // Run again in one call from the run-ahead's start, as ever.
      matchUnseenLastCall();
    } else {
      matchSlicedLastCall();
      if (pastReads) matchAheadLastCall(aheadMainCallCycle);
    }
  }
  z80.speculative = false;
  z80.speculativeStopCount = 0;
  z80SpeculativeMclk = z80AheadMclk = audioSettledMclk;
  aheadReadCount = 0;
  runaheadLive = false;
  runaheadUnseen = false;
  // The writes up to the settled position were handed over as it passed them.
  runaheadMarkCount = runaheadMarkCursor = 0;
}

bool Genesis::aheadStatusRead(uint16_t address, uint8_t& value) {
  if (aheadReadMode == AheadReadMode::Replay) {
    if (aheadReadsReplayed >= aheadReadsApplied || aheadReads[aheadReadsReplayed].address != address)
      throw std::logic_error("Z80 run-ahead settle met a status read it had not passed");
    value = aheadReads[aheadReadsReplayed++].value;
    return true;
  }
  if (aheadReadMode != AheadReadMode::Answer || aheadReadCount >= kAheadReads) return false;
  const int executed = runaheadRan + z80.consumed + std::max(0, z80.accessPosition - z80.stageStart);
  const int at = runaheadStartMclk - runaheadSnapshot.remainder + kZ80Mclk * executed;
  if (at <= runaheadStartMclk) return false;
  if (runaheadLogging && runaheadMarkCount >= Z80RamUndoLog::kEntries) return false;
  if (!aheadYmStarted) {
    if (!ym2612.startStatusAhead(aheadYm)) return false;
    aheadYmStarted = true;
    aheadYmSlots = 0;
  }
  // The chip's slots from where it stands (its owed clocks) to the read.
  const int slots = (ymSlotPhase + ymDeferredMclk + at - runaheadStartMclk) / kYmSlotMclk;
  YM2612::clockStatusAhead(aheadYm, slots - aheadYmSlots);
  aheadYmSlots = slots;
  value = YM2612::readStatusAhead(aheadYm, address & 3);
  aheadReads[aheadReadCount++] = {at, runaheadSnapshot.busCycleCounter + uint32_t(executed), address, value};
  if (runaheadLogging) runaheadMarks[runaheadMarkCount++] = at;  // where its sync would have marked
  if (pollRecording) [[unlikely]] {
    PollLoop& p = pollLoops[pollLoopIndex ^ 1];
    if (p.statusReadCount < PollLoop::kStatusReads)
      p.status[p.statusReadCount] = {executed - pollRecordStartRan, address, value};
    ++p.statusReadCount;
  }
  return true;
}

void Genesis::startPollRecord(int ran) {
  if (z80.resumeState.nmiRequest || (z80.iff1 && z80.intRequest)) return;
  PollLoop& p = pollLoops[pollLoopIndex ^ 1];
  ++pollRecordMisses;
  pollRecording = true;
  pollRecordStartRan = ran;
  pollRecordStartR = z80.r;
  pollTrace.count = 0;
  pollTrace.overflowed = false;
  p.valid = false;
  p.count = p.ramReadCount = p.statusReadCount = 0;
  p.enablesInterrupts = z80.iff1;
  p.boundary[0].key = pollKey(z80.registers());
}

// An instruction of the pass being recorded ended; true when the recording
// has ended (the pass is back at its head, or cannot be a loop's).
bool Genesis::notePollBoundary(int ran, int lastCallBudget) {
  PollLoop& p = pollLoops[pollLoopIndex ^ 1];
  p.enablesInterrupts |= z80.iff1;
  const int n = ++p.count;
  if (n > PollLoop::kInstructions || (z80.iff1 && z80.intRequest) || pollTrace.overflowed ||
      z80.resumeState.nmiRequest) {
    pollRecording = false;
    return true;
  }
  PollLoop::Boundary& b = p.boundary[n];
  b.key = pollKey(z80.registers());
  b.cycles = ran - pollRecordStartRan;
  b.statusReads = p.statusReadCount;
  b.end = z80.foldEnd(lastCallBudget);
  if (z80.pc != p.boundary[0].key.pc) return false;
  pollRecording = false;
  finishPollRecord();
  return true;
}

// The pass ended back at its head: it becomes the loop when it can be gone
// round again unchanged.
void Genesis::finishPollRecord() {
  PollLoop& p = pollLoops[pollLoopIndex ^ 1];
  const uint8_t r = z80.r, startR = pollRecordStartR;
  if (p.statusReadCount > PollLoop::kStatusReads || !(p.boundary[p.count].key == p.boundary[0].key) ||
      ((r ^ startR) & 0x80) || ((r - startR) & 0x7F) != (p.count & 0x7F))
    return;
  int statusSeen = 0;
  for (uint32_t k = 0; k < pollTrace.count; ++k) {
    const zudarodi::Z80ResumeEvent& ev = pollTrace.events[k];
    if (ev.isWrite || ev.waitCycles != 0) return;
    // LD A,R and LD R,A: R would not just count the instruction starts.
    if (ev.length == 4 && ev.value == 0xED && k + 1 < pollTrace.count &&
        (pollTrace.events[k + 1].value == 0x5F || pollTrace.events[k + 1].value == 0x4F))
      return;
    if (ev.address >= 0x4000) {
      // Past the RAM the run-ahead goes on only at status reads it answered.
      if (statusSeen >= p.statusReadCount || p.status[statusSeen].address != ev.address) return;
      ++statusSeen;
      continue;
    }
    bool known = false;
    for (int n = 0; n < p.ramReadCount && !known; ++n) known = p.ramAddress[n] == ev.address;
    if (known) continue;
    if (p.ramReadCount >= PollLoop::kRamReads) return;
    p.ramAddress[p.ramReadCount] = ev.address;
    p.ramValue[p.ramReadCount++] = ev.value;
  }
  if (statusSeen != p.statusReadCount) return;
  uint16_t first = p.boundary[0].key.pc;
  for (int n = 1; n < p.count; ++n) first = std::min(first, p.boundary[n].key.pc);
  std::fill(std::begin(p.boundaryAt), std::end(p.boundaryAt), int8_t(0));
  for (int n = p.count - 1; n >= 0; --n) {
    const uint16_t offset = uint16_t(p.boundary[n].key.pc - first);
    if (offset >= 64) return;
    p.boundaryAt[offset] = int8_t(n + 1);
  }
  p.firstPc = first;
  p.valid = true;
  pollLoopIndex ^= 1;
  pollRecordMisses = 0;
  pollRamCheckedAt = -1;
}

// At a boundary of the loop with `budget` cycles left: the instructions up
// to the run-ahead's end or the first status read answered otherwise are
// applied; returns their cycles.
int Genesis::foldPollInstructions(int ran, int budget) {
  const PollLoop& p = pollLoops[pollLoopIndex];
  int j = p.boundaryAt[uint16_t(z80.pc - p.firstPc)] - 1;
  if (z80.resumeState.nmiRequest || (z80.intRequest && p.enablesInterrupts)) return 0;
  if (p.statusReadCount > 0 && aheadReadMode != AheadReadMode::Answer) return 0;
  const zudarodi::Z80State& key = p.boundary[j].key;
  if (z80.a != key.a || z80.f != key.f || !(pollKey(z80.registers()) == key)) return 0;
  // Within one run-ahead nothing but the Z80 writes its RAM, and each of
  // its writes is logged: the bytes checked stay checked until one is.
  if (pollRamCheckedAt != z80UndoLog.count) {
    for (int n = 0; n < p.ramReadCount; ++n)
      if (bus.z80Ram[p.ramAddress[n] & 0x1FFF] != p.ramValue[n]) return 0;
    pollRamCheckedAt = z80UndoLog.count;
  }
  YM2612::StatusAhead ym = aheadYm;
  int ymSlots = aheadYmSlots;
  bool ymStarted = aheadYmStarted;
  if (p.statusReadCount > 0 && !ymStarted) {
    if (!ym2612.startStatusAhead(ym)) return 0;
    ymSlots = 0;
  }
  // The chip's copy clocked up to a status read answered otherwise stays so
  // (clocking it in one call or two leaves the same): stepping reads there.
  YM2612::StatusAhead ymClocked{};
  int slotsClocked = -1;
  const int base = runaheadStartMclk - runaheadSnapshot.remainder;
  int total = 0, logged = aheadReadCount, marks = runaheadMarkCount;
  uint32_t instructions = 0;
  const zudarodi::Z80FoldEnd* end = nullptr;
  for (;;) {
    const PollLoop::Boundary& from = p.boundary[j];
    const PollLoop::Boundary& to = p.boundary[j + 1];
    const int length = to.cycles - from.cycles;
    if (total + length > budget) break;
    if (from.statusReads != to.statusReads) {
      const YM2612::StatusAhead ymBefore = ym;
      const int slotsBefore = ymSlots, loggedBefore = logged, marksBefore = marks;
      bool same = true;
      for (int n = from.statusReads; n < to.statusReads && same; ++n) {
        const PollLoop::StatusRead& sr = p.status[n];
        const int executed = ran + total + sr.offset - from.cycles;
        const int at = base + kZ80Mclk * executed;
        if (logged >= kAheadReads || at <= runaheadStartMclk ||
            (runaheadLogging && marks >= Z80RamUndoLog::kEntries)) {
          same = false;
          break;
        }
        const int slots = (ymSlotPhase + ymDeferredMclk + at - runaheadStartMclk) / kYmSlotMclk;
        YM2612::clockStatusAhead(ym, slots - ymSlots);
        ymSlots = slots;
        const YM2612::StatusAhead beforeRead = ym;
        const uint8_t value = YM2612::readStatusAhead(ym, sr.address & 3);
        same = value == sr.value;
        if (!same) {
          ymClocked = beforeRead;
          slotsClocked = slots;
        }
        aheadReads[logged++] = {at, runaheadSnapshot.busCycleCounter + uint32_t(executed), sr.address, value};
        if (runaheadLogging) runaheadMarks[marks++] = at;
      }
      if (!same) {
        ym = ymBefore;
        ymSlots = slotsBefore;
        logged = loggedBefore;
        marks = marksBefore;
        break;
      }
    }
    total += length;
    ++instructions;
    end = &to.end;
    j = j + 1 == p.count ? 0 : j + 1;
  }
  if (slotsClocked >= 0) {
    ym = ymClocked;
    ymSlots = slotsClocked;
  }
  if (slotsClocked >= 0 || logged != aheadReadCount) {
    aheadYm = ym;
    aheadYmSlots = ymSlots;
    aheadYmStarted = true;
    aheadReadCount = logged;
    runaheadMarkCount = marks;
  }
  if (instructions == 0) return 0;
  const bool request = z80.intRequest;
  const uint8_t r = z80.r;
  z80.registers() = p.boundary[j].key;
  z80.intRequest = request;
  z80.r = r;
  counters.z80Instr += instructions;
  counters.z80Exec += uint64_t(total);
  advanceZ80Bookkeeping(total);
  z80.foldInstructions(instructions, *end, budget - total + int(end->cycles));
  pollFoldedInstructions += instructions;
  return total;
}

// The clocks from `from` to `to` owed to the YM2612 and the PSG, with the
// run-ahead's status reads on the way made where they lie.
void Genesis::oweSoundSide(int from, int to) {
  passRunaheadMarks(from, to);
  int ymFrom = from;
  while (aheadReadsApplied < aheadReadCount && aheadReads[aheadReadsApplied].mclk < to) {
    const AheadRead& r = aheadReads[aheadReadsApplied++];
    if (r.mclk < ymFrom) throw std::logic_error("Z80 run-ahead status read passed out of order");
    ymDeferredMclk += r.mclk - ymFrom;
    ymFrom = r.mclk;
    flushDeferredYM();
    const uint8_t status = ym2612.readStatus(r.address & 3);
    if (status != r.value) throw std::logic_error("YM2612 status differs from the run-ahead's answer");
    traceZ80YMRead(r.address, status);
    // Beside a board the read's own sync would have been counted (and,
    // while the board keeps its answer, done nothing else).
    if (bus.mcdWindow) ++z80HardwareSyncs;
    ++aheadReadsPassed;
  }
  ymDeferredMclk += to - ymFrom;
  psg.clockMaster(to - from);
}

// A target past where the run-ahead would have ended at a status read (and
// not past where the Z80 stands): the settled position passes the reads,
// and the step that would have run the Z80 from that end to the target and
// started a run-ahead there is followed in its counters and its end.
// Returns false when the target lies past the Z80: the settled position is
// then at the Z80 and the caller runs the piece from there.
// Unseen beside a quiet board, the Z80's stage is matched to the pieces as
// for a run-ahead that ended where it stands: nothing counts the run-aheads
// the reads would have ended.
bool Genesis::followAheadRun(int target, bool allowRunahead) {
  if (runaheadUnseen) [[unlikely]] {
    // A board that hears where the pieces fall again (none should, before a
    // main CPU access ends the run-ahead) gets the pieces from here, unless
    // the run-ahead logged the marks it hands over as the pieces would.
    // Past the Z80, an instruction it stopped in going on to a target on a
    // Z80 cycle is run by the pieces from the settled position (see
    // advanceAudioToLineMclk).
    if (!bus.mcdWindow ||
        !(bus.mcdWindow->lazyAnswerKept || bus.mcdWindow->stepsUnobserved() || runaheadMarksBoard) ||
        (target > z80AheadMclk && audioSettledMclk < z80AheadMclk && runaheadEndInProgress &&
         (target - z80AheadMclk) % kZ80Mclk == 0)) {
      settleZ80ToAudioTime();
      return false;
    }
  }
  const uint32_t pieceCycle = aheadCycleAt(z80SpeculativeMclk);
  if (target > z80AheadMclk) {
    oweSoundSide(audioSettledMclk, z80AheadMclk);
    audioSettledMclk = z80SpeculativeMclk = z80AheadMclk;
    aheadPiece = !runaheadUnseen;
    aheadPieceCycle = pieceCycle;
    return false;
  }
  oweSoundSide(audioSettledMclk, target);
  sliceStartMclk = audioSettledMclk;
  audioSettledMclk = target;
  aheadMainCallCycle = pieceCycle;
  // The run-ahead from the target would end at the next read (or where the
  // Z80 stopped); one with nothing to run is not started.
  const int next = aheadReadsApplied < aheadReadCount ? aheadReads[aheadReadsApplied].mclk : z80AheadMclk;
  if (allowRunahead && z80RunaheadEnabled && !vintDue && next > target) {
    if (runaheadUnseen) {
      ++unseenRunaheadCount;
    } else {
      ++runaheadCount;
    }
    aheadMainStart = target;
    aheadMainCallCycle = aheadCycleAt(target);
    z80SpeculativeMclk = next;
  } else {
    z80SpeculativeMclk = target;
  }
  if (target == z80AheadMclk) {
    if (runaheadUnseen) {
      matchUnseenLastCall();
    } else {
      matchAheadLastCall(aheadMainCallCycle);
    }
  }
  return true;
}

// The stage of an instruction in progress records the figures of the call
// that ran it last: no earlier than the cycle that call would have begun at.
void Genesis::matchAheadLastCall(uint32_t callCycle) {
  zudarodi::Z80ResumeState& rs = z80.resumeState;
  if (!rs.inProgress) return;
  const uint32_t last = std::min(uint32_t(rs.lastResult), bus.z80CycleCounter - callCycle);
  rs.lastResult = int32_t(last);
  z80.cycles = last;
}

bool Genesis::advanceAudioForDoor(int lineMclk) {
  const uint64_t syncs = z80HardwareSyncs;
  advanceAudioToLineMclk(lineMclk, true);
  return z80HardwareSyncs == syncs;
}

bool Genesis::advanceAudioBesideQuietBoard(int lineMclk) {
  const uint64_t syncs = z80ActingSyncs;
  advanceAudioToLineMclk(lineMclk, true);
  return z80ActingSyncs == syncs;
}

bool Genesis::advanceAudioPastStatusReads(int lineMclk) {
  if (span.open || !runaheadLive || runaheadUnseen || aheadReadCount == 0 || lineMclk <= z80SpeculativeMclk ||
      lineMclk > z80AheadMclk || lineMclk <= audioSettledMclk)
    return false;
  advanceAudioToLineMclk(lineMclk, true);
  return true;
}

bool Genesis::advanceAudioPastStatusReadsBesideBusyBoard(int lineMclk, bool marksAllowed,
                                                         bool& marksInTheWay) {
  // Short of where the Z80 stands: there the stage of an instruction it
  // stopped in would be matched to the pieces.
  if (span.open || !runaheadLive || !runaheadUnseen || !runaheadMarksBoard || aheadReadCount == 0 ||
      lineMclk <= z80SpeculativeMclk || lineMclk >= z80AheadMclk || lineMclk <= audioSettledMclk)
    return false;
  if (!marksAllowed && runaheadMarkCursor < runaheadMarkCount &&
      runaheadMarks[runaheadMarkCursor] <= lineMclk) {
    marksInTheWay = true;
    return false;
  }
  advanceAudioToLineMclk(lineMclk, true);
  return true;
}

void Genesis::syncAudioToM68KAccess(int32_t accessCycle) {
  if (span.open) {
    syncYMBeforeWrite();
    return;
  }
  if (inM68KExecute) {
    int lm;
    if (vdp->accessBaseValid) {
      lm = vdp->accessBaseMclk + 7 * accessCycle;
    } else {
      lm = 7 * (vdp->accessBaseCycle + accessCycle);
    }
    // A run-ahead started here would be rolled back at once by the settle.
    advanceAudioToLineMclk(std::clamp(lm, 0, kMasterClocksPerLine), false);
    settleZ80ToAudioTime();
    flushDeferredYM();
    return;
  }
  if (runaheadLive && audioSettledMclk < z80SpeculativeMclk)
    throw std::logic_error("Z80 run-ahead was live at a non-scheduler access");
  const int start = bus.accessLineMclk(m68k.accessCycleBias);
  const int at = bus.accessLineMclk(accessCycle);
  const int mclk = at - start - m68kConsumedMclk;
  if (mclk > 0) {
    span.startMclk = start + m68kConsumedMclk;
    advanceElapsedMaster(mclk);
    m68kConsumedMclk += mclk;
  }
  flushDeferredYM();
}

void Genesis::syncYMBeforeWrite() {
  if (span.open) {
    const int pos = z80SpanPosition();
    const int diff = pos - span.ymHanded;
    if (diff > 0) {
      ymDeferredMclk += diff;
      span.ymHanded = pos;
      ++counters.ymSyncs;
      counters.ymSyncCycles += uint64_t(diff / 7);
      span.cyclesHanded = (pos + 6) / 7;
    }
  }
  flushDeferredYM();
}

void Genesis::passRunaheadMarksNow(int from, int to) {
  // As the write's own sync would have: at least where its piece starts and
  // where the VDP stands.
  while (runaheadMarkCursor < runaheadMarkCount && runaheadMarks[runaheadMarkCursor] <= to) {
    const int at = std::max({runaheadMarks[runaheadMarkCursor++], from, vdp->lineMclk, vdpDeferredMclk});
    // Left out where the write's own sync leaves no mark (see there).
    if (unseenZ80MarksSkipped && bus.mcdWindow->lazyAnswerKept && !bus.clockedHardware[0]) continue;
    const uint64_t mc = lineStartMasterClock + uint64_t(std::clamp(at, 0, kMasterClocksPerLine));
    if (mc > masterClock) masterClock = mc;
    bus.mcdWindow->followFrontierStep(masterClock);
  }
}

void Genesis::catchUpPsgToZ80() {
  if (!span.open) return;
  const int pos = z80SpanPosition();
  const int diff = pos - span.psgHanded;
  if (diff > 0) {
    psg.clockMaster(diff);
    span.psgHanded = pos;
  }
}

void Genesis::syncHardwareToZ80Access(bool boardSees) {
  ++z80HardwareSyncs;
  if (!span.open) {
    if (runaheadLogging && runaheadMarkCount < Z80RamUndoLog::kEntries) {
      // Where the Z80 stands at this write, as the pieces would have placed it.
      int executed = runaheadRan;
      if (z80.staged) executed += z80.consumed + std::max(0, z80.accessPosition - z80.stageStart);
      runaheadMarks[runaheadMarkCount++] =
          runaheadStartMclk - runaheadSnapshot.remainder + kZ80Mclk * executed;
    }
    return;
  }
  // The mark of an access the board cannot see changes nothing while the
  // board keeps its answer that where its steps end changes nothing: the
  // board runs up to its next access or the line end in one go. Then
  // nothing needs the clock here, and the VDP comes out the same brought up
  // later (as for these accesses without the board).
  if (!boardSees && unseenZ80MarksSkipped && bus.mcdWindow && bus.mcdWindow->lazyAnswerKept &&
      !bus.clockedHardware[0] && !mars)
    return;
  ++z80ActingSyncs;
  // At least where the VDP would stand had it followed every instruction.
  const int target = std::max(
      {std::min(span.startMclk + z80SpanPosition(), kMasterClocksPerLine), vdp->lineMclk, vdpDeferredMclk});
  vdp->syncToLineMclk(target);
  const uint64_t mc = lineStartMasterClock + uint64_t(std::clamp(vdp->lineMclk, 0, kMasterClocksPerLine));
  if (mc > masterClock) masterClock = mc;
  if (mars && !megaCd) return;
  for (ClockedHardware* h : bus.clockedHardware) {
    if (!h) continue;
    // An access the board cannot see only ends a board step here, which the
    // board may run later beside the frontier's own points.
    if (!boardSees && h == bus.mcdWindow) {
      bus.mcdWindow->followFrontierStep(masterClock);
    } else {
      h->advanceToMasterClock(masterClock);
    }
  }
}

void Genesis::clockZ80AndYM(int m68kCycles) {
  if (runaheadLive && audioSettledMclk < z80SpeculativeMclk)
    throw std::logic_error("Z80 run-ahead was live at a non-scheduler Z80 clock");
  const int mclk = 7 * m68kCycles - m68kConsumedMclk;
  m68kConsumedMclk = 0;
  span.startMclk = std::max(vdp->lineMclk - mclk, 0);
  advanceElapsedMaster(mclk);
}

namespace {

// GENESIS_LOG_Z80_AUDIO_DETAIL (the developer mode, a non-zero number) in the
// frame window of GENESIS_LOG_Z80_AUDIO_FRAME_FIRST/_LAST (both 0: every
// frame); read once.
struct Z80AudioDetail {
  bool on = false;
  int first = 0, last = 0;
  bool covers(int frame) const {
    return on &&
           VDPDevSwitches::inWindow(frame, first, last);  // the window as GENESIS_LOG_Z80_AUDIO reads it
  }
};
const Z80AudioDetail& z80AudioDetail() {
  static const Z80AudioDetail detail = [] {
    Z80AudioDetail d;
    d.on = zudarodi::debugSwitchOn("GENESIS_LOG_Z80_AUDIO_DETAIL");
    d.first = zudarodi::devSwitchInteger("GENESIS_LOG_Z80_AUDIO_FRAME_FIRST");
    d.last = zudarodi::devSwitchInteger("GENESIS_LOG_Z80_AUDIO_FRAME_LAST");
    return d;
  }();
  return detail;
}

}  // namespace

void Genesis::traceZ80YMRead(uint16_t address, uint8_t status) {
  ++counters.ymReads;
  if (status & 0x80) ++counters.ymBusyReads;
  if ((status ^ counters.lastStatus) & 0x80) ++counters.ymBusyTransitions;
  counters.lastStatus = status;
  if (z80AudioDetail().covers(vdp->frameNumber)) [[unlikely]] {
    std::fprintf(
        stderr,
        "[Z80-YM-READ] frame=%d line=%d pc=%04X addr=%04X status=%02X busy=%d z80Debt=%d ymPending=%d "
        "ymDrained=%d\n",
        vdp->frameNumber, vdp->lineNumber, unsigned(z80.pc), unsigned(address), unsigned(status),
        (status >> 7) & 1, z80Debt, int(ym2612.pendingWrites), int(ymDeferredMclk == 0));
  }
}

void Genesis::traceZ80YMWrite(uint16_t address, uint8_t value, bool isData) {
  if (z80AudioDetail().covers(vdp->frameNumber)) [[unlikely]] {
    std::fprintf(stderr,
                 "[Z80-YM-WRITE] frame=%d line=%d pc=%04X addr=%04X port=%d kind=%s value=%02X z80Debt=%d "
                 "ymPending=%d ymDrained=%d\n",
                 vdp->frameNumber, vdp->lineNumber, unsigned(z80.pc), unsigned(address), (address >> 1) & 1,
                 isData ? "data" : "addr", unsigned(value), z80Debt, int(ym2612.pendingWrites),
                 int(ymDeferredMclk == 0));
  }
  ++counters.ymWrites;
  if (isData) {
    ++counters.ymDataWrites;
  } else {
    ++counters.ymAddrWrites;
  }
  if (address & 2) {
    ++counters.ymPort1Writes;
  } else {
    ++counters.ymPort0Writes;
  }
}

void Genesis::traceZ80PSGWrite(uint8_t value) {
  ++counters.psgWrites;
  if (z80AudioDetail().covers(vdp->frameNumber)) [[unlikely]] {
    std::fprintf(stderr, "[Z80-PSG-WRITE] frame=%d line=%d pc=%04X value=%02X z80Debt=%d\n", vdp->frameNumber,
                 vdp->lineNumber, unsigned(z80.pc), unsigned(value), z80Debt);
  }
}

void Genesis::deliverZ80Vint() {
  if (!vdp->z80VintPending) return;
  if (runaheadLive && audioSettledMclk < z80SpeculativeMclk)
    throw std::logic_error("Z80 V-int delivered while speculation was live");
  z80.intRequest = true;
  z80.savedIntRequest = true;
  z80PulseCycles = kZ80IntPulseCycles;
  z80PulseAssertMclk = masterClock;
  z80PulseDeassertMclk = masterClock + 2573;
  ++counters.z80IntPulses;
  vdp->z80VintPending = false;
}

// ---- The Bus's door into the console ----

void BusOwner::connect(Genesis& owner) {
  console = &owner;
  breakPending = &owner.breakPending;
  frames = &owner.frameCount;
  lineStart = &owner.lineStartMasterClock;
  master = &owner.masterClock;
  executing = &owner.inM68KExecute;
  openSpan = &owner.span.open;
  openSpanStart = &owner.span.startMclk;
  z80Speculative = &owner.z80SpeculativeMclk;
  settled = &owner.audioSettledMclk;
  unseen = &owner.runaheadUnseen;
  exactVdpSync = &owner.exactVdpSync;
}

void BusOwner::syncAudioToM68KAccess(int32_t accessCycle) {
  console->syncAudioToM68KAccess(accessCycle);
}
void BusOwner::syncYMBeforeWrite() {
  console->syncYMBeforeWrite();
}
void BusOwner::syncHardwareToZ80Access(bool boardSees) {
  console->syncHardwareToZ80Access(boardSees);
}
void BusOwner::catchUpPsgToZ80() {
  console->catchUpPsgToZ80();
}
void BusOwner::advanceAudioToLineMclk(int lineMclk, bool allowRunahead) {
  console->advanceAudioToLineMclk(lineMclk, allowRunahead);
}
bool BusOwner::advanceAudioForDoor(int lineMclk) {
  return console->advanceAudioForDoor(lineMclk);
}
bool BusOwner::aheadStatusRead(uint16_t address, uint8_t& value) {
  return console->aheadStatusRead(address, value);
}
bool BusOwner::advanceAudioBesideQuietBoard(int lineMclk) {
  return console->advanceAudioBesideQuietBoard(lineMclk);
}
bool BusOwner::quietBoardAdvanceRunsNoZ80(int lineMclk) const {
  return console->quietBoardAdvanceRunsNoZ80(lineMclk);
}
bool BusOwner::advanceAudioPastStatusReads(int lineMclk) {
  return console->advanceAudioPastStatusReads(lineMclk);
}
bool BusOwner::advanceAudioPastStatusReadsBesideBusyBoard(int lineMclk, bool marksAllowed,
                                                          bool& marksInTheWay) {
  return console->advanceAudioPastStatusReadsBesideBusyBoard(lineMclk, marksAllowed, marksInTheWay);
}
void BusOwner::endUnseenRunahead() {
  Genesis& g = *console;
  if (g.runaheadUnseen && g.runaheadLive && !g.span.open) g.settleZ80ToAudioTime();
}
int BusOwner::z80SpanPosition() const {
  return console->z80SpanPosition();
}
void BusOwner::traceZ80YMRead(uint16_t address, uint8_t status) {
  console->traceZ80YMRead(address, status);
}
void BusOwner::traceZ80YMWrite(uint16_t address, uint8_t value, bool isData) {
  console->traceZ80YMWrite(address, value, isData);
}
void BusOwner::traceZ80PSGWrite(uint8_t value) {
  console->traceZ80PSGWrite(value);
}
void BusOwner::noteZ80BankAccess() {
  console->counters.bankAccesses += 1;
  console->counters.bankPenaltyZ80 += 3;
  console->counters.busHoldRequestedCycles += 8;
}
