#pragma once
// The interface's three fonts as one record that a Dear ImGui font atlas
// points at through its UserData. Panels fetch their fonts through the
// current context's atlas, so they draw alike in the main window and in a
// window with its own context and atlas.
#include "imgui.h"

struct UIFontRecord {
  ImFont* regular = nullptr;
  ImFont* semiBold = nullptr;
  ImFont* mono = nullptr;  // Noto Sans Mono with the Japanese glyphs
};

namespace UI {

// The current atlas's record, or null when its UserData is not set.
inline const UIFontRecord* currentFontRecord() {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return nullptr;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  return atlas ? static_cast<const UIFontRecord*>(atlas->UserData) : nullptr;
}

// The monospace font of the current atlas; the current font without one.
inline ImFont* currentMonoFont() {
  const UIFontRecord* record = currentFontRecord();
  return record && record->mono ? record->mono : ImGui::GetFont();
}

// The separate debugger window's fonts, added to the current context's
// atlas: Noto Sans at 26 px (Dear ImGui's default font when it is missing)
// and Noto Sans Mono at 25 px (the regular font when missing), each with
// the Japanese glyphs merged; the regular one is made the default. It has
// no semi-bold face: that slot holds the regular font.
UIFontRecord addSeparateWindowFonts();

}  // namespace UI
