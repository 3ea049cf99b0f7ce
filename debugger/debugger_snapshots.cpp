// The snapshots the debugger panels draw from: which ones the visible panes
// need, and the captures that fill them between frames.
#include <algorithm>
#include <optional>

#include "addons/mcd/mcd_board.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "video/vdp.h"

// Adapts the bus to the overload that takes a reader function. The lambda holds the bus by
// reference, and is needed only for the length of this call.
std::vector<M68KDisassemblyLine> M68KDisassembler::disassembleRange(uint32_t start, int32_t count,
                                                                    const Bus& bus) {
  return disassembleRange(start, count, [&bus](uint32_t address) { return bus.debugPeek16(address); });
}

// Refills what the visible panes ask for and leaves the other snapshots with their last contents.
// It does nothing while the debugger is hidden, or while a tour supplies the snapshots itself,
// since a capture would overwrite the staged data.
void DebuggerRuntime::syncSnapshots() {
  AppUI& ui = interface;
  if (!ui.debuggerVisible || ui.guiTour.ownsDebuggerSnapshot) return;
  panel.debuggerWorkspace.layers = service.layerToggles;
  // What each pane on show asks to be captured, through its view.
  const PixelSelectionView& pixel = panel.pane<PreviewPane>().view;
  const VramToolsView& vram = panel.pane<VramViewerPane>().view;
  const MemoryPaneView& memory = panel.pane<MemoryPane>().view;
  const RamWatchesView& watches = panel.pane<RamWatchesPane>().view;
  const M68kListingView& m68kListing = panel.pane<M68kListingPane>().view;
  const SubListingView& subListing = panel.pane<SubListingPane>().view;
  // Each block asks afresh: an earlier one may have changed what it reads.
  DebuggerSnapshotDemand d;
  // Fills `d` as a side effect, so it has to stand to the left of each test of a `d` field: `&&`
  // evaluates it first. The views above are references, so every call sees their present values.
  const auto wanted = [&] {
    if (!ui.debuggerVisible) return false;
    d = debuggerSnapshotDemand(panel.debuggerWorkspace, pixel.selectedPixelValid, vram.vramViewerTab == 1,
                               !watches.ramWatches.empty(), ui.mcdPresent,
                               panel.pane<CpuRegistersPane>().view.cpuViewSub);
    return true;
  };
  if (wanted() && d.vdpStatus) snapshots.vdpStatusSnapshot = service.captureVDPStatus(console);
  if (wanted() && d.pixelTrace) {
    const VDP& vdp = *console.vdp;
    VDPDebugPixelProvenance p;
    // A selection with a framebuffer position is looked up there, and the answer is accepted only
    // if it still maps to the selected display position. Say the selection is display (10, 5) and
    // the lookup now reports (9, 5): `p` keeps its default contents instead of describing another
    // pixel. A negative framebuffer coordinate means that the display position is all there is to
    // look up.
    if (pixel.selectedFrameX >= 0 && pixel.selectedFrameY >= 0) {
      const VDPDebugPixelProvenance at =
          vdp.debugPixelProvenanceAtFramebufferPixel(pixel.selectedFrameX, pixel.selectedFrameY);
      if (at.valid && at.displayX == pixel.selectedDisplayX && at.displayY == pixel.selectedDisplayY) p = at;
    } else {
      p = vdp.debugPixelProvenanceAt(pixel.selectedDisplayX, pixel.selectedDisplayY);
    }
    snapshots.selectedPixelProvenance = p;
    snapshots.selectedPixelWriters = service.traceSelectedPixelWriters(console, p);
  }
  if (wanted() && d.cpu) {
    // An empty start makes the listing begin at the program counter; otherwise it stays at the
    // address the user anchored.
    const std::optional<uint32_t> start =
        m68kListing.m68kFollowPc ? std::nullopt : std::optional<uint32_t>(m68kListing.m68kAnchorAddress);
    storeM68KDebugSnapshot(snapshots, service.captureCPUSnapshot(console, d.m68kLines, start));
    snapshots.z80Snapshot = service.captureZ80Snapshot(console, d.z80Lines);
  }
  // The sub CPU's registers can be wanted without a listing, and the listing without the
  // registers; one capture serves both.
  if (wanted() && (d.subCpu || d.subLines >= 1)) {
    const std::optional<uint32_t> start =
        subListing.subFollowPc ? std::nullopt : std::optional<uint32_t>(subListing.subAnchorAddress);
    snapshots.subM68kSnapshot = service.captureMcdSubCpuSnapshot(console, d.subLines, start);
  }
  if (wanted() && d.mcdBoard) {
    snapshots.mcdDebugState = console.megaCd ? console.megaCd->boardDebugState() : McdBoardDebugState{};
    snapshots.mcdCapture = console.megaCd ? McdDebugCapture::Board : McdDebugCapture::NoBoard;
  }
  if (wanted() && d.ramWatches) {
    snapshots.ramWatchValues = service.captureRamWatchValues(console, watches.ramWatches);
    // Counts captures, so that a reader can tell a new one even if every value came out the same.
    ++snapshots.ramWatchCaptures;
  }
  if (wanted() && d.memory) {
    const DebuggerWorkspaceViewState& w = panel.debuggerWorkspace;
    // The memory view shows VRAM, whatever region the memory pane has chosen, when workspace mode
    // 2 has tab 1 of the VRAM viewer and tab 3 of its tools selected. The address and the number
    // of rows still come from the memory pane.
    const MemoryDebugRegion region = w.mode == 2 && vram.vramViewerTab == 1 && w.allToolsTab == 3
                                         ? MemoryDebugRegion::VRAM
                                         : memory.memoryRegion;
    snapshots.memorySnapshot =
        service.captureMemorySnapshot(console, region, memory.memoryAddress, memory.memoryRows, 16);
  }
  if (wanted() && (d.vdpAssets || d.sprites))
    service.captureVDPAssetsSnapshot(console, snapshots.vdpAssetsSnapshot, vram.vdpPatternSelection,
                                     vram.vdpPreviewPaletteLine,
                                     panel.pane<SpritesPane>().view.selectedSprite, vram.planeMapKind,
                                     vram.planeMapOriginX, vram.planeMapOriginY);
  if (wanted() && d.busArbitration) {
    snapshots.busArbitrationSnapshot = console.bus.captureArbitrationInfo();
    snapshots.busArbitrationCaptured = true;
  }
  if (wanted() && d.ym) {
    snapshots.ymSnapshot = service.captureYMSnapshot(console);
    snapshots.ymCaptured = true;
  }
  if (wanted() && d.stepInfo) {
    DebuggerStepInfo& s = snapshots.debuggerStepInfo;
    s.frame = console.frameCount;
    s.masterClock = console.masterClock;
    s.cycles = console.m68k.totalCycles;
    // Master clock ticks for each 68000 and each Z80 clock.
    s.m68kDivider = 7;
    s.z80Divider = 15;
    s.fineCheckpointCount = rewind.fine.size();
    // The record is reused between captures, so the frames of a rewind buffer that has since been
    // emptied must be cleared.
    s.oldestFrame.reset();
    s.newestFrame.reset();
    if (!rewind.fine.empty()) {
      s.oldestFrame = rewind.fine.front().frame;
      s.newestFrame = rewind.fine.back().frame;
    }
    // There must be a checkpoint older than the current frame: with the oldest at frame 100, frame
    // 101 can step back and frame 100 cannot. The optional is tested before it is read.
    s.canStepBack = s.oldestFrame && console.frameCount > *s.oldestFrame;
    s.canStepBackInstruction = false;
  }
}

