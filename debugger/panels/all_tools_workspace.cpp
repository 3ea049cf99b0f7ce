// The All Tools workspace: every debugger tool in one remembered tab bar,
// with the CPU group's two nested bars, the VDP Assets tab (palette grid,
// CRAM editor, pattern preview) and the Sprites tab's SAT canvas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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
  return n >= 7 && std::strcmp(slug + n - 7, "-bottom") == 0;
}

ImU32 paletteColour(const std::vector<VDPDebugPaletteEntry>& palette, int index) {
  if (index < 0 || static_cast<size_t>(index) >= palette.size()) return IM_COL32(0, 0, 0, 255);
  const VDPDebugColor& c = palette[static_cast<size_t>(index)].normal;
  return IM_COL32(c.red, c.green, c.blue, 255);
}

}  // namespace

// A capture with its sub-tab request.
bool DebuggerPanels::debuggerTourTabHold(const DebuggerPanel& ui) {
  const GuiTour::Config& t = ui.host.guiTour;
  return t.active && t.deterministicCapture && t.ownsDebuggerSnapshot && !t.keyboardTour &&
         !t.lifecycleTour && ui.host.guiTourSubTabRequest;
}

// The CRAM word of an editing colour: each channel's top three bits.
uint16_t DebuggerPanels::debuggerCramWordFromColour(const float rgb[3]) {
  const auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f + 0.5f); };
  const uint32_t red = byte(rgb[0]), green = byte(rgb[1]), blue = byte(rgb[2]);
  return static_cast<uint16_t>(((blue >> 5) << 9) | (green & 0xE0) | ((red >> 4) & 0x0E));
}

void DebuggerPanel::drawDebuggerAllToolsWorkspace() {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  DebuggerWorkspaceViewState& view = host.debuggerWorkspace;
  const int32_t stored = view.allToolsTab;
  if (!ImGui::BeginTabBar("DebuggerTabs", ImGuiTabBarFlags_NoTooltip)) return;
  // Taken now: a tab's body may ask for another tab, which the bar shows
  // on the next frame.
  const bool request = viewState.allToolsTabRequest != 0;
  viewState.allToolsTabRequest = 0;
  const char* labels[7] = {UI::trLabel(UI::Text::Video),     "CPU",
                           UI::trLabel(UI::Text::Memory),    "VRAM",
                           UI::trLabel(UI::Text::VDPAssets), UI::trLabel(UI::Text::Sprites),
                           UI::trLabel(UI::Text::MegaCD)};
  // Queued before the bar lays its tabs out, so the tab shows this frame.
  if (request && stored >= 0 && stored < 7 && (stored != 6 || host.mcdPresent))
    ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, labels[stored]);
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
    drawDebuggerMemoryPanel();
    ImGui::EndTabItem();
  }
  if (tab(labels[3], 3)) {
    drawDebuggerVRAMPanel();
    ImGui::EndTabItem();
  }
  if (tab(labels[4], 4)) {
    drawDebuggerVdpAssetsTab();
    ImGui::EndTabItem();
  }
  if (tab(labels[5], 5)) {
    drawDebuggerSpritesTab();
    ImGui::EndTabItem();
  }
  if (host.mcdPresent && tab(labels[6], 6)) {
    drawDebuggerMcdPanel();
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void DebuggerPanel::drawDebuggerVideoTab() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(bottomStep(host.guiTour) ? "debugger-video-bottom" : "debugger-video");
  drawDebuggerPreviewPanel();
  ImGui::Separator();
  drawDebuggerSelectionInspectorPanel();
  ImGui::Separator();
  drawDebuggerVDPLayersPanel();
  ImGui::Separator();
  drawDebuggerVDPRegistersPanel();
  ImGui::Separator();
  drawDebuggerVDPEventsPanel();
  ImGui::Separator();
  drawDebuggerDebugMessagesPanel();
}

