// The GUI tab: the UI-scale steps and layout, opacity clamping, language at
// once, the theme list, the weather restart, the profiler tied to FPS.
#include <gtest/gtest.h>

#include <functional>

#include "ui/pages/tests/settings_fixture.h"
#include "ui/ui_scale.h"

using settingstest::SettingsHost;

namespace {

struct GuiTab : SettingsHost {
  GuiTab() : SettingsHost(ImVec2(900, 2000), [this] { UI::Pages::drawGUITab(h.ui); }) {}
  const ImGuiTestItemRecord* in(const char* section, const char* label) {
    card = section;
    return control(label);
  }
  std::vector<AppUI::Action> choose(const char* section, const char* combo, const char* itemLabel) {
    const ImGuiTestItemRecord* c = in(section, combo);
    EXPECT_NE(c, nullptr) << combo;
    if (!c) return {};
    clickAt(c->rect.GetCenter());
    frame();  // the popup is placed once it has its size
    const ImGuiTestItemRecord* it = item(itemLabel);
    EXPECT_NE(it, nullptr) << itemLabel;
    return it ? clickAt(it->rect.GetCenter()) : std::vector<AppUI::Action>{};
  }
};

}  // namespace

TEST(GuiTab, ScaleStepsLandOnMultiplesOfFivePercent) {
  const struct {
    float cur, max, down, up;
  } cases[] = {
      {1.27f, 3.0f, 1.25f, 1.30f}, {1.25f, 3.0f, 1.20f, 1.30f}, {1.62f, 1.62f, 1.60f, 1.62f},
      {0.5f, 3.0f, 0.5f, 0.55f},   {5.0f, 5.0f, 4.95f, 5.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cur);
    const AppUI::UiScaleSteps st = UI::Pages::uiScaleSteps(c.cur, c.max);
    EXPECT_NEAR(st.down, c.down, 1e-6);
    EXPECT_NEAR(st.up, c.up, 1e-6);
  }
}

TEST(GuiTab, StepperPushesThePercentAndStacksWhenNarrow) {
  // One interface at a time: each harness shuts its own down.
  {
    GuiTab tab;
    // The window's limit: the harness window gives M; put cur on it.
    const float m = UI::maxUIScaleForWindow(tab.h.ui.scaleMetrics.lastWindowWidth,
                                            tab.h.ui.scaleMetrics.lastWindowHeight);
    tab.h.ui.scaleMetrics.preferredUiScale = m;
    tab.frame();
    const ImGuiTestItemRecord* plus = tab.in("GuiAppearanceSection", "+###ui_scale_up");
    ASSERT_NE(plus, nullptr);
    EXPECT_TRUE(plus->itemFlags & ImGuiItemFlags_Disabled);
    const auto down = UI::Pages::uiScaleSteps(m, m).down;
    auto acts = tab.clickAt(tab.in("GuiAppearanceSection", "-###ui_scale_down")->rect.GetCenter());
    ASSERT_GE(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::SetUiScale);
    EXPECT_EQ(acts[0].value, int(down * 100.0f + 0.5f));
    EXPECT_FLOAT_EQ(tab.h.ui.scaleMetrics.preferredUiScale, down);
  }

  // 64s + 80s + 2sp - 1 stacks, one point more does not.
  for (float s : {1.0f, 1.5f}) {
    EXPECT_TRUE(UI::Pages::uiScaleStepperStacked(144.0f * s + 16.0f - 1.0f, s, 8.0f));
    EXPECT_FALSE(UI::Pages::uiScaleStepperStacked(144.0f * s + 16.0f, s, 8.0f));
  }
  // Drawn: stacked puts the value above the steps, else all on one line.
  for (const auto& c : {std::pair{160.0f, true}, std::pair{900.0f, false}}) {
    GuiTab narrow;
    narrow.size.x = c.first;
    narrow.frame();
    const ImGuiTestItemRecord* value = narrow.in("GuiAppearanceSection", "###ui_scale_value");
    const ImGuiTestItemRecord* minus = narrow.in("GuiAppearanceSection", "-###ui_scale_down");
    ASSERT_TRUE(value && minus);
    EXPECT_EQ(value->rect.Min.y < minus->rect.Min.y, c.second) << c.first;
  }
}

