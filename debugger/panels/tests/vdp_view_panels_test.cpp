// The video chip's panels (layers, registers, events with their writer
// rows) and the bus, YM2612 and KDebug panels, drawn alone in the harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "debugger/panels/panel_support.h"
#include "debugger/panels/tests/panel_fixture.h"
#include "ui/ui_theme.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// Hosts tall enough that no row of a panel is clipped.
struct TallPanel : PanelHost {
  // The base constructor draws one frame with default snapshots. Tests then fill `snaps` and draw
  // again before reading the log.
  explicit TallPanel(const char* pane) : PanelHost(paneltest::drawPaneOf(pane), ImVec2(900, 1380)) {}
  // Labels of the recorded items that start with `prefix`, in drawing order.
  std::vector<std::string> labelsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.label.rfind(prefix, 0) == 0) out.push_back(r.label);
    return out;
  }
  // Whether `a` is logged before `b`.
  bool before(const std::string& a, const std::string& b) const {
    // Compares the first occurrence of each text, so both must be specific enough not to match an
    // earlier row. If either is missing the answer is false, which makes a failed order check also
    // cover a missing row.
    const size_t x = log.find(a), y = log.find(b);
    return x != std::string::npos && y != std::string::npos && x < y;
  }
};

// The order of the seven flags is fixed here and `want` has to follow it; index 3, for example, is
// the sprites. Any non-zero byte counts as on.
bool layersEqual(const VDPDebugRenderConfig& c, const std::array<bool, 7>& want) {
  const uint8_t got[7] = {c.planeB, c.planeA, c.window, c.sprites, c.backdrop, c.lowPriority, c.highPriority};
  for (int i = 0; i < 7; ++i)
    if ((got[i] != 0) != want[i]) return false;
  return true;
}

TEST(DebuggerVDPLayersPanel, ChangesPushOneActionWithTheSevenFlags) {
  TallPanel p(VdpLayersPane::kId);
  p.frame();
  EXPECT_EQ(p.count(AppUI::SetDebugLayers), 0);  // a frame without a change pushes nothing

  // Everything already on: "Enable All" still counts as a change.
  std::vector<AppUI::Action> all = p.press("Enable All");
  // press() collects the Actions of its three pointer frames, so a count of one also shows that
  // the change is not pushed again on a later frame.
  ASSERT_EQ(countType(all, AppUI::SetDebugLayers), 1);
  EXPECT_TRUE(layersEqual(firstOf(all, AppUI::SetDebugLayers)->layers, {1, 1, 1, 1, 1, 1, 1}));

  all = p.press("Sprites");
  ASSERT_EQ(countType(all, AppUI::SetDebugLayers), 1);
  EXPECT_TRUE(layersEqual(firstOf(all, AppUI::SetDebugLayers)->layers, {1, 1, 1, 0, 1, 1, 1}));
  // The workspace keeps its own copy of the flags, which must change together with the Action.
  EXPECT_TRUE(layersEqual(p.panel.debuggerWorkspace.layers, {1, 1, 1, 0, 1, 1, 1}));

  all = p.press("Break on Pixel");
  ASSERT_EQ(countType(all, AppUI::AddRasterBreakpoint), 1);
  EXPECT_EQ(firstOf(all, AppUI::AddRasterBreakpoint)->value, 0);
  EXPECT_EQ(firstOf(all, AppUI::AddRasterBreakpoint)->value2, 0);
  // The raster breakpoint button shares the panel with the layer boxes but must not count as a
  // layer change.
  EXPECT_EQ(countType(all, AppUI::SetDebugLayers), 0);
}

