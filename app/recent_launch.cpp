// Action 9: reopening an entry of the recents list with the board it ran on,
// and optionally resuming a state of it. A launch that resumes a state
// first proves on a scratch console that both the media and the state load,
// so a refusal leaves the running session as it was.
#include <filesystem>
#include <memory>
#include <optional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "app/desktop_app.h"
#include "app/disc_extraction.h"
#include "app/session.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

std::string resumedText(int slot) {
  return std::string(UI::tr(UI::Text::ResumedSlot)) + std::to_string(slot);
}

struct EntryOptions {
  int type = AppUI::RecentPlain;
  int32_t ramCartKiB = 0;
  bool attach32X = false;
  std::string defaultBios;
  std::string entryBios;
};

EntryOptions entryOptions(const AppConfig& vars, const AppUI::Action& a) {
  EntryOptions o;
  // Types 3 and above (and anything negative) read as a plain entry.
  o.type = a.value2 >= 0 && a.value2 < 3 ? a.value2 : AppUI::RecentPlain;
  o.ramCartKiB = a.value3;
  o.attach32X = a.flag2;
  o.defaultBios = resolveMcdBiosDirectory(vars.mcd_bios_dir).string();
  o.entryBios = a.text4.empty() ? o.defaultBios : a.text4;
  return o;
}

bool isRunningSession(const SessionRecord& session, const AppUI::Action& a, const EntryOptions& o) {
  if (!session.romLoaded || session.media.sessionType != o.type) return false;
  if (!samePath(session.media.path, a.text)) return false;
  if (o.type != AppUI::RecentPlain && !samePath(session.media.secondPath, a.text3)) return false;
  if (session.media.ramCartKiB != a.value3 || session.media.attach32XOnCd != a.flag2) return false;
  const bool megaCd =
      o.type == AppUI::RecentCartridgeWithMegaCd || (o.type == AppUI::RecentPlain && isDiscMediaPath(a.text));
  // The entry's own BIOS folder, not the default it stands for.
  return !megaCd || samePath(session.media.biosFolder, a.text4);
}

void resumeRunningSession(const SessionScene& s, const AppUI::Action& a) {
  AppUI& ui = s.ui;
  if (a.value >= 0) {
    if (loadStateSlotOrFile(s, a.value, resumedText(a.value), a.text2)) {
      ui.latestSlot = a.value;
      s.console.paused = false;
      ui.setVisible(false);
    }
  } else if (a.flag) {
    if (autoLoadLatestSlot(s, a.text2)) {
      s.console.paused = false;
      ui.setVisible(false);
    }
  } else {
    ui.setVisible(false);
  }
}

// On a scratch console with the entry's board: the media loads and the
// state to resume (chosen here when the entry names no slot) loads on it.
// False, with the reason shown, leaves the running session untouched.
bool resumePreflight(const LiveSession& s, const SessionSettings& settings, const SessionWatchers& watchers,
                     const AppUI::Action& a, const EntryOptions& o, int& slot, std::string& statePath) {
  Genesis& console = s.console;
  const AppConfig& vars = settings.vars;
  std::unique_ptr<Genesis> fresh = makeScratchConsole(s.console, settings.storage, vars);
  fresh->setMcdBiosDirectory(o.entryBios);
  fresh->mcdRamCartKb = startupRamCartKb(o.ramCartKiB);
  fresh->mcdModeOneAttach = o.type == AppUI::RecentCartridgeWithMegaCd;
  fresh->marsAttachForMcd = o.attach32X;

  bool loaded = false;
  if (o.type == AppUI::RecentCartridgeWithMegaCd) {
    loaded = (a.text3.empty() || fresh->loadMcdDisc(a.text3)) && fresh->loadROM(a.text.c_str());
  } else if (o.type == AppUI::RecentLockOnPair) {
    loaded = fresh->loadLockOn(a.text.c_str(), a.text3.c_str());
  } else if (isDiscMediaPath(a.text)) {
    loaded = fresh->loadDiscAndBoot(a.text, preferredMcdRegion(vars.video_standard), vars.video_standard, {});
  } else {
    loaded = fresh->loadROM(a.text.c_str());
  }
  fresh->setVideoStandard(resolveVideoStandard(vars.video_standard, *fresh));
  if (watchers.preflightHook) watchers.preflightHook(*fresh, loaded);

  if (loaded && slot < 0) {
    const LatestSaveSlot latest = latestSaveSlot(*fresh, a.flag ? a.text2 : std::string());
    slot = latest.slot;
    statePath = latest.path;
  }
  bool stateOk = loaded;
  if (loaded) {
    if (a.flag && slot < 0) {
      stateOk = false;
    } else if (slot >= 0) {
      // A slot without a path means the slot's own file (0-9 only).
      std::string file = statePath;
      if (file.empty() && static_cast<unsigned>(slot) <= 9u) file = fresh->getStatePath(slot);
      fresh->stateLoadError.clear();
      stateOk = !file.empty() && fresh->loadStateFromFile(file);
    }
  }
  if (loaded && stateOk) {
    console.adoptMcdArchiveCacheForPreflightFrom(*fresh);
    return true;
  }
  console.adoptMcdArchiveCacheForPreflightFrom(*fresh);
  console.discardPreflightMcdDisc();
  std::string text = loaded ? fresh->stateLoadError : fresh->loadError;
  if (text.empty()) text = UI::Text::SaveStateIsInvalidOrIncompatibleWithTheSelectedMedia;
  showStatus(s.ui, UI::tr(text.c_str()));
  return false;
}

