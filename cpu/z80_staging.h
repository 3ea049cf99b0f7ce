#pragma once
// Staged execution of the Z80: every instruction runs from its start against
// the registers it began with, replays the byte accesses it already made, and
// stops before the first access beyond the deadline. Its register results
// become visible only once all its T-states have been reported, so the
// console can run the Z80 in any slices of time and roll it back at any
// access it has not yet made. Included by z80.h.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace zudarodi {

namespace z80_detail {

// A reset of the Z80 from inside one of its own bus accesses; caught in
// execute, carries the T-states the call consumed up to the end of that access.
struct Z80ResetAbort {
  int32_t cycles;
};

inline constexpr int32_t kMaxPosition = 0x7FFFFFFF;
inline constexpr int32_t kMaxWaitPosition = 0x7FFFFFE5;

[[noreturn]] inline void fail(const char* sentence) {
  throw std::logic_error(sentence);
}

template <class B>
concept ConsoleSideBus = requires(B& b, const B& cb, bool w) {
  { cb.z80HasVdp() } -> std::convertible_to<bool>;
  b.z80SyncHardware();
  { cb.z80VdpHoldsM68kBus() } -> std::convertible_to<bool>;
  { cb.m68kWaitingAtVdpData() } -> std::convertible_to<bool>;
  { cb.z80VdpDataPortBusy(w) } -> std::convertible_to<bool>;
  { cb.z80BankRegister } -> std::convertible_to<uint32_t>;
  { cb.z80ObserverInstalled() } -> std::convertible_to<bool>;
  { b.z80AheadStatusRead(uint16_t{}, std::declval<uint8_t&>()) } -> std::convertible_to<bool>;
};

template <class B>
constexpr bool declaresConsoleSide() {
  if constexpr (requires { B::kZ80ConsoleSide; }) {
    return B::kZ80ConsoleSide;
  } else {
    return false;
  }
}

inline bool isZeroState(const Z80State& s) {
  return s == Z80State{};
}

[[gnu::always_inline]] inline void copyFields(Z80State& d, const Z80State& s) {
  d.a = s.a;
  d.f = s.f;
  d.b = s.b;
  d.c = s.c;
  d.d = s.d;
  d.e = s.e;
  d.h = s.h;
  d.l = s.l;
  d.a2 = s.a2;
  d.f2 = s.f2;
  d.b2 = s.b2;
  d.c2 = s.c2;
  d.d2 = s.d2;
  d.e2 = s.e2;
  d.h2 = s.h2;
  d.l2 = s.l2;
  d.ix = s.ix;
  d.iy = s.iy;
  d.sp = s.sp;
  d.pc = s.pc;
  d.i = s.i;
  d.r = s.r;
  d.iff1 = s.iff1;
  d.iff2 = s.iff2;
  d.interruptMode = s.interruptMode;
  d.halted = s.halted;
  d.intRequest = s.intRequest;
  d.eiDelay = s.eiDelay;
  d.cycles = s.cycles;
}

}  // namespace z80_detail

template <class BusT>
void Z80Core<BusT>::reset() {
  ++resetGeneration;
  resumeState = Z80ResumeState{};
  accessPosition = 0;
  pendingWait = 0;
  replayCursor = 0;
  consumed = stageStart = deadline = 0;
  staged = false;
  fastLimit = -1;
  liveCompleted = false;
  allowBoundaryNow = false;
  savedIntRequest = false;
  speculative = false;
  speculativeStop = false;
  Z80State& s = registers();
  s = Z80State{};
  s.a = s.f = 0xFF;
  s.ix = s.iy = s.sp = 0xFFFF;
}

template <class BusT>
void Z80Core<BusT>::traceStage() {
  Z80AccessTrace& t = *accessTrace;
  const Z80ResumeState& rs = resumeState;
  if (t.count + rs.eventCount > Z80AccessTrace::kCapacity) {
    t.overflowed = true;
    return;
  }
  for (uint32_t k = 0; k < rs.eventCount; ++k) t.events[t.count++] = rs.events[k];
}

template <class BusT>
int Z80Core<BusT>::execute(int budget, bool allowBoundary) {
  return executeOnce(budget, allowBoundary);
}

