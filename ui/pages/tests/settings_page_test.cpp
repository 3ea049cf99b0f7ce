// The Settings frame and row kit: rail or strip, the category rules, the
// entry focus served by the first row, the path row's button placement.
#include <gtest/gtest.h>

#include "ui/pages/settings_rows.h"
#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

TEST(SettingsFrame, RailFrom640ScaledPointsElseStrip) {
  for (float s : {1.0f, 1.5f}) {
    EXPECT_TRUE(UI::Pages::settingsUsesRail(640.0f * s, s)) << s;
    EXPECT_FALSE(UI::Pages::settingsUsesRail(640.0f * s - 1.0f, s)) << s;
  }
  // Drawn: the host's width is the page's content width.
  for (const auto& c : {std::pair{700.0f, true}, std::pair{600.0f, false}}) {
    SettingsHost page(ImVec2(c.first, 600));
    const float s = page.s();
    page.size.x = c.second ? 640.0f * s : 640.0f * s - 1.0f;
    page.frame();
    EXPECT_EQ(windowNamed("SettingsContentColumn") != nullptr, c.second) << page.size.x;
    EXPECT_EQ(page.item("##settings_category") != nullptr, c.second);
    EXPECT_EQ(page.item(UI::trLabel("Audio")) != nullptr, !c.second);
    if (!c.second) {
      // The strip fills its card exactly: no scrollbar of its own.
      const ImGuiWindow* card = windowNamed("SettingsCategoryRail");
      ASSERT_NE(card, nullptr);
      EXPECT_FALSE(card->ScrollbarY);
    }
  }
}

TEST(SettingsFrame, CategoryRules) {
  SettingsHost page;
  page.h.ui.guiTour.active = true;
  // The tour's category wins and a click changes nothing.
  page.h.ui.tourMarks().settingsCategory = 2;
  page.frame();
  EXPECT_TRUE(page.surface("settings-paths"));
  auto rows = itemsLabelled(page.h, "##settings_category");
  ASSERT_EQ(rows.size(), 5u);
  page.clickAt(rows[1].rect.GetCenter());
  EXPECT_TRUE(page.surface("settings-paths"));
  EXPECT_EQ(page.h.ui.settingsPage.selectedSettingsCategory, 0);
  // Without the tour the same click selects Audio.
  page.h.ui.tourMarks().settingsCategory = -1;
  page.clickAt(rows[1].rect.GetCenter());
  EXPECT_EQ(page.h.ui.settingsPage.selectedSettingsCategory, 1);
  EXPECT_TRUE(page.surface("settings-audio"));

  // The palette's request shows System now and later, and lasts one frame.
  page.h.ui.settingsPage.requestedSettingsCategory = 3;
  page.h.ui.settingsPage.selectedSettingsCategory = 3;
  page.frame();
  EXPECT_TRUE(page.surface("settings-system"));
  EXPECT_EQ(page.h.ui.settingsPage.requestedSettingsCategory, -1);
  page.frame();
  EXPECT_TRUE(page.surface("settings-system"));

  // A request alone lasts one frame.
  page.h.ui.settingsPage.requestedSettingsCategory = 4;
  page.frame();
  EXPECT_TRUE(page.surface("settings-gui"));
  page.frame();
  EXPECT_TRUE(page.surface("settings-system"));

  // Out of range: the Video tab.
  page.h.ui.settingsPage.selectedSettingsCategory = 7;
  EXPECT_EQ(UI::Pages::effectiveSettingsCategory(page.h.ui), 7);
  page.frame();
  EXPECT_TRUE(page.surface("settings-video"));
}

TEST(SettingsFrame, EntryFocusServedOnceByTheFirstRowControl) {
  for (int panel : {int(AppUI::Settings), int(AppUI::Controls)}) {
    SCOPED_TRACE(panel);
    const int request = panel == AppUI::Controls ? 5 : 4;
    SettingsHost page;
    page.h.ui.settingsPage.selectedSettingsCategory = 1;  // Audio: volume is the first row
    page.h.ui.systemCopies.audioAvailable = true;
    page.h.ui.currentPanel = panel;
    page.h.ui.pageFocusRequest = 9 - request;  // another page's request stays
    page.frame();
    EXPECT_EQ(page.h.ui.pageFocusRequest, 9 - request);
    page.h.ui.pageFocusRequest = request;
    page.frame();
    EXPECT_EQ(page.h.ui.pageFocusRequest, 0);
    EXPECT_EQ(page.h.ui.pageFocusServed, request);
    page.frame();
    const ImGuiTestItemRecord* volume = page.item("##audio-volume");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(GImGui->NavId, volume->id);
  }
}

