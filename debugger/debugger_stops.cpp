// How the debugger stops the running console and moves it by small
// amounts: the per-frame arming of the probe, the probe itself, the bounded
// run to an execute breakpoint, the turn of a memory hit into a pause, step
// back's checkpoint choice and replay, and the texts that describe a stop.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "ui/ui_text.h"
#include "video/vdp.h"
#include "video/vdp_tables.h"

namespace {

// The V counter as the 68000 reads it, with the interlace adjustment.
int32_t interlacedVCounter(const VDP& vdp) {
  // Mode 3 shifts the counter up and puts its old bit 7 in bit 0: 0x90 gives 0x121, read as 0x21.
  // Mode 1 puts bit 8 in bit 0: 0x104 gives 0x05.
  const uint32_t c = vdp.vCounter;
  uint32_t v = c;
  if (vdp.registers.interlaceMode == 3)
    v = (c << 1) | ((c >> 7) & 1);
  else if (vdp.registers.interlaceMode == 1)
    v = (c & 0xFE) | ((c >> 8) & 1);
  return int32_t(v & 0xFF);
}

// Keeps the position within one line, because hCounterAt uses it unchecked as a table index.
int32_t clampedLineMclk(const VDP& vdp) {
  return std::clamp(vdp.lineMclk, 0, kLineMclk - 1);
}

int32_t hCounterAt(const VDP& vdp, int32_t lineMclk) {
  return vdp.registers.activeWidth == 320 ? cycle2hc40[size_t(lineMclk)] : cycle2hc32[size_t(lineMclk)];
}

// The first entry with this address decides: if it is disabled, later entries are not looked at.
// `address` is written only when the result is true.
bool enabledExecuteBreakpointAt(const BreakpointManager& b, uint32_t pc, uint32_t& address) {
  for (const ExecuteBreakpoint& e : b.executeBreakpoints) {
    if (e.address != pc) continue;
    if (!e.enabled) return false;
    address = e.address;
    return true;
  }
  return false;
}

}  // namespace

bool dynamicBreakpointProbe(void* context) {
  auto* c = static_cast<DynamicBreakpointProbeContext*>(context);
  return c->service->evaluateDynamicBreakpoints(*c->console);
}

// The order matters: stopAtExecuteBreakpoint counts the instruction that stopAtRunLimit then
// compares, and a breakpoint met on the last allowed instruction is reported as a breakpoint.
// While a stop is already recorded, nothing is counted.
bool executeBreakpointProbe(void* context) {
  auto* c = static_cast<DynamicBreakpointProbeContext*>(context);
  DebuggerService& s = *c->service;
  return s.stop.reason == DebuggerStopReason::None &&
         (s.stopAtExecuteBreakpoint(*c->console) || s.stopAtRunLimit(*c->console));
}

// Called every frame the debugger is visible, so an unchanged list returns early. Addresses are
// cut to 24 bits, as the PC is before it is looked up.
void ArmedExecuteBreakpoints::refresh(const std::vector<ExecuteBreakpoint>& list) {
  if (list == takenFrom) return;
  takenFrom = list;
  std::vector<uint32_t> addresses;
  for (const ExecuteBreakpoint& e : list)
    if (e.enabled) addresses.push_back(e.address & 0xFFFFFF);
  stops.assign(std::move(addresses));
}