template <class BusT>
template <bool kTrace>
[[gnu::always_inline]] inline int Z80Core<BusT>::executeOnce(int budget, bool allowBoundary) {
  Z80ResumeState& rs = resumeState;
  speculativeStop = false;
  if (budget < 0 || (budget == 0 && !allowBoundary)) return 0;
  savedIntRequest = intRequest;

  // A repeated zero-budget boundary call changes nothing.
  if (budget == 0 && allowBoundary && rs.allowBoundary && (rs.completed || accessPosition >= 1)) {
    const bool req = intRequest;
    loadRegisters(rs.committed);
    intRequest = req;
    cycles = 0;
    rs.lastResult = 0;
    return 0;
  }

  consumed = 0;
  staged = true;
  allowBoundaryNow = allowBoundary;
  const int32_t entryAccessPosition = accessPosition;
  bool startedNow = false;
  bool tookNmi = false;

  if (!rs.inProgress) {
    if (speculative) speculativeBackup = registers();
    tookNmi = rs.nmiRequest;
    rs.nmiRequest = false;
    rs.inProgress = true;
    if (tookNmi || (intRequest && iff1 && !eiDelay)) {
      cycles = 0;
      if (tookNmi) {
        rs.interruptKind = 2;
        halted = false;
        iff2 = iff1;
        iff1 = false;
      } else {
        rs.interruptKind = 1;
        halted = intRequest = iff1 = iff2 = false;
        savedIntRequest = false;
      }
      eiDelay = false;
      rs.committed = registers();
    } else {
      // Copied field by field, then the start's changes applied to both:
      // a wide copy right after the previous instruction's narrow register
      // stores would stall on them.
      z80_detail::copyFields(rs.committed, registers());
      const uint8_t nextR = uint8_t((r & 0x80) | ((r + 1) & 0x7F));
      r = rs.committed.r = nextR;
      eiDelay = rs.committed.eiDelay = false;
      cycles = rs.committed.cycles = 0;
    }
    startedNow = true;
  }

  try {
    stageStart = rs.stagePosition;
    deadline = int32_t(std::min<int64_t>(int64_t(rs.stagePosition) + budget, z80_detail::kMaxPosition));
    // One call site of runStage, so that it inlines: the prefix step below
    // loops back with the arguments of a fresh stage.
    int32_t stageEntry = entryAccessPosition;
    bool started = startedNow, nmi = tookNmi, fresh = startedNow;
    for (bool done = rs.completed;; done = false) {
      if (!done && !runStage(budget, stageEntry, started, nmi, fresh)) break;
      // Hand out the completed instruction's T-states.
      const int32_t step = std::min(rs.instructionCycles - rs.stagePosition, budget - consumed);
      consumed += step;
      rs.stagePosition += step;
      if (rs.stagePosition < rs.instructionCycles) {
        if (liveCompleted) rs.completedState = registers();
        liveCompleted = false;
        loadRegisters(rs.committed);
        intRequest = savedIntRequest;
        break;
      }
      if (!liveCompleted) {
        loadRegisters(rs.completedState);
        rs.completedState = Z80State{};
      }
      liveCompleted = false;
      if (intRequest != savedIntRequest) intRequest = savedIntRequest;  // no store: see copyFields
      const uint8_t latched = rs.latchedPrefix;
      const bool prefixRequest = rs.committed.intRequest;
      if constexpr (kTrace) traceStage();
      clearStage();
      if (latched == 0) break;
      // A DD or FD step: the prefixed instruction follows at once, with no
      // interrupt check and no R increment. It records the request its
      // prefix started with: the one at this call's start would depend on
      // where the console cut the calls (a V-int pulse may end inside the
      // prefix).
      cycles = 0;
      rs.inProgress = true;
      rs.prefix = latched;
      z80_detail::copyFields(rs.committed, registers());
      rs.committed.intRequest = prefixRequest;
      if (!(consumed < budget || (consumed == budget && allowBoundary))) break;
      stageStart = 0;
      deadline = std::min(budget - consumed, z80_detail::kMaxPosition);
      stageEntry = accessPosition;
      started = nmi = false;
      fresh = true;
    }
  } catch (const z80_detail::Z80ResetAbort& abort) {
    liveCompleted = false;
    consumed = std::min(abort.cycles, int32_t(budget));
  }

  staged = false;
  fastLimit = -1;
  cycles = uint32_t(consumed);
  if (rs.inProgress) {
    rs.lastResult = consumed;
    rs.allowBoundary = allowBoundary;
  }
  return consumed;
}

