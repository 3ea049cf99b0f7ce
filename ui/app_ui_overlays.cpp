// The performance overlay, the status toast and the light-gun crosshairs.
#include <algorithm>
#include <cstring>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

// The dimming layer of the lowest dialog drawn this frame (the modal kit's
// blockers), or null without one.
ImGuiWindow* lowestModalBlocker() {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && std::strncmp(w->Name, UI::kModalBlockerPrefix, sizeof UI::kModalBlockerPrefix - 1) == 0)
      return w;
  }
  return nullptr;
}

}  // namespace

UITheme::SemanticColor AppUI::fpsColor(int fps) {
  if (fps >= 55) {
    return UITheme::SemanticColor::Success;
  }
  return fps >= 45 ? UITheme::SemanticColor::Warning : UITheme::SemanticColor::Danger;
}

float AppUI::busyPercent(const PerformanceStats& s) {
  return std::clamp(s.busyMs / std::max(s.frameMs, 0.0001f) * 100.0f, 0.0f, 100.0f);
}

int AppUI::performanceRows(const PerformanceStats& s, ProfilerMode mode, PerformanceRow (&rows)[16]) {
  using C = UITheme::SemanticColor;
  enum Base { Busy, Emu, Frame };
  struct Entry {
    bool detailedOnly;
    const char* label;
    float value;
    C color;
    Base base;
  };
  const Entry all[16] = {
      {false, UI::Text::Emu, s.emuMs, C::Notice, Busy},
      {true, "  68K", s.m68kMs, C::Notice, Emu},
      {true, "  Z80", s.z80Ms, C::Warning, Emu},
      {true, "  VDP", s.vdpMs, C::Accent, Emu},
      {true, "  YM2612", s.ym2612Ms, C::Success, Emu},
      {true, "  PSG", s.psgMs, C::RoyalBlue, Emu},
      {true, "  Mix", s.mixMs, C::Accent, Emu},
      {true, "  Cheats", s.cheatsMs, C::Warning, Emu},
      {true, "  Emu Other", s.emuOtherMs, C::TextMuted, Emu},
      {false, UI::Text::Render, s.renderMs, C::Accent, Busy},
      {false, UI::Text::Swap, s.swapMs, C::RoyalBlue, Busy},
      {false, UI::Text::UI, s.uiMs, C::Accent, Busy},
      {false, "SDL", s.sdlMs, C::Success, Busy},
      {false, UI::Text::AudioIO, s.audioIoMs, C::Warning, Busy},
      {false, UI::Text::Other, s.otherMs, C::TextMuted, Busy},
      {false, UI::Text::Idle, s.idleMs, C::TextDisabled, Frame},
  };
  const float bases[3] = {std::max(s.busyMs, 0.0001f), std::max(s.emuMs, 0.0001f),
                          std::max(s.frameMs, 0.0001f)};
  const char* suffixes[3] = {"", " emu", " frame"};
  int n = 0;
  for (const Entry& e : all) {
    if (e.detailedOnly && mode != ProfilerMode::Detailed) {
      continue;
    }
    rows[n++] = {e.label, e.value, std::clamp(e.value / bases[e.base] * 100.0f, 0.0f, 999.0f), e.color,
                 suffixes[e.base]};
  }
  return n;
}

