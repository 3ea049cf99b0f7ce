// The 68000 execution transcript: suspends an instruction at a bus access that
// cannot proceed yet and re-executes it later, replaying every access already
// made without touching the bus again.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "cpu/m68k.h"
#include "cpu/m68k_ops.h"
#include "cpu/m68k_pc_stops.h"

namespace zudarodi {

namespace {

[[noreturn]] void fail(const char* sentence) {
  throw std::logic_error(sentence);
}

bool sameRequest(const M68KResumeEvent& e, const M68KResumeBus::Request& r) {
  return e.kind == r.kind && e.timed == r.timed && e.address == r.address && e.cycle == r.cycle &&
         (isRead(r.kind) || e.value == r.value);
}

// Restores a field when the scope ends, on every exit path.
template <typename T>
struct Restorer {
  T& field;
  T saved;
  ~Restorer() { field = saved; }
};

}  // namespace

void M68KResumeBus::clearTranscript() {
  eventCount = 0;
  recordedCompletion = 0;
  consumedCycles = 0;
  holdCount = 0;
  holdCyclesTotal = 0;
  holdSinceReport = false;
}

void M68KResumeBus::capture(M68KResumeCheckpoint& cp) const {
  const M68K& c = *cpu;
  cp.state = static_cast<const M68KState&>(c);
  cp.prefetchValid = c.prefetch.valid ? 1 : 0;
  cp.prefetchWindowAddress = c.prefetch.windowAddress;
  cp.prefetchFetchAddress = c.prefetch.fetchAddress;
  cp.prefetchCount = static_cast<uint32_t>(c.prefetch.count);
  std::memcpy(cp.prefetchWords, c.prefetch.words, sizeof cp.prefetchWords);
  cp.totalCycles = c.totalCycles;
  cp.instructionStartMclk = c.instructionStartMclk;
  cp.mclk = c.mclk;
  cp.refreshAnchorMclk = c.refreshAnchorMclk;
  cp.busFreeMclk = c.busFreeMclk;
  cp.ramRefreshWindowMclk = c.ramRefreshWindowMclk;
  cp.refreshPhase = c.refreshPhase;
  cp.instructionPc = c.instructionPc;
  cp.instructionIr = c.instructionIr;
  cp.traceSuppressed = c.traceSuppressed ? 1 : 0;
}

void M68KResumeBus::restore(const M68KResumeCheckpoint& cp) {
  M68K& c = *cpu;
  if (cp.prefetchValid && cp.prefetchCount > 8) fail("invalid M68K execution checkpoint");
  static_cast<M68KState&>(c) = cp.state;
  c.totalCycles = cp.totalCycles;
  c.instructionStartMclk = cp.instructionStartMclk;
  c.mclk = cp.mclk;
  c.refreshAnchorMclk = cp.refreshAnchorMclk;
  c.busFreeMclk = cp.busFreeMclk;
  c.ramRefreshWindowMclk = cp.ramRefreshWindowMclk;
  c.refreshPhase = cp.refreshPhase;
  c.instructionPc = cp.instructionPc;
  c.instructionIr = cp.instructionIr;
  c.traceSuppressed = cp.traceSuppressed != 0;
  M68KPrefetchState& q = c.prefetch;
  if (cp.prefetchValid) {
    q.valid = true;
    q.count = cp.prefetchCount;
    q.windowAddress = cp.prefetchWindowAddress & 0xFFFFFF;
    q.fetchAddress = cp.prefetchFetchAddress & 0xFFFFFF;
    std::memcpy(q.words, cp.prefetchWords, sizeof q.words);
    q.head[0] = q.count > 0 ? q.words[0] : 0;
    q.head[1] = q.count > 1 ? q.words[1] : 0;
  } else {
    q = M68KPrefetchState{};
  }
}

void M68KResumeBus::replayHolds(bool afterTiming) {
  M68K& c = *cpu;
  while (holdCursor < holdCount) {
    const M68KResumeHold& h = holds[holdCursor];
    if (h.eventIndex != eventCursor || h.afterTiming != afterTiming) break;
    c.totalCycles += h.holdCycles;
    c.instructionStartMclk += 7 * h.holdCycles;
    c.mclk += 7 * h.holdCycles;
    holdMclkReplayed += 7 * h.holdCycles;
    uint64_t anchor = h.refreshAnchorMclk;
    uint32_t phase = h.refreshPhase;
    if (validating) {
      const uint64_t expected = checkpoint.instructionStartMclk + holdMclkReplayed +
                                7 * static_cast<uint64_t>(static_cast<int64_t>(h.cycle));
      anchor = c.refreshAnchorMclk;
      phase = c.refreshPhase;
      if (c.dramRefreshEnabled && expected > anchor) {
        phase = static_cast<uint32_t>((phase + (expected - anchor)) % kRefreshPeriodMclk);
        anchor = expected;
      }
      if (anchor != h.refreshAnchorMclk || phase != h.refreshPhase)
        fail("M68K external hold refresh diverged");
    }
    c.refreshAnchorMclk = anchor;
    c.refreshPhase = phase;
    if (afterTiming) c.busFreeMclk += 7 * h.holdCycles;
    ++holdCursor;
  }
}

namespace {

int32_t checkedCompletion(int32_t r, int32_t w) {
  if (w < 0 || w > 100000) fail("invalid M68K fixed bus wait");
  if (r > std::numeric_limits<int32_t>::max() - w) fail("M68K fixed bus wait completion overflow");
  return r + w;
}

}  // namespace

void M68KResumeBus::replayRefresh(const M68KResumeEvent& e) {
  M68K& c = *cpu;
  if (validating) {
    const int32_t cycles0 = c.cycles;
    const uint64_t mclk0 = c.mclk, anchor0 = c.refreshAnchorMclk, free0 = c.busFreeMclk,
                   window0 = c.ramRefreshWindowMclk;
    const uint32_t phase0 = c.refreshPhase;
    const int32_t r = c.refreshAccess(e.address, e.cycle);
    const int32_t w = bus->accessWaitCycles(e.address, accessSize(e.kind), isWrite(e.kind));
    const int32_t completion = checkedCompletion(r, w);
    const bool same = completion == e.completionCycle && c.cycles - cycles0 == e.refreshCycles &&
                      c.mclk - mclk0 == e.refreshMclk && c.refreshAnchorMclk == e.refreshAnchorMclk &&
                      c.busFreeMclk == e.busFreeMclk && c.ramRefreshWindowMclk == e.ramRefreshWindowMclk &&
                      c.refreshPhase == e.refreshPhase;
    c.cycles = cycles0;
    c.mclk = mclk0;
    c.refreshAnchorMclk = anchor0;
    c.busFreeMclk = free0;
    c.ramRefreshWindowMclk = window0;
    c.refreshPhase = phase0;
    if (!same) fail("M68K refresh transcript diverged");
  }
  c.cycles += e.refreshCycles;
  c.mclk += e.refreshMclk;
  c.refreshAnchorMclk = e.refreshAnchorMclk;
  c.busFreeMclk = e.busFreeMclk;
  c.ramRefreshWindowMclk = e.ramRefreshWindowMclk;
  c.refreshPhase = e.refreshPhase;
}

M68KStepWord M68KResumeBus::read(uint32_t address, bool word, bool timed, int32_t cycle) {
  Request r;
  r.kind = word ? M68KAccessKind::WordRead : M68KAccessKind::ByteRead;
  r.timed = timed ? 1 : 0;
  r.address = address;
  r.cycle = cycle;
  return transfer(r);
}

M68KStepWord M68KResumeBus::write(uint32_t address, uint16_t value, bool word, bool timed, int32_t cycle) {
  Request r;
  r.kind = word ? M68KAccessKind::WordWrite : M68KAccessKind::ByteWrite;
  r.timed = timed ? 1 : 0;
  r.address = address;
  r.value = value;
  r.cycle = cycle;
  return transfer(r);
}

bool M68KResumeBus::acknowledge(int level, int32_t cycle) {
  Request r;
  r.kind = M68KAccessKind::InterruptAcknowledge;
  r.timed = 1;
  r.address = 0;
  r.value = static_cast<uint16_t>(level);
  r.cycle = cycle;
  return transfer(r).completed;
}

M68KStepWord M68KResumeBus::transferOutOfWindow(M68KAccessKind kind, uint8_t timed, uint32_t address,
                                                uint16_t value, int32_t cycle) {
  if (address >= 0xE00000 && directRam && cycle - 4 <= deadline && eventCount < kMaxEvents) {
    uint8_t* m = directRam + (address & 0xFFFF);
    if (isRead(kind)) return directRead<true>(kind, timed, address, cycle, m, directRamUntil);
    if (isBusAccess(kind) && directRamWritable) return directWrite(kind, timed, address, value, cycle, m);
  }
  return transferThroughBus(kind, timed, address, value, cycle);
}

M68KStepWord M68KResumeBus::transferThroughBus(M68KAccessKind requestKind, uint8_t requestTimed,
                                               uint32_t requestAddress, uint16_t requestValue,
                                               int32_t requestCycle) {
  Request rq;
  rq.kind = requestKind;
  rq.timed = requestTimed;
  rq.address = requestAddress;
  rq.value = requestValue;
  rq.cycle = requestCycle;
  M68K& c = *cpu;
  reachedBus = true;
  doorRepeats = false;
  if (!executing) [[unlikely]] {
    M68KStepWord out{0, true};
    switch (rq.kind) {
      case M68KAccessKind::ByteRead:
        out.value = rq.timed ? bus->read8(rq.address, rq.cycle) : bus->read8(rq.address);
        break;
      case M68KAccessKind::WordRead:
        out.value = rq.timed ? bus->read16(rq.address, rq.cycle) : bus->read16(rq.address);
        break;
      case M68KAccessKind::ByteWrite:
        if (rq.timed)
          bus->write8(rq.address, static_cast<uint8_t>(rq.value), rq.cycle);
        else
          bus->write8(rq.address, static_cast<uint8_t>(rq.value));
        break;
      case M68KAccessKind::WordWrite:
        if (rq.timed)
          bus->write16(rq.address, rq.value, rq.cycle);
        else
          bus->write16(rq.address, rq.value);
        break;
      default:
        if (c.interruptAcknowledge) c.interruptAcknowledge(rq.value);
        break;
    }
    return out;
  }
  if (holdCursor < holdCount) [[unlikely]]
    replayHolds(false);

  // Replay of an access already made.
  if (eventCursor < eventCount) [[unlikely]] {
    const M68KResumeEvent& e = events[eventCursor];
    if (!sameRequest(e, rq)) fail("M68K execution transcript diverged");
    if (e.timingComputed) replayRefresh(e);
    if (holdCursor < holdCount) replayHolds(true);
    ++eventCursor;
    c.cycles += e.busCycles;
    c.mclk += e.busMclk;
    c.busFreeMclk += e.busFreeDelta;
    c.pendingInterruptLevel = e.pendingInterruptLevel;
    return {static_cast<uint16_t>(isRead(e.kind) ? e.value : 0), true};
  }

  bool matched = false;  // matched a pending record whose timing was computed
  struct {
    int32_t completionCycle, refreshCycles;
    uint64_t refreshMclk, refreshAnchorMclk, busFreeMclk, ramRefreshWindowMclk;
    uint32_t refreshPhase;
  } p;  // the pending record's timing: the slot below may be that record
  if (matchPending) [[unlikely]] {
    if (!sameRequest(pending, rq)) fail("M68K pending transfer diverged");
    c.pendingInterruptLevel = savedInterruptLevel;
    matchPending = false;
    matched = pending.timingComputed;
    if (matched) {
      p = {pending.completionCycle,   pending.refreshCycles, pending.refreshMclk,
           pending.refreshAnchorMclk, pending.busFreeMclk,   pending.ramRefreshWindowMclk,
           pending.refreshPhase};
    }
  }
  // A new access, built in its transcript slot with each field written once
  // (copying or clearing whole records costs more than the rest of the access).
  M68KResumeEvent& ev = eventCount < M68KResumeState::kMaxEvents ? events[eventCount] : pending;
  ev.kind = rq.kind;
  ev.timed = rq.timed;
  ev.address = rq.address;
  ev.value = rq.value;
  ev.cycle = rq.cycle;
  auto untimed = [&] {
    ev.completionCycle = rq.cycle;
    ev.refreshCycles = 0;
    ev.refreshMclk = 0;
    ev.refreshAnchorMclk = 0;
    ev.busFreeMclk = 0;
    ev.ramRefreshWindowMclk = 0;
    ev.refreshPhase = 0;
    ev.timingComputed = false;
  };
  auto clearBusFields = [&] {
    ev.busCycles = 0;
    ev.busMclk = 0;
    ev.busFreeDelta = 0;
    ev.pendingInterruptLevel = -1;
  };
  M68KBus::AccessWait wait;
  if (!isBusAccess(rq.kind)) [[unlikely]] {
    untimed();
  } else if (matched) [[unlikely]] {
    ev.refreshCycles = p.refreshCycles;
    ev.refreshMclk = p.refreshMclk;
    ev.refreshAnchorMclk = p.refreshAnchorMclk;
    ev.busFreeMclk = p.busFreeMclk;
    ev.ramRefreshWindowMclk = p.ramRefreshWindowMclk;
    ev.refreshPhase = p.refreshPhase;
    ev.completionCycle = p.completionCycle;
    ev.timingComputed = true;
    replayRefresh(ev);
  } else if (validating) [[unlikely]] {
    untimed();  // the dry run stops at the pending access without timing it
  } else if ((wait = bus->stallOrWaitCycles(rq.address, accessSize(rq.kind), isWrite(rq.kind))).stalled)
      [[unlikely]] {
    untimed();
    clearBusFields();
    if (&ev != &pending) pending = ev;
    int32_t limit = consumedCycles;
    const int32_t before = (rq.cycle > 4 ? rq.cycle : 4) - 4;
    if (before > limit) limit = before;
    const int32_t m = maxCompletion();
    if (m > limit) limit = m;
    if (limit < deadline) deadline = limit;
    return {0, false};
  } else if (rq.cycle - 4 > deadline && (pastDeadline(rq.cycle, rq.address), rq.cycle - 4 > deadline))
      [[unlikely]] {
    // Beyond this call's reach (even where its owner moved the deadline on
    // part of the way): deferred without timing.
    untimed();
  } else {
    const int32_t cycles0 = c.cycles;
    const uint64_t mclk0 = c.mclk;
    const int32_t r = c.dramRefreshEnabled ? c.refreshAccess(rq.address, rq.cycle) : rq.cycle;
    ev.completionCycle = checkedCompletion(r, wait.cycles);
    recordRefresh(ev, cycles0, mclk0);
  }
  if (holdCursor < holdCount) [[unlikely]]
    replayHolds(true);
  if (validating) [[unlikely]] {
    clearBusFields();
    return {0, false};
  }

  bool defer = pastDeadline(ev.completionCycle, rq.address);
  if (!defer && isBusAccess(rq.kind)) {
    defer = !bus->prepareAccess(rq.address, accessSize(rq.kind), isWrite(rq.kind), rq.timed != 0, rq.value,
                                ev.completionCycle - base);
  }
  if (defer) [[unlikely]] {
    clearBusFields();
    if (&ev != &pending) pending = ev;
    return {0, false};
  }

  if (eventCount == M68KResumeState::kMaxEvents) fail("M68K execution transcript capacity exceeded");
  const int32_t cycles0 = c.cycles;
  const uint64_t mclk0 = c.mclk, free0 = c.busFreeMclk;
  uint16_t value = 0;
  {
    Restorer<int32_t> guard{c.currentAccessCycle, c.currentAccessCycle};
    c.currentAccessCycle = ev.completionCycle;
    const int32_t offset = ev.completionCycle - base;
    switch (rq.kind) {
      case M68KAccessKind::ByteRead:
        value = rq.timed ? bus->read8(rq.address, offset) : bus->read8(rq.address);
        break;
      case M68KAccessKind::WordRead:
        value = rq.timed ? bus->read16(rq.address, offset) : bus->read16(rq.address);
        break;
      case M68KAccessKind::ByteWrite:
        if (rq.timed)
          bus->write8(rq.address, static_cast<uint8_t>(rq.value), offset);
        else
          bus->write8(rq.address, static_cast<uint8_t>(rq.value));
        break;
      case M68KAccessKind::WordWrite:
        if (rq.timed)
          bus->write16(rq.address, rq.value, offset);
        else
          bus->write16(rq.address, rq.value);
        break;
      default:
        if (c.interruptAcknowledge) c.interruptAcknowledge(rq.value);
        if (c.pendingInterruptLevel == rq.value) c.pendingInterruptLevel = -1;
        break;
    }
  }
  if (isRead(rq.kind)) ev.value = value;
  ev.busCycles = c.cycles - cycles0;
  ev.busMclk = c.mclk - mclk0;
  ev.busFreeDelta = c.busFreeMclk - free0;
  ev.pendingInterruptLevel = c.pendingInterruptLevel;
  noteRecorded(ev);
  ++eventCount;
  ++eventCursor;
  armDirectReads();
  return {value, true};
}

// Asked only beside a window that notes its accesses (the plain console's
// chain ends at a stop by the test before each instruction).
inline bool M68KResumeBus::leftAtStop() const {
  return cpu->pcStops && cpu->pcStops->contains(cpu->pc & 0xFFFFFF);
}

int M68KResumeBus::runInstruction(int budget) {
  M68K& c = *cpu;
  const bool keepWindow = windowUnchanged;
  windowUnchanged = false;
  if (budget < 1 || suspended) [[unlikely]] {
    doorRepeats = false;
    chainUntil = -1;
    return budget < 1 ? 0 : resumeInstruction(budget);
  }
  // A fresh instruction (the transcript is empty): the window first, then
  // the direct form when it may serve.
  deadline = budget;
  base = 0;
  reachedBus = false;
  doorRepeats = false;
  executing = true;
  if (keepWindow) {
    // The bus offers work RAM up to a cycle offset counted from the
    // instruction's start, so it moves back by the cycles run since.
    directLimit = kept.limit;
    directRam = kept.ram;
    directRamWritable = kept.ramWritable;
    directDoor = kept.door;
    moveWindowBoundsBack(c.accessCycleBias - kept.bias);
  } else {
    takeDirectWindow();
  }
  capture(checkpoint);
  const int level = c.pendingInterruptLevel;
  // An interrupt's entry only through a door that takes its acknowledge; it
  // runs none of the instruction at the PC, so a give-up there does not keep
  // it from the direct form.
  const bool entry = level >= 0 && (level == 7 || level > ((c.sr >> 8) & 7));
  bool tryDirect = directFormAllowed && (directLimit != 0 || directRam || directDoor) && !c.fetchObserver &&
                   (!entry || (directDoor && directDoorAcknowledges));
  if (tryDirect && !entry && c.pc == giveUpPc && giveUpSkipsLeft != 0) {
    --giveUpSkipsLeft;
    ++directSkips;
    tryDirect = false;
  }
  if (tryDirect) {
    // Nothing in here throws but an address error, which the body catches:
    // the direct form makes no transcript or bus call.
    ramUndoCount = 0;
    c.windowRun = this;
    int32_t result = 0;
    const bool done = c.body<false>(result);
    c.windowRun = nullptr;
    if (done && directNotesLast && leftAtStop()) [[unlikely]] {
      takeBackAtStop();
    } else if (done) [[likely]] {
      // The accesses ran in time order, so the latest is the last; noted
      // once here rather than at every access.
      if (directNotesLast && recordedCompletion > 0) [[unlikely]]
        noteLastDirectAccess(recordedCompletion);
      ++directRuns;
      recordedCompletion = 0;
      if (result <= chainUntil) [[unlikely]]
        result += chainEnds ? runChained<true>(result) : runChained<false>(result);
      chainUntil = -1;
      disarmDirectReads();
      executing = false;
      return result;
    } else {
      // Given up: back to the instruction's start, then under the transcript.
      giveUpDirect();
    }
  }
  chainUntil = -1;
  savedInterruptLevel = level;
  matchPending = false;
  eventCursor = holdCursor = 0;
  holdMclkReplayed = 0;
  return runUnderTranscript();
}

void M68KResumeBus::takeBackAtStop() {
  // The CPU first: the door's undo is that of the instruction it starts.
  restore(checkpoint);
  undoDirectStores();
  recordedCompletion = 0;
}

void M68KResumeBus::giveUpDirect() {
  ++directGiveUps;
  undoDirectStores();
  restore(checkpoint);
  if (!gaveUpForNow && !gaveUpAtDeadline) {
    giveUpPc = cpu->pc;
    giveUpSkipsLeft = kGiveUpSkips;
  }
  gaveUpForNow = gaveUpAtDeadline = false;
  recordedCompletion = 0;
}

template <bool Record>
int32_t M68KResumeBus::runChained(int32_t total) {
  M68K& c = *cpu;
  int32_t budget = deadline;
  const int32_t chainCycles = chainUntil;
  const int32_t first = total;
  const int32_t bias = c.accessCycleBias;
  int32_t last = total;  // the cycles of the instruction just run
  if constexpr (Record) {
    // The first instruction's end, kept until another follows it.
    chainPendingEnd = total;
    chainPendingAccess = c.lastDirectAccessCycle;
  }
  inChain = true;
  for (;;) {
    // The next instruction in the same call, as its own call would run it
    // with the window kept: its cycle bias and deadline moved on.
    const int level = c.pendingInterruptLevel;
    if (total >= budget && total <= chainCycles && deadlineReached) {
      // An owner that places its deadline may move it on between two
      // instructions as at an access: asked as for the next one's first
      // cycle (the deadline counts from the last one's start).
      deadline = deadlineReached(deadlineContext, last + 1, c.pc);
      budget = deadline + (total - last);
    }
    if (total > chainCycles || total >= budget || (level >= 0 && (level == 7 || level > ((c.sr >> 8) & 7))) ||
        c.stopped || c.halted || (c.pc == giveUpPc && giveUpSkipsLeft != 0) ||
        (Record && chainEndCount == chainEndRoom))
      break;
    if (c.pcStops && c.pcStops->contains(c.pc & 0xFFFFFF)) [[unlikely]]
      break;
    if (chainStepsPastBound && last > directRamUntil && directRam) [[unlikely]] {
      // The driver's step at the last one's end, made here: asked as for an
      // access there, with no store of the next instruction on the way.
      ramUndoCount = 0;
      const int32_t until = bus->lateDirectAccess(last, -1);
      if (until < last) break;
      directRamUntil = until;
    }
    c.accessCycleBias += last;
    moveWindowBoundsBack(last);
    // A fold starts only where the queue holds a poll's MOVE.W (An),Dm as the
    // next opcode, which the fold requires: tested here so that the call is
    // made only there.
    int32_t room = std::min(chainCycles, budget) - total;
    if (chainStepsPastBound && directRamUntil < room) room = directRamUntil;
    if ((c.prefetch.words[0] & 0xF1F8) == 0x3010 && room >= kPollPassLimit && statusPollFolding)
        [[unlikely]] {
      chainFoldBase = total;
      total += foldStatusPolls<Record>(room);
    }
    deadline = budget - total;
    capture(checkpoint);
    ramUndoCount = 0;
    boundRefusedInChainOnly = false;
    c.windowRun = this;
    int32_t result = 0;
    const bool done = c.body<false>(result);
    c.windowRun = nullptr;
    if (!done) {
      // Put back and left to the next call, after the driver's own step up
      // to here. One that would give up again as the first of the next call
      // (which starts where this one did) runs under the transcript there
      // straight away, as its own call would have after the give-up: in a
      // chain that lists its ends (whose step settles to the last one's
      // access), one given up for now (the window's bound, the deadline);
      // otherwise one that met its owner's deadline, which stays where it is.
      const bool again = Record ? (gaveUpForNow && !boundRefusedInChainOnly) || gaveUpAtDeadline
                                : gaveUpAtDeadline && deadlineSkips;
      giveUpDirect();
      if (again) {
        giveUpPc = c.pc;
        giveUpSkipsLeft = 1;
      }
      if constexpr (Record) c.lastDirectAccessCycle = chainPendingAccess;
      break;
    }
    if (directNotesLast && leftAtStop()) [[unlikely]] {
      // Left to the next call, which runs it under the transcript.
      takeBackAtStop();
      giveUpPc = c.pc;
      giveUpSkipsLeft = 1;
      if constexpr (Record) c.lastDirectAccessCycle = chainPendingAccess;
      break;
    }
    // Where the driver's step after the instruction before would have
    // settled the sound side, at the latest: its start.
    if (directNotesLast) [[unlikely]]
      noteLastDirectAccess(recordedCompletion);
    ++directRuns;
    ++chainedRuns;
    recordedCompletion = 0;
    // An owner that moved the deadline on (deadlineReached) moved the
    // chain's end with it.
    budget = deadline + total;
    total += result;
    last = result;
    if constexpr (Record) noteChainEnd(total, c.lastDirectAccessCycle);
  }
  inChain = false;
  c.accessCycleBias = bias;
  return total - first;
}

template <bool Record>
int32_t M68KResumeBus::foldStatusPolls(int32_t room) {
  M68K& c = *cpu;
  const uint32_t head = c.pc;
  if (!directDoor || head + 10 > directLimit) return 0;
  // Beside a clocked add-on the window serves ROM only up to a bound: the
  // passes stop short of it, and the direct form meets it as it would.
  if (directRomUntil < room) room = directRomUntil;
  const uint8_t* code = directBase + head;
  auto word = [code](int i) { return static_cast<uint16_t>(code[2 * i] << 8 | code[2 * i + 1]); };
  const uint16_t move = word(0), btst = word(1), branch = word(3);
  const int dm = (move >> 9) & 7;
  if ((move & 0xF1F8) != 0x3010 || btst != (0x0800 | dm) || (branch & 0xFEFF) != 0x66F8) return 0;
  // The queue as the branch back leaves it, no trace, no skip pending there.
  const M68KPrefetchState& q = c.prefetch;
  if (!q.valid || q.count != 2 || q.windowAddress != head || q.fetchAddress != head + 4 ||
      q.words[0] != move || q.words[1] != btst || (c.sr & kSrTrace) || c.stopped || c.halted ||
      m68kInstructionTraceOn() || (giveUpSkipsLeft != 0 && giveUpPc - head <= 6) ||
      (c.pcStops && c.pcStops->anyIn(head, head + 8)))
    return 0;
  const uint32_t an = c.a[move & 7];
  const uint32_t address = an & 0xFFFFFE;
  // Outside the ROM window and below work RAM: the door's.
  if ((an & 1) || address + 1 < directLimit || address >= 0xE00000) return 0;
  const uint32_t bit = word(2) & 31;
  const bool backWhileSet = branch == 0x66F8;
  const int32_t bias = c.accessCycleBias;
  int32_t folded = 0;
  // One instruction's end, as the body and finishInstruction leave it.
  auto finish = [&c, this, &folded] {
    if (c.cycles < 4) c.cycles = 4;
    if (c.cycles < recordedCompletion) c.cycles = recordedCompletion;
    // As a chained instruction notes it for a window that asks.
    if (directNotesLast) noteLastDirectAccess(recordedCompletion);
    recordedCompletion = 0;
    c.totalCycles += static_cast<uint32_t>(c.cycles);
    c.instructionStartMclk += 7ull * static_cast<uint32_t>(c.cycles);
    c.mclk = c.instructionStartMclk;
    folded += c.cycles;
    c.accessCycleBias += c.cycles;
    if constexpr (Record) noteChainEnd(chainFoldBase + folded, c.lastDirectAccessCycle);
  };
  auto fetch = [&c, this](uint32_t at, int32_t cycle) {
    const int32_t r = c.refreshAccess(at, cycle);
    if (r > recordedCompletion) recordedCompletion = r;
  };
  // A pass takes 28 cycles and at most one refresh wait; kPollPassLimit
  // leaves room to spare, so no access of a pass meets the deadline.
  while (folded + kPollPassLimit <= room && (!Record || chainEndCount + 4 <= chainEndRoom)) {
    // A pass none of whose accesses meets a refresh (the period does not
    // end before its last one, and that one comes before the work-RAM
    // window has to move on: no address of the loop is work RAM) takes the
    // accesses' timing in one step: each one's start is as the queue
    // leaves it, and the refresh model ends as its last one leaves it.
    const uint64_t start = c.mclk;
    const uint64_t last = start + kPollPassLastAccessMclk;
    if (!c.dramRefreshEnabled ||
        (start >= c.busFreeMclk && start >= c.refreshAnchorMclk &&
         c.refreshPhase + (last - c.refreshAnchorMclk) < kRefreshPeriodMclk &&
         (last < c.ramRefreshWindowMclk || last - c.ramRefreshWindowMclk < kRamRefreshWindowMclk))) {
      const int32_t cycles0 = c.cycles, lastAccess = c.lastDirectAccessCycle;
      c.cycles = 0;
      const int32_t v = doorAccessAt(M68KAccessKind::WordRead, address, 0, 4);
      const uint32_t d = (c.d[dm] & 0xFFFF0000u) | static_cast<uint16_t>(v);
      if (v < 0 || (((d >> bit) & 1) != 0) != backWhileSet) {
        if (v >= 0 && directDoorUndo) directDoorUndo(directDoorContext);
        doorRepeats = false;
        c.cycles = cycles0;
        c.lastDirectAccessCycle = lastAccess;
        recordedCompletion = 0;
        gaveUpForNow = false;
        break;
      }
      c.d[dm] = d;
      if (c.dramRefreshEnabled) {
        c.refreshPhase += static_cast<uint32_t>(last - c.refreshAnchorMclk);
        c.refreshAnchorMclk = last;
        c.busFreeMclk = last + kBusAccessMclk;
      }
      // The MOVE's 8 cycles, the BTST's 10 and the branch's 10, each ending
      // with its last access (each end listed for a chain that lists them).
      recordedCompletion = 0;
      if constexpr (Record) {
        for (const int32_t end : {8, 18, 28}) {
          if (directNotesLast) noteLastDirectAccess(end);
          noteChainEnd(chainFoldBase + folded + end, c.lastDirectAccessCycle);
        }
      } else if (directNotesLast) {
        noteLastDirectAccess(28);
      }
      c.cycles = 10;
      c.totalCycles += 28;
      c.instructionStartMclk += 7 * 28;
      c.mclk = c.instructionStartMclk;
      folded += 28;
      c.accessCycleBias += 28;
      const uint16_t nzvc = static_cast<uint16_t>((d & 0x8000 ? kSrN : 0) | (((d >> bit) & 1) ? 0 : kSrZ));
      c.sr = static_cast<uint16_t>((c.sr & ~kSrNzvc) | nzvc);
      directRuns += 3;
      chainedRuns += 3;
      ++foldedPasses;
      continue;
    }
    const RefreshMark mark = markRefresh();
    const int32_t lastAccess = c.lastDirectAccessCycle;
    // MOVE.W (An),Dm: the read at 4, the queue topped up at the end.
    c.cycles = 0;
    const int32_t v = directDoorAccess(M68KAccessKind::WordRead, address, 0, 4);
    const uint32_t d = (c.d[dm] & 0xFFFF0000u) | static_cast<uint16_t>(v);
    if (v < 0 || (((d >> bit) & 1) != 0) != backWhileSet) {
      // Refused, or the pass that leaves the loop: the direct form runs it.
      if (v >= 0 && directDoorUndo) directDoorUndo(directDoorContext);
      doorRepeats = false;
      rewindRefresh(mark);
      c.lastDirectAccessCycle = lastAccess;
      recordedCompletion = 0;
      gaveUpForNow = false;
      break;
    }
    c.d[dm] = d;
    c.charge(8);
    fetch(head + 4, c.cycles);
    finish();
    // BTST #b,Dm: the bit number's slot refilled at 4, the top-up at the end.
    c.cycles = 0;
    fetch(head + 6, 4);
    c.charge(10);
    fetch(head + 8, c.cycles);
    finish();
    // The branch back: the queue refilled from the MOVE.
    c.cycles = 0;
    c.charge(10);
    const int32_t before = c.cycles;
    fetch(head, c.cycles - 4);
    fetch(head + 2, 10 + (c.cycles - before));
    finish();
    const uint16_t nzvc = static_cast<uint16_t>((d & 0x8000 ? kSrN : 0) | (((d >> bit) & 1) ? 0 : kSrZ));
    c.sr = static_cast<uint16_t>((c.sr & ~kSrNzvc) | nzvc);
    directRuns += 3;
    chainedRuns += 3;
    ++foldedPasses;
  }
  if (folded == 0) {
    c.accessCycleBias = bias;
    return 0;
  }
  // Where the last pass's branch leaves the CPU (the queue is as it was).
  c.pc = head;
  c.ir = c.instructionIr = branch;
  c.instructionPc = head + 6;
  c.instructionBaseCycle = 4;
  c.inInstruction = false;
  c.instructionContext = true;
  c.traceSuppressed = false;
  c.addressErrorActive = false;
  c.exceptionVector = 0;
  moveWindowBoundsBack(folded);
  return folded;
}

int M68KResumeBus::resumeInstruction(int budget) {
  M68K& c = *cpu;
  const int64_t dl = int64_t{consumedCycles} + budget;
  deadline = dl > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(dl);
  base = consumedCycles;
  if (bus->isM68KBusStalled()) return 0;
  savedInterruptLevel = c.pendingInterruptLevel;
  matchPending = true;
  restore(checkpoint);
  recordedCompletion = maxCompletion();  // the transcript may have been loaded
  eventCursor = holdCursor = 0;
  holdMclkReplayed = 0;
  reachedBus = false;
  executing = true;
  armDirectReads();
  return runUnderTranscript();
}

int M68KResumeBus::runUnderTranscript() {
  M68K& c = *cpu;
  int32_t result = 0;
  bool done = false;
  try {
    done = c.body<true>(result);
  } catch (...) {
    executing = false;
    disarmDirectReads();
    c.inInstruction = false;
    throw;
  }
  disarmDirectReads();
  if (done) {
    if (eventCursor != eventCount) {
      executing = false;
      fail("M68K execution transcript ended prematurely");
    }
    const int32_t r = result - consumedCycles;
    if (r < 0) {
      executing = false;
      fail("M68K stalled transfer exceeds instruction timing");
    }
    clearTranscript();
    suspended = false;
    executing = false;
    matchPending = false;
    return r;
  }
  executing = false;
  matchPending = false;
  c.inInstruction = false;
  suspended = true;
  int32_t p = 4;
  if (c.cycles > p) p = c.cycles;
  if (pending.completionCycle > p) p = pending.completionCycle;
  const int32_t m = maxCompletion();
  if (m > p) p = m;
  const int32_t q = p < deadline ? p : deadline;
  const int32_t r = q - consumedCycles;
  consumedCycles = q;
  holdSinceReport = false;
  const uint64_t span = holdCyclesTotal + static_cast<uint64_t>(static_cast<int64_t>(q));
  c.totalCycles = checkpoint.totalCycles + span;
  c.instructionStartMclk = checkpoint.instructionStartMclk + 7 * span;
  c.mclk = checkpoint.mclk + 7 * span;
  c.cycles = q;
  return r;
}

void M68K::advanceRefreshNoWait(int n) {
  if (n < 1) return;
  const uint64_t un = static_cast<uint64_t>(n);
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  if (totalCycles > max - un || instructionStartMclk > max - 7 * un)
    fail("M68K external hold clock overflow");
  M68KResumeBus* t = resumeBus.get();
  const bool suspended = t && t->suspended;
  bool extend = false;
  if (suspended) {
    extend = t->holdCount > 0 && t->holds[t->holdCount - 1].eventIndex == t->eventCount &&
             t->holds[t->holdCount - 1].afterTiming == t->pending.timingComputed;
    if (!extend && t->holdCount == M68KResumeState::kMaxHolds)
      fail("M68K external hold transcript capacity exceeded");
    if (t->holdCyclesTotal > max - un || (t->pending.timingComputed && busFreeMclk > max - 7 * un))
      fail("M68K external hold transcript capacity exceeded");
  }
  totalCycles += un;
  instructionStartMclk += 7 * un;
  mclk = instructionStartMclk;
  if (dramRefreshEnabled && mclk > refreshAnchorMclk) {
    refreshPhase = static_cast<uint32_t>((refreshPhase + (mclk - refreshAnchorMclk)) % kRefreshPeriodMclk);
    refreshAnchorMclk = mclk;
  }
  if (!suspended) return;
  M68KResumeHold* h = nullptr;
  if (extend) {
    h = &t->holds[t->holdCount - 1];
  } else {
    h = &t->holds[t->holdCount++];
    *h = M68KResumeHold{};
    h->eventIndex = t->eventCount;
    h->afterTiming = t->pending.timingComputed;
  }
  h->holdCycles += un;
  h->cycle = t->consumedCycles;
  h->refreshAnchorMclk = refreshAnchorMclk;
  h->refreshPhase = refreshPhase;
  t->holdCyclesTotal += un;
  t->holdSinceReport = true;
  if (t->pending.timingComputed) busFreeMclk += 7 * un;
}

bool M68KResumeBus::directAcknowledge(int level, int32_t cycle) {
  // Not a bus access: no refresh, only the deadline, as under the transcript.
  if (!directDoor || !directDoorAcknowledges ||
      doorAccessAt(M68KAccessKind::InterruptAcknowledge, 0, static_cast<uint16_t>(level), cycle) < 0)
    return false;
  if (cpu->pendingInterruptLevel == level) cpu->pendingInterruptLevel = -1;
  ++directAcknowledges;
  return true;
}

int32_t M68KResumeBus::directDoorAccess(M68KAccessKind kind, uint32_t address, uint16_t value,
                                        int32_t cycle) {
  if (!directDoor) return -1;
  return doorAccessAt(kind, address, value, cpu->refreshAccess(address, cycle));
}

inline int32_t M68KResumeBus::doorAccessAt(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t r) {
  // A read the door takes only for a while is tried again at the next start,
  // also when it met the chunk's end: it gives up at no address.
  const bool forNow = isRead(kind) && address >= directDoorRetryFrom && address <= directDoorRetryTo;
  uint16_t out = 0;
  if (pastDeadline(r, address)) {
    gaveUpForNow = forNow;
    return -1;
  }
  if (!(doorRepeats && directDoorRepeat(directDoorContext, kind, address, value, r, out))) {
    if (!directDoor(directDoorContext, kind, address, value, r, out)) {
      gaveUpForNow = forNow;
      return -1;
    }
    doorRepeats = directDoorRepeat != nullptr;
  }
  if (r > recordedCompletion) recordedCompletion = r;
  return out;
}

bool M68KResumeBus::directStartLate(M68KAccessKind kind, int32_t cycle, uint32_t address) {
  if (!pastDeadline(cycle, address)) return false;
  const bool word = (static_cast<uint8_t>(kind) & 1) != 0;
  gaveUpForNow = isRead(kind)
                     ? address + (word ? 1 : 0) < directLimit || (address >= 0xE00000 && directRam) ||
                           (directDoor && address >= directDoorRetryFrom && address <= directDoorRetryTo)
                     : address >= 0xE00000 && directRam && directRamWritable;
  return true;
}

bool M68KResumeBus::boundMovedTo(int32_t r) {
  const int32_t until = bus->lateDirectAccess(r, lastNotedDirectAccess());
  if (until < r) return false;
  // A ROM bound of its own stays unbounded (the console alone reads ROM
  // without the sound side).
  directRamUntil = until;
  if (directRomUntil != std::numeric_limits<int32_t>::max()) directRomUntil = until;
  return true;
}

int32_t M68KResumeBus::directReadLate(uint32_t address, bool word, int32_t r) {
  if (pastDeadline(r, address) || (r > directRomUntil && !boundMovedTo(r))) {
    gaveUpForNow = true;
    return -1;
  }
  uint16_t out = 0;
  serveDirectRead(address, word, r, out);
  return out;
}

int32_t M68KResumeBus::directRamLate(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t r) {
  uint16_t out = 0;
  if (pastDeadline(r, address)) {
    gaveUpForNow = true;
    return -1;
  }
  if ((r > directRamUntil && !boundMovedTo(r)) || !serveDirectRam(kind, address, value, r, out)) return -1;
  return out;
}

bool M68KResumeBus::directWindowWriteLate(M68KAccessKind kind, uint32_t address, uint16_t value, int32_t r) {
  if (pastDeadline(r, address) || (r > directRomUntil && !boundMovedTo(r))) {
    gaveUpForNow = true;
    return false;
  }
  return serveDirectWindowWrite(kind, address, value, r);
}

void M68KResumeBus::undoDirectStores() {
  doorRepeats = false;
  if (directDoor && directDoorUndo) directDoorUndo(directDoorContext);
  for (uint32_t i = ramUndoCount; i-- > 0;) {
    const RamUndo& u = ramUndo[i];
    uint8_t* m = (u.size & kUndoWindow) ? directWritable + u.offset : directRam + u.offset;
    m[0] = u.old[0];
    if (u.size & 2) m[1] = u.old[1];
  }
  ramUndoCount = 0;
}

void M68KResumeBus::addHold(int n) {
  cpu->advanceRefreshNoWait(n);
}

// ---- loading a transcript from a save state -------------------------------------

namespace {

bool eventFieldsSane(const M68KResumeEvent& e) {
  if (!e.timingComputed) {
    if (e.completionCycle != e.cycle || e.refreshCycles != 0 || e.refreshMclk != 0 ||
        e.refreshAnchorMclk != 0 || e.busFreeMclk != 0 || e.ramRefreshWindowMclk != 0 || e.refreshPhase != 0)
      return false;
  } else if (!isBusAccess(e.kind)) {
    return false;
  }
  if (e.pendingInterruptLevel < -1 || e.pendingInterruptLevel > 7) return false;
  if (e.busCycles > 100000 || e.cycle > 100000 || e.refreshCycles > 100000) return false;
  if (e.busCycles < 0 || e.refreshCycles < 0) return false;
  if (e.busMclk > 700000 || e.busFreeDelta > 700000) return false;
  if (e.completionCycle < e.cycle || e.completionCycle > 100000) return false;
  if (e.refreshMclk != 7 * static_cast<uint64_t>(e.refreshCycles)) return false;
  if (e.refreshPhase >= kRefreshPeriodMclk) return false;
  return true;
}

bool stateSane(const M68KResumeState& s) {
  const M68KResumeCheckpoint& cp = s.checkpoint;
  if (cp.refreshPhase >= kRefreshPeriodMclk || s.eventCount > M68KResumeState::kMaxEvents ||
      s.consumedCycles > M68KResumeState::kMaxConsumedCycles || s.consumedCycles < 0 ||
      s.holdCount > M68KResumeState::kMaxHolds)
    return false;
  const uint64_t limit = std::numeric_limits<uint64_t>::max() - 180600001ull;
  const uint64_t clocks[6] = {cp.totalCycles,       cp.instructionStartMclk, cp.mclk,
                              cp.refreshAnchorMclk, cp.busFreeMclk,          cp.ramRefreshWindowMclk};
  if (s.holdCyclesTotal > (limit - 0) / 7) return false;
  for (uint64_t clock : clocks) {
    if (clock > limit) return false;
    if (clock + 180600001ull > std::numeric_limits<uint64_t>::max() - 7 * s.holdCyclesTotal) return false;
  }
  if (cp.state.pendingInterruptLevel < -1 || cp.state.pendingInterruptLevel > 7) return false;
  if (cp.prefetchCount > 8) return false;
  if (!s.suspended) {
    return s.eventCount == 0 && s.consumedCycles == 0 && s.holdCount == 0 && s.holdCyclesTotal == 0 &&
           !s.holdSinceReport;
  }
  uint64_t sum = 0;
  for (uint32_t i = 0; i < s.holdCount; ++i) {
    const M68KResumeHold& h = s.holds[i];
    if (h.eventIndex > s.eventCount || h.cycle > s.consumedCycles || h.cycle < 0 ||
        h.refreshPhase >= kRefreshPeriodMclk)
      return false;
    if (i == 0 && h.holdCycles == 0) return false;
    if (i > 0) {
      const M68KResumeHold& p = s.holds[i - 1];
      if (h.eventIndex < p.eventIndex || h.cycle < p.cycle) return false;
      if (h.eventIndex == p.eventIndex && !(!p.afterTiming && h.afterTiming)) return false;
    }
    if (sum > std::numeric_limits<uint64_t>::max() - h.holdCycles) return false;
    sum += h.holdCycles;
    if (h.afterTiming) {
      const M68KResumeEvent& e = h.eventIndex == s.eventCount ? s.pending : s.events[h.eventIndex];
      if (!e.timingComputed || h.cycle < e.cycle - 4) return false;
    }
  }
  if (sum != s.holdCyclesTotal) return false;
  if (s.holdSinceReport && (s.holdCount == 0 || s.consumedCycles != s.holds[s.holdCount - 1].cycle))
    return false;
  for (uint32_t i = 0; i < s.eventCount; ++i) {
    if (!eventFieldsSane(s.events[i])) return false;
    if (isBusAccess(s.events[i].kind) && !s.events[i].timingComputed) return false;
    if (s.events[i].kind > M68KAccessKind::InterruptAcknowledge) return false;
  }
  if (!eventFieldsSane(s.pending) || s.pending.kind > M68KAccessKind::InterruptAcknowledge ||
      s.pending.busCycles != 0 || s.pending.busMclk != 0 || s.pending.busFreeDelta != 0)
    return false;
  if (isBusAccess(s.pending.kind) && !s.pending.timingComputed) {
    int32_t m = s.pending.cycle - 4;
    for (uint32_t i = 0; i < s.eventCount; ++i)
      if (s.events[i].completionCycle > m) m = s.events[i].completionCycle;
    if (m < s.consumedCycles) return false;
  }
  return true;
}

// What the dry run may change in the CPU, saved and put back afterwards.
struct CpuSnapshot {
  M68KState state;
  M68KPrefetchState prefetch;
  uint64_t totalCycles, instructionStartMclk, mclk, refreshAnchorMclk, busFreeMclk, ramRefreshWindowMclk;
  uint32_t refreshPhase, instructionPc;
  uint16_t instructionIr;
  bool traceSuppressed, instructionContext, addressErrorActive, inInstruction;
  int32_t exceptionVector, instructionBaseCycle, currentAccessCycle;