// Runs (or skips) the current stage; true when the instruction completed,
// its results then still in the live registers (liveCompleted). `fresh`: the
// registers already equal `committed`.
template <class BusT>
[[gnu::always_inline]] inline bool Z80Core<BusT>::runStage(int budget, int32_t entryAccessPosition,
                                                           bool startedNow, bool tookNmi, bool fresh) {
  Z80ResumeState& rs = resumeState;
  if (rs.accessPending && accessPosition >= 1 &&
      (accessPosition > deadline || (accessPosition == deadline && !allowBoundaryNow))) {
    // The pending access still cannot start: nothing to re-execute.
    rs.stagePosition = deadline;
    consumed = budget;
    loadRegisters(rs.committed);
    intRequest = savedIntRequest;
    return false;
  }

  if (!fresh) loadRegisters(rs.committed);
  replayCursor = 0;
  accessPosition = 0;
  pendingWait = rs.pending.waitCycles;
  rs.accessPending = false;
  rs.pending = Z80ResumeEvent{};
  if (rs.eventCount != 0) {
    fastLimit = -1;  // replay first
  } else {
    refreshFastLimit();
  }
  executeBody();
  fastLimit = -1;

  if (rs.accessPending) {
    if (speculativeStop) {
      if (accessPosition < stageStart) z80_detail::fail("Z80 speculative stop precedes its stage");
      const bool nothingYet = rs.eventCount == 0 && accessPosition == 0;
      if (nothingYet && rs.prefix != 0) {
        rs.pending = Z80ResumeEvent{};
        rs.accessPending = false;
        accessPosition = entryAccessPosition;
      } else if (nothingYet && startedNow && speculative) {
        // Undo the instruction start as if this call had never happened.
        loadRegisters(speculativeBackup);
        resumeState = Z80ResumeState{};
        rs.nmiRequest = tookNmi;
        accessPosition = entryAccessPosition;
        savedIntRequest = intRequest;
        return false;
      } else {
        consumed += accessPosition - stageStart;
        rs.stagePosition = accessPosition;
      }
    } else {
      rs.stagePosition = deadline;
      consumed = budget;
    }
    loadRegisters(rs.committed);
    intRequest = savedIntRequest;
    return false;
  }

  cycles = std::max<uint32_t>(cycles, uint32_t(accessPosition));
  rs.instructionCycles = int32_t(cycles);
  rs.completed = true;
  liveCompleted = true;
  return true;
}

template <class BusT>
uint8_t Z80Core<BusT>::stopAccess(uint16_t address, uint8_t value, bool isWrite, int length, int32_t wait) {
  Z80ResumeEvent& p = resumeState.pending;
  p.address = address;
  p.value = isWrite ? value : 0;
  p.length = uint8_t(length);
  p.waitCycles = wait;
  p.isWrite = isWrite;
  resumeState.accessPending = true;
  fastLimit = -1;
  return 0;
}

template <class BusT>
void Z80Core<BusT>::refreshFastLimit() {
  // Only the window and the VDP ports (0x7F00 up) can wait on the console.
  constexpr bool consoleSide = z80_detail::declaresConsoleSide<BusT>();
  fastLimit = pendingWait != 0 ? -1 : deadline;
  fastAddressEnd = consoleSide ? 0x7F00u : 0x10000u;
  if (speculative) {
    // Run-ahead may only touch Z80 RAM, and nothing watched.
    fastAddressEnd = 0x4000;
    if constexpr (consoleSide) {
      if (bus && bus->z80ObserverInstalled()) fastLimit = -1;
    }
  }
}

// The hot path: a new access that lies inside the deadline, on a bus that
// adds nothing. Everything else is in the out-of-line helpers below.
template <class BusT>
[[gnu::always_inline]] inline uint8_t Z80Core<BusT>::accessByte(uint16_t address, uint8_t value, bool isWrite,
                                                                int length) {
  if (accessPosition >= fastLimit || address >= fastAddressEnd ||
      resumeState.eventCount >= kZ80MaxStageEvents) [[unlikely]] {
    return slowAccess(address, value, isWrite, length);
  }
  return performAccess(address, value, isWrite, length, 0);
}

