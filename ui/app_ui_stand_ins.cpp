// Stand-ins for the parts of the interface that later issues build. Each
// says which piece replaces it; they keep the frame's order and callers
// working meanwhile.
#include <algorithm>

#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

// Replaced by the menu issue (page frame, top bar, drawer, palette window).
void AppUI::drawOverlay() {}

// Replaced by the menu issue's modal kit: a plain centred window.
bool AppUI::drawModalDialog(const ModalDialogSpec& spec, const std::function<void()>& body,
                            const std::function<void()>& footer, const std::function<void()>& cancel) {
  const float s = uiScale;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float width =
      std::clamp(spec.preferredWidth * s, spec.minWidth * s, std::max(spec.minWidth, spec.maxWidth) * s);
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(width, vp->Size.x), 0.0f));
  const char* title = spec.title && spec.title[0] ? UI::trLabel(spec.title) : "##modal_body";
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  const bool visible = ImGui::Begin(title, nullptr, flags);
  if (visible) {
    if (spec.body && spec.body[0]) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(UI::tr(spec.body));
      ImGui::PopTextWrapPos();
    }
    body();
    footer();
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
        ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
      modalCancelConsumed = true;
      cancel();
    }
  }
  ImGui::End();
  return visible;
}

// Replaced by the menu issue's themed role buttons: a plain button in the
// role's colours.
bool AppUI::roleButton(const char* label, int role, ImVec2 size) {
  const UITheme::ButtonStyle st = UITheme::buttonStyle(role);
  ImGui::PushStyleColor(ImGuiCol_Button, st.button);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, st.hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, st.active);
  ImGui::PushStyleColor(ImGuiCol_Text, st.text);
  const bool pressed = ImGui::Button(UI::trLabel(label), size);
  ImGui::PopStyleColor(4);
  return pressed && role != UITheme::Disabled;
}

// Replaced by the palette and backgrounds issue: the surface, glow and grid.
void AppUI::drawIdleBackground() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  list->AddRectFilled(min, max, UITheme::vec4ToU32(UITheme::Brand::NavyDeep));
  UITheme::drawAmbientGlow(list, min, max, 1.0f);
  UITheme::drawSynthwaveGrid(list, min, max, uiScale, 0.35f, reduceMotion ? 0.0 : uiClock);
}

// Same issue: no weather scenes yet.
bool AppUI::drawWeatherBackground(ImVec2, ImVec2, float) {
  return false;
}
void AppUI::restartWeather(int value) {
  weatherBackground = value;
}
void AppUI::rebuildCommandPaletteEntries() {}

// Replaced by the rewind issue; records the request so the frame's callers
// can be checked.
void AppUI::finishRewindTimeline(bool apply, bool keepMenu) {
  lastFinishTimelineCall = {true, apply, keepMenu};
}
void AppUI::drawTimelineOverlay() {}

// Replaced by the dispatch issue (recent media list).
void AppUI::loadRecentRoms() {}

// Replaced by the presentation-shader and debugger issues.
void AppUI::drawPictureComparisonOverlay() {}
void AppUI::drawZozureDidaruDebugPanel() {}
void AppUI::drawDebuggerPanel() {}

// Replaced by the Controls page issue.
void AppUI::releaseControllerTexture() {
  releaseDynamicUserTexture(controllerTexture);
}
