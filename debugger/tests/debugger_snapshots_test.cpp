// What the debugger copies for its panels: which snapshots each layout
// needs, and the captures on the real shell running the counting loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "addons/mcd/mcd_board.h"
#include "debugger/tests/debugger_test_support.h"
#include "state/rewind_manager.h"

namespace {

using namespace debugger_test;

// Each row feeds debuggerSnapshotDemand one workspace layout and five conditions, then compares
// the whole demand it returns. A snapshot requested without need fails a row just as a missing one
// does, so a change to a layout's panes has to be matched here.
TEST(DebuggerSnapshots, TheLayoutDecidesWhatIsCaptured) {
  struct Case {
    const char* name;
    DebuggerWorkspaceViewState w;
    // Passed on in this order as the arguments after the layout; the rows are positional, so
    // swapping two of these would silently change what each row tests.
    bool pixel, hex, watches, mcd, sub;
    DebuggerSnapshotDemand want;
  };
  // Starts from a default view state, so a row spells out only the fields that differ. The rows
  // with an empty edit therefore also pin the defaults: the Code row gets its 24 main CPU lines
  // and its memory view without choosing a tab.
  const auto layout = [](int mode, auto&& edit) {
    DebuggerWorkspaceViewState w;
    w.mode = mode;
    edit(w);
    return w;
  };
  // Fields the edit leaves alone keep their default and are compared too.
  const auto demand = [](auto&& edit) {
    DebuggerSnapshotDemand d;
    edit(d);
    return d;
  };
  using F = DebuggerPaneFocus;
  // Some rows come in pairs that differ in one condition. With codeDisassemblyTab 2 and the
  // details closed, mcd false falls back to m68kLines = 24, while mcd true gives subLines = 24 and
  // subCpu. In the first of the two, sub is true as well but adds nothing without the Mega CD.
  const Case cases[] = {
      {"Visual wide with a pixel: status and trace, no listing", layout(0, [](auto&) {}), true, false, true,
       false, false, demand([](auto& d) { d.vdpStatus = d.pixelTrace = true; })},
      {"Visual narrow on the preview tab: no trace", layout(0, [](auto& w) { w.compactLayout = true; }), true,
       false, false, false, false, demand([](auto& d) { d.vdpStatus = true; })},
      {"Visual with the details focused: no trace", layout(0, [](auto& w) { w.paneFocus = F::Details; }),
       true, false, false, false, false, demand([](auto& d) { d.vdpStatus = true; })},
      {"Code with the details focused on YM: the YM only",
       layout(1, [](auto& w) { w.paneFocus = F::Details, w.codeDetailsTab = 3; }), false, false, true, false,
       false, demand([](auto& d) { d.ym = true; })},
      {"Code wide: listing, watches and memory", layout(1, [](auto&) {}), false, false, true, false, false,
       demand([](auto& d) { d.m68kLines = 24, d.ramWatches = d.memory = true; })},
      {"Code on Sub without a Mega-CD: the main listing",
       layout(1, [](auto& w) { w.codeDisassemblyTab = 2, w.codeDetailsOpen = false; }), false, false, false,
       false, true, demand([](auto& d) { d.m68kLines = 24; })},
      {"Code on Sub with a Mega-CD and the sub CPU panel",
       layout(1, [](auto& w) { w.codeDisassemblyTab = 2, w.codeDetailsOpen = false; }), false, false, false,
       true, true, demand([](auto& d) { d.subLines = 24, d.subCpu = true; })},
      {"Code narrow on the listing: no secondary pane",
       layout(1, [](auto& w) { w.compactLayout = true, w.codeDisassemblyTab = 1, w.codeDetailsTab = 2; }),
       false, false, true, true, true, demand([](auto& d) { d.z80Lines = 12, d.busArbitration = true; })},
      {"All Tools VRAM on Hex: memory and assets", layout(2, [](auto& w) { w.allToolsTab = 3; }), true, true,
       true, false, false, demand([](auto& d) { d.memory = d.vdpAssets = true; })},
      {"All Tools sprites", layout(2, [](auto& w) { w.allToolsTab = 5; }), false, false, false, false, false,
       demand([](auto& d) { d.vdpStatus = d.sprites = true; })},
      {"All Tools CPU disassembly on Z80",
       layout(2, [](auto& w) { w.allToolsTab = 1, w.allToolsCpuTab = 1, w.allToolsDisassemblyTab = 1; }),
       false, false, false, true, true, demand([](auto& d) { d.z80Lines = 12; })},
      {"All Tools CPU registers of the sub CPU", layout(2, [](auto& w) { w.allToolsTab = 1; }), false, false,
       false, true, true, demand([](auto& d) { d.subCpu = true; })},
      {"All Tools Mega CD", layout(2, [](auto& w) { w.allToolsTab = 6; }), false, false, false, true, false,
       demand([](auto& d) { d.mcdBoard = true; })},
      {"an unknown mode", layout(7, [](auto&) {}), true, true, true, true, true, DebuggerSnapshotDemand{}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT rather than ASSERT below lets the remaining rows
    // run after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debuggerSnapshotDemand(c.w, c.pixel, c.hex, c.watches, c.mcd, c.sub), c.want);
  }
}

// Two rules of syncSnapshots: a snapshot that the layout stops asking for stays as it was rather
// than being cleared, and a sync does nothing at all while the tour owns the snapshots or the
// debugger is hidden.
TEST(DebuggerSnapshots, AHiddenPaneKeepsItsLastSnapshotAndNothingSyncsWhileHiddenOrStaged) {
  DebuggerShell s;
  AppUI& ui = *s.app.ui;
  DebuggerPanel& panel = s.app.debugger->panel;
  DebuggerSnapshots& snaps = s.app.debugger->snapshots;
  s.send(s.action(108, 0, 0, "", "", true));
  // Deliberately not VRAM, so a VRAM region in the snapshot can only come from the Hex view. The
  // address below still applies to that view: its first row starts at 0x1000, where 0xAB is
  // planted.
  panel.pane<MemoryPane>().view.memoryRegion = MemoryDebugRegion::M68KRam;
  panel.pane<MemoryPane>().view.memoryAddress = 0x1000;
  panel.debuggerWorkspace.mode = 2;
  panel.debuggerWorkspace.allToolsTab = 3;
  panel.pane<VramViewerPane>().view.vramViewerTab = 1;
  s.console.vdp->vram[0x1000] = 0xAB;
  s.debugger.syncSnapshots();
  // The VRAM tool's Hex view reads VRAM whatever the memory panel shows.
  EXPECT_EQ(snaps.memorySnapshot.region, MemoryDebugRegion::VRAM);
  // An ASSERT, because the next line indexes the first row.
  ASSERT_FALSE(snaps.memorySnapshot.rows.empty());
  EXPECT_EQ(snaps.memorySnapshot.rows[0].bytes[0], 0xAB);
  // Off the Hex view the demand no longer includes memory. A fresh capture would follow the memory
  // panel and report M68KRam, so a region still reading VRAM shows that the old copy was kept.
  panel.pane<VramViewerPane>().view.vramViewerTab = 0;
  s.debugger.syncSnapshots();
  EXPECT_EQ(snaps.memorySnapshot.region, MemoryDebugRegion::VRAM);
  // Staged by the tour, or hidden: nothing is touched.
  snaps.m68kSnapshotValid = false;
  // The valid flag was cleared by hand just above, which makes it a probe: a sync that did its
  // work would set it again, as the end of the test shows.
  ui.guiTour.ownsDebuggerSnapshot = true;
  s.debugger.syncSnapshots();
  EXPECT_FALSE(snaps.m68kSnapshotValid);
  // Released before hiding, so that the next check depends on visibility alone.
  ui.guiTour.ownsDebuggerSnapshot = false;
  s.show(false);
  s.debugger.syncSnapshots();
  EXPECT_FALSE(snaps.m68kSnapshotValid);
  s.show(true);
  s.debugger.syncSnapshots();
  EXPECT_TRUE(snaps.m68kSnapshotValid);
}

// The marks compare the paused machine with the copy taken before it moved, not simply with the
// previous capture.
TEST(DebuggerSnapshots, RegistersAreMarkedOnlyAfterThePausedMachineMoved) {
  DebuggerShell s;
  DebuggerSnapshots& snaps = s.app.debugger->snapshots;
  const auto marked = [&](int i) { return bool(snaps.m68kRegisterChanged[size_t(i)]); };
  // Indexes into m68kRegisterChanged: D0 comes first and PC sits at 16.
  constexpr int kD0 = 0, kPc = 16;
  // Action 108 sets the pause by its last argument, and 109 steps one instruction. Pausing alone
  // moves nothing, so PC starts unmarked.
  s.send(s.action(108, 0, 0, "", "", true));
  EXPECT_FALSE(marked(kPc));
  s.send(s.action(109));  // MOVEQ #0,D0: D0 was 0 already
  EXPECT_TRUE(marked(kPc));
  EXPECT_FALSE(marked(kD0));
  s.send(s.action(109));  // ADDQ.L #1,D0
  EXPECT_TRUE(marked(kD0) && marked(kPc));
  // The same paused state again: the marks stay.
  s.debugger.syncSnapshots();
  // Two syncs in a row, since comparing with the latest capture would find equal registers and
  // wipe the marks.
  s.debugger.syncSnapshots();
  EXPECT_TRUE(marked(kD0) && marked(kPc));
  // Running: nothing is marked; paused again, compared with the running copy.
  s.send(s.action(108, 0, 0, "", "", false));
  EXPECT_FALSE(marked(kD0) || marked(kPc));
  // The counting loop changes D0 during this frame, so the next pause finds it different from the
  // copy taken on resuming.
  runEmulatedFrame(s.app.frameScene());
  s.send(s.action(108, 0, 0, "", "", true));
  EXPECT_TRUE(marked(kD0));
}

TEST(DebuggerSnapshots, WatchesListingAndStepInformation) {
  DebuggerShell s;
  DebuggerPanel& panel = s.app.debugger->panel;
  DebuggerSnapshots& snaps = s.app.debugger->snapshots;
  s.send(s.action(108, 0, 0, "", "", true));
  // The signed 16-bit watch at 0xFFFF wraps to the start of work RAM: high byte 0x12 from 0xFFFF,
  // low byte 0x34 from 0x0000, giving 0x1234.
  s.console.bus.workRam[0xFFFF] = 0x12;
  s.console.bus.workRam[0x0000] = 0x34;
  panel.pane<RamWatchesPane>().view.ramWatches = {
      {MemoryDebugRegion::M68KRam, 0xFFFF, DebuggerRamWatchType::S16, true, "across the end"},
      {MemoryDebugRegion::M68KRam, 0, DebuggerRamWatchType::U8, false, "off"}};
  panel.debuggerWorkspace.mode = 1;
  panel.debuggerWorkspace.codeDisassemblyTab = 0;
  // Added before the sync because labels are stored in the captured lines.
  s.debugger.service.symbols.append(kAddq, "loop");
  s.debugger.service.symbols.finalize();
  s.debugger.syncSnapshots();
  ASSERT_EQ(snaps.ramWatchValues.size(), 2u);
  EXPECT_EQ(snaps.ramWatchValues[0].notCaptured, 0u);
  EXPECT_EQ(snaps.ramWatchValues[0].value, 0x1234u);
  // A disabled watch keeps its slot, flagged as not captured, so values and watches share the same
  // indexes.
  EXPECT_EQ(snaps.ramWatchValues[1].notCaptured, 1u);
  const std::vector<M68KDisassemblyLine>& lines = snaps.m68kSnapshot.lines;
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].address, kMoveq);
  EXPECT_EQ(lines[1].address, kAddq);
  EXPECT_EQ(lines[1].label, "loop");
  // Found by address, so the check does not depend on how many lines precede the branch. Its
  // target is kAddq, hence the label "loop".
  const auto bne = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.address == kBne; });
  ASSERT_NE(bne, lines.end());
  EXPECT_EQ(bne->targetLabel, "loop");
  // One checkpoint, at the current frame: nothing to step back to.
  s.app.rewind.manager()->fine.clear();
  RewindCheckpoint only;
  only.frame = s.console.frameCount;
  s.app.rewind.manager()->fine.push_back(only);
  s.debugger.syncSnapshots();
  EXPECT_EQ(snaps.debuggerStepInfo.frame, s.console.frameCount);
  EXPECT_EQ(snaps.debuggerStepInfo.fineCheckpointCount, 1u);
  EXPECT_FALSE(snaps.debuggerStepInfo.canStepBack);
  // Stepping back needs a checkpoint older than the current frame; moving the only one back by a
  // frame is enough.
  s.app.rewind.manager()->fine.front().frame = s.console.frameCount - 1;
  s.debugger.syncSnapshots();
  EXPECT_TRUE(snaps.debuggerStepInfo.canStepBack);
}