template <class BusT>
uint8_t Z80Core<BusT>::slowAccess(uint16_t address, uint8_t value, bool isWrite, int length) {
  if (!staged) return accessDirect(address, value, isWrite, length);
  if (resumeState.accessPending) return 0;  // the stage is being abandoned
  if (replayCursor < resumeState.eventCount) return replayAccess(address, value, isWrite, length);
  return gatedAccess(address, value, isWrite, length);
}

template <class BusT>
[[gnu::always_inline]] inline uint8_t Z80Core<BusT>::performAccess(uint16_t address, uint8_t value,
                                                                   bool isWrite, int length, int32_t wait) {
  Z80ResumeState& rs = resumeState;
  const uint64_t generation = resetGeneration;
  const uint32_t before = cycles;
  // A reset inside the access clears the positions: count from them now.
  const int32_t endOfAccess = consumed + std::max(0, accessPosition - stageStart) + length;
  uint8_t datum = isWrite ? value : 0xFF;
  if (bus) [[likely]] {
    if (isWrite) {
      bus->z80Write(address, value);
    } else {
      datum = bus->z80Read(address);
    }
  }
  if (generation != resetGeneration) [[unlikely]]
    throw z80_detail::Z80ResetAbort{endOfAccess};
  const int32_t extra = cycles > before ? int32_t(cycles - before) : 0;
  Z80ResumeEvent& ev = rs.events[rs.eventCount];
  ev.address = address;
  ev.value = datum;
  ev.length = uint8_t(length);
  ev.waitCycles = extra + wait;
  ev.isWrite = isWrite;
  ++rs.eventCount;
  ++replayCursor;
  accessPosition += extra + length;
  return datum;
}

// Outside execute: perform at once, without waiting or recording.
template <class BusT>
uint8_t Z80Core<BusT>::accessDirect(uint16_t address, uint8_t value, bool isWrite, int length) {
  const uint64_t generation = resetGeneration;
  const uint32_t before = cycles;
  const int32_t endOfAccess = accessPosition + length;
  uint8_t datum = isWrite ? value : 0xFF;
  if (bus) {
    if (isWrite) {
      bus->z80Write(address, value);
    } else {
      datum = bus->z80Read(address);
    }
  }
  if (generation != resetGeneration) throw z80_detail::Z80ResetAbort{endOfAccess};
  const int32_t extra = cycles > before ? int32_t(cycles - before) : 0;
  accessPosition += extra + length;
  return datum;
}

template <class BusT>
uint8_t Z80Core<BusT>::replayAccess(uint16_t address, uint8_t value, bool isWrite, int length) {
  const Z80ResumeEvent& ev = resumeState.events[replayCursor];
  if (ev.address != address || ev.isWrite != isWrite || ev.length != length ||
      (isWrite && ev.value != value)) {
    z80_detail::fail("Z80 resumed access differs from its committed prefix");
  }
  cycles += uint32_t(ev.waitCycles);
  accessPosition += length + ev.waitCycles;
  if (++replayCursor == resumeState.eventCount) refreshFastLimit();
  return isWrite ? value : ev.value;
}

