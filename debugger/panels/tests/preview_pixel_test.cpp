// The game preview (fitting, blocks, hover and selection outlines, the
// click that selects a pixel) and the selection inspector (its shortcuts,
// writer rows, breakpoint split and tables).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "debugger/panels/panel_support.h"
#include "debugger/panels/tests/panel_fixture.h"

using DebuggerPanels::debuggerFitPreviewRect;
using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// The tests recognise an outline by its exact vertex colour, so these two values have to equal the
// ones the preview pane draws with. If the hover colour drifted, the check that expects no hover
// vertices would still hold while proving nothing.
constexpr ImU32 kHover = IM_COL32(255, 220, 80, 230);
constexpr ImU32 kSelection = IM_COL32(66, 211, 255, 255);

// Walks the draw data of the last rendered frame, so a frame must have been drawn since the state
// under test changed. The comparison is on the packed colour, alpha included.
size_t verticesIn(ImU32 colour) {
  size_t n = 0;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) n += v.col == colour;
  return n;
}

// The bounding box of the vertices drawn in `colour`.
ImRect boxOf(ImU32 colour) {
  // The box starts inside out, so the first vertex added sets both corners. If no vertex matches
  // it stays inverted: Contains is then false, but GetWidth is hugely negative and would pass a
  // "less than" check, so callers first check that vertices exist.
  ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer)
      if (v.col == colour) box.Add(v.pos);
  return box;
}

