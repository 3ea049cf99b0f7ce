// The storage-folder Actions and the folder dialog's hand-over.
#include "app/storage_folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "app/desktop_app.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/mars_boot_roms.h"
#include "state/formats/save_state_files.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using A = AppUI::ActionType;

namespace StorageFolderPicker {

std::function<void(const std::vector<fs::path>&)> afterAutosaveScan;

void State::complete(std::optional<std::string> chosenFolder, std::optional<std::string> errorText) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!pending || completed) return;
  chosen = std::move(chosenFolder);
  error = std::move(errorText);
  completed = true;
}

}  // namespace StorageFolderPicker

std::string unwritableFolderReport(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    fs::path probe = folder;
    std::error_code ec;
    while (!fs::exists(probe, ec) && probe.has_relative_path() && probe != probe.parent_path())
      probe = probe.parent_path();
    // A file in the way first: access() would call it "Permission denied"
    // (it has no search bit).
    if (fs::exists(probe, ec) && !fs::is_directory(probe, ec))
      return "Cannot write to " + folder.string() + ": " + probe.string() + " is not a folder";
    // access() answers for this user, and says EROFS for a read-only mount
    // even to root.
    if (::access(probe.c_str(), W_OK | X_OK) != 0)
      return "Cannot write to " + folder.string() + ": " + std::strerror(errno);
  }
  return {};
}

void reportUnwritableFolders(DesktopApp& app) {
  const std::string report =
      unwritableFolderReport({getConfigDir(), app.storage.saves, app.storage.sram, app.storage.movies});
  if (report.empty()) return;
  std::printf("%s\n", report.c_str());
  if (app.ui) app.ui->setStatus(app.translateStatusText(report), 8.0f);
}

namespace {

using StorageFolderPicker::State;

std::string* storageField(StoragePaths::Settings& s, int target) {
  switch (target) {
    case AppUI::StorageSaveStates: return &s.save_states;
    case AppUI::StorageSram: return &s.sram;
    case AppUI::StorageMovies: return &s.movies;
    case AppUI::StorageCheats: return &s.cheats;
    case AppUI::StoragePatches: return &s.patches;
    default: return &s.root;
  }
}

bool* dirtyField(app_cli::StoragePathDirtyFields& d, int target) {
  switch (target) {
    case AppUI::StorageSaveStates: return &d.save_states;
    case AppUI::StorageSram: return &d.sram;
    case AppUI::StorageMovies: return &d.movies;
    case AppUI::StorageCheats: return &d.cheats;
    case AppUI::StoragePatches: return &d.patches;
    default: return &d.root;
  }
}

void saveThrough(DesktopApp& app, const AppConfig& config) {
  if (!app.saveSettings) throw std::logic_error("settings-save function not installed");
  app.saveSettings(config);
}

// The refusals of Action 91 (and of its dialog's answer): true when the
// change may go ahead.
bool storageChangeAllowed(DesktopApp& app, int target) {
  const bool root = target < AppUI::StorageSaveStates || target > AppUI::StoragePatches;
  if (app.movies.recorder.recording && (root || target == AppUI::StorageMovies)) {
    app.showStatus(root ? "Stop movie recording before changing game data storage."
                        : "Stop movie recording before changing movie storage.");
    return false;
  }
  if (app.session.romLoaded && (root || target == AppUI::StorageCheats || target == AppUI::StorageSram)) {
    app.showStatus(root                             ? "Close the ROM before changing game data storage."
                   : target == AppUI::StorageCheats ? "Close the ROM before changing cheat storage."
                                                    : "Close the ROM before changing SRAM / EEPROM storage.");
    return false;
  }
  return true;
}

// Folder request of Actions 91, 97, 100 and 102.
void requestFolder(DesktopApp& app, int kind, int target) {
  if (!app.storageFolderPicker) app.storageFolderPicker = std::make_shared<State>();
  State& state = *app.storageFolderPicker;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pending) {
      app.showStatus(kind == StorageFolderPicker::StorageTarget ? "Storage folder dialog already active"
                                                                : "Folder dialog already active");
      return;
    }
    state.pending = true;
    state.completed = false;
    state.kind = kind;
    state.target = kind == StorageFolderPicker::StorageTarget ? target : 0;
    state.chosen.reset();
    state.error.reset();
  }
  std::string location;
  switch (kind) {
    case StorageFolderPicker::StorageTarget: location = storagePathForTarget(app.storage, target); break;
    case StorageFolderPicker::MarsBios:
      location = resolveMarsBiosDirectory(app.vars.mars_bios_dir).string();
      break;
    case StorageFolderPicker::CheatDatabase: location = app.vars.cheat_database_dir; break;
    default: location = resolveCartridgeHardwareDirectory(app.vars.cartridge_hardware_dir).string(); break;
  }
  // The callback owns one more reference, so a late answer never finds
  // the record gone.
  auto* holder = new std::shared_ptr<State>(app.storageFolderPicker);
  app.dialogLauncher.showOpenFolder(handleStorageFolderDialogResult, holder, app.display.window,
                                    location.empty() ? nullptr : location.c_str(), false);
}

