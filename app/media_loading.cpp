// Opening media. A load is first tried on a scratch console given the same
// folders and board options; only when that works is the running session
// left and the media loaded again into the running console, which is never
// replaced. A failed try leaves the running session as it was.
#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "app/desktop_app.h"
#include "app/session.h"
#include "machine/genesis.h"
#include "state/movie_session.h"
#include "ui/ui_text.h"

namespace {

constexpr const char* kLockOnChipError = "Sonic 2 Lock-On requires valid sk2chip.bin";

void addLockOnHint(std::string& error) {
  if (error.rfind(kLockOnChipError, 0) == 0) error += kLockOnChipHint;
}

std::optional<McdBiosRegion> preferredRegion(const DesktopApp& app) {
  if (app.vars.video_standard == VideoStandardMode::PAL) return McdBiosRegion::Europe;
  return std::nullopt;
}

void setPreferredRegion(Genesis& console, std::optional<McdBiosRegion> region) {
  console.mcdPreferredRegionSet = region.has_value();
  console.mcdPreferredRegion = region.value_or(McdBiosRegion::Unclassified);
}

void showLoadError(DesktopApp& app, const std::string& text) {
  app.showStatus(text);
  app.loadErrorReported = text;
}

// A battery or backup memory that could not be read: the game runs, the
// player is told.
void persistentMemoryStep(DesktopApp& app) {
  const std::string warning = app.console->consumePersistentMemoryLoadWarning();
  if (warning.empty()) return;
  std::printf("Persistent memory load failed: %s\n", warning.c_str());
  app.showStatus(warning);
  app.persistentMemoryWarning = warning;
}

void commonSuccessSteps(DesktopApp& app, const std::string& path) {
  Genesis& console = *app.console;
  AppUI& ui = *app.ui;
  loadCheatsForRom(app, path);
  ui.setCurrentRomPath(path);
  ui.addRecentRom(path, app.sessionType, app.sessionSecondPath, app.sessionRamCartKiB,
                  app.sessionAttach32XOnCd, app.sessionBiosFolder);
  ui.selectedPauseGroup = 0;  // the in-game menu opens on States for a new game
  ui.mcdPresent = console.megaCd != nullptr;
  ui.cdTrayOpen = console.megaCd && console.megaCd->cdd.statusCode == McdCdd::kStatusTrayOpen;
  app.refreshFrameTiming();
  app.updateWindowTitle();
  resetRewindHistory(app);
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (app.debugger) {
    app.debugger->resetForNewMedia();
    app.debugger->syncInstrumentation();
  }
}

// The scratch console: the running one's folders and board options, and
// nothing else of it.
std::unique_ptr<Genesis> makePreflightConsole(const DesktopApp& app, std::optional<McdBiosRegion> region) {
  const Genesis& live = *app.console;
  auto fresh = std::make_unique<Genesis>();
  fresh->storagePaths = app.storage;
  if (fresh->fast32xEnabled != live.fast32xEnabled) {
    fresh->settleZ80ToAudioTime();
    fresh->fast32xEnabled = live.fast32xEnabled;
  }
  fresh->setMarsBiosDirectory(app.vars.mars_bios_dir);
  fresh->setMcdBiosDirectory(live.mcdBiosDirectory.string());
  fresh->mcdRamCartKb = startupRamCartKb(live.mcdRamCartKb);
  fresh->mcdModeOneAttach = live.mcdModeOneAttach;
  fresh->marsAttachForMcd = live.marsAttachForMcd;
  fresh->setCartridgeHardwareDirectory(app.vars.cartridge_hardware_dir);
  setPreferredRegion(*fresh, region);
  return fresh;
}

}  // namespace

std::optional<McdBiosRegion> preferredMcdRegion(const DesktopApp& app) {
  return preferredRegion(app);
}

std::unique_ptr<Genesis> makeScratchConsole(const DesktopApp& app) {
  return makePreflightConsole(app, preferredRegion(app));
}

