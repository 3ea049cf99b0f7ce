#pragma once
// The storage-folder Actions (91-103): choosing the game-data folders and
// the 32X BIOS, cartridge-hardware and cheat-database folders through the
// native folder dialog, opening folders on the desktop, resetting them and
// deleting the Auto states. The dialog may answer on any thread: its
// callback only fills the shared picker record, and the main loop's
// pollStorageFolderPicker does the work on the main thread.
#include <SDL3/SDL.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "config/storage_paths.h"
#include "ui/app_ui.h"

class Genesis;
struct MovieRecord;
struct NativeDialogLauncher;
struct SessionRecord;
struct SlotCards;

namespace StorageFolderPicker {

// Which folder a request is for.
enum Kind : int { None = 0, StorageTarget = 1, MarsBios = 2, CartridgeHardware = 3, CheatDatabase = 4 };

// idle -> pending (request) -> completed (callback) -> idle (pick-up). One
// folder dialog at a time, whatever its kind.
struct State {
  std::mutex mutex;
  bool pending = false;
  bool completed = false;
  int kind = None;
  int target = 0;  // AppUI::StoragePathTarget for kind 1
  std::optional<std::string> chosen;
  std::optional<std::string> error;
  std::optional<std::string> refusal;  // the status saying why an answer was not taken
  // The answer of the pending request; a late or second one is dropped.
  void complete(std::optional<std::string> chosenFolder, std::optional<std::string> errorText,
                std::optional<std::string> refusalText = std::nullopt);
};

// Test seam: runs between the autosave scan and the removals of Action 94.
extern std::function<void(const std::vector<std::filesystem::path>&)> afterAutosaveScan;

}  // namespace StorageFolderPicker

using StorageFolderPickerState = StorageFolderPicker::State;

// What the storage-folder Actions work on: the resolved folders and which
// of them the user set, the live and start-up settings with their write,
// the console and the interface, the session and the movies (the refusals
// and the cards), the picker record with the dialog that fills it, and the
// desktop's URL opener.
struct StorageScene {
  const StoragePaths::Resolved& storage;
  app_cli::StoragePathDirtyFields& storageDirty;
  AppConfig& vars;
  AppConfig& effective;
  SettingsSave settings;
  Genesis& console;
  AppUI& ui;
  const SessionRecord& session;
  SlotCards& slotCards;
  const MovieRecord& movies;
  std::shared_ptr<StorageFolderPickerState>& picker;
  NativeDialogLauncher& launcher;
  SDL_Window* window;
  const UrlOpener& urlOpener;
};
// The main loop's pick-up, once per pass: a completed request is taken out
// (the record idle again) and applied; a picked 32X BIOS, cartridge-hardware
// or cheat-database folder goes to `dispatch` as the Action its page pushes.
void pollStorageFolderPicker(const StorageScene& scene, const ActionDispatch& dispatch);

// The resolved folder of a storage target (the root for 0 and anything
// outside 1..5).
std::string storagePathForTarget(const StoragePaths::Resolved& storage, int target);
// file:// URL of a folder made absolute: space, '#', '%' and '?' encoded
// in upper-case hex, every other byte as it is.
std::string fileUrlForDirectory(const std::filesystem::path& folder);
// SDL's folder-dialog callback; `userdata` is a heap std::shared_ptr<State>
// it deletes.
void SDLCALL handleStorageFolderDialogResult(void* userdata, const char* const* filelist, int filter);

// The first of `folders` that this user cannot write into, as "Cannot write
// to <folder>: <reason>"; empty when every one can be written. A folder not
// made yet is judged by the nearest one above it that exists (nothing is
// created here).
std::string unwritableFolderReport(const std::vector<std::filesystem::path>& folders);
// Start-up's single word about it: standard output and the toast (`ui` is
// null without an interface).
void reportUnwritableFolders(const StoragePaths::Resolved& storage, AppUI* ui);
// Actions 91-103.
void storageFolderAction(const StorageScene& scene, const AppUI::Action& action);
