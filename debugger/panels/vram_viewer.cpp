// The VRAM viewer: the 2,048 patterns as one zoomable atlas, VRAM's bytes as
// hex rows with their code/data-log flags, and a 16 x 16-cell window of a
// plane's nametable with every cell's fields and its DMA traces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using namespace DebuggerPanels;

namespace {

// Anything other than plane A reads as plane B.
const char* planeName(VDPDebugPlaneKind kind) {
  return UI::tr(kind == VDPDebugPlaneKind::PlaneA ? UI::Text::PlaneA : UI::Text::PlaneB);
}

}  // namespace

// The CDL column of one row: "C", "D", "M" for bits 0, 1, 2 of each byte's
// flags, "." for none or for a byte past the flag list.
std::string DebuggerPanels::debuggerCdlText(const MemoryDebugRow& row) {
  // Bytes are separated by one space with none at the end. Three bytes with the flags 5 and 0 give
  // "CM . .": the third byte has no flag and counts as 0.
  std::string text;
  for (size_t i = 0; i < row.bytes.size(); ++i) {
    if (i) text += ' ';
    const uint8_t f = i < row.cdlFlags.size() ? row.cdlFlags[i] : 0;
    // Bits above the low three are masked off first, so a flag of 8 still shows a dot instead of
    // an empty gap.
    if (!(f & 7)) {
      text += '.';
      continue;
    }
    if (f & 1) text += 'C';
    if (f & 2) text += 'D';
    if (f & 4) text += 'M';
  }
  return text;
}

// Draws the tab bar and the body of the open tab, and settles a pending tab request. When the
// window is skipped or the bar is not drawn, it returns early with the request intact, so a later
// frame can serve it.
void VramViewerPane::draw() {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  // Taken before the loop, which overwrites the stored tab with the one that is open. The
  // comparisons below need the tab that was asked for.
  const int32_t requested = view.vramViewerTab;
  const bool hold = debuggerTourTabHold(panel);
  if (!ImGui::BeginTabBar("VRAMViewerTabs", ImGuiTabBarFlags_NoTooltip)) return;
  bool requestedDrawn = false;
  const char* labels[3] = {UI::trLabel(UI::Text::Tiles), UI::trLabel(UI::Text::Hex),
                           UI::trLabel(UI::Text::Map)};
  const char* slugs[3] = {"debugger-vram-tiles", "debugger-vram-hex", "debugger-vram-map"};
  // The range test protects the label lookup below. An index outside 0 to 2 selects nothing, and
  // without the tour's hold its request is dropped at the end.
  const bool request = view.vramViewerTabRequest && requested >= 0 && requested < 3;
  // Queued before the bar lays its tabs out, so the tab shows this frame.
  if (request) ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, labels[requested]);
  for (int k = 0; k < 3; ++k) {
    const ImGuiTabItemFlags flags = request && k == requested ? ImGuiTabItemFlags_SetSelected : 0;
    // ImGui returns false for a tab that is not showing, so hidden tabs draw no content and need
    // no EndTabItem.
    if (!ImGui::BeginTabItem(labels[k], nullptr, flags)) continue;
    // Under the hold the stored tab is what the tour staged. Writing the visible tab over it would
    // lose the requested one before it had been shown.
    if (!hold) view.vramViewerTab = k;
    if (host.guiTour.active) host.recordGuiTourSurface(slugs[k]);
    if (k == 0) drawTiles();
    if (k == 1) drawHex();
    if (k == 2) drawMap();
    ImGui::EndTabItem();
    requestedDrawn |= k == requested;
  }
  ImGui::EndTabBar();
  // Under the tour's hold the request lives until its tab was drawn open.
  if (!hold || requestedDrawn) view.vramViewerTabRequest = false;
}