std::string describeDiscLoadFailure(std::string message) {
  const bool bios = message.find("BIOS") != std::string::npos;
  message = UI::tr(message.c_str());
  if (message.empty()) message = UI::tr("Failed to open CD image");
  if (bios) message += UI::tr(" -- copy your CD BIOS dump there, then open the disc again");
  return message;
}

bool loadMediaIntoFreshGenesis(DesktopApp& app, const char* path, const char* upper, bool preflight) {
  if (!path || !*path) return false;
  app.loadErrorReported.reset();
  app.persistentMemoryWarning.reset();
  app.pendingLoadNotice.reset();
  resetFrameDiagnostics(app);
  const std::string mediaPath = path;
  const bool disc = isDiscMediaPath(mediaPath);
  const std::optional<McdBiosRegion> region = preferredRegion(app);
  Genesis& console = *app.console;

  if (preflight) {
    std::unique_ptr<Genesis> fresh = makePreflightConsole(app, region);
    bool ok = false;
    std::optional<std::string> discMessage;
    if (disc) {
      ok = fresh->loadDiscAndBoot(mediaPath, region, app.vars.video_standard, {});
      if (ok) {
        // The extracted files outlive the scratch console.
        console.adoptMcdArchiveCacheForPreflightFrom(*fresh);
      } else {
        discMessage = describeDiscLoadFailure(std::exchange(fresh->loadError, {}));
        if (mcdArchiveHoldsCartRom(mediaPath)) ok = fresh->loadROM(path);
      }
    } else {
      ok = upper ? fresh->loadLockOn(path, upper) : fresh->loadROM(path);
    }
    if (app.preflightHook) app.preflightHook(*fresh, ok);
    if (!ok) {
      std::string text = discMessage ? *discMessage : std::exchange(fresh->loadError, {});
      if (upper) addLockOnHint(text);
      if (!text.empty()) showLoadError(app, text);
      return false;
    }
    if (!leaveSession(app, false)) {
      app.loadErrorReported = std::string();
      return false;
    }
  } else if (app.mediaLoaded) {
    const AppSessionLeave::Result r = AppSessionLeave::prepare(console, false, console.framePicture().pixels);
    if (!r.ok) {
      app.showStatus(r.error);
      app.loadErrorReported = std::string();
      return false;
    }
  }

  std::optional<std::string> discMessage;
  if (disc) {
    if (console.loadDiscAndBoot(mediaPath, region, app.vars.video_standard, {})) {
      app.mediaLoaded = true;
      app.currentMediaPath = mediaPath;
      app.sessionType = AppUI::RecentPlain;
      app.sessionSecondPath.clear();
      app.sessionRamCartKiB = console.mcdRamCartKb;
      app.sessionAttach32XOnCd = console.marsAttachForMcd;
      app.sessionBiosFolder = console.mcdBiosDirectory.string();
      app.discImagePath = mediaPath;
      app.discImageStem = std::filesystem::path(mediaPath).stem().string();
      persistentMemoryStep(app);
      commonSuccessSteps(app, mediaPath);
      return true;
    }
    const std::string message = describeDiscLoadFailure(std::exchange(console.loadError, {}));
    if (!mcdArchiveHoldsCartRom(mediaPath)) {
      std::printf("Error: %s\n", message.c_str());
      showLoadError(app, message);
      return false;
    }
    discMessage = message;
  }

  setPreferredRegion(console, region);
  auto reference = [&] { return console.romPath.empty() ? app.currentMediaPath : console.romPath; };
  // A disc staged beside the cartridge waits aside while another ROM loads.
  const bool stash = !app.discImageStem.empty() && mediaPath != reference();
  if (stash) console.stashStagedMcdDisc();
  const bool ok = upper ? console.loadLockOn(path, upper) : console.loadROM(path);
  if (ok) {
    if (stash) console.discardStashedMcdDisc();
    app.mediaLoaded = true;
    app.currentMediaPath = mediaPath;
    if (upper) {
      app.sessionType = AppUI::RecentLockOnPair;
      app.sessionSecondPath = upper;
      app.discImagePath.clear();
      app.sessionRamCartKiB = 0;
      app.sessionAttach32XOnCd = false;
      app.sessionBiosFolder.clear();
    } else if (console.megaCd && !console.cartridge.romImage.empty()) {
      app.sessionType = AppUI::RecentCartridgeWithMegaCd;
      if (!console.megaCd->cdd.discPresent()) app.discImagePath.clear();
      app.sessionSecondPath = app.discImagePath;
      app.sessionRamCartKiB = console.mcdRamCartKb;
      app.sessionAttach32XOnCd = console.marsAttachForMcd;
      app.sessionBiosFolder = console.mcdBiosDirectory.string();
    } else {
      app.sessionType = AppUI::RecentPlain;
      app.sessionSecondPath.clear();
      app.discImagePath.clear();
      app.sessionBiosFolder.clear();
      app.sessionRamCartKiB = 0;
      app.sessionAttach32XOnCd = false;
    }
    if (!console.stagedMcdDisc()) app.discImageStem.clear();
    persistentMemoryStep(app);
    console.setVideoStandard(resolveVideoStandard(app.vars.video_standard, console));
    console.romPath = mediaPath;
    commonSuccessSteps(app, mediaPath);
    if (app.debugger) {
      app.debugger->loadSymbolSidecarForRom(mediaPath);
      app.debugger->loadSessionForRom(mediaPath, console.sessionRomIdentity());
      app.debugger->syncInstrumentation();
    }
    return true;
  }

  std::string error = std::exchange(console.loadError, {});
  if (upper) addLockOnHint(error);
  if (stash) console.restoreStashedMcdDisc();
  if (discMessage) error = *discMessage;
  // The session was left for this load: should the console no longer hold
  // its media, the session closes rather than claim a game that is gone.
  if (app.mediaLoaded && reference() != app.currentMediaPath) closeSessionState(app);
  if (!error.empty()) showLoadError(app, error);
  return false;
}

