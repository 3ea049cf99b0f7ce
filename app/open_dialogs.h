#pragma once
// The native file dialogs that feed media in (Open ROM, the lock-on upper
// ROM, the disc picker) and the CD tray. SDL may answer a dialog on any
// thread, so its callback only fills a small mutex-guarded hand-over state;
// the main loop polls the states once per pass and acts on the main thread.
// Each dialog's user data is a heap holder with its own reference to the
// state (and the filter and title texts SDL reads until it answers), deleted
// by the callback.
#include <SDL3/SDL.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_launcher.h"
#include "app/session.h"
#include "ui/app_ui.h"

struct StorageScene;
class Genesis;
struct AppConfig;
struct DiscExtractionJob;
struct HostDisplay;
struct SessionRecord;

namespace LockOnUiPolicy {

// Any value other than LockOnUpper reads as Media.
enum class OpenRomIntent : int { Media = 0, LockOnUpper = 1 };

struct OpenRomDialogResult {
  OpenRomIntent intent = OpenRomIntent::Media;
  std::string context;
  AppUI::Action action;  // type 0 unless a file was chosen without error
  std::optional<std::string> error;
  std::optional<std::string> refusal;  // the status saying why an answer was not taken
};

// One Open-ROM request at a time: begin (main thread), complete (the
// dialog's callback, any thread), consume (the main loop, once per pass).
class OpenRomDialogState {
 public:
  // False, changing nothing, while a request is pending.
  bool begin(OpenRomIntent intent, std::string context);
  // Records the answer of the pending request; a late or second one is
  // ignored.
  void complete(std::optional<std::string> chosenPath, std::optional<std::string> error,
                std::optional<std::string> refusal = std::nullopt);
  // Engaged once per completed request, which it closes.
  std::optional<OpenRomDialogResult> consume();

  mutable std::mutex mutex;
  bool pending = false;
  bool completed = false;
  OpenRomIntent intent = OpenRomIntent::Media;
  std::string context;
  std::optional<std::string> chosenPath;
  std::optional<std::string> error;
  std::optional<std::string> refusal;
};

}  // namespace LockOnUiPolicy

// The disc picker of Action 11.
struct PendingSwapDiscDialog {
  std::mutex mutex;
  bool open = false;
  bool completed = false;
  std::optional<std::string> chosenPath;
  std::optional<std::string> error;
  std::optional<std::string> refusal;  // an answer not taken: the tray stays open
};

// The filter lists as (translated name, pattern) pairs.
std::vector<std::pair<std::string, std::string>> openRomDialogFilters();
std::vector<std::pair<std::string, std::string>> discPickerFilters();

// The SDL callbacks of the Open-ROM dialog (Actions 5 and 6) and the disc
// picker (Action 11).
void SDLCALL handleOpenRomDialogResult(void* userdata, const char* const* filelist, int filter);
void SDLCALL handleSwapDiscDialogResult(void* userdata, const char* const* filelist, int filter);

// Actions 5 and 6: the Open-ROM dialog (for media, or a lock-on pair's
// upper cartridge), titled "Open ROM", unless one is up already.
void openRomDialogAction(const std::shared_ptr<LockOnUiPolicy::OpenRomDialogState>& state,
                         NativeDialogLauncher& launcher, SDL_Window* window, AppUI& ui,
                         const AppUI::Action& action);
// Action 10: the Mega-CD tray opens.
void openCdTrayAction(Genesis& console, AppUI& ui);
// Action 11: the disc picker for the open tray, titled "Close CD Tray",
// unless one is up already.
void closeCdTrayAction(const Genesis& console, AppUI& ui,
                       const std::shared_ptr<PendingSwapDiscDialog>& picker, NativeDialogLauncher& launcher,
                       SDL_Window* window);

// The main loop's pick-ups, every pass before the interface: the Open-ROM
// dialog, the disc picker, then the storage-folder picker.
// A chosen file goes to `dispatch` as the Action the dialog was for.
void pollOpenRomDialog(LockOnUiPolicy::OpenRomDialogState* dialog, AppUI& ui, const ActionDispatch& dispatch);
// Where no file dialog works (neither a desktop portal nor zenity): the
// Library page at the last folder, with a sentence saying so.
void openLibraryInsteadOfDialog(AppUI& ui, const std::string& error);

// What a disc swap works on: the console whose tray closes, the interface
// (the recents, the CD flags, the cheat list, the status line), the session
// record it updates, the settings a new disc's cheats follow, the
// extraction job a disc archive parks on (null before start-up builds it),
// and the window whose title names the disc.
struct DiscSwapScene {
  Genesis& console;
  AppUI& ui;
  SessionRecord& session;
  const AppConfig& vars;
  DiscExtractionJob* extraction;
  const HostDisplay& display;
};
void pollDiscPicker(PendingSwapDiscDialog* picker, const DiscSwapScene& scene);
// Every pass: the Open-ROM dialog, the disc picker, then the storage-folder
// picker.
void pollNativeDialogs(LockOnUiPolicy::OpenRomDialogState* openRom, AppUI& ui, const ActionDispatch& dispatch,
                       PendingSwapDiscDialog* discPicker, const DiscSwapScene& discSwap,
                       const StorageScene& storage);
// A disc swap with the picked path (none: the tray closes over the old
// disc): parked on an extraction job when the disc is an archive not yet
// extracted, else carried out now.
void requestDiscSwap(const DiscSwapScene& scene, const std::optional<std::string>& path);
// Closes the tray with the disc and says what happened.
void finishDiscSwapAfterExtraction(const DiscSwapScene& scene, const std::optional<std::string>& path);
// The extraction job's completion of a parked swap.
void onDiscSwapExtracted(const DiscSwapScene& scene, const std::string& path, bool succeeded,
                         const std::string& error);
