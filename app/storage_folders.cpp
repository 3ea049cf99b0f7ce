// The storage-folder Actions and the folder dialog's hand-over.
#include "app/storage_folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "app/dialog_launcher.h"
#include "app/movie_actions.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/session_record.h"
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

// If set, this runs in deleteAutosaves after a successful scan and before the first removal, so
// whatever it does to the listed files is already in effect when the removal loop reaches them.
std::function<void(const std::vector<fs::path>&)> afterAutosaveScan;

// Only stores the answer; pollStorageFolderPicker later takes it out under the same mutex and does
// the status, settings and console work. That keeps the dialog callback, which SDL may run on
// another thread, away from the UI. With all three arguments empty the answer means the dialog was
// cancelled.
void State::complete(std::optional<std::string> chosenFolder, std::optional<std::string> errorText,
                     std::optional<std::string> refusalText) {
  std::lock_guard<std::mutex> lock(mutex);
  // The first answer to an open request wins. An answer with no request pending, or a second one
  // before the poll has collected the first, is dropped.
  if (!pending || completed) return;
  chosen = std::move(chosenFolder);
  error = std::move(errorText);
  refusal = std::move(refusalText);
  // pending stays true here, so requestFolder keeps refusing new dialogs until the poll has
  // collected this answer.
  completed = true;
}

}  // namespace StorageFolderPicker