TEST(DebuggerVDPRegistersPanel, BeamStandardAndRegisterLines) {
  TallPanel p(VdpRegistersPane::kId);
  VDPDebugStatusSnapshot& v = p.snaps.vdpStatusSnapshot;
  v.scanline = 100;
  v.linesPerFrame = 313;
  v.videoStandard = 1;
  v.activeWidth = 320;
  v.activeHeight = 240;
  v.displayEnabled = true;
  // Each register holds its own number, so a value shown in the wrong place is noticed. Register
  // 10 gets $DF to stand out.
  for (int i = 0; i < 24; ++i) v.registers[i] = static_cast<uint8_t>(i);
  v.registers[10] = 0xDF;
  p.frame();
  EXPECT_TRUE(p.logged("Scanline: 100 / 313")) << p.log;
  EXPECT_TRUE(p.logged("Active: 320x240"));
  EXPECT_TRUE(p.logged("Standard: PAL"));
  EXPECT_TRUE(p.logged("Display: enabled"));
  // Four registers share a line. The register number is decimal and the value is two hex digits,
  // so register 11 holding 11 reads "R11 0B".
  EXPECT_TRUE(p.logged("R08 08   R09 09   R10 DF   R11 0B")) << p.log;
  EXPECT_TRUE(p.before("R04 04", "R08 08   R09 09   R10 DF"));
  EXPECT_TRUE(p.logged("R20 14   R21 15   R22 16   R23 17"));
  v.videoStandard = 0;
  v.displayEnabled = false;
  p.frame();
  EXPECT_TRUE(p.logged("Standard: NTSC"));
  EXPECT_TRUE(p.logged("Display: disabled"));
}

// Builds a write with neither a PC nor a DMA source. A test that wants those buttons sets the
// address and its has-flag itself, since the row goes by the flag.
VDPDebugMemoryWriteEvent write(VDPDebugMemoryWriteOrigin origin, MemoryDebugRegion region, uint32_t address,
                               uint16_t value, uint32_t bytes = 2) {
  VDPDebugMemoryWriteEvent w;
  w.origin = origin;
  w.region = region;
  w.address = address;
  w.value = value;
  w.byteCount = bytes;
  return w;
}

TEST(DebuggerVDPEventsPanel, EmptyLogsShowTheirTextsAndNoChildRegions) {
  TallPanel p(VdpEventsPane::kId);
  p.frame();
  EXPECT_TRUE(p.logged("Newest first; showing up to 32 retained VRAM, CRAM, or VSRAM writes."));
  EXPECT_TRUE(p.logged("No writes recorded while the debugger has been open."));
  EXPECT_TRUE(p.logged("0 of 4 slots occupied"));
  EXPECT_FALSE(p.logged("Full: CPU waiting"));
  EXPECT_TRUE(p.logged("Queue empty; this is the current state, not write history."));
  EXPECT_TRUE(p.logged("No DMA V-blank or CRAM contention events recorded."));
  EXPECT_FALSE(ImGui::FindWindowByName("PageHost/VDPRecentWrites_") != nullptr);
  for (const ImGuiTestItemRecord& r : p.h.items.items)
    EXPECT_EQ(r.label.find("VDPRecent"), std::string::npos);
  // The total is the sum of the two causes and is printed even when all are zero.
  EXPECT_TRUE(p.logged("68K stall cycles: FIFO 0 + DMA 0 = 0"));
}

