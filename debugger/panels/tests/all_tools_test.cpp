// The All Tools workspace: its remembered tab bars, the VDP Assets tab's
// CRAM editor and pattern input, the SAT canvas, and the sprite inspector.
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

// The names of every tab drawn in the last frame, in any bar.
std::vector<std::string> tabsDrawn() {
  // Reads ImGui's internal tab bars, because tab items record no label for the fixture to find.
  std::vector<std::string> names;
  ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
    // The pool keeps freed slots, which come back as null.
    if (!bar) continue;
    // A bar can still hold tabs that were not submitted this time. Comparing their last visible
    // frame with the current count leaves those out.
    for (ImGuiTabItem& tab : bar->Tabs)
      if (tab.LastFrameVisible == g.FrameCount) names.push_back(ImGui::TabBarGetTabName(bar, &tab));
  }
  return names;
}

// Accepts the plain name or the name followed by "###" and an ID, so a tab whose shown text is
// separate from its ID is found too. A longer name that merely starts the same does not match.
bool has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name || n.rfind(name + "###", 0) == 0) return true;
  return false;
}

// The selected tab's name of the bar that holds a tab named `member`.
std::string selectedBeside(const std::string& member) {
  ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
    if (!bar) continue;
    bool mine = false;
    // The comparison takes the full tab name, including an ID suffix, so the anchor has to be a
    // tab whose name is exactly `member`.
    for (ImGuiTabItem& tab : bar->Tabs) mine |= ImGui::TabBarGetTabName(bar, &tab) == member;
    if (!mine) continue;
    for (ImGuiTabItem& tab : bar->Tabs)
      if (tab.ID == bar->SelectedTabId) return ImGui::TabBarGetTabName(bar, &tab);
  }
  // Empty when no bar holds the anchor or none of its tabs is the selected one, which makes a
  // comparison with a real name fail.
  return "";
}

// Draws the whole workspace into a window tall enough for its panels. The screenshot tour is
// switched off because it holds staged tabs, which would keep the bars from writing their tab
// back. The first frame runs here, so a test begins with bars that exist.
struct AllTools : PanelHost {
  AllTools() : PanelHost(&DebuggerPanel::drawDebuggerAllToolsWorkspace, ImVec2(900, 1380)) {
    h.ui.guiTour.active = false;
    frame();
  }
  // Clicks the tab drawn last frame whose name starts with `name` (tab
  // items record no label).
  void clickTab(const std::string& name) {
    // Draws once more so that the tab's offset and width belong to the present state and not to
    // the one before the test's last change.
    frame();
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
      ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
      if (!bar) continue;
      for (ImGuiTabItem& tab : bar->Tabs) {
        // rfind() gives 0 when the tab's name starts with `name`, so any other result, npos
        // included, skips the tab.
        if (tab.LastFrameVisible != g.FrameCount ||
            std::string(ImGui::TabBarGetTabName(bar, &tab)).rfind(name, 0))
          continue;
        ptr.pos = ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f, bar->BarRect.GetCenter().y);
        // Up, down and up again, one frame each: ImGui sees the pointer arrive, then the press,
        // then the release as separate changes.
        for (bool down : {false, true, false}) {
          ptr.down = down;
          frame();
        }
        // Stops at the first match. The frames just drawn may have changed the bars being walked.
        return;
      }
    }
    ADD_FAILURE() << "no tab " << name;
  }
};

// Builds a table entry with its size in 8-pixel cells. The raw X defaults to a value other than 0,
// so an entry is not hidden as a mask unless a test passes 0, and it is not derived from x.
VDPDebugSpriteEntry sprite(uint32_t index, int x, int y, int w = 1, int hc = 1, uint16_t rawX = 0x100) {
  VDPDebugSpriteEntry e;
  e.index = index;
  e.x = int16_t(x);
  e.y = int16_t(y);
  e.widthCells = uint8_t(w);
  e.heightCells = uint8_t(hc);
  e.rawX = rawX;
  return e;
}

