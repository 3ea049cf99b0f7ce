// The screenshot tour's debugger steps: the workspace and tab each step
// shows and, for captures only, a fixed machine picture in every snapshot
// the panels read, decoded through the same VDP tools a live capture uses.
#include <cstdint>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "tours/screenshot_tour.h"

namespace {

// Turns sizes into addresses: the first line keeps its own and every later one starts where its
// predecessor ends. Call it after the last change to a sizeBytes, or the listing overlaps. Lists
// of zero or one line stay as they are.
void recomputeAddresses(std::vector<M68KDisassemblyLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i)
    lines[i].address = lines[i - 1].address + uint32_t(lines[i - 1].sizeBytes);
}

// Starts as 24 two-byte NOPs from 0x200, then has three rows patched and its addresses rebuilt.
// The six-byte MOVE at 0x202 pushes row 2 to 0x208 and the last row from 0x22E to 0x232, so the
// breakpoint at 0x240 lies past the listing while the one at 0x200 sits on its first row.
M68KDebugSnapshot mainCpuFixture() {
  M68KDebugSnapshot s;
  for (uint32_t n = 0; n < 8; ++n) {
    s.registers.d[n] = (n + 1) * 0x01020304u;
    s.registers.a[n] = 0x00FF0000u + 0x20u * n;
  }
  s.registers.pc = 0x000200;
  s.registers.sr = 0x2700;
  s.cycles = 45678;
  s.masterClock = 319746;
  s.paused = true;
  for (uint32_t k = 0; k < 24; ++k) {
    M68KDisassemblyLine line;
    line.address = 0x200 + 2 * k;
    line.words = {0x4E71};
    line.text = "NOP";
    line.sizeBytes = 2;
    s.lines.push_back(std::move(line));
  }
  // The reference stays valid because no line is added after this point; a push_back further down
  // could reallocate the vector under it.
  M68KDisassemblyLine& move = s.lines[1];
  move.text = "MOVE.L #$12345678,D0";
  // The opcode word is followed by the immediate, high half first: three words, hence the six
  // bytes set below.
  move.words = {0x203C, 0x1234, 0x5678};
  move.sizeBytes = 6;
  move.label = "EntryPoint_With_A_Long_Symbol_Name_Outside_The_Address_Column";
  move.targetLabel = "SyntheticTarget";
  // An undecoded row: its words go but its size stays 2, so the next row still moves on, to 0x20A.
  s.lines[2].text = "???";
  s.lines[2].words.clear();
  s.lines.back().label = move.label;
  s.lines.back().targetLabel = "SyntheticLastRowTarget";
  recomputeAddresses(s.lines);
  s.executeBreakpoints = {{0x000200, true}, {0x000240, false}};
  return s;
}

// The values have to agree with one another and with the other fixtures: the DMA event and the
// writes carry the main CPU's masterClock, 319746, and the first write its pc, 0x200.
VDPDebugStatusSnapshot vdpStatusFixture() {
  VDPDebugStatusSnapshot v;
  v.scanline = 128;
  v.activeWidth = 320;
  v.activeHeight = 224;
  v.activeLineOffset = 0;
  v.linesPerFrame = 262;
  v.videoStandard = 0;
  v.displayEnabled = true;
  v.registers[1] = 0x74;
  // Register 2 holds the plane A base in units of 0x400, so 0x30 gives 0xC000, the address used by
  // the FIFO entry, the writes and the plane window staged later.
  v.registers[2] = 0x30;
  v.registers[12] = 0x01;
  v.fifoCapacity = 4;
  v.fifoOccupied = 1;
  v.fifoFull = false;
  v.fifoCount = 1;
  v.fifoEntries[0].value = 0x1234;
  v.fifoEntries[0].vdpAddress = 0xC000;
  v.fifoEntries[0].storageAddress = 0xC000;
  v.fifoEntries[0].code = 1;
  v.h40 = true;
  v.cramEvents = {{128, 64, 3, 0xEEE, 0xFFFFFF, 42, 319747}};
  v.dmaEvents = {{223, 224, 16, 167, 256, 42, 319746}};
  VDPDebugMemoryWriteEvent write;
  write.region = MemoryDebugRegion::VRAM;
  write.address = 0xC000;
  write.byteCount = 2;
  write.value = 0x2000;
  write.pc = 0x000200;
  write.queuedLine = 126;
  write.commitLine = 128;
  write.commitMclk = 319746;
  write.origin = VDPDebugMemoryWriteOrigin(0);
  write.hasPc = true;
  v.recentWrites.push_back(write);
  // push_back copied the first write, so the same object is reused for a DMA one. It keeps the
  // region, address, value and lines; pc also still holds 0x200, and hasPc alone marks it as
  // absent.
  write.origin = VDPDebugMemoryWriteOrigin(3);
  write.hasPc = false;
  write.dmaSource = 0x4000;
  write.hasDmaSource = true;
  v.recentWrites.push_back(write);
  v.messages = {{"Capture fixture: VDP event stream", false}};
  return v;
}