TEST(DebuggerVDPEventsPanel, RecentWritesNewestFirstWithTheirWritersButtons) {
  TallPanel p(VdpEventsPane::kId);
  p.h.ui.uiScale = 6.0f;  // the child shows every row
  // The log is stored oldest first and the panel shows it reversed, so the writes appended last in
  // this test must appear at the top.
  std::vector<VDPDebugMemoryWriteEvent>& writes = p.snaps.vdpStatusSnapshot.recentWrites;
  // These 27 rows and the five below fill the panel's limit of 32. The last one has i = 26 = $1A,
  // hence address $011A and value $101A in the order check further down.
  for (int i = 0; i < 27; ++i)
    writes.push_back(
        write(VDPDebugMemoryWriteOrigin::DMAFill, MemoryDebugRegion::VRAM, 0x100 + i, 0x1000 + i));
  VDPDebugMemoryWriteEvent data =
      write(VDPDebugMemoryWriteOrigin::M68KData, MemoryDebugRegion::VRAM, 0xC000, 0xBEEF);
  data.hasPc = true;
  data.pc = 0x00ABCDEF;
  VDPDebugMemoryWriteEvent dma =
      write(VDPDebugMemoryWriteOrigin::M68KDMA, MemoryDebugRegion::VRAM, 0x2000, 0x0123);
  dma.hasDmaSource = true;
  dma.dmaSource = 0x00001234;
  writes.push_back(data);
  writes.push_back(dma);
  writes.push_back(write(VDPDebugMemoryWriteOrigin::DMACopy, MemoryDebugRegion::VSRAM, 0x10, 0x55));
  // A write of one byte is still shown with four value digits in the sentence, as $0007.
  writes.push_back(write(VDPDebugMemoryWriteOrigin::Z80Data, MemoryDebugRegion::CRAM, 0x7E, 0x07, 1));
  writes.push_back(write(VDPDebugMemoryWriteOrigin::DebuggerPoke, MemoryDebugRegion::VRAM, 0x10, 0x0ABC));
  ASSERT_EQ(writes.size(), 32u);
  p.frame();
  EXPECT_TRUE(p.before("Debugger wrote $0ABC to VRAM $0010", "Z80 data wrote $0007 to CRAM $007E"));
  EXPECT_TRUE(p.before("Z80 data wrote $0007 to CRAM $007E", "DMA copy wrote $0055 to VSRAM $0010"));
  EXPECT_TRUE(p.before("68K DMA wrote $0123", "M68K data wrote $BEEF to VRAM $C000"));
  EXPECT_TRUE(p.before("DMA fill wrote $101A to VRAM $011A", "DMA fill wrote $1000 to VRAM $0100")) << p.log;
  // Each of the 32 rows has a target button, whatever its origin.
  EXPECT_EQ(p.labelsStartingWith("Open target").size(), 32u);
  // Only the data-port write has a PC, only the 68000's DMA a source.
  EXPECT_EQ(p.labelsStartingWith("Open PC $"), std::vector<std::string>{"Open PC $ABCDEF###Open PC $ABCDEF"});
  EXPECT_EQ(p.labelsStartingWith("Open DMA source $"),
            std::vector<std::string>{"Open DMA source $001234###Open DMA source $001234"});
  // Rows in this panel offer navigation only; the write breakpoint button belongs to rows drawn
  // for an asset.
  EXPECT_TRUE(p.labelsStartingWith("Add asset write").empty());

  // The PC button shows the code; the DMA source the 68000 bus.
  p.press("Open PC $ABCDEF");
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 1);
  EXPECT_FALSE(p.panel.pane<M68kListingPane>().view.m68kFollowPc);
  EXPECT_EQ(p.panel.pane<M68kListingPane>().view.m68kAnchorAddress, 0xABCDEFu);
  EXPECT_EQ(p.panel.viewState.codeM68kTabRequest, 1);
  // The events pane is drawn alone, so this row can still be pressed although the first button
  // switched the workspace to code.
  p.press("Open DMA source $001234");
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 2);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::M68KBus);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0x1234u);
}

