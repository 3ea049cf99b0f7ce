// The VDP panels' records on the real shell running roms/vdp.s: the
// status, who last wrote the memory behind a pixel, the decoded assets and
// the DMA source trace.
#include <gtest/gtest.h>

#include <utility>

#include "debugger/tests/debugger_test_support.h"

namespace {

using namespace debugger_test;

struct VdpShell : DebuggerShell {
  VdpShell() : DebuggerShell(testRom("vdp")) { runEmulatedFrame(app.frameScene()); }
};

TEST(DebuggerVdpPanels, TheDmaSourceTraceNamesTheRomBytesOrSaysWhyNot) {
  VdpShell s;
  const struct {
    int32_t address;
    const char* status;
  } cases[] = {
      {0x0022, "DMA trace VRAM $0022 -> ROM $001002 (ROM source from recent 68K-to-VDP DMA)"},
      {0x0040, "DMA trace VRAM $0040: No DMA source event covers offset 0x0040"},
      {0x0060, "DMA trace VRAM $0060: DMA source is outside cartridge ROM"},
      {0x8000, "DMA trace VRAM $8000: No DMA source event covers offset 0x8000"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.send(s.action(107, 0, c.address)), c.status);
  // The code/data log saw the DMA read the ROM.
  const MemoryCDLMap& cdl = s.debugger.service.codeDataLog;
  EXPECT_EQ(cdl.flagsAt(0x1000), CdlDmaSource);
  EXPECT_EQ(cdl.flagsAt(0x103F), CdlDmaSource);
  EXPECT_EQ(cdl.flagsAt(0x1040), 0);
  // Without the tag the trace still finds the ROM bytes.
  s.debugger.service.codeDataLog.clear();
  const VDPDmaSourceTrace t = s.debugger.service.traceVDPDmaSource(s.console, VDPDmaTargetMemory::VRAM, 0x3E);
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.sourceAddress, 0x101Eu);  // the sixteenth word from $001000
  EXPECT_EQ(t.length, 2u);
  EXPECT_EQ(t.message, "ROM source from DMA (CDL tag not recorded)");
}

TEST(DebuggerVdpPanels, AVdpMemoryBreakpointEndsTheFrameAfterTheWrite) {
  DebuggerShell s(testRom("vdp"));
  EXPECT_EQ(s.send(s.action(119, 4, 0x4A, "write", "4B")), "Memory breakpoint added (id 1)");
  EXPECT_TRUE(s.debugger.vdpObserverInstalled);
  EXPECT_FALSE(s.debugger.busObserversInstalled);
  s.runUntilPaused(3);
  ASSERT_TRUE(s.console.paused);
  EXPECT_EQ(s.console.frameCount, 1);
  EXPECT_EQ(s.stop(), stopOf(DebuggerStopReason::MemoryBreakpoint, 1, 0));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Memory breakpoint hit (CRAM $004A (Write))");
  // Between the entry's two writes.
  EXPECT_EQ(s.console.vdp->cram[0x25], 0x0222);
}

// roms/nametable.s writes two entries of plane A's name table in a row.
TEST(DebuggerVdpPanels, ANameTableBreakpointStopsAfterTheWritingInstruction) {
  DebuggerShell s(testRom("nametable"));
  EXPECT_EQ(s.send(s.action(119, 3, 0xC000, "write", "C001")), "Memory breakpoint added (id 1)");
  s.runUntilPaused(3);
  ASSERT_TRUE(s.console.paused);
  EXPECT_EQ(s.console.frameCount, 1);
  EXPECT_EQ(s.stop(), stopOf(DebuggerStopReason::MemoryBreakpoint, 1, 0));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Memory breakpoint hit (VRAM $C000 (Write))");
  // The word reaches VRAM from the write FIFO while the MOVEQs after the
  // writing instruction run: the frame ends after the instruction it landed
  // in, before the second entry is written.
  EXPECT_GE(s.pc(), 0x222u);
  EXPECT_LE(s.pc(), 0x228u);
  EXPECT_EQ(s.d0(), (s.pc() - 0x222u) / 2);
  const uint8_t* vram = s.console.vdp->vram;
  EXPECT_EQ(vram[0xC000] << 8 | vram[0xC001], 0x0123);
  EXPECT_EQ(vram[0xC002] << 8 | vram[0xC003], 0);
}

TEST(DebuggerVdpPanels, WriterTraceSlotsFollowThePixelsSources) {
  VdpShell s;
  const DebuggerService& service = s.debugger.service;
  VDPDebugPixelProvenance plane;
  plane.valid = 1;
  plane.paletteLine = 2;
  plane.colorIndex = 5;
  plane.source = 2;  // plane B
  plane.plane.planeValid = 1;
  plane.plane.nametableAddress = 0x8000;  // never written
  plane.plane.nametableAddressTranslated = 0x8000;
  plane.plane.patternAddress = 0x0020;  // the pattern at $0020, its second row
  plane.plane.patternRowAddress = 0x0024;
  VDPDebugWriterTrace t = service.traceSelectedPixelWriters(s.console, plane);
  ASSERT_TRUE(t.valid);
  // The later of the two writes to the entry.
  EXPECT_TRUE(t.palette.found);
  EXPECT_EQ(t.palette.region, MemoryDebugRegion::CRAM);
  EXPECT_EQ(t.palette.rangeStart, 0x4Au);
  EXPECT_EQ(t.palette.rangeEnd, 0x4Bu);
  EXPECT_EQ(t.palette.event.value, 0x0444);
  // The whole pattern: the newest word the DMA wrote into it.
  EXPECT_TRUE(t.pattern.found);
  EXPECT_EQ(t.pattern.rangeStart, 0x20u);
  EXPECT_EQ(t.pattern.rangeEnd, 0x3Fu);
  EXPECT_EQ(t.pattern.address, 0x3Eu);
  EXPECT_EQ(t.pattern.event.dmaSource, 0x101Eu);
  EXPECT_FALSE(t.nametable.found);
  EXPECT_EQ(t.nametable.address, 0x8000u);
  EXPECT_EQ(t.nametable.rangeEnd, 0x8001u);
  EXPECT_FALSE(t.spriteTable.found);
  // Where 128 KiB mode stores them: the entry is one byte, and of the row's
  // two storage addresses the newer write wins, whichever comes first.
  VDPDebugPixelProvenance exact = plane;
  exact.plane.nametableSingleByte = 1;
  exact.plane.patternExact = 1;
  for (const auto& [first, second] : {std::pair{0x3E, 0x40}, std::pair{0x40, 0x3E}}) {
    exact.plane.patternAddressTranslated = uint16_t(first);
    exact.plane.patternAddressTranslated2 = uint16_t(second);
    t = service.traceSelectedPixelWriters(s.console, exact);
    EXPECT_EQ(t.nametable.rangeEnd, 0x8000u);
    EXPECT_TRUE(t.pattern.found);
    EXPECT_EQ(t.pattern.address, 0x40u);  // the data port's word, after the DMA
    EXPECT_EQ(t.pattern.rangeStart, 0x40u);
    EXPECT_EQ(t.pattern.rangeEnd, 0x40u);
  }
  // A sprite pixel: the sprite's own pattern and its entry, no name table.
  VDPDebugPixelProvenance sprite;
  sprite.valid = 1;
  sprite.source = 4;
  sprite.sprite.spriteValid = 1;
  sprite.sprite.satAddress = 0xF800;
  sprite.sprite.patternAddress = 0x0060;
  t = service.traceSelectedPixelWriters(s.console, sprite);
  EXPECT_EQ(t.pattern.address, 0x62u);
  EXPECT_EQ(t.pattern.event.dmaSource, 0xFF0002u);
  EXPECT_EQ(t.spriteTable.rangeStart, 0xF804u);
  EXPECT_EQ(t.spriteTable.rangeEnd, 0xF807u);
  EXPECT_EQ(t.nametable.rangeEnd, 0u);
  // In 128 KiB mode the entry's pattern word and X lie at the mapped bytes
  // of $60 and $62: $61 and $60, both in the word the DMA wrote at $0060.
  sprite.sprite.satMapped128K = 1;
  sprite.sprite.satAddress128K = 0x5C;
  t = service.traceSelectedPixelWriters(s.console, sprite);
  EXPECT_TRUE(t.spriteTable.found);
  EXPECT_EQ(t.spriteTable.address, 0x60u);
  EXPECT_EQ(t.spriteTable.rangeEnd, 0x60u);
  EXPECT_EQ(t.spriteTable.label, "Sprite Table");
  EXPECT_FALSE(service.traceSelectedPixelWriters(s.console, VDPDebugPixelProvenance{}).valid);
}

TEST(DebuggerVdpPanels, StatusAndAssetsThroughTheSnapshotSync) {
  VdpShell s;
  DebuggerPanel& panel = s.app.debugger->panel;
  DebuggerSnapshots& snaps = s.app.debugger->snapshots;
  s.debugger.syncSnapshots();  // Visual: the status
  const VDPDebugStatusSnapshot& v = snaps.vdpStatusSnapshot;
  EXPECT_EQ(v.activeWidth, 256);
  EXPECT_FALSE(v.h40);
  EXPECT_FALSE(v.displayEnabled);
  EXPECT_EQ(v.activeSlotsPerLine, 16);
  EXPECT_EQ(v.blankSlotsPerLine, 166);
  EXPECT_EQ(v.currentSlotsPerLine, 166);
  EXPECT_EQ(v.activeLineOffset, 0);
  EXPECT_EQ(v.linesPerFrame, 262);
  EXPECT_EQ(v.registers[1], 0x14);
  ASSERT_EQ(v.recentWrites.size(), 32u);
  EXPECT_EQ(v.recentWrites.back().address, 0x62u);
  // The VRAM tool: every pattern and the selected one as stored.
  panel.debuggerWorkspace.mode = 2;
  panel.debuggerWorkspace.allToolsTab = 3;
  panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex = 2;
  panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine = 9;
  s.debugger.syncSnapshots();
  const VDPDebugAssetsSnapshot& a = snaps.vdpAssetsSnapshot;
  ASSERT_EQ(a.palette.size(), 64u);
  EXPECT_EQ(a.palette[2 * 16 + 5].cramWord, 0x0444);
  EXPECT_EQ(a.paletteLine, 3);
  EXPECT_EQ(a.patternPixels[64 + 63], 1);                        // pattern 1: all $11
  const std::array<uint8_t, 8> row0 = {1, 2, 3, 4, 1, 1, 1, 1};  // $1234 then $1111
  EXPECT_TRUE(std::equal(row0.begin(), row0.end(), a.selectedPattern.pixels.begin()));
  EXPECT_TRUE(std::equal(row0.begin(), row0.end(), a.patternPixels.begin() + 2 * 64));
  EXPECT_EQ(a.sprites.size(), 64u);
  EXPECT_EQ(a.planeWindow.cells.size(), 256u);
}

TEST(DebuggerVdpPanels, TheFifoIsCopiedFromItsReadPosition) {
  VdpShell s;
  VDP& vdp = *s.console.vdp;
  for (int i = 0; i < 4; ++i) vdp.writeFifo.fifo[i] = {uint16_t(0x100 + i), 0x1001 + 2 * i, 1, i, 0, 0};
  vdp.writeFifo.fifoReadIndex = 3;
  const auto status = [&](int occupied) {
    vdp.fifoCount = occupied;
    return s.debugger.service.captureVDPStatus(s.console);
  };
  VDPDebugStatusSnapshot v = status(3);
  EXPECT_FALSE(v.fifoFull);
  EXPECT_EQ(v.fifoCount, 3);
  EXPECT_EQ(v.fifoEntries[0].value, 0x103);  // the oldest, wrapping over the slots
  EXPECT_EQ(v.fifoEntries[1].value, 0x100);
  EXPECT_EQ(v.fifoEntries[0].storageAddress, 0x1006u);  // a VRAM word: the even address
  EXPECT_EQ(v.fifoEntries[3].value, 0);
  v = status(4);
  EXPECT_TRUE(v.fifoFull);
  EXPECT_EQ(v.fifoEntries[3].value, 0x102);
  v = status(0);
  EXPECT_EQ(v.fifoCount, 0);
  EXPECT_EQ(v.fifoEntries[0].value, 0);
  vdp.fifoCount = 0;
}

}  // namespace
