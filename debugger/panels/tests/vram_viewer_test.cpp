// The VRAM viewer: the remembered tab, the atlas (colours, culling, clicks),
// the Hex rows' flags and the Memory hand-over, the Map window's selection
// and traces, and what shows before the first capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/panels/panel_support.h"
#include "debugger/panels/tests/panel_fixture.h"
#include "imgui_internal.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

struct Vram : PanelHost {
  Vram() : PanelHost(paneltest::drawPaneOf(VramViewerPane::kId), ImVec2(900, 1380)) {
    h.ui.uiScale = 1.0f;
    h.ui.guiTour.active = false;
    frame();
  }
  void open(int tab) {
    panel.pane<VramViewerPane>().view.vramViewerTab = tab;
    panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
    frame();
  }
  // Vertices of the last frame in `colour`.
  static size_t vertices(ImU32 colour) {
    size_t n = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
      for (const ImDrawVert& v : list->VtxBuffer) n += v.col == colour;
    return n;
  }
  void clickAt(ImVec2 at) {
    ptr.pos = at;
    for (bool down : {false, true, false}) {
      ptr.down = down;
      frame();
    }
  }
  size_t cellRows() const {
    size_t n = 0;
    for (const ImGuiTestItemRecord& r : h.items.items)
      n += r.label.find("##vdp_plane_cell_select_") != std::string::npos;
    return n;
  }
};

// Line 1 of the palette: entry 16 + v is (10 v + 5, 7, 9).
std::vector<VDPDebugPaletteEntry> rampPalette() {
  std::vector<VDPDebugPaletteEntry> palette(64);
  for (int i = 0; i < 64; ++i) {
    palette[size_t(i)].index = i;
    palette[size_t(i)].normal.red = uint8_t(i >= 16 && i < 32 ? 10 * (i - 16) + 5 : 200);
    palette[size_t(i)].normal.green = 7;
    palette[size_t(i)].normal.blue = 9;
  }
  return palette;
}

ImU32 ramp(int v) {
  return IM_COL32(10 * v + 5, 7, 9, 255);
}

TEST(DebuggerVramViewer, BeforeAnyCapture) {
  Vram p;
  EXPECT_TRUE(p.logged("Pattern $000"));
  // The atlas: 37 rows of 32 x 64 black pixels at scale 2 (floor(280 / 16)
  // + 2), nothing in any other colour of a palette.
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vramAtlasScale, 2);
  EXPECT_GE(Vram::vertices(IM_COL32(0, 0, 0, 255)), size_t(19) * 32 * 64 * 4);
  p.open(2);
  EXPECT_TRUE(p.logged("Plane A base $0000  0x0 cells")) << p.log;
  EXPECT_EQ(p.cellRows(), 0u);
  EXPECT_FALSE(p.find("Trace tile source"));
  EXPECT_FALSE(p.find("Trace nametable source"));
  p.open(1);
  EXPECT_TRUE(p.find("Edit bytes in Memory"));
  EXPECT_FALSE(p.logged("$0000")) << p.log;  // the header row alone
}

TEST(DebuggerVramViewer, RememberedTabAndItsRequest) {
  Vram p;
  p.open(2);
  EXPECT_TRUE(p.find("Cell X"));
  EXPECT_FALSE(p.panel.pane<VramViewerPane>().view.vramViewerTabRequest);
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vramViewerTab, 2);
  EXPECT_TRUE(p.h.ui.guiTour.surfaces.empty());

  // A clicked tab is stored.
  p.clickAt(p.tabRect(1).GetCenter());
  p.frame();
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vramViewerTab, 1);

  // Under the tour's tab hold the stored tab is the staged one, and the
  // request holds until its tab was drawn open.
  GuiTour::Config& t = p.h.ui.guiTour;
  t.active = t.deterministicCapture = t.ownsDebuggerSnapshot = true;
  p.panel.guiTourSubTabRequest = true;
  p.panel.pane<VramViewerPane>().view.vramViewerTab = 0;
  p.frame();
  EXPECT_TRUE(p.surface("debugger-vram-hex"));
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vramViewerTab, 0);
  p.panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
  p.frame();
  EXPECT_TRUE(p.surface("debugger-vram-tiles"));
  EXPECT_FALSE(p.panel.pane<VramViewerPane>().view.vramViewerTabRequest);
}