// Built like the 68000 listing, with one-byte NOPs from 0x0100. The three-byte jump at 0x0101
// moves row 2 to 0x0104 and the last row to 0x0119.
Z80DebugSnapshot z80Fixture() {
  Z80DebugSnapshot z;
  z.state.a = 0x42;
  z.state.sp = 0x1FF0;
  z.state.pc = 0x0100;
  for (uint16_t k = 0; k < 24; ++k) {
    Z80DisassemblyLine line;
    line.address = uint16_t(0x0100 + k);
    line.bytes = {0x00};
    line.text = "NOP";
    line.sizeBytes = 1;
    z.lines.push_back(std::move(line));
  }
  Z80DisassemblyLine& jump = z.lines[1];
  jump.text = "JP $1234";
  // The Z80 stores the target low byte first, so 0x1234 follows the opcode as 0x34, 0x12.
  jump.bytes = {0xC3, 0x34, 0x12};
  jump.sizeBytes = 3;
  jump.operandAddress = 0x1234;
  jump.operandHas68kAddress = true;
  jump.operand68kAddress = 0xFF1234;
  z.lines[3].text = "???";
  z.lines[3].bytes.clear();
  for (size_t i = 1; i < z.lines.size(); ++i)
    z.lines[i].address = uint16_t(z.lines[i - 1].address + z.lines[i - 1].sizeBytes);
  return z;
}

MemoryDebugSnapshot memoryFixture() {
  MemoryDebugSnapshot m;
  m.region = MemoryDebugRegion::M68KBus;
  m.startAddress = 0xFF0000;
  m.bytesPerRow = 16;
  for (uint32_t r = 0; r < 48; ++r) {
    MemoryDebugRow row;
    row.address = 0xFF0000 + 16 * r;
    // Gives the byte the low eight bits of its own address: row 1 runs from 0x10 to 0x1F, and row
    // 16 starts again at 0x00. The OR acts as an addition because r * 16 has a zero low digit.
    for (uint32_t i = 0; i < 16; ++i) row.bytes.push_back(uint8_t(((r * 16) % 256) | i));
    // Fixed text of exactly 16 characters, one for each byte in the row; it is not derived from
    // the bytes.
    row.ascii = "CAPTURE FIXTURE ";
    m.rows.push_back(std::move(row));
  }
  return m;
}

McdBoardDebugState mcdFixture() {
  McdBoardDebugState s;
  s.subRunning = true;
  // Must match the sub CPU's pc, which the step staging sets to the same 0x006000.
  s.subPc = 0x006000;
  for (uint16_t i = 0; i < 8; ++i) {
    s.commandWords[i] = uint16_t(0x0100 + i);
    s.statusWords[i] = uint16_t(0x0200 + i);
    s.pcmChannels[i].env = uint8_t(128 + i);
    s.pcmChannels[i].fd = uint16_t(2048 + 100 * i);
  }
  s.ledBits = 3;
  s.headTrack = 1;
  s.dataByteCount = 2047;
  s.hDotSize = 320;
  s.vDotSize = 224;
  s.disc.discPresent = true;
  s.disc.trackCount = 2;
  s.disc.leadOutLba = 30000;
  s.disc.tracks[0] = {0, true};
  s.disc.tracks[1] = {12300, false};
  s.ramCartInstalled = true;
  s.ramCartSize = 0x20000;
  s.ramCartWritable = true;
  s.ramCartDirty = false;
  return s;
}

}  // namespace

// Fills the 64 KiB as 16384 groups of four bytes. Groups 0 and 1 are 00 11 22 33 and 44 55 66 77,
// so the pixels step through the colours; k / 8 grows by one per 32-byte pattern and shifts the
// values from one pattern to the next.
std::vector<uint8_t> ScreenshotTour::tourFixtureVram() {
  std::vector<uint8_t> vram(65536);
  for (uint32_t k = 0; k < 16384; ++k)
    for (uint32_t j = 0; j < 4; ++j) vram[4 * k + j] = uint8_t((68 * k + k / 8 + 17 * j) % 256);
  return vram;
}