// Covers both ways a tab changes, by request and by click, and the tabs that exist only with a
// Mega-CD.
TEST(DebuggerAllTools, TabsFollowTheMegaCdAndTheRequests) {
  AllTools p;
  p.panel.debuggerWorkspace.allToolsTab = 1;
  p.panel.viewState.allToolsTabRequest = 1;
  p.frame();
  EXPECT_EQ(selectedBeside("CPU"), "CPU");
  // A request has to be used up by the frame that honours it; if it stayed set, the bar would
  // force the stored tab again and a click could not leave it.
  EXPECT_FALSE(p.panel.viewState.allToolsTabRequest);
  p.clickTab("Disassembly");
  p.frame();
  // The click reached the stored index by way of the bar: an open tab writes its index back when
  // nothing holds it.
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsCpuTab, 1);
  std::vector<std::string> tabs = tabsDrawn();
  // "Mega CD" and "Sub 68K" sit in different bars, the workspace's own and the listing's. Both
  // must be missing now and present once mcdPresent is set.
  EXPECT_FALSE(has(tabs, "Mega CD"));
  EXPECT_TRUE(has(tabs, "Sprites") && has(tabs, "VDP Assets") && has(tabs, "VRAM"));
  EXPECT_TRUE(has(tabs, "Z80"));
  EXPECT_FALSE(has(tabs, "Sub 68K"));
  p.h.ui.mcdPresent = true;
  p.frame();
  tabs = tabsDrawn();
  EXPECT_TRUE(has(tabs, "Mega CD"));
  EXPECT_TRUE(has(tabs, "Sub 68K"));

  // A new ROM's request selects M68K the next time the listing bar is drawn.
  p.panel.debuggerWorkspace.allToolsDisassemblyTab = 1;
  p.panel.viewState.allToolsM68kTabRequest = 1;
  // The stored index was set to 1 beforehand, so M68K can be selected only if the request
  // overrides it.
  p.frame();
  p.frame();
  EXPECT_EQ(selectedBeside("Z80"), "M68K");
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsDisassemblyTab, 0);
  EXPECT_EQ(p.panel.viewState.allToolsM68kTabRequest, 0);

  // VDP Assets by request: selected on that frame, the request gone after.
  p.panel.debuggerWorkspace.allToolsTab = 4;
  p.panel.viewState.allToolsTabRequest = 1;
  p.frame();
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 4);
  EXPECT_FALSE(p.panel.viewState.allToolsTabRequest);
  // A line from the tab's body, which shows that the content was drawn and not just the tab
  // selected.
  EXPECT_TRUE(p.logged("Tile atlas and plane map live in the VRAM panel."));
}

// The address is set on the Memory pane before the button is pressed and has to be unchanged
// afterwards, while the region turns to VRAM and the workspace moves to the Memory tab.
TEST(DebuggerAllTools, VramHexHandsItsAddressToTheMemoryTab) {
  AllTools p;
  p.panel.debuggerWorkspace.allToolsTab = 3;
  p.panel.viewState.allToolsTabRequest = 1;
  p.panel.pane<VramViewerPane>().view.vramViewerTab = 1;
  p.panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
  p.panel.pane<MemoryPane>().view.memoryAddress = 0xC010;
  p.frame();
  p.press("Edit bytes in Memory");
  p.frame();
  // Compares the start of the name only, since the tab's name may carry more after "Memory".
  EXPECT_EQ(selectedBeside("CPU").rfind("Memory", 0), 0u);
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 2);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::VRAM);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0xC010u);
}