TEST(DebuggerVramViewer, AtlasColoursCullingAndClicks) {
  Vram p;
  DebuggerPanel& panel = p.panel;
  DebuggerSnapshots& snaps = p.snaps;
  snaps.vdpAssetsSnapshot.palette = rampPalette();
  panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine = 1;
  // Pattern 33 (column 1, row 1): pixel (x, y) has value (x + y) & 15;
  // every other pixel 0, drawn in colour 16 (opaque, no checkerboard).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) snaps.vdpAssetsSnapshot.patternPixels[64 * 33 + 8 * y + x] = uint8_t(x + y);
  struct Case {
    int scale;
    size_t rows;  // floor(280 / 8 scale) + 2
  } cases[] = {{1, 37}, {2, 19}, {4, 10}};
  for (const Case& c : cases) {
    panel.pane<VramViewerPane>().view.vramAtlasScale = c.scale;
    p.frame();
    size_t drawn = 0;
    for (int v = 0; v < 16; ++v) drawn += Vram::vertices(ramp(v));
    EXPECT_EQ(drawn, c.rows * 32 * 64 * 4) << "scale " << c.scale;
    EXPECT_EQ(Vram::vertices(ramp(14)), 4u);  // pixel (7, 7) of pattern 33 alone
  }

  // Scrolled to the bottom at scale 4: the rows in view plus one, and the
  // last row (63) still drawn.
  ImGuiWindow* atlas = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("VDPTileAtlas") != std::string::npos) atlas = w;
  ASSERT_TRUE(atlas);
  ImGui::SetScrollY(atlas, 64 * 32 - 280);
  p.frame();
  p.frame();
  size_t drawn = 0;
  for (int v = 0; v < 16; ++v) drawn += Vram::vertices(ramp(v));
  EXPECT_LE(drawn, size_t(9 + 2) * 32 * 64 * 4);
  EXPECT_GT(drawn, size_t(8) * 32 * 64 * 4);
  ImGui::SetScrollY(atlas, 0);
  p.frame();

  // A click selects the pattern under the mouse with plain addressing; one
  // right of the atlas changes nothing.
  panel.pane<VramViewerPane>().view.vramAtlasScale = 1;
  panel.pane<VramViewerPane>().view.vdpPatternSelection = {5, 2, 0, false};
  p.frame();
  const ImVec2 o = atlas->DC.CursorStartPos;
  p.clickAt(ImVec2(o.x + 3 * 8 + 4, o.y + 2 * 8 + 4));
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 67);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.kind, 0);
  p.clickAt(ImVec2(o.x + 32 * 8 + 40, o.y + 20));
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 67);
}

TEST(DebuggerVramViewer, PatternIndexWrapsAndPaletteStaysInRange) {
  Vram p;
  DebuggerPanel& panel = p.panel;
  struct Case {
    int32_t from;
    const char* button;
    int32_t stored;
  } cases[] = {{0, "-", 2047}, {2049, "+", 2}, {2047, "+", 0}};
  for (const Case& c : cases) {
    panel.pane<VramViewerPane>().view.vdpPatternSelection = {c.from, 3, 0x1234, true};
    p.press(c.button);
    EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, c.stored)
        << c.from << c.button;
    EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.kind, 0);
    EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.address, 0u);
    EXPECT_FALSE(panel.pane<VramViewerPane>().view.vdpPatternSelection.vram128k);
  }
  // Dragged far right of the slider: 3 at most.
  const ImGuiTestItemRecord* slider = p.find("Preview palette");
  ASSERT_TRUE(slider);
  p.ptr.pos = slider->rect.GetCenter();
  p.ptr.down = true;
  p.frame();
  p.ptr.pos.x += 2000;
  p.frame();
  p.ptr.down = false;
  p.frame();
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine, 3);
}

