/*
 * Opens the native ROM and disc pickers and brings their answers back to the main loop. Each
 * launch gives SDL a heap-allocated DialogHolder; the callback takes it back and leaves the answer
 * in a state guarded by a mutex. SDL may run the callback on another thread, so the interface is
 * changed only later, by the poll functions. A chosen ROM becomes an action for the dispatcher. A
 * chosen disc goes to requestDiscSwap, which may extract an archive first and otherwise ends in
 * finishDiscSwapAfterExtraction, where the tray closes.
 */
#include "app/open_dialogs.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "addons/mcd/mcd_board.h"
#include "app/desktop_app.h"
#include "app/disc_extraction.h"
#include "app/session.h"
#include "app/storage_folders.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

using LockOnUiPolicy::OpenRomIntent;

namespace {

// SDL takes extensions separated by semicolons and without dots.
constexpr const char* kRomPatterns = "bin;md;gen;smd;32x;zip;gz;7z;cue;iso;chd";
constexpr const char* kDiscPatterns = "cue;iso;zip;7z;chd";

// The callback's user data: a reference that keeps the state alive however
// long the dialog stays up, and the texts SDL reads until it answers.
template <typename State>
struct DialogHolder {
  std::shared_ptr<State> state;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<SDL_DialogFileFilter> filters;
  std::string location;
  std::string title;

  // The filters point into the strings of texts, so they are built after the list has reached its
  // final place. Adding to texts later could move the strings and leave the filters dangling; a
  // new list has to come through here.
  void setFilters(std::vector<std::pair<std::string, std::string>> list) {
    texts = std::move(list);
    filters.clear();
    for (const auto& [name, pattern] : texts) filters.push_back({name.c_str(), pattern.c_str()});
  }
};

// The interface keeps copies of these two values, so a path that may have changed the tray ends
// with this call, failed ones included.
void syncMcdFlags(const Genesis& console, AppUI& ui) {
  ui.mcdPresent = console.hasMcd();
  ui.cdTrayOpen = console.mcdTrayOpen();
}

}  // namespace

void openRomDialogAction(const std::shared_ptr<LockOnUiPolicy::OpenRomDialogState>& state,
                         NativeDialogLauncher& launcher, SDL_Window* window, AppUI& ui,
                         const AppUI::Action& action) {
  const bool lockOn = action.type == AppUI::OpenLockOnRomDialog;
  auto holder = std::make_unique<DialogHolder<LockOnUiPolicy::OpenRomDialogState>>();
  holder->setFilters(openRomDialogFilters());
  // begin claims the only slot, and consume frees it. While an earlier dialog or its unread answer
  // holds the slot, the request ends here and the unique_ptr frees the holder. For Lock-On,
  // action.text is kept as the context that consume later pairs with the chosen file.
  if (!state->begin(lockOn ? OpenRomIntent::LockOnUpper : OpenRomIntent::Media,
                    lockOn ? action.text : std::string())) {
    showStatus(ui, UI::tr(UI::Text::OpenROMDialogAlreadyActive));
    return;
  }
  holder->state = state;
  holder->location = action.text;
  holder->title = UI::tr(UI::Text::OpenROM);
  // The pointers are read into locals first: arguments may be evaluated in any order, and once
  // release() has run the holder can no longer be reached through the unique_ptr. From the call
  // on, the callback owns it and frees it.
  const SDL_DialogFileFilter* filters = holder->filters.data();
  const int count = int(holder->filters.size());
  const char* location = holder->location.empty() ? nullptr : holder->location.c_str();
  const char* title = holder->title.c_str();
  launcher.showOpenFile(handleOpenRomDialogResult, holder.release(), window, filters, count, location, false,
                        title);
}

void openCdTrayAction(Genesis& console, AppUI& ui) {
  if (!console.openMcdTray()) {
    showStatus(ui, UI::tr(UI::Text::NoCDDriveInThisSession));
  } else {
    showStatus(ui, UI::tr(UI::Text::CDTrayOpened));
  }
  syncMcdFlags(console, ui);
}