// The fit keeps the source's aspect ratio and centres it. For a 300x1000 area and a 320x224 frame,
// the width binds: the height is 300 * 224 / 320 = 210 and the top gap is (1000 - 210) / 2 = 395.
// A zero source width or zero area width gives an empty rectangle at the area's origin.
TEST(DebuggerPreview, FitRectangle) {
  struct Case {
    float w, h;
    int sw, sh;
    float x, y, fw, fh;
  } cases[] = {
      {1000, 300, 320, 224, 1000 * 0.5f - 300.0f * 320 / 224 * 0.5f, 0, 300.0f * 320 / 224,
       300},                                    // height-bound
      {300, 1000, 320, 224, 0, 395, 300, 210},  // width-bound
      {320, 224, 320, 224, 0, 0, 320, 224},     // exact: width-bound
      {300, 1000, 0, 224, 0, 0, 0, 0},
      {0, 100, 320, 224, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The non-zero origin 10,20 shows that the offset is added after the fit and is kept even when
    // the rectangle is empty.
    const DebuggerPanels::DebuggerPreviewRect r = debuggerFitPreviewRect(10, 20, c.w, c.h, c.sw, c.sh);
    EXPECT_NEAR(r.x, 10 + c.x, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(r.y, 20 + c.y, 1e-3);
    EXPECT_NEAR(r.width, c.fw, 1e-3);
    EXPECT_NEAR(r.height, c.fh, 1e-3);
  }
  // The height-bound case again with literal results, because the table computes its expectation
  // with the same kind of formula: 300 * 320 / 224 = 428.571 wide, which leaves (1000 - 428.571) /
  // 2 = 285.714 on each side.
  EXPECT_NEAR(debuggerFitPreviewRect(0, 0, 1000, 300, 320, 224).x, 285.714f, 1e-2);
  EXPECT_NEAR(debuggerFitPreviewRect(0, 0, 1000, 300, 320, 224).width, 428.571f, 1e-2);
}

// The preview pane alone, with a hand-made captured frame. Tests call capture(), set the active
// display geometry in the snapshot, and aim the pointer through pixelCentre(), which repeats the
// pane's fit so that a frame pixel can be named instead of a screen position.
struct Preview : PanelHost {
  Preview() : PanelHost(paneltest::drawPaneOf(PreviewPane::kId), ImVec2(800, 600)) {}
  // A frame of one colour, with the status geometry.
  void capture(int width, int height, uint32_t colour = 0x123456) {
    // Pixels are 0xRRGGBB. The buffer length and the two dimensions are set together because the
    // drawing code indexes one by the others.
    h.ui.frameSnapshot.frameSnapshotPixels.assign(size_t(width) * size_t(height), colour);
    h.ui.frameSnapshot.frameSnapshotWidth = width;
    h.ui.frameSnapshot.frameSnapshotHeight = height;
  }
  // The screen point of the centre of frame pixel (px, py).
  ImVec2 pixelCentre(int px, int py) {
    // A frame is drawn first so that the item's rectangle reflects the current size. It still uses
    // the old pointer position, so a test that moves the pointer to the result needs one more
    // frame before it looks at the hover outline.
    frame();
    const ImGuiTestItemRecord* r = find("DebuggerGamePreview");
    EXPECT_TRUE(r);
    const int fw = h.ui.frameSnapshot.frameSnapshotWidth, fh = h.ui.frameSnapshot.frameSnapshotHeight;
    const auto fit =
        debuggerFitPreviewRect(r->rect.Min.x, r->rect.Min.y, r->rect.GetWidth(), r->rect.GetHeight(), fw, fh);
    // ImGui floors the pointer: the first whole point inside the cell.
    const auto inside = [](float from, float size, int n) {
      // With a cell from 17.5 to 20 the point is ceil(17.501) = 18. The small addition moves a
      // cell that starts exactly on 20 to 21, off the shared edge. If a cell is so narrow that the
      // next whole point lies beyond it, as with 17.2 to 17.9, the middle is used instead.
      const float lo = from + n * size, hi = from + (n + 1) * size;
      const float p = std::ceil(lo + 1e-3f);
      return p < hi ? p : (lo + hi) * 0.5f;
    };
    return ImVec2(inside(fit.x, fit.width / fw, px), inside(fit.y, fit.height / fh, py));
  }
  // Three frames give ImGui the arrival of the pointer, the press and the release as separate
  // changes. The pointer stays at the point afterwards, so its hover outline is still drawn until
  // a test moves it away.
  void clickAt(ImVec2 at) {
    ptr.pos = at;
    for (bool down : {false, true, false}) {
      ptr.down = down;
      frame();
    }
  }
};

TEST(DebuggerPreview, BlocksOfAboutEightyColumns) {
  // The expected counts follow from square blocks: 320 columns in blocks of 4 make 80, 256 in
  // blocks of 4 make 64, and 400 in blocks of 5 make 80. The first three heights hold just one row
  // of blocks; 224 rows in blocks of 4 make 56.
  struct Case {
    int width, height, blocks;
  } cases[] = {{320, 4, 80}, {256, 4, 64}, {400, 5, 80}, {320, 224, 80 * 56}};
  Preview p;
  for (const Case& c : cases) {
    p.capture(c.width, c.height, 0x00ABCDEF);
    p.frame();
    // Each block is a quad of four vertices, even though the neighbours have the same colour.
    // Expecting the channels in this order also checks the conversion from 0xRRGGBB to ImGui's
    // packed colour.
    EXPECT_EQ(verticesIn(IM_COL32(0xAB, 0xCD, 0xEF, 255)), size_t(c.blocks) * 4) << c.width;
  }
}

TEST(DebuggerPreview, BeforeACaptureOnlyTheCardTextAndBadge) {
  Preview p;
  p.frame();
  EXPECT_EQ(p.drawnAs("No captured frame yet").size(), 1u);
  EXPECT_EQ(p.drawnAs("Live").size(), 1u);
  // The badge follows the paused flag of the snapshot at the next frame, with or without a
  // picture.
  p.snaps.m68kSnapshot.paused = true;
  p.frame();
  EXPECT_EQ(p.drawnAs("Paused").size(), 1u);
  // A click changes nothing without a picture.
  p.clickAt(ImVec2(400, 300));
  EXPECT_FALSE(p.panel.pane<PreviewPane>().view.selectedPixelValid);
}

TEST(DebuggerPreview, HoverAndClickOnlyOnTheActiveDisplay) {
  Preview p;
  p.capture(320, 240);
  // The frame is 320x240 and the display 256x224, so the side border is (320 - 256) / 2 = 32
  // columns and the top border is the line offset, 8 rows. Frame pixel 40,10 is therefore display
  // pixel 8,2.
  VDPDebugStatusSnapshot& v = p.snaps.vdpStatusSnapshot;
  v.activeWidth = 256;
  v.activeHeight = 224;
  v.activeLineOffset = 8;
  // Column 20 is in the left border (bx = 32).
  p.ptr.pos = p.pixelCentre(20, 100);
  p.frame();
  EXPECT_EQ(verticesIn(kHover), 0u);
  // A click in the border is ignored as a whole: it must not select the nearest display pixel.
  p.clickAt(p.pixelCentre(20, 100));
  EXPECT_FALSE(p.panel.pane<PreviewPane>().view.selectedPixelValid);

  p.ptr.pos = p.pixelCentre(40, 10);
  p.frame();
  EXPECT_GT(verticesIn(kHover), 0u);
  p.clickAt(p.pixelCentre(40, 10));
  EXPECT_TRUE(p.panel.pane<PreviewPane>().view.selectedPixelValid);
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedDisplayX, 8);
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedDisplayY, 2);
  // The frame position is stored beside the display position, without the border taken off.
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedFrameX, 40);
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedFrameY, 10);
  EXPECT_EQ(p.h.ui.overlay.statusText, "Debugger selected pixel 8,2");

  // The selection outline sits on that pixel's cell.
  p.ptr.pos = ImVec2(-100, -100);
  p.frame();
  const ImVec2 centre = p.pixelCentre(40, 10);
  // This has to stop the test on failure, since the box of no vertices would satisfy the width
  // check below.
  ASSERT_GT(verticesIn(kSelection), 0u);
  EXPECT_TRUE(boxOf(kSelection).Contains(centre));
  // 320 columns share at most 800 points, so a cell is about 2.5 points wide. The limit leaves
  // room for the outline's thickness and rejects a box around a larger area.
  EXPECT_LT(boxOf(kSelection).GetWidth(), 8.0f);

  // The border changed: the outline is derived from the display pixel.
  v.activeLineOffset = 0;
  p.frame();
  EXPECT_TRUE(boxOf(kSelection).Contains(p.pixelCentre(40, 2)));

  // The letterbox beside the fitted picture changes nothing.
  p.panel.pane<PreviewPane>().view.selectedPixelValid = false;
  const ImGuiTestItemRecord* r = p.find("DebuggerGamePreview");
  p.clickAt(ImVec2(r->rect.Min.x + 2, r->rect.GetCenter().y));
  EXPECT_FALSE(p.panel.pane<PreviewPane>().view.selectedPixelValid);
}

