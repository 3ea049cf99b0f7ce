// The Sprites tab's list: the sprite attribute table as the last capture
// decoded it (the entries on the display, or all of them), the selected
// entry's fields with its DMA traces, and its picture zoomed.
#include <algorithm>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using namespace DebuggerPanels;

// An entry counts as on the display when its box covers at least one column and one line. Four
// cells at x = -31 end at -31 + 32 = 1 and are visible; at -32 they end at 0 and are not. A raw X
// of 0 hides the entry wherever its box lies.
bool DebuggerPanels::debuggerSpriteVisible(const VDPDebugSpriteEntry& e, int width, int height) {
  const int w = e.widthCells * 8, h = e.heightCells * 8;
  return e.x + w >= 1 && e.x < width && e.y + h >= 1 && e.y < height && e.rawX != 0;
}

void SpritesPane::drawInspector() {
  const std::vector<VDPDebugSpriteEntry>& sprites = snaps.vdpAssetsSnapshot.sprites;
  // Falls back to 320x224 while the status holds no size, so the visibility test has a display to
  // compare with.
  const int W = snaps.vdpStatusSnapshot.activeWidth >= 1 ? snaps.vdpStatusSnapshot.activeWidth : 320;
  const int H = snaps.vdpStatusSnapshot.activeHeight >= 1 ? snaps.vdpStatusSnapshot.activeHeight : 224;
  // Holds pointers into the snapshot's vector, valid as long as that vector is not changed during
  // this draw.
  std::vector<const VDPDebugSpriteEntry*> shown;
  shown.reserve(sprites.size());
  for (const VDPDebugSpriteEntry& e : sprites)
    if (view.spriteListShowAll || debuggerSpriteVisible(e, W, H)) shown.push_back(&e);

  // Both counts are size_t, so the translated format needs matching specifiers, the shown count
  // first.
  ImGui::Text(UI::tr(UI::Text::SpritesVisibleTotal), shown.size(), sprites.size());
  UIWidgets::checkbox(UI::trLabel(UI::Text::ShowAll80Entries), view.spriteListShowAll);
  // A table of 64 entries pulls a selection of 79 back to 63. An empty table is skipped, since its
  // upper bound would be -1, below the lower one.
  if (!sprites.empty())
    view.selectedSprite = std::clamp(view.selectedSprite, 0, static_cast<int>(sprites.size()) - 1);

  const float s = host.uiScale;
  if (ImGui::BeginTable("VDPSpriteList", 10,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                            ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY,
                        ImVec2(0, 140.0f * s))) {
    for (const char* column : {"#", "SAT", "X", "Y"}) ImGui::TableSetupColumn(column);
    for (const char* column :
         {UI::Text::Size, UI::Text::Link, UI::Text::Pri, UI::Text::Pal, UI::Text::Flip, UI::Text::Pat})
      ImGui::TableSetupColumn(UI::trLabel(column));
    UITheme::tableHeadersRow();
    // Submits just the rows in view, which relies on rows of equal height. An entry scrolled out
    // of view therefore has no item in that frame.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.size()));
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        const VDPDebugSpriteEntry& e = *shown[static_cast<size_t>(row)];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The text after "##" is not shown but belongs to the item's ID, so entry 26 reads "1A"
        // and has the label "1A##vdp_sprite_select_26".
        const std::string label = hex(e.index, 2) + "##vdp_sprite_select_" + std::to_string(e.index);
        // The selection is the entry's table index, not its row here. With the hidden entries
        // filtered out, entry 26 may stand in the first row.
        if (UIWidgets::selectable(label.c_str(), static_cast<int>(e.index) == view.selectedSprite,
                                  ImGuiSelectableFlags_SpanAllColumns))
          view.selectedSprite = static_cast<int>(e.index);
        ImGui::TableNextColumn();
        ImGui::Text("$%04X", e.storageAddress);
        ImGui::TableNextColumn();
        ImGui::Text("%d", e.x);
        ImGui::TableNextColumn();
        ImGui::Text("%d", e.y);
        ImGui::TableNextColumn();
        ImGui::Text("%dx%d", e.widthCells, e.heightCells);
        ImGui::TableNextColumn();
        ImGui::Text("%02u", static_cast<unsigned>(e.link));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(e.priority ? "H" : "L");
        ImGui::TableNextColumn();
        ImGui::Text("%u", static_cast<unsigned>(e.palette));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(flipsText(e.hflip, e.vflip));
        ImGui::TableNextColumn();
        ImGui::Text("$%03X", static_cast<unsigned>(e.pattern));
      }
    }
    clipper.End();
    ImGui::EndTable();
  }

  if (sprites.empty() || !ImGui::CollapsingHeader(UI::trLabel(UI::Text::SelectedSprite))) return;
  // Uses the selection recorded in the snapshot, not view.selectedSprite, so the fields can differ
  // from the highlighted row. The clamp guards the read below against an index outside the table.
  const size_t at = static_cast<size_t>(
      std::clamp(snaps.vdpAssetsSnapshot.selectedSprite, 0, static_cast<int32_t>(sprites.size()) - 1));
  const VDPDebugSpriteEntry& e = sprites[at];
  if (ImGui::BeginTable("VDPSpriteDetails", 2,
                        ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit)) {
    // Labels come in translated here. The values go straight to a printf-style call, so their
    // types have to fit the format given with them.
    const auto row = [](const char* label, const char* format, auto... values) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(label);
      ImGui::TableNextColumn();
      ImGui::Text(format, values...);
    };
    row("SAT", "$%04X", e.storageAddress);
    row(UI::tr(UI::Text::RawXY), "$%04X,$%04X", e.rawX, e.rawY);
    row(UI::tr(UI::Text::ScreenXY), "%d,%d", e.x, e.y);
    row(UI::tr(UI::Text::Size), "%dx%d", e.widthCells, e.heightCells);
    row(UI::tr(UI::Text::Link), "%02u", static_cast<unsigned>(e.link));
    row(UI::tr(UI::Text::Pattern), "$%03X", static_cast<unsigned>(e.pattern));
    row(UI::tr(UI::Text::Palette), "%u", static_cast<unsigned>(e.palette));
    row(UI::tr(UI::Text::Priority), "%s", UI::tr(e.priority ? UI::Text::High : UI::Text::Low));
    row(UI::tr(UI::Text::Flips), "%s", flipsText(e.hflip, e.vflip));
    ImGui::EndTable();
  }
  if (host.roleButton(UI::Text::TraceSATSource, UITheme::Secondary)) pushVdpDmaTrace(panel, e.storageAddress);
  ImGui::SameLine();
  // Traces the address stored for the entry's pattern data; the button before it traces the table
  // entry itself.
  if (host.roleButton(UI::Text::TraceSpritePatternSource, UITheme::Secondary))
    pushVdpDmaTrace(panel, e.patternStorageAddress);

  const VDPDebugSpritePreview& p = snaps.vdpAssetsSnapshot.spritePreview;
  // Skips an empty picture and one whose buffer is shorter than its size, since the loops below
  // index it without further checks.
  if (p.width < 1 || p.height < 1 || p.pixels.size() < size_t(p.width) * size_t(p.height)) return;
  ImGui::Text(UI::tr(UI::Text::SpritePreviewX), p.spriteIndex, p.width, p.height);
  // Fits the longer side to 160 points, with 4 to 10 points a pixel, and then applies the UI
  // scale. A side of 8 would give 20 and is held at 10, 32 gives 5, and 64 would give 2.5 and is
  // raised to 4.
  const float z = s * std::clamp(160.0f / static_cast<float>(std::max(p.width, p.height)), 4.0f, 10.0f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const std::vector<VDPDebugPaletteEntry>& palette = snaps.vdpAssetsSnapshot.palette;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int v = p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 15;
      // The checkerboard that stands for transparency. It alternates by sprite pixel, with the
      // darker grey at the top left.
      const ImU32 grey = (x + y) % 2 == 0 ? IM_COL32(0x21, 0x21, 0x21, 255) : IM_COL32(0x30, 0x30, 0x30, 255);
      ImU32 colour = grey;
      const size_t i = size_t(p.paletteLine) * 16 + size_t(v);
      // Value 0 is transparent and keeps the checkerboard, as does an index past the captured
      // palette.
      if (v != 0 && i < palette.size()) {
        const VDPDebugColor& c = palette[i].normal;
        colour = IM_COL32(c.red, c.green, c.blue, 255);
      }
      list->AddRectFilled(ImVec2(o.x + x * z, o.y + y * z), ImVec2(o.x + (x + 1) * z, o.y + (y + 1) * z),
                          colour);
    }
  }
  list->AddRect(o, ImVec2(o.x + p.width * z, o.y + p.height * z), 0x82000000u, 0.0f, 0, 1.0f);
  // Drawing into the list does not move ImGui's layout cursor. This item reserves the picture's
  // space, so what follows does not overlap it, and gives the picture an ID.
  ImGui::InvisibleButton("VDPSpritePreview", ImVec2(p.width * z, p.height * z));
}