// A new access with a carried wait, near the deadline, in speculative mode,
// or on the console's bus: the deadline test, the WAIT loop and the
// speculative stop.
template <class BusT>
uint8_t Z80Core<BusT>::gatedAccess(uint16_t address, uint8_t value, bool isWrite, int length) {
  accessPosition += pendingWait;
  cycles += uint32_t(pendingWait);
  int32_t wait = pendingWait;
  pendingWait = 0;
  refreshFastLimit();
  if (accessPosition > deadline || (accessPosition == deadline && !allowBoundaryNow)) {
    return stopAccess(address, value, isWrite, length, wait);
  }

  bool observed = false;
  if constexpr (z80_detail::declaresConsoleSide<BusT>()) {
    static_assert(z80_detail::ConsoleSideBus<BusT>,
                  "bus declares kZ80ConsoleSide but lacks a member listed in z80.h");
    // WAIT applies to the 68000 bank window and the VDP ports.
    const bool windowed = address >= 0x8000 || (address >= 0x7F00 && address <= 0x7F1F);
    if (windowed && bus && !speculative && bus->z80HasVdp()) {
      for (;;) {
        bus->z80SyncHardware();
        bool waits = bus->z80VdpHoldsM68kBus() || bus->m68kWaitingAtVdpData();
        if (!waits) {
          uint32_t target;
          if (address >= 0x8000) {
            target = (uint32_t(bus->z80BankRegister) * 0x8000u + (address & 0x7FFFu)) & 0xFFFFFFu;
          } else {
            target = 0xC00000u + (address & 0x1Fu);
          }
          // The data port is 0xC00000-0xC00003 once the VDP mirrors are folded.
          const bool dataPort = (target & 0xE700E0u) == 0xC00000u && (target & 0x1Fu) < 4;
          waits = dataPort && bus->z80VdpDataPortBusy(isWrite);
        }
        if (!waits) break;
        ++wait;
        ++accessPosition;
        ++cycles;
        if (accessPosition > z80_detail::kMaxWaitPosition) z80_detail::fail("Z80 WAIT duration overflow");
        if (accessPosition > deadline || (accessPosition == deadline && !allowBoundaryNow)) {
          return stopAccess(address, value, isWrite, length, wait);
        }
      }
    }
    if (speculative && bus) observed = bus->z80ObserverInstalled();
    // The console may answer a YM2612 status read of the run-ahead as the
    // read at that clock would be answered, and the run-ahead goes on.
    if (speculative && bus && !isWrite && !observed && (address & 0xE000) == 0x4000) {
      uint8_t answer = 0;
      if (bus->z80AheadStatusRead(address, answer)) {
        if (resumeState.eventCount >= kZ80MaxStageEvents)
          z80_detail::fail("Z80 instruction exceeded its byte-access bound");
        Z80ResumeEvent& ev = resumeState.events[resumeState.eventCount++];
        ev.address = address;
        ev.value = answer;
        ev.length = uint8_t(length);
        ev.waitCycles = wait;
        ev.isWrite = false;
        ++replayCursor;
        accessPosition += length;
        return answer;
      }
    }
  }
  // Run-ahead may only touch Z80 RAM, which the console can undo.
  if (speculative && bus && (address >= 0x4000 || observed)) {
    speculativeStop = true;
    ++speculativeStopCount;
    return stopAccess(address, value, isWrite, length, wait);
  }

  if (resumeState.eventCount >= kZ80MaxStageEvents)
    z80_detail::fail("Z80 instruction exceeded its byte-access bound");
  return performAccess(address, value, isWrite, length, wait);
}

