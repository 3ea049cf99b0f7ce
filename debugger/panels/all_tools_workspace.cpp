// The All Tools workspace: every debugger tool in one remembered tab bar,
// with the CPU group's two nested bars, the VDP Assets tab (palette grid,
// CRAM editor, pattern preview) and the Sprites tab's SAT canvas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using namespace DebuggerPanels;

namespace {

// "-bottom" steps report the surface of the tab's lower half.
bool bottomStep(const GuiTour::Config& tour) {
  const char* slug = GuiTour::stepSlug(tour.currentStep);
  const size_t n = slug ? std::strlen(slug) : 0;
  // The length test comes first because slug + n - 7 would point before the string for a shorter
  // slug. A missing slug counts as length 0 and gives false.
  return n >= 7 && std::strcmp(slug + n - 7, "-bottom") == 0;
}

// An index outside the palette gives opaque black, so drawing with an empty or short palette
// snapshot needs no check in the caller.
ImU32 paletteColour(const std::vector<VDPDebugPaletteEntry>& palette, int index) {
  if (index < 0 || static_cast<size_t>(index) >= palette.size()) return IM_COL32(0, 0, 0, 255);
  const VDPDebugColor& c = palette[static_cast<size_t>(index)].normal;
  return IM_COL32(c.red, c.green, c.blue, 255);
}

}  // namespace

// A capture with its sub-tab request.
bool DebuggerPanels::debuggerTourTabHold(const DebuggerPanel& ui) {
  const GuiTour::Config& t = ui.host.guiTour;
  // All three conditions must hold. The CPU tab passes the result on as "hold", which keeps the
  // listing shown for a capture from replacing the remembered one.
  return GuiTour::screenshotCapture(t) && t.ownsDebuggerSnapshot && ui.guiTourSubTabRequest;
}

// The CRAM word of an editing colour: each channel's top three bits.
uint16_t DebuggerPanels::debuggerCramWordFromColour(const float rgb[3]) {
  // Adding 0.5 rounds to the nearest byte, so a channel that was stored as byte / 255.0f comes
  // back as the same byte. Channels must lie in 0..1, since a negative float has no defined
  // conversion to uint32_t.
  const auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f + 0.5f); };
  const uint32_t red = byte(rgb[0]), green = byte(rgb[1]), blue = byte(rgb[2]);
  // Blue lands in bits 9-11, green in bits 5-7 and red in bits 1-3, with the bit below each field
  // left zero. Bytes red $FF, green $92, blue $49 give $00E, $080 and $400, together $048E.
  return static_cast<uint16_t>(((blue >> 5) << 9) | (green & 0xE0) | ((red >> 4) & 0x0E));
}