// Returns a reference into the console that changes as the console runs, so a caller that keeps
// the state must copy it, as captureCPUSnapshot does.
const zudarodi::M68KState& shownM68KState(const Genesis& console) {
  const zudarodi::M68KResumeBus* transcript = console.m68k.resumeState();
  if (transcript && transcript->suspended) return transcript->checkpoint.state;
  return console.m68k;
}

// Takes two views of the program counter. `registers.pc` is the address of the instruction being
// shown, where the listing starts by default, while `executionPc` is the CPU's own counter, which
// may already be further on when an instruction is suspended. Addresses are cut to the 68000's 24
// bits, so $FF000200 is listed as $000200.
M68KDebugSnapshot DebuggerService::captureCPUSnapshot(const Genesis& console, int32_t lineCount,
                                                      std::optional<uint32_t> start) const {
  M68KDebugSnapshot s;
  const zudarodi::M68K& cpu = console.m68k;
  s.registers = shownM68KState(console);
  s.cycles = cpu.totalCycles;
  s.masterClock = console.masterClock;
  s.paused = console.paused;
  s.stop = stop;
  s.lines =
      M68KDisassembler::disassembleRange(start.value_or(s.registers.pc) & 0xFFFFFF, lineCount, console.bus);
  for (M68KDisassemblyLine& line : s.lines) {
    // A line gets a label only if a symbol sits exactly on its address. A branch target may lie
    // inside a routine, so the nearest symbol within $FFFF is accepted for it.
    if (SymbolLookupResult r = symbols.lookupExact(line.address); r.found) line.label = r.label;
    if (!line.hasTarget) continue;
    if (SymbolLookupResult r = symbols.lookupNearest(line.target, 0xFFFF); r.found)
      line.targetLabel = r.label;
  }
  s.executeBreakpoints = breakpoints.executeBreakpoints;
  s.expressionBreakpoints = breakpoints.expressionBreakpoints;
  s.rasterBreakpoints = breakpoints.rasterBreakpoints;
  s.memoryBreakpoints = breakpoints.memoryBreakpoints;
  const zudarodi::M68KPrefetchState& p = cpu.prefetch;
  s.executionPc = cpu.pc & 0xFFFFFF;
  s.prefetchPc = p.windowAddress & 0xFFFFFF;
  s.prefetchNext = p.fetchAddress & 0xFFFFFF;
  s.prefetchValid = p.valid;
  s.prefetchWords[0] = p.head[0];
  s.prefetchWords[1] = p.head[1];
  s.prefetchHazards = cpu.prefetchHazardLog.snapshot();
  return s;
}

