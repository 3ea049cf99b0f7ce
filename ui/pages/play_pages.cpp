// Helpers shared by the play pages, and the Raw / look divider that the
// Now Playing preview and the comparison overlay draw.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/pages/play_pages.h"

#include <algorithm>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"

namespace PlayPages {

// Supplies the play pages with theme colours, cursor placement, draw-list text and title trimming,
// and draws the divider dragged across a picture. The layout helpers work from ImGui's last item,
// so they must be called right after it. Both draw-list text functions note the vertex count
// before drawing, which lets the test probe measure just the new text.
ImU32 colorWithAlpha(UITheme::SemanticColor c, uint32_t alpha) {
  // Clears the top byte, where ImGui's default packing holds alpha, and puts the new value there;
  // 300 is limited to 255 so it cannot spill out of the shift.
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
  // Each channel goes a tenth of the way: muted 0.6 and panel 0.1 give 0.55.
  const ImVec4 mix(muted.x + (panel.x - muted.x) * 0.1f, muted.y + (panel.y - muted.y) * 0.1f,
                   muted.z + (panel.z - muted.z) * 0.1f, 1.0f);
  return ImGui::ColorConvertFloat4ToU32(mix);
}

void gapAfterItem(float gap) {
  // ImGui has already added ItemSpacing.y after the item, so it is taken back first: with spacing
  // 8, a gap of 12 moves the cursor 4 further down.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap);
}

void placeButton(float rowStart, float rowWidth, float width) {
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  // With the last item ending at 200, spacing 8 and width 90, the button would end at 298 and
  // stays on the line in a row ending at 310.
  if (ImGui::GetItemRectMax().x + sp + width <= rowStart + rowWidth) {
    ImGui::SameLine(0.0f, sp);
  }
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
  // Starts inside out so the first vertex sets all four edges; text that adds no vertices leaves
  // it that way.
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
    // The lines are broken beforehand, so AddText gets a wrap width of 0 and does not wrap them
    // again.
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
  // The lead byte tells the sequence length. For "aé" (61 C3 A9), the loop stops at C3, index 1; 1
  // + 2 matches length 3, so 1 is returned. A cut-off E2 82 expects 3 bytes but has 2, so only its
  // last byte goes.
  const size_t expected = lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 1;
  if ((lead & 0xC0u) == 0x80u || start + expected != length) {
    return length - 1;  // not one whole sequence: drop a single byte
  }
  return start;
}

}  // namespace PlayPages

void drawPictureSplitHandle(ImVec2 min, ImVec2 max, float& split, float handleWidth, float lineThickness,
                            bool interactive) {
  const float w = max.x - min.x;
  // Also protects the division by w during a drag.
  if (w <= 0.0f || max.y <= min.y) {
    return;
  }
  const ImVec2 backup = ImGui::GetCursorScreenPos();
  // Centres the handle on the split but keeps it inside the picture: at split 0 it starts at
  // min.x. The inner max keeps clamp's limits in order when the picture is narrower than the
  // handle.
  const float x =
      std::clamp(min.x + w * split - handleWidth * 0.5f, min.x, std::max(min.x, max.x - handleWidth));
  ImGui::SetCursorScreenPos(ImVec2(x, min.y));
  ImGui::BeginDisabled(!interactive);
  ImGui::InvisibleButton("##picture-divider", ImVec2(std::min(w, handleWidth), max.y - min.y));
  ImGui::EndDisabled();
  if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    split = std::clamp((ImGui::GetIO().MousePos.x - min.x) / w, 0.0f, 1.0f);
  }
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
  // Puts the layout cursor back, so the divider takes no room in the caller's layout.
  ImGui::SetCursorScreenPos(backup);
  // Computed after the drag is applied, so the line follows the mouse in the same frame.
  const float xs = min.x + w * split;
  // A dark edge on each side keeps the thin cyan line visible over cyan
  // and light pictures.
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImVec4 edge = UITheme::Brand::NavyDeep;
  edge.w = 0.85f;
  list->AddLine(ImVec2(xs, min.y), ImVec2(xs, max.y), ImGui::GetColorU32(edge), lineThickness * 3.0f);
  list->AddLine(ImVec2(xs, min.y), ImVec2(xs, max.y), ImGui::GetColorU32(UITheme::Brand::Cyan),
                lineThickness);
}

// Returns the attached bindings or, when there are none, a default set built on the first such
// call and kept for the rest of the program, so the reference stays valid.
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