TEST(DebuggerVramViewer, HexRowsFlagsAndLabels) {
  struct Case {
    std::vector<uint8_t> bytes, flags;
    const char* cdl;
  } cases[] = {
      {{1, 2, 3}, {5, 0}, "CM . ."},  // past the flag list: a dot
      {{1, 2}, {7, 2}, "CDM D"},
      {{1, 2}, {}, ". ."},
      {{9}, {8}, "."},  // bits above 2 mean nothing here
  };
  for (const Case& c : cases) {
    MemoryDebugRow row;
    row.bytes = c.bytes;
    row.cdlFlags = c.flags;
    EXPECT_EQ(DebuggerPanels::debuggerCdlText(row), c.cdl);
  }

  Vram p;
  AppUI& ui = p.h.ui;
  DebuggerPanel& panel = p.panel;
  DebuggerSnapshots& snaps = p.snaps;
  MemoryDebugRow labelled;
  labelled.address = 0x0210;
  labelled.label = "start";
  labelled.bytes = {0xAB, 0x01};
  labelled.ascii = "..";
  labelled.cdlFlags = {5};
  snaps.memorySnapshot.rows = {labelled};
  ui.guiTour.active = true;
  p.open(1);
  p.frame();  // the columns fit their contents
  EXPECT_TRUE(p.logged("$0210 <start>"));
  EXPECT_TRUE(p.logged("AB 01"));
  EXPECT_TRUE(p.logged("CM ."));
  EXPECT_TRUE(p.logged("Region size: $010000"));
  // The capture records: the Hex text lies inside its column.
  const GuiTour::Rect& text = ui.guiTour.vramHexTextRect;
  EXPECT_GT(text.x1, text.x0);
  EXPECT_LE(ui.guiTour.vramHexColumn[0], text.x0);
  EXPECT_GE(ui.guiTour.vramHexColumn[1], text.x1);

  // "Edit bytes in Memory" hands VRAM at the shared address to All Tools.
  panel.pane<MemoryPane>().view.memoryAddress = 0x12345;
  panel.pane<MemoryPane>().view.memoryRegion = MemoryDebugRegion::M68KBus;
  p.press("Edit bytes in Memory");
  EXPECT_EQ(panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::VRAM);
  EXPECT_EQ(panel.pane<MemoryPane>().view.memoryAddress, 0x2345u);
  EXPECT_EQ(panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(panel.debuggerWorkspace.allToolsTab, 2);
  EXPECT_TRUE(panel.viewState.allToolsTabRequest);
  EXPECT_TRUE(panel.viewState.debuggerLayoutChanged);
}

TEST(DebuggerVramViewer, MapSelectionAddressingAndTraces) {
  Vram p;
  DebuggerPanel& panel = p.panel;
  DebuggerSnapshots& snaps = p.snaps;
  VDPDebugPlaneMapWindow& window = snaps.vdpAssetsSnapshot.planeWindow;
  window.kind = VDPDebugPlaneKind::PlaneB;
  window.baseAddress = 0xE000;
  window.planeWidth = 64;
  window.planeHeight = 32;
  for (int i = 0; i < 256; ++i) {
    VDPDebugPlaneCell c;
    c.x = i % 16;
    c.y = i / 16;
    c.storageAddress = uint16_t(0xE000 + 2 * i);
    c.pattern = uint16_t(0x100 + i);
    c.palette = uint8_t(i % 4);
    c.hflip = i == 3;
    c.vflip = i == 3;
    c.patternStorageAddress = uint16_t(32 * c.pattern);
    window.cells.push_back(c);
  }
  window.cells[0].storageAddress = 0xC000;
  panel.pane<VramViewerPane>().view.selectedPlaneCell = 999;  // clamped into the list
  p.open(2);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.selectedPlaneCell, 255);
  EXPECT_TRUE(p.logged("Plane B base $E000  64x32 cells"));
  EXPECT_EQ(p.cellRows(), 256u);
  EXPECT_TRUE(p.logged("HV"));

  // Cell 2 has palette line 2: the pattern as plane B (the capture's plane,
  // not the combo's) addresses it.
  panel.pane<VramViewerPane>().view.planeMapKind = 0;
  p.press("2,0##vdp_plane_cell_select_2");
  EXPECT_EQ(panel.pane<VramViewerPane>().view.selectedPlaneCell, 2);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 0x102);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.kind, 2);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine, 2);

  // Another plane keeps the number and drops the plane's addressing.
  p.choose(UI::trLabel(UI::Text::Plane), "Plane B");
  EXPECT_EQ(panel.pane<VramViewerPane>().view.planeMapKind, 1);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 0x102);
  EXPECT_EQ(panel.pane<VramViewerPane>().view.vdpPatternSelection.kind, 0);

  std::vector<AppUI::Action> all = p.press("Trace tile source");
  ASSERT_EQ(countType(all, AppUI::TraceVdpDma), 1);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value, 0);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value2, 32 * 0x102);
  p.press("0,0##vdp_plane_cell_select_0");
  all = p.press("Trace nametable source");
  ASSERT_EQ(countType(all, AppUI::TraceVdpDma), 1);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value2, 0xC000);

  // The origin: at least 0, no upper bound.
  struct Case {
    int from;
    const char* button;
    int stored;
  } cases[] = {{999, "+", 1000}, {0, "-", 0}};
  for (const Case& c : cases) {
    panel.pane<VramViewerPane>().view.planeMapOriginX = c.from;
    p.press(c.button);
    EXPECT_EQ(panel.pane<VramViewerPane>().view.planeMapOriginX, c.stored);
  }
}

}  // namespace