// Returns the text for the first folder that fails, or an empty string when none does. Nothing is
// created: a folder that does not exist yet is judged by its nearest existing ancestor.
std::string unwritableFolderReport(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    fs::path probe = folder;
    std::error_code ec;
    // Climbs to the first path that exists. For /data/games/saves with only /data present, the
    // probe goes from saves to games and stops at /data. The root has no relative part, which ends
    // the climb there.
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

// The configuration folder is tested first, so its problem hides those of the other three. The
// report goes to the console even when ui is null.
void reportUnwritableFolders(const StoragePaths::Resolved& storage, AppUI* ui) {
  const std::string report =
      unwritableFolderReport({getConfigDir(), storage.saves, storage.sram, storage.movies});
  if (report.empty()) return;
  std::printf("%s\n", report.c_str());
  if (ui) ui->setStatus(UI::trMessage(report), 8.0f);
}

namespace {

using StorageFolderPicker::State;

// A target outside the five named ones means the root folder. dirtyField, storagePathForTarget and
// the range test in storageChangeAllowed follow the same rule, so a new target has to be added to
// all four. The pointer refers into s and is valid only as long as s is.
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

// Must pick the flag of the same folder that storageField picks, since pollStorageFolderPicker
// sets both for one change.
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

void saveThrough(const StorageScene& s, const AppConfig& config) {
  // Throwing here stops the caller before it refreshes lists or reports a change that was never
  // written.
  if (!s.settings.write) throw std::logic_error("settings-save function not installed");
  s.settings.write(config);
}

// The refusals of Action 91 (and of its dialog's answer): true when the
// change may go ahead.
bool storageChangeAllowed(const StorageScene& s, int target) {
  // The comparison relies on the five specific targets having consecutive values from
  // StorageSaveStates to StoragePatches, with the root outside that range.
  const bool root = target < AppUI::StorageSaveStates || target > AppUI::StoragePatches;
  // A root change is treated as touching the movie folder too, so a running recording blocks both.
  if (s.movies.recorder.recording && (root || target == AppUI::StorageMovies)) {
    showStatus(s.ui, root ? "Stop movie recording before changing game data storage."
                          : "Stop movie recording before changing movie storage.");
    return false;
  }
  // With a ROM loaded, the root, cheat and SRAM folders are locked, while save states and patches
  // may still be moved, and movies too when nothing is recording.
  if (s.session.romLoaded && (root || target == AppUI::StorageCheats || target == AppUI::StorageSram)) {
    showStatus(s.ui, root ? "Close the ROM before changing game data storage."
                     : target == AppUI::StorageCheats
                         ? "Close the ROM before changing cheat storage."
                         : "Close the ROM before changing SRAM / EEPROM storage.");
    return false;
  }
  return true;
}

// Folder request of Actions 91, 97, 100 and 102.
void requestFolder(const StorageScene& s, int kind, int target) {
  // Created on the first request and reused for later ones, so one record serves every kind of
  // folder and only one dialog can be open at a time.
  if (!s.picker) s.picker = std::make_shared<State>();
  State& state = *s.picker;
  {
    // The lock covers only this block. It has to be released before the dialog is shown, because
    // an answer given during that call would lock the same mutex in complete() and deadlock.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pending) {
      showStatus(s.ui, kind == StorageFolderPicker::StorageTarget ? "Storage folder dialog already active"
                                                                  : "Folder dialog already active");
      return;
    }
    // Set before the dialog opens, since complete() discards an answer that finds no request
    // pending. The resets below keep an earlier answer from mixing with the new one.
    state.pending = true;
    state.completed = false;
    state.kind = kind;
    state.target = kind == StorageFolderPicker::StorageTarget ? target : 0;
    state.chosen.reset();
    state.error.reset();
    state.refusal.reset();
  }
  // The folder the dialog starts in. An empty one is passed on as null rather than as an empty
  // path.
  std::string location;
  switch (kind) {
    case StorageFolderPicker::StorageTarget: location = storagePathForTarget(s.storage, target); break;
    case StorageFolderPicker::MarsBios:
      location = resolveMarsBiosDirectory(s.vars.mars_bios_dir).string();
      break;
    case StorageFolderPicker::CheatDatabase: location = s.vars.cheat_database_dir; break;
    default: location = resolveCartridgeHardwareDirectory(s.vars.cartridge_hardware_dir).string(); break;
  }
  // The callback owns one more reference, so a late answer never finds
  // the record gone.
  auto* holder = new std::shared_ptr<State>(s.picker);
  // handleStorageFolderDialogResult deletes holder, so it must run exactly once per request.
  // Without a call the reference leaks and pending stays set, which refuses every later request; a
  // second call would delete holder twice.
  s.launcher.showOpenFolder(handleStorageFolderDialogResult, holder, s.window,
                            location.empty() ? nullptr : location.c_str(), false);
}

void openFolderOnDesktop(const StorageScene& s, const fs::path& folder) {
  if (!openUrl(s.urlOpener, fileUrlForDirectory(folder)))
    showStatus(s.ui, std::string(UI::tr("Could not open folder: ")) + SDL_GetError());
}

void openStorageFolder(const StorageScene& s, int target) {
  const fs::path folder = storagePathForTarget(s.storage, target);
  std::error_code ec;
  // A path that is missing, is a file or cannot be examined ends here with the notice; this action
  // does not create the folder.
  if (!fs::is_directory(folder, ec)) {
    showStatus(s.ui, "Game data folder will be created when used");
    return;
  }
  openFolderOnDesktop(s, folder);
}

// Resets all locations at once, so it is refused under the same two conditions as a root change,
// but with its own texts.
void resetStorageLocations(const StorageScene& s) {
  if (s.movies.recorder.recording) {
    showStatus(s.ui, "Stop movie recording before changing movie storage");
    return;
  }
  if (s.session.romLoaded) {
    showStatus(s.ui, "Change game data storage before loading a ROM");
    return;
  }
  // Starting from a snapshot of the current settings means that only the storage part changes in
  // what is written.
  AppConfig config = snapshotSettings(s.settings.sources);
  config.storage = StoragePaths::Settings{};
  // All six folders are marked, including those that already had their default.
  s.storageDirty = {true, true, true, true, true, true};
  // Comes before the two refreshes because saving is what switches the live folders; refreshed
  // earlier, the lists would still show the old ones.
  saveThrough(s, config);
  refreshSaveSlotInfo(s.console, s.ui, s.slotCards, s.session);
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  showStatus(s.ui, "Game data locations reset");
}

void deleteAutosaves(const StorageScene& s) {
  const SaveStateFiles::AutosaveScan scan = SaveStateFiles::scanAutosaves(s.storage.saves);
  // A scan error ends the action before anything is removed.
  if (scan.error) {
    showStatus(s.ui, "Could not scan autosaves");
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
  refreshSaveSlotInfo(s.console, s.ui, s.slotCards, s.session);
  s.ui.invalidateSaveStateMedia();
  // With three files found and one that could not be removed, the English text is "Deleted 2
  // autosaves; 1 could not be removed".
  std::string text = std::string(UI::tr("Deleted ")) + std::to_string(deleted) + UI::tr(" autosaves");
  if (failed > 0) text += "; " + std::to_string(failed) + UI::tr(" could not be removed");
  showStatus(s.ui, text);
}

// The setting, the console and the page's copy must change together. Each gets the text as given;
// requestFolder resolves it when it needs a real folder. No status is shown here, so the poll adds
// one for a picked folder.
void setMarsBiosFolder(const StorageScene& s, const std::string& text) {
  s.vars.mars_bios_dir = text;
  s.console.setMarsBiosDirectory(text);
  s.ui.pathCopies.marsBiosDir = text;
}

void setCartridgeHardwareFolder(const StorageScene& s, const std::string& text) {
  s.vars.cartridge_hardware_dir = text;
  const fs::path folder = resolveCartridgeHardwareDirectory(text);
  // The result is not checked here, so the new setting is kept either way;
  // OpenCartridgeHardwareFolder is where a failure is reported.
  ensureCartridgeHardwareDirectoryReadme(folder);
  s.console.setCartridgeHardwareDirectory(text);
  s.ui.pathCopies.cartridgeHardwareDir = text;
  showStatus(s.ui, "Cartridge hardware directory updated");
}

void setCheatDatabaseFolder(const StorageScene& s, const std::string& text) {
  s.vars.cheat_database_dir = text;
  s.ui.pathCopies.cheatDatabaseDir = text;
}

// A picked folder handled as the Action the page would push, persisted the
// same way.
void dispatchFolderAction(const ActionDispatch& dispatch, int type, const std::string& folder) {
  AppUI::Action action;
  action.type = type;
  action.text = folder;
  dispatch(action);
}

}  // namespace

// Gives the folders in use now, whereas storageField addresses the configured values.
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
  // If the absolute path cannot be determined, the folder is used as given.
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
  // An absolute path brings its own third slash. One without a leading slash gets it here, so that
  // its first component is not read as a host name.
  return (!encoded.empty() && encoded[0] != '/' ? "file:///" : "file://") + encoded;
}

