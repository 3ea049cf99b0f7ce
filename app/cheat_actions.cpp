// Cheats from the interface: Actions 21-27 on the running console's cheat
// engine, the Cheats page's copy of the list, and the cheats a newly loaded
// medium brings (its own file, else the database's). Only Action 27 writes a
// file.
#include <cstdio>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/session_record.h"
#include "config/app_config.h"
#include "machine/genesis.h"
#include "media/mars_boot_roms.h"
#include "state/cheat_database.h"
#include "state/cheat_engine.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

using A = AppUI::ActionType;

namespace {

// Engine texts too go through the table; one without a row shows as it is.
void showTranslated(AppUI& ui, const std::string& text) {
  showStatus(ui, UI::tr(text.c_str()));
}

// The engine judges the code and explains a refusal through error. A nameless cheat is numbered by
// the list's length, so with three cheats present it becomes number 4. The page's copy is
// refreshed on both outcomes.
void addCheat(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  std::string error;
  // A cheat without a name gets one in the player's language.
  const std::string name =
      action.text2.empty() ? UI::tr("Cheat ") + std::to_string(engine.cheats.size() + 1) : action.text2;
  if (engine.addRawCheat(action.text, name, &error))
    showTranslated(ui, "Cheat added");
  else
    showTranslated(ui, error.empty() ? std::string("Invalid cheat") : error);
  refreshCheatList(console, ui);
}

void setCheatsEnabled(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, bool on) {
  // Patches are put in or taken out on a real change alone; asking for the state already set just
  // refreshes the list and repeats the message.
  if (on != engine.enabled) {
    engine.enabled = on;
    if (on)
      engine.syncRomPatches();
    else
      engine.restoreAllRomPatches();
  }
  refreshCheatList(console, ui);
  showTranslated(ui, on ? "Cheats enabled" : "Cheats disabled");
}

void toggleCheat(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, int32_t index) {
  // The sign is tested before the cast, since -1 as size_t would be a huge index.
  if (index < 0 || size_t(index) >= engine.cheats.size()) {
    showTranslated(ui, "Cheat not found");
  } else {
    Cheats::CheatEntry& cheat = engine.cheats[size_t(index)];
    cheat.enabled = !cheat.enabled;
    // Out and back in: a patch switched off gets its ROM word back.
    engine.restoreAllRomPatches();
    engine.syncRomPatches();
    showTranslated(ui, "Cheat toggled");
  }
  refreshCheatList(console, ui);
}

// The sign is checked here and the upper bound is left to the engine, whose false result gives the
// same message.
void removeCheat(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, int32_t index) {
  if (index < 0 || !engine.removeCheat(size_t(index)))
    showTranslated(ui, "Cheat not found");
  else
    showTranslated(ui, "Cheat removed");
  refreshCheatList(console, ui);
}

void loadCheatFile(Genesis& console, AppUI& ui) {
  std::string error;
  size_t count = 0;
  // A failed load shows the engine's reason, or a general text when it gave none, and leaves the
  // page's list as it was.
  if (!console.loadCheatsFromFile(&error, &count)) {
    showTranslated(ui, error.empty() ? std::string("Failed to load cheats") : error);
    return;
  }
  refreshCheatList(console, ui);
  showStatus(ui, std::string(UI::tr("Loaded ")) + std::to_string(count) + UI::tr(" cheat(s)"));
}

void saveCheatFile(Genesis& console, AppUI& ui) {
  std::string error;
  if (console.saveCheatsToFile(&error))
    showTranslated(ui, "Saved cheats");
  else
    showTranslated(ui, error.empty() ? std::string("Failed to save cheats") : error);
}

// The order matters: a console without a cartridge is taken as Mega-CD before the 32X test, which
// needs the cartridge's ROM. A cartridge that test does not recognise counts as Mega Drive.
Cheats::CheatDatabaseSystem databaseSystem(const Genesis& console, const std::string& path) {
  if (!console.hasCartridgeRom()) return Cheats::CheatDatabaseSystem::MegaCd;
  if (detectMarsCartridge(console.cartridgeRom(), path, console.romPath))
    return Cheats::CheatDatabaseSystem::ThirtyTwoX;
  return Cheats::CheatDatabaseSystem::MegaDrive;
}

}  // namespace