void DebuggerPanel::drawDebuggerAllToolsWorkspace() {
  // Returning before the request is read leaves allToolsTabRequest set, so a tab asked for while
  // the window draws nothing is still selected later.
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  DebuggerWorkspaceViewState& view = debuggerWorkspace;
  // Copied because tab() overwrites view.allToolsTab when a tab is shown. Every comparison in this
  // frame must use the index that was asked for.
  const int32_t stored = view.allToolsTab;
  if (!ImGui::BeginTabBar("DebuggerTabs", ImGuiTabBarFlags_NoTooltip)) return;
  // Taken now: a tab's body may ask for another tab, which the bar shows
  // on the next frame.
  const bool request = viewState.allToolsTabRequest != 0;
  viewState.allToolsTabRequest = 0;
  // A label's position here is the value kept in allToolsTab. The order, the indices passed to
  // tab() and the range test on stored have to change together.
  const char* labels[7] = {UI::trLabel(UI::Text::Video),     "CPU",
                           UI::trLabel(UI::Text::Memory),    "VRAM",
                           UI::trLabel(UI::Text::VDPAssets), UI::trLabel(UI::Text::Sprites),
                           UI::trLabel(UI::Text::MegaCD)};
  // Queued before the bar lays its tabs out, so the tab shows this frame.
  if (request && stored >= 0 && stored < 7 && (stored != 6 || host.mcdPresent))
    ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, labels[stored]);
  // True means the tab is showing, and the caller must then draw the body and call EndTabItem.
  // Storing the index here is also what remembers a tab the user clicked, with no request
  // involved.
  const auto tab = [&](const char* label, int32_t index) {
    const ImGuiTabItemFlags flags = request && stored == index ? ImGuiTabItemFlags_SetSelected : 0;
    if (!ImGui::BeginTabItem(label, nullptr, flags)) return false;
    view.allToolsTab = index;
    return true;
  };
  if (tab(labels[0], 0)) {
    drawDebuggerVideoTab();
    ImGui::EndTabItem();
  }
  if (tab(labels[1], 1)) {
    drawDebuggerCpuTab();
    ImGui::EndTabItem();
  }
  if (tab(labels[2], 2)) {
    drawPane(MemoryPane::kId);
    ImGui::EndTabItem();
  }
  if (tab(labels[3], 3)) {
    drawPane(VramViewerPane::kId);
    ImGui::EndTabItem();
  }
  if (tab(labels[4], 4)) {
    drawPane(VdpAssetsPane::kId);
    ImGui::EndTabItem();
  }
  if (tab(labels[5], 5)) {
    drawPane(SpritesPane::kId);
    ImGui::EndTabItem();
  }
  // Without a Mega CD the tab is not submitted at all, and the queueing above refuses index 6 for
  // the same reason. Being last, it can be absent without shifting another tab's index.
  if (host.mcdPresent && tab(labels[6], 6)) {
    drawPane(McdPane::kId);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void DebuggerPanel::drawDebuggerVideoTab() {
  // Both halves are the same content; only the recorded name differs, chosen by the suffix of the
  // current tour step.
  if (host.guiTour.active)
    host.recordGuiTourSurface(bottomStep(host.guiTour) ? "debugger-video-bottom" : "debugger-video");
  drawPane(PreviewPane::kId);
  ImGui::Separator();
  drawPane(SelectionInspectorPane::kId);
  ImGui::Separator();
  drawPane(VdpLayersPane::kId);
  ImGui::Separator();
  drawPane(VdpRegistersPane::kId);
  ImGui::Separator();
  drawPane(VdpEventsPane::kId);
  ImGui::Separator();
  drawPane(DebugMessagesPane::kId);
}

void DebuggerPanel::drawDebuggerCpuTab() {
  DebuggerWorkspaceViewState& view = debuggerWorkspace;
  const bool hold = debuggerTourTabHold(*this);
  // Read here but not cleared, because the outer bar and the nested disassembly bar both act on
  // the same request within this frame.
  const bool request = guiTourSubTabRequest;
  if (!ImGui::BeginTabBar("DockedCpuSubTabs", ImGuiTabBarFlags_NoTooltip)) return;
  int32_t& cpuTab = view.allToolsCpuTab;
  if (beginRememberedTab(UI::trLabel(UI::Text::Registers), 0, cpuTab, request, hold)) {
    drawPane(ControlPane::kId);
    ImGui::Separator();
    drawPane(CpuRegistersPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Disassembly), 1, cpuTab, request, hold)) {
    if (ImGui::BeginTabBar("DockedDisassemblyTabs", ImGuiTabBarFlags_NoTooltip)) {
      int32_t& listing = view.allToolsDisassemblyTab;
      const bool m68k = viewState.allToolsM68kTabRequest != 0;
      const char* listingLabels[3] = {"M68K", "Z80", UI::trLabel(UI::Text::Sub68K)};
      // The M68K request outranks the remembered listing. Otherwise a listing is queued only on a
      // tour request, and index 2 only when its tab will be submitted below.
      if (m68k)
        ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, listingLabels[0]);
      else if (request && listing >= 0 && listing < 3 && (listing != 2 || host.mcdPresent))
        ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, listingLabels[listing]);
      const auto listingTab = [&](const char* label, int32_t index) {
        // At most one tab gets SetSelected in a frame. With the M68K request set and listing 1
        // requested as well, index 0 gives true and index 1 gives false.
        const bool select =
            index == 0 ? m68k || (request && listing == 0) : !m68k && request && listing == index;
        if (!ImGui::BeginTabItem(label, nullptr, select ? ImGuiTabItemFlags_SetSelected : 0)) return false;
        // Under hold the shown tab is not written back, so the user's remembered listing outlives
        // a capture.
        if (!hold) listing = index;
        return true;
      };
      if (listingTab(listingLabels[0], 0)) {
        drawPane(M68kListingPane::kId);
        ImGui::EndTabItem();
      }
      if (listingTab(listingLabels[1], 1)) {
        drawPane(Z80ListingPane::kId);
        ImGui::EndTabItem();
      }
      if (host.mcdPresent && listingTab(listingLabels[2], 2)) {
        drawPane(SubListingPane::kId);
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
      // Cleared only where the nested bar was really drawn. A request made while another CPU tab
      // is showing stays pending until Disassembly opens.
      viewState.allToolsM68kTabRequest = 0;
    }
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Breakpoints), 2, cpuTab, request, hold)) {
    drawPane(BreakpointsPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Bus), 3, cpuTab, request, hold)) {
    drawPane(BusArbitrationPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Audio), 4, cpuTab, request, hold)) {
    drawPane(YmProfilerPane::kId);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void VdpAssetsPane::draw() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(bottomStep(host.guiTour) ? "debugger-vdp-assets-bottom"
                                                       : "debugger-vdp-assets");
  const float s = host.uiScale;
  const VDPDebugAssetsSnapshot& assets = snaps.vdpAssetsSnapshot;
  const std::vector<VDPDebugPaletteEntry>& palette = assets.palette;

  ImGui::TextUnformatted(UI::tr(UI::Text::Palette));
  for (int line = 0; line < 4; ++line) {
    ImGui::Text(UI::tr(UI::Text::Line), line);
    // Line n covers entries 16n to 16n + 15. The size test ends the row early for a short palette,
    // and an empty one leaves just the four line captions.
    for (int i = 16 * line; i < 16 * line + 16 && static_cast<size_t>(i) < palette.size(); ++i) {
      // The swatches share one label, so the pushed index is what gives each its own widget id and
      // its own click.
      ImGui::PushID(i);
      const VDPDebugColor& c = palette[static_cast<size_t>(i)].normal;
      if (ImGui::ColorButton("##palette_swatch",
                             ImVec4(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f),
                             ImGuiColorEditFlags_NoTooltip, ImVec2(14.0f * s, 14.0f * s))) {
        // The editing colour starts from the entry it opens on.
        view.cramEditIndex = i;
        // Copied on the click alone. Copying on each frame would undo the user's edits with the
        // snapshot's colour before they could be applied.
        view.cramEditColour[0] = c.red / 255.0f;
        view.cramEditColour[1] = c.green / 255.0f;
        view.cramEditColour[2] = c.blue / 255.0f;
        view.cramEditColour[3] = 1.0f;
      }
      ImGui::PopID();
      // Entries 15, 31, 47 and 63 end their row, so the next caption starts on a fresh line.
      if (i % 16 != 15) ImGui::SameLine();
    }
  }

  // The index outlives the frame it was picked in while the palette is read anew, so it is checked
  // again here. A value of -1 means the editor is closed.
  if (view.cramEditIndex >= 0 && static_cast<size_t>(view.cramEditIndex) < palette.size()) {
    const VDPDebugPaletteEntry& e = palette[static_cast<size_t>(view.cramEditIndex)];
    ImGui::Text(UI::tr(UI::Text::EditCRAM), e.index);
    ImGui::Text(UI::tr(UI::Text::PaletteColor_6b597206), e.line, e.entry);
    ImGui::Text("Raw $%04X", e.cramWord);
    ImGui::ColorEdit4("RGB333", view.cramEditColour,
                      ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoAlpha);
    // Until this button is pressed, edits change just view.cramEditColour. The Action carries the
    // entry's own index and the packed word, in which the low bits of each channel are dropped;
    // the editor stays open afterwards.
    if (host.roleButton(UI::Text::ApplyCRAMColor, UITheme::Secondary)) {
      AppUI::Action a;
      a.type = AppUI::EditCram;
      a.value = e.index;
      a.value2 = debuggerCramWordFromColour(view.cramEditColour);
      host.pushAction(a);
    }
    ImGui::SameLine();
    if (host.roleButton(UI::Text::CloseCRAMEditor, UITheme::Subtle)) view.cramEditIndex = -1;
  }

  ImGui::Separator();
  ImGui::TextDisabled("%s", UI::tr(UI::Text::TileAtlasAndPlaneMapLiveInTheVRAMPanel));
  patternSelectionInputs(panel);
  const VDPDebugPatternPixels& pattern = assets.selectedPattern;
  const float cell = 13.0f * s;
  // Taken before drawing, since draw-list calls use screen coordinates and do not advance the
  // layout cursor.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The pixels are stored row by row, eight to a row: x 3, y 2 reads element 19.
      const int p = pattern.pixels[static_cast<size_t>(y * 8 + x)];
      const ImVec2 a(origin.x + x * cell, origin.y + y * cell), b(a.x + cell, a.y + cell);
      list->AddRectFilled(
          a, b,
          panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine >= 0
              ? paletteColour(palette, panel.pane<VramViewerPane>().view.vdpPreviewPaletteLine * 16 + p)
              : IM_COL32(0, 0, 0, 255));
      list->AddRect(a, b, IM_COL32(0, 0, 0, 95), 0.0f, 0, 1.0f);
    }
  }
  // Claims the 8 x 8 cells in the layout. Without it the trace button would be placed over the
  // drawing.
  ImGui::InvisibleButton("VDPDebugPatternPreview", ImVec2(8 * cell, 8 * cell));
  if (host.roleButton(UI::Text::TracePatternSource, UITheme::Secondary))
    pushVdpDmaTrace(panel, pattern.storageAddress);
}

