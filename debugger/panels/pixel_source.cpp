// The pixel chosen in the game preview, in detail: what drew it
// (layer, priority, palette, pattern, nametable cell or sprite entry), who
// last wrote the memory it was drawn from, and the shortcuts to a raster
// breakpoint, its tile, its palette and the writers' code or memory.
#include <algorithm>
#include <string>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using namespace DebuggerPanels;

namespace {

// Maps the source number of a provenance record to its translated name. The numbers are the ones
// draw() branches on: 2 and 3 go to the plane table, 4 to the sprite table, 1 to the backdrop
// note. 0 or an unlisted value reads as Unknown.
const char* sourceName(int source) {
  switch (source) {
    case 1: return UI::tr(UI::Text::Backdrop);
    case 2: return UI::tr(UI::Text::PlaneB);
    case 3: return UI::tr(UI::Text::PlaneAWindow);
    case 4: return UI::tr(UI::Text::Sprite);
    default: return UI::tr(UI::Text::Unknown);
  }
}

std::string pair(int a, int b, const char* between = ",") {
  return std::to_string(a) + between + std::to_string(b);
}

// Translates the label but prints the value as given, so a value that is a word has to arrive
// translated, as sourceName() returns it.
void row(const char* label, const std::string& value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(UI::tr(label));
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(value.c_str());
}

constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp;

// Joins a pattern's index and its address: index $1A2 at address $3440 gives "$1A2 @ $3440".
std::string patternText(uint16_t index, uint32_t address) {
  return "$" + hex(index, 3) + " @ $" + hex(address, 4);
}

}  // namespace