bool DebuggerService::stopAtExecuteBreakpoint(const Genesis& console) {
  RunToExecuteBreakpoint& run = runToBreakpoint;
  // Counted before any return, so calls that find no breakpoint still use up the limit. A
  // breakpoint met on the fifth call of a run reports 5.
  if (run.active) ++run.instructions;
  const zudarodi::M68K& cpu = console.m68k;
  const uint32_t pc = cpu.pc & 0xFFFFFF;
  if (!armedExecute.contains(pc)) return false;
  // Stopped, or about to take an interrupt, the 68000 runs something else
  // first; the stop comes when it is back there with that instruction next.
  const int32_t level = cpu.pendingInterruptLevel;
  // A negative level means no interrupt is pending. With SR 0x2300 the mask is 3: level 4 holds
  // the stop back, level 3 does not, and level 7 does so whatever the mask.
  if (cpu.stopped || cpu.halted || (level >= 0 && (level == 7 || level > ((cpu.sr >> 8) & 7)))) return false;
  stop = {DebuggerStopReason::ExecuteBreakpoint, pc, run.active ? run.instructions : 0};
  // `run` refers to runToBreakpoint itself, so the count has to be copied into `stop` before this
  // reset.
  run = {};
  return true;
}

// With a limit of 3, the third counted call stops the run. It does not count by itself and relies
// on stopAtExecuteBreakpoint having run first for the same instruction.
bool DebuggerService::stopAtRunLimit(const Genesis& console) {
  RunToExecuteBreakpoint& run = runToBreakpoint;
  if (!run.active || run.instructions < run.limit) return false;
  stop = {DebuggerStopReason::RunLimit, console.m68k.pc & 0xFFFFFF, run.instructions};
  run = {};
  return true;
}

bool DebuggerService::evaluateDynamicBreakpoints(Genesis& console) {
  // A recorded stop holds off all further checks, run counting included, until its reason is None
  // again.
  if (stop.reason != DebuggerStopReason::None) return false;
  // Before the instruction at the PC runs: the raster is not sampled then.
  if (stopAtExecuteBreakpoint(console)) return true;
  // A hit here leaves the run to a breakpoint active; pauseAfterStop is what ends it.
  if (evaluateExpressionAndRasterBreakpoints(console)) return true;
  return stopAtRunLimit(console);
}

bool DebuggerService::evaluateExpressionAndRasterBreakpoints(const Genesis& console) {
  const VDP& vdp = *console.vdp;
  const int32_t lineMclk = clampedLineMclk(vdp);
  const int32_t hCounter = hCounterAt(vdp, lineMclk);
  const int32_t vCounter = interlacedVCounter(vdp);
  if (breakpoints.hasEnabledExpressionBreakpoints()) {
    ExpressionBreakpointState state;
    state.pc = console.m68k.pc & 0xFFFFFF;
    state.sr = console.m68k.sr;
    std::copy(std::begin(console.m68k.d), std::end(console.m68k.d), state.d);
    std::copy(std::begin(console.m68k.a), std::end(console.m68k.a), state.a);
    state.mclk = console.masterClock;
    state.frame = console.frameCount;
    state.vdpVCount = vCounter;
    state.vdpHCount = hCounter;
    state.vdpScanline = vdp.lineNumber;
    state.vdpLineCycle = vdp.lineCycle;
    state.vdpDisplayEnabled = vdp.displayEnabled ? 1 : 0;
    std::copy(std::begin(vdp.registers.regs), std::end(vdp.registers.regs), state.vdpRegisters);
    for (const ExpressionBreakpoint& e : breakpoints.expressionBreakpoints) {
      // An expression that is not valid is skipped, and one whose evaluation fails counts as not
      // hit.
      if (!e.enabled || !e.valid) continue;
      const ExpressionBreakpointEvaluation r = evaluateExpressionBreakpoint(e.program, state);
      if (r.ok && r.hit) {
        // For expression and raster stops the address field carries the breakpoint's id, which
        // setStatusForStopInfo prints.
        stop = {DebuggerStopReason::ExpressionBreakpoint, e.id & 0xFFFFFF, 0};
        return true;
      }
    }
  }
  if (!breakpoints.hasEnabledRasterBreakpoints()) {
    // Forgets the last position, so that a raster breakpoint enabled later is not compared with a
    // sample from long before.
    clearRasterCrossing();
    return false;
  }
  RasterBreakpointTarget current;
  current.scanline = vdp.lineNumber;
  current.lineMclk = lineMclk;
  current.hCounter = hCounter;
  current.vCounter = vCounter;
  const RasterBreakpoint* hit = nullptr;
  for (const RasterBreakpoint& r : breakpoints.rasterBreakpoints) {
    if (!r.enabled) continue;
    // Without a previous sample only an exact match of all four values counts. After that the
    // target need only lie between two samples, since the raster moves on by more than one clock
    // during an instruction.
    const bool reached =
        rasterCrossing.valid
            ? rasterTargetCrossed(r.target, rasterCrossing.previous, current)
            : r.target.scanline == current.scanline && r.target.lineMclk == current.lineMclk &&
                  r.target.hCounter == current.hCounter && r.target.vCounter == current.vCounter;
    if (reached) {
      hit = &r;
      break;
    }
  }
  // Stored before the hit is acted on, so the next crossing is measured from this position and not
  // from the one before it.
  rasterCrossing = {current, true};
  if (!hit) return false;
  stop = {DebuggerStopReason::RasterBreakpoint, hit->id & 0xFFFFFF, 0};
  return true;
}