// The keyboard and lifecycle tours win over the capture flags: with either set the answer is
// false, even while autoAdvance or dumpActive is on.
bool ScreenshotTour::guiTourFixturesWanted() const {
  const GuiTour::Config& c = ui.guiTour;
  return !c.keyboardTour && !c.lifecycleTour && (c.autoAdvance || c.dumpActive);
}

void ScreenshotTour::stageGuiTourDebuggerStep(int step) {
  GuiTour::Config& c = ui.guiTour;
  // 1-3. The common part: a sample session under a hidden menu.
  stageGuiTourSampleSession();
  ui.menuVisible = false;
  ui.debuggerVisible = true;
  ui.debuggerDetached = false;
  // True for the steps that show the sub CPU (107, 116, 119) or the eight Mega-CD tabs (130 to
  // 137). Assigned on every step, so it does not linger from an earlier one; a new step of that
  // kind must be added here too.
  ui.mcdPresent = step == 107 || step == 116 || step == 119 || (step >= 130 && step <= 137);
  // The panel's view and the snapshots it reads are the debugger's: a tour
  // without them (a test's bare interface) stages the rest.
  DebuggerPanel* panel = DebuggerPanel::find(ui);
  if (!panel) return;
  // Copied out before the reset below, which would otherwise lose the chosen layers along with the
  // tabs.
  const VDPDebugRenderConfig layers = panel->debuggerWorkspace.layers;
  panel->debuggerWorkspace = DebuggerWorkspaceViewState{};
  panel->debuggerWorkspace.codeDetailsTab = 0;
  panel->debuggerWorkspace.layers = layers;
  // This flag lives in the registers pane, not in the workspace state, so the reset above does not
  // reach it.
  panel->pane<CpuRegistersPane>().view.cpuViewSub = false;
  // 4. The step's workspace, pane and tabs.
  DebuggerWorkspaceViewState& w = panel->debuggerWorkspace;
  auto focus = [&](int pane) { w.paneFocus = DebuggerPaneFocus(pane); };
  if (step <= 104) {
    w.mode = 0;
    if (step == 101) focus(2);
    if (step >= 102) {
      focus(3);
      w.visualDetailsTab = step - 102;
    }
  } else if (step <= 112 || step == 143) {
    // Step 143 is named in the condition because it lies above the range; without that it would
    // fall to the last branch and ask for Mega-CD tab 13.
    w.mode = 1;
    if (step <= 107 || step == 143) focus(1);
    if (step == 106 || step == 107) w.codeDisassemblyTab = step - 105;
    if (step == 108) focus(2);
    if (step >= 109 && step <= 112) {
      focus(3);
      w.codeDetailsTab = step - 109;
    }
  } else {
    w.mode = 2;
    if (step <= 114) {
      w.allToolsTab = 0;
      if (step == 114) c.stepScrollFraction = 1.0f;
    } else if (step <= 122) {
      w.allToolsTab = 1;
      // Steps 115 and 116 give tab 0, 117 to 119 tab 1, and 120 to 122 tabs 2 to 4.
      w.allToolsCpuTab = step <= 116 ? 0 : step <= 119 ? 1 : step - 118;
      panel->pane<CpuRegistersPane>().view.cpuViewSub = step == 116;
      w.allToolsDisassemblyTab = step == 118 ? 1 : step == 119 ? 2 : 0;
    } else if (step == 123) {
      w.allToolsTab = 2;
    } else if (step <= 126) {
      w.allToolsTab = 3;
      panel->pane<VramViewerPane>().view.vramViewerTab = step - 124;
    } else if (step <= 128) {
      w.allToolsTab = 4;
      if (step == 128) c.stepScrollFraction = 1.0f;
    } else if (step == 129) {
      w.allToolsTab = 5;
    } else {
      w.allToolsTab = 6;
      c.guiTourMcdTab = step - 130;
    }
  }
  // 5.
  panel->guiTourSubTabRequest = panel->guiTourFocusRequest =
      panel->pane<VramViewerPane>().view.vramViewerTabRequest = true;
  panel->viewState.allToolsTabRequest = 1;
  // 6. Only a capture gets the fixtures; the tours that drive the interface
  // see the live console.
  if (!guiTourFixturesWanted() || !debuggerSnapshots) return;
  // 7.
  DebuggerSnapshots& snaps = *debuggerSnapshots;
  const M68KDebugSnapshot main = mainCpuFixture();
  storeM68KDebugSnapshot(snaps, main);
  snaps.m68kSnapshotValid = true;
  snaps.vdpStatusSnapshot = vdpStatusFixture();
  PixelSelectionView& pixel = panel->pane<PreviewPane>().view;
  // Cleared first on every captured step, so the pixel selected for step 101 does not show up in
  // later ones.
  pixel.selectedPixelValid = false;
  pixel.selectedDisplayX = pixel.selectedDisplayY = 0;
  pixel.selectedFrameX = pixel.selectedFrameY = -1;
  snaps.selectedPixelProvenance = VDPDebugPixelProvenance{};
  snaps.selectedPixelWriters = VDPDebugWriterTrace{};
  if (step == 101) {
    pixel.selectedPixelValid = true;
    snaps.selectedPixelProvenance.valid = 1;
    snaps.selectedPixelProvenance.activeWidth = 320;
    snaps.selectedPixelProvenance.activeHeight = 224;
    snaps.selectedPixelWriters.valid = true;
  }
  snaps.subM68kSnapshot = main;
  snaps.subM68kSnapshot.registers.pc = 0x006000;
  // Moves the copied listing from 0x200 to 0x6000, so that its first row matches the pc set above.
  for (M68KDisassemblyLine& line : snaps.subM68kSnapshot.lines) line.address += 0x5E00;
  if (step == 119) snaps.subM68kSnapshot.lines.clear();
  snaps.z80Snapshot = z80Fixture();
  panel->pane<MemoryPane>().view.memoryRows = 16;
  snaps.memorySnapshot = memoryFixture();
  const std::vector<uint8_t> vram = tourFixtureVram();
  uint16_t cram[64];
  for (int i = 0; i < 32; ++i) {
    // Packs three-bit red, green and blue at bits 1, 5 and 9. Red changes with every entry, green
    // every second and blue every fourth: entry 13 has 5, 6 and 3, which makes 0x6CA. The second
    // half repeats the first.
    cram[i] = uint16_t((i % 8) << 1 | ((i / 2) % 8) << 5 | ((i / 4) % 8) << 9);
    cram[32 + i] = cram[i];
  }
  VDPDebugAssetsSnapshot& a = snaps.vdpAssetsSnapshot;
  a.palette = VDPDebugTools::capturePalette(cram);
  // Sized for 64 pixels per pattern before the loop copies into it; pattern n then fills positions
  // 64n to 64n + 63.
  a.patternPixels.assign(size_t(kVDPDebugPatternCount) * 64, 0);
  for (int n = 0; n < kVDPDebugPatternCount; ++n) {
    const VDPDebugPatternPixels p = VDPDebugTools::decodePatternAt(vram.data(), n, uint32_t(n) * 32, false);
    std::copy(std::begin(p.pixels), std::end(p.pixels), a.patternPixels.begin() + ptrdiff_t(n) * 64);
  }
  a.selectedPattern = VDPDebugTools::decodePatternAt(vram.data(), 0, 0, false);
  a.sprites.clear();
  for (uint32_t m = 0; m < 80; ++m) {
    VDPDebugSpriteEntry e;
    e.index = m;
    e.address = 0xF000 + 8 * m;
    // Raw sprite coordinates carry the hardware's offset of 128, the plain ones below do not.
    // Sprite 30 gets y 106 and x 190, so raw 234 and 318. The remainders keep the positions within
    // 320 by 224.
    e.rawY = uint16_t((11 * m) % 224 + 128);
    e.rawX = uint16_t((17 * m) % 320 + 128);
    e.y = int16_t((11 * m) % 224);
    e.x = int16_t((17 * m) % 320);
    e.widthCells = e.heightCells = 1;
    a.sprites.push_back(e);
  }
  a.planeWindow = VDPDebugTools::decodePlaneMapWindow(vram.data(), VDPDebugPlaneKind::PlaneA, 0xC000, false,
                                                      64, 32, 0, 0, 16, 12);
  snaps.busArbitrationSnapshot = BusArbitrationInfo{};
  snaps.busArbitrationSnapshot.currentMclk = 319746;
  snaps.busArbitrationSnapshot.busAckDelayMclk = 0;
  snaps.busArbitrationSnapshot.bankAccessCount = 32;
  snaps.busArbitrationSnapshot.waitStateEvents = {{WaitStateEventKind(0), 2, 1, 319720}};
  snaps.ymSnapshot = YMDebugSnapshot{};
  snaps.ymSnapshot.cyclesSinceResetLift = 1024;
  snaps.ymSnapshot.faults = {{YMAccessFaultKind::BusyNoPoll, 0x028, 0xF0, 0, 319720, 1024, 12}};
  snaps.mcdDebugState = mcdFixture();
  snaps.busArbitrationCaptured = snaps.ymCaptured = true;
  snaps.mcdCapture = McdDebugCapture::Board;
  // Reached only once all the snapshots are filled; the early returns above leave the flag as it
  // was.
  c.ownsDebuggerSnapshot = true;
}
