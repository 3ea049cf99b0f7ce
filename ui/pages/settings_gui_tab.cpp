// The GUI tab: language, theme, motion, opacity, weather and scale; the
// input priority and reset confirmation; the runtime display. Each control
// changes the interface's copy at once and pushes one Action.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/settings_rows.h"
#include "ui/ui_scale.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

const char* const kWeatherLabels[] = {UI::Text::Off,  UI::Text::Automatic, UI::Text::BlueSkyAndClouds,
                                      UI::Text::Rain, UI::Text::Sunshine,  UI::Text::StarryNight};
const char* const kInputPreferenceLabels[] = {UI::Text::Auto, UI::Text::ControllerFirst,
                                              UI::Text::MouseKeyboardFirst};
const char* const kProfilerLabels[] = {UI::Text::Simple, UI::Text::Detailed};
constexpr int kFpsStep = 8;  // the tour step whose slug is "settings-gui-fps"

// A combo of fixed labels; the current one is selected and focused on
// opening; every press returns its index, the current one's too.
int labelCombo(const char* id, float width, const char* const* labels, int count, int current) {
  int pressed = -1;
  ImGui::SetNextItemWidth(width);
  const char* preview = UI::tr(labels[current >= 0 && current < count ? current : 0]);
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; ++i) {
      if (UIWidgets::selectable(UI::trLabel(labels[i]), i == current, 0, ImVec2(-FLT_MIN, 0))) {
        pressed = i;
      }
      if (i == current) {
        ImGui::SetItemDefaultFocus();
      }
    }
    ImGui::EndCombo();
  }
  return pressed;
}

}  // namespace

AppUI::UiScaleSteps AppUI::uiScaleSteps(float cur, float maxScale) {
  const double u = std::clamp(double(cur), 0.5, 5.0);
  const double q = std::min(double(maxScale), u) / 0.05;
  // std::round takes halves away from zero.
  double up = std::round((std::floor(q + 0.001) + 1.0) * 0.05 * 100.0) / 100.0;
  double down = std::round((std::ceil(q - 0.001) - 1.0) * 0.05 * 100.0) / 100.0;
  up = std::min(std::clamp(up, 0.5, 5.0), double(maxScale));
  down = std::min(std::clamp(down, 0.5, 5.0), double(maxScale));
  return {float(down), float(up)};
}

bool AppUI::uiScaleStepperStacked(float width, float scale, float spacing) {
  return width < 64.0f * scale + 2.0f * 40.0f * scale + 2.0f * spacing;
}

namespace {

void windowSizeForScale(const AppUI& ui, int& w, int& h) {
  w = ui.lastWindowWidth;
  h = ui.lastWindowHeight;
  if ((w < 1 || h < 1) && ui.sdlWindow) {
    SDL_GetWindowSize(ui.sdlWindow, &w, &h);
  }
}

}  // namespace

void AppUI::stepUiScale(bool up) {
  int w = 0, h = 0;
  windowSizeForScale(*this, w, h);
  const float cur = clampPreferredUIScaleForCurrentWindow(preferredUiScale);
  const UiScaleSteps steps = uiScaleSteps(cur, UI::maxUIScaleForWindow(w, h));
  const float step = up ? steps.up : steps.down;
  if (std::fabs(step - cur) < 0.001f) {
    return;
  }
  const float preferred = std::clamp(step, 0.5f, 5.0f);
  if (preferred != preferredUiScale) {
    preferredUiScale = preferred;
    scaleMetricsDirty = true;
  }
  pushAction(valueAction(SetUiScale, int(step * 100.0f + 0.5f)));
}