TEST(DebuggerVDPEventsPanel, WriterRowCopiesAndTiming) {
  // A row alone: the copy menu's texts and the timing node.
  struct Case {
    VDPDebugMemoryWriteEvent w;
    const char* address;
    const char* value;
  };
  VDPDebugMemoryWriteEvent byteWrite =
      write(VDPDebugMemoryWriteOrigin::Z80Data, MemoryDebugRegion::CRAM, 0x7E, 0x07, 1);
  VDPDebugMemoryWriteEvent wordWrite =
      write(VDPDebugMemoryWriteOrigin::M68KData, MemoryDebugRegion::M68KBus, 0xFF0010, 0x0ABC);
  // The copied address has four digits for CRAM and six for the 68000 bus. The copied value
  // follows the byte count: one byte gives "07", two bytes give "0ABC".
  const Case cases[] = {{byteWrite, "007E", "07"}, {wordWrite, "FF0010", "0ABC"}};
  for (const Case& c : cases) {
    VDPDebugWriterTraceSlot slot;
    slot.found = true;
    slot.region = c.w.region;
    slot.address = c.w.address;
    slot.event = c.w;
    TallPanel p(VdpRegistersPane::kId);
    DebuggerPanels::DebuggerWriterNavigation nav;
    // Replaces the pane given to the constructor, which served only to create the host. The lambda
    // refers to `slot` and `nav`, so both must exist whenever a frame is drawn.
    p.drawPage = [&] { DebuggerPanels::writerTraceRow("Write", slot, nav, false); };
    for (const char* item : {"Copy address", "Copy value"}) {
      // Right-click on the wrapped text, just above the row's first button.
      p.frame();
      const ImGuiTestItemRecord* target = p.find("Open target");
      ASSERT_TRUE(target);
      // The text records no item of its own, so its position is worked out from the button below:
      // up by the item spacing and then half a line of text, which lands in the middle of the last
      // text line. A change to the row's spacing would make the right-click miss.
      p.ptr.pos = ImVec2(target->rect.Min.x + 4.0f,
                         target->rect.Min.y - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFontSize() * 0.5f);
      // The right button is driven by hand because press() needs an item to aim at. Its release
      // frame leaves the menu open for the press that follows.
      for (bool down : {false, true, false}) {
        p.rightDown = down;
        p.frame();
      }
      p.press(item);
      // ImGui may return null when the clipboard holds nothing, which is then compared as an empty
      // text.
      const char* clip = ImGui::GetClipboardText();
      // Character 5 is the first letter after "Copy ", so 'a' means the address and otherwise the
      // value is expected.
      EXPECT_STREQ(clip ? clip : "", item[5] == 'a' ? c.address : c.value) << item;
    }
  }
}

TEST(DebuggerVDPEventsPanel, TimingShowsTheQueuedLineOnlyWhenItDiffers) {
  VDPDebugWriterTraceSlot slot;
  slot.found = true;
  slot.event = write(VDPDebugMemoryWriteOrigin::DebuggerPoke, MemoryDebugRegion::VRAM, 0, 0);
  slot.event.commitLine = 5;
  slot.event.commitLineMclk = 100;
  slot.event.commitMclk = 17200;
  TallPanel p(VdpRegistersPane::kId);
  DebuggerPanels::DebuggerWriterNavigation nav;
  p.drawPage = [&] { DebuggerPanels::writerTraceRow("Write", slot, nav, false); };
  // Opens the timing node, which is closed at first. It stays open, so the later frames show its
  // contents without another press.
  p.press("Timing");
  p.frame();
  EXPECT_TRUE(p.logged("Committed at V5, line MCLK 100 (absolute MCLK 17200)")) << p.log;
  EXPECT_TRUE(p.logged("Queued at V0, line MCLK 0"));
  // Both the line and the clock within it must match the commit for the queued line to disappear.
  // The row reads `slot` by reference, so the change shows at the next frame.
  slot.event.queuedLine = 5;
  slot.event.queuedLineMclk = 100;
  p.frame();
  EXPECT_FALSE(p.logged("Queued at"));
}

TEST(DebuggerVDPEventsPanel, FifoRowsAndTheirDestinations) {
  TallPanel p(VdpEventsPane::kId);
  VDPDebugStatusSnapshot& v = p.snaps.vdpStatusSnapshot;
  v.fifoOccupied = 4;
  v.fifoFull = true;
  v.fifoCount = 4;
  // The fourth number is the access code; its low four bits choose the destination, so $21 is read
  // as 1. The next two mark a byte write and the low half, and the last two are the line and line
  // clock at which the entry was queued.
  v.fifoEntries[0] = {0x1234, 0x4000, 0x4000, 0x21, 0, 0, 10, 200};  // VRAM (code 1 in the low bits)
  v.fifoEntries[1] = {0x00EE, 0x0004, 0x0004, 0x03, 1, 1, 11, 201};  // CRAM, low byte
  v.fifoEntries[2] = {0x0000, 0x0000, 0x0000, 0x00, 1, 0, 12, 202};  // VRAM read, high byte
  v.fifoEntries[3] = {0x0000, 0x0000, 0x0000, 0x0E, 0, 0, 13, 203};  // unknown
  p.frame();
  EXPECT_TRUE(p.logged("4 of 4 slots occupied Full: CPU waiting for /DTACK")) << p.log;
  EXPECT_TRUE(p.logged("1. VRAM $4000  <-  $1234"));
  EXPECT_TRUE(p.logged("2. CRAM $0004  <-  $00EE (low byte)"));
  EXPECT_TRUE(p.logged("3. VRAM read $0000  <-  $0000 (high byte)"));
  EXPECT_TRUE(p.logged("4. Unknown $0000"));
  EXPECT_TRUE(p.logged("Queued V13, line MCLK 203"));
  EXPECT_FALSE(p.logged("Queue empty"));
  // Only the VRAM and CRAM writes have a destination to open. The read and the unknown code are
  // listed without a button.
  EXPECT_EQ(p.labelsStartingWith("Open destination").size(), 2u);
  // The suffix counts equal labels from zero, so this is the second button, which belongs to the
  // CRAM entry.
  p.press("Open destination#1");
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::CRAM);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 4u);
}