TEST(DebuggerPreview, InterlacedRowsAreHalved) {
  Preview p;
  // 448 rows are twice the active 224, so two frame rows make one display row. Row 101 gives 101 /
  // 2 = 50, and taking off the line offset of 3 gives 47, while the frame row is kept as 101.
  p.capture(320, 448);
  p.snaps.vdpStatusSnapshot.activeWidth = 320;
  p.snaps.vdpStatusSnapshot.activeHeight = 224;
  p.snaps.vdpStatusSnapshot.activeLineOffset = 3;
  p.clickAt(p.pixelCentre(100, 101));
  EXPECT_TRUE(p.panel.pane<PreviewPane>().view.selectedPixelValid);
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedDisplayY, 50 - 3);
  EXPECT_EQ(p.panel.pane<PreviewPane>().view.selectedFrameY, 101);
}

// ---- The selection inspector ----

struct Inspector : PanelHost {
  Inspector() : PanelHost(paneltest::drawPaneOf(SelectionInspectorPane::kId), ImVec2(900, 1380)) {
    panel.pane<PreviewPane>().view.selectedPixelValid = true;
    panel.pane<PreviewPane>().view.selectedDisplayX = 10;
    panel.pane<PreviewPane>().view.selectedDisplayY = 20;
    panel.pane<PreviewPane>().view.selectedFrameX = -1;
    panel.pane<PreviewPane>().view.selectedFrameY = -1;
    VDPDebugPixelProvenance& p = snaps.selectedPixelProvenance;
    p.valid = 1;
    p.displayX = 10;
    p.displayY = 20;
    p.activeWidth = 320;
    p.activeHeight = 224;
    p.paletteLine = 2;
    p.colorIndex = 7;
    // The writer trace counts as captured but holds no write, so the rows appear without writer
    // buttons until a test fills a slot.
    snaps.selectedPixelWriters.valid = true;
  }
  VDPDebugPixelProvenance& record() { return snaps.selectedPixelProvenance; }
  // The addresses belong together: pattern $1A2 at 32 bytes each starts at $3440, and its row 5 at
  // 4 bytes a row starts at $3454. Keep them in step when changing one.
  void planePixel() {
    record().source = 3;
    record().plane.planeValid = 1;
    record().plane.patternIndex = 0x1A2;
    record().plane.patternAddress = 0x3440;
    record().plane.patternRowAddress = 0x3454;
    record().tileLocalY = 5;
    record().tileInfoValid = 1;
    record().tileLocalX = 3;
    record().patternId = 0xAB;
    record().colorCount = 4;
  }
  // Sprite entries are 8 bytes, so index 26 lies $D0 into a table at $F800.
  void spritePixel() {
    record().source = 4;
    record().sprite.spriteValid = 1;
    record().sprite.satIndex = 26;
    record().sprite.satAddress = 0xF8D0;
  }
};