// Without a board the snapshot is returned in its default state. Code is read through the sub
// CPU's own address space, and neither labels nor breakpoints are filled in, since those belong to
// the main 68000.
M68KDebugSnapshot DebuggerService::captureMcdSubCpuSnapshot(const Genesis& console, int32_t lineCount,
                                                            std::optional<uint32_t> start) const {
  M68KDebugSnapshot s;
  const MegaCdHardware* board = console.megaCd;
  if (!board) return s;
  const zudarodi::M68K& cpu = board->sub;
  s.registers = cpu;
  s.cycles = cpu.totalCycles;
  s.paused = console.paused;
  s.lines = M68KDisassembler::disassembleRange(start.value_or(cpu.pc) & 0xFFFFFF, lineCount,
                                               [board](uint32_t a) { return board->subPeek16(a); });
  s.executionPc = cpu.pc;
  return s;
}

Z80DebugSnapshot DebuggerService::captureZ80Snapshot(const Genesis& console, int32_t lineCount) const {
  Z80DebugSnapshot s;
  const Bus& bus = console.bus;
  s.state = console.z80;
  s.bank = bus.z80BankRegister & 0x1FF;
  // Each bank is a 32 KiB window on the 68000's bus: bank $1FF starts at $FF8000. The listing's
  // address mapping below adds the low 15 bits of the Z80 address, so $8004 in that bank is
  // $FF8004.
  s.bankBase = s.bank << 15;
  // The bank register is read at each call: the listing shows the window as it is now.
  s.lines = Z80Disassembler::disassembleRange(
      s.state.pc, lineCount, [&bus](uint16_t a) { return bus.debugPeekZ80(a); },
      [&bus](uint16_t a) { return ((uint32_t(bus.z80BankRegister) << 15) & 0xFFFFFF) | (a & 0x7FFFu); });
  return s;
}