TEST(DebuggerVDPEventsPanel, EventsNewestFirstWithDmaBeforeCramAtOneInstant) {
  TallPanel p(VdpEventsPane::kId);
  p.h.ui.uiScale = 4.0f;
  VDPDebugStatusSnapshot& v = p.snaps.vdpStatusSnapshot;
  // The last two numbers of both event types are the frame and the clock within that frame. The
  // clock restarts with each frame, so the order must compare frames first and clocks only within
  // one frame.
  v.dmaEvents = {{223, 224, 18, 204, 7, 3, 1000}, {223, 224, 18, 204, 9, 5, 50}};
  v.cramEvents = {{100, 37, 37, 0x0E0E, 0xFF00FF00, 3, 1000}, {101, 38, 2, 0xF123, 0, 4, 99999}};
  p.frame();
  // Frame 5 (MCLK 50) beats frame 4 (MCLK 99999); at frame 3, MCLK 1000 the DMA event comes first.
  EXPECT_TRUE(p.before("Frame 5, V223 to V224", "CRAM contention  |  Frame 4, V101 pixel 38"));
  EXPECT_TRUE(p.before("Frame 4, V101", "DMA entered V-blank  |  Frame 3, V223 to V224"));
  EXPECT_TRUE(p.before("Frame 3, V223 to V224", "CRAM contention  |  Frame 3, V100 pixel 37")) << p.log;
  EXPECT_TRUE(p.logged("18 to 204 slots/line; 7 words left at frame MCLK 1000"));
  // The stored word is $F123, and only its low 12 bits are shown as the colour.
  EXPECT_TRUE(p.logged("Color 02 received $123 at frame MCLK 99999"));
  p.press("Open CRAM color#1");  // the event of colour 37
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::CRAM);
  // A colour is two bytes in CRAM, so colour 37 lies at 74 = $4A. Its button is the second of the
  // two because the event of frame 4 is listed above it.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0x4Au);
}

TEST(DebuggerBusPanel, RequestGrantWaitAndEvents) {
  TallPanel p(BusArbitrationPane::kId);
  BusArbitrationInfo& b = p.snaps.busArbitrationSnapshot;
  // Without this flag the panel shows only that nothing has been captured, and none of the rows
  // below would appear.
  p.snaps.busArbitrationCaptured = true;
  // Requested but not granted: the request line is asserted while the Z80 still owns the bus,
  // which is the state in which the waiting time is shown.
  b.busRequested = true;
  b.requestPending = true;
  b.mclkSinceRequest = 12;
  b.z80ResetHeld = true;
  p.frame();
  EXPECT_TRUE(p.logged("BUSREQ: Asserted"));
  EXPECT_TRUE(p.logged("BUSACK: Z80 owns bus"));
  EXPECT_TRUE(p.logged("PENDING — waiting 12/45 MCLK for BUSACK")) << p.log;
  EXPECT_TRUE(p.logged("Z80 reset: held"));
  EXPECT_TRUE(p.logged("/WAIT: inactive"));
  EXPECT_TRUE(p.logged("Bank accesses: count=0 cycles=0 pending M68K stall=0"));
  EXPECT_TRUE(p.logged("Wait-state events: none"));

  // The grant ends the pending state. The snapshot is changed by hand, so both flags have to be
  // set here for the panel to show a consistent state.
  b.requestPending = false;
  b.busGranted = true;
  b.z80ResetHeld = false;
  b.z80WaitAsserted = true;
  b.bankAccessCount = 2;
  b.bankPenaltyZ80Cycles = 6;
  b.waitStateEvents = {{WaitStateEventKind::Z80BankAccessPenalty, 3, 8, 123456789}};
  p.frame();
  EXPECT_FALSE(p.logged("PENDING"));
  EXPECT_TRUE(p.logged("BUSACK: Granted (68K owns bus)"));
  EXPECT_TRUE(p.logged("/WAIT: active"));
  EXPECT_TRUE(p.logged("Bank accesses: count=2 cycles=6"));
  // The text for the empty list must go away once there is an event, as the table takes its place.
  EXPECT_FALSE(p.logged("Wait-state events: none"));
  EXPECT_TRUE(p.logged("Z80BankAccessPenalty")) << p.log;
  EXPECT_TRUE(p.logged("123456789"));
}