TEST(DebuggerSelectionInspector, NoSelectionShowsOnlyTheHint) {
  Inspector p;
  // The provenance record stays valid, so this shows that the selection flag alone hides the
  // details.
  p.panel.pane<PreviewPane>().view.selectedPixelValid = false;
  p.frame();
  EXPECT_TRUE(p.logged("Selected Pixel"));
  EXPECT_TRUE(p.logged("Click the game preview to inspect a pixel."));
  EXPECT_FALSE(p.find("Break Here"));
}

TEST(DebuggerSelectionInspector, BreakHereAndOpenTile) {
  Inspector p;
  p.planePixel();
  std::vector<AppUI::Action> all = p.press("Break Here");
  ASSERT_EQ(countType(all, AppUI::AddRasterBreakpoint), 1);
  // The raster breakpoint carries the display position, column in value and line in value2.
  EXPECT_EQ(firstOf(all, AppUI::AddRasterBreakpoint)->value, 10);
  EXPECT_EQ(firstOf(all, AppUI::AddRasterBreakpoint)->value2, 20);
  EXPECT_TRUE(p.logged("Pixel 10,20: Plane A / Window, palette 2/7")) << p.log;

  p.press("Open Tile");
  // Open Tile is checked through panel state rather than Actions: it hands the pattern and palette
  // line to the VRAM viewer, then switches the workspace to the tab that holds it. The tab
  // requests matter because storing the tab number alone is separate state from asking for the tab
  // to be shown.
  const VDPDebugPatternSelection& sel = p.panel.pane<VramViewerPane>().view.vdpPatternSelection;
  EXPECT_EQ(sel.kind, 3);
  EXPECT_EQ(sel.address, 0x3440u);
  EXPECT_EQ(sel.patternIndex, 0x1A2);
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine, 2);
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vramViewerTab, 0);
  EXPECT_TRUE(p.panel.pane<VramViewerPane>().view.vramViewerTabRequest);
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 3);
  EXPECT_EQ(p.panel.viewState.allToolsTabRequest, 1);
  EXPECT_TRUE(p.panel.viewState.debuggerLayoutChanged);
}

TEST(DebuggerSelectionInspector, OpenPaletteNeedsAMatchingRecord) {
  Inspector p;
  // Source 1 is the backdrop, which has a palette entry but no pattern.
  p.record().source = 1;
  p.frame();
  EXPECT_TRUE(p.disabled("Open Tile"));  // a backdrop pixel has no tile
  p.press("Open Palette");
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine, 2);
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 4);

  // A record of another pixel (the capture after a click) disables both and
  // shows why.
  p.panel.debuggerWorkspace.allToolsTab = 0;
  // Only the selection moves; the record still describes 10,20 and so must not be shown as if it
  // described 11,20.
  p.panel.pane<PreviewPane>().view.selectedDisplayX = 11;
  p.frame();
  EXPECT_TRUE(p.disabled("Open Palette"));
  EXPECT_TRUE(p.logged("Source: unknown for current frame"));
  EXPECT_FALSE(p.logged("Pixel 11,20"));
  // A raster breakpoint needs only the coordinates, so a stale record must not disable this button
  // when it is shown.
  EXPECT_FALSE(p.find("Break Here") && p.disabled("Break Here"));
}