void SDLCALL handleStorageFolderDialogResult(void* userdata, const char* const* filelist, int) {
  // Takes over the reference that requestFolder allocated and frees it on every way out.
  std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(userdata));
  const std::shared_ptr<State> state = *holder;
  DialogAnswer answer = readDialogAnswer(filelist, DialogChoice::Folder);
  // Failed and Refused stay apart because the poll puts a label before an error but shows a
  // refusal as it stands.
  switch (answer.kind) {
    case DialogAnswer::Failed: state->complete(std::nullopt, std::move(answer.error)); break;
    case DialogAnswer::Cancelled: state->complete(std::nullopt, std::nullopt); break;
    case DialogAnswer::Chosen: state->complete(std::move(answer.path), std::nullopt); break;
    case DialogAnswer::Refused: state->complete(std::nullopt, std::nullopt, std::move(answer.error)); break;
  }
}

void pollStorageFolderPicker(const StorageScene& s, const ActionDispatch& dispatch) {
  if (!s.picker) return;
  int kind = 0, target = 0;
  std::optional<std::string> chosen, error, refusal;
  {
    State& state = *s.picker;
    std::lock_guard<std::mutex> lock(state.mutex);
    // False both when no request is open and while the dialog is still waiting for the user.
    if (!state.completed) return;
    kind = state.kind;
    target = state.target;
    // The answer is moved to locals and the record freed for the next request before anything is
    // acted on, so the work below runs without the lock and may itself open another dialog.
    chosen = std::move(state.chosen);
    error = std::move(state.error);
    refusal = std::move(state.refusal);
    // A moved-from optional still counts as holding a value, so it has to be reset explicitly.
    state.chosen.reset();
    state.error.reset();
    state.refusal.reset();
    state.pending = state.completed = false;
    state.kind = StorageFolderPicker::None;
  }
  if (error) {
    static const char* const kLabels[] = {"Storage", "Storage", "32X BIOS", "Cartridge hardware",
                                          "Cheat database"};
    // The range test keeps the index inside the table. Kind 2 gives "32X BIOS folder dialog
    // failed: " followed by the error.
    const char* label = kind >= 1 && kind <= 4 ? kLabels[kind] : "Storage";
    showStatus(s.ui, std::string(UI::tr(label)) + UI::tr(" folder dialog failed: ") + *error);
    return;
  }
  if (refusal) {
    showStatus(s.ui, *refusal);
    return;
  }
  if (!chosen) return;  // cancelled
  switch (kind) {
    case StorageFolderPicker::MarsBios:
      dispatchFolderAction(dispatch, A::Set32XBiosFolder, *chosen);
      showStatus(s.ui, "32X BIOS directory updated");
      return;
    case StorageFolderPicker::CartridgeHardware:
      dispatchFolderAction(dispatch, A::SetCartridgeHardwareFolder, *chosen);
      // No status is added here because setCartridgeHardwareFolder shows its own.
      return;
    case StorageFolderPicker::CheatDatabase:
      dispatchFolderAction(dispatch, A::SetCheatDatabaseFolder, *chosen);
      return;
    case StorageFolderPicker::StorageTarget: break;
    default: return;
  }
  // Checked again although it was checked before the dialog opened: a ROM may have been loaded or
  // a recording started meanwhile. The picked folder is then dropped.
  if (!storageChangeAllowed(s, target)) return;
  // Taken now rather than when the dialog opened, so settings changed in the meantime are not
  // overwritten.
  AppConfig config = snapshotSettings(s.settings.sources);
  *storageField(config.storage, target) = *chosen;
  *dirtyField(s.storageDirty, target) = true;
  // The save function also makes these the live folders, so a later save
  // of any other setting keeps them and the next file lands there.
  saveThrough(s, config);
  // Only the lists whose folder moved are reread, after the save; a root change rereads both.
  if (target == AppUI::StorageRoot || target == AppUI::StorageSaveStates)
    refreshSaveSlotInfo(s.console, s.ui, s.slotCards, s.session);
  if (target == AppUI::StorageRoot || target == AppUI::StorageMovies)
    refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  showStatus(s.ui, "Game data location updated");
}