void DebuggerPanel::drawDebuggerCpuTab() {
  DebuggerWorkspaceViewState& view = host.debuggerWorkspace;
  const bool hold = debuggerTourTabHold(*this);
  const bool request = host.guiTourSubTabRequest;
  if (!ImGui::BeginTabBar("DockedCpuSubTabs", ImGuiTabBarFlags_NoTooltip)) return;
  int32_t& cpuTab = view.allToolsCpuTab;
  if (beginRememberedTab(UI::trLabel(UI::Text::Registers), 0, cpuTab, request, hold)) {
    drawDebuggerControlPanel();
    ImGui::Separator();
    drawDebuggerCPUPanel();
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Disassembly), 1, cpuTab, request, hold)) {
    if (ImGui::BeginTabBar("DockedDisassemblyTabs", ImGuiTabBarFlags_NoTooltip)) {
      int32_t& listing = view.allToolsDisassemblyTab;
      const bool m68k = viewState.allToolsM68kTabRequest != 0;
      const char* listingLabels[3] = {"M68K", "Z80", UI::trLabel(UI::Text::Sub68K)};
      if (m68k)
        ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, listingLabels[0]);
      else if (request && listing >= 0 && listing < 3 && (listing != 2 || host.mcdPresent))
        ImGui::TabBarQueueFocus(GImGui->CurrentTabBar, listingLabels[listing]);
      const auto listingTab = [&](const char* label, int32_t index) {
        const bool select =
            index == 0 ? m68k || (request && listing == 0) : !m68k && request && listing == index;
        if (!ImGui::BeginTabItem(label, nullptr, select ? ImGuiTabItemFlags_SetSelected : 0)) return false;
        if (!hold) listing = index;
        return true;
      };
      if (listingTab(listingLabels[0], 0)) {
        drawDebuggerDisassemblyPanel();
        ImGui::EndTabItem();
      }
      if (listingTab(listingLabels[1], 1)) {
        drawDebuggerZ80DisassemblyPanel();
        ImGui::EndTabItem();
      }
      if (host.mcdPresent && listingTab(listingLabels[2], 2)) {
        drawDebuggerMcdSubDisassemblyPanel();
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
      viewState.allToolsM68kTabRequest = 0;
    }
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Breakpoints), 2, cpuTab, request, hold)) {
    drawDebuggerBreakpointsPanel();
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Bus), 3, cpuTab, request, hold)) {
    drawDebuggerBusArbitrationPanel();
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Audio), 4, cpuTab, request, hold)) {
    drawDebuggerYMProfilerPanel();
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void DebuggerPanel::drawDebuggerVdpAssetsTab() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(bottomStep(host.guiTour) ? "debugger-vdp-assets-bottom"
                                                       : "debugger-vdp-assets");
  const float s = host.uiScale;
  const VDPDebugAssetsSnapshot& assets = snaps.vdpAssetsSnapshot;
  const std::vector<VDPDebugPaletteEntry>& palette = assets.palette;

  ImGui::TextUnformatted(UI::tr(UI::Text::Palette));
  for (int line = 0; line < 4; ++line) {
    ImGui::Text(UI::tr(UI::Text::Line), line);
    for (int i = 16 * line; i < 16 * line + 16 && static_cast<size_t>(i) < palette.size(); ++i) {
      ImGui::PushID(i);
      const VDPDebugColor& c = palette[static_cast<size_t>(i)].normal;
      if (ImGui::ColorButton("##palette_swatch",
                             ImVec4(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f),
                             ImGuiColorEditFlags_NoTooltip, ImVec2(14.0f * s, 14.0f * s))) {
        // The editing colour starts from the entry it opens on.
        viewState.cramEditIndex = i;
        viewState.cramEditColour[0] = c.red / 255.0f;
        viewState.cramEditColour[1] = c.green / 255.0f;
        viewState.cramEditColour[2] = c.blue / 255.0f;
        viewState.cramEditColour[3] = 1.0f;
      }
      ImGui::PopID();
      if (i % 16 != 15) ImGui::SameLine();
    }
  }

  if (viewState.cramEditIndex >= 0 && static_cast<size_t>(viewState.cramEditIndex) < palette.size()) {
    const VDPDebugPaletteEntry& e = palette[static_cast<size_t>(viewState.cramEditIndex)];
    ImGui::Text(UI::tr(UI::Text::EditCRAM), e.index);
    ImGui::Text(UI::tr(UI::Text::PaletteColor_6b597206), e.line, e.entry);
    ImGui::Text("Raw $%04X", e.cramWord);
    ImGui::ColorEdit4("RGB333", viewState.cramEditColour,
                      ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoAlpha);
    if (host.roleButton(UI::Text::ApplyCRAMColor, UITheme::Secondary)) {
      AppUI::Action a;
      a.type = AppUI::EditCram;
      a.value = e.index;
      a.value2 = debuggerCramWordFromColour(viewState.cramEditColour);
      host.pushAction(a);
    }
    ImGui::SameLine();
    if (host.roleButton(UI::Text::CloseCRAMEditor, UITheme::Subtle)) viewState.cramEditIndex = -1;
  }

  ImGui::Separator();
  ImGui::TextDisabled("%s", UI::tr(UI::Text::TileAtlasAndPlaneMapLiveInTheVRAMPanel));
  patternSelectionInputs(*this);
  const VDPDebugPatternPixels& pattern = assets.selectedPattern;
  const float cell = 13.0f * s;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int p = pattern.pixels[static_cast<size_t>(y * 8 + x)];
      const ImVec2 a(origin.x + x * cell, origin.y + y * cell), b(a.x + cell, a.y + cell);
      list->AddRectFilled(a, b,
                          viewState.vdpPreviewPaletteLine >= 0
                              ? paletteColour(palette, viewState.vdpPreviewPaletteLine * 16 + p)
                              : IM_COL32(0, 0, 0, 255));
      list->AddRect(a, b, IM_COL32(0, 0, 0, 95), 0.0f, 0, 1.0f);
    }
  }
  ImGui::InvisibleButton("VDPDebugPatternPreview", ImVec2(8 * cell, 8 * cell));
  if (host.roleButton(UI::Text::TracePatternSource, UITheme::Secondary))
    pushVdpDmaTrace(*this, pattern.storageAddress);
}

