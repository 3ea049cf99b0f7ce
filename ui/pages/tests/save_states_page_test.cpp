// The Save States page and its slot cards.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_dir.h"
#include "ui/pages/tests/pages_fixture.h"
#include "ui/ui_text.h"

using pagetest::PageHost;

namespace {

// Hosts the save states panel. A test sets fields on `h.ui`, calls `frame()` to draw, and then
// looks up cards, drawn texts and Actions. The lookups answer for a drawn frame, so changed state
// shows up only after another `frame()`.
struct StatesPage : PageHost {
  explicit StatesPage(ImVec2 size = ImVec2(900, 640)) : PageHost(&UI::Pages::drawSaveStatesPanel, size) {}
  // Marks a slot as occupied without a state file being written here. A false `thumbnail` passes
  // null pixels, and an empty `time` makes a save with no date; both leave the slot occupied.
  void saved(int slot, bool thumbnail = true, const std::string& time = "Mar 01, 2026 10:00") {
    const auto pixels = pagetest::picture();
    h.ui.setSlotInfo(slot, true, thumbnail ? pixels.data() : nullptr, time,
                     "/saves/game.ss" + std::to_string(slot));
  }
  // The hit area of the card of `slot` (cards are drawn in slot order).
  const ImGuiTestItemRecord* card(int slot) { return item("SaveStateSlotHit", size_t(slot)); }
  int cards() const { return int(itemsLabelled(h, "SaveStateSlotHit").size()); }
  ImGuiWindow* pane() { return windowNamed("SaveStateDetailPane"); }
};

// Every byte sequence of the text is whole UTF-8.
bool wholeUtf8(const std::string& t) {
  // `i` moves by the length of a whole sequence, so each pass must start on a lead byte.
  for (size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    // The top bits of the lead byte give the length: 0xE3 >> 4 is 14, so three bytes. A
    // continuation byte such as 0x80 matches none of the shapes and gives 0, which fails the text.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Catches a sequence cut off by the end of the text: for "a\xE3\x82", `i` is 1 and `n` is 3,
    // and 4 is past the size of 3. It also keeps the loop below within the string.
    if (n == 0 || i + n > t.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      // Bytes after the lead must have 10 as their top two bits.
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

// `dropLastCodePoint` works on byte lengths: given a text and the length kept so far, it returns
// the length without the last character. For "caf\xC3\xA9" that is 5 to 3, since both bytes of the
// last letter go together, and an empty text stays at 0.
TEST(SaveStatesPage, DropLastCodePointRemovesWholeCharacters) {
  struct Case {
    std::string text;
    size_t from, to;
  };
  const Case cases[] = {
      {"abc", 3, 2},
      {"caf\xC3\xA9", 5, 3},               // é: two bytes
      {"\xE3\x82\xBD\xE3\x83\x8B", 6, 3},  // ソニ: three bytes each
      {"a\xF0\x9F\x8E\xAE", 5, 1},         // a game controller: four bytes
      {"ab\x80", 3, 2},                    // a stray continuation byte
      {"a\xE3\x82", 3, 2},                 // a cut sequence goes byte by byte
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlayPages::dropLastCodePoint(c.text, c.from), c.to) << c.text;
  }
}

TEST(SaveStatesPage, BadgesAndTheSlotsShown) {
  struct Case {
    bool game;
    int latest;
    int cards;
    int latestBadges;
  };
  // With a game running ten cards are drawn, without one four. A latest slot of 0 or -1 gives no
  // LATEST badge, and neither does slot 4 without a game, because the cards then end at slot 3.
  const Case cases[] = {
      {true, 0, 10, 0}, {true, 5, 10, 1}, {false, 4, 4, 0}, {false, 2, 4, 1}, {true, -1, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << " latest " << c.latest);
    // A fresh page for each case keeps the selection and slots of one case out of the next.
    StatesPage page;
    page.h.ui.gameRunning = c.game;
    page.h.ui.latestSlot = c.latest;
    page.frame();
    EXPECT_EQ(page.cards(), c.cards);
    // An ASSERT rather than an EXPECT, because the lines below index the first match.
    ASSERT_EQ(page.drawnAs("AUTO").size(), 1u);
    EXPECT_EQ(int(page.drawnAs("LATEST").size()), c.latestBadges);
    // AUTO sits on slot 0's card.
    EXPECT_TRUE(page.card(0)->rect.Contains(page.drawnAs("AUTO")[0].rect.GetCenter()));
    if (c.latestBadges) {
      EXPECT_TRUE(page.card(c.latest)->rect.Contains(page.drawnAs("LATEST")[0].rect.GetCenter()));
    }
  }
}

TEST(SaveStatesPage, WithoutAGameASelectionPastSlot3BecomesAuto) {
  StatesPage page;
  page.h.ui.selectedSaveSlot = 7;
  page.frame();
  // Drawing the page writes the corrected selection back to the UI state. Without a game the last
  // valid slot is 3, so 7 falls to 0 rather than to the nearest card.
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 0);
  page.h.ui.gameRunning = true;
  page.h.ui.selectedSaveSlot = 7;
  page.frame();
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 7);
  // With a game running the slots end at 9, so 7 was kept above while 12 goes back to 0.
  page.h.ui.selectedSaveSlot = 12;
  page.frame();
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 0);
}