void openFolderOnDesktop(DesktopApp& app, const fs::path& folder) {
  if (!openUrl(app.urlOpener, fileUrlForDirectory(folder)))
    app.showStatus(std::string(UI::tr("Could not open folder: ")) + SDL_GetError());
}

void openStorageFolder(DesktopApp& app, int target) {
  const fs::path folder = storagePathForTarget(app.storage, target);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    app.showStatus("Game data folder will be created when used");
    return;
  }
  openFolderOnDesktop(app, folder);
}

void resetStorageLocations(DesktopApp& app) {
  if (app.movies.recorder.recording) {
    app.showStatus("Stop movie recording before changing movie storage");
    return;
  }
  if (app.session.romLoaded) {
    app.showStatus("Change game data storage before loading a ROM");
    return;
  }
  AppConfig config = app.snapshotSettings();
  config.storage = StoragePaths::Settings{};
  app.storageDirty = {true, true, true, true, true, true};
  saveThrough(app, config);
  refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
  app.showStatus("Game data locations reset");
}

void deleteAutosaves(DesktopApp& app) {
  const SaveStateFiles::AutosaveScan scan = SaveStateFiles::scanAutosaves(app.storage.saves);
  if (scan.error) {
    app.showStatus("Could not scan autosaves");
    return;
  }
  if (StorageFolderPicker::afterAutosaveScan) StorageFolderPicker::afterAutosaveScan(scan.files);
  int deleted = 0, failed = 0;
  for (const fs::path& file : scan.files) {
    std::error_code ec;
    // A file already gone counts as not removed.
    if (fs::remove(file, ec) && !ec)
      ++deleted;
    else
      ++failed;
  }
  refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
  app.ui->invalidateSaveStateMedia();
  std::string text = std::string(UI::tr("Deleted ")) + std::to_string(deleted) + UI::tr(" autosaves");
  if (failed > 0) text += "; " + std::to_string(failed) + UI::tr(" could not be removed");
  app.showStatus(text);
}

void setMarsBiosFolder(DesktopApp& app, const std::string& text) {
  app.vars.mars_bios_dir = text;
  app.console->setMarsBiosDirectory(text);
  app.ui->marsBiosDir = text;
}

void setCartridgeHardwareFolder(DesktopApp& app, const std::string& text) {
  app.vars.cartridge_hardware_dir = text;
  const fs::path folder = resolveCartridgeHardwareDirectory(text);
  ensureCartridgeHardwareDirectoryReadme(folder);
  app.console->setCartridgeHardwareDirectory(text);
  app.ui->cartridgeHardwareDir = text;
  app.showStatus("Cartridge hardware directory updated");
}

void setCheatDatabaseFolder(DesktopApp& app, const std::string& text) {
  app.vars.cheat_database_dir = text;
  app.ui->cheatDatabaseDir = text;
}

// A picked folder handled as the Action the page would push, persisted the
// same way.
void dispatchFolderAction(DesktopApp& app, int type, const std::string& folder) {
  AppUI::Action action;
  action.type = type;
  action.text = folder;
  handleAppAction(app, action);
}

}  // namespace

std::string storagePathForTarget(const StoragePaths::Resolved& r, int target) {
  switch (target) {
    case AppUI::StorageSaveStates: return r.saves.string();
    case AppUI::StorageSram: return r.sram.string();
    case AppUI::StorageMovies: return r.movies.string();
    case AppUI::StorageCheats: return r.cheats.string();
    case AppUI::StoragePatches: return r.patches.string();
    default: return r.root.string();
  }
}

std::string fileUrlForDirectory(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (ec) path = folder;
  const std::string text = path.string();
  std::string encoded;
  encoded.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case ' ': encoded += "%20"; break;
      case '#': encoded += "%23"; break;
      case '%': encoded += "%25"; break;
      case '?': encoded += "%3F"; break;
      default: encoded += c; break;
    }
  }
  return (!encoded.empty() && encoded[0] != '/' ? "file:///" : "file://") + encoded;
}