TEST(DebuggerSelectionInspector, RowsAndDetailsPerSource) {
  struct Case {
    const char* name;
    void (Inspector::*setup)();
    std::vector<std::string> rows;
    const char* detail;
  } cases[] = {
      {"sprite", &Inspector::spritePixel, {"Palette", "Pattern", "Sprite table"}, "Sprite X/Y"},
      {"plane", &Inspector::planePixel, {"Palette", "Pattern", "Nametable"}, "Source X/Y"},
      {"backdrop", nullptr, {"Palette"}, "Backdrop color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inspector p;
    // The backdrop source is the default for the case without a setup; it must be set first
    // because the setup functions replace it.
    p.record().source = 1;
    if (c.setup) (p.*c.setup)();
    p.frame();
    // Each row draws one "Open asset" button (no write is recorded).
    size_t rows = 0;
    for (const ImGuiTestItemRecord& r : p.h.items.items) rows += r.label.rfind("Open asset", 0) == 0;
    EXPECT_EQ(rows, c.rows.size());
    for (const std::string& row : c.rows) EXPECT_TRUE(p.logged(row)) << row;
    EXPECT_TRUE(p.logged(c.detail)) << p.log;
  }
}

TEST(DebuggerSelectionInspector, SummaryAndFlips) {
  Inspector p;
  p.planePixel();
  p.record().priority = 1;
  p.record().plane.hflip = 1;
  p.record().plane.vflip = 1;
  p.record().plane.nametableAddress = 0xC084;
  // In this cell word the flip bits, 11 and 12, are clear, yet the Flips row must read HV: it
  // comes from the decoded flags of the record, not from the raw word.
  p.record().plane.rawCell = 0x81A2;
  p.snaps.vdpStatusSnapshot.videoStandard = 1;
  p.frame();
  for (const char* text :
       {"| Display | 10,20 |", "| Active | 320x224 |", "| Standard | PAL |", "| Source | Plane A / Window |",
        "| Priority | High |", "| Palette/Color | 2/7 |", "| Tile-local | 3,5  id $AB  colors 4 |",
        "| Plane | Plane A |", "| Nametable | $C084 |", "| Raw cell | $81A2 |", "| Flips | HV |",
        "| Pattern | $1A2 @ $3440 |"})
    EXPECT_TRUE(p.logged(text)) << text << "\n" << p.log;
  p.record().plane.hflip = 0;
  p.record().plane.vflip = 0;
  p.frame();
  EXPECT_TRUE(p.logged("| Flips | - |"));
}

TEST(DebuggerSelectionInspector, WriteBreakpointPastTheRegionEndSplits) {
  Inspector p;
  p.planePixel();
  // The slot has a range but no recorded write, which is enough for the breakpoint button.
  VDPDebugWriterTraceSlot& slot = p.snaps.selectedPixelWriters.pattern;
  slot.region = MemoryDebugRegion::VRAM;
  slot.rangeStart = 0xFFF0;
  // VRAM ends at $FFFF, so the range $FFF0 to $10007 wraps into two breakpoints: $FFF0 to $FFFF
  // and, with $10000 taken off, $0000 to $0007. Both ends are inclusive, and the end travels as
  // hex text in text2.
  slot.rangeEnd = 0x10007;
  p.frame();
  std::vector<AppUI::Action> all = p.press("Add asset write breakpoint#1");  // the Pattern row's
  ASSERT_EQ(countType(all, AppUI::AddMemoryBreakpoint), 2);
  std::vector<const AppUI::Action*> bps;
  for (const AppUI::Action& a : all)
    if (a.type == AppUI::AddMemoryBreakpoint) bps.push_back(&a);
  EXPECT_EQ(bps[0]->text, "write");
  EXPECT_EQ(bps[0]->value, 3);
  EXPECT_EQ(bps[0]->value2, 0xFFF0);
  EXPECT_EQ(bps[0]->text2, "FFFF");
  EXPECT_EQ(bps[1]->value, 3);
  EXPECT_EQ(bps[1]->value2, 0);
  EXPECT_EQ(bps[1]->text2, "0007");
}

TEST(DebuggerSelectionInspector, CodeNavigationWinsOverMemory) {
  Inspector p;
  p.planePixel();
  VDPDebugWriterTrace& t = p.snaps.selectedPixelWriters;
  t.palette.found = true;
  t.palette.region = MemoryDebugRegion::CRAM;
  t.palette.address = 0x4E;
  t.palette.event.origin = VDPDebugMemoryWriteOrigin::M68KData;
  t.palette.event.hasPc = true;
  // The 68000 has a 24-bit address bus, so the top byte is dropped from both the button's label
  // and the address shown: $01000456 becomes $000456.
  t.palette.event.pc = 0x01000456;
  p.press("Open PC $000456");
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 1);
  EXPECT_EQ(p.panel.pane<M68kListingPane>().view.m68kAnchorAddress, 0x456u);
  // Following the PC must be off, or the listing would move away from the chosen address.
  EXPECT_FALSE(p.panel.pane<M68kListingPane>().view.m68kFollowPc);
  // The inspector is drawn directly by the host, so its buttons remain reachable after the
  // workspace mode has changed.
  p.press("Open target");
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::CRAM);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0x4Eu);
}

TEST(DebuggerSelectionInspector, OneFrameWithBothRequestsShowsOnlyTheCode) {
  Inspector p;
  DebuggerPanels::DebuggerWriterNavigation nav;
  nav.openMemory = true;
  nav.region = MemoryDebugRegion::CRAM;
  nav.address = 0x10;
  nav.openCode = true;
  nav.codeAddress = 0x01000456;
  // Starts on a region other than the requested one, so that a memory request carried out by
  // mistake would show.
  p.panel.pane<MemoryPane>().view.memoryRegion = MemoryDebugRegion::VRAM;
  DebuggerPanels::followWriterNavigation(p.panel, nav);
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 1);
  EXPECT_EQ(p.panel.pane<M68kListingPane>().view.m68kAnchorAddress, 0x456u);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::VRAM);
}

}  // namespace