// Computes positions relative to the canvas origin and draws nothing; SpritesPane::draw adds the
// screen origin. Text sizes come through measure, so the function itself needs no font. The width
// must not be zero, because the scale divides by it.
DebuggerSatCanvasLayout DebuggerPanels::debuggerSatCanvasLayout(
    const std::vector<VDPDebugSpriteEntry>& sprites, int width, int height, float uiScale, int selectedSprite,
    const std::function<ImVec2(const std::string&)>& measure, const std::string& ellipsis) {
  DebuggerSatCanvasLayout layout;
  // The display is always 280 points wide before uiScale: at uiScale 1 a width of 320 gives 0.875
  // points per pixel, and 256 gives 1.09375.
  const float k = 280.0f * uiScale / static_cast<float>(width);
  layout.scale = k;
  // The content spans the display and reaches right and down to hold every
  // box that meets it whole. The display stays at the top-left, so the
  // canvas does not shift as sprites come and go; a box over its left or
  // top edge, or off the display, is cut where the display is.
  int right = width, bottom = height;
  for (const VDPDebugSpriteEntry& e : sprites) {
    const int pw = e.widthCells * 8, ph = e.heightCells * 8;
    // Positions are whole pixels, so a far edge of at least 1 means one column or row is on the
    // display. An 8-pixel sprite at x -8 is passed over, at x -7 it counts. One at x 312 and 16
    // wide moves right to 328, which is 287 points at scale 0.875.
    if (!(e.x < width && e.y < height && e.x + pw >= 1 && e.y + ph >= 1)) continue;
    right = std::max(right, e.x + pw);
    bottom = std::max(bottom, e.y + ph);
  }
  layout.displayWidth = k * static_cast<float>(width);
  layout.displayHeight = k * static_cast<float>(height);
  layout.contentWidth = right * k;
  layout.contentHeight = bottom * k;
  layout.boxes.reserve(sprites.size());
  // Each sprite gets a box in the same order, including those off the display. The label order
  // below relies on box positions matching the list.
  for (const VDPDebugSpriteEntry& e : sprites) {
    const int pw = e.widthCells * 8, ph = e.heightCells * 8;
    DebuggerSatCanvasBox b;
    b.index = static_cast<int>(e.index);
    b.x0 = e.x * k;
    b.y0 = e.y * k;
    b.x1 = b.x0 + pw * k;
    b.y1 = b.y0 + ph * k;
    b.colour = IM_COL32(170, 90, 90, 220);
    // The order of the tests sets the precedence: selection first, then rawX 0, then meeting the
    // display. A box that passes none of them keeps the colour set above.
    if (b.index == selectedSprite) {
      b.colour = IM_COL32(255, 210, 64, 255);
      b.thickness = 2.0f;
    } else if (e.rawX == 0) {
      b.colour = IM_COL32(220, 80, 220, 220);
    } else if (e.x < width && e.y < height && e.x + pw >= 1 && e.y + ph >= 1) {
      b.colour = IM_COL32(80, 170, 255, 220);
    }
    layout.boxes.push_back(b);
  }
  // Labels sit one point inside their box's top-left. The selected sprite
  // is labelled first, then later entries before earlier ones (a click
  // picks the later of two overlapping boxes); a label that would cross
  // its box's edge is cut short with the ellipsis, and one that would
  // cover another label, or cannot fit a digit, is left to the hover.
  std::vector<ImVec4> placed;
  std::vector<size_t> order(layout.boxes.size());
  // Three boxes start as 2, 1, 0. With box 0 selected the partition gives 0, 2, 1; it has to be
  // the stable one to keep the others in reverse order.
  for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::stable_partition(order.begin(), order.end(),
                        [&](size_t i) { return layout.boxes[i].index == selectedSprite; });
  for (const size_t i : order) {
    DebuggerSatCanvasBox& b = layout.boxes[i];
    const float x = b.x0 + 1.0f, y = b.y0 + 1.0f;
    // One point is kept free on both sides, so an 8-pixel box at scale 0.875, 7 points wide,
    // leaves 5 for text.
    const float roomX = b.x1 - 1.0f - x, roomY = b.y1 - 1.0f - y;
    // Each continue in this loop leaves the label empty, which the drawing code takes as no label.
    // The box itself is still drawn.
    if (x < 0.0f || y < 0.0f || b.x1 > layout.contentWidth || b.y1 > layout.contentHeight) continue;
    std::string text = std::to_string(b.index);
    ImVec2 size = measure(text);
    if (size.y > roomY) continue;
    if (size.x > roomX) {
      const std::string whole = text;
      text.clear();
      // Tries the longest cut first: "79" can only become "7" plus the ellipsis. For a single
      // digit the loop starts at 0 and does not run, so text stays empty and the label is dropped.
      for (size_t n = whole.size() - 1; n >= 1; --n) {
        const std::string cut = whole.substr(0, n) + ellipsis;
        const ImVec2 cutSize = measure(cut);
        if (cutSize.x <= roomX && cutSize.y <= roomY) {
          text = cut;
          size = cutSize;
          break;
        }
      }
      if (text.empty()) continue;
    }
    const ImVec4 r(x, y, x + size.x, y + size.y);
    // The comparisons are strict, so labels that merely touch may both stay. Only accepted labels
    // enter placed; a dropped one blocks no later label.
    const bool clear = std::none_of(placed.begin(), placed.end(), [&](const ImVec4& o) {
      return r.x < o.z && o.x < r.z && r.y < o.w && o.y < r.w;
    });
    if (!clear) continue;
    placed.push_back(r);
    b.label = text;
    b.labelX = x;
    b.labelY = y;
  }
  return layout;
}