template <class BusT>
bool Z80Core<BusT>::restoreBusAccessResumeState(const Z80ResumeState& s, const Z80State* regs) {
  using z80_detail::isZeroState;
  const auto validPrefix = [](uint8_t p) { return p == 0 || p == 0xDD || p == 0xFD; };
  if (s.eventCount > kZ80MaxStageEvents || s.stagePosition < 0 || s.lastResult < 0 ||
      s.instructionCycles < 0 || s.interruptKind > 2 || !validPrefix(s.prefix) ||
      !validPrefix(s.latchedPrefix) || s.committed.interruptMode > 2 || s.completedState.interruptMode > 2 ||
      (s.accessPending && s.completed)) {
    return false;
  }
  for (uint32_t k = s.eventCount; k < kZ80MaxStageEvents; ++k) {
    if (!(s.events[k] == Z80ResumeEvent{})) return false;
  }
  if (!s.completed && !isZeroState(s.completedState)) return false;
  if (!s.accessPending && !(s.pending == Z80ResumeEvent{})) return false;

  if (!s.inProgress) {
    // Idle: everything but the NMI request is zero.
    Z80ResumeState idle{};
    idle.nmiRequest = s.nmiRequest;
    if (!(s == idle)) return false;
  } else {
    if (s.lastResult == 0 && !s.allowBoundary && (s.prefix == 0 || s.completed || s.accessPending))
      return false;
    if (s.committed.cycles != 0 || s.committed.eiDelay) return false;
    int64_t base = 0;
    if (s.interruptKind != 0) {
      if (s.prefix != 0 || s.committed.halted || s.committed.iff1) return false;
      if (s.interruptKind == 1 && (s.committed.iff2 || s.committed.intRequest)) return false;
      base = s.interruptKind == 1 ? 7 : 5;
    }
    int64_t end = base;
    int64_t waits = 0;
    int64_t lastStart = -1;
    for (uint32_t k = 0; k < s.eventCount; ++k) {
      const Z80ResumeEvent& ev = s.events[k];
      if ((ev.length != 3 && ev.length != 4) || (ev.length == 4 && ev.isWrite) || ev.waitCycles < 0)
        return false;
      lastStart = end;  // where the access began, before its waits
      end += ev.length + int64_t(ev.waitCycles);
      waits += ev.waitCycles;
    }
    if (s.eventCount > 0) {
      if (s.allowBoundary ? lastStart > s.stagePosition : lastStart >= s.stagePosition) return false;
    }
    if (waits > 0x7FFFFFE6 || end > z80_detail::kMaxPosition) return false;
    if (s.prefix == 0 && s.stagePosition < s.lastResult) return false;

    if (s.completed) {
      if (s.stagePosition >= s.instructionCycles || s.instructionCycles < end ||
          uint32_t(s.instructionCycles) != s.completedState.cycles) {
        return false;
      }
      if (s.stagePosition <= 0 && !s.allowBoundary) return false;
      if (s.latchedPrefix != 0) {
        const Z80ResumeEvent& ev = s.events[0];
        if (s.eventCount != 1 || s.interruptKind != 0 || ev.isWrite || ev.length != 4 ||
            ev.value != s.latchedPrefix || s.instructionCycles != end) {
          return false;
        }
      }
    } else if (s.accessPending) {
      if (s.stagePosition <= 0 && !s.allowBoundary) return false;
      if (s.pending.waitCycles < 0 || end + s.pending.waitCycles > 0x7FFFFFE6) return false;
      const int64_t start = end + s.pending.waitCycles;
      if (s.allowBoundary ? start <= s.stagePosition : start < s.stagePosition) return false;
      if (s.pending.length != 3 && s.pending.length != 4) return false;
      if (s.instructionCycles != 0 || s.eventCount >= kZ80MaxStageEvents || s.latchedPrefix != 0)
        return false;
    } else {
      // A prefixed instruction has just begun.
      if (s.prefix == 0 || s.eventCount != 0 || s.stagePosition != 0 || s.instructionCycles != 0 ||
          s.latchedPrefix != 0 || s.interruptKind != 0 || s.allowBoundary) {
        return false;
      }
    }

    if (regs) {
      Z80State expect = s.committed;
      expect.cycles = uint32_t(s.lastResult);
      expect.intRequest = regs->intRequest;
      if (!(expect == *regs)) return false;
    }

    if (s.accessPending || s.completed) {
      // Dry run: a bus-less copy re-executes the stage from the transcript.
      try {
        Z80Core scratch;
        scratch.resumeState = s;
        scratch.resumeState.accessPending = false;
        scratch.resumeState.pending = Z80ResumeEvent{};
        scratch.resumeState.completed = false;
        scratch.resumeState.completedState = Z80State{};
        scratch.resumeState.latchedPrefix = 0;
        scratch.registers() = s.committed;
        scratch.staged = true;
        scratch.deadline = 0;
        scratch.stageStart = 0;
        scratch.allowBoundaryNow = false;
        scratch.pendingWait = s.accessPending ? s.pending.waitCycles : 0;
        scratch.executeBody();
        if (scratch.replayCursor != s.eventCount) return false;
        const Z80ResumeState& out = scratch.resumeState;
        if (s.accessPending) {
          if (!out.accessPending || !(out.pending == s.pending)) return false;
        } else {
          if (out.accessPending) return false;
          scratch.cycles = std::max<uint32_t>(scratch.cycles, uint32_t(scratch.accessPosition));
          if (!(scratch.registers() == s.completedState)) return false;
          if (int32_t(scratch.cycles) != s.instructionCycles) return false;
          if (out.latchedPrefix != s.latchedPrefix) return false;
        }
      } catch (const std::logic_error&) {
        return false;
      } catch (const z80_detail::Z80ResetAbort&) {
        return false;
      }
    }
  }

  resumeState = s;
  accessPosition = 0;
  staged = false;
  return true;
}

}  // namespace zudarodi
