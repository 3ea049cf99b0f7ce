// The palette's entries from the interface's state, what running one does,
// and the overlay's keys, clicks and metrics.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

// Returns the first entry with this title, or nullptr. The pointer leads into the interface's
// vector, so rebuildCommandPaletteEntries makes it stale; look the entry up again after each
// rebuild.
const AppUI::CommandPaletteEntry* find(const AppUI& ui, const std::string& title) {
  for (const auto& e : ui.palette.commandPaletteEntries) {
    if (e.title == title) {
      return &e;
    }
  }
  return nullptr;
}

int countGroup(const AppUI& ui, const char* group) {
  return static_cast<int>(std::count_if(ui.palette.commandPaletteEntries.begin(),
                                        ui.palette.commandPaletteEntries.end(),
                                        [&](const auto& e) { return e.group == group; }));
}

// What pushAction took last (the first waits in pendingAction).
const AppUI::Action& lastPushed(const AppUI& ui) {
  // With a single push the queue is still empty and the answer is pendingAction; from the second
  // push on it is the queue's back. If nothing was pushed, the result has type 0.
  return ui.actionQueue.empty() ? ui.pendingAction : ui.actionQueue.back();
}
bool nothingPushed(const AppUI& ui) {
  return ui.pendingAction.type == 0 && ui.actionQueue.empty();
}

// The palette as the frame opens it.
void open(AppUI& ui) {
  // Must be read before the next line shows the menu. It is what lets a close hide the menu again
  // when the palette was opened over the game.
  ui.palette.paletteKeepMenuOpen = ui.menuVisible;
  ui.menuVisible = true;
  ui.palette.paletteOpen = true;
  ui.rebuildCommandPaletteEntries();
}

TEST(CommandPaletteEntries, WithoutARom) {
  AppUI ui;
  // A cheat is present on purpose: without a running game its group is left out all the same.
  ui.cheats.cheatItems.push_back({"ABCD-1234", "Lives", true});
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(countGroup(ui, UI::Text::Games), 0);
  EXPECT_EQ(countGroup(ui, UI::Text::Cheats_eea24682), 0);
  EXPECT_EQ(countGroup(ui, UI::Text::GoTo), 11);
  EXPECT_EQ(countGroup(ui, UI::Text::Settings), 5);
  // Entries that cannot run yet are still listed, only disabled, whereas the CD tray entry checked
  // further down is absent altogether.
  for (const char* t : {"Save State", "Load State", "Reset Console", "Record Movie", "Open Debugger"}) {
    ASSERT_NE(find(ui, t), nullptr) << t;
    EXPECT_TRUE(find(ui, t)->disabled) << t;
  }
  for (const char* t : {"Open ROM", "Quit ZudaroDI"}) {
    ASSERT_NE(find(ui, t), nullptr) << t;
    EXPECT_FALSE(find(ui, t)->disabled) << t;
  }
  EXPECT_EQ(find(ui, "Open CD Tray"), nullptr);
  // Before any query is applied, order equals the position in the list.
  for (size_t i = 0; i < ui.palette.commandPaletteEntries.size(); ++i) {
    EXPECT_EQ(ui.palette.commandPaletteEntries[i].order, static_cast<int>(i));
  }
}