YMDebugSnapshot DebuggerService::captureYMSnapshot(Genesis& console) const {
  // The chip may be behind the console; without this the busy state and the times below would be
  // those of an earlier moment.
  console.flushDeferredYM();
  const YM2612& ym = console.ym2612;
  YMDebugSnapshot s;
  s.busy = ym.busyBit;
  // A busy chip is shown with at least 6 cycles left: a counter of 2 gives 6, one of 20 gives 20,
  // and an idle chip gives 0.
  s.busyCycles = ym.busyBit ? std::max(ym.busyCounter, 6) : 0;
  s.polledSinceWrite = ym.statusPolled;
  if (ym.stabilizationWindowActive && ym.accessTime >= ym.stabilizationWindowStart) {
    // The times are divided by 7 to give cycles. The window counts as active below 192 of them, so
    // a difference of 1343 gives 191 and is active, while 1344 gives 192 and is not.
    s.cyclesSinceResetLift = int32_t((ym.accessTime - ym.stabilizationWindowStart) / 7);
    s.stabilizationActive = s.cyclesSinceResetLift < 192;
  }
  s.faults = ym.faultLog.snapshot();
  return s;
}

// Gathers raw pointers and reader functions for each memory and lets the view pick by region. They
// refer to the console and this service, so `sources` must not be kept beyond the call.
MemoryDebugSnapshot DebuggerService::captureMemorySnapshot(const Genesis& console, MemoryDebugRegion region,
                                                           uint32_t address, int32_t rows,
                                                           int32_t bytesPerRow) const {
  const Bus& bus = console.bus;
  const VDP& vdp = *console.vdp;
  MemoryDebugView::Sources sources;
  sources.read68k = [&bus](uint32_t a) { return bus.debugPeek8(a); };
  // A bare pointer carries no length, so work RAM is offered only when the full 64 KiB is there.
  if (bus.workRam.size() >= 65536) sources.mainRam = bus.workRam.data();
  sources.z80Ram = bus.z80Ram;
  sources.vram = vdp.vram;
  sources.cram = vdp.cram;
  sources.vsram = vdp.vsram;
  // Code/data flags and labels belong to the 68000's address space only.
  sources.cdlFlags = [this](MemoryDebugRegion r, uint32_t a) -> uint8_t {
    return r == MemoryDebugRegion::M68KBus ? codeDataLog.flagsAt(a) : 0;
  };
  sources.symbolLabel = [this](MemoryDebugRegion r, uint32_t a) -> std::string {
    if (r != MemoryDebugRegion::M68KBus) return {};
    if (SymbolLookupResult e = symbols.lookupExact(a); e.found) return e.label;
    if (SymbolLookupResult n = symbols.lookupNearest(a, 0xFFFF); n.found) return n.label;
    return {};
  };
  return MemoryDebugView::capture(sources, region, address, rows, bytesPerRow);
}

std::vector<MemorySnapshotTypedValue> DebuggerService::captureRamWatchValues(
    const Genesis& console, const std::vector<DebuggerRamWatchEntry>& watches) const {
  std::vector<MemorySnapshotTypedValue> values;
  values.reserve(watches.size());
  for (const DebuggerRamWatchEntry& w : watches) {
    // A disabled watch still gets a placeholder, which keeps value i in step with watch i.
    if (!w.enabled) {
      values.push_back({1, 0});
      continue;
    }
    // Captures one row just as wide as the watched type, so a four-byte type reads four bytes from
    // its address, and decodes the value from that row.
    const MemoryDebugSnapshot one =
        captureMemorySnapshot(console, w.region, w.address, 1, int32_t(debuggerRamWatchTypeWidth(w.type)));
    values.push_back(readTypedValueFromSnapshot(one, w.region, w.address, w.type));
  }
  return values;
}