// Runs nothing itself. An enabled breakpoint at the current PC is an immediate hit with a count of
// 0, a limit below 1 ends at once, and otherwise the run is only set up. Both probes return early
// unless stop.reason is None, so a run makes progress only in that state.
RunUntilExecuteBreakpointResult DebuggerService::runUntilExecuteBreakpoint(Genesis& console, int32_t limit) {
  RunUntilExecuteBreakpointResult result;
  uint32_t address = 0;
  if (!console.m68kSuspended() &&
      enabledExecuteBreakpointAt(breakpoints, console.m68k.pc & 0xFFFFFF, address)) {
    stop = {DebuggerStopReason::ExecuteBreakpoint, address, 0};
    console.breakPending = false;
    result.hit = true;
  } else if (limit < 1) {
    stop = {DebuggerStopReason::RunLimit, console.m68k.pc & 0xFFFFFF, 0};
  } else {
    // Single steps would move neither the VDP nor the clock, so a game
    // waiting for its V-interrupt would never get past the wait: the run
    // goes through the frames the shell runs, and the probe ends it.
    runToBreakpoint = {true, uint32_t(limit), 0};
    result.running = true;
  }
  result.stop = stop;
  return result;
}

// Prefers the newest checkpoint at least stepBackMargin frames before the target, unless a flagged
// one lies closer. With a margin of 2 and target 100, frames 97 and 99 give 97, but 99 if that one
// is flagged. The result points into rewind.fine and is good only while that container is
// unchanged; null means nothing reaches back far enough.
const RewindCheckpoint* DebuggerService::stepBackRestoreCheckpoint(const RewindManager& rewind,
                                                                   int32_t target) const {
  const auto& fine = rewind.fine;
  // The greatest frame at or below `limit`; on equal frames the earlier.
  const auto newestAtOrBelow = [&](int64_t limit, bool flaggedOnly) {
    const RewindCheckpoint* best = nullptr;
    for (const RewindCheckpoint& c : fine) {
      if (c.frame > limit || (flaggedOnly && !c.captureFlag)) continue;
      if (!best || c.frame > best->frame) best = &c;
    }
    return best;
  };
  // Subtracted in 64 bits so that a low target cannot wrap around.
  const RewindCheckpoint* choice = newestAtOrBelow(int64_t(target) - stepBackMargin, false);
  if (!choice) {
    // Nothing is as old as the margin asks, so the first checkpoint's frame becomes the limit.
    // With target 10 and margin 30, a first checkpoint at 5 is used, while one at 12 is past the
    // target and gives null.
    if (fine.empty() || fine.front().frame > target) return nullptr;
    choice = newestAtOrBelow(fine.front().frame, false);
  }
  const RewindCheckpoint* flagged = newestAtOrBelow(target, true);
  if (flagged && flagged->frame > choice->frame) return flagged;
  return choice;
}