// Draws the atlas in a scrolling child as plain rectangles, 32 patterns across and 64 down, and
// turns a click into a pattern number. The shared number and palette inputs follow below it.
void VramViewerPane::drawTiles() {
  const float s = host.uiScale;
  ImGui::TextUnformatted(UI::tr(UI::Text::TileAtlas0x800VRAMTiles));
  int32_t scale = view.vramAtlasScale;
  const int32_t scaleMin = 1, scaleMax = 4;
  if (ImGui::SliderScalar(UI::trLabel(UI::Text::AtlasScale), ImGuiDataType_S32, &scale, &scaleMin, &scaleMax,
                          "%d"))
    view.vramAtlasScale = std::clamp(scale, 1, 4);
  // Here p is the side of one pattern pixel on screen and t that of a whole tile. At UI scale 1
  // and atlas scale 2 they are 2 and 16, making the atlas 512 by 1024. The stored scale is clamped
  // again because it can be set without the slider.
  const float p = s * static_cast<float>(std::clamp(view.vramAtlasScale, 1, 4)), t = 8.0f * p;

  if (ImGui::BeginChild("VDPTileAtlas", ImVec2(0, 280.0f * s), ImGuiChildFlags_Borders)) {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    // This origin already includes the scroll offset, so the drawing and the click test below
    // agree at any scroll position. It has to be read before ItemSize moves the cursor.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    if (!child->SkipItems) {
      // One item for the whole atlas: the child's scroll range.
      const ImRect whole(o, ImVec2(o.x + 32.0f * t, o.y + 64.0f * t));
      ImGui::ItemSize(whole.GetSize(), -1.0f);
      // The id 0 makes the atlas an item without interaction of its own; clicks are tested against
      // the window further down.
      ImGui::ItemAdd(whole, 0);
      // Only the rows in view plus one: a pixel is a rectangle.
      const float y = ImGui::GetScrollY(), h = ImGui::GetWindowHeight();
      const int first = std::clamp(static_cast<int>(std::floor(y / t)), 0, 64);
      // With tiles of 16 and a view of 280 at the top, floor(17.5) + 2 ends the loop at row 19.
      // Capping at 62 before adding 2 keeps the end at 64 when scrolled down.
      const int end = std::min(std::min(static_cast<int>(std::floor((y + h) / t)), 62) + 2, 64);
      ImU32 colours[16];
      const std::vector<VDPDebugPaletteEntry>& palette = snaps.vdpAssetsSnapshot.palette;
      for (int v = 0; v < 16; ++v) {
        const int i = 16 * view.vdpPreviewPaletteLine + v;
        colours[v] = IM_COL32(0, 0, 0, 255);
        if (view.vdpPreviewPaletteLine >= 0 && static_cast<size_t>(i) < palette.size()) {
          const VDPDebugColor& c = palette[static_cast<size_t>(i)].normal;
          colours[v] = IM_COL32(c.red, c.green, c.blue, 255);
        }
      }
      // One byte per pixel, 64 bytes per pattern, row by row: pixel (x, y) of pattern n is at 64n
      // + 8y + x. The loop can reach all 2,048 patterns, so the buffer must hold 131,072 bytes,
      // even before a first capture.
      const std::vector<uint8_t>& pixels = snaps.vdpAssetsSnapshot.patternPixels;
      ImDrawList* list = ImGui::GetWindowDrawList();
      for (int row = first; row < end; ++row) {
        for (int column = 0; column < 32; ++column) {
          const size_t n = static_cast<size_t>(row * 32 + column);
          const uint8_t* pattern = pixels.data() + 64 * n;
          const float x0 = o.x + column * t, y0 = o.y + row * t;
          for (int py = 0; py < 8; ++py) {
            for (int px = 0; px < 8; ++px) {
              const ImVec2 a(x0 + px * p, y0 + py * p);
              // Six indices and four vertices are what PrimRect writes. A full view passes 65,536
              // vertices, and reserving one rectangle at a time lets ImGui move to a new vertex
              // offset, where the backend supports it, before 16-bit indices run out.
              list->PrimReserve(6, 4);
              list->PrimRect(a, ImVec2(a.x + p, a.y + p), colours[pattern[8 * py + px] & 15]);
            }
          }
        }
      }
    }
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      const ImVec2 m = ImGui::GetIO().MousePos;
      const float dx = m.x - o.x, dy = m.y - o.y;
      // The child can be wider than the atlas, so clicks beside it are ignored. Inside, at scale
      // 1, a click at (28, 20) is column 3, row 2, and selects pattern 3 + 32 * 2 = 67.
      if (dx >= 0 && dy >= 0 && dx < 32.0f * t && dy < 64.0f * t) {
        const int c = static_cast<int>(std::floor(dx / t)), r = static_cast<int>(std::floor(dy / t));
        if (c <= 31 && r <= 63) view.vdpPatternSelection = {c + 32 * r, 0, 0, false};
      }
    }
  }
  ImGui::EndChild();

  patternSelectionInputs(panel);
}

