// Save-state slots: Actions 36 and 37, the common slot-or-file loader and
// its follow-up steps, the latest-slot load, and the ten cards read back
// from disk. The files themselves (names, format, preflight) are the
// console's; this is the shell's side.
#include <SDL3/SDL.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "app/audio_output.h"
#include "app/desktop_app.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

// One card picture is 71,680 32-bit pixels; refreshSaveSlotInfo sizes its scratch buffer with
// this.
constexpr int kThumbnailPixels = 320 * 224;

// The cast turns a negative number into a huge unsigned one, so a single comparison refuses both
// -1 and 10.
bool validSlot(int slot) {
  return static_cast<unsigned>(slot) <= 9u;
}

std::string slotText(const char* prefix, int slot) {
  return std::string(UI::tr(prefix)) + std::to_string(slot);
}

// The error_code overload makes a path that cannot be queried count as absent instead of throwing.
bool regularFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Action 36.
void saveSlot(const LiveSession& s, int slot) {
  Genesis& console = s.console;
  // ".ss" + the number names the file: only 0-9 are slots.
  const uint32_t* pixels = console.framePicture().pixels;
  std::string error;
  // An invalid slot never reaches saveState, so `error` stays empty and the plain message is
  // shown.
  if (!validSlot(slot) || !console.saveState(slot, pixels, &error)) {
    if (!error.empty()) std::printf("Save failed: %s\n", error.c_str());
    showStatus(s.ui, error.empty() ? std::string(UI::tr("Save failed")) : UI::tr("Save failed: ") + error);
    return;
  }
  showStatus(s.ui, slotText("Saved slot ", slot));
  const std::string path = console.getStatePath(slot);
  s.ui.latestSlot = slot;
  s.ui.setSlotInfo(slot, true, pixels, formatFileModifiedTime(path), "");
  if (slot == 0) {
    // A fresh Auto state supersedes the resumed file, so its path is dropped and later lookups
    // stop weighing that file against the slots.
    s.session.resumedAutoStatePath.clear();
    s.ui.setRecentRomAutoState(s.session.media, path);
  }
}

// Action 37.
void loadSlot(const SessionScene& s, int slot, bool resume) {
  // The slot is checked before it indexes the cards. An empty path makes the loader use the slot's
  // own file, or refuse when the number is invalid too.
  const std::string path = validSlot(slot) ? s.ui.saveSlots[slot].statePath : std::string();
  if (loadStateSlotOrFile(s, slot, slotText("Loaded slot ", slot), path)) {
    // This has to follow the load, which gives the menu's pause hold back and may thereby leave
    // the console paused.
    if (resume) {
      s.console.paused = false;
      s.ui.setVisible(false);
    }
    return;
  }
  // A successful load has already given the hold back. After a failure it is given back here only
  // if the menu is hidden; an open menu keeps the game paused.
  if (s.menuPause.held && !s.ui.menuVisible) {
    s.console.paused = s.menuPause.pausedBefore;
    s.menuPause.held = false;
  }
}

}  // namespace

void saveStateSlotAction(const SessionScene& s, const AppUI::Action& action) {
  if (!requireLoadedRom(s.session.romLoaded, s.ui, "save states")) return;
  if (action.type == AppUI::ActionType::SaveStateSlot)
    saveSlot(s, action.value);
  else
    loadSlot(s, action.value, action.flag);
}

bool loadStateSlotOrFile(const SessionScene& s, int slot, const std::string& successText,
                         const std::string& path) {
  Genesis& console = s.console;
  // 1: the preflight leaves the running console alone on any refusal. A
  // number outside 0-9 has no file of its own.
  console.stateLoadError.clear();
  const bool ok =
      !path.empty() ? console.loadStateFromFile(path) : validSlot(slot) && console.loadState(slot);
  if (!ok) {
    // 2: a file that is there but refused says why, so the player does not
    // take it for an empty slot and overwrite it.
    const std::string file = !path.empty() ? path : validSlot(slot) ? console.getStatePath(slot) : "";
    if (regularFileExists(file) && !console.stateLoadError.empty())
      showStatus(s.ui, UI::tr(console.stateLoadError.c_str()));
    else
      showStatus(s.ui, slotText("No save state in slot ", slot));
    return false;
  }
  // 3.
  if (slot == 0) {
    // The record must change before the refresh, which reads it. Loading slot 0's own file passes
    // an empty path and so forgets the resumed file.
    s.session.resumedAutoStatePath = path;
    refreshSaveSlotInfo(s.console, s.ui, s.slotCards, s.session);
  }
  // 4-6.
  syncPortDevicesToUi(s.console, s.input, s.ui, s.vars);
  resetFrameDiagnostics(s.captureCounters);
  if (s.debugger) s.debugger->clearStopAndRasterCrossing();
  // 7-10: a stopped movie's message replaces the load's.
  showStatus(s.ui, takeCoreStatusText(console, successText));
  pauseAudioForStateLoad(s.audioDevice, s.audio);
  s.rewind.reset(&s.ui);
  stopMovie(s.movieScene(), "state load", true);
  // 11.
  if (s.menuPause.held) {
    console.paused = s.menuPause.pausedBefore;
    s.menuPause.held = false;
  }
  // 12.
  console.cheats().search.reset();
  refreshRamSearchResults(s.console, s.ui);
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  return true;
}