// Expects a console already at or before the target, such as one just restored from a checkpoint.
// If it is at the target, no frame runs and the result is true. Probe, pause and break state are
// put back on failure too, which is why the loop breaks instead of returning.
bool DebuggerService::replayFramesForStepBack(Genesis& console, int32_t target) const {
  if (target < 0 || target < console.frameCount) return false;
  bool (*const savedProbe)(void*) = console.dynamicBreakpointProbe;
  void* const savedContext = console.dynamicBreakpointProbeContext;
  // The stop list belongs to the probe: without it, a restored executeBreakpointProbe would no
  // longer be limited to the breakpoint addresses.
  const zudarodi::M68KPcStops* const savedStops = console.m68k.pcStops;
  const bool savedPaused = console.paused;
  const bool savedBreak = console.breakPending;
  console.setDynamicBreakpointProbe(nullptr, nullptr);
  console.paused = false;
  // Cleared so that a break seen after a frame comes from the replay and not from before it.
  console.breakPending = false;
  bool ok = true;
  for (int32_t f = console.frameCount; f < target;) {
    if (replayBeforeFrame) replayBeforeFrame();
    // Inputs are asked for by the number of the frame about to be completed: from 40 to 42, that
    // is 41 and then 42.
    if (replayFrameInputs) replayFrameInputs(f + 1);
    console.runFrame();
    // A frame that does not advance the counter would keep this loop going forever, so it ends the
    // replay as a failure.
    if (console.frameCount == f || console.breakPending) {
      ok = false;
      break;
    }
    if (replayAfterFrame) replayAfterFrame();
    f = console.frameCount;
  }
  // Catches a replay that went past the target.
  if (ok) ok = console.frameCount == target;
  console.setDynamicBreakpointProbe(savedProbe, savedContext, savedStops);
  console.paused = savedPaused;
  console.breakPending = savedBreak;
  return ok;
}

// Picks the cheapest probe that covers what is enabled and returns whether anything has to be
// watched. With the debugger hidden nothing is armed.
bool DebuggerRuntime::runDynamicBreakpointFramePrologue() {
  if (pendingCramWrite.pending) {
    console.writeDebugCRAMEntry(pendingCramWrite.index, pendingCramWrite.colour);
    pendingCramWrite.pending = false;
    syncSnapshots();
  }
  const bool visible = interface.debuggerVisible;
  const BreakpointManager& b = service.breakpoints;
  // Must come before the arming below, which hands the console the address of this list.
  if (visible) service.armedExecute.refresh(b.executeBreakpoints);
  // This probe also checks execute breakpoints and the run limit, so it replaces the lighter one
  // instead of joining it.
  if (visible && (b.hasEnabledExpressionBreakpoints() || b.hasEnabledRasterBreakpoints())) {
    console.setDynamicBreakpointProbe(&dynamicBreakpointProbe, &probeContext);
    return true;
  }
  // The lighter probe takes no raster samples, so a kept position would go stale.
  service.clearRasterCrossing();
  // Execute breakpoints alone: the probe is called only where the PC
  // reaches one, the game otherwise running as without it. A run to one
  // counts every instruction.
  if (visible && (!service.armedExecute.empty() || service.runToBreakpoint.active)) {
    console.setDynamicBreakpointProbe(&executeBreakpointProbe, &probeContext,
                                      service.runToBreakpoint.active ? nullptr : &service.armedExecute.stops);
    return true;
  }
  console.setDynamicBreakpointProbe(nullptr, nullptr);
  // Memory breakpoints need no probe. Returning here leaves breakPending as it is for
  // consumeMemoryBreakpointStop.
  if (visible && b.hasEnabledMemoryBreakpoints()) return true;
  console.breakPending = false;
  return false;
}

