// The palette's entries from the interface's state, what running one does,
// and the overlay's keys, clicks and metrics.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

namespace {

const AppUI::CommandPaletteEntry* find(const AppUI& ui, const std::string& title) {
  for (const auto& e : ui.commandPaletteEntries) {
    if (e.title == title) {
      return &e;
    }
  }
  return nullptr;
}

int countGroup(const AppUI& ui, const char* group) {
  return static_cast<int>(std::count_if(ui.commandPaletteEntries.begin(), ui.commandPaletteEntries.end(),
                                        [&](const auto& e) { return e.group == group; }));
}

// What pushAction took last (the first waits in pendingAction).
const AppUI::Action& lastPushed(const AppUI& ui) {
  return ui.actionQueue.empty() ? ui.pendingAction : ui.actionQueue.back();
}
bool nothingPushed(const AppUI& ui) {
  return ui.pendingAction.type == 0 && ui.actionQueue.empty();
}

// The palette as the frame opens it.
void open(AppUI& ui) {
  ui.paletteKeepMenuOpen = ui.menuVisible;
  ui.menuVisible = true;
  ui.paletteOpen = true;
  ui.rebuildCommandPaletteEntries();
}

TEST(CommandPaletteEntries, WithoutARom) {
  AppUI ui;
  ui.cheatItems.push_back({"ABCD-1234", "Lives", true});
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(countGroup(ui, UI::Text::Games), 0);
  EXPECT_EQ(countGroup(ui, UI::Text::Cheats_eea24682), 0);
  EXPECT_EQ(countGroup(ui, UI::Text::GoTo), 11);
  EXPECT_EQ(countGroup(ui, UI::Text::Settings), 5);
  for (const char* t : {"Save State", "Load State", "Reset Console", "Record Movie", "Open Debugger"}) {
    ASSERT_NE(find(ui, t), nullptr) << t;
    EXPECT_TRUE(find(ui, t)->disabled) << t;
  }
  for (const char* t : {"Open ROM", "Quit ZudaroDI"}) {
    ASSERT_NE(find(ui, t), nullptr) << t;
    EXPECT_FALSE(find(ui, t)->disabled) << t;
  }
  EXPECT_EQ(find(ui, "Open CD Tray"), nullptr);
  for (size_t i = 0; i < ui.commandPaletteEntries.size(); ++i) {
    EXPECT_EQ(ui.commandPaletteEntries[i].order, static_cast<int>(i));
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
    r.title = i == 1 ? "" : "Game " + std::to_string(i);
    ui.recentRoms.push_back(r);
  }
  ui.cheatItems = {{"ABCD-1234", "Lives", true}, {"FFFF01:0063", "", false}};
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(ui.commandPaletteEntries[0].title, "Sonic Demo");
  EXPECT_EQ(countGroup(ui, UI::Text::Games), 6);  // current + five newest
  ASSERT_NE(find(ui, "game1.md"), nullptr);       // nameless: its file name
  EXPECT_EQ(find(ui, "game1.md")->keywords, "game1.md /roms recent rom game");
  EXPECT_EQ(find(ui, "game1.md")->action.type, AppUI::LaunchRecent);
  EXPECT_EQ(find(ui, "Game 5"), nullptr);
  const auto* nameless = find(ui, "FFFF01:0063");
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(nameless->keywords, "FFFF01:0063 disabled off");
  EXPECT_EQ(find(ui, "Lives")->keywords, "ABCD-1234 enabled on");
  EXPECT_EQ(nameless->action.type, AppUI::ToggleCheat);
  EXPECT_EQ(nameless->action.value, 1);
  // Load State follows the selected slot's card.
  EXPECT_TRUE(find(ui, "Load State")->disabled);
  EXPECT_EQ(find(ui, "Save State")->action.value, 4);
  ui.saveSlots[4].occupied = true;
  ui.rebuildCommandPaletteEntries();
  EXPECT_FALSE(find(ui, "Load State")->disabled);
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
  ui.movieRecordingActive = true;
  ui.rebuildCommandPaletteEntries();
  EXPECT_EQ(find(ui, "Record Movie"), nullptr);
  ASSERT_NE(find(ui, "Stop Recording"), nullptr);
  ui.activateCommandPaletteEntry(*find(ui, "Stop Recording"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::StopMovieRecording);
  // The rebuild replaced the entries: look the cheat up again.
  ASSERT_NE(find(ui, "FFFF01:0063"), nullptr);
  ui.activateCommandPaletteEntry(*find(ui, "FFFF01:0063"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::ToggleCheat);
  EXPECT_EQ(lastPushed(ui).value, 1);
}

TEST(CommandPaletteActivate, DisabledEntrySaysWhyAndCloses) {
  AppUI ui;
  ui.menuVisible = false;  // opened over the game
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Save State"));
  EXPECT_EQ(ui.statusText, "Save State needs a running ROM or occupied slot");
  EXPECT_FLOAT_EQ(ui.statusSeconds, 3.0f);
  EXPECT_TRUE(nothingPushed(ui));
  EXPECT_FALSE(ui.paletteOpen);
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
  EXPECT_FALSE(ui.menuVisible);
  ui.pendingAction = AppUI::Action();
  ui.saveSlots[2].occupied = true;
  ui.menuVisible = false;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Save State"));
  EXPECT_TRUE(ui.overwriteModalOpen);
  EXPECT_TRUE(ui.overwriteClosesMenu);
  EXPECT_TRUE(nothingPushed(ui));
  EXPECT_TRUE(ui.menuVisible);
  EXPECT_FALSE(ui.paletteOpen);
  // Reset with its confirmation on.
  ui.menuVisible = false;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Reset Console"));
  EXPECT_TRUE(ui.consoleResetModalOpen);
  EXPECT_TRUE(ui.menuVisible);
}

TEST(CommandPaletteActivate, PageEntriesAndTheTimeline) {
  struct Case {
    const char* title;
    int panel;
    int focus;
    bool cancelsTimeline;
  };
  const Case cases[] = {
      {"Paused", AppUI::NowPlaying, 6, false}, {"Library", AppUI::Library, 2, true},
      {"Controls", AppUI::Controls, 5, true},  {"Cheats", AppUI::Cheats, 1, true},
      {"Settings", AppUI::Settings, 4, true},  {"Audio Settings", AppUI::Settings, 4, true}};
  for (const Case& c : cases) {
    AppUI ui;
    ui.menuVisible = false;
    ui.rewindTimelineOpen = true;
    ui.cheatsPageField = 3;
    open(ui);
    ui.activateCommandPaletteEntry(*find(ui, c.title));
    EXPECT_EQ(ui.currentPanel, c.panel) << c.title;
    EXPECT_EQ(ui.pageFocusRequest, c.focus) << c.title;
    EXPECT_EQ(ui.lastFinishTimelineCall.called, c.cancelsTimeline) << c.title;
    EXPECT_TRUE(ui.menuVisible) << c.title;
    if (c.panel == AppUI::Cheats) {
      EXPECT_EQ(ui.cheatsPageField, 0);
    }
    if (std::string(c.title) == "Audio Settings") {
      EXPECT_EQ(ui.selectedSettingsCategory, 1);
      EXPECT_EQ(ui.requestedSettingsCategory, 1);
    }
  }
  AppUI ui;
  ui.gameRunning = true;
  ui.rewindTimelineOpen = true;
  open(ui);
  ui.activateCommandPaletteEntry(*find(ui, "Debugger"));
  EXPECT_EQ(lastPushed(ui).type, AppUI::OpenDebuggerWorkspace);
  EXPECT_FALSE(ui.lastFinishTimelineCall.called);
  EXPECT_EQ(ui.currentPanel, AppUI::Home);
}

// ---- The overlay ----

struct PaletteHarness : UiHarness {
  using UiHarness::UiHarness;
  void openByChord() {
    frame();
    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
    key(SDL_SCANCODE_K, SDLK_K, true, SDL_KMOD_LCTRL);
    frame();
    key(SDL_SCANCODE_K, SDLK_K, false, SDL_KMOD_LCTRL);
    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    frame();
  }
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
    ASSERT_TRUE(p.ui.paletteOpen);
    const float k = p.ui.layoutScale;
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
    const float limit = win->Pos.y + win->Size.y - 58.0f * k;
    EXPECT_LE(drawn.back().rect.Max.y, limit + 0.5f) << w << 'x' << h;
    EXPECT_GT(drawn.back().rect.Max.y + drawn.back().rect.GetHeight(), limit - 22.0f * k) << w << 'x' << h;
    rowsLarge = std::max(rowsLarge, rows);
    // Down past the last visible row and Up past the first do nothing.
    for (int i = 0; i < rows + 3; ++i) {
      tapKey(p, SDL_SCANCODE_DOWN, SDLK_DOWN);
    }
    EXPECT_EQ(p.ui.paletteSelection, rows - 1) << w;
    for (int i = 0; i < rows + 3; ++i) {
      tapKey(p, SDL_SCANCODE_UP, SDLK_UP);
    }
    EXPECT_EQ(p.ui.paletteSelection, 0) << w;
  }
}

TEST(CommandPaletteOverlay, EnterRunsTheSelectedRowEscapeAndBackdropClose) {
  PaletteHarness p;
  p.ui.menuVisible = true;
  p.openByChord();
  p.frame();
  p.ui.actionQueue.clear();
  // "Go to" comes first with an empty query and no game: Home, then Paused.
  tapKey(p, SDL_SCANCODE_DOWN, SDLK_DOWN);
  tapKey(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_FALSE(p.ui.paletteOpen);
  EXPECT_EQ(p.ui.currentPanel, AppUI::NowPlaying);

  p.openByChord();
  bool typed = false;
  p.ui.platformFrameHookForTesting = [&] {
    if (!typed) {
      ImGui::GetIO().AddInputCharactersUTF8("xyz");
      typed = true;
    }
  };
  p.frame();
  p.ui.platformFrameHookForTesting = nullptr;
  EXPECT_STREQ(p.ui.paletteQuery, "xyz");
  EXPECT_EQ(p.rows(), 0);
  tapKey(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_TRUE(p.ui.paletteOpen);
  tapKey(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_FALSE(p.ui.paletteOpen);

  p.openByChord();
  ScriptedPointer ptr;
  ptr.attach(p);
  const auto types = clickAt(p, ptr, ImVec2(10, 660));
  EXPECT_FALSE(p.ui.paletteOpen);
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
  ptr.pos = rows[2].rect.GetCenter();
  p.frame();
  p.frame();
  EXPECT_EQ(p.ui.paletteSelection, 2);
}

}  // namespace