TEST(SaveStatesPage, CardPicturesAndStatus) {
  StatesPage page;
  page.h.ui.gameRunning = true;
  page.saved(1, true);
  page.saved(2, false);
  page.saved(3, false, "");
  page.frame();
  // Slot 2 has no readable thumbnail, slots 0 and 4-9 are empty.
  ASSERT_EQ(page.drawnAs("Preview unavailable").size(), 2u);
  // Texts come in drawing order, so the first match belongs to slot 2 and the second to slot 3,
  // which was also saved without pixels.
  EXPECT_TRUE(page.card(2)->rect.Contains(page.drawnAs("Preview unavailable")[0].rect.GetCenter()));
  // Ten cards less the three saved ones leave seven. Each empty card draws two texts: "Empty slot"
  // in the picture's place and "empty" as its status.
  EXPECT_EQ(page.drawnAs("Empty slot").size(), 7u);
  EXPECT_EQ(page.drawnAs("ready").size(), 1u);  // saved without a time
  EXPECT_EQ(page.drawnAs("empty").size(), 7u);
  // Slots 1 and 2 carry the default time of `saved()`.
  EXPECT_EQ(page.drawnAs("Mar 01, 2026 10:00").size(), 2u);
}

TEST(SaveStatesPage, ALongTimeTextIsCutBeforeTheName) {
  StatesPage page(ImVec2(400, 640));  // narrow: the pane goes under one column
  page.h.ui.gameRunning = true;
  const std::string longTime = "Wednesday the twenty-first of September, 2026 at 23:59:59";
  page.saved(4, true, longTime);
  page.frame();
  // ImGui works out scrollbars from the content of the frame before, and the checks below read
  // this second frame.
  page.frame();
  const float s = page.s();
  const auto name = page.drawnAs("Slot 4");
  // The status is found by its full string even though it is drawn cut, so the cut shows in its
  // rectangle and not in the text.
  const auto status = page.drawnAs(longTime);
  ASSERT_EQ(name.size(), 1u);
  ASSERT_EQ(status.size(), 1u);
  const ImRect cardRect = page.card(4)->rect;
  // Beside the name it could never fit: it goes under it, on its own line.
  EXPECT_GE(status[0].rect.Min.y, name[0].rect.Max.y - 1.0f);
  // The status keeps 12 points clear of the card's left and right edges; the extra pixel allows
  // for rounding.
  EXPECT_GE(status[0].rect.Min.x, cardRect.Min.x + 12 * s - 1.0f);
  EXPECT_LE(status[0].rect.Max.x, cardRect.Max.x - 12 * s + 1.0f);
  EXPECT_LE(status[0].rect.Max.y, cardRect.Max.y);
  // It was cut: far narrower than the whole text.
  EXPECT_LT(status[0].rect.GetWidth(), ImGui::CalcTextSize(longTime.c_str()).x * 0.9f);
}