TEST(DebuggerYMPanel, WindowAndFaultRows) {
  TallPanel p(YmProfilerPane::kId);
  YMDebugSnapshot& y = p.snaps.ymSnapshot;
  // As with the bus, the rows depend on the captured flag and not on the contents of the record.
  p.snaps.ymCaptured = true;
  y.busy = true;
  y.busyCycles = 30;
  p.frame();
  EXPECT_TRUE(p.logged("Busy: yes (30 cycles remaining)"));
  EXPECT_TRUE(p.logged("Status polled since last write: no"));
  EXPECT_TRUE(p.logged("Stabilization window: inactive"));
  // With the window inactive, the row that counts from the Z80 reset lift is left out rather than
  // shown as zero.
  EXPECT_FALSE(p.logged("Cycles since Z80 reset lift"));
  EXPECT_TRUE(p.logged("Access faults: none"));
  // Two faults that differ in the chip's port. The row shows the port as p0 or p1 and keeps the
  // full register number, so register $2A of port 1 reads "p1 r12A".
  y.faults = {{YMAccessFaultKind::BusyNoPoll, 0x02A, 0x7F, 0, 0, -1, 12},
              {YMAccessFaultKind::BusyNoPoll, 0x12A, 0x05, 1, 0, -1, 6}};
  p.frame();
  EXPECT_TRUE(p.logged("| BusyNoPoll | p0 r02A | 7F | -1 | 12 |")) << p.log;
  EXPECT_TRUE(p.logged("| p1 r12A | 05 |"));
  EXPECT_FALSE(p.logged("Access faults: none"));
}