  explicit CpuSnapshot(const M68K& c)
      : state(c),
        prefetch(c.prefetch),
        totalCycles(c.totalCycles),
        instructionStartMclk(c.instructionStartMclk),
        mclk(c.mclk),
        refreshAnchorMclk(c.refreshAnchorMclk),
        busFreeMclk(c.busFreeMclk),
        ramRefreshWindowMclk(c.ramRefreshWindowMclk),
        refreshPhase(c.refreshPhase),
        instructionPc(c.instructionPc),
        instructionIr(c.instructionIr),
        traceSuppressed(c.traceSuppressed),
        instructionContext(c.instructionContext),
        addressErrorActive(c.addressErrorActive),
        inInstruction(c.inInstruction),
        exceptionVector(c.exceptionVector),
        instructionBaseCycle(c.instructionBaseCycle),
        currentAccessCycle(c.currentAccessCycle) {}
  void apply(M68K& c) const {
    static_cast<M68KState&>(c) = state;
    c.prefetch = prefetch;
    c.totalCycles = totalCycles;
    c.instructionStartMclk = instructionStartMclk;
    c.mclk = mclk;
    c.refreshAnchorMclk = refreshAnchorMclk;
    c.busFreeMclk = busFreeMclk;
    c.ramRefreshWindowMclk = ramRefreshWindowMclk;
    c.refreshPhase = refreshPhase;
    c.instructionPc = instructionPc;
    c.instructionIr = instructionIr;
    c.traceSuppressed = traceSuppressed;
    c.instructionContext = instructionContext;
    c.addressErrorActive = addressErrorActive;
    c.inInstruction = inInstruction;
    c.exceptionVector = exceptionVector;
    c.instructionBaseCycle = instructionBaseCycle;
    c.currentAccessCycle = currentAccessCycle;
  }
};

}  // namespace

bool M68K::restoreBusResumeState(const M68KResumeState& state, const M68KResumeCheckpoint* expected) {
  M68KResumeBus* t = resumeBus.get();
  if (!t || t->executing) return false;
  if (!stateSane(state)) return false;
  if (!state.suspended) {
    static_cast<M68KResumeState&>(*t) = state;
    t->recordedCompletion = t->maxCompletion();
    return true;
  }

  const CpuSnapshot liveCpu(*this);
  auto liveTranscript = std::make_unique<M68KResumeState>(static_cast<const M68KResumeState&>(*t));
  const bool liveMatch = t->matchPending;
  const int32_t liveSaved = t->savedInterruptLevel, liveDeadline = t->deadline, liveBase = t->base;

  bool ok = false;
  static_cast<M68KResumeState&>(*t) = state;
  t->matchPending = true;
  t->validating = true;
  t->executing = true;
  t->eventCursor = t->holdCursor = 0;
  t->holdMclkReplayed = 0;
  t->deadline = 0x7FFFFFFF;
  t->base = state.consumedCycles;
  t->recordedCompletion = t->maxCompletion();
  try {
    t->restore(state.checkpoint);
    int32_t result = 0;
    const bool done = body<true>(result);
    if (!done && t->eventCursor == state.eventCount && t->holdCursor == state.holdCount) {
      int32_t p = 4;
      if (cycles > p) p = cycles;
      if (state.pending.completionCycle > p) p = state.pending.completionCycle;
      int32_t m = 0;
      for (uint32_t i = 0; i < state.eventCount; ++i)
        if (state.events[i].completionCycle > m) m = state.events[i].completionCycle;
      if (m > p) p = m;
      ok = p >= state.consumedCycles && state.consumedCycles >= m;
      if (ok && expected) {
        const uint64_t span = state.holdCyclesTotal + static_cast<uint64_t>(state.consumedCycles);
        const M68KResumeCheckpoint& cp = state.checkpoint;
        M68KState reached = *this;
        reached.cycles = state.consumedCycles;
        const uint64_t startMclk = cp.instructionStartMclk + 7 * span;
        const uint64_t expectMclk = state.holdSinceReport ? startMclk : cp.mclk + 7 * span;
        ok = reached == expected->state && (prefetch.valid ? 1 : 0) == expected->prefetchValid &&
             refreshPhase == expected->refreshPhase && expected->totalCycles == cp.totalCycles + span &&
             expected->instructionStartMclk == startMclk && expected->mclk == expectMclk;
        if (ok && prefetch.valid) {
          ok = prefetch.count == expected->prefetchCount &&
               prefetch.windowAddress == (expected->prefetchWindowAddress & 0xFFFFFF) &&
               prefetch.fetchAddress == (expected->prefetchFetchAddress & 0xFFFFFF);
          for (uint64_t i = 0; ok && i < prefetch.count; ++i)
            ok = prefetch.words[i] == expected->prefetchWords[i];
        }
      }
    }
  } catch (const std::logic_error&) {
    ok = false;
  } catch (const InstructionAborted&) {
    ok = false;
  }
  liveCpu.apply(*this);
  static_cast<M68KResumeState&>(*t) = *liveTranscript;
  t->matchPending = liveMatch;
  t->savedInterruptLevel = liveSaved;
  t->deadline = liveDeadline;
  t->base = liveBase;
  t->executing = false;
  t->validating = false;
  instructionBaseCycle = 0;
  inInstruction = false;
  if (ok) static_cast<M68KResumeState&>(*t) = state;
  t->recordedCompletion = t->maxCompletion();
  return ok;
}

M68KResumeCheckpoint M68K::savedBlock() const {
  M68KResumeCheckpoint b;
  b.state = *this;
  b.prefetchValid = prefetch.valid;
  b.prefetchWindowAddress = prefetch.windowAddress;
  b.prefetchFetchAddress = prefetch.fetchAddress;
  b.prefetchCount = uint32_t(prefetch.count);
  for (int i = 0; i < 8; ++i) b.prefetchWords[i] = prefetch.words[i];
  b.totalCycles = totalCycles;
  b.mclk = mclk;
  b.instructionStartMclk = instructionStartMclk;
  b.refreshAnchorMclk = refreshAnchorMclk;
  b.busFreeMclk = busFreeMclk;
  b.ramRefreshWindowMclk = ramRefreshWindowMclk;
  b.refreshPhase = refreshPhase;
  return b;
}

bool M68K::restoreSavedBlock(const M68KResumeCheckpoint& b, const M68KResumeState& transcript, bool active) {
  if (!resumeBus) {
    if (active) return false;
  } else {
    // A suspended instruction takes up, at its pending access, the interrupt
    // level the CPU holds when it resumes (the scheduler may have raised it
    // meanwhile): the replay that checks the transcript must start from the
    // level saved, not from this CPU's own.
    M68KResumeBus& rb = *resumeBus;
    const int32_t ownLevel = rb.savedInterruptLevel;
    rb.savedInterruptLevel = b.state.pendingInterruptLevel;
    // The clocks and refresh phase of a suspended 68000 also go on while the
    // scheduler idles it through a bus hold (the Z80 in the 68000's memory),
    // so they need not be those the replay reaches; a resume starts again
    // from the checkpoint and replays the transcript, which must replay.
    if (!restoreBusResumeState(transcript, &b) && !restoreBusResumeState(transcript, nullptr)) {
      rb.savedInterruptLevel = ownLevel;
      return false;
    }
  }

  M68KPrefetchState& q = prefetch;
  q = M68KPrefetchState{};
  if (b.prefetchValid) {
    q.valid = true;
    q.windowAddress = b.prefetchWindowAddress & 0xFFFFFF;
    q.fetchAddress = b.prefetchFetchAddress & 0xFFFFFF;
    q.count = b.prefetchCount;
    for (int i = 0; i < 8; ++i) q.words[i] = b.prefetchWords[i];
    q.head[0] = b.prefetchCount > 0 ? b.prefetchWords[0] : 0;
    q.head[1] = b.prefetchCount > 1 ? b.prefetchWords[1] : 0;
  }
  static_cast<M68KState&>(*this) = b.state;
  totalCycles = b.totalCycles;
  mclk = b.mclk;
  instructionStartMclk = b.instructionStartMclk;
  refreshAnchorMclk = b.refreshAnchorMclk;
  busFreeMclk = b.busFreeMclk;
  ramRefreshWindowMclk = b.ramRefreshWindowMclk;
  refreshPhase = b.refreshPhase;
  return true;
}

}  // namespace zudarodi