// A save's time shows whole in both languages, at 960 x 672 (a page body
// 712 wide: three cards of about 160) and narrower: beside the name where
// both fit, else under it ("スロット 3" and "2026/12/17 10:00"), every card
// alike so that the footers stay level.
TEST(SaveStatesPage, ASavesTimeShowsWhole) {
  const struct {
    int language;
    const char* time;
  } languages[] = {{UI::English, "Dec 17, 2026 10:00"}, {UI::Japanese, "2026/12/17 10:00"}};
  for (const auto& c : languages) {
    for (const float width : {712.0f, 560.0f}) {
      SCOPED_TRACE(std::string(c.time) + " in " + std::to_string(width));
      // The language must be set before the page draws and stay set while the expected texts are
      // looked up with `tr`.
      UI::setActiveLanguage(c.language);
      StatesPage page(ImVec2(width, 600));
      page.h.ui.gameRunning = true;
      page.saved(3, true, c.time);
      page.frame();
      page.frame();
      char title[32];
      std::snprintf(title, sizeof title, UI::tr(UI::Text::Slot_7294ffa8), 3);
      const auto name = page.drawnAs(title);
      const auto status = page.drawnAs(c.time);
      const auto empty = page.drawnAs(UI::tr(UI::Text::Empty));
      const float whole = ImGui::CalcTextSize(c.time).x;
      // English comes back before the first ASSERT, since a failing ASSERT leaves the test at once
      // and would hand the other language on to later tests.
      UI::setActiveLanguage(UI::English);
      ASSERT_EQ(name.size(), 1u);
      ASSERT_EQ(status.size(), 1u);
      ASSERT_FALSE(empty.empty());
      const ImRect card = page.card(3)->rect;
      EXPECT_TRUE(card.Contains(status[0].rect));
      EXPECT_FALSE(status[0].rect.Overlaps(name[0].rect));
      // The glyphs' ink is a little narrower than their advance; a cut
      // loses a few characters.
      EXPECT_GE(status[0].rect.GetWidth(), whole - 2.0f) << "the time was cut";
      // An empty card's "empty" sits on the line the time does (the ink of
      // "e" starts lower than a digit's).
      EXPECT_NEAR(empty[0].rect.Min.y - page.card(1)->rect.Min.y, status[0].rect.Min.y - card.Min.y, 2.0f);
    }
  }
}

TEST(SaveStatesPage, ClicksSelectAndDoubleClicksLoadOnlySavedSlotsOfARunningGame) {
  StatesPage page;
  page.h.ui.gameRunning = true;
  page.saved(6);
  page.frame();
  // A click selects.
  auto all = page.click("SaveStateSlotHit", 2);
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 2);
  EXPECT_EQ(pagetest::countType(all, AppUI::LoadStateSlot), 0);
  // A double click on an empty slot only selects.
  all = page.click("SaveStateSlotHit", 3, true);
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 3);
  EXPECT_EQ(pagetest::countType(all, AppUI::LoadStateSlot), 0);
  EXPECT_TRUE(page.menuAfter);
  // On a saved one it loads, and the menu goes in that frame.
  page.ptr.pos = page.card(6)->rect.GetCenter();
  int loads = 0;
  bool hiddenWithLoad = false;
  // The pointer is driven by hand here, so that each frame can be looked at by itself. The first
  // step rests on the card with the button up, then two presses follow; the load must come once
  // over all five frames.
  for (bool down : {false, true, false, true, false}) {
    page.ptr.down = down;
    page.frame();
    if (page.count(AppUI::LoadStateSlot)) {
      loads += page.count(AppUI::LoadStateSlot);
      // Read in the very frame that sent the load, as a later frame could not show that both
      // happened together.
      hiddenWithLoad = !page.menuAfter;
      EXPECT_EQ(page.acts[0].value, 6);
    }
  }
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(hiddenWithLoad);
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 6);
}