TEST(DebuggerAllTools, CramWordKeepsEachChannelsTopThreeBits) {
  // Red lands in the low digit, green in the next and blue in the third, each as three bits
  // shifted up by one. Half intensity has to round to byte 128, whose top three bits are 4, giving
  // digit 8; cut down to 127 it would give 3 and digit 6.
  struct Case {
    float rgb[3];
    uint16_t word;
  } cases[] = {
      {{1.0f, 0.5f, 0.0f}, 0x008E}, {{1, 1, 1}, 0x0EEE}, {{0, 0, 0}, 0x0000}, {{0, 0, 0.5f}, 0x0800}};
  for (const Case& c : cases) EXPECT_EQ(DebuggerPanels::debuggerCramWordFromColour(c.rgb), c.word);

  // The second half takes the same conversion through the editor: click a swatch, set a colour,
  // apply, close.
  AllTools p;
  p.snaps.vdpAssetsSnapshot.palette = VDPDebugTools::capturePalette(nullptr);
  p.panel.debuggerWorkspace.allToolsTab = 4;
  p.panel.viewState.allToolsTabRequest = 1;
  p.frame();
  EXPECT_FALSE(p.find("Apply CRAM color"));  // closed until a swatch is clicked
  p.press("##palette_swatch#17");
  ASSERT_EQ(p.panel.pane<VdpAssetsPane>().view.cramEditIndex, 17);
  EXPECT_TRUE(p.logged("Edit CRAM $11"));
  EXPECT_TRUE(p.logged("Palette 1 color 1"));
  // Sets the edited colour directly instead of working the colour widget. It is the first case
  // above, so the action must carry $008E.
  p.panel.pane<VdpAssetsPane>().view.cramEditColour[0] = 1.0f;
  p.panel.pane<VdpAssetsPane>().view.cramEditColour[1] = 0.5f;
  p.panel.pane<VdpAssetsPane>().view.cramEditColour[2] = 0.0f;
  std::vector<AppUI::Action> all = p.press("Apply CRAM color");
  ASSERT_EQ(countType(all, AppUI::EditCram), 1);
  // The action carries the CRAM index in value and the colour word in value2.
  EXPECT_EQ(firstOf(all, AppUI::EditCram)->value, 17);
  EXPECT_EQ(firstOf(all, AppUI::EditCram)->value2, 0x008E);
  EXPECT_EQ(p.panel.pane<VdpAssetsPane>().view.cramEditIndex, 17);  // the editor stays open
  p.press("Close CRAM editor");
  // An index of -1 means no swatch is being edited.
  EXPECT_EQ(p.panel.pane<VdpAssetsPane>().view.cramEditIndex, -1);
}

// Stepping the index below 0 and past 2047 wraps, and the trace button works from the capture
// instead of the picker.
TEST(DebuggerAllTools, PatternIndexWrapsAndTheTraceTakesTheCapturedAddress) {
  AllTools p;
  p.panel.debuggerWorkspace.allToolsTab = 4;
  p.panel.viewState.allToolsTabRequest = 1;
  // Starts as a selection with an explicit address and the 128K flag, the form the pixel inspector
  // hands over. One step has to clear the kind, the address and the flag, or the new index would
  // be shown with the old tile's address.
  p.panel.pane<VramViewerPane>().view.vdpPatternSelection = {0, 3, 0x3440, true};
  p.frame();
  p.press("-");  // 0 - 1 = -1: pattern 2047, plain addressing
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 2047);
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPatternSelection.kind, 0);
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPatternSelection.address, 0u);
  EXPECT_FALSE(p.panel.pane<VramViewerPane>().view.vdpPatternSelection.vram128k);
  p.press("+");  // 2048: pattern 0
  EXPECT_EQ(p.panel.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex, 0);

  // The picker now stands at pattern 0 while the capture holds $1A2. The label and the traced
  // address must both follow the capture.
  p.snaps.vdpAssetsSnapshot.selectedPattern.patternIndex = 0x1A2;
  p.snaps.vdpAssetsSnapshot.selectedPattern.storageAddress = 0x3440;
  std::vector<AppUI::Action> all = p.press("Trace pattern source");
  EXPECT_TRUE(p.logged("Pattern $1A2"));
  ASSERT_EQ(countType(all, AppUI::TraceVdpDma), 1);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value, 0);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value2, 0x3440);
}

