#pragma once
// Two text styles the tools pages share: a muted line and a card heading.
#include "imgui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace page_text {

// In the disabled-text colour; wrapped at the window's edge when asked.
inline void disabledText(const char* text, bool wrap = false) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  if (wrap) {
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(text);
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextUnformatted(text);
  }
  ImGui::PopStyleColor();
}

// The translated text in `font`, in the primary text colour.
inline void heading(ImFont* font, const char* text) {
  ImGui::PushFont(font, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextPrimary);
  ImGui::TextUnformatted(UI::tr(text));
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace page_text