TEST(CommandPaletteEntries, FromTheRunningSession) {
  AppUI ui;
  ui.gameRunning = true;
  ui.currentRomTitle = "Sonic Demo";
  ui.selectedSaveSlot = 4;
  for (int i = 0; i < 7; ++i) {
    AppUI::RecentRom r;
    r.path = "/roms/game" + std::to_string(i) + ".md";
    // Game 1 gets no title, to show the fallback to its file name.
    r.title = i == 1 ? "" : "Game " + std::to_string(i);
    ui.recentMedia.recentRoms.push_back(r);
  }
  ui.cheats.cheatItems = {{"ABCD-1234", "Lives", true}, {"FFFF01:0063", "", false}};
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(ui.palette.commandPaletteEntries[0].title, "Sonic Demo");
  EXPECT_EQ(countGroup(ui, UI::Text::Games), 6);  // current + five newest
  ASSERT_NE(find(ui, "game1.md"), nullptr);       // nameless: its file name
  // The keywords join the shown name, the folder and fixed words, so a query can match on the
  // folder as well.
  EXPECT_EQ(find(ui, "game1.md")->keywords, "game1.md /roms recent rom game");
  EXPECT_EQ(find(ui, "game1.md")->action.type, AppUI::LaunchRecent);
  // Games 0 to 4 fill the five recent places, so Game 5 is the first one cut.
  EXPECT_EQ(find(ui, "Game 5"), nullptr);
  // The running game, the newest recent one, is listed once.
  ui.recentMedia.recentRoms[0].path = "/roms/Sonic Demo.md";
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(countGroup(ui, UI::Text::Games), 6);  // current + the five after it
  EXPECT_EQ(find(ui, "Game 0"), nullptr);
  EXPECT_NE(find(ui, "Game 5"), nullptr);
  const auto* nameless = find(ui, "FFFF01:0063");
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(nameless->keywords, "FFFF01:0063 disabled off");
  EXPECT_EQ(find(ui, "Lives")->keywords, "ABCD-1234 enabled on");
  EXPECT_EQ(nameless->action.type, AppUI::ToggleCheat);
  // The value is the cheat's index in cheatItems, where the nameless cheat comes second.
  EXPECT_EQ(nameless->action.value, 1);
  // Load State follows the selected slot's card.
  EXPECT_TRUE(find(ui, "Load State")->disabled);
  EXPECT_EQ(find(ui, "Save State")->action.value, 4);
  ui.saveSlots[4].occupied = true;
  ui.rebuildCommandPaletteEntries();
  EXPECT_FALSE(find(ui, "Load State")->disabled);
  // Slot 4 stays occupied, but the entry looks only at the slot now selected.
  ui.selectedSaveSlot = 10;
  ui.rebuildCommandPaletteEntries();
  EXPECT_TRUE(find(ui, "Load State")->disabled);
  // The tray pair only with a CD drive, exactly one enabled.
  ui.mcdPresent = true;
  for (const bool trayOpen : {false, true}) {
    ui.cdTrayOpen = trayOpen;
    ui.rebuildCommandPaletteEntries();
    ASSERT_NE(find(ui, "Open CD Tray"), nullptr);
    ASSERT_NE(find(ui, "Close CD Tray"), nullptr);
    EXPECT_EQ(find(ui, "Open CD Tray")->disabled, trayOpen);
    EXPECT_EQ(find(ui, "Close CD Tray")->disabled, !trayOpen);
  }
  // Recording: the movie entry stops it.
  ui.movies.movieRecordingActive = true;
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(find(ui, "Record Movie"), nullptr);
  ASSERT_NE(find(ui, "Stop Recording"), nullptr);
  ui.activateCommandPaletteEntry(*find(ui, "Stop Recording"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::StopMovieRecording);
  // The rebuild replaced the entries: look the cheat up again.
  ASSERT_NE(find(ui, "FFFF01:0063"), nullptr);
  ui.activateCommandPaletteEntry(*find(ui, "FFFF01:0063"));
  // No frame has run, so the stop still waits in pendingAction and the toggle is read from the
  // back of the queue.
  EXPECT_EQ(lastPushed(ui).type, AppUI::ToggleCheat);
  EXPECT_EQ(lastPushed(ui).value, 1);
}

TEST(CommandPaletteActivate, DisabledEntrySaysWhyAndCloses) {
  AppUI ui;
  ui.menuVisible = false;  // opened over the game
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Save State"));
  EXPECT_EQ(ui.overlay.statusText, "Save State needs a running ROM or occupied slot");
  EXPECT_FLOAT_EQ(ui.overlay.statusSeconds, 3.0f);
  EXPECT_TRUE(nothingPushed(ui));
  EXPECT_FALSE(ui.palette.paletteOpen);
  // open() found the menu hidden, so closing the palette hides it again, even though the entry did
  // nothing.
  EXPECT_FALSE(ui.menuVisible);
}

TEST(CommandPaletteActivate, SaveStateOverwriteKeepsTheMenuAnEmptySlotResumes) {
  AppUI ui;
  ui.gameRunning = true;
  ui.selectedSaveSlot = 2;
  ui.menuVisible = false;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Save State"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::SaveStateSlot);
  EXPECT_EQ(lastPushed(ui).value, 2);
  // Slot 2 is empty, so there is nothing to confirm: the save is pushed at once and the game
  // resumes.
  EXPECT_FALSE(ui.menuVisible);
  // Takes away the first save; otherwise nothingPushed below would still see it.
  ui.pendingAction = AppUI::Action();
  ui.saveSlots[2].occupied = true;
  ui.menuVisible = false;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Save State"));
  EXPECT_TRUE(ui.confirmations.overwriteModalOpen);
  EXPECT_TRUE(ui.confirmations.overwriteClosesMenu);
  EXPECT_TRUE(nothingPushed(ui));
  // The menu stays up although the palette was opened over the game, because the confirmation is
  // still to be answered.
  EXPECT_TRUE(ui.menuVisible);
  EXPECT_FALSE(ui.palette.paletteOpen);
  // Reset with its confirmation on.
  ui.menuVisible = false;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Reset Console"));
  EXPECT_TRUE(ui.confirmations.consoleResetModalOpen);
  EXPECT_TRUE(ui.menuVisible);
}

TEST(CommandPaletteActivate, PageEntriesAndTheTimeline) {
  struct Case {
    const char* title;
    int panel;
    int focus;
    bool cancelsTimeline;
  };
  // Only the Paused entry keeps the timeline, which lives on the Now Playing page; the others
  // leave that page and have to cancel it. Settings and Audio Settings share a panel and a focus
  // request and differ in the category.
  const Case cases[] = {
      {"Paused", AppUI::NowPlaying, 6, false}, {"Library", AppUI::Library, 2, true},
      {"Controls", AppUI::Controls, 5, true},  {"Cheats", AppUI::Cheats, 1, true},
      {"Settings", AppUI::Settings, 4, true},  {"Audio Settings", AppUI::Settings, 4, true}};
  for (const Case& c : cases) {
    AppUI ui;
    ui.menuVisible = false;
    ui.timeline.rewindTimelineOpen = true;
    // A nonzero start, so that the Cheats case can show the field being reset to 0.
    ui.cheats.cheatsPageField = 3;
    open(ui);
    ui.activateCommandPaletteEntry(*find(ui, c.title));
    EXPECT_EQ(ui.currentPanel, c.panel) << c.title;
    EXPECT_EQ(ui.pageFocusRequest, c.focus) << c.title;
    EXPECT_EQ(ui.lastFinishTimelineCall.called, c.cancelsTimeline) << c.title;
    EXPECT_TRUE(ui.menuVisible) << c.title;
    if (c.panel == AppUI::Cheats) {
      EXPECT_EQ(ui.cheats.cheatsPageField, 0);
    }
    if (std::string(c.title) == "Audio Settings") {
      EXPECT_EQ(ui.settingsPage.selectedSettingsCategory, 1);
      EXPECT_EQ(ui.settingsPage.requestedSettingsCategory, 1);
    }
  }
  // With a game running, the Debugger entry pushes an Action instead of switching the page:
  // currentPanel stays Home, and the timeline is left for whoever handles that Action.
  AppUI ui;
  ui.gameRunning = true;
  ui.timeline.rewindTimelineOpen = true;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Debugger"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::OpenDebuggerWorkspace);
  EXPECT_FALSE(ui.lastFinishTimelineCall.called);
  EXPECT_EQ(ui.currentPanel, AppUI::Home);
}

// ---- The overlay ----

struct PaletteHarness : UiHarness {
  using UiHarness::UiHarness;
  // Presses Ctrl+K in one frame and releases it in the next, so the palette has been through a
  // further frame by the time this returns.
  void openByChord() {
    frame();
    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
    key(SDL_SCANCODE_K, SDLK_K, true, SDL_KMOD_LCTRL);
    frame();
    key(SDL_SCANCODE_K, SDLK_K, false, SDL_KMOD_LCTRL);
    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    frame();
  }
  // Draws a frame of its own and counts the rows in it. Recording stays on afterwards, so the
  // callers can read the same rows' rectangles.
  int rows() {
    recordItems(true);
    frame();
    return static_cast<int>(itemsLabelled(*this, "##command_palette_row").size());
  }
};

TEST(CommandPaletteOverlay, MetricsAndRowsFitTheWindow) {
  int rowsLarge = 0;
  for (const auto& [w, h] : {std::pair{960, 672}, std::pair{500, 400}, std::pair{960, 360}}) {
    PaletteHarness p(w, h);
    p.openByChord();
    ASSERT_TRUE(p.ui.palette.paletteOpen);
    const float k = p.ui.scaleMetrics.layoutScale;
    const int rows = p.rows();
    ImGuiWindow* win = windowNamed("##command_palette", "backdrop");
    ASSERT_NE(win, nullptr);
    // ImGui keeps window sizes in whole units.
    EXPECT_NEAR(win->Size.x, std::min(560.0f * k, w - 48.0f * k), 1.0f) << w;
    EXPECT_NEAR(win->Size.y, std::min(318.0f * k, h - 130.0f * k), 1.0f) << w;
    EXPECT_GE(rows, 1) << w;
    // Every drawn row ends above the footer line; one more would not.
    const auto drawn = itemsLabelled(p, "##command_palette_row");
    ASSERT_EQ(static_cast<int>(drawn.size()), rows);
    // The footer takes the lowest 58 k of the palette.
    const float limit = win->Pos.y + win->Size.y - 58.0f * k;
    EXPECT_LE(drawn.back().rect.Max.y, limit + 0.5f) << w << 'x' << h;
    // The gap left under the last row must be smaller than one row plus 22 k; a larger one would
    // mean that a row was dropped although it had room.
    EXPECT_GT(drawn.back().rect.Max.y + drawn.back().rect.GetHeight(), limit - 22.0f * k) << w << 'x' << h;
    rowsLarge = std::max(rowsLarge, rows);
    // Down past the last visible row and Up past the first do nothing.
    for (int i = 0; i < rows + 3; ++i) {
      tapKey(p, SDL_SCANCODE_DOWN, SDLK_DOWN);
    }
    EXPECT_EQ(p.ui.palette.paletteSelection, rows - 1) << w;
    for (int i = 0; i < rows + 3; ++i) {
      tapKey(p, SDL_SCANCODE_UP, SDLK_UP);
    }
    EXPECT_EQ(p.ui.palette.paletteSelection, 0) << w;
  }
}

TEST(CommandPaletteOverlay, EnterRunsTheSelectedRowEscapeAndBackdropClose) {
  PaletteHarness p;
  p.ui.menuVisible = true;
  p.openByChord();
  p.frame();
  // Drops what opening the palette and menu may have queued, so the keys below start from an empty
  // queue.
  p.ui.actionQueue.clear();
  // "Go to" comes first with an empty query and no game: Home, then Paused.
  tapKey(p, SDL_SCANCODE_DOWN, SDLK_DOWN);
  tapKey(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_FALSE(p.ui.palette.paletteOpen);
  EXPECT_EQ(p.ui.currentPanel, AppUI::NowPlaying);

  p.openByChord();
  bool typed = false;
  // Feeds the text through ImGui's input queue from within the frame. The flag keeps it to a
  // single "xyz" even if the hook is called more than once.
  p.ui.testSeams.platformFrameHook = [&] {
    if (!typed) {
      ImGui::GetIO().AddInputCharactersUTF8("xyz");
      typed = true;
    }
  };
  p.frame();
  p.ui.testSeams.platformFrameHook = nullptr;
  EXPECT_STREQ(p.ui.palette.paletteQuery, "xyz");
  EXPECT_EQ(p.rows(), 0);
  // With no matching row Enter has nothing to run, and it must not close the palette either.
  tapKey(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_TRUE(p.ui.palette.paletteOpen);
  tapKey(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_FALSE(p.ui.palette.paletteOpen);

  p.openByChord();
  ScriptedPointer ptr;
  ptr.attach(p);
  // A point near the lower left corner, on the backdrop beside the palette. The click closes the
  // palette and must not reach the page behind: besides type 0 only MenuOpened may come back, and
  // the panel stays where the first part left it.
  const auto types = clickAt(p, ptr, ImVec2(10, 660));
  EXPECT_FALSE(p.ui.palette.paletteOpen);
  for (int t : types) {
    EXPECT_TRUE(t == 0 || t == AppUI::MenuOpened) << t;
  }
  EXPECT_EQ(p.ui.currentPanel, AppUI::NowPlaying);
}

TEST(CommandPaletteOverlay, HoverSelectsARow) {
  PaletteHarness p;
  p.openByChord();
  p.recordItems(true);
  p.frame();
  const auto rows = itemsLabelled(p, "##command_palette_row");
  ASSERT_GE(rows.size(), 3u);
  ScriptedPointer ptr;
  ptr.attach(p);
  // The pointer only moves, without a press; hovering alone changes the selection.
  ptr.pos = rows[2].rect.GetCenter();
  p.frame();
  p.frame();
  EXPECT_EQ(p.ui.palette.paletteSelection, 2);
}

}  // namespace

namespace {

// The focused item's label, with its place among the palette's rows.
std::string paletteFocusName(const UiHarness& h) {
  // Rows share one label, so they are told apart by counting those recorded before the focused
  // item: the second row gives "row 1". Needs recordItems(true) and a frame drawn since; returns
  // an empty string if the focused item was not recorded.
  int row = 0;
  for (const ImGuiTestItemRecord& r : h.items.items) {
    if (r.id == GImGui->NavId) {
      return r.label == "##command_palette_row" ? "row " + std::to_string(row) : r.label;
    }
    row += r.label == "##command_palette_row";
  }
  return "";
}

// The box around the palette's vertices in colour c; empty when none.
ImRect verticesColoured(uint32_t c, float minY = -FLT_MAX) {
  // Starts inside out, so the first vertex added sets all four sides. With no match the width
  // stays negative, which is why callers test GetWidth() > 0. Screen y grows downwards, so minY
  // keeps what lies below it.
  ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImDrawVert& v : windowNamed("##command_palette", "backdrop")->DrawList->VtxBuffer) {
    if (v.col == c && v.pos.y >= minY) {
      box.Add(v.pos);
    }
  }
  return box;
}

}  // namespace

TEST(CommandPaletteOverlay, KeyboardAndGamepadReachTheEscCapAndRowsWithTheirRings) {
  struct Step {
    const char* input;
    SDL_Scancode key;  // with Shift held
    SDL_GamepadButton pad;
    const char* focus;
  };
  constexpr SDL_Scancode kNoKey = SDL_SCANCODE_UNKNOWN;
  constexpr SDL_GamepadButton kNoPad = SDL_GAMEPAD_BUTTON_INVALID;
  // The steps build on each other: each starts from the focus the previous one left, so their
  // order matters.
  const Step steps[] = {
      {"shift+tab", SDL_SCANCODE_TAB, kNoPad, "##command_palette_close"},
      {"pad down", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "row 0"},
      {"pad down", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "row 1"},
      {"pad up", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_UP, "row 0"},
      {"pad up", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_UP, "##command_palette_close"},
  };
  PaletteHarness p;
  p.openByChord();
  p.recordItems(true);
  p.frame();
  ASSERT_EQ(paletteFocusName(p), "##command_palette_query");
  const uint32_t ring =
      (UITheme::semanticColor(UITheme::SemanticColor::AccentSoft) & 0x00FFFFFFu) | (234u << 24);
  // Typing in the query field shows no ring.
  EXPECT_FALSE(verticesColoured(ring).GetWidth() > 0.0f);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    if (s.key != kNoKey) {
      p.key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, SDL_KMOD_LSHIFT);
      // The keycode is fixed to Tab, the only key in the table; a step with another key needs its
      // own keycode here.
      p.key(s.key, SDLK_TAB, true, SDL_KMOD_LSHIFT);
      p.frame();
      p.key(s.key, SDLK_TAB, false, SDL_KMOD_LSHIFT);
      p.key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
      p.frame();
    } else {
      tapPad(p, s.pad);
    }
    // One more frame, so the items and vertices checked below come from a frame begun with the
    // focus already moved.
    p.frame();
    ASSERT_EQ(paletteFocusName(p), s.focus);
    const ImGuiTestItemRecord* item = nullptr;
    for (const ImGuiTestItemRecord& r : p.items.items) {
      item = r.id == GImGui->NavId ? &r : item;
    }
    ASSERT_NE(item, nullptr);
    // One ring, drawn around the focused control only.
    const ImRect box = verticesColoured(ring);
    EXPECT_NEAR(box.Min.x, item->rect.Min.x, 2.0f);
    EXPECT_NEAR(box.Min.y, item->rect.Min.y, 2.0f);
    EXPECT_NEAR(box.Max.x, item->rect.Max.x, 2.0f);
    EXPECT_NEAR(box.Max.y, item->rect.Max.y, 2.0f);
    // Only row names begin with 'r', and their digit stands at index 4: "row 1" expects selection
    // 1. On the close cap the selection is 0.
    EXPECT_EQ(p.ui.palette.paletteSelection, s.focus[0] == 'r' ? s.focus[4] - '0' : 0);
  }
  // Gamepad A on the focused cap closes without running anything.
  p.ui.actionQueue.clear();
  // The last step left the focus on the cap, so A presses the cap and not a row.
  tapPad(p, SDL_GAMEPAD_BUTTON_SOUTH);
  EXPECT_FALSE(p.ui.palette.paletteOpen);
  EXPECT_EQ(p.ui.currentPanel, AppUI::Home);
}