// A hook, when set, takes over entirely: console.paused is then not written here.
void DebuggerRuntime::setConsolePaused(bool paused) {
  if (hooks.setPaused)
    hooks.setPaused(paused);
  else
    console.paused = paused;
}

// Leaves service.stop alone, because the status text is built from it afterwards. The snapshots
// are synced last, after the pause has taken effect.
void DebuggerRuntime::pauseAfterStop() {
  service.runToBreakpoint = {};
  pauseConsole();
  if (hooks.notifyPaused) hooks.notifyPaused();
  if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
  syncSnapshots();
}

// Handles a recorded memory stop and also a bare breakPending, whatever its reason. The flag is
// cleared so that one hit is not taken twice, but service.stop is not reset here.
bool DebuggerRuntime::consumeMemoryBreakpointStop() {
  if (service.stop.reason == DebuggerStopReason::MemoryBreakpoint) {
    pauseAfterStop();
    setStatusForStopInfo();
    console.breakPending = false;
    return true;
  }
  if (console.breakPending) {
    console.breakPending = false;
    pauseAfterStop();
    setStatusForStopInfo();
    return true;
  }
  return false;
}

void DebuggerRuntime::stepInstruction() {
  const bool ok = console.step();
  // A memory breakpoint hit during the instruction has said so already.
  if (consumeMemoryBreakpointStop()) return;
  // The instruction did not complete, so service.stop is not changed to StepComplete.
  if (!ok) {
    recordInstructionWaitAndSync();
    return;
  }
  service.stop = {DebuggerStopReason::StepComplete, console.programCounter() & 0xFFFFFF, 1};
  if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
  syncSnapshots();
  status(UI::Text::SteppedM68KInstruction);
}

void DebuggerRuntime::recordInstructionWaitAndSync() {
  if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
  syncSnapshots();
  status(UI::Text::InstructionIsWaitingForHardwareRunEmulationToContinue);
}

namespace {

// Gives a text that the caller still passes through UI::tr. The last return is reached only by a
// value outside the enum.
const char* accessName(MemoryBreakpointAccess access) {
  switch (access) {
    case MemoryBreakpointAccess::Read: return UI::Text::Read;
    case MemoryBreakpointAccess::Write: return UI::Text::Write;
    case MemoryBreakpointAccess::ReadWrite: return UI::Text::ReadWrite;
  }
  return "Unknown";
}

}  // namespace

// What stop.address means depends on the reason: a PC for execute breakpoints, an id for memory,
// raster and expression ones.
void DebuggerRuntime::setStatusForStopInfo() {
  const DebuggerStopInfo& stop = service.stop;
  switch (stop.reason) {
    case DebuggerStopReason::MemoryBreakpoint:
      for (const MemoryBreakpoint& b : service.breakpoints.memoryBreakpoints) {
        if (b.id != stop.address) continue;
        status(UI::Text::MemoryBreakpointHit, UI::tr(MemoryDebugView::regionName(b.region)),
               MemoryDebugView::addressDigits(b.region), b.address, UI::tr(accessName(b.access)));
        return;
      }
      // No breakpoint in the list has this id any more, for example because it was removed, so
      // only the id can be shown.
      status(UI::Text::MemoryBreakpointHitId, stop.address);
      return;
    case DebuggerStopReason::RasterBreakpoint: status(UI::Text::RasterBreakpointHitId, stop.address); return;
    case DebuggerStopReason::ExpressionBreakpoint:
      status(UI::Text::ExpressionBreakpointHitId, stop.address);
      return;
    case DebuggerStopReason::ExecuteBreakpoint:
      status(UI::Text::ExecuteBreakpointHitAt, stop.address & 0xFFFFFF);
      return;
    case DebuggerStopReason::RunLimit:
      status(UI::Text::NoExecuteBreakpointReachedAfterInstructions, stop.instructionCount);
      return;
    default: status(UI::Text::DebuggerBreakpointHit); return;
  }
}