// Shows the captured memory rows and shares its address with the Memory pane, so editing it here
// moves that pane too. The button hands over the address cut to 16 bits: 0x12345 opens VRAM at
// 0x2345.
void VramViewerPane::drawHex() {
  const float s = host.uiScale;
  if (host.roleButton(UI::Text::EditBytesInMemory, UITheme::Secondary))
    panel.pane<MemoryPane>().openAt(MemoryDebugRegion::VRAM,
                                    panel.pane<MemoryPane>().view.memoryAddress & 0xFFFF);
  {
    MonoFont mono;
    // Shown unmasked: the Memory panel shares the address.
    uint32_t address = panel.pane<MemoryPane>().view.memoryAddress;
    // An edit also clears the Memory pane's selection and pending paste, which belonged to the old
    // address, and sets its row count to 16.
    if (ImGui::InputScalar(UI::trLabel(UI::Text::VRAMAddress), ImGuiDataType_U32, &address, nullptr, nullptr,
                           "%04X", ImGuiInputTextFlags_CharsHexadecimal)) {
      panel.pane<MemoryPane>().view.memoryAddress = address & 0xFFFF;
      panel.pane<MemoryPane>().view.memorySelectionActive = false;
      panel.pane<MemoryPane>().view.memoryPastePending = false;
      panel.pane<MemoryPane>().view.memoryRows = 16;
    }
  }
  char size[16];
  std::snprintf(size, sizeof size, "%0*X", 6, 0x10000u);
  ImGui::Text(UI::tr(UI::Text::RegionSize), size);

  const ImGuiStyle& style = ImGui::GetStyle();
  // At least 220 scaled units, but never less than two text rows plus the horizontal scrollbar, so
  // a large font still leaves a data row visible under the header.
  const float height =
      std::max(220.0f * s, 2.0f * (ImGui::GetFontSize() + 2.0f * style.CellPadding.y) + style.ScrollbarSize);
  if (!ImGui::BeginTable("VRAMHexRows", 4,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                             ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX |
                             ImGuiTableFlags_ScrollY,
                         ImVec2(0, height)))
    return;
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Address), ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Hex), ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("CDL", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("ASCII", ImGuiTableColumnFlags_WidthFixed);
  UITheme::tableHeadersRow();
  {
    MonoFont mono;
    const std::vector<MemoryDebugRow>& rows = snaps.memorySnapshot.rows;
    std::string text;
    for (size_t r = 0; r < rows.size(); ++r) {
      const MemoryDebugRow& row = rows[r];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      text = "$" + hex(row.address, 4);
      if (!row.label.empty()) text += " <" + row.label + ">";
      ImGui::TextUnformatted(text.c_str());
      ImGui::TableNextColumn();
      text.clear();
      for (size_t i = 0; i < row.bytes.size(); ++i) text += (i ? " " : "") + hex(row.bytes[i], 2);
      // While the tour runs, the first row's geometry is recorded. The column's extent is read
      // before the text is drawn, since the cursor then moves on, and is widened by the cell
      // padding on both sides. The text's own rectangle can be read just after it is drawn.
      const bool record = host.guiTour.active && r == 0;
      if (record) {
        const float x = ImGui::GetCursorScreenPos().x, pad = style.CellPadding.x;
        host.guiTour.vramHexColumn = {x - pad, x + ImGui::GetContentRegionAvail().x + pad};
      }
      ImGui::TextUnformatted(text.c_str());
      if (record) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        host.guiTour.vramHexTextRect = {a.x, a.y, b.x, b.y};
      }
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(debuggerCdlText(row).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.ascii.c_str());
    }
  }
  observeTourScroll(host.guiTour, true);
  ImGui::EndTable();
}