void closeCdTrayAction(const Genesis& console, AppUI& ui,
                       const std::shared_ptr<PendingSwapDiscDialog>& picker, NativeDialogLauncher& launcher,
                       SDL_Window* window) {
  if (!console.hasMcd()) {
    showStatus(ui, UI::tr(UI::Text::NoCDDriveInThisSession));
    return;
  }
  if (!console.mcdTrayOpen()) {
    showStatus(ui, UI::tr(UI::Text::CDTrayIsAlreadyClosed));
    return;
  }
  auto holder = std::make_unique<DialogHolder<PendingSwapDiscDialog>>();
  holder->setFilters(discPickerFilters());
  {
    // The lock covers only the test and the claim. It has to be gone before showOpenFile:
    // std::mutex is not recursive, and a callback run from inside that call would lock it again
    // and hang.
    std::lock_guard<std::mutex> lock(picker->mutex);
    if (picker->open) {
      showStatus(ui, UI::tr(UI::Text::DiscPickerAlreadyActive));
      return;
    }
    picker->open = true;
  }
  holder->state = picker;
  // Named after the command that asked: the chosen disc goes in as the tray
  // closes.
  holder->title = UI::tr(UI::Text::CloseCDTray);
  // Read before release() for the same reason as in openRomDialogAction.
  const SDL_DialogFileFilter* filters = holder->filters.data();
  const int count = int(holder->filters.size());
  const char* title = holder->title.c_str();
  launcher.showOpenFile(handleSwapDiscDialogResult, holder.release(), window, filters, count, nullptr, false,
                        title);
}

// ---- The Open-ROM hand-over state ----

namespace LockOnUiPolicy {

bool OpenRomDialogState::begin(OpenRomIntent newIntent, std::string newContext) {
  std::lock_guard<std::mutex> lock(mutex);
  // pending lasts from here until consume, not just until the dialog closes, so a new request
  // cannot wipe an answer nobody has picked up.
  if (pending) return false;
  pending = true;
  completed = false;
  intent = newIntent;
  context = std::move(newContext);
  chosenPath.reset();
  error.reset();
  refusal.reset();
  return true;
}

void OpenRomDialogState::complete(std::optional<std::string> path, std::optional<std::string> text,
                                  std::optional<std::string> why) {
  std::lock_guard<std::mutex> lock(mutex);
  // The first answer wins; a second one, or one without a begin, is ignored.
  if (!pending || completed) return;
  chosenPath = std::move(path);
  error = std::move(text);
  refusal = std::move(why);
  completed = true;
}

std::optional<OpenRomDialogResult> OpenRomDialogState::consume() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!completed) return std::nullopt;
  OpenRomDialogResult result;
  // Whatever is not LockOnUpper is treated as Media, so the result carries one of two values.
  result.intent = intent == OpenRomIntent::LockOnUpper ? OpenRomIntent::LockOnUpper : OpenRomIntent::Media;
  // The context is moved out here, which is why the Lock-On branch below reads result.context and
  // not the member.
  result.context = std::move(context);
  result.error = error;
  result.refusal = refusal;
  // After a cancel, error, refusal and path are all empty and the action stays as constructed;
  // pollOpenRomDialog reads type 0 as nothing to do.
  if (!error && !refusal && chosenPath) {
    if (result.intent == OpenRomIntent::LockOnUpper) {
      result.action.type = AppUI::OpenLockOnPair;
      result.action.text = result.context;
      result.action.text2 = *chosenPath;
    } else {
      result.action.type = AppUI::OpenMedia;
      result.action.text = *chosenPath;
    }
  }
  // With both flags down, begin can claim the slot again.
  pending = completed = false;
  intent = OpenRomIntent::Media;
  context.clear();
  chosenPath.reset();
  error.reset();
  refusal.reset();
  return result;
}

}  // namespace LockOnUiPolicy

// ---- Filters and callbacks ----

std::vector<std::pair<std::string, std::string>> openRomDialogFilters() {
  return {{UI::tr(UI::Text::ROMsCDImages), kRomPatterns},
          {UI::tr(UI::Text::CDImages), kDiscPatterns},
          {UI::tr(UI::Text::AllFiles), "*"}};
}

std::vector<std::pair<std::string, std::string>> discPickerFilters() {
  return {{UI::tr(UI::Text::CDImages), kDiscPatterns}, {UI::tr(UI::Text::AllFiles), "*"}};
}

void SDLCALL handleOpenRomDialogResult(void* userdata, const char* const* filelist, int) {
  // Takes back the ownership given up by release(), so the holder is freed on every way out.
  std::unique_ptr<DialogHolder<LockOnUiPolicy::OpenRomDialogState>> holder(
      static_cast<DialogHolder<LockOnUiPolicy::OpenRomDialogState>*>(userdata));
  if (!holder || !holder->state) return;
  DialogAnswer answer = readDialogAnswer(filelist, DialogChoice::File);
  switch (answer.kind) {
    case DialogAnswer::Failed: holder->state->complete(std::nullopt, std::move(answer.error)); break;
    // A cancel has to be reported too: without complete, pending would stay set and later Open ROM
    // requests would be turned away.
    case DialogAnswer::Cancelled: holder->state->complete(std::nullopt, std::nullopt); break;
    case DialogAnswer::Chosen: holder->state->complete(std::move(answer.path), std::nullopt); break;
    case DialogAnswer::Refused:
      holder->state->complete(std::nullopt, std::nullopt, std::move(answer.error));
      break;
  }
}

