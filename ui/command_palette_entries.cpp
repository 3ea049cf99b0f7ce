// The command palette's model: the entries built from the interface's
// state, what running one does, and closing.
#include <filesystem>
#include <utility>

#include "ui/app_ui.h"
#include "ui/ui_text.h"

// Discards the old entries and builds the list again from the current state, so titles, disabled
// flags and cheat indices are as fresh as the last call. The order counter restarts at 0 and
// follows the sequence of add calls below; moving a block therefore changes how equally scored
// entries of a group are ranked.
void AppUI::rebuildCommandPaletteEntries() {
  palette.commandPaletteEntries.clear();
  int order = 0;
  auto add = [&](const char* group, std::string title, std::string keywords,
                 int kind) -> CommandPaletteEntry& {
    // Callers fill in the remaining fields through the returned reference before adding another
    // entry, so no reference has to survive the container's growth.
    CommandPaletteEntry& e = palette.commandPaletteEntries.emplace_back();
    e.group = group;
    e.title = std::move(title);
    e.keywords = std::move(keywords);
    e.order = order++;
    e.kind = kind;
    return e;
  };
  auto addPageEntry = [&](int panel, const char* title, const char* keywords) {
    add(UI::Text::GoTo, title, keywords, OpenPage).panel = panel;
  };
  auto addActionEntry = [&](const char* title, const char* keywords, Action action, bool disabled) {
    CommandPaletteEntry& e = add(UI::Text::Actions, title, keywords, RunAction);
    e.action = std::move(action);
    e.disabled = disabled;
  };
  auto action = [](int type, int value = 0) {
    Action a;
    a.type = type;
    a.value = value;
    return a;
  };

  if (gameRunning && !currentRomTitle.empty()) {
    add(UI::Text::Games, currentRomTitle, "current active now playing resume game", OpenPage).panel = Home;
  }
  // Counts entries added, not positions visited, so skipping the running game doesn't cost a
  // place: with seven recents and the first one running, indices 1 to 5 are listed.
  for (size_t i = 0, listed = 0; i < recentMedia.recentRoms.size() && listed < 5; ++i) {
    const RecentRom& r = recentMedia.recentRoms[i];
    const std::filesystem::path path(r.path);
    const std::string fileName = path.filename().string();
    // The running game, the newest recent one, has its entry above.
    if (i == 0 && gameRunning && path.stem().string() == currentRomTitle) continue;
    ++listed;
    // The file name and folder go into the keywords, so a titled game is still found by either:
    // "/roms/bench0.md" gives "bench0.md /roms recent rom game".
    CommandPaletteEntry& e =
        add(UI::Text::Games, r.title.empty() ? fileName : r.title,
            fileName + " " + path.parent_path().string() + " recent rom game", RunAction);
    e.action = recentPlayAction(r);
  }

  addPageEntry(Home, UI::Text::Home, "dashboard recent resume");
  addPageEntry(NowPlaying, UI::Text::Paused_e159b061, "now playing viewport transport session resume pause");
  addPageEntry(Library, UI::Text::Library, "roms browse files games folder");
  addPageEntry(SaveStates, UI::Text::SaveStates, "save slots snapshots state f5");
  addPageEntry(Movies, UI::Text::Movies, "tas record replay input movie");
  addPageEntry(Controls, UI::Text::Controls, "input keys gamepad buttons binding remap controller");
  addPageEntry(Cheats, UI::Text::Cheats_eea24682, "game genie par codes");
  addPageEntry(MemoryLab, UI::Text::MemoryLab, "memory ram watch freeze scan hex");
  addPageEntry(Debugger, UI::Text::Debugger, "disasm registers breakpoints 68000 step");
  addPageEntry(Settings, UI::Text::Settings, "preferences options config video audio paths interface");
  addPageEntry(About, UI::Text::About, "version build credits");

  static const struct {
    const char* title;
    const char* keywords;
  } kCategories[5] = {{UI::Text::VideoSettings, "renderer scaling shader scanlines vsync"},
                      {UI::Text::AudioSettings, "volume latency output low-pass"},
                      {UI::Text::SaveDirectory, "storage save sram movies cheats patches"},
                      {UI::Text::SystemSettings, "region runahead rewind startup"},
                      {UI::Text::InterfaceSettings, "theme ui scale navigation"}};
  // The row number becomes the category that activation selects, so the table must keep the order
  // of the Settings page's categories.
  for (int c = 0; c < 5; ++c) {
    CommandPaletteEntry& e =
        add(UI::Text::Settings, kCategories[c].title, kCategories[c].keywords, OpenSettingsCategory);
    e.panel = Settings;
    e.settingsCategory = c;
  }

  if (gameRunning) {
    for (size_t i = 0; i < cheats.cheatItems.size(); ++i) {
      const CheatItem& c = cheats.cheatItems[i];
      // The code is in the keywords even when a description is the title, so both find the cheat:
      // "Lives" gets the keywords "FFFF01:0009 enabled on".
      CommandPaletteEntry& e = add(UI::Text::Cheats_eea24682, c.description.empty() ? c.code : c.description,
                                   c.code + (c.enabled ? " enabled on" : " disabled off"), RunAction);
      // The action carries a position in cheatItems, which is right only until that list is
      // reordered or shortened; rebuild the entries after such a change.
      e.action = action(ToggleCheat, static_cast<int>(i));
    }
  }

  const bool noRom = !gameRunning;
  const int slot = selectedSaveSlot;
  // The range tests come first so that a slot such as -1 or 10 counts as empty without indexing
  // saveSlots. This blocks loading only; saving depends just on a running game.
  const bool slotEmpty = slot < 0 || slot > 9 || !saveSlots[slot].occupied;
  Action open = action(OpenRomDialog);
  open.text = libraryPage.libraryFolder.string();
  addActionEntry(UI::Text::OpenROM, "library browse game file", std::move(open), false);
  addActionEntry(UI::Text::SaveState, "snapshot slot f5", action(SaveStateSlot, slot), noRom);
  addActionEntry(UI::Text::LoadState, "restore slot f8", action(LoadStateSlot, slot), noRom || slotEmpty);
  addActionEntry(UI::Text::ResetConsole, "restart reboot", action(ResetConsole), noRom);
  // Both tray entries are listed and cdTrayOpen disables one of them, so the unavailable one ranks
  // below the other when their scores are equal.
  if (mcdPresent) {
    addActionEntry(UI::Text::OpenCDTray, "disc eject door swap", action(OpenCdTray), cdTrayOpen);
    addActionEntry(UI::Text::CloseCDTray, "disc insert swap door", action(CloseCdTray), !cdTrayOpen);
  }
  if (movies.movieRecordingActive) {
    addActionEntry(UI::Text::StopRecording, "tas input movie capture", action(StopMovieRecording), noRom);
  } else {
    addActionEntry(UI::Text::RecordMovie, "tas input movie capture", action(RecordMovie), noRom);
  }
  addActionEntry(UI::Text::OpenDebugger, "cpu vdp memory breakpoints", action(OpenDebuggerWorkspace), noRom);
  addActionEntry(UI::Text::QuitZudaroDI, "exit close power", action(Quit), false);
}