void SDLCALL handleStorageFolderDialogResult(void* userdata, const char* const* filelist, int) {
  std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(userdata));
  const std::shared_ptr<State> state = *holder;
  if (!filelist)
    state->complete(std::nullopt, std::string(SDL_GetError()));
  else if (filelist[0])
    state->complete(std::string(filelist[0]), std::nullopt);
  else
    state->complete(std::nullopt, std::nullopt);
}

void pollStorageFolderPicker(DesktopApp& app) {
  if (!app.storageFolderPicker) return;
  int kind = 0, target = 0;
  std::optional<std::string> chosen, error;
  {
    State& state = *app.storageFolderPicker;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.completed) return;
    kind = state.kind;
    target = state.target;
    chosen = std::move(state.chosen);
    error = std::move(state.error);
    state.chosen.reset();
    state.error.reset();
    state.pending = state.completed = false;
    state.kind = StorageFolderPicker::None;
  }
  if (error) {
    static const char* const kLabels[] = {"Storage", "Storage", "32X BIOS", "Cartridge hardware",
                                          "Cheat database"};
    const char* label = kind >= 1 && kind <= 4 ? kLabels[kind] : "Storage";
    app.showStatus(std::string(UI::tr(label)) + UI::tr(" folder dialog failed: ") + *error);
    return;
  }
  if (!chosen) return;  // cancelled
  switch (kind) {
    case StorageFolderPicker::MarsBios:
      dispatchFolderAction(app, A::Set32XBiosFolder, *chosen);
      app.showStatus("32X BIOS directory updated");
      return;
    case StorageFolderPicker::CartridgeHardware:
      dispatchFolderAction(app, A::SetCartridgeHardwareFolder, *chosen);
      return;
    case StorageFolderPicker::CheatDatabase:
      dispatchFolderAction(app, A::SetCheatDatabaseFolder, *chosen);
      return;
    case StorageFolderPicker::StorageTarget: break;
    default: return;
  }
  if (!storageChangeAllowed(app, target)) return;
  AppConfig config = app.snapshotSettings();
  *storageField(config.storage, target) = *chosen;
  *dirtyField(app.storageDirty, target) = true;
  // The save function also makes these the live folders, so a later save
  // of any other setting keeps them and the next file lands there.
  saveThrough(app, config);
  if (target == AppUI::StorageRoot || target == AppUI::StorageSaveStates)
    refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
  if (target == AppUI::StorageRoot || target == AppUI::StorageMovies)
    refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
  app.showStatus("Game data location updated");
}

void storageFolderAction(DesktopApp& app, const AppUI::Action& action) {
  switch (action.type) {
    case A::ChooseStorageFolder:
      if (storageChangeAllowed(app, action.storageTarget))
        requestFolder(app, StorageFolderPicker::StorageTarget, action.storageTarget);
      break;
    case A::OpenStorageFolder: openStorageFolder(app, action.storageTarget); break;
    case A::ResetStorageLocations: resetStorageLocations(app); break;
    case A::DeleteAutosaves: deleteAutosaves(app); break;
    case A::SetAttach32XOnCdBoot:
      app.vars.mars_attach_for_mcd = action.flag;
      app.effective.mars_attach_for_mcd = action.flag;
      app.console->marsAttachForMcd = action.flag;
      app.ui->marsAttachForMcd = action.flag;
      app.showStatus(action.flag ? "32X will attach on the next CD boot"
                                 : "32X will stay detached on future CD boots");
      break;
    case A::Set32XBiosFolder: setMarsBiosFolder(app, action.text); break;
    case A::Browse32XBiosFolder: requestFolder(app, StorageFolderPicker::MarsBios, 0); break;
    case A::SetCheatDatabaseEnabled:
      app.vars.cheat_database = action.flag;
      app.ui->cheatDatabaseEnabled = action.flag;
      break;
    case A::SetCheatDatabaseFolder: setCheatDatabaseFolder(app, action.text); break;
    case A::BrowseCheatDatabaseFolder: requestFolder(app, StorageFolderPicker::CheatDatabase, 0); break;
    case A::SetCartridgeHardwareFolder: setCartridgeHardwareFolder(app, action.text); break;
    case A::BrowseCartridgeHardwareFolder:
      requestFolder(app, StorageFolderPicker::CartridgeHardware, 0);
      break;
    case A::OpenCartridgeHardwareFolder: {
      const fs::path folder = resolveCartridgeHardwareDirectory(app.vars.cartridge_hardware_dir);
      if (!ensureCartridgeHardwareDirectoryReadme(folder)) {
        app.showStatus("Could not create cartridge hardware folder");
        break;
      }
      openFolderOnDesktop(app, folder);
      break;
    }
    default: break;
  }
}
