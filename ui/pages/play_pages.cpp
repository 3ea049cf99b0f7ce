// Helpers shared by the play pages, and the least of the presentation
// shader's picture block that Now Playing needs until that shader's
// interface replaces it: no controls, a comparison that is off and
// unavailable, and the divider the live preview draws when it is on.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/pages/play_pages.h"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"

namespace PlayPages {

ImU32 colorWithAlpha(UITheme::SemanticColor c, uint32_t alpha) {
  return (UITheme::semanticColor(c) & 0x00FFFFFFu) | std::min<uint32_t>(alpha, 255u) << 24;
}

ImU32 colorScaled(UITheme::SemanticColor c, float factor) {
  return UITheme::vec4ToU32(UITheme::colorFromU32(UITheme::semanticColor(c)), factor);
}

ImVec4 colorVec(UITheme::SemanticColor c) {
  return UITheme::colorFromU32(UITheme::semanticColor(c));
}

ImU32 faintTextColor() {
  const ImVec4 muted = colorVec(UITheme::SemanticColor::TextMuted);
  const ImVec4 panel = colorVec(UITheme::SemanticColor::Panel);
  const ImVec4 mix(muted.x + (panel.x - muted.x) * 0.1f, muted.y + (panel.y - muted.y) * 0.1f,
                   muted.z + (panel.z - muted.z) * 0.1f, 1.0f);
  return ImGui::ColorConvertFloat4ToU32(mix);
}

void gapAfterItem(float gap) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap);
}

void wrappedColored(const ImVec4& color, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

std::function<void(const std::string&, const ImRect&)> textProbeForTesting;

namespace {

void probe(const char* text, const ImDrawList* list, int firstVertex) {
  if (!textProbeForTesting) {
    return;
  }
  ImRect drawn(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (int i = firstVertex; i < list->VtxBuffer.Size; ++i) {
    drawn.Add(list->VtxBuffer[i].pos);
  }
  textProbeForTesting(text, drawn);
}

}  // namespace

void listText(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 color, const char* text,
              float wrap, const ImVec4* clip) {
  const int first = list->VtxBuffer.Size;
  if (wrap > 0.0f) {
    const std::string lines = UI::wrapTextForFont(text, wrap, font, size);
    list->AddText(font, size, pos, color, lines.data(), lines.data() + lines.size(), 0.0f, clip);
  } else {
    list->AddText(font, size, pos, color, text, nullptr, 0.0f, clip);
  }
  probe(text, list, first);
}

void listTextEllipsis(ImDrawList* list, ImVec2 min, ImVec2 max, const char* text) {
  const int first = list->VtxBuffer.Size;
  ImGui::RenderTextEllipsis(list, min, max, max.x, text, nullptr, nullptr);
  probe(text, list, first);
}

void tourScroll(AppUI& ui) {
  if (!ui.guiTour.active) {
    return;
  }
  GuiTour::observeCaptureWindow(ui.guiTour, true);
  GuiTour::applyStepScroll(ui.guiTour);
}

size_t dropLastCodePoint(const std::string& text, size_t length) {
  length = std::min(length, text.size());
  if (length == 0) {
    return 0;
  }
  // Step back over continuation bytes (10xxxxxx) to the lead byte, but
  // never further than a sequence can be long: a stray continuation byte
  // goes on its own.
  size_t start = length - 1;
  const size_t floor = length >= 4 ? length - 4 : 0;
  while (start > floor && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(text[start]);
  const size_t expected = lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 1;
  if ((lead & 0xC0u) == 0x80u || start + expected != length) {
    return length - 1;  // not one whole sequence: drop a single byte
  }
  return start;
}

}  // namespace PlayPages

void drawPictureSplitHandle(ImVec2 min, ImVec2 max, float& fraction, float handleSize, float lineWidth,
                            bool interactive) {
  if (max.x <= min.x || max.y <= min.y) {
    return;
  }
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float x = min.x + (max.x - min.x) * fraction;
  if (interactive) {
    const ImVec2 backup = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(x - handleSize * 0.5f, min.y));
    ImGui::InvisibleButton("##picture_split", ImVec2(std::max(handleSize, 1.0f), max.y - min.y));
    if (ImGui::IsItemActive()) {
      fraction = std::clamp((ImGui::GetIO().MousePos.x - min.x) / (max.x - min.x), 0.0f, 1.0f);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    ImGui::SetCursorScreenPos(backup);
  }
  const float xs = min.x + (max.x - min.x) * fraction;
  const ImU32 line = IM_COL32(255, 255, 255, 220);
  list->AddLine(ImVec2(xs, min.y), ImVec2(xs, max.y), line, lineWidth);
  const ImVec2 c(xs, (min.y + max.y) * 0.5f);
  list->AddCircleFilled(c, handleSize * 0.5f, IM_COL32(20, 20, 24, 200));
  list->AddCircle(c, handleSize * 0.5f, line, 0, lineWidth);
}

// ---- STAND-IN (presentation-shader issue "picture controls"): the shader's
// picture block (Now Playing passes true). That issue replaces it and owns
// the three comparison members left at their defaults here.
void AppUI::drawPausePictureControls(bool onNowPlaying) {
  (void)onNowPlaying;
}
// ---- END STAND-IN

const input::InputBindings& AppUI::hotkeyBindings() const {
  if (inputBindings) {
    return *inputBindings;
  }
  static const input::InputBindings defaults = [] {
    input::InputBindings b;
    b.loadDefaults();
    return b;
  }();
  return defaults;
}
