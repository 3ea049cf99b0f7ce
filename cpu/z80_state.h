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
};

// One byte access of a staged instruction.
struct Z80ResumeEvent {
  uint16_t address = 0;
  uint8_t value = 0;       // datum read or written; 0 for a pending read
  uint8_t length = 0;      // 4 for an opcode fetch (M1), 3 otherwise
  int32_t waitCycles = 0;  // WAIT states plus the cycles the bus added before it
  bool isWrite = false;

  bool operator==(const Z80ResumeEvent&) const = default;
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
};

}  // namespace zudarodi