TEST(SettingsFrame, PathRowButtonsBesideOnlyWhenTheFieldKeepsItsRoom) {
  static const char* const kLongLabel =
      "A button label far wider than any row of this test, so that its button is cut to the row's width "
      "and can never sit beside the folder field of the row, whatever the row's width happens to be";
  // a = B + sp + max(0.55a, 24f): with f = 10, sp = 8, B = 100 the field
  // needs 240 up to a = 240 / 0.55 = 436.4, so a = 348 fits exactly.
  EXPECT_TRUE(UIPreferences::pathRowButtonsBeside(348.0f, 100.0f, 8.0f, 10.0f));
  EXPECT_FALSE(UIPreferences::pathRowButtonsBeside(347.0f, 100.0f, 8.0f, 10.0f));
  // Past that the 0.55a term rules: a = (B + sp) / 0.45 = 240.
  EXPECT_TRUE(UIPreferences::pathRowButtonsBeside(1000.0f, 440.0f, 10.0f, 10.0f));
  EXPECT_FALSE(UIPreferences::pathRowButtonsBeside(1000.0f, 441.0f, 10.0f, 10.0f));

  // Drawn: the buttons share the field's line in a wide row, sit below it in
  // a narrow one, and a label wider than the row is cut to the row.
  int browsed = 0;
  for (float width : {900.0f, 300.0f}) {
    SCOPED_TRACE(width);
    SettingsHost page(ImVec2(width, 400), [&] {
      UIPreferences::drawPathRow("Cheat database folder", nullptr, "##path_probe", "/some/folder",
                                 {{"Browse",
                                   [&](const ImVec2& size) {
                                     if (ImGui::Button("Browse", size)) ++browsed;
                                   }},
                                  {kLongLabel, [&](const ImVec2& size) { ImGui::Button("##long", size); }}},
                                 false);
    });
    page.frame();
    const ImGuiTestItemRecord* field = page.item("##path_probe");
    const ImGuiTestItemRecord* browse = page.item("Browse");
    const ImGuiTestItemRecord* longButton = page.item("##long");
    ASSERT_TRUE(field && browse && longButton);
    EXPECT_LE(longButton->rect.GetWidth(), width + 0.5f);
    EXPECT_GT(browse->rect.Min.y, field->rect.Min.y);  // the long label never fits beside
    EXPECT_FLOAT_EQ(field->rect.GetWidth(), width);
  }
  // Buttons that fit go beside the field.
  SettingsHost wide(ImVec2(900, 400), [&] {
    UIPreferences::drawPathRow("Cheat database folder", "help", "##path_probe", "/some/folder",
                               {{"Browse",
                                 [&](const ImVec2& size) {
                                   if (ImGui::Button("Browse", size)) ++browsed;
                                 }}},
                               false);
  });
  wide.frame();
  const ImGuiTestItemRecord* field = wide.item("##path_probe");
  const ImGuiTestItemRecord* browse = wide.item("Browse");
  ASSERT_TRUE(field && browse);
  EXPECT_FLOAT_EQ(browse->rect.Min.y, field->rect.Min.y);
  EXPECT_NEAR(browse->rect.Max.x, 900.0f, 0.5f);
  wide.click("Browse");
  EXPECT_EQ(browsed, 1);
}

TEST(SettingsFrame, TheSystemCategoryIsNotTheLibrarysConsoleType) {
  // One English word, two Japanese ones: the category and the System tab
  // read システム while the Library's sort by console type keeps 機種.
  SettingsHost page(ImVec2(600, 900));
  page.h.ui.settingsPage.selectedSettingsCategory = 3;
  UI::setActiveLanguage(UI::Japanese);
  page.frame();
  const ImGuiTestItemRecord* japanese = page.item(UI::trLabel(UI::Text::SettingsSystem));
  ASSERT_NE(japanese, nullptr);
  const ImGuiID id = japanese->id;
  UI::setActiveLanguage(UI::English);
  EXPECT_EQ(page.log.find("機種"), std::string::npos);
  size_t shown = 0;
  for (size_t at = page.log.find("システム"); at != std::string::npos; at = page.log.find("システム", at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u);  // the strip's button and the tab's header
  page.frame();
  const ImGuiTestItemRecord* english = page.item(UI::trLabel(UI::Text::SettingsSystem));
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->id, id);  // the same widget in both languages
  EXPECT_TRUE(page.logged("System"));
  EXPECT_FALSE(page.logged("\x04"));
}