// Loading and saving the cheat file are handled first because they have their own messages for a
// missing ROM. The other Actions share requireLoadedRom, which reports the refusal itself.
void cheatAction(Genesis& console, AppUI& ui, const SessionRecord& session, const AppUI::Action& action) {
  if (action.type == A::LoadCheatFile || action.type == A::SaveCheatFile) {
    if (!session.romLoaded) {
      showTranslated(ui, action.type == A::LoadCheatFile ? "Load a ROM before loading cheats"
                                                         : "Load a ROM before saving cheats");
      return;
    }
    if (action.type == A::LoadCheatFile)
      loadCheatFile(console, ui);
    else
      saveCheatFile(console, ui);
    return;
  }
  if (!requireLoadedRom(session.romLoaded, ui, "cheats")) return;
  Cheats::CheatEngine& engine = console.cheats();
  switch (action.type) {
    case A::AddCheat: addCheat(console, ui, engine, action); break;
    case A::SetCheatsEnabled: setCheatsEnabled(console, ui, engine, action.flag); break;
    case A::ToggleCheat: toggleCheat(console, ui, engine, action.value); break;
    case A::RemoveCheat: removeCheat(console, ui, engine, action.value); break;
    case A::ClearCheats:
      engine.clearCheats();
      refreshCheatList(console, ui);
      showTranslated(ui, "Cheats cleared");
      break;
    default: break;
  }
}

// Rebuilds the page's list from the engine instead of patching it, so the two agree after each
// change. The rows hold the code, the description and the switch, in the engine's order, which
// lets a row's index serve as the Action's value.
void refreshCheatList(const Genesis& console, AppUI& ui) {
  const Cheats::CheatEngine& engine = console.cheats();
  std::vector<AppUI::CheatItem> items;
  items.reserve(engine.cheats.size());
  for (const Cheats::CheatEntry& cheat : engine.cheats)
    items.push_back({cheat.code, cheat.description, cheat.enabled});
  ui.cheats.cheatItems = std::move(items);
  ui.cheats.cheatsEnabled = engine.enabled;
}

// Clears the previous medium's cheats and RAM search, then tries the medium's own cheat file and,
// if that brought nothing, the database. The messages go into the session for the loading code to
// show, not to the status line.
void loadCheatsForRom(Genesis& console, SessionRecord& session, const AppConfig& vars,
                      const std::string& path) {
  Cheats::CheatEngine& engine = console.cheats();
  engine.clearCheats();
  engine.search.reset();
  std::string error;
  size_t count = 0;
  const bool loaded = console.loadCheatsFromFile(&error, &count);
  if (!loaded) {
    std::printf("Failed to load cheat sidecar: %s\n", error.c_str());
    // A persistent-memory warning of the same load keeps the slot.
    if (!session.persistentMemoryWarning) session.persistentMemoryWarning = error;
  }
  session.pendingLoadNotice.reset();
  // The database is asked when the cheat file was read without error but held no cheats. One cheat
  // of the player's own is enough to keep it out, and so is a failed read.
  if (!loaded || count != 0 || !vars.cheat_database || vars.cheat_database_dir.empty()) return;

  std::vector<Cheats::CheatDatabaseCheat> cheats;
  // A failure here ends the load with a notice; the engine keeps the empty list it was given
  // above.
  if (!Cheats::loadCheatDatabaseForRom(vars.cheat_database_dir, path, databaseSystem(console, path), cheats,
                                       &error)) {
    std::printf("Cheat database: %s\n", error.c_str());
    session.pendingLoadNotice = UI::tr("Cheat database folder was not found");
    return;
  }
  // Rejected and skipped entries go to the console output alone. The notice counts the cheats that
  // were really added, so with none added no notice appears.
  const Cheats::CheatDatabaseApplySummary summary = Cheats::applyCheatDatabaseEntries(engine, cheats);
  if (summary.rejected > 0)
    std::printf("Cheat database rejected %d cheats: %s\n", int(summary.rejected),
                summary.firstRejection.c_str());
  if (summary.skipped > 0)
    std::printf("Cheat database skipped %d repeated names or overlapping cheats\n", int(summary.skipped));
  if (summary.loaded > 0) {
    char notice[160];
    // The translated text is itself the format, so each translation must keep its one %d. A text
    // longer than the buffer is cut off, not overrun.
    std::snprintf(notice, sizeof notice, UI::tr("Loaded %d database cheats"), int(summary.loaded));
    std::printf("%s\n", notice);
    session.pendingLoadNotice = std::string(notice);
  }
}