// Menu visibility after closing comes from paletteKeepMenuOpen, which is then cleared so that it
// can't carry over to the next opening. Whoever wants the menu to stay must set the flag before
// this call.
void AppUI::closeCommandPalette() {
  palette.paletteOpen = false;
  palette.paletteFocusQuery = false;
  menuVisible = palette.paletteKeepMenuOpen;
  palette.paletteKeepMenuOpen = false;
}

// Each branch first settles paletteKeepMenuOpen, where the outcome needs the menu, and the shared
// close at the end applies it. A disabled entry runs nothing and only reports a status, but the
// palette still closes.
void AppUI::activateCommandPaletteEntry(const CommandPaletteEntry& entry) {
  auto cancelTimeline = [this] {
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
  };
  if (entry.disabled) {
    setStatus(std::string(UI::tr(entry.title.c_str())) + UI::tr(UI::Text::NeedsARunningROMOrOccupiedSlot),
              3.0f);
  } else if (entry.kind == RunAction) {
    if (entry.action.type == SaveStateSlot) {
      // Saving goes through a request because it may need an overwrite confirmation. The second
      // argument is true when the menu would not stay open after the palette.
      requestSaveState(entry.action.value, !palette.paletteKeepMenuOpen);
      if (confirmations.overwriteModalOpen) {
        // With the confirmation open the menu has to stay, or closeCommandPalette would hide it.
        palette.paletteKeepMenuOpen = true;
      }
    } else if (entry.action.type == ResetConsole) {
      // Handled like saving: the request may open a confirmation, and the flag is raised only if
      // it did.
      requestConsoleReset(entry.action, !palette.paletteKeepMenuOpen);
      if (confirmations.consoleResetModalOpen) {
        palette.paletteKeepMenuOpen = true;
      }
    } else {
      // Other actions leave the flag alone, so the menu ends up as the palette's opener asked.
      pushAction(entry.action);
    }
  } else if (entry.kind == OpenSettingsCategory) {
    palette.paletteKeepMenuOpen = true;
    cancelTimeline();
    showPage(Settings, 4);
    settingsPage.selectedSettingsCategory = entry.settingsCategory;
    settingsPage.requestedSettingsCategory = entry.settingsCategory;
  } else {
    // Pages are shown inside the menu, so it must remain visible even if the palette was opened
    // over the game.
    palette.paletteKeepMenuOpen = true;
    switch (entry.panel) {
      case Library:
      case SaveStates:
      case Settings:
        cancelTimeline();
        showPage(entry.panel, entry.panel);
        // The folder is read only when the list is empty; entries already there are shown as they
        // are.
        if (entry.panel == Library && libraryPage.libraryEntries.empty()) {
          refreshDirectory();
        }
        break;
      case Debugger:
        // With a game running the debugger is opened by a queued action, and an open rewind
        // timeline is left alone. Without one, the Debugger page is shown in the menu instead.
        if (gameRunning) {
          Action a;
          a.type = OpenDebuggerWorkspace;
          pushAction(std::move(a));
        } else {
          cancelTimeline();
          showPage(Debugger, 1);
          debuggerVisible = false;
        }
        break;
      case NowPlaying:
        // The drawer has no such row: an open timeline stays open.
        showPage(NowPlaying, 6);
        break;
      // Takes the remaining pages, including Home, which is also the target of the running game's
      // entry.
      default:
        cancelTimeline();
        showPage(entry.panel, entry.panel == Controls ? 5 : 1);
        if (entry.panel == Cheats) {
          cheats.cheatsPageField = 0;
        }
        break;
    }
  }
  // Has to come last: it reads paletteKeepMenuOpen, set by the branches above, and then resets it.
  closeCommandPalette();
}
