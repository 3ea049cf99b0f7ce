// Cheats from the interface: Actions 21-27 on the running console's cheat
// engine, the Cheats page's copy of the list, and the cheats a newly loaded
// medium brings (its own file, else the database's). Only Action 27 writes a
// file.
#include <cstdio>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/session.h"
#include "machine/genesis.h"
#include "media/mars_boot_roms.h"
#include "state/cheat_database.h"
#include "state/cheat_engine.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

using A = AppUI::ActionType;

namespace {

// Engine texts too go through the table; one without a row shows as it is.
void showTranslated(DesktopApp& app, const std::string& text) {
  app.showStatus(UI::tr(text.c_str()));
}

void addCheat(DesktopApp& app, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  std::string error;
  // A cheat without a name gets one in the player's language.
  const std::string name =
      action.text2.empty() ? UI::tr("Cheat ") + std::to_string(engine.cheats.size() + 1) : action.text2;
  if (engine.addRawCheat(action.text, name, &error))
    showTranslated(app, "Cheat added");
  else
    showTranslated(app, error.empty() ? std::string("Invalid cheat") : error);
  refreshCheatList(*app.console, *app.ui);
}

void setCheatsEnabled(DesktopApp& app, Cheats::CheatEngine& engine, bool on) {
  if (on != engine.enabled) {
    engine.enabled = on;
    if (on)
      engine.syncRomPatches();
    else
      engine.restoreAllRomPatches();
  }
  refreshCheatList(*app.console, *app.ui);
  showTranslated(app, on ? "Cheats enabled" : "Cheats disabled");
}

void toggleCheat(DesktopApp& app, Cheats::CheatEngine& engine, int32_t index) {
  if (index < 0 || size_t(index) >= engine.cheats.size()) {
    showTranslated(app, "Cheat not found");
  } else {
    Cheats::CheatEntry& cheat = engine.cheats[size_t(index)];
    cheat.enabled = !cheat.enabled;
    // Out and back in: a patch switched off gets its ROM word back.
    engine.restoreAllRomPatches();
    engine.syncRomPatches();
    showTranslated(app, "Cheat toggled");
  }
  refreshCheatList(*app.console, *app.ui);
}

void removeCheat(DesktopApp& app, Cheats::CheatEngine& engine, int32_t index) {
  if (index < 0 || !engine.removeCheat(size_t(index)))
    showTranslated(app, "Cheat not found");
  else
    showTranslated(app, "Cheat removed");
  refreshCheatList(*app.console, *app.ui);
}

void loadCheatFile(DesktopApp& app) {
  std::string error;
  size_t count = 0;
  if (!app.console->loadCheatsFromFile(&error, &count)) {
    showTranslated(app, error.empty() ? std::string("Failed to load cheats") : error);
    return;
  }
  refreshCheatList(*app.console, *app.ui);
  app.showStatus(std::string(UI::tr("Loaded ")) + std::to_string(count) + UI::tr(" cheat(s)"));
}

void saveCheatFile(DesktopApp& app) {
  std::string error;
  if (app.console->saveCheatsToFile(&error))
    showTranslated(app, "Saved cheats");
  else
    showTranslated(app, error.empty() ? std::string("Failed to save cheats") : error);
}

Cheats::CheatDatabaseSystem databaseSystem(const Genesis& console, const std::string& path) {
  if (!console.hasCartridgeRom()) return Cheats::CheatDatabaseSystem::MegaCd;
  if (detectMarsCartridge(console.cartridgeRom(), path, console.romPath))
    return Cheats::CheatDatabaseSystem::ThirtyTwoX;
  return Cheats::CheatDatabaseSystem::MegaDrive;
}

}  // namespace

void cheatAction(DesktopApp& app, const AppUI::Action& action) {
  if (action.type == A::LoadCheatFile || action.type == A::SaveCheatFile) {
    if (!app.session.romLoaded) {
      showTranslated(app, action.type == A::LoadCheatFile ? "Load a ROM before loading cheats"
                                                          : "Load a ROM before saving cheats");
      return;
    }
    if (action.type == A::LoadCheatFile)
      loadCheatFile(app);
    else
      saveCheatFile(app);
    return;
  }
  if (!requireLoadedRom(app.session.romLoaded, *app.ui, "cheats")) return;
  Cheats::CheatEngine& engine = *app.console->cheatEngine;
  switch (action.type) {
    case A::AddCheat: addCheat(app, engine, action); break;
    case A::SetCheatsEnabled: setCheatsEnabled(app, engine, action.flag); break;
    case A::ToggleCheat: toggleCheat(app, engine, action.value); break;
    case A::RemoveCheat: removeCheat(app, engine, action.value); break;
    case A::ClearCheats:
      engine.clearCheats();
      refreshCheatList(*app.console, *app.ui);
      showTranslated(app, "Cheats cleared");
      break;
    default: break;
  }
}

void refreshCheatList(const Genesis& console, AppUI& ui) {
  const Cheats::CheatEngine& engine = console.cheats();
  std::vector<AppUI::CheatItem> items;
  items.reserve(engine.cheats.size());
  for (const Cheats::CheatEntry& cheat : engine.cheats)
    items.push_back({cheat.code, cheat.description, cheat.enabled});
  ui.cheatItems = std::move(items);
  ui.cheatsEnabled = engine.enabled;
}

void loadCheatsForRom(DesktopApp& app, const std::string& path) {
  Genesis& console = *app.console;
  Cheats::CheatEngine& engine = *console.cheatEngine;
  engine.clearCheats();
  engine.search.reset();
  std::string error;
  size_t count = 0;
  const bool loaded = console.loadCheatsFromFile(&error, &count);
  if (!loaded) {
    std::printf("Failed to load cheat sidecar: %s\n", error.c_str());
    // A persistent-memory warning of the same load keeps the slot.
    if (!app.session.persistentMemoryWarning) app.session.persistentMemoryWarning = error;
  }
  app.session.pendingLoadNotice.reset();
  if (!loaded || count != 0 || !app.vars.cheat_database || app.vars.cheat_database_dir.empty()) return;

  std::vector<Cheats::CheatDatabaseCheat> cheats;
  if (!Cheats::loadCheatDatabaseForRom(app.vars.cheat_database_dir, path, databaseSystem(console, path),
                                       cheats, &error)) {
    std::printf("Cheat database: %s\n", error.c_str());
    app.session.pendingLoadNotice = UI::tr("Cheat database folder was not found");
    return;
  }
  const Cheats::CheatDatabaseApplySummary summary = Cheats::applyCheatDatabaseEntries(engine, cheats);
  if (summary.rejected > 0)
    std::printf("Cheat database rejected %d cheats: %s\n", int(summary.rejected),
                summary.firstRejection.c_str());
  if (summary.skipped > 0)
    std::printf("Cheat database skipped %d repeated names or overlapping cheats\n", int(summary.skipped));
  if (summary.loaded > 0) {
    char notice[160];
    std::snprintf(notice, sizeof notice, UI::tr("Loaded %d database cheats"), int(summary.loaded));
    std::printf("%s\n", notice);
    app.session.pendingLoadNotice = std::string(notice);
  }
}