TEST(CommandPaletteOverlay, TheLegendMovesToASecondLineWhenTheFooterIsTooNarrow) {
  struct Case {
    int width, height;
    float userScale;
    bool secondLine;
  };
  // The palette's content is at most 524 k wide while the footer texts grow
  // with the user's scale too. With the test font the hints, the legend and
  // the 18 k gap take 18 + 0.92 x 392 = 379 of 524 at scale 1, 517 of 524 at
  // 1.35, and at 1920 x 1344 (k = 1.75, scale 2.7) 31.5 + 0.92 x 1054 = 1001
  // of 917: too wide for one line.
  const Case cases[] = {
      {960, 672, 1.0f, false}, {480, 336, 1.0f, false}, {960, 672, 1.35f, false}, {1920, 1344, 3.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * c.userScale);
    PaletteHarness p(c.width, c.height);
    p.ui.scaleMetrics.preferredUiScale = c.userScale;
    // Applies the new preference before the palette opens, so the layout below is already made at
    // the case's scale.
    p.ui.updateScaleMetrics(true);
    p.openByChord();
    // A failed ASSERT in the callback leaves only the callback. The flag shows that it was called
    // and ran to its end.
    bool checked = false;
    p.frame([&] {
      ImGuiWindow* win = windowNamed("##command_palette", "backdrop");
      ASSERT_NE(win, nullptr);
      const float k = p.ui.scaleMetrics.layoutScale;
      // With 18 k of padding on each side, a palette 560 k wide leaves 524 k for its content.
      const float left = win->Pos.x + 18.0f * k, right = win->Pos.x + win->Size.x - 18.0f * k;
      const float limit = win->Pos.y + win->Size.y - 58.0f * k;
      // Hints and legend share the disabled text colour, so the cut at the footer line keeps other
      // disabled text out. A second line is whatever lies at least 28 k further down.
      const ImRect footer = verticesColoured(ImGui::GetColorU32(ImGuiCol_TextDisabled), limit);
      const ImRect below = verticesColoured(ImGui::GetColorU32(ImGuiCol_TextDisabled), limit + 28.0f * k);
      // Both lines stay inside the palette's content.
      EXPECT_GE(footer.Min.x, left - 1.0f);
      EXPECT_LE(footer.Max.x, right + 1.0f);
      EXPECT_LE(footer.Max.y, win->Pos.y + win->Size.y);
      EXPECT_EQ(below.GetWidth() > 0.0f, c.secondLine);
      if (c.secondLine) {
        // The legend starts at the left under the hints, which end well short
        // of the right edge.
        EXPECT_NEAR(below.Min.x, left, 2.0f);
        // The footer box covers both lines, so its right edge may belong to the legend. Only
        // vertices above the second line are searched for the hints' own right end.
        const ImRect first(footer.Min, ImVec2(footer.Max.x, limit + 28.0f * k));
        float firstRight = -FLT_MAX;
        for (const ImDrawVert& v : win->DrawList->VtxBuffer) {
          if (v.col == ImGui::GetColorU32(ImGuiCol_TextDisabled) && first.Contains(v.pos)) {
            firstRight = std::max(firstRight, v.pos.x);
          }
        }
        EXPECT_LT(firstRight, right - 18.0f * k);
      } else {
        // Right-aligned beside the hints.
        EXPECT_NEAR(footer.Max.x, right, 2.0f);
      }
      checked = true;
    });
    EXPECT_TRUE(checked);
  }
}