void SpritesPane::draw() {
  if (host.guiTour.active) host.recordGuiTourSurface("debugger-sprites");
  const float s = host.uiScale;
  // A size of zero or less falls back to 320 x 224, which also keeps the layout's division by the
  // width valid.
  const int w = snaps.vdpStatusSnapshot.activeWidth > 0 ? snaps.vdpStatusSnapshot.activeWidth : 320;
  const int h = snaps.vdpStatusSnapshot.activeHeight > 0 ? snaps.vdpStatusSnapshot.activeHeight : 224;
  ImGui::Text(UI::tr(UI::Text::ActiveDisplayX), w, h);
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::SATCanvas), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextUnformatted(UI::tr(UI::Text::ClickABoxToSelect));
    const std::vector<VDPDebugSpriteEntry>& sprites = snaps.vdpAssetsSnapshot.sprites;
    ImFont* font = ImGui::GetFont();
    const std::string ellipsis = font && font->IsGlyphInFont(0x2026) ? "\xE2\x80\xA6" : "..";
    const DebuggerSatCanvasLayout layout = debuggerSatCanvasLayout(
        sprites, w, h, s, view.selectedSprite,
        [](const std::string& text) { return ImGui::CalcTextSize(text.c_str()); }, ellipsis);
    const float k = layout.scale;
    // The view keeps its 160-point cap; the display's lower lines and the
    // boxes that hang past its edges are scrolled to, not cut away.
    // Room is added for a scroll bar where one shows, so that it covers
    // nothing of the view.
    const float viewWidth = 280.0f * s, viewHeight = std::min(k * static_cast<float>(h), 160.0f * s);
    // The half point of slack keeps float rounding in the scaled sizes from bringing up a scroll
    // bar for content that fits.
    const bool scrollX = layout.contentWidth > viewWidth + 0.5f;
    const bool scrollY = layout.contentHeight > viewHeight + 0.5f;
    const float bar = ImGui::GetStyle().ScrollbarSize;
    // The terms cross over: a vertical bar takes width and a horizontal bar takes height.
    const ImVec2 childSize(viewWidth + 8.0f * s + (scrollY ? bar : 0.0f),
                           viewHeight + 8.0f * s + (scrollX ? bar : 0.0f));
    if (ImGui::BeginChild("SpritesSatCanvas", childSize, ImGuiChildFlags_Borders,
                          scrollX ? ImGuiWindowFlags_HorizontalScrollbar : 0)) {
      // This position already includes the child's scrolling, so drawing and mouse mapping stay in
      // step as long as both use it.
      const ImVec2 o = ImGui::GetCursorScreenPos();
      const float W = layout.displayWidth, H = layout.displayHeight;
      ImDrawList* list = ImGui::GetWindowDrawList();
      list->AddRectFilled(o, ImVec2(o.x + W, o.y + H), IM_COL32(24, 24, 32, 255));
      list->AddRect(o, ImVec2(o.x + W, o.y + H), IM_COL32(90, 90, 110, 255), 0.0f, 0, 1.0f);
      for (int x = 8; x < w; x += 8)
        list->AddLine(ImVec2(o.x + x * k, o.y), ImVec2(o.x + x * k, o.y + H), IM_COL32(48, 48, 64, 255),
                      1.0f);
      for (int y = 8; y < h; y += 8)
        list->AddLine(ImVec2(o.x, o.y + y * k), ImVec2(o.x + W, o.y + y * k), IM_COL32(48, 48, 64, 255),
                      1.0f);
      for (const DebuggerSatCanvasBox& b : layout.boxes) {
        list->AddRect(ImVec2(o.x + b.x0, o.y + b.y0), ImVec2(o.x + b.x1, o.y + b.y1), b.colour, 0.0f, 0,
                      b.thickness);
        if (!b.label.empty())
          list->AddText(ImVec2(o.x + b.labelX, o.y + b.labelY), IM_COL32(255, 255, 255, 230),
                        b.label.c_str());
      }
      // Gives the child its scrollable extent and the hover test its area. The floor of 1 is there
      // because ImGui does not accept a zero-sized invisible button.
      ImGui::InvisibleButton("SpritesSatCanvasHit", ImVec2(std::max(layout.contentWidth, 1.0f),
                                                           std::max(layout.contentHeight, 1.0f)));
      if (ImGui::IsItemHovered()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // Undoes the layout's scale: at 0.875, a mouse 70 points right of the origin is at display
        // pixel 80.
        const float px = (m.x - o.x) / k, py = (m.y - o.y) / k;
        // The later entry of two overlapping ones wins.
        const VDPDebugSpriteEntry* under = nullptr;
        for (const VDPDebugSpriteEntry& e : sprites) {
          const int pw = e.widthCells * 8, ph = e.heightCells * 8;
          // The ranges are half open, so a point on the edge shared by two neighbouring boxes
          // belongs to just one of them.
          if (e.x <= px && px < e.x + pw && e.y <= py && py < e.y + ph) under = &e;
        }
        if (under) {
          // The index whole, also where its label was cut or left out.
          ImGui::SetTooltip("%d", static_cast<int>(under->index));
          // The layout for this frame was built with the previous selection, so the highlight and
          // the label priority follow on the next frame.
          if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            view.selectedSprite = static_cast<int>(under->index);
        }
      }
      if (host.guiTour.active) observeTourScroll(host.guiTour, false);
    }
    // ImGui requires EndChild whatever BeginChild returned, hence its place outside the if.
    ImGui::EndChild();
  }
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::SpriteList), ImGuiTreeNodeFlags_DefaultOpen))
    drawInspector();
}
