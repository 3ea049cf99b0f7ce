#pragma once
// Plain data of the Z80: the register file and the transcript of an
// instruction in progress. Both are saved with the console and compared by
// the run-ahead, so they hold values only.
#include <cstdint>

namespace zudarodi {

struct Z80State {
  // Pairs keep their high byte first: BC is b then c.
  uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  // The alternate set, same order.
  uint8_t a2 = 0, f2 = 0, b2 = 0, c2 = 0, d2 = 0, e2 = 0, h2 = 0, l2 = 0;
  uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  uint8_t i = 0, r = 0;
  bool iff1 = false, iff2 = false;
  uint8_t interruptMode = 0;
  bool halted = false;
  bool intRequest = false;  // maskable request, driven by the console's V-int pulse
  bool eiDelay = false;     // set by EI: no acceptance before the next instruction
  // T-states of the current instruction; after execute, what that call used.
  uint32_t cycles = 0;

  bool operator==(const Z80State&) const = default;

  // The saved register block (36 bytes). `v` is the visitor: `f` is a register.
  template <class V>
  void visitState(V& v) {
    v(a), v(f), v(b), v(c), v(d), v(e), v(h), v(l), v(a2), v(f2), v(b2), v(c2), v(d2), v(e2), v(h2), v(l2);
    v(ix), v(iy), v(sp), v(pc);
    v(i), v(r), v(iff1), v(iff2), v(interruptMode), v(halted), v(intRequest), v(eiDelay), v(cycles);
    v.refuseUnless(interruptMode <= 2 && !(cycles >> 31));
  }
};

// Longest stretch of T-states a saved stage may hold.
inline constexpr int32_t kZ80SavedCyclesLimit = 100000;

template <class V>
void visitSavedCycles(V& v, int32_t& cycles) {
  v(cycles);
  v.refuseUnless(cycles >= 0 && cycles <= kZ80SavedCyclesLimit);
}

// One byte access of a staged instruction.
struct Z80ResumeEvent {
  uint16_t address = 0;
  uint8_t value = 0;       // datum read or written; 0 for a pending read
  uint8_t length = 0;      // 4 for an opcode fetch (M1), 3 otherwise
  int32_t waitCycles = 0;  // WAIT states plus the cycles the bus added before it
  bool isWrite = false;

  bool operator==(const Z80ResumeEvent&) const = default;

  template <class V>
  void visitState(V& v) {
    v(address), v(value), v(length);
    visitSavedCycles(v, waitCycles);
    v(isWrite);
  }
};

inline constexpr uint32_t kZ80MaxStageEvents = 6;

// The stage of the instruction in progress; saved with the console.
struct Z80ResumeState {
  Z80State committed{};       // registers at the instruction's start
  Z80State completedState{};  // registers after it; zero until completed
  Z80ResumeEvent events[kZ80MaxStageEvents]{};
  Z80ResumeEvent pending{};  // the access that stopped the stage
  uint32_t eventCount = 0;
  int32_t stagePosition = 0;      // T-states already reported to the console
  int32_t lastResult = 0;         // result of the last call for this instruction
  int32_t instructionCycles = 0;  // total, once completed
  uint8_t prefix = 0;             // 0, 0xDD or 0xFD: the prefix this instruction runs under
  uint8_t latchedPrefix = 0;      // the prefix this step itself latched
  uint8_t interruptKind = 0;      // 0 none, 1 maskable, 2 NMI
  bool inProgress = false;
  bool accessPending = false;
  bool completed = false;
  bool nmiRequest = false;
  bool allowBoundary = false;  // the last call's flag

  bool operator==(const Z80ResumeState&) const = default;

  // The saved stage, after the registers whose cycle count it fixes: a flag,
  // and with it the stage's flags and, for an instruction in progress, its
  // registers, counts and accesses. Nothing follows a cleared flag.
  template <class V>
  void visitState(V& v) {
    bool present = inProgress || nmiRequest;
    v(present);
    if (!v.ok || !present) return;
    v(inProgress), v(accessPending), v(allowBoundary), v(nmiRequest), v(completed);
    v.refuseUnless(inProgress || nmiRequest);
    if (!v.ok || !inProgress) return;
    v(committed), v(completedState);
    v(eventCount);
    v.refuseUnless(eventCount <= kZ80MaxStageEvents);
    // The stage position is kept apart from the last result: both decide
    // where a resumed stage continues.
    visitSavedCycles(v, lastResult);
    visitSavedCycles(v, stagePosition);
    visitSavedCycles(v, instructionCycles);
    v(prefix), v(latchedPrefix), v(interruptKind);
    for (uint32_t n = 0; v.ok && n < eventCount && n < kZ80MaxStageEvents; ++n) v(events[n]);
    v(pending);
  }
};

// The byte accesses of the stages one or more executeTraced calls completed.
struct Z80AccessTrace {
  static constexpr uint32_t kCapacity = 96;
  Z80ResumeEvent events[kCapacity]{};
  uint32_t count = 0;
  bool overflowed = false;
};

// What stepping leaves in the staging fields after a loop's last
// instruction; its deadline lies `deadlineOffset` past that call's budget.
struct Z80FoldEnd {
  uint32_t cycles = 0;
  int32_t accessPosition = 0, consumed = 0, stageStart = 0, deadlineOffset = 0;
  uint32_t replayCursor = 0;
};

}  // namespace zudarodi