// A type-2 disc that did not mount after the launch: no session at all.
void closeAfterFailedMount(const LiveSession& s, const SessionHistory& history,
                           const StoragePaths::Resolved& storage) {
  Genesis& console = s.console;
  std::string text = std::exchange(console.loadError, {});
  if (text.empty()) text = "Failed to mount Resume disc";
  s.session.loadErrorReported = text;
  showStatus(s.ui, UI::tr(text.c_str()));
  console.unloadROM();
  s.session.forgetMedia();
  refreshSaveSlotInfo(console, s.ui, history.slotCards, s.session);
  s.ui.mcdPresent = false;
  s.ui.cdTrayOpen = false;
  s.ui.gameRunning = false;
  s.session.loadErrorReported.reset();
  refreshMovieList(s.ui, history.movies, s.console, s.session, storage);
}

}  // namespace

void launchRecentAction(const SessionScene& s, const AppUI::Action& a) {
  // The entry's disc mounts for the resume's trial, then as the media loads:
  // its audio files are probed once.
  const McdAudioProbeScope probeOnce;
  Genesis& console = s.console;
  AppUI& ui = s.ui;
  const EntryOptions o = entryOptions(s.vars, a);
  if (isRunningSession(s.session, a, o)) {
    resumeRunningSession(s, a);
    return;
  }

  // A disc archive not yet extracted: the job carries the Action out later.
  const std::string& offered = o.type == AppUI::RecentCartridgeWithMegaCd ? a.text3 : a.text;
  if (parkActionOnDiscExtraction(s.discExtraction, s.ui, a, offered)) return;
  int slot = a.value;
  std::string statePath = a.text2;
  if ((slot >= 0 || a.flag || s.vars.auto_load_state) && !resumePreflight(s, s, s, a, o, slot, statePath))
    return;

  // The real launch with the entry's board; the console's own options come
  // back afterwards (the session record keeps the entry's).
  const int32_t ramCartKb = console.mcdRamCartKb;
  const bool modeOne = console.mcdModeOneAttach;
  const bool marsAttach = console.marsAttachForMcd;
  console.mcdRamCartKb = startupRamCartKb(o.ramCartKiB);
  console.mcdModeOneAttach = o.type == AppUI::RecentCartridgeWithMegaCd;
  console.marsAttachForMcd = o.attach32X;
  console.setMcdBiosDirectory(o.entryBios);
  const bool ok = loadMediaIntoFreshGenesis(
      s, a.text.c_str(), o.type == AppUI::RecentLockOnPair ? a.text3.c_str() : nullptr, true);
  console.setMcdBiosDirectory(o.defaultBios);
  console.mcdRamCartKb = startupRamCartKb(ramCartKb);
  console.mcdModeOneAttach = modeOne;
  console.marsAttachForMcd = marsAttach;
  if (!ok) {
    console.discardPreflightMcdDisc();
    if (s.session.loadErrorReported) {
      s.session.loadErrorReported.reset();
    } else {
      const std::string error = std::exchange(console.loadError, {});
      showStatus(s.ui, UI::tr(error.empty() ? "Failed to load ROM" : error.c_str()));
    }
    refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
    return;
  }

  if (o.type == AppUI::RecentCartridgeWithMegaCd) {
    if (!a.text3.empty() && !console.loadMcdDisc(a.text3)) {
      closeAfterFailedMount(s, s, s.storage);
      return;
    }
    s.session.discImagePath = a.text3;
    s.session.discImageStem =
        a.text3.empty() ? std::string() : std::filesystem::path(a.text3).stem().string();
    s.session.media.sessionType = AppUI::RecentCartridgeWithMegaCd;
    s.session.media.secondPath = a.text3;
    ui.mcdPresent = true;
    ui.cdTrayOpen = console.mcdTrayOpen();
  }
  const std::optional<std::string> warning = postLoadRefresh(s, false, false);
  bool stateFailed = false;
  if (slot >= 0) {
    if (loadStateSlotOrFile(s, slot, resumedText(slot), statePath))
      ui.latestSlot = slot;
    else
      stateFailed = true;
  }
  if (a.flag && !stateFailed) ui.setVisible(false);
  if (warning && !stateFailed) showStatus(s.ui, UI::tr(warning->c_str()));
}
