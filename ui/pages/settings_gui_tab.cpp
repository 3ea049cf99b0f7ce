// The GUI tab: language, theme, motion, opacity, weather and scale; the
// input priority and reset confirmation; the runtime display. Each control
// changes the interface's copy at once and pushes one Action.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/ui_scale.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

// The index is the weather value itself: drawGUITab passes weatherBackground as the current index
// and sends the chosen one with SetWeather. The order therefore has to stay in step with those
// values, and the count of 6 is passed by hand at the call.
const char* const kWeatherLabels[] = {UI::Text::Off,  UI::Text::Automatic, UI::Text::BlueSkyAndClouds,
                                      UI::Text::Rain, UI::Text::Sunshine,  UI::Text::StarryNight};
// Index 0, 1 or 2 is what goes into inputPreference, so reordering the labels changes what a
// choice means.
const char* const kInputPreferenceLabels[] = {UI::Text::Auto, UI::Text::ControllerFirst,
                                              UI::Text::MouseKeyboardFirst};
// Index 1 is the detailed mode; drawGUITab shows any other stored mode as index 0.
const char* const kProfilerLabels[] = {UI::Text::Simple, UI::Text::Detailed};
constexpr int kFpsStep = 8;  // the tour step whose slug is "settings-gui-fps"

// A combo of fixed labels; the current one is selected and focused on
// opening; every press returns its index, the current one's too.
int labelCombo(const char* id, float width, const char* const* labels, int count, int current) {
  // -1 means that nothing was pressed this frame, so callers test for >= 0 before they push an
  // Action.
  int pressed = -1;
  ImGui::SetNextItemWidth(width);
  // An index outside the list previews the first label, yet no entry is marked as selected,
  // because the loop compares against the unchanged value.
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

// Finds the neighbouring multiples of 5% below and above the current scale. A value between two
// multiples moves to the nearest one on each side: 1.02 gives q = 20.4, so up is 21 steps (1.05)
// and down is 20 steps (1.00). From 1.00 the results are 0.95 and 1.05. At a limit the step equals
// the current scale, which callers read as "no step left".
AppUI::UiScaleSteps UI::Pages::uiScaleSteps(float cur, float maxScale) {
  const double u = std::clamp(double(cur), 0.5, 5.0);
  const double q = std::min(double(maxScale), u) / 0.05;
  // std::round takes halves away from zero.
  double up = std::round((std::floor(q + 0.001) + 1.0) * 0.05 * 100.0) / 100.0;
  // The 0.001 of slack absorbs float error. 1.10 as a float is slightly above 1.1, so q is just
  // over 22; a bare ceil would give 23 - 1 = 22 and the step down would stay at 1.10. The slack in
  // the floor above does the same for values such as 1.15, which lie just under their multiple.
  double down = std::round((std::ceil(q - 0.001) - 1.0) * 0.05 * 100.0) / 100.0;
  // The window's maximum is applied last and so wins over the 0.5 to 5.0 range. With a maximum of
  // 1.37, stepping up from 1.35 computes 1.40 and returns 1.37; the next step up returns 1.37
  // again.
  up = std::min(std::clamp(up, 0.5, 5.0), double(maxScale));
  down = std::min(std::clamp(down, 0.5, 5.0), double(maxScale));
  return {float(down), float(up)};
}

// The limit is room for a value 64 wide, two buttons of 40 and the two gaps, all but the gaps
// scaled. At scale 1 with a spacing of 8 that is 64 + 80 + 16 = 160: a width of 159 stacks, 160
// does not.
bool UI::Pages::uiScaleStepperStacked(float width, float scale, float spacing) {
  return width < 64.0f * scale + 2.0f * 40.0f * scale + 2.0f * spacing;
}

namespace {

// Prefers the size recorded in the scale metrics and asks SDL only when either side is below 1.
// Without a window the recorded values are returned as they are, so callers can receive a size of
// zero.
void windowSizeForScale(const AppUI& ui, int& w, int& h) {
  w = ui.scaleMetrics.lastWindowWidth;
  h = ui.scaleMetrics.lastWindowHeight;
  if ((w < 1 || h < 1) && ui.sdlWindow) {
    SDL_GetWindowSize(ui.sdlWindow, &w, &h);
  }
}

}  // namespace

// Works out the steps afresh on each call instead of taking them from the caller, so a held button
// that repeats moves on from the scale the previous press stored.
void UI::Pages::stepUiScale(AppUI& ui, bool up) {
  int w = 0, h = 0;
  windowSizeForScale(*&ui, w, h);
  // The step starts from the clamped scale, not from the raw preference. If the preference were
  // 2.0 and the clamp gave 1.5, a step down would lead to 1.45.
  const float cur = ui.clampPreferredUIScaleForCurrentWindow(ui.scaleMetrics.preferredUiScale);
  const AppUI::UiScaleSteps steps = UI::Pages::uiScaleSteps(cur, UI::maxUIScaleForWindow(w, h));
  const float step = up ? steps.up : steps.down;
  // At either limit the step equals the current scale; returning here keeps the preference
  // untouched and pushes no Action.
  if (std::fabs(step - cur) < 0.001f) {
    return;
  }
  const float preferred = std::clamp(step, 0.5f, 5.0f);
  if (preferred != ui.scaleMetrics.preferredUiScale) {
    ui.scaleMetrics.preferredUiScale = preferred;
    ui.scaleMetrics.dirty = true;
  }
  // The Action carries whole percent. Adding 0.5 before the cast rounds to the nearest one, so a
  // product just under 115 still becomes 115 and not 114.
  ui.pushAction(valueAction(AppUI::SetUiScale, int(step * 100.0f + 0.5f)));
}

// Draws three cards from top to bottom. Each card is closed with endContentCard only inside the
// branch where beginSettingsSection returned true. In each row noteTourFocus follows the control
// directly, since it asks about the last item submitted.
void UI::Pages::drawGUITab(AppUI& ui) {
  const float s = ui.uiScale;
  ui.recordGuiTourSurface("settings-gui");
  ui.drawPageHeader(UI::Text::GUI, UI::Text::ThemeScaleAndNavigationInput);

  if (UI::Pages::beginSettingsSection(
          ui, "GuiAppearanceSection", UI::Text::Appearance,
          UI::Text::
              ChangeTheShellThemeAndSizeScaleAppliesImmediatelyAndStopsBeforeTheCurrentWindowWouldClip)) {
    ui.recordGuiTourSurface("settings-gui-appearance");
    UI::Pages::drawSettingsRow(
        ui, UI::Text::Language, UI::Text::LanguageUsedForMenusDialogsAndHelp, [&ui](float width) {
          // The two names are shown as they are, in either language.
          const int language = UI::activeLanguage();
          ImGui::SetNextItemWidth(width);
          if (ImGui::BeginCombo("##ui_language",
                                language == UI::Japanese ? UI::Text::JapaneseEndonym : UI::Text::English)) {
            const char* names[] = {UI::Text::English, UI::Text::JapaneseEndonym};
            // The index serves as the language id for the comparison, for setActiveLanguage and
            // for the Action, so the order of the names must follow the ids.
            for (int i = 0; i < 2; ++i) {
              if (UIWidgets::selectable(names[i], language == i, 0, ImVec2(-FLT_MIN, 0))) {
                UI::setActiveLanguage(i);
                ui.pushAction(valueAction(AppUI::SetLanguage, i));
              }
              if (language == i) {
                ImGui::SetItemDefaultFocus();
              }
            }
            ImGui::EndCombo();
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::Theme, UI::Text::VisualTreatmentForMenusAndOverlays, [&ui](float width) {
          ImGui::SetNextItemWidth(width);
          // An id no theme has shows as itself, not as the theme it falls back to.
          bool known = false;
          // The list below offers only ui.themes, but an id found only among the default themes
          // also counts as known and is shown by its label.
          for (const UITheme::ThemeDefinition& theme : UITheme::defaultThemes())
            known |= theme.id == ui.currentThemeId;
          for (const UITheme::ThemeDefinition& theme : ui.themes) known |= theme.id == ui.currentThemeId;
          const std::string preview =
              known ? UITheme::themeLabel(ui.currentThemeId, ui.themes) : ui.currentThemeId;
          if (ImGui::BeginCombo("##ui_theme", preview.c_str())) {
            for (size_t i = 0; i < ui.themes.size(); ++i) {
              const UITheme::ThemeDefinition& theme = ui.themes[i];
              const bool selected = theme.id == ui.currentThemeId;
              // The index keeps the entries' ImGui ids apart even when two themes carry the same
              // label.
              ImGui::PushID(int(i));
              const std::string label = theme.label.empty() ? theme.id : theme.label;
              if (UIWidgets::selectable(label.c_str(), selected, 0, ImVec2(-FLT_MIN, 0))) {
                // The new id is stored first because both applyTheme and the Action below read it
                // from here.
                ui.currentThemeId = theme.id;
                UITheme::applyTheme(ui.currentThemeId, ui.themes);
                ui.scaleMetrics.dirty = true;
                // A theme is identified by text, not by a number, so the Action is filled in by
                // hand. The id is copied into it, and moving the Action leaves currentThemeId
                // intact.
                AppUI::Action a;
                a.type = AppUI::SetTheme;
                a.text = ui.currentThemeId;
                ui.pushAction(std::move(a));
              }
              if (selected) {
                ImGui::SetItemDefaultFocus();
              }
              ImGui::PopID();
            }
            ImGui::EndCombo();
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::ReduceMotion,
        UI::Text::HideAnimatedBackgroundsAndSwitchMenusInstantlyStatusMessagesAndInputFeedbackStayActive,
        [&ui](float) {
          // The toggle works on the field itself, so the Action sends the state after the press.
          if (UIWidgets::toggle("##reduce_motion", ui.reduceMotion)) {
            ui.pushAction(flagAction(AppUI::SetReduceMotion, ui.reduceMotion));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::GUIOpacity,
        UI::Text::LowerValuesShowMoreBackgroundThroughPanelsAndControlsFormCardsTextAndIconsStayOpaque,
        [&ui](float width) {
          ImGui::SetNextItemWidth(width);
          // The slider edits a local copy; the stored percentage changes only when the slider
          // reports a change, and then only within 40 to 100.
          int value = ui.systemCopies.gui_opacity;
          if (UIWidgets::sliderInt("##gui_opacity", value, 40, 100, UI::tr("%d%%"))) {
            ui.systemCopies.gui_opacity = std::clamp(value, 40, 100);
            // The shared opacity is a fraction: 85 percent becomes 0.85. The settings rail
            // multiplies its background alpha by it.
            UITheme::surfaceOpacity = float(ui.systemCopies.gui_opacity) / 100.0f;
            ui.scaleMetrics.dirty = true;
            ui.pushAction(valueAction(AppUI::SetGuiOpacity, ui.systemCopies.gui_opacity));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::AnimatedBackground,
        UI::Text::ChooseWeatherForTheMenuBackgroundReduceMotionHidesAnimationAutomaticFollowsLocalDayAndNigh,
        [&ui](float width) {
          const int chosen =
              labelCombo("##weather_background", width, kWeatherLabels, 6, ui.weather.weatherBackground);
          if (chosen >= 0) {
            // Choosing the current weather again does not restart it, though the Action is still
            // pushed.
            if (chosen != ui.weather.weatherBackground) {
              ui.restartWeather(chosen);
            }
            ui.pushAction(valueAction(AppUI::SetWeather, chosen));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::UIScale, "Live preview in 5% steps. Maximum is limited by the current window size.",
        [&ui, s](float a) {
          int w = 0, h = 0;
          windowSizeForScale(*&ui, w, h);
          const float cur = ui.clampPreferredUIScaleForCurrentWindow(ui.scaleMetrics.preferredUiScale);
          // These are the same inputs stepUiScale uses, so a button is disabled in just those
          // cases where a press would have no effect.
          const AppUI::UiScaleSteps steps = UI::Pages::uiScaleSteps(cur, UI::maxUIScaleForWindow(w, h));
          const float sp = ImGui::GetStyle().ItemSpacing.x;
          char value[32];
          // The part after ### alone forms the ImGui id, so the button keeps its identity while
          // the percentage in front of it changes.
          snprintf(value, sizeof value, "%.0f%%###ui_scale_value", ui.scaleMetrics.userUiScale * 100.0f);
          const bool stacked = UI::Pages::uiScaleStepperStacked(a, s, sp);
          // Stacked, the two buttons share the row under the value: a width of 150 with a spacing
          // of 8 gives (150 - 8) / 2 = 71 each. The floor of 1 avoids zero and negative widths,
          // which ImGui reads as automatic sizes.
          const float side = stacked ? std::max((a - sp) / 2.0f, 1.0f) : 48.0f * s;
          // Holding a button repeats its press, so the scale keeps stepping until the limit
          // disables the button. The flag covers both buttons and has to be popped after the
          // second.
          ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);
          if (stacked) {
            ImGui::BeginDisabled();
            ui.roleButton(value, UITheme::Secondary, ImVec2(a, 0));
            ImGui::EndDisabled();
          }
          ImGui::BeginDisabled(std::fabs(steps.down - cur) < 0.001f);
          if (ui.roleButton("-###ui_scale_down", UITheme::Secondary, ImVec2(side, 0))) {
            UI::Pages::stepUiScale(ui, false);
          }
          ImGui::EndDisabled();
          // Placed right after the minus button because it checks the last item; of this row's
          // buttons, only this one reports the tour focus.
          UI::Pages::noteTourFocus(ui, "settings-control");
          ImGui::SameLine();
          if (!stacked) {
            ImGui::BeginDisabled();
            // The value takes what the side buttons and gaps leave: at scale 1, 300 wide with a
            // spacing of 8 gives 300 - 96 - 16 = 188. It never gets narrower than 64 scaled units.
            ui.roleButton(value, UITheme::Secondary,
                          ImVec2(std::max(a - 2.0f * 48.0f * s - 2.0f * sp, 64.0f * s), 0));
            ImGui::EndDisabled();
            ImGui::SameLine();
          }
          // The steps were computed before the minus button ran, so a press there affects this
          // button's state from the next frame.
          ImGui::BeginDisabled(std::fabs(steps.up - cur) < 0.001f);
          if (ui.roleButton("+###ui_scale_up", UITheme::Secondary, ImVec2(side, 0))) {
            UI::Pages::stepUiScale(ui, true);
          }
          ImGui::EndDisabled();
          ImGui::PopItemFlag();
        });
    ui.endContentCard();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));

  if (UI::Pages::beginSettingsSection(ui, "GuiNavigationSection", UI::Text::Navigation,
                                      UI::Text::ChooseWhichInputFamilyGetsPriority)) {
    UI::Pages::drawSettingsRow(
        ui, UI::Text::InputPreference, UI::Text::PreferredDeviceForKeyboardAndGamepadNavigation,
        [&ui](float width) {
          // A stored value other than 1 or 2 is shown as Auto; the stored copy is not corrected
          // until an entry is pressed.
          const int current = ui.inputCopies.inputPreference == 1 || ui.inputCopies.inputPreference == 2
                                  ? ui.inputCopies.inputPreference
                                  : 0;
          const int chosen = labelCombo("##ui_input_preference", width, kInputPreferenceLabels, 3, current);
          if (chosen >= 0) {
            ui.inputCopies.inputPreference = chosen;
            ui.pushAction(valueAction(AppUI::SetInputPreference, chosen));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(
        ui, UI::Text::ConfirmConsoleReset, UI::Text::WarnBeforeAResetCanDiscardUnsavedProgress, [&ui](float) {
          if (UIWidgets::toggle("##confirm_console_reset", ui.confirmConsoleReset)) {
            ui.pushAction(flagAction(AppUI::SetConfirmConsoleReset, ui.confirmConsoleReset));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    ui.endContentCard();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));

  if (UI::Pages::beginSettingsSection(ui, "GuiTelemetrySection", UI::Text::RuntimeDisplay,
                                      UI::Text::ChooseWhatLivePerformanceInformationAppearsWhilePlaying)) {
    // The surface is recorded only while the counter is on. The check comes before the toggle
    // below, so switching it takes effect here on the next frame.
    if (ui.systemCopies.showFps) {
      ui.recordGuiTourSurface("settings-gui-fps");
    }
    UI::Pages::drawSettingsRow(
        ui, UI::Text::FrameLimiter, UI::Text::PaceEmulationToRealHardwareSpeed, [&ui](float) {
          if (UIWidgets::toggle("##gui_frame_limiter_switch", ui.systemCopies.frameLimiter)) {
            ui.pushAction(flagAction(AppUI::SetFrameLimiter, ui.systemCopies.frameLimiter));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
    UI::Pages::drawSettingsRow(ui, UI::Text::FPSCounter, UI::Text::ShowLiveFPSAndFramePacing, [&ui](float) {
      if (UIWidgets::toggle("##gui_fps_counter_switch", ui.systemCopies.showFps)) {
        ui.pushAction(flagAction(AppUI::SetShowFps, ui.systemCopies.showFps));
      }
      UI::Pages::noteTourFocus(ui, "settings-control");
    });
    UI::Pages::drawSettingsRow(ui, UI::Text::ProfilerDetail,
                               UI::Text::AmountOfTimingDetailWhenTheFPSCounterIsVisible, [&ui](float width) {
                                 // The FPS toggle above has already run, so switching the counter
                                 // enables or disables this combo within the same frame.
                                 ImGui::BeginDisabled(!ui.systemCopies.showFps);
                                 const int chosen = labelCombo("##gui_profiler_mode", width, kProfilerLabels,
                                                               2, ui.systemCopies.profilerMode == 1 ? 1 : 0);
                                 if (chosen >= 0) {
                                   ui.systemCopies.profilerMode = chosen;
                                   ui.pushAction(valueAction(AppUI::SetProfilerMode, chosen));
                                 }
                                 ImGui::EndDisabled();
                                 UI::Pages::noteTourFocus(ui, "settings-control");
                               });
    ui.endContentCard();
  }
  // Repeated on every frame of that step, which holds the view at the bottom where this card is.
  // It comes after all the cards, and drawSettingsPanel applies the tour's own scroll after the
  // tab returns.
  if (ui.guiTour.active && ui.guiTour.currentStep == kFpsStep) {
    ImGui::SetScrollY(ImGui::GetScrollMaxY());
  }
}