void AppUI::drawGUITab() {
  const float s = uiScale;
  recordGuiTourSurface("settings-gui");
  drawPageHeader(UI::Text::GUI, UI::Text::ThemeScaleAndNavigationInput);

  if (beginSettingsSection(
          "GuiAppearanceSection", UI::Text::Appearance,
          UI::Text::
              ChangeTheShellThemeAndSizeScaleAppliesImmediatelyAndStopsBeforeTheCurrentWindowWouldClip)) {
    recordGuiTourSurface("settings-gui-appearance");
    drawSettingsRow(UI::Text::Language, UI::Text::LanguageUsedForMenusDialogsAndHelp, [this](float width) {
      // The two names are shown as they are, in either language.
      const int language = UI::activeLanguage();
      ImGui::SetNextItemWidth(width);
      if (ImGui::BeginCombo("##ui_language",
                            language == UI::Japanese ? UI::Text::JapaneseEndonym : UI::Text::English)) {
        const char* names[] = {UI::Text::English, UI::Text::JapaneseEndonym};
        for (int i = 0; i < 2; ++i) {
          if (UIWidgets::selectable(names[i], language == i, 0, ImVec2(-FLT_MIN, 0))) {
            UI::setActiveLanguage(i);
            pushAction(valueAction(SetLanguage, i));
          }
          if (language == i) {
            ImGui::SetItemDefaultFocus();
          }
        }
        ImGui::EndCombo();
      }
      noteTourFocus("settings-control");
    });
    drawSettingsRow(UI::Text::Theme, UI::Text::VisualTreatmentForMenusAndOverlays, [this](float width) {
      ImGui::SetNextItemWidth(width);
      // An id no theme has shows as itself, not as the theme it falls back to.
      bool known = false;
      for (const UITheme::ThemeDefinition& theme : UITheme::defaultThemes())
        known |= theme.id == currentThemeId;
      for (const UITheme::ThemeDefinition& theme : themes) known |= theme.id == currentThemeId;
      const std::string preview = known ? UITheme::themeLabel(currentThemeId, themes) : currentThemeId;
      if (ImGui::BeginCombo("##ui_theme", preview.c_str())) {
        for (size_t i = 0; i < themes.size(); ++i) {
          const UITheme::ThemeDefinition& theme = themes[i];
          const bool selected = theme.id == currentThemeId;
          ImGui::PushID(int(i));
          const std::string label = theme.label.empty() ? theme.id : theme.label;
          if (UIWidgets::selectable(label.c_str(), selected, 0, ImVec2(-FLT_MIN, 0))) {
            currentThemeId = theme.id;
            UITheme::applyTheme(currentThemeId, themes);
            scaleMetricsDirty = true;
            Action a;
            a.type = SetTheme;
            a.text = currentThemeId;
            pushAction(std::move(a));
          }
          if (selected) {
            ImGui::SetItemDefaultFocus();
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      noteTourFocus("settings-control");
    });
    drawSettingsRow(
        UI::Text::ReduceMotion,
        UI::Text::HideAnimatedBackgroundsAndSwitchMenusInstantlyStatusMessagesAndInputFeedbackStayActive,
        [this](float) {
          if (UIWidgets::toggle("##reduce_motion", reduceMotion)) {
            pushAction(flagAction(SetReduceMotion, reduceMotion));
          }
          noteTourFocus("settings-control");
        });
    drawSettingsRow(
        UI::Text::GUIOpacity,
        UI::Text::LowerValuesShowMoreBackgroundThroughPanelsAndControlsFormCardsTextAndIconsStayOpaque,
        [this](float width) {
          ImGui::SetNextItemWidth(width);
          int value = systemCopies.gui_opacity;
          if (UIWidgets::sliderInt("##gui_opacity", value, 40, 100, UI::tr("%d%%"))) {
            systemCopies.gui_opacity = std::clamp(value, 40, 100);
            UITheme::surfaceOpacity = float(systemCopies.gui_opacity) / 100.0f;
            scaleMetricsDirty = true;
            pushAction(valueAction(SetGuiOpacity, systemCopies.gui_opacity));
          }
          noteTourFocus("settings-control");
        });
    drawSettingsRow(
        UI::Text::AnimatedBackground,
        UI::Text::ChooseWeatherForTheMenuBackgroundReduceMotionHidesAnimationAutomaticFollowsLocalDayAndNigh,
        [this](float width) {
          const int chosen =
              labelCombo("##weather_background", width, kWeatherLabels, 6, weather.weatherBackground);
          if (chosen >= 0) {
            if (chosen != weather.weatherBackground) {
              restartWeather(chosen);
            }
            pushAction(valueAction(SetWeather, chosen));
          }
          noteTourFocus("settings-control");
        });
    drawSettingsRow(UI::Text::UIScale,
                    "Live preview in 5% steps. Maximum is limited by the current window size.",
                    [this, s](float a) {
                      int w = 0, h = 0;
                      windowSizeForScale(*this, w, h);
                      const float cur = clampPreferredUIScaleForCurrentWindow(preferredUiScale);
                      const UiScaleSteps steps = uiScaleSteps(cur, UI::maxUIScaleForWindow(w, h));
                      const float sp = ImGui::GetStyle().ItemSpacing.x;
                      char value[32];
                      snprintf(value, sizeof value, "%.0f%%###ui_scale_value", userUiScale * 100.0f);
                      const bool stacked = uiScaleStepperStacked(a, s, sp);
                      const float side = stacked ? std::max((a - sp) / 2.0f, 1.0f) : 48.0f * s;
                      ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);
                      if (stacked) {
                        ImGui::BeginDisabled();
                        roleButton(value, UITheme::Secondary, ImVec2(a, 0));
                        ImGui::EndDisabled();
                      }
                      ImGui::BeginDisabled(std::fabs(steps.down - cur) < 0.001f);
                      if (roleButton("-###ui_scale_down", UITheme::Secondary, ImVec2(side, 0))) {
                        stepUiScale(false);
                      }
                      ImGui::EndDisabled();
                      noteTourFocus("settings-control");
                      ImGui::SameLine();
                      if (!stacked) {
                        ImGui::BeginDisabled();
                        roleButton(value, UITheme::Secondary,
                                   ImVec2(std::max(a - 2.0f * 48.0f * s - 2.0f * sp, 64.0f * s), 0));
                        ImGui::EndDisabled();
                        ImGui::SameLine();
                      }
                      ImGui::BeginDisabled(std::fabs(steps.up - cur) < 0.001f);
                      if (roleButton("+###ui_scale_up", UITheme::Secondary, ImVec2(side, 0))) {
                        stepUiScale(true);
                      }
                      ImGui::EndDisabled();
                      ImGui::PopItemFlag();
                    });
    endContentCard();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));

  if (beginSettingsSection("GuiNavigationSection", UI::Text::Navigation,
                           UI::Text::ChooseWhichInputFamilyGetsPriority)) {
    drawSettingsRow(UI::Text::InputPreference, UI::Text::PreferredDeviceForKeyboardAndGamepadNavigation,
                    [this](float width) {
                      const int current = inputCopies.inputPreference == 1 || inputCopies.inputPreference == 2
                                              ? inputCopies.inputPreference
                                              : 0;
                      const int chosen =
                          labelCombo("##ui_input_preference", width, kInputPreferenceLabels, 3, current);
                      if (chosen >= 0) {
                        inputCopies.inputPreference = chosen;
                        pushAction(valueAction(SetInputPreference, chosen));
                      }
                      noteTourFocus("settings-control");
                    });
    drawSettingsRow(UI::Text::ConfirmConsoleReset, UI::Text::WarnBeforeAResetCanDiscardUnsavedProgress,
                    [this](float) {
                      if (UIWidgets::toggle("##confirm_console_reset", confirmConsoleReset)) {
                        pushAction(flagAction(SetConfirmConsoleReset, confirmConsoleReset));
                      }
                      noteTourFocus("settings-control");
                    });
    endContentCard();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));

  if (beginSettingsSection("GuiTelemetrySection", UI::Text::RuntimeDisplay,
                           UI::Text::ChooseWhatLivePerformanceInformationAppearsWhilePlaying)) {
    if (systemCopies.showFps) {
      recordGuiTourSurface("settings-gui-fps");
    }
    drawSettingsRow(UI::Text::FrameLimiter, UI::Text::PaceEmulationToRealHardwareSpeed, [this](float) {
      if (UIWidgets::toggle("##gui_frame_limiter_switch", systemCopies.frameLimiter)) {
        pushAction(flagAction(SetFrameLimiter, systemCopies.frameLimiter));
      }
      noteTourFocus("settings-control");
    });
    drawSettingsRow(UI::Text::FPSCounter, UI::Text::ShowLiveFPSAndFramePacing, [this](float) {
      if (UIWidgets::toggle("##gui_fps_counter_switch", systemCopies.showFps)) {
        pushAction(flagAction(SetShowFps, systemCopies.showFps));
      }
      noteTourFocus("settings-control");
    });
    drawSettingsRow(UI::Text::ProfilerDetail, UI::Text::AmountOfTimingDetailWhenTheFPSCounterIsVisible,
                    [this](float width) {
                      ImGui::BeginDisabled(!systemCopies.showFps);
                      const int chosen = labelCombo("##gui_profiler_mode", width, kProfilerLabels, 2,
                                                    systemCopies.profilerMode == 1 ? 1 : 0);
                      if (chosen >= 0) {
                        systemCopies.profilerMode = chosen;
                        pushAction(valueAction(SetProfilerMode, chosen));
                      }
                      ImGui::EndDisabled();
                      noteTourFocus("settings-control");
                    });
    endContentCard();
  }
  if (guiTour.active && guiTour.currentStep == kFpsStep) {
    ImGui::SetScrollY(ImGui::GetScrollMaxY());
  }
}