void AppUI::drawFPSOverlay(const PerformanceStats& stats, ProfilerMode mode) {
  const float s = uiScale;
  ImGui::SetNextWindowPos(ImVec2(8.0f * s, 8.0f * s), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.82f * UITheme::surfaceOpacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f * s, 10.0f * s));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f * s);
  const bool shown = ImGui::Begin("##fps", nullptr, kOverlayFlags);
  // Drawn after the interface, yet beneath a dialog's dimming layer (the
  // first-run welcome among them), so a question stays readable.
  if (ImGuiWindow* blocker = lowestModalBlocker()) {
    ImGui::BringWindowToDisplayBehind(ImGui::GetCurrentWindow(), blocker);
  }
  if (shown) {
    ImGui::TextColored(UITheme::colorFromU32(UITheme::semanticColor(fpsColor(stats.fps))), UI::tr("FPS %d"),
                       stats.fps);
    ImGui::SameLine();
    ImGui::TextDisabled(UI::tr(UI::Text::MsFrame), stats.frameMs);
    ImGui::Text(UI::tr(UI::Text::BusyMsOfFrame), stats.busyMs, busyPercent(stats));
    PerformanceRow rows[16];
    const int count = performanceRows(stats, mode, rows);
    if (ImGui::BeginTable("perf", 3, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn(UI::tr(UI::Text::Subsystem), ImGuiTableColumnFlags_WidthFixed, 72.0f * s);
      ImGui::TableSetupColumn(UI::tr(UI::Text::Time), ImGuiTableColumnFlags_WidthFixed, 62.0f * s);
      ImGui::TableSetupColumn(UI::tr("Share (%)###Share"), ImGuiTableColumnFlags_WidthFixed, 58.0f * s);
      for (int i = 0; i < count; ++i) {
        const PerformanceRow& r = rows[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(UITheme::colorFromU32(UITheme::semanticColor(r.color)), "%s", UI::tr(r.label));
        ImGui::TableNextColumn();
        ImGui::Text(UI::tr("%.2f ms"), r.ms);
        ImGui::TableNextColumn();
        ImGui::Text("%.0f%%%s", r.share, UI::tr(r.suffix));
      }
      ImGui::EndTable();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void AppUI::drawStatusOverlay() {
  if (timeline.timelineTransportShown) {
    drawTimelineOverlay();
    return;
  }
  if (overlay.statusSeconds <= 0.0f || overlay.statusText.empty()) {
    return;
  }
  // Drawn on the foreground list, above the menu, its dialogs and the
  // timeline; over the game near the bottom. Over the menu a message the top
  // bar's free span holds is read there, covering no control (a refused
  // save, a failed load). A longer one (a load error with the start-up
  // notices beside it) goes in a box under the bar, wrapped to the page's
  // width, at its right: the whole of it is read for the whole of its time.
  // Without the bar (a start-up dialog up) it sits where it does over the
  // game. The box is opaque, so the text stays readable.
  const float s = uiScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const std::string message = UI::trMessage(overlay.statusText);
  const ImVec2 pad(12.0f * s, 8.0f * s);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  std::string lines;
  const auto layout = [&](float room) {
    lines = UI::wrapTextForFont(message, std::max(room - 2.0f * pad.x, 1.0f), font, size);
    const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, lines.data(), lines.data() + lines.size());
    return ImVec2(text.x + 2.0f * pad.x, text.y + 2.0f * pad.y);
  };
  ImVec2 min;
  ImVec2 box;
  if (menuVisible && overlay.statusSpanFrame == ImGui::GetFrameCount()) {
    const ImVec4& span = overlay.statusSpan;
    const float spanW = span.z - span.x;
    const float barH = span.w - span.y;
    const float margin = 2.0f * s;  // kept free above and below the box in the bar
    box = layout(spanW);
    if (box.x <= spanW && box.y <= barH - 2.0f * margin) {
      min = ImVec2((span.x + span.z - box.x) * 0.5f, span.y + (barH - box.y) * 0.5f);
    } else {
      const ImVec4& page = overlay.statusPage;
      box = layout(page.z - page.x - 48.0f * s);
      // Under the search field's right edge, clear of the page's heading
      // at its left where the message is short enough.
      min = ImVec2(std::max(page.z - 24.0f * s - box.x, page.x + 24.0f * s), page.y + 8.0f * s);
    }
  } else {
    box = layout(display.x * 0.8f);
    const ImVec2 center(display.x * 0.5f, display.y - 40.0f * s);
    const float bottom = std::min(center.y + box.y * 0.5f, display.y - 4.0f * s);
    min = ImVec2(center.x - box.x * 0.5f, bottom - box.y);
  }
  overlay.statusSeconds -= ImGui::GetIO().DeltaTime;
  const float fade = std::min(overlay.statusSeconds, 1.0f);
  if (fade <= 0.0f) {
    return;
  }
  // A log of the frame (copying its texts) gets the message as written.
  if (GImGui->LogEnabled) {
    ImGui::LogText(IM_NEWLINE "%s" IM_NEWLINE, message.c_str());
  }
  const ImVec2 max(min.x + box.x, min.y + box.y);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const ImVec4 bg = UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Panel));
  list->AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(ImVec4(bg.x, bg.y, bg.z, fade)), 8.0f * s);
  const uint32_t border = UITheme::semanticColor(UITheme::SemanticColor::Border);
  list->AddRect(min, max, (border & 0x00FFFFFFu) | static_cast<uint32_t>(fade * 255.0f) << 24, 8.0f * s, 0,
                std::max(s, 1.0f));
  const uint32_t color = UITheme::semanticColor(UITheme::SemanticColor::Text);
  list->AddText(font, size, ImVec2(min.x + pad.x, min.y + pad.y),
                (color & 0x00FFFFFFu) | static_cast<uint32_t>(fade * 255.0f) << 24, lines.data(),
                lines.data() + lines.size());
}

void AppUI::drawPointerOverlay() {
  if (!overlay.pointerInputEnabled || !overlay.showLightgunCursor) {
    return;
  }
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float s = uiScale;
  const uint32_t colors[2] = {0xDC4444FFu, 0xDCFFCC44u};  // port A red, port B light blue
  for (int port = 0; port < 2; ++port) {
    const LightgunPointer& p = overlay.lightgunPointers[port];
    if (!p.shown) {
      continue;
    }
    list->AddLine(ImVec2(p.x - 12.0f * s, p.y), ImVec2(p.x + 12.0f * s, p.y), colors[port], 2.0f * s);
    list->AddLine(ImVec2(p.x, p.y - 12.0f * s), ImVec2(p.x, p.y + 12.0f * s), colors[port], 2.0f * s);
    list->AddCircleFilled(ImVec2(p.x, p.y), 2.0f * s, colors[port]);
  }
}