// The combo and origin set which window is wanted, while the header line and the table describe
// the one captured. Selecting a cell also sets the pattern and palette line that the Tiles tab
// uses.
void VramViewerPane::drawMap() {
  const float s = host.uiScale;
  const VDPDebugPlaneMapWindow& window = snaps.vdpAssetsSnapshot.planeWindow;
  int kind = view.planeMapKind > 0 ? 1 : 0;
  const char* planes[2] = {UI::tr(UI::Text::PlaneA), UI::tr(UI::Text::PlaneB)};
  if (ImGui::Combo(UI::trLabel(UI::Text::Plane), &kind, planes, 2)) {
    view.planeMapKind = kind > 0 ? 1 : 0;
    // The pattern number stays; its addressing becomes plain again.
    view.vdpPatternSelection.kind = 0;
    view.vdpPatternSelection.address = 0;
    view.vdpPatternSelection.vram128k = false;
  }
  const int32_t step = 1, fastStep = 100;
  // The fields edit copies, so a negative entry or a step down from 0 is stored as 0.
  int32_t x = view.planeMapOriginX, y = view.planeMapOriginY;
  // No upper bound: the capture wraps the origin into the plane.
  if (ImGui::InputScalar(UI::trLabel(UI::Text::CellX), ImGuiDataType_S32, &x, &step, &fastStep, "%d"))
    view.planeMapOriginX = std::max(x, 0);
  if (ImGui::InputScalar(UI::trLabel(UI::Text::CellY), ImGuiDataType_S32, &y, &step, &fastStep, "%d"))
    view.planeMapOriginY = std::max(y, 0);
  ImGui::Text(UI::tr(UI::Text::BaseXCells), planeName(window.kind), static_cast<unsigned>(window.baseAddress),
              static_cast<int>(window.planeWidth), static_cast<int>(window.planeHeight));

  const std::vector<VDPDebugPlaneCell>& cells = window.cells;
  // The list can shrink between captures, so the selection is fitted on each draw: 999 among 256
  // cells becomes 255, and an empty list gives 0. The lookup below the table depends on this.
  view.selectedPlaneCell =
      cells.empty() ? 0 : std::clamp(view.selectedPlaneCell, 0, static_cast<int>(cells.size()) - 1);
  if (ImGui::BeginTable("VDPPlaneMapList", 7,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                            ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY,
                        ImVec2(0, 190.0f * s))) {
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::Cell));
    ImGui::TableSetupColumn("NT");
    for (const char* column :
         {UI::Text::NametableRaw, UI::Text::Pat, UI::Text::Pal, UI::Text::Pri, UI::Text::Flip})
      ImGui::TableSetupColumn(UI::trLabel(column));
    UITheme::tableHeadersRow();
    for (size_t i = 0; i < cells.size(); ++i) {
      const VDPDebugPlaneCell& c = cells[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // The visible part is the cell's position, such as "2,0"; the list index after "##" makes
      // the id unique.
      const std::string label =
          std::to_string(c.x) + "," + std::to_string(c.y) + "##vdp_plane_cell_select_" + std::to_string(i);
      if (UIWidgets::selectable(label.c_str(), static_cast<int>(i) == view.selectedPlaneCell,
                                ImGuiSelectableFlags_SpanAllColumns)) {
        view.selectedPlaneCell = static_cast<int>(i);
        // Addressed as the captured plane addresses it, not the combo's.
        view.vdpPatternSelection = {c.pattern & 0x7FF, window.kind == VDPDebugPlaneKind::PlaneA ? 1 : 2, 0,
                                    false};
        view.vdpPreviewPaletteLine = std::min<int>(c.palette, 3);
      }
      ImGui::TableNextColumn();
      ImGui::Text("$%04X", c.storageAddress);
      ImGui::TableNextColumn();
      ImGui::Text("$%04X", c.entry);
      ImGui::TableNextColumn();
      ImGui::Text("$%03X", c.pattern);
      ImGui::TableNextColumn();
      ImGui::Text("%u", static_cast<unsigned>(c.palette));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(c.priority ? "H" : "L");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(flipsText(c.hflip, c.vflip));
    }
    ImGui::EndTable();
  }
  // Without cells the clamped selection of 0 points at nothing, so this return must come before
  // the lookup.
  if (cells.empty()) return;

  const VDPDebugPlaneCell& c = cells[static_cast<size_t>(view.selectedPlaneCell)];
  if (ImGui::BeginTable("VDPPlaneCellDetails", 2,
                        ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(UI::tr(UI::Text::Cell));
    ImGui::TableNextColumn();
    ImGui::Text("%d,%d", c.x, c.y);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(UI::tr(UI::Text::Pattern));
    ImGui::TableNextColumn();
    ImGui::Text("$%03X", c.pattern);
    ImGui::EndTable();
  }
  // The two buttons trace different addresses of the same cell: its nametable entry here, and its
  // pattern data below. Both come from the capture, so neither is recomputed from the pattern
  // number.
  if (host.roleButton(UI::Text::TraceNametableSource, UITheme::Secondary))
    pushVdpDmaTrace(panel, c.storageAddress);
  ImGui::SameLine();
  if (host.roleButton(UI::Text::TraceTileSource, UITheme::Secondary))
    pushVdpDmaTrace(panel, c.patternStorageAddress);
}