TEST(GuiTab, OpacityLanguageThemeWeatherAndProfiler) {
  GuiTab tab;
  tab.frame();
  // Opacity: the slider's ends, mirrored in the surface opacity.
  const ImRect r = tab.in("GuiAppearanceSection", "##gui_opacity")->rect;
  auto acts = tab.clickAt(ImVec2(r.Min.x + 1.0f, r.GetCenter().y));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetGuiOpacity);
  EXPECT_EQ(acts[0].value, 40);
  EXPECT_FLOAT_EQ(UITheme::surfaceOpacity, 0.40f);
  acts = tab.clickAt(ImVec2(r.Max.x - 1.0f, r.GetCenter().y));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].value, 100);
  EXPECT_FLOAT_EQ(UITheme::surfaceOpacity, 1.0f);

  // Language: the rest of the frame is Japanese, one Action 78.
  acts = tab.choose("GuiAppearanceSection", "##ui_language", "日本語");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetLanguage);
  EXPECT_EQ(acts[0].value, 1);
  EXPECT_EQ(UI::activeLanguage(), UI::Japanese);
  // Rows after the combo are already Japanese in the frame of the press.
  EXPECT_TRUE(tab.logged(UI::tr("Visual treatment for menus and overlays.")));
  EXPECT_FALSE(tab.logged("Visual treatment for menus and overlays."));
  UI::setActiveLanguage(UI::English);

  // Themes: an empty label is listed by its id; an unknown id previews as itself.
  UITheme::ThemeDefinition bare = tab.h.ui.themes.front();
  bare.id = "bare_theme";
  bare.label.clear();
  tab.h.ui.themes.push_back(bare);
  acts = tab.choose("GuiAppearanceSection", "##ui_theme", "bare_theme");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetTheme);
  EXPECT_EQ(acts[0].text, "bare_theme");
  EXPECT_EQ(tab.h.ui.currentThemeId, "bare_theme");
  tab.h.ui.currentThemeId = "no_such_theme";
  tab.frame();
  EXPECT_TRUE(tab.logged("no_such_theme"));

  // Weather: a new value restarts the fade; the same one only pushes.
  tab.h.ui.weather.weatherBackground = 3;
  tab.h.ui.weather.weatherFadeStart = -42.0;
  acts = tab.choose("GuiAppearanceSection", "##weather_background", UI::trLabel("Rain"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetWeather);
  EXPECT_EQ(acts[0].value, 3);
  EXPECT_EQ(tab.h.ui.weather.weatherFadeStart, -42.0);
  acts = tab.choose("GuiAppearanceSection", "##weather_background", UI::trLabel("Sunshine"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].value, 4);
  EXPECT_EQ(tab.h.ui.weather.weatherBackground, 4);
  EXPECT_NE(tab.h.ui.weather.weatherFadeStart, -42.0);

  // Profiler: disabled and no FPS surface while the counter is off.
  tab.h.ui.guiTour.active = true;
  tab.h.ui.systemCopies.showFps = false;
  tab.frame();
  EXPECT_FALSE(tab.surface("settings-gui-fps"));
  EXPECT_TRUE(tab.in("GuiTelemetrySection", "##gui_profiler_mode")->itemFlags & ImGuiItemFlags_Disabled);
  acts = tab.click("##gui_fps_counter_switch");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetShowFps);
  EXPECT_TRUE(acts[0].flag);
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-gui-fps"));
  EXPECT_FALSE(tab.in("GuiTelemetrySection", "##gui_profiler_mode")->itemFlags & ImGuiItemFlags_Disabled);
  acts = tab.choose("GuiTelemetrySection", "##gui_profiler_mode", UI::trLabel("Detailed"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetProfilerMode);
  EXPECT_EQ(acts[0].value, 1);

  // Toggles flip the copy and push the new flag.
  struct Toggle {
    const char* label;
    int type;
  };
  for (const Toggle t : {Toggle{"##reduce_motion", AppUI::SetReduceMotion},
                         Toggle{"##confirm_console_reset", AppUI::SetConfirmConsoleReset},
                         Toggle{"##gui_frame_limiter_switch", AppUI::SetFrameLimiter}}) {
    acts = tab.click(t.label);
    ASSERT_EQ(acts.size(), 1u) << t.label;
    EXPECT_EQ(acts[0].type, t.type);
  }
  EXPECT_TRUE(tab.h.ui.reduceMotion);
  EXPECT_FALSE(tab.h.ui.confirmConsoleReset);
  EXPECT_FALSE(tab.h.ui.systemCopies.frameLimiter);
}