// Checks the drawn canvas through its hit area, scroll range and vertex colours, then selects
// boxes with the pointer, both before and after scrolling.
TEST(DebuggerAllTools, SatCanvasBoxesAndTheLaterOverlappingEntry) {
  AllTools p;
  p.panel.debuggerWorkspace.allToolsTab = 5;
  p.panel.viewState.allToolsTabRequest = 1;
  p.panel.pane<SpritesPane>().view.selectedSprite = 9;
  std::vector<VDPDebugSpriteEntry>& sprites = p.snaps.vdpAssetsSnapshot.sprites;
  sprites = {sprite(0, 10, 10, 2, 2), sprite(1, 14, 14, 2, 2), sprite(2, 100, 50, 1, 1, 0),
             sprite(3, 40, 200, 1, 1)};
  p.frame();
  p.frame();  // the canvas's scroll range follows its first frame
  EXPECT_TRUE(p.logged("Active display: 320x224"));
  const ImGuiTestItemRecord* hit = p.find("SpritesSatCanvasHit");
  ASSERT_TRUE(hit);
  // Points a display pixel: 280 / 320 = 0.875 at scale 1, so 224 lines take 196 points.
  const float s = p.s(), k = 280.0f * s / 320.0f;
  EXPECT_NEAR(hit->rect.GetWidth(), 280.0f * s, 0.5f);
  // The whole display, 196 points, scrolls in a view capped at 160.
  EXPECT_NEAR(hit->rect.GetHeight(), 196.0f * s, 0.5f);
  ImGuiWindow* canvas = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("SpritesSatCanvas") != std::string::npos) canvas = w;
  ASSERT_TRUE(canvas);
  EXPECT_NEAR(canvas->Size.y, 168.0f * s, 0.5f);
  EXPECT_GT(canvas->ScrollMax.y, 0.0f);
  // The content is exactly as wide as the display here, since no entry hangs over the right edge,
  // so there is nothing to scroll sideways.
  EXPECT_EQ(canvas->ScrollMax.x, 0.0f);
  // A raw X of 0 is drawn in its own colour.
  size_t mask = 0;
  // Colours are counted by vertex, because the draw lists keep no record of which shape a vertex
  // came from.
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) mask += v.col == IM_COL32(220, 80, 220, 220);
  EXPECT_GT(mask, 0u);
  // (18, 18) lies in both 0 and 1: the later entry is chosen.
  p.ptr.pos = ImVec2(hit->rect.Min.x + 18.5f * k, hit->rect.Min.y + 18.5f * k);
  for (bool down : {false, true, false}) {
    p.ptr.down = down;
    p.frame();
  }
  EXPECT_EQ(p.panel.pane<SpritesPane>().view.selectedSprite, 1);
  // A box on line 200, below the view's first 160 points, is scrolled to
  // and selected.
  canvas->Scroll.y = canvas->ScrollMax.y;
  // The new scroll offset takes effect in this frame and moves the hit area. Its record has to be
  // looked up again, as the old rectangle would put the pointer in the wrong place.
  p.frame();
  hit = p.find("SpritesSatCanvasHit");
  ASSERT_TRUE(hit);
  // Pixel (43, 203) lies inside entry 3's box, which spans 40 to 47 by 200 to 207.
  p.ptr.pos = ImVec2(hit->rect.Min.x + 43.0f * k, hit->rect.Min.y + 203.0f * k);
  for (bool down : {false, true, false}) {
    p.ptr.down = down;
    p.frame();
  }
  EXPECT_EQ(p.panel.pane<SpritesPane>().view.selectedSprite, 3);

  // 256 wide: 31 vertical grid lines.
  p.snaps.vdpStatusSnapshot.activeWidth = 256;
  // Grid lines stand on the inner cell borders: 256 / 8 - 1 = 31 vertical and 224 / 8 - 1 = 27
  // horizontal. With four vertices a line the count is 58 * 4 = 232.
  p.snaps.vdpStatusSnapshot.activeHeight = 224;
  sprites.clear();
  p.frame();
  size_t grid = 0;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) grid += v.col == IM_COL32(48, 48, 64, 255);
  EXPECT_EQ(grid, (31 + 27) * 4u);  // 27 horizontal lines below 224
}