void DebuggerPanel::drawDebuggerSpritesTab() {
  if (host.guiTour.active) host.recordGuiTourSurface("debugger-sprites");
  const float s = host.uiScale;
  const int w = snaps.vdpStatusSnapshot.activeWidth > 0 ? snaps.vdpStatusSnapshot.activeWidth : 320;
  const int h = snaps.vdpStatusSnapshot.activeHeight > 0 ? snaps.vdpStatusSnapshot.activeHeight : 224;
  ImGui::Text(UI::tr(UI::Text::ActiveDisplayX), w, h);
  const float k = 280.0f * s / static_cast<float>(w);
  const float W = k * static_cast<float>(w), H = std::min(k * static_cast<float>(h), 160.0f * s);
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::SATCanvas), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextUnformatted(UI::tr(UI::Text::ClickABoxToSelect));
    if (ImGui::BeginChild("SpritesSatCanvas", ImVec2(W + 8.0f * s, H + 8.0f * s), ImGuiChildFlags_Borders)) {
      const ImVec2 o = ImGui::GetCursorScreenPos();
      ImDrawList* list = ImGui::GetWindowDrawList();
      list->AddRectFilled(o, ImVec2(o.x + W, o.y + H), IM_COL32(24, 24, 32, 255));
      list->AddRect(o, ImVec2(o.x + W, o.y + H), IM_COL32(90, 90, 110, 255), 0.0f, 0, 1.0f);
      for (int x = 8; x < w; x += 8)
        list->AddLine(ImVec2(o.x + x * k, o.y), ImVec2(o.x + x * k, o.y + H), IM_COL32(48, 48, 64, 255),
                      1.0f);
      for (int y = 8; y < h; y += 8)
        list->AddLine(ImVec2(o.x, o.y + y * k), ImVec2(o.x + W, o.y + y * k), IM_COL32(48, 48, 64, 255),
                      1.0f);
      const std::vector<VDPDebugSpriteEntry>& sprites = snaps.vdpAssetsSnapshot.sprites;
      for (const VDPDebugSpriteEntry& e : sprites) {
        const int pw = e.widthCells * 8, ph = e.heightCells * 8;
        const ImVec2 a(o.x + e.x * k, o.y + e.y * k), b(a.x + pw * k, a.y + ph * k);
        ImU32 colour = IM_COL32(170, 90, 90, 220);
        float thickness = 1.0f;
        if (static_cast<int>(e.index) == viewState.selectedSprite) {
          colour = IM_COL32(255, 210, 64, 255);
          thickness = 2.0f;
        } else if (e.rawX == 0) {
          colour = IM_COL32(220, 80, 220, 220);
        } else if (e.x < w && e.y < h && e.x + pw >= 1 && e.y + ph >= 1) {
          colour = IM_COL32(80, 170, 255, 220);
        }
        list->AddRect(a, b, colour, 0.0f, 0, thickness);
        char text[8];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(e.index));
        list->AddText(ImVec2(a.x + 1.0f, a.y + 1.0f), IM_COL32(255, 255, 255, 230), text);
      }
      ImGui::InvisibleButton("SpritesSatCanvasHit", ImVec2(W, H));
      if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const float px = (m.x - o.x) / k, py = (m.y - o.y) / k;
        // The later entry of two overlapping ones wins.
        for (const VDPDebugSpriteEntry& e : sprites) {
          const int pw = e.widthCells * 8, ph = e.heightCells * 8;
          if (e.x <= px && px < e.x + pw && e.y <= py && py < e.y + ph)
            viewState.selectedSprite = static_cast<int>(e.index);
        }
      }
      if (host.guiTour.active) observeTourScroll(host.guiTour, false);
    }
    ImGui::EndChild();
  }
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::SpriteList), ImGuiTreeNodeFlags_DefaultOpen))
    drawDebuggerSpriteInspector();
}
