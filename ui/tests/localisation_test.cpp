/*
 * Checks how interface text moves between English and Japanese: exact lookup of whole texts,
 * messages that carry data, texts keyed by a context, and labels whose ImGui ID must survive a
 * switch. The active language is global, so each test that sets it holds a LanguageGuard. The
 * table's own order is checked without choosing a language. The last two tests draw ImGui frames
 * through UiHarness, because IDs and focus exist only there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imgui_internal.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_text.h"

namespace {

// Puts English back in its destructor, which also runs when an ASSERT returns early, so a failed
// test does not leave Japanese active for the next one.
struct LanguageGuard {
  ~LanguageGuard() { UI::setActiveLanguage(UI::English); }
};

}  // namespace

TEST(Localisation, EnglishLooksNothingUp) {
  LanguageGuard guard;
  UI::setActiveLanguage(UI::English);
  for (size_t i = 0; i < UI::kTranslationCount; ++i) {
    // Even a text that has a row gives null in English; tr then falls back to the English text
    // itself.
    ASSERT_EQ(UI::findTranslation(UI::kTranslations[i].english), nullptr) << UI::kTranslations[i].english;
  }
  EXPECT_STREQ(UI::tr(UI::Text::Cheats_1eaa2bae), "cheats");
}

TEST(Localisation, JapaneseMatchesWholeTextsOnly) {
  LanguageGuard guard;
  UI::setActiveLanguage(UI::Japanese);
  const UI::TranslationRow* upper = UI::findTranslation("Cheats");
  const UI::TranslationRow* lower = UI::findTranslation("cheats");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // Lookup is case-sensitive, so the two spellings have rows of their own and may be translated
  // differently.
  EXPECT_NE(upper, lower);
  EXPECT_STREQ(lower->japanese, "チート");
  // ImGui takes the ID from "###" onwards and draws only what comes before it, so the English part
  // keeps the ID fixed while the visible text changes.
  EXPECT_STREQ(lower->label, "チート###cheats");
  // Near misses stay English: trailing space, case, a prefix of a row
  // ("Save stat" when only "Save state" has one), an extension.
  for (const char* miss : {"Cheats ", "CHEATS!", "cheatS", "Save stat", "Save state.", "", "Console rese"}) {
    EXPECT_EQ(UI::findTranslation(miss), nullptr) << miss;
    EXPECT_STREQ(UI::tr(miss), miss);
  }
  ASSERT_NE(UI::findTranslation("Save state"), nullptr);
  EXPECT_EQ(UI::findTranslation(nullptr), nullptr);
}

TEST(Localisation, AMessageTranslatesItsLongestLeadingRowAndKeepsItsData) {
  LanguageGuard guard;
  UI::setActiveLanguage(UI::Japanese);
  // The fixed opening is translated and the rest is appended as it stands: "State saved to slot 3"
  // keeps its "3", and the path "/roms/a b.md" keeps its blank.
  const struct {
    const char* english;
    const char* japanese;
  } cases[] = {
      {"Console reset", "本体をリセットしました"},  // a whole row
      {"State saved to slot 3", "ステートセーブしました: スロット3"},
      {"Could not open file: /roms/a b.md", "ファイルを開けませんでした: /roms/a b.md"},
      // The longest row wins: "Failed to save Auto state: " over any shorter.
      {"Failed to save Auto state: /x/saves: Permission denied",
       "オートセーブに失敗しました: /x/saves: Permission denied"},
      // No row ends at a blank inside it: as it is.
      {"MINIPLANETS (Japan, USA)", "MINIPLANETS (Japan, USA)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UI::trMessage(c.english), c.japanese) << c.english;
  UI::setActiveLanguage(UI::English);
  EXPECT_EQ(UI::trMessage("State saved to slot 3"), "State saved to slot 3");
}

TEST(Localisation, AContextKeysItsOwnTranslation) {
  LanguageGuard guard;
  UI::setActiveLanguage(UI::English);
  // Two keys share the English word "System"; only the Japanese texts below show that they are
  // separate rows.
  EXPECT_STREQ(UI::tr(UI::Text::SettingsSystem), "System");
  EXPECT_STREQ(UI::tr(UI::Text::System), "System");
  UI::setActiveLanguage(UI::Japanese);
  EXPECT_STREQ(UI::tr(UI::Text::SettingsSystem), "システム");
  EXPECT_STREQ(UI::tr(UI::Text::System), "機種");
  // A keyed text without a row still draws its English part.
  EXPECT_STREQ(UI::tr("\x04nowhere\x04Plain"), "Plain");
}

TEST(Localisation, LanguageNamesShowAsThemselves) {
  LanguageGuard guard;
  // Each language is listed under its own name whichever one is active, so a reader can find
  // theirs.
  for (int language : {0, 1}) {
    UI::setActiveLanguage(language);
    EXPECT_STREQ(UI::tr(UI::Text::English), "English");
    EXPECT_STREQ(UI::tr(UI::Text::JapaneseEndonym), "日本語");
  }
}

TEST(Localisation, TableIsSortedByUnsignedBytes) {
  for (size_t i = 1; i < UI::kTranslationCount; ++i) {
    const UI::TranslationRow& a = UI::kTranslations[i - 1];
    const UI::TranslationRow& b = UI::kTranslations[i];
    const size_t n = std::min(a.englishLength, b.englishLength);
    // memcmp compares as unsigned bytes, so UTF-8 bytes from 0x80 up sort after ASCII. When the
    // shared length is equal the shorter text must come first, and since equality fails too,
    // duplicates are ruled out.
    const int c = std::memcmp(a.english, b.english, n);
    ASSERT_TRUE(c < 0 || (c == 0 && a.englishLength < b.englishLength)) << a.english << " / " << b.english;
    ASSERT_EQ(std::strlen(b.english), b.englishLength);
  }
}

TEST(Localisation, EveryLabelKeepsItsIdAcrossLanguages) {
  LanguageGuard guard;
  UiHarness h;
  h.frame([&] {
    // GetID mixes in the current window's ID stack, so both languages are asked inside the same
    // window and only the label can make a difference.
    ImGui::Begin("ids");
    for (size_t i = 0; i < UI::kTranslationCount; ++i) {
      const char* english = UI::kTranslations[i].english;
      UI::setActiveLanguage(UI::English);
      const ImGuiID en = ImGui::GetID(UI::trLabel(english));
      UI::setActiveLanguage(UI::Japanese);
      const ImGuiID ja = ImGui::GetID(UI::trLabel(english));
      ASSERT_EQ(en, ja) << english;
    }
    // Texts without a row are passed through unchanged in both languages.
    EXPECT_STREQ(UI::trLabel("##fps"), "##fps");
    ImGui::End();
  });
}

TEST(Localisation, FocusedButtonKeepsFocusAcrossASwitch) {
  LanguageGuard guard;
  UiHarness h;
  h.ui.menuVisible = false;
  h.recordItems(true);
  const auto buttons = [&](bool focusSecond) {
    // Captures the flag by value, because the returned function outlives this call's parameter.
    return [&h, focusSecond] {
      ImGui::Begin("buttons");
      ImGui::Button(UI::trLabel(UI::Text::Cheats_eea24682));
      if (focusSecond) {
        // Applies to the next item drawn, the Movies button.
        ImGui::SetKeyboardFocusHere();
      }
      ImGui::Button(UI::trLabel(UI::Text::Movies));
      ImGui::End();
    };
  };
  h.frame(buttons(true));
  // Drawn without a new request, so the focus asked for in the frame before has settled when NavId
  // is read.
  h.frame(buttons(false));
  const ImGuiID focused = GImGui->NavId;
  const ImGuiTestItemRecord* movies = h.items.find("Movies###Movies");
  ASSERT_NE(movies, nullptr);
  EXPECT_EQ(focused, movies->id);
  UI::setActiveLanguage(UI::Japanese);
  // Neither frame after the switch asks for focus, so it can stay on the button only if the ID is
  // unchanged.
  h.frame(buttons(false));
  h.frame(buttons(false));
  EXPECT_EQ(GImGui->NavId, focused);
  // The recorded label is now the Japanese one, so this finds the redrawn button, and its ID must
  // still be the focused one.
  const ImGuiTestItemRecord* moviesJa = h.items.find("ムービー###Movies");
  ASSERT_NE(moviesJa, nullptr);
  EXPECT_EQ(moviesJa->id, focused);
}