// Labels in a font of 5-point digits, a 2-point ellipsis and 10-point
// lines.
DebuggerPanels::DebuggerSatCanvasLayout layoutOf(const std::vector<VDPDebugSpriteEntry>& sprites, float s,
                                                 int selected = -1, int width = 320, int height = 224) {
  // Stands in for a real font, so the expected labels follow from plain arithmetic. The ellipsis
  // is three bytes of UTF-8 and is taken off before the digits are counted: "7" with the ellipsis
  // is 5 + 2 = 7 points wide.
  const auto measure = [](const std::string& text) {
    const bool cut = text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE2\x80\xA6") == 0;
    const size_t digits = cut ? text.size() - 3 : text.size();
    return ImVec2(5.0f * float(digits) + (cut ? 2.0f : 0.0f), 10.0f);
  };
  return DebuggerPanels::debuggerSatCanvasLayout(sprites, width, height, s, selected, measure,
                                                 "\xE2\x80\xA6");
}

// Looks a box up by its entry index. The reference points into `l`, so with a temporary layout it
// may be used only within the same expression.
const DebuggerPanels::DebuggerSatCanvasBox& boxOf(const DebuggerPanels::DebuggerSatCanvasLayout& l,
                                                  int index) {
  for (const DebuggerPanels::DebuggerSatCanvasBox& b : l.boxes)
    if (b.index == index) return b;
  // Static, so that the reference returned after a failed lookup stays valid.
  static const DebuggerPanels::DebuggerSatCanvasBox none;
  ADD_FAILURE() << "no box " << index;
  return none;
}

TEST(DebuggerSatCanvas, LabelsFitTheirBoxOrAreCutOrLeftToTheHover) {
  struct Case {
    float s;
    int cellsWide, cellsHigh;
    const char* label;
  } cases[] = {
      {1.0f, 2, 2, "79"},             // 14-point box: 10 points of digits fit
      {1.0f, 1, 1, ""},               // 7 points: not a line high
      {1.5f, 1, 2, "7\xE2\x80\xA6"},  // 10.5 wide: one digit and the ellipsis
      {1.0f, 1, 4, ""},               // 7 wide: not even that
  };
  // At scale 1 a cell is 8 * 0.875 = 7 points, at 1.5 it is 10.5. The label is "79", 10 points
  // wide and 10 high, and needs room to spare inside the box, so 10.5 points are still too narrow
  // for both digits.
  for (const Case& c : cases) {
    const auto l = layoutOf({sprite(79, 40, 40, c.cellsWide, c.cellsHigh)}, c.s);
    EXPECT_EQ(l.boxes[0].label, c.label) << c.s << " " << c.cellsWide << "x" << c.cellsHigh;
  }
  // Two boxes at one place: the later entry's label, or the selected one's.
  EXPECT_EQ(boxOf(layoutOf({sprite(3, 40, 40, 4, 4), sprite(4, 40, 40, 4, 4)}, 1.0f), 4).label, "4");
  // The overlapped entry gets no label unless it is the selected one, which is what the last
  // argument of the next check changes.
  EXPECT_EQ(boxOf(layoutOf({sprite(3, 40, 40, 4, 4), sprite(4, 40, 40, 4, 4)}, 1.0f), 3).label, "");
  EXPECT_EQ(boxOf(layoutOf({sprite(3, 40, 40, 4, 4), sprite(4, 40, 40, 4, 4)}, 1.0f, 3), 3).label, "3");
}