void storageFolderAction(const StorageScene& s, const AppUI::Action& action) {
  switch (action.type) {
    case A::ChooseStorageFolder:
      // Refusing here spares the user from picking a folder that could not be accepted.
      if (storageChangeAllowed(s, action.storageTarget))
        requestFolder(s, StorageFolderPicker::StorageTarget, action.storageTarget);
      break;
    case A::OpenStorageFolder: openStorageFolder(s, action.storageTarget); break;
    case A::ResetStorageLocations: resetStorageLocations(s); break;
    case A::DeleteAutosaves: deleteAutosaves(s); break;
    case A::SetAttach32XOnCdBoot:
      // Four copies hold this flag: the stored setting, the effective one, the console's and the
      // page's. Leaving one out would let them disagree.
      s.vars.mars_attach_for_mcd = action.flag;
      s.effective.mars_attach_for_mcd = action.flag;
      s.console.marsAttachForMcd = action.flag;
      s.ui.systemCopies.marsAttachForMcd = action.flag;
      showStatus(s.ui, action.flag ? "32X will attach on the next CD boot"
                                   : "32X will stay detached on future CD boots");
      break;
    case A::Set32XBiosFolder: setMarsBiosFolder(s, action.text); break;
    case A::Browse32XBiosFolder: requestFolder(s, StorageFolderPicker::MarsBios, 0); break;
    case A::SetCheatDatabaseEnabled:
      s.vars.cheat_database = action.flag;
      s.ui.pathCopies.cheatDatabaseEnabled = action.flag;
      break;
    case A::SetCheatDatabaseFolder: setCheatDatabaseFolder(s, action.text); break;
    case A::BrowseCheatDatabaseFolder: requestFolder(s, StorageFolderPicker::CheatDatabase, 0); break;
    case A::SetCartridgeHardwareFolder: setCartridgeHardwareFolder(s, action.text); break;
    case A::BrowseCartridgeHardwareFolder: requestFolder(s, StorageFolderPicker::CartridgeHardware, 0); break;
    case A::OpenCartridgeHardwareFolder: {
      const fs::path folder = resolveCartridgeHardwareDirectory(s.vars.cartridge_hardware_dir);
      // Unlike OpenStorageFolder, this prepares the folder and its readme first and opens it only
      // if that succeeded.
      if (!ensureCartridgeHardwareDirectoryReadme(folder)) {
        showStatus(s.ui, "Could not create cartridge hardware folder");
        break;
      }
      openFolderOnDesktop(s, folder);
      break;
    }
    default: break;
  }
}