// A panel without its hardware, or before its first capture, says why it
// is empty instead of showing a default record's zeros as the machine's.
TEST(DebuggerEmptyPanels, SayWhyTheyAreEmpty) {
  // Most panes appear twice, once before any capture and once captured but empty or without
  // hardware, because the two states need different texts. `stage` is a plain function pointer, so
  // its lambdas cannot capture and work only on the snapshots they are given.
  struct Case {
    const char* pane;
    void (*stage)(DebuggerSnapshots&);
    const char* shown;
    const char* absent;  // a line of the default record that must not show, or null
  } cases[] = {
      {BusArbitrationPane::kId, [](DebuggerSnapshots&) {}, "The Z80 bus has not been captured yet.",
       "BUSREQ"},
      {BusArbitrationPane::kId, [](DebuggerSnapshots& s) { s.busArbitrationCaptured = true; },
       "Wait-state events: none\nRecorded each time the Z80 reads or writes the 68000 bank window "
       "($8000-$FFFF).",
       "not been captured"},
      {YmProfilerPane::kId, [](DebuggerSnapshots&) {}, "The YM2612 has not been captured yet.", "Busy:"},
      {YmProfilerPane::kId, [](DebuggerSnapshots& s) { s.ymCaptured = true; },
       "Access faults: none\nRecorded when the YM2612 is written while busy", "not been captured"},
      {McdPane::kId, [](DebuggerSnapshots&) {}, "The Mega-CD has not been captured yet.", "Sub-CPU:"},
      {McdPane::kId, [](DebuggerSnapshots& s) { s.mcdCapture = McdDebugCapture::NoBoard; },
       "No Mega-CD is attached to this console.", "Sub-CPU:"},
      {SubListingPane::kId, [](DebuggerSnapshots&) {}, "No Sub 68K code captured yet.", nullptr},
  };
  for (const Case& c : cases) {
    // A new panel for each case keeps the flags set by one stage out of the next.
    TallPanel p(c.pane);
    c.stage(p.snaps);
    p.frame();
    EXPECT_TRUE(p.logged(c.shown)) << c.shown << "\n" << p.log;
    if (c.absent) {
      EXPECT_FALSE(p.logged(c.absent)) << c.absent << "\n" << p.log;
    }
  }
  // In Japanese too.
  TallPanel p(McdPane::kId);
  p.snaps.mcdCapture = McdDebugCapture::NoBoard;
  // The language is global, so it is switched for one frame only and put back before the check.
  // The log keeps the Japanese text of that frame, and later tests find English again.
  UI::setActiveLanguage(UI::Japanese);
  p.frame();
  UI::setActiveLanguage(UI::English);
  EXPECT_TRUE(p.logged("この本体にはメガCDが接続されていません。")) << p.log;
}

TEST(DebuggerMessagesPanel, PositionsTruncationAndEscapes) {
  TallPanel p(DebugMessagesPane::kId);
  p.frame();
  EXPECT_TRUE(p.logged("No KDebug messages captured yet."));
  // The flag beside each text marks a message that was cut off. The second text already holds a
  // backslash and "x0A" as visible characters, not a line break, and must be shown unchanged.
  // Positions count from 1.
  p.snaps.vdpStatusSnapshot.messages = {{"hello", false}, {"line\\x0Anext", false}, {"long", true}};
  p.frame();
  EXPECT_TRUE(p.logged("| 1 | hello |")) << p.log;
  EXPECT_TRUE(p.logged("| 2 | line\\x0Anext |"));
  EXPECT_TRUE(p.logged("| 3 | long (truncated) |"));
  UI::setActiveLanguage(UI::Japanese);
  p.frame();
  UI::setActiveLanguage(UI::English);
  EXPECT_TRUE(p.logged("long（途中で切れています）")) << p.log;
}

}  // namespace

namespace {

// A row's small button draws the theme's secondary frame: a face in the
// card colour and a border, so that it reads as a button beside text.
TEST(DebuggerCompactButton, DrawsTheThemesFrame) {
  PanelHost p(paneltest::drawPaneOf(VdpRegistersPane::kId));
  // The page is replaced by the button alone, so the vertices counted below do not come from a
  // pane's own controls.
  p.drawPage = [] { DebuggerPanels::compactButton("Open target"); };
  p.frame();
  const UITheme::ButtonStyle st = UITheme::buttonStyle(UITheme::Secondary);
  ImVec4 face = st.button;
  // The face is faded by the theme's surface opacity and the style's alpha, the border by the
  // alpha alone. The expected colours have to repeat this exactly, because the vertices are
  // compared as packed 32-bit colours with no tolerance.
  face.w *= UITheme::surfaceOpacity * ImGui::GetStyle().Alpha;
  ImVec4 border = st.border;
  border.w *= ImGui::GetStyle().Alpha;
  // Separate counts show that both parts are drawn; a face without a border, or the reverse, would
  // fail one of the two checks.
  size_t faceVertices = 0, borderVertices = 0;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
    for (const ImDrawVert& v : list->VtxBuffer) {
      faceVertices += v.col == ImGui::ColorConvertFloat4ToU32(face);
      borderVertices += v.col == ImGui::ColorConvertFloat4ToU32(border);
    }
  }
  EXPECT_GT(faceVertices, 0u);
  EXPECT_GT(borderVertices, 0u);
  EXPECT_TRUE(p.find("Open target"));
}

}  // namespace