void SDLCALL handleSwapDiscDialogResult(void* userdata, const char* const* filelist, int) {
  std::unique_ptr<DialogHolder<PendingSwapDiscDialog>> holder(
      static_cast<DialogHolder<PendingSwapDiscDialog>*>(userdata));
  if (!holder || !holder->state) return;
  DialogAnswer answer = readDialogAnswer(filelist, DialogChoice::File);
  PendingSwapDiscDialog& state = *holder->state;
  // Locked only after the answer has been read, so the main loop waits no longer than these
  // assignments take.
  std::lock_guard<std::mutex> lock(state.mutex);
  state.open = false;
  // Set for a cancel as well, with path, error and refusal all empty. pollDiscPicker then passes
  // on an empty path, and the tray closes without a new disc.
  state.completed = true;
  if (answer.kind == DialogAnswer::Chosen)
    state.chosenPath = std::move(answer.path);
  else if (answer.kind == DialogAnswer::Failed)
    state.error = std::move(answer.error);
  else if (answer.kind == DialogAnswer::Refused)
    state.refusal = std::move(answer.error);
}

// ---- Actions 5, 6, 10, 11 ----

// ---- The main loop's pick-ups ----

void openLibraryInsteadOfDialog(AppUI& ui, const std::string& error) {
  std::printf("Open ROM dialog failed: %s\n", error.c_str());
  // The last folder: the Library's own, else the newest recent game's.
  std::error_code ec;
  // The Library's folder is kept if it still exists as a directory; otherwise the newest recent
  // game's folder takes its place, and with no recent games it stays as it is. The error_code form
  // makes an unreadable folder count as missing instead of throwing.
  if ((ui.libraryPage.libraryFolder.empty() ||
       !std::filesystem::is_directory(ui.libraryPage.libraryFolder, ec)) &&
      !ui.recentMedia.recentRoms.empty())
    ui.libraryPage.libraryFolder =
        std::filesystem::path(ui.recentMedia.recentRoms.front().path).parent_path();
  ui.setVisible(true);
  ui.openLibraryPage();
  ui.refreshDirectory();
  ui.setStatus(UI::tr(UI::Text::NoFileDialogCouldOpen), 8.0f);
}

void pollOpenRomDialog(LockOnUiPolicy::OpenRomDialogState* dialog, AppUI& ui,
                       const ActionDispatch& dispatch) {
  if (!dialog) return;
  // consume empties the state, so an answer is acted on once however often this is polled.
  std::optional<LockOnUiPolicy::OpenRomDialogResult> result = dialog->consume();
  if (!result) return;
  if (result->error) {
    // The Library can stand in for a plain Open ROM. The fallback does not receive the Lock-On
    // context, so a failed Lock-On pick gets a message only.
    if (result->intent == OpenRomIntent::Media) {
      openLibraryInsteadOfDialog(ui, *result->error);
      return;
    }
    showStatus(ui, UI::tr(UI::Text::OpenROMDialogFailed) + *result->error);
    return;
  }
  if (result->refusal) {
    showStatus(ui, *result->refusal);
    return;
  }
  if (result->action.type == 0) return;
  // Only a plain media pick is selected in the Library; a Lock-On pick names two texts and goes
  // straight to the dispatcher.
  if (result->intent == OpenRomIntent::Media) ui.selectLibraryFile(result->action.text, true);
  ui.setVisible(false);
  dispatch(result->action);
}

void pollDiscPicker(PendingSwapDiscDialog* picker, const DiscSwapScene& s) {
  if (!picker) return;
  std::optional<std::string> path, error, refusal;
  {
    // The answer is moved out under the lock and acted on after it, so a slow disc load never
    // holds up the callback. Exchanging with nullopt also leaves the fields empty for the next
    // dialog; open was already cleared by the callback.
    std::lock_guard<std::mutex> lock(picker->mutex);
    if (!picker->completed) return;
    path = std::exchange(picker->chosenPath, std::nullopt);
    error = std::exchange(picker->error, std::nullopt);
    refusal = std::exchange(picker->refusal, std::nullopt);
    picker->completed = false;
  }
  if (error) {
    showStatus(s.ui, UI::tr(UI::Text::DiscPickerFailed) + *error);
    return;
  }
  // Not a cancel: the tray stays open, as after a failure.
  if (refusal) {
    showStatus(s.ui, *refusal);
    return;
  }
  requestDiscSwap(s, path);
}

void pollNativeDialogs(LockOnUiPolicy::OpenRomDialogState* openRom, AppUI& ui, const ActionDispatch& dispatch,
                       PendingSwapDiscDialog* discPicker, const DiscSwapScene& discSwap,
                       const StorageScene& storage) {
  pollOpenRomDialog(openRom, ui, dispatch);
  pollDiscPicker(discPicker, discSwap);
  pollStorageFolderPicker(storage, dispatch);
}