void SelectionInspectorPane::draw() {
  DebuggerWorkspaceViewState& view = debuggerWorkspace;
  const PixelSelectionView& pixel = panel.pane<PreviewPane>().view;
  if (host.guiTour.active && view.mode == 0 && view.paneFocus == DebuggerPaneFocus::Secondary)
    host.recordGuiTourSurface("debugger-visual-secondary");
  ImGui::TextUnformatted(UI::tr(UI::Text::SelectedPixel));
  // The selection belongs to PreviewPane, which sets it on a click. Until then the pane ends here,
  // before it reads a provenance record or offers a button.
  if (!pixel.selectedPixelValid) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::ClickTheGamePreviewToInspectAPixel));
    return;
  }
  const VDPDebugPixelProvenance& p = snaps.selectedPixelProvenance;

  // Needs just the chosen display position, not the provenance, so it stays enabled while the
  // record does not match the selection.
  if (host.roleButton(UI::Text::BreakHere, UITheme::Secondary)) {
    AppUI::Action a;
    a.type = AppUI::AddRasterBreakpoint;
    a.value = pixel.selectedDisplayX;
    a.value2 = pixel.selectedDisplayY;
    host.pushAction(a);
  }
  // The snapshot may still describe another pixel, so its record counts only when its display
  // position equals the selection. With a stored frame position the frame row and the linear pixel
  // number must agree as well: frame position (40, 10) needs framePixel 40 + 10 * 320 = 3240. A
  // negative frame coordinate skips that second test.
  const bool matches = p.valid && p.displayX == pixel.selectedDisplayX &&
                       p.displayY == pixel.selectedDisplayY &&
                       (pixel.selectedFrameX < 0 || pixel.selectedFrameY < 0 ||
                        (p.frameRow == pixel.selectedFrameY &&
                         p.framePixel == pixel.selectedFrameX + pixel.selectedFrameY * 320));
  // These two look at the record alone. Whatever acts on them must test `matches` too, as
  // tileAvailable and the tables at the end do.
  const bool fromPlane = (p.source == 2 || p.source == 3) && p.plane.planeValid;
  const bool fromSprite = p.source == 4 && p.sprite.spriteValid;
  const bool tileAvailable = matches && (fromPlane || fromSprite);
  int32_t tileIndex = 0;
  uint32_t tileAddress = 0;
  bool tile128k = false;
  if (fromPlane) {
    tileIndex = p.plane.patternIndex & 0x7FF;
    tileAddress = static_cast<uint32_t>(p.plane.patternRowAddress - 4 * p.tileLocalY);
    tile128k = p.plane.mapped128K != 0;
  } else if (fromSprite) {
    tileIndex = p.sprite.patternIndex & 0x7FF;
    tileAddress = static_cast<uint32_t>(p.sprite.patternRowAddress - 4 * p.tileLocalY);
    tile128k = p.sprite.mapped128K != 0;
  }
  ImGui::SameLine();
  // The tile variables keep their zeros when neither a plane nor a sprite supplied them. The
  // disabled scope stops the button from handing those zeros to the viewer.
  ImGui::BeginDisabled(!tileAvailable);
  if (host.roleButton(UI::Text::OpenTile, UITheme::Secondary)) {
    // Passes the captured address and the 128K flag along with the index, so the viewer gets the
    // tile as it was fetched and not one worked out from the index again.
    panel.pane<VramViewerPane>().view.vdpPatternSelection = {tileIndex, 3, tileAddress, tile128k};
    panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine = p.paletteLine & 3;
    panel.pane<VramViewerPane>().view.vramViewerTab = 0;
    panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
    view.mode = 2;
    // The tab number needs the request beside it: a remembered tab bar selects the stored tab when
    // asked to, and otherwise writes its open tab's index back over the number.
    view.allToolsTab = 3;
    panel.viewState.allToolsTabRequest = 1;
    view.paneFocus = DebuggerPaneFocus::None;
    panel.viewState.debuggerLayoutChanged = true;
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!matches);
  // Needs a matching record but no tile, so a backdrop pixel can open its palette too.
  if (host.roleButton(UI::Text::OpenPalette, UITheme::Secondary)) {
    panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine = p.paletteLine & 3;
    view.mode = 2;
    view.allToolsTab = 4;
    panel.viewState.allToolsTabRequest = 1;
    view.paneFocus = DebuggerPaneFocus::None;
    panel.viewState.debuggerLayoutChanged = true;
  }
  ImGui::EndDisabled();
  // The translated text is the format string. Each translation has to take two integers, a string
  // and two integers, in this order.
  if (matches)
    ImGui::Text(UI::tr(UI::Text::PixelPalette), pixel.selectedDisplayX, pixel.selectedDisplayY,
                sourceName(p.source), static_cast<int>(p.paletteLine), static_cast<int>(p.colorIndex));

  ImGui::SeparatorText(UI::tr(UI::Text::RecentAssetWriters));
  if (!snaps.selectedPixelWriters.valid) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::SelectAPixelToInspectRecordedAssetWrites));
  } else {
    ImGui::TextWrapped(
        "%s",
        UI::tr(
            UI::Text::
                LatestRecordedWriteInEachSelectedAssetRangeARangeMatchDoesNotProveWhichWriteProducedThePix));
    // Starts cleared and is shared by the rows below. They only note what was pressed; the
    // requests are carried out once the rows are drawn.
    DebuggerWriterNavigation navigation;
    const VDPDebugWriterTrace& t = snaps.selectedPixelWriters;
    writerTraceRow(UI::Text::Palette, t.palette, navigation, true);
    if (p.plane.planeValid || p.sprite.spriteValid)
      writerTraceRow(UI::Text::Pattern, t.pattern, navigation, true);
    // A plane pixel has a nametable cell behind it and a sprite pixel a table entry, so each row
    // depends on its own valid flag. A backdrop pixel with neither flag keeps the palette row
    // alone.
    if (p.plane.planeValid) writerTraceRow(UI::Text::Nametable, t.nametable, navigation, true);
    if (p.sprite.spriteValid) writerTraceRow(UI::Text::SpriteTable, t.spriteTable, navigation, true);
    followWriterNavigation(panel, navigation);
    if (navigation.addBreakpoint) {
      // A range past the region's end wraps: two breakpoints.
      const uint32_t size = MemoryDebugView::regionByteSize(navigation.region);
      // With a region of $10000 bytes, a range $FFF0 to $1000F becomes $FFF0 to $FFFF here and $0
      // to $F in the second call. Both ends are inclusive, hence size - 1.
      addAssetWriteBreakpoint(panel, navigation.region, navigation.breakpointStart,
                              std::min(size - 1, navigation.breakpointEnd));
      if (navigation.breakpointEnd >= size)
        addAssetWriteBreakpoint(panel, navigation.region, 0, navigation.breakpointEnd - size);
    }
  }

  if (ImGui::BeginTable("DebuggerSelectedPixelSummary", 2, kTableFlags)) {
    row(UI::Text::Display_34e108c0, pair(pixel.selectedDisplayX, pixel.selectedDisplayY));
    row(UI::Text::Active_92340695, pair(p.activeWidth, p.activeHeight, "x"));
    row(UI::Text::Standard_ef669154, UI::tr(snaps.vdpStatusSnapshot.videoStandard == 1 ? "PAL" : "NTSC"));
    row(UI::Text::Source, sourceName(p.source));
    row(UI::Text::Priority, UI::tr(p.priority ? UI::Text::High : UI::Text::Low));
    row(UI::Text::PaletteColor, pair(p.paletteLine, p.colorIndex, "/"));
    if (p.tileInfoValid)
      row(UI::Text::TileLocal, pair(p.tileLocalX, p.tileLocalY) + UI::tr(UI::Text::Id) + hex(p.patternId, 2) +
                                   UI::tr(UI::Text::Colors) + std::to_string(p.colorCount));
    ImGui::EndTable();
  }

  // Tested before the source kinds, because fromPlane and fromSprite can be true for a record of
  // another pixel.
  if (!matches) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::SourceUnknownForCurrentFrame));
  } else if (fromPlane) {
    ImGui::SeparatorText(UI::tr(UI::Text::Plane));
    if (ImGui::BeginTable("DebuggerSelectedPixelPlane", 2, kTableFlags)) {
      const VDPDebugPlaneProvenance& q = p.plane;
      // Kind 1 is plane B; every other kind is labelled plane A.
      row(UI::Text::Plane, UI::tr(q.planeKind == 1 ? UI::Text::PlaneB : UI::Text::PlaneA));
      row(UI::Text::SourceXY, pair(q.sourceX, q.sourceY));
      row(UI::Text::CellXY, pair(q.cellX, q.cellY));
      row(UI::Text::Nametable, "$" + hex(q.nametableAddress, 4));
      row(UI::Text::RawCell, "$" + hex(q.rawCell, 4));
      row(UI::Text::Flips, flipsText(q.hflip, q.vflip));
      row(UI::Text::Pattern, patternText(q.patternIndex, q.patternAddress));
      ImGui::EndTable();
    }
  } else if (fromSprite) {
    ImGui::SeparatorText(UI::tr(UI::Text::Sprite));
    if (ImGui::BeginTable("DebuggerSelectedPixelSprite", 2, kTableFlags)) {
      const VDPDebugSpriteProvenance& q = p.sprite;
      row(UI::Text::Sprite, std::to_string(q.satIndex));
      row("SAT", "$" + hex(q.satAddress, 4));
      row(UI::Text::SpriteXY, pair(q.spriteX, q.spriteY));
      row(UI::Text::LocalXY, pair(q.localX, q.localY));
      row(UI::Text::CellXY, pair(q.cellX, q.cellY));
      row(UI::Text::Flips, flipsText(q.hflip, q.vflip));
      row(UI::Text::Pattern, patternText(q.patternIndex, q.patternAddress));
      ImGui::EndTable();
    }
  } else if (p.source == 1) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::BackdropColor));
  }
}