// Every box that meets the display lies inside the canvas past the
// display's top-left, and no label leaves its box or covers another, for an
// 80-entry table of every size scattered over and around the display.
TEST(DebuggerSatCanvas, BoxesInsideAndLabelsApart) {
  std::vector<VDPDebugSpriteEntry> sprites;
  // Positions run from -24 up to 335 across and 235 down, so boxes hang over every edge. The two
  // size terms go through all 16 combinations of 1 to 4 cells, five times each.
  for (uint32_t m = 0; m < 80; ++m)
    sprites.push_back(
        sprite(m, int((37 * m) % 360) - 24, int((23 * m) % 260) - 24, 1 + m % 4, 1 + (m / 4) % 4));
  for (float s : {1.0f, 2.0f}) {
    const auto l = layoutOf(sprites, s);
    EXPECT_NEAR(l.scale, 280.0f * s / 320.0f, 1e-5f);
    size_t labelled = 0;
    for (size_t i = 0; i < l.boxes.size(); ++i) {
      const auto& b = l.boxes[i];
      // Pairs box and entry by position, which relies on the layout keeping table order.
      const VDPDebugSpriteEntry& e = sprites[i];
      // The display test on its own, without the raw X condition of debuggerSpriteVisible(): the
      // canvas draws masked entries too.
      const bool meets =
          e.x < 320 && e.y < 224 && e.x + e.widthCells * 8 >= 1 && e.y + e.heightCells * 8 >= 1;
      if (meets) {
        EXPECT_LE(b.x1, l.contentWidth + 0.01f) << i;
        EXPECT_LE(b.y1, l.contentHeight + 0.01f) << i;
      }
      if (b.label.empty()) continue;
      ++labelled;
      const ImVec2 size = ImVec2(5.0f * float(b.label.size()), 10.0f);  // whole labels only at these sizes
      // Strict comparisons: a label that touches its box's outline fails.
      EXPECT_GT(b.labelX, b.x0) << i;
      EXPECT_GT(b.labelY, b.y0) << i;
      EXPECT_LT(b.labelX + size.x, b.x1) << i;
      EXPECT_LT(b.labelY + size.y, b.y1) << i;
      // Compares with the earlier boxes only, which is enough to see each pair once. Labels that
      // merely touch do not count as overlapping.
      for (size_t j = 0; j < i; ++j) {
        const auto& o = l.boxes[j];
        if (o.label.empty()) continue;
        const float ow = 5.0f * float(o.label.size());
        const bool overlap = b.labelX < o.labelX + ow && o.labelX < b.labelX + size.x &&
                             b.labelY < o.labelY + 10.0f && o.labelY < b.labelY + size.y;
        EXPECT_FALSE(overlap) << i << " and " << j;
      }
    }
    // Without this a layout that dropped its labels would pass the checks above.
    EXPECT_GT(labelled, 10u) << s;
  }
  // Boxes hanging past the right and bottom edges widen the canvas; one
  // over the left edge and one off the display do not move the display.
  const auto l = layoutOf({sprite(0, 100, 216, 2, 4), sprite(1, -16, 8, 4, 1), sprite(2, 310, 0, 4, 1),
                           sprite(3, 400, 400, 4, 4)},
                          1.0f);
  const float k = 0.875f;
  // The width comes from entry 2, 310 + 32 = 342 pixels, and the height from entry 0, 216 + 32 =
  // 248. Entry 3 at (400, 400) misses the display and must not add to either.
  EXPECT_NEAR(l.contentWidth, 342 * k, 1e-3f);
  EXPECT_NEAR(l.contentHeight, 248 * k, 1e-3f);
  // A box over the left edge keeps its negative position, -14 points, instead of pushing the
  // display right.
  EXPECT_NEAR(l.boxes[1].x0, -16 * k, 1e-4f);
}

TEST(DebuggerSpriteList, VisibleEntries) {
  struct Case {
    VDPDebugSpriteEntry e;
    int w, h;
    bool visible;
  } cases[] = {
      {sprite(0, -31, 10, 4, 4), 320, 224, true},    {sprite(0, -32, 10, 4, 4), 320, 224, false},
      {sprite(0, 255, 10), 256, 224, true},          {sprite(0, 256, 10), 256, 224, false},
      {sprite(0, 10, 10, 1, 1, 0), 320, 224, false},  // the sprite mask
      {sprite(0, 10, -8), 320, 224, false},          {sprite(0, 10, -7), 320, 224, true},
  };
  // The pairs differ by one pixel around each limit: a box ending at 1 is visible and at 0 is not,
  // and on a 256-wide display column 255 is visible and 256 is not.
  for (const Case& c : cases)
    EXPECT_EQ(DebuggerPanels::debuggerSpriteVisible(c.e, c.w, c.h), c.visible) << c.e.x << "," << c.e.y;
}

