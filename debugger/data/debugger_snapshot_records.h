#pragma once
// The copies of the console the debugger panels draw from. The runtime
// fills them between frames, only those the visible panes need, and the
// interface holds them; the panels never read the console. Plain values.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cpu/m68k.h"
#include "cpu/z80_state.h"
#include "debugger/data/breakpoint_manager.h"
#include "debugger/data/m68k_disassembler.h"
#include "debugger/data/z80_disassembler.h"
#include "machine/records/ym_debug_records.h"

enum class DebuggerStopReason : uint32_t {
  None = 0,
  ManualBreak = 1,
  StepComplete = 2,
  ExecuteBreakpoint = 3,
  ExpressionBreakpoint = 4,
  RasterBreakpoint = 5,
  MemoryBreakpoint = 6,
  RunLimit = 7,
  YMAccessFault = 8,
};

// The stop's name as the status line and the control panel show it
// (English; shown translated).
constexpr const char* debuggerStopReasonName(DebuggerStopReason reason) {
  switch (reason) {
    case DebuggerStopReason::None: return "none";
    case DebuggerStopReason::ManualBreak: return "manual break";
    case DebuggerStopReason::StepComplete: return "step complete";
    case DebuggerStopReason::ExecuteBreakpoint: return "execute breakpoint";
    case DebuggerStopReason::ExpressionBreakpoint: return "expression breakpoint";
    case DebuggerStopReason::RasterBreakpoint: return "raster breakpoint";
    case DebuggerStopReason::MemoryBreakpoint: return "memory breakpoint";
    case DebuggerStopReason::RunLimit: return "run limit";
    case DebuggerStopReason::YMAccessFault: return "YM access fault";
  }
  return "unknown";
}

// Why the machine last stopped. `address` is the 24-bit PC for manual,
// step, execute and run-limit stops and the breakpoint id for the others.
struct DebuggerStopInfo {
  DebuggerStopReason reason = DebuggerStopReason::None;
  uint32_t address = 0;
  uint32_t instructionCount = 0;
  bool operator==(const DebuggerStopInfo&) const = default;
};

// Which snapshots the visible panes need.
struct DebuggerSnapshotDemand {
  bool vdpStatus = false;
  bool cpu = true;
  bool memory = false;
  bool vdpAssets = false;
  bool sprites = false;
  bool busArbitration = false;
  bool ym = false;
  bool stepInfo = true;
  bool pixelTrace = false;
  bool ramWatches = false;
  int32_t m68kLines = 0;
  int32_t z80Lines = 0;
  bool subCpu = false;
  int32_t subLines = 0;
  bool mcdBoard = false;
  bool operator==(const DebuggerSnapshotDemand&) const = default;
};

// One 68000 as the panels show it: the main CPU, or the Mega-CD's sub CPU
// (which has no master clock, stop, labels, breakpoints or prefetch view).
struct M68KDebugSnapshot {
  zudarodi::M68KState registers;
  uint64_t cycles = 0;
  uint64_t masterClock = 0;
  bool paused = false;
  DebuggerStopInfo stop;
  std::vector<M68KDisassemblyLine> lines;
  std::vector<ExecuteBreakpoint> executeBreakpoints;
  std::vector<ExpressionBreakpoint> expressionBreakpoints;
  std::vector<RasterBreakpoint> rasterBreakpoints;
  std::vector<MemoryBreakpoint> memoryBreakpoints;
  uint32_t executionPc = 0;  // decoding
  uint32_t prefetchPc = 0;   // fetching
  uint32_t prefetchNext = 0;
  bool prefetchValid = false;
  uint16_t prefetchWords[2] = {};
  std::vector<zudarodi::PrefetchHazardEvent> prefetchHazards;
};

struct Z80DebugSnapshot {
  zudarodi::Z80State state;
  uint32_t bank = 0;      // the bus's bank register, 9 bits
  uint32_t bankBase = 0;  // the 68000 address of the $8000 window
  std::vector<Z80DisassemblyLine> lines;
};

struct YMDebugSnapshot {
  bool busy = false;
  int32_t busyCycles = 0;  // at least 6 while busy
  bool polledSinceWrite = false;
  bool stabilizationActive = false;
  int32_t cyclesSinceResetLift = -1;  // -1: unknown
  std::vector<YMAccessFault> faults;
};

// What the step controls and the status line show.
struct DebuggerStepInfo {
  int32_t frame = 0;
  uint64_t masterClock = 0;
  uint64_t cycles = 0;
  uint32_t m68kDivider = 7;
  uint32_t z80Divider = 15;
  uint64_t fineCheckpointCount = 0;
  std::optional<int32_t> oldestFrame;
  std::optional<int32_t> newestFrame;
  bool canStepBack = false;
  bool canStepBackInstruction = false;  // only whole frames step back
};

// The main 68000's registers that moved between two paused snapshots:
// D0-D7, A0-A7, PC, SR.
using M68KRegisterChangeSet = std::array<bool, 18>;