// ---- The disc swap ----

void requestDiscSwap(const DiscSwapScene& s, const std::optional<std::string>& path) {
  // True means the extraction has taken over and the tray stays open until onFinished runs. A
  // cancel, which has no path, and a file that starts no extraction close the tray right away.
  if (path && startDiscArchiveExtraction(s.extraction, s.ui, *path)) {
    DiscExtractionJob& job = *s.extraction;
    // The newest request is the one carried out.
    job.deferredAction = AppUI::Action();
    job.parkedPath = *path;
    // The path is captured as a copy, because the reference belongs to the caller and is gone by
    // the time the extraction ends.
    job.onFinished = [s, chosen = *path](bool succeeded, const std::string& error) {
      onDiscSwapExtracted(s, chosen, succeeded, error);
    };
    return;
  }
  finishDiscSwapAfterExtraction(s, path);
}

void onDiscSwapExtracted(const DiscSwapScene& s, const std::string& path, bool succeeded,
                         const std::string& error) {
  // The original archive path is passed on, so the session and the recent list name the file the
  // user chose. On failure closeMcdTray is not called and the session's disc fields keep their
  // values.
  if (succeeded) {
    finishDiscSwapAfterExtraction(s, path);
    return;
  }
  showStatus(s.ui, UI::tr(error.empty() ? UI::Text::FailedToExtractDiscArchive : error.c_str()));
  syncMcdFlags(s.console, s.ui);
}

void finishDiscSwapAfterExtraction(const DiscSwapScene& s, const std::optional<std::string>& path) {
  Genesis& console = s.console;
  // Disc and stem are noted before the tray closes, to tell afterwards whether the disc changed.
  // The old pointer is only compared, never read through, since closing may have replaced the
  // disc.
  const McdDisc* const disc = console.stagedMcdDisc();
  const std::string stem = console.mcdDiscStorageStem;
  if (!console.closeMcdTray(path.value_or(std::string()))) {
    // Taking the error out clears it, so it cannot show up again after a later failure.
    const std::string error = std::exchange(console.loadError, {});
    showStatus(s.ui, UI::tr(error.empty() ? UI::Text::FailedToCloseCDTray : error.c_str()));
    syncMcdFlags(s.console, s.ui);
    return;
  }
  std::optional<std::string> text;
  if (path) {
    const bool discOnly = !console.hasCartridgeRom();
    // Either difference counts as a new disc; the stem also catches a new disc object that landed
    // at the old address. With a cartridge present the game stays the same, so its cheats are left
    // alone.
    if (discOnly && (console.stagedMcdDisc() != disc || console.mcdDiscStorageStem != stem)) {
      // A new disc in a disc-only session is a new game: its cheats and
      // its backup memory's warning.
      s.session.persistentMemoryWarning.reset();
      // The warning was reset just before, so one found afterwards comes from this load.
      loadCheatsForRom(s.console, s.session, s.vars, *path);
      refreshCheatList(s.console, s.ui);
      refreshRamSearchResults(s.console, s.ui);
      const std::optional<std::string> warning =
          std::exchange(s.session.persistentMemoryWarning, std::nullopt);
      // Taken out even when the warning is the one shown, so that it does not turn up after some
      // later load.
      const std::optional<std::string> notice = std::exchange(s.session.pendingLoadNotice, std::nullopt);
      if (warning)
        text = UI::tr(warning->c_str());
      else if (notice)
        text = *notice;
    }
    s.session.discImagePath = *path;
    s.session.discImageStem = std::filesystem::path(*path).stem().string();
    // With a cartridge, media.path is left as it is and the disc becomes secondPath. In a
    // disc-only session the disc itself is the path, and secondPath is cleared so that no earlier
    // pairing reaches the recent list.
    if (!discOnly) {
      s.session.media.sessionType = AppUI::RecentCartridgeWithMegaCd;
      s.session.media.secondPath = *path;
      s.ui.addRecentRom(s.session.media);
    } else {
      s.session.media.path = *path;
      s.session.media.sessionType = AppUI::RecentPlain;
      s.session.media.secondPath.clear();
      s.ui.setCurrentRomPath(*path);
      s.ui.addRecentRom(s.session.media);
    }
  }
  // Comes after the session fields are updated, as the title is made from the session.
  updateWindowTitle(s.display.window, s.console, s.session);
  if (text)
    s.ui.setStatus(*text, 3.0f);
  else
    showStatus(s.ui, UI::tr(path ? UI::Text::CDTrayClosedDiscSwapped : UI::Text::CDTrayClosed));
  // The last step on success; the failure return above makes the same call, so the interface's
  // tray state follows the console either way.
  syncMcdFlags(s.console, s.ui);
}