// Draws the inspector alone, without the workspace around it, at scale 1 so that sizes can be
// compared directly.
struct Sprites : PanelHost {
  Sprites() : PanelHost([](DebuggerPanel& d) { d.pane<SpritesPane>().drawInspector(); }, ImVec2(900, 1380)) {
    h.ui.uiScale = 1.0f;
    // Thirty entries a row, 8 pixels apart, keep every box inside 256x224. Only the raw X then
    // decides what is listed, which leaves 64 - 26 = 38 entries.
    for (uint32_t i = 0; i < 64; ++i) {
      // Entries 0-25 are sprite masks (raw X 0): the list starts at 26.
      VDPDebugSpriteEntry e = sprite(i, 8 * int(i % 30), 8 * int(i / 30), 1, 1, i < 26 ? 0 : 0x100);
      // Eight bytes an entry, so entry 5 is at $F800 + 40 = $F828, the address the trace test
      // expects.
      e.storageAddress = uint16_t(0xF800 + 8 * i);
      snaps.vdpAssetsSnapshot.sprites.push_back(e);
    }
    snaps.vdpStatusSnapshot.activeWidth = 256;
    snaps.vdpStatusSnapshot.activeHeight = 224;
    frame();
  }
  // Counts the list rows submitted in the last frame by the hidden part of their labels. Rows
  // clipped out of view are not among them.
  size_t rows() const {
    size_t n = 0;
    for (const ImGuiTestItemRecord& r : h.items.items)
      n += r.label.find("##vdp_sprite_select_") != std::string::npos;
    return n;
  }
};

TEST(DebuggerSpriteList, ListSelectionAndTraces) {
  Sprites p;
  EXPECT_TRUE(p.logged("Sprites: 38 visible / 64 total")) << p.log;
  // The shown part of the label is the index in hexadecimal: 26 is $1A.
  p.press("1A##vdp_sprite_select_26");
  EXPECT_EQ(p.panel.pane<SpritesPane>().view.selectedSprite, 26);
  p.press("Show all 80 entries");
  p.frame();
  EXPECT_TRUE(p.logged("Sprites: 64 visible / 64 total"));
  // Not compared with 64, because the clipper submits just the rows that fit the list's height.
  EXPECT_GT(p.rows(), 0u);

  // A selection past the table is clamped in the same frame.
  p.panel.pane<SpritesPane>().view.selectedSprite = 79;
  p.frame();
  EXPECT_EQ(p.panel.pane<SpritesPane>().view.selectedSprite, 63);

  // The capture's selection is set apart from the list's, which is 63 now. The details and the
  // trace must show entry 5.
  p.snaps.vdpAssetsSnapshot.selectedSprite = 5;
  p.press("Selected sprite");
  p.frame();
  EXPECT_TRUE(p.logged("$F828"));
  std::vector<AppUI::Action> all = p.press("Trace SAT source");
  ASSERT_EQ(countType(all, AppUI::TraceVdpDma), 1);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value, 0);
  EXPECT_EQ(firstOf(all, AppUI::TraceVdpDma)->value2, 0xF828);
}

TEST(DebuggerSpriteList, PreviewZoomAndCheckerboard) {
  Sprites p;
  // Opens the section first, since the picture is drawn only below its open header.
  p.press("Selected sprite");
  struct Case {
    int w, h;
    float zoom;
  } cases[] = {{8, 8, 10}, {32, 32, 5}, {32, 64, 4}};
  for (const Case& c : cases) {
    VDPDebugSpritePreview& preview = p.snaps.vdpAssetsSnapshot.spritePreview;
    preview.width = c.w;
    preview.height = c.h;
    // All pixels are value 0, hence transparent, so the checkerboard shows through everywhere.
    preview.pixels.assign(size_t(c.w) * size_t(c.h), 0);
    p.frame();
    const ImGuiTestItemRecord* r = p.find("VDPSpritePreview");
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->rect.GetWidth(), c.w * c.zoom, 0.01f);
    EXPECT_NEAR(r->rect.GetHeight(), c.h * c.zoom, 0.01f);
    // The top-left pixel is the darker grey.
    bool topLeftDark = false;
    // Looks for a vertex at exactly the picture's corner in the dark grey. The outline starts at
    // the same corner, so position alone would not tell them apart.
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
      for (const ImDrawVert& v : list->VtxBuffer)
        if (v.pos.x == r->rect.Min.x && v.pos.y == r->rect.Min.y && v.col == IM_COL32(0x21, 0x21, 0x21, 255))
          topLeftDark = true;
    EXPECT_TRUE(topLeftDark);
  }
}

}  // namespace