// Every list of the tab opens at least as wide as its widest entry, each
// row spans it (so the whole name shows and a click anywhere on it counts),
// at every scale; a click on the name "日本語" and Down + Return both switch
// the language at once.
TEST(GuiTab, DropDownListsAreAsWideAsTheirEntriesAndTakeAChoice) {
  const struct {
    const char* section;
    const char* combo;
    std::vector<const char*> entries;
  } lists[] = {
      {"GuiAppearanceSection", "##ui_language", {"English", "日本語"}},
      {"GuiAppearanceSection", "##weather_background", {"Off", "Blue sky and clouds", "Starry night"}},
  };
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    for (const auto& list : lists) {
      SCOPED_TRACE(std::string(list.combo) + " at " + std::to_string(scale));
      GuiTab tab;
      tab.h.ui.scaleMetrics.preferredUiScale = scale;
      tab.h.ui.updateScaleMetrics(true);
      tab.frame();
      const ImGuiTestItemRecord* combo = tab.in(list.section, list.combo);
      ASSERT_NE(combo, nullptr);
      tab.clickAt(combo->rect.GetCenter());
      tab.frame();
      ImGuiWindow* popup = GImGui->NavWindow;
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(popup->Flags & ImGuiWindowFlags_Popup);
      for (const char* entry : list.entries) {
        const ImGuiTestItemRecord* row = imguiTestFindItem(tab.h.items, entry);
        ASSERT_NE(row, nullptr) << entry;
        const float text = ImGui::CalcTextSize(entry).x;
        EXPECT_GE(row->rect.GetWidth(), text) << entry;
        EXPECT_GE(popup->Size.x, text + 2.0f * ImGui::GetStyle().WindowPadding.x) << entry;
      }
    }
  }
  // A press and a release, a frame each, collecting the frames' Actions.
  const auto pressAndRelease = [](GuiTab& tab, std::vector<AppUI::Action>& acts,
                                  const std::function<void(bool)>& press) {
    for (const bool down : {true, false}) {
      press(down);
      tab.frame();
      acts.insert(acts.end(), tab.acts.begin(), tab.acts.end());
    }
  };
  // One Action 78 for Japanese, in force at once.
  const auto expectJapanese = [](const std::vector<AppUI::Action>& acts) {
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::SetLanguage);
    EXPECT_EQ(acts[0].value, 1);
    EXPECT_EQ(UI::activeLanguage(), UI::Japanese);
    UI::setActiveLanguage(UI::English);
  };
  const auto open = [](GuiTab& tab) {
    tab.frame();
    tab.clickAt(tab.in("GuiAppearanceSection", "##ui_language")->rect.GetCenter());
    tab.frame();
  };
  {
    GuiTab tab;
    open(tab);
    const ImGuiTestItemRecord* japanese = tab.h.items.find("日本語");
    ASSERT_NE(japanese, nullptr);
    // On the name's last character, not on the row's first pixels.
    const float text = ImGui::CalcTextSize("日本語").x;
    const auto acts = tab.clickAt(ImVec2(japanese->rect.Min.x + text * 0.9f, japanese->rect.GetCenter().y));
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].value, 1);
    EXPECT_EQ(UI::activeLanguage(), UI::Japanese);
    UI::setActiveLanguage(UI::English);
  }
  {
    GuiTab tab;
    open(tab);
    std::vector<AppUI::Action> acts;
    for (const SDL_Keycode key : {SDLK_DOWN, SDLK_RETURN}) {
      const SDL_Scancode code = key == SDLK_DOWN ? SDL_SCANCODE_DOWN : SDL_SCANCODE_RETURN;
      pressAndRelease(tab, acts, [&](bool down) { tab.h.key(code, key, down); });
    }
    expectJapanese(acts);
  }
  {
    // The gamepad: its A button opens the focused list, the D-pad moves
    // down a row and A takes it (the shell saves Action 78's value, a row
    // of the settings-actions table).
    GuiTab tab;
    tab.frame();
    const ImGuiTestItemRecord* combo = tab.in("GuiAppearanceSection", "##ui_language");
    ASSERT_NE(combo, nullptr);
    // Focus on the list with the cursor shown, as the D-pad leaves it.
    ImGui::SetFocusID(combo->id, ImGui::FindWindowByID(combo->window));
    ImGui::SetNavCursorVisible(true);
    std::vector<AppUI::Action> acts;
    for (const SDL_GamepadButton button :
         {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_SOUTH}) {
      pressAndRelease(tab, acts, [&](bool down) { tab.h.gamepadButton(button, down); });
    }
    expectJapanese(acts);
  }
}