bool autoLoadLatestSlot(const SessionScene& s, const std::string& preferred) {
  const LatestSaveSlot latest =
      latestSaveSlot(s.console, preferred.empty() ? s.session.resumedAutoStatePath : preferred);
  if (latest.slot < 0) return false;
  if (!loadStateSlotOrFile(s, latest.slot, slotText("Auto-loaded slot ", latest.slot), latest.path))
    return false;
  // The loader refreshes latestSlot only after slot 0, so it is set here for the other slots.
  s.ui.latestSlot = latest.slot;
  return true;
}

void refreshSaveSlotInfo(const Genesis& console, AppUI& ui, SlotCards& cards, const SessionRecord& session) {
  ++cards.refreshes;
  ui.latestSlot = latestSaveSlot(console, session.resumedAutoStatePath).slot;
  cards.thumbnail.resize(kThumbnailPixels);
  // All ten cards share this one buffer and each picture overwrites the last, so setSlotInfo must
  // be done with the pixels when it returns.
  uint32_t* scratch = cards.thumbnail.data();
  for (int slot = 0; slot < 10; ++slot) {
    if (!console.hasState(slot)) {
      ui.setSlotInfo(slot, false, nullptr, "", "");
      continue;
    }
    const std::string path = console.getStatePath(slot);
    // An unreadable thumbnail does not hide the slot: the card is still filled, with a null
    // picture.
    const bool picture = console.loadStateThumbnail(slot, scratch);
    ui.setSlotInfo(slot, true, picture ? scratch : nullptr, formatFileModifiedTime(path), path);
  }
  const std::string& resumed = session.resumedAutoStatePath;
  // Runs after the loop so that a newer resumed file replaces what slot 0's card was just given.
  // Its path goes along because the slot number alone would load the other file.
  if (isStateFileNewer(resumed, console.getStatePath(0))) {
    const bool picture = Genesis::loadStateThumbnailFromFile(resumed, scratch);
    ui.setSlotInfo(0, true, picture ? scratch : nullptr, formatFileModifiedTime(resumed), resumed);
  }
}

LatestSaveSlot latestSaveSlot(const Genesis& console, const std::string& preferredAutoPath) {
  LatestSaveSlot latest;
  latest.slot = console.findLatestStateSlot();
  if (latest.slot >= 0) latest.path = console.getStatePath(latest.slot);
  // The comparison is with the newest slot of all, not with slot 0. If slot 3 was written at 10:00
  // and the resumed file at 10:05, the result is slot 0 with the resumed path. With no slot file,
  // latest.path is empty and any readable resumed file wins.
  if (!preferredAutoPath.empty() && isStateFileNewer(preferredAutoPath, latest.path))
    return {0, preferredAutoPath};
  return latest;
}

bool isStateFileNewer(const std::string& candidate, const std::string& reference) {
  if (candidate.empty()) return false;
  std::error_code ec;
  const fs::file_time_type candidateTime = fs::last_write_time(candidate, ec);
  // An unreadable candidate loses before the reference is looked at, so two unreadable files give
  // false.
  if (ec) return false;
  const fs::file_status status = fs::status(candidate, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  if (reference.empty()) return true;
  const fs::file_time_type referenceTime = fs::last_write_time(reference, ec);
  if (ec) return true;
  // Equal times give false, so a tie keeps the reference.
  return referenceTime < candidateTime;
}

std::string takeCoreStatusText(Genesis& console, const std::string& fallback) {
  std::string notice = std::move(console.stateLoadWarning);
  // A moved-from string has an unspecified value, so the explicit clear is what ensures the notice
  // appears only once.
  console.stateLoadWarning.clear();
  if (notice.empty()) return fallback;
  return UI::tr(notice.c_str());
}

std::string formatFileModifiedTime(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return {};
  // The file clock may count from another epoch than the system clock, and to_time_t accepts only
  // system time.
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  char text[64];
  // strftime returns 0 when the translated format does not fit in 64 bytes, which yields an empty
  // text rather than a cut one.
  const size_t length = std::strftime(text, sizeof text, UI::tr(UI::Text::SlotDateFormat), &local);
  return std::string(text, length);
}