bool loadMediaIntoFreshGenesis(DesktopApp& app, const char* path, const char* upper, bool preflight,
                               std::string& error) {
  const bool ok = loadMediaIntoFreshGenesis(app, path, upper, preflight);
  error = ok ? std::string() : app.loadErrorReported.value_or(std::string());
  return ok;
}

void openMediaAction(DesktopApp& app, const AppUI::Action& action) {
  if (parkActionOnDiscExtraction(app, action, action.text)) return;
  const char* upper = action.type == AppUI::OpenLockOnPair ? action.text2.c_str() : nullptr;
  if (loadMediaIntoFreshGenesis(app, action.text.c_str(), upper, true)) {
    postLoadRefresh(app, true, true);
    app.ui->setVisible(false);
    return;
  }
  if (!app.loadErrorReported) app.showStatus("Failed to load ROM");
  app.loadErrorReported.reset();
  refreshMovieList(app);
}

bool reloadMediaFromPowerOn(DesktopApp& app) {
  if (!app.mediaLoaded) return false;
  Genesis& console = *app.console;
  const std::string path = console.romPath.empty() ? app.currentMediaPath : console.romPath;
  if (path.empty()) return false;
  const int32_t ramCartKb = console.mcdRamCartKb;
  const bool mcdAttach = console.mcdModeOneAttach;
  const bool marsAttach = console.marsAttachForMcd;
  const std::string configuredBios = resolveMcdBiosDirectory(app.vars.mcd_bios_dir).string();
  console.mcdRamCartKb = startupRamCartKb(app.sessionRamCartKiB);
  console.mcdModeOneAttach = app.sessionType == AppUI::RecentCartridgeWithMegaCd;
  console.marsAttachForMcd = app.sessionAttach32XOnCd;
  console.setMcdBiosDirectory(app.sessionBiosFolder.empty() ? configuredBios : app.sessionBiosFolder);
  // A lock-on pair comes back as the pair, not as its lower cartridge alone.
  const std::string upper = app.sessionType == AppUI::RecentLockOnPair ? app.sessionSecondPath : "";
  const bool ok =
      loadMediaIntoFreshGenesis(app, path.c_str(), upper.empty() ? nullptr : upper.c_str(), false);
  console.setMcdBiosDirectory(configuredBios);
  console.mcdRamCartKb = startupRamCartKb(ramCartKb);
  console.mcdModeOneAttach = mcdAttach;
  console.marsAttachForMcd = marsAttach;
  if (ok) {
    releaseHeldInput(app);
    app.frameStep.inputFrameCounter = 0;
    if (app.audioStream) SDL_ClearAudioStream(app.audioStream);
  }
  return ok;
}