TEST(SaveStatesPage, WithoutAGameADoubleClickOnASavedSlotOnlySelects) {
  StatesPage page;
  page.saved(2);
  page.frame();
  const auto all = page.click("SaveStateSlotHit", 2, true);
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 2);
  // Slot 2 is saved and its card is shown without a game, yet the double click sends no Action of
  // any type.
  EXPECT_TRUE(all.empty());
}

TEST(SaveStatesPage, FocusRequestLandsOnTheSelectedCardAndEnterLoadsItOnce) {
  StatesPage page;
  page.h.ui.gameRunning = true;
  page.saved(5);
  page.h.ui.selectedSaveSlot = 5;
  page.h.ui.pageFocusRequest = 3;
  page.frame();
  // Serving a request clears it and records its number, here 3, as served.
  EXPECT_EQ(page.h.ui.pageFocusRequest, 0);
  EXPECT_EQ(page.h.ui.pageFocusServed, 3);
  page.frame();
  EXPECT_EQ(GImGui->NavId, page.card(5)->id);
  // Move away and back by keyboard: the request is not served again.
  tapKey(page.h, SDL_SCANCODE_LEFT, SDLK_LEFT);
  page.frame();
  EXPECT_NE(GImGui->NavId, page.card(5)->id);
  tapKey(page.h, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  page.frame();
  // Enter goes to the focused item, so the key test below means nothing unless focus is back on
  // slot 5.
  ASSERT_EQ(GImGui->NavId, page.card(5)->id);

  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  page.frame();
  EXPECT_EQ(page.count(AppUI::LoadStateSlot), 1);
  EXPECT_EQ(page.acts.at(0).value, 5);
  EXPECT_FALSE(page.menuAfter);
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  page.frame();
  // One press gives one load: the frame that sees the key released adds none.
  EXPECT_EQ(page.count(AppUI::LoadStateSlot), 0);
}

TEST(SaveStatesPage, ThePaneGoesUnderTheGridBelow480) {
  for (const float points : {479.0f, 480.0f}) {
    StatesPage page;
    // The limit is in points, so the width is multiplied by the page's scale; 479 and 480 are the
    // two sides of it at any scale.
    page.size = ImVec2(points * page.s(), 900);
    page.h.ui.gameRunning = true;
    page.frame();
    page.frame();
    ImGuiWindow* pane = page.pane();
    ASSERT_NE(pane, nullptr);
    // Card 9 is in the last row, so its bottom is the grid's bottom. Its right edge need not be
    // the grid's, as ten cards can leave the last row short.
    const ImRect grid(page.card(0)->rect.Min, page.card(9)->rect.Max);
    if (points < 480.0f) {
      EXPECT_GE(pane->Pos.y, grid.Max.y + 16 * page.s() - 1.0f);
      EXPECT_NEAR(pane->Size.x, page.size.x, 1.0f);
    } else {
      float gridRight = 0;
      // The widest reach over all ten cards gives the true right edge of the grid, from which the
      // pane stands 16 points away.
      for (int slot = 0; slot <= 9; ++slot) gridRight = std::max(gridRight, page.card(slot)->rect.Max.x);
      EXPECT_NEAR(pane->Pos.x, gridRight + 16 * page.s(), 1.0f);
      EXPECT_LT(pane->Pos.y, grid.Max.y);
    }
  }
}

TEST(SaveStatesPage, SaveAndLoadOnTheSelectedSlot) {
  StatesPage page;
  page.h.ui.gameRunning = true;
  page.saved(2, true, "");
  page.h.ui.selectedSaveSlot = 1;
  page.frame();
  EXPECT_TRUE(page.logged("Saving will create this slot."));
  EXPECT_NE(page.item("Load State###Load State")->itemFlags & ImGuiItemFlags_Disabled, 0);
  // Saving to an empty slot sends the Action straight away, with the slot number as its value.
  auto all = page.click("Save State###Save State");
  EXPECT_EQ(pagetest::countType(all, AppUI::SaveStateSlot), 1);
  EXPECT_EQ(all.at(0).value, 1);

  page.h.ui.selectedSaveSlot = 2;
  page.frame();
  EXPECT_TRUE(page.logged("Ready to load."));
  all = page.click("Save State###Save State");
  // Slot 2 is occupied, so Save sends nothing yet: it opens the overwrite question and notes the
  // slot it is about.
  EXPECT_TRUE(all.empty());
  EXPECT_TRUE(page.h.ui.confirmations.overwriteModalOpen);
  EXPECT_EQ(page.h.ui.confirmations.overwriteSlot, 2);
  // Cleared by hand, so that the click on Load starts with no question pending.
  page.h.ui.confirmations.overwriteModalOpen = false;
  all = page.click("Load State###Load State");
  ASSERT_EQ(pagetest::countType(all, AppUI::LoadStateSlot), 1);
  EXPECT_EQ(all.at(0).value, 2);
  EXPECT_FALSE(page.menuAfter);
}

TEST(SaveStatesPage, LoadOnlyPaneWithoutAGame) {
  StatesPage page;
  page.h.ui.guiTour.active = true;
  page.frame();
  EXPECT_TRUE(page.surface("save-states-no-rom"));
  EXPECT_TRUE(page.surface("save-states-empty"));
  EXPECT_FALSE(page.surface("save-states"));
  // The save has no time, which the pane words as "Saved recently".
  page.saved(1, true, "");
  page.h.ui.selectedSaveSlot = 1;
  page.frame();
  EXPECT_FALSE(page.surface("save-states-empty"));
  EXPECT_TRUE(page.logged("Saved recently"));
  EXPECT_TRUE(page.logged("load-only"));
  // Being saved is not enough: with no game running, both Load and Overwrite stay disabled for
  // this slot.
  EXPECT_NE(page.item("Load State###Load State")->itemFlags & ImGuiItemFlags_Disabled, 0);
  EXPECT_NE(page.item("Overwrite###Overwrite")->itemFlags & ImGuiItemFlags_Disabled, 0);
}

TEST(SaveStatesPage, NoticeOpensTheLibraryWhenNothingWasPlayed) {
  // Declared before the page, so the folder is removed after the page is gone.
  zudarodi::test::TempDir folder;
  StatesPage page;
  page.h.ui.libraryPage.libraryFolder = folder.path();
  const int rescans = page.h.ui.libraryPage.libraryRescans;
  page.frame();
  // The button sends no Action. It changes the UI state directly: the panel, the focus request and
  // the rescan counter, which is compared with its value from before.
  EXPECT_TRUE(page.click("Open Library###Open Library").empty());
  EXPECT_EQ(page.h.ui.currentPanel, AppUI::Library);
  EXPECT_EQ(page.h.ui.pageFocusRequest, 2);
  EXPECT_EQ(page.h.ui.libraryPage.libraryRescans, rescans + 1);
  EXPECT_TRUE(page.menuAfter);
}

TEST(SaveStatesPage, NoticeLaunchesTheNewestRecentGame) {
  StatesPage page;
  AppUI::RecentRom newest, older;
  newest.path = "/games/Pair.md";
  newest.title = "Pair.md";
  newest.sessionType = AppUI::RecentLockOnPair;
  newest.secondPath = "/games/Upper.md";
  older.path = "/games/Older.md";
  older.title = "Older.md";
  // The list runs from newest to oldest, and the notice takes its title and launch data from the
  // first entry.
  page.h.ui.recentMedia.recentRoms = {newest, older};
  page.frame();
  const auto all = page.click("Launch Pair.md###Launch Pair.md");
  ASSERT_EQ(all.size(), 1u);
  // The expected Action comes from `recentPlayAction`, so this test checks that the button sends
  // what that function builds for the pair, not what its fields should hold.
  const AppUI::Action want = AppUI::recentPlayAction(newest);
  EXPECT_EQ(all[0].type, AppUI::LaunchRecent);
  EXPECT_EQ(all[0].text, want.text);
  EXPECT_EQ(all[0].text3, want.text3);
  EXPECT_EQ(all[0].value, want.value);
  EXPECT_EQ(all[0].value2, want.value2);
  EXPECT_FALSE(page.menuAfter);
}

// A title wider than the button is cut on a whole character with "...",
// in the wide layout and in the narrow one (where the button is below the
// message), and the widget keeps the full title as its identity.
TEST(SaveStatesPage, ALongLaunchTitleIsShortenedOnWholeCharacters) {
  struct Case {
    std::string title;
    float width;  // points
    bool shortened;
  };
  const std::string japanese =
      "\xE3\x81\xA8\xE3\x81\xA6\xE3\x82\x82\xE9\x95\xB7\xE3\x81\x84\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3"
      "\x83"
      "\xAB\xE3\x81\xAE\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 "
      "\xE3\x82\xB9\xE3\x83\x9A\xE3\x82\xB7\xE3\x83\xA3\xE3"
      "\x83\xAB\xE3\x82\xA8\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3 "
      "\xE5\xAE\x8C\xE5\x85\xA8"
      "\xE7\x89\x88";  // とても長いタイトルのゲーム スペシャルエディション 完全版
  const Case cases[] = {
      {"A Remarkably Long Homebrew Title That Keeps Going", 900, true},
      {japanese, 900, true},
      {"A" + japanese, 900, true},  // the cut falls on another byte of a character
      {"AB" + japanese, 900, true},
      {"ABC" + japanese, 900, true},
      {"Caf\xC3\xA9 \xC3\x89l\xC3\xA9gant \xC3\x80 La Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9\x65 "
       "D\xC3\xA9j\xC3\xA0 Vu "
       "\xC3\x89\x64ition Sp\xC3\xA9\x63iale \xC3\x89t\xC3\xA9",
       900, true},
      {"A Remarkably Long Homebrew Title That Keeps Going", 200, true},
      {"Short", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StatesPage page;
    page.size = ImVec2(c.width * page.s(), 640);
    AppUI::RecentRom rom;
    rom.path = "/games/x.md";
    rom.title = c.title;
    page.h.ui.recentMedia.recentRoms = {rom};
    page.frame();
    // ImGui makes an item's ID from "###" onwards, so the visible part before it can be shortened
    // without changing the identity.
    const std::string id = "###Launch " + c.title;
    const ImGuiTestItemRecord* button = nullptr;
    for (const ImGuiTestItemRecord& r : page.h.items.items) {
      // Matches labels that end in the full title's ID. The strict size comparison also demands
      // some visible text before it.
      if (r.label.size() > id.size() && r.label.compare(r.label.size() - id.size(), id.size(), id) == 0) {
        button = &r;
      }
    }
    ASSERT_NE(button, nullptr);
    const std::string shown = button->label.substr(0, button->label.size() - id.size());
    EXPECT_TRUE(wholeUtf8(shown)) << shown;
    const float s = page.s();
    if (c.shortened) {
      ASSERT_GE(shown.size(), 3u);
      EXPECT_EQ(shown.substr(shown.size() - 3), "...");
      EXPECT_EQ(shown.rfind("Launch ", 0), 0u);
      // 7 is the length of "Launch " in bytes, so the shown text must be shorter than the full one
      // even with its three dots.
      EXPECT_LT(shown.size(), 7 + c.title.size());
      if (c.width > 480) {
        // In the wide layout the button is 240 points wide; the narrow case is held only to the
        // fit check below.
        EXPECT_NEAR(button->rect.GetWidth(), 240 * s, 1.0f);
      }
      const ImGuiStyle& st = ImGui::GetStyle();
      // The shortened text must fit together with the padding and border on both sides, or it
      // would run over the button's edge.
      EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x + 2 * st.FramePadding.x + 2 * st.FrameBorderSize,
                button->rect.GetWidth());
    } else {
      EXPECT_EQ(shown, "Launch " + c.title);
    }
  }
}