TEST(DebuggerSnapshots, TheCodeLogMarksTheLoopsInstructionWords) {
  DebuggerShell s;
  runEmulatedFrame(s.app.frameScene());
  const MemoryCDLMap& cdl = s.debugger.service.codeDataLog;
  // The loop and the word after BNE, which the 68000 prefetches.
  for (uint32_t a = kMoveq; a < kBraSelf + 2; ++a) EXPECT_EQ(cdl.flagsAt(a), CdlCode) << std::hex << a;
  // The bytes just outside the range stay unflagged, so the log neither spills over nor marks the
  // whole ROM.
  EXPECT_EQ(cdl.flagsAt(kMoveq - 1), 0);
  EXPECT_EQ(cdl.flagsAt(kBraSelf + 2), 0);
  // The memory panel shows the flags of the 68000's space only.
  const MemoryDebugSnapshot bus =
      s.debugger.service.captureMemorySnapshot(s.console, MemoryDebugRegion::M68KBus, kAddq, 1, 2);
  // One row of two bytes, both belonging to the ADDQ opcode, so two code flags.
  EXPECT_EQ(bus.rows.at(0).cdlFlags, (std::vector<uint8_t>{CdlCode, CdlCode}));
}

TEST(DebuggerSnapshots, TheSubCpuSnapshotReadsTheMegaCdsOwnCpu) {
  DebuggerService service{};
  Genesis plain;
  const M68KDebugSnapshot none = service.captureMcdSubCpuSnapshot(plain, 8, std::nullopt);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.registers.pc, 0u);
  // A mode 1 cartridge on the test boot ROM starts the sub CPU.
  Genesis g;
  g.setMcdBiosDirectory(ZUDARODI_DEBUGGER_MCD_BOOT_ROM);
  // Set before loadROM, as the board is expected to exist as soon as the load returns.
  g.mcdModeOneAttach = true;
  ASSERT_TRUE(g.loadROM(ZUDARODI_DEBUGGER_MCD_CART)) << g.loadError;
  ASSERT_NE(g.megaCd, nullptr);
  for (int i = 0; i < 20; ++i) g.runFrame();
  const zudarodi::M68K& sub = g.megaCd->sub;
  // Without this, a sub CPU that never started could still match its snapshot below, zero against
  // zero.
  EXPECT_NE(sub.totalCycles, 0u) << "the sub CPU never ran";
  // With no anchor the listing starts at the sub CPU's own PC. No frame runs between this capture
  // and the comparisons, so the live CPU must agree with it exactly.
  const M68KDebugSnapshot s = service.captureMcdSubCpuSnapshot(g, 8, std::nullopt);
  EXPECT_EQ(s.registers.pc, sub.pc);
  EXPECT_EQ(s.executionPc, sub.pc);
  EXPECT_EQ(s.cycles, sub.totalCycles);
  EXPECT_EQ(s.masterClock, 0u);
  ASSERT_EQ(s.lines.size(), 8u);
  // Listing addresses are 24 bits wide, so the PC is masked before comparing.
  EXPECT_EQ(s.lines[0].address, sub.pc & 0xFFFFFF);
  EXPECT_EQ(s.lines[0].words.at(0), g.megaCd->subPeek16(sub.pc));
  EXPECT_TRUE(s.lines[0].label.empty());
  // Anchored elsewhere: the listing starts there.
  EXPECT_EQ(service.captureMcdSubCpuSnapshot(g, 1, 0x6000).lines.at(0).address, 0x6000u);
}

}  // namespace