std::optional<std::string> postLoadRefresh(DesktopApp& app, bool autoLoadLatest, bool autoRecord) {
  AppUI& ui = *app.ui;
  app.fastForward = false;
  app.fastForwardToggled = false;
  app.timelinePageOpen = false;
  ui.rewindTimelineOpen = false;
  for (AppUI::RewindTimelineItem& item : ui.rewindTimelineItems) ui.releaseDynamicUserTexture(item.texture);
  ui.rewindTimelineItems.clear();
  app.pendingPauseValue = false;
  app.rewindHold = false;
  app.frameStepActive = false;
  app.frameStep.inputFrameCounter = 0;
  std::optional<std::string> warning = std::exchange(app.persistentMemoryWarning, std::nullopt);
  const std::optional<std::string> notice = std::exchange(app.pendingLoadNotice, std::nullopt);
  stopMovie(app, "ROM load", false);
  refreshCheatList(app);
  refreshRamSearchResults(app);
  ui.gameRunning = true;
  app.resumedAutoStatePath.clear();
  refreshMovieList(app);
  refreshSaveSlotInfo(app);
  if (warning)
    app.showStatus(*warning);
  else if (notice)
    ui.setStatus(*notice, 3.0f);
  else
    app.showStatus(app.describeLoadedMedia());
  if (app.audioStream) SDL_ClearAudioStream(app.audioStream);
  if (autoLoadLatest && app.vars.auto_load_state) autoLoadLatestSlot(app, "");
  if (autoRecord) startAutoRecordMovie(app);
  // A state load above may have shown its own line; the warning matters more.
  if (warning) app.showStatus(*warning);
  if (app.pendingPauseRestore) {
    app.console->paused = app.pendingPauseValue;
    app.pendingPauseRestore = false;
  }
  return warning;
}

bool samePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

std::string movieRomIdentity(const DesktopApp& app) {
  const Genesis& console = *app.console;
  if (!console.cartridge.romImage.empty()) {
    std::string identity = movie::mediaIdentity(console);
    if (console.megaCd && console.stagedMcdDisc()) identity += "+" + console.mcdDiscStorageStem;
    return identity;
  }
  const std::string session = console.sessionRomIdentity();
  return session.empty() ? "unknown" : session;
}

uint64_t movieAutoRecordChecks(const DesktopApp& app) {
  const Genesis& console = *app.console;
  const bool pathKnown = !console.romPath.empty() || !app.currentMediaPath.empty();
  // Byte i holds check i. GCC 12 with -fsanitize=undefined folds a loop over
  // a bool array here into all-equal bytes, so the shift walks the list.
  uint64_t value = 0;
  int shift = 0;
  for (const bool check : {app.vars.auto_record_on_startup, app.mediaLoaded && pathKnown, !console.lockOn,
                           true, app.recorder.recording, app.playback.active, !app.recordMovieEnv.empty(),
                           !app.playMovieEnv.empty()}) {
    value |= uint64_t(check) << shift;
    shift += 8;
  }
  return value;
}
