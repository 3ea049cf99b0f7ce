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
#include "app/disc_extraction.h"
#include "app/neighbour_stubs.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/movie_session.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

constexpr const char* kLockOnChipError = "Sonic 2 Lock-On requires valid sk2chip.bin";

void addLockOnHint(std::string& error) {
  if (error.rfind(kLockOnChipError, 0) == 0) error += kLockOnChipHint;
}

void setPreferredRegion(Genesis& console, std::optional<McdBiosRegion> region) {
  console.mcdPreferredRegionSet = region.has_value();
  console.mcdPreferredRegion = region.value_or(McdBiosRegion::Unclassified);
}

void showLoadError(DesktopApp& app, const std::string& text) {
  app.showStatus(text);
  app.session.loadErrorReported = text;
}

// A battery or backup memory that could not be read: the game runs, the
// player is told.
void persistentMemoryStep(DesktopApp& app) {
  const std::string warning = app.console->consumePersistentMemoryLoadWarning();
  if (warning.empty()) return;
  std::printf("Persistent memory load failed: %s\n", warning.c_str());
  app.showStatus(warning);
  app.session.persistentMemoryWarning = warning;
}

void commonSuccessSteps(DesktopApp& app, const std::string& path) {
  Genesis& console = *app.console;
  AppUI& ui = *app.ui;
  loadCheatsForRom(*app.console, app.session, app.vars, path);
  ui.setCurrentRomPath(path);
  SessionMedia opened = app.session.media;
  opened.path = path;
  ui.addRecentRom(opened);
  ui.selectedPauseGroup = 0;  // the in-game menu opens on States for a new game
  ui.mcdPresent = console.hasMcd();
  ui.cdTrayOpen = console.mcdTrayOpen();
  app.refreshFrameTiming();
  app.updateWindowTitle();
  resetRewindHistory(app.rewind.get(), app.rewindSession, app.ui.get());
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (app.debugger) {
    app.debugger->noteNewMedia();
  }
}

// The scratch console: the running one's folders and board options, and
// nothing else of it.
std::unique_ptr<Genesis> makePreflightConsole(const Genesis& live, const StoragePaths::Resolved& storage,
                                              const AppConfig& vars, std::optional<McdBiosRegion> region) {
  auto fresh = std::make_unique<Genesis>();
  fresh->storagePaths = storage;
  if (fresh->fast32xEnabled != live.fast32xEnabled) {
    fresh->settleZ80ToAudioTime();
    fresh->fast32xEnabled = live.fast32xEnabled;
  }
  fresh->setMarsBiosDirectory(vars.mars_bios_dir);
  fresh->setMcdBiosDirectory(live.mcdBiosDirectory.string());
  fresh->mcdRamCartKb = startupRamCartKb(live.mcdRamCartKb);
  fresh->mcdModeOneAttach = live.mcdModeOneAttach;
  fresh->marsAttachForMcd = live.marsAttachForMcd;
  fresh->setCartridgeHardwareDirectory(vars.cartridge_hardware_dir);
  setPreferredRegion(*fresh, region);
  return fresh;
}

}  // namespace

std::optional<McdBiosRegion> preferredMcdRegion(VideoStandardMode videoStandard) {
  if (videoStandard == VideoStandardMode::PAL) return McdBiosRegion::Europe;
  return std::nullopt;
}

std::unique_ptr<Genesis> makeScratchConsole(const Genesis& live, const StoragePaths::Resolved& storage,
                                            const AppConfig& vars) {
  return makePreflightConsole(live, storage, vars, preferredMcdRegion(vars.video_standard));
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
  app.session.loadErrorReported.reset();
  app.session.persistentMemoryWarning.reset();
  app.session.pendingLoadNotice.reset();
  resetFrameDiagnostics(app.captureCounters);
  const std::string mediaPath = path;
  const bool disc = isDiscMediaPath(mediaPath);
  const std::optional<McdBiosRegion> region = preferredMcdRegion(app.vars.video_standard);
  Genesis& console = *app.console;

  if (preflight) {
    std::unique_ptr<Genesis> fresh = makePreflightConsole(*app.console, app.storage, app.vars, region);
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
    if (!leaveSession(*app.console, *app.ui, app.session, app.vars.auto_save_state, false)) {
      app.session.loadErrorReported = std::string();
      return false;
    }
  } else if (app.session.romLoaded) {
    const AppSessionLeave::Result r = AppSessionLeave::prepare(console, false, console.framePicture().pixels);
    if (!r.ok) {
      app.showStatus(r.error);
      app.session.loadErrorReported = std::string();
      return false;
    }
  }

  std::optional<std::string> discMessage;
  if (disc) {
    if (console.loadDiscAndBoot(mediaPath, region, app.vars.video_standard, {})) {
      app.session.romLoaded = true;
      app.session.media.path = mediaPath;
      app.session.media.sessionType = AppUI::RecentPlain;
      app.session.media.secondPath.clear();
      app.session.media.ramCartKiB = console.mcdRamCartKb;
      app.session.media.attach32XOnCd = console.marsAttachForMcd;
      app.session.media.biosFolder = console.mcdBiosDirectory.string();
      app.session.discImagePath = mediaPath;
      app.session.discImageStem = std::filesystem::path(mediaPath).stem().string();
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
  auto reference = [&] { return console.romPath.empty() ? app.session.media.path : console.romPath; };
  // A disc staged beside the cartridge waits aside while another ROM loads.
  const bool stash = !app.session.discImageStem.empty() && mediaPath != reference();
  if (stash) console.stashStagedMcdDisc();
  const bool ok = upper ? console.loadLockOn(path, upper) : console.loadROM(path);
  if (ok) {
    if (stash) console.discardStashedMcdDisc();
    app.session.romLoaded = true;
    app.session.media.path = mediaPath;
    if (upper) {
      app.session.media.sessionType = AppUI::RecentLockOnPair;
      app.session.media.secondPath = upper;
      app.session.discImagePath.clear();
      app.session.media.ramCartKiB = 0;
      app.session.media.attach32XOnCd = false;
      app.session.media.biosFolder.clear();
    } else if (console.hasMcd() && console.hasCartridgeRom()) {
      app.session.media.sessionType = AppUI::RecentCartridgeWithMegaCd;
      if (!console.mcdDiscPresent()) app.session.discImagePath.clear();
      app.session.media.secondPath = app.session.discImagePath;
      app.session.media.ramCartKiB = console.mcdRamCartKb;
      app.session.media.attach32XOnCd = console.marsAttachForMcd;
      app.session.media.biosFolder = console.mcdBiosDirectory.string();
    } else {
      app.session.media.sessionType = AppUI::RecentPlain;
      app.session.media.secondPath.clear();
      app.session.discImagePath.clear();
      app.session.media.biosFolder.clear();
      app.session.media.ramCartKiB = 0;
      app.session.media.attach32XOnCd = false;
    }
    if (!console.stagedMcdDisc()) app.session.discImageStem.clear();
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
  if (app.session.romLoaded && reference() != app.session.media.path) closeSessionState(app);
  if (!error.empty()) showLoadError(app, error);
  return false;
}

bool loadMediaIntoFreshGenesis(DesktopApp& app, const char* path, const char* upper, bool preflight,
                               std::string& error) {
  const bool ok = loadMediaIntoFreshGenesis(app, path, upper, preflight);
  error = ok ? std::string() : app.session.loadErrorReported.value_or(std::string());
  return ok;
}

void openMediaAction(DesktopApp& app, const AppUI::Action& action) {
  if (parkActionOnDiscExtraction(app.discExtraction.get(), *app.ui, action, action.text)) return;
  const char* upper = action.type == AppUI::OpenLockOnPair ? action.text2.c_str() : nullptr;
  if (loadMediaIntoFreshGenesis(app, action.text.c_str(), upper, true)) {
    postLoadRefresh(app, true, true);
    app.ui->setVisible(false);
    return;
  }
  if (!app.session.loadErrorReported) app.showStatus("Failed to load ROM");
  app.session.loadErrorReported.reset();
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
}

bool reloadMediaFromPowerOn(DesktopApp& app) {
  if (!app.session.romLoaded) return false;
  Genesis& console = *app.console;
  const std::string path = console.romPath.empty() ? app.session.media.path : console.romPath;
  if (path.empty()) return false;
  const int32_t ramCartKb = console.mcdRamCartKb;
  const bool mcdAttach = console.mcdModeOneAttach;
  const bool marsAttach = console.marsAttachForMcd;
  const std::string configuredBios = resolveMcdBiosDirectory(app.vars.mcd_bios_dir).string();
  console.mcdRamCartKb = startupRamCartKb(app.session.media.ramCartKiB);
  console.mcdModeOneAttach = app.session.media.sessionType == AppUI::RecentCartridgeWithMegaCd;
  console.marsAttachForMcd = app.session.media.attach32XOnCd;
  console.setMcdBiosDirectory(app.session.media.biosFolder.empty() ? configuredBios
                                                                   : app.session.media.biosFolder);
  // A lock-on pair comes back as the pair, not as its lower cartridge alone.
  const std::string upper =
      app.session.media.sessionType == AppUI::RecentLockOnPair ? app.session.media.secondPath : "";
  const bool ok =
      loadMediaIntoFreshGenesis(app, path.c_str(), upper.empty() ? nullptr : upper.c_str(), false);
  console.setMcdBiosDirectory(configuredBios);
  console.mcdRamCartKb = startupRamCartKb(ramCartKb);
  console.mcdModeOneAttach = mcdAttach;
  console.marsAttachForMcd = marsAttach;
  if (ok) {
    releaseHeldInput(*app.console, app.input, app.audioDevice);
    app.frameStep.inputFrameCounter = 0;
    if (app.audioDevice.stream) SDL_ClearAudioStream(app.audioDevice.stream);
  }
  return ok;
}

std::optional<std::string> postLoadRefresh(DesktopApp& app, bool autoLoadLatest, bool autoRecord) {
  AppUI& ui = *app.ui;
  app.fastForward.active = false;
  app.fastForward.toggled = false;
  app.timelinePageOpen = false;
  ui.rewindTimelineOpen = false;
  for (AppUI::RewindTimelineItem& item : ui.rewindTimelineItems) ui.releaseDynamicUserTexture(item.texture);
  ui.rewindTimelineItems.clear();
  app.menuPause.pausedBefore = false;
  app.rewindHold = false;
  app.frameStep.stepping = false;
  app.frameStep.inputFrameCounter = 0;
  std::optional<std::string> warning = std::exchange(app.session.persistentMemoryWarning, std::nullopt);
  const std::optional<std::string> notice = std::exchange(app.session.pendingLoadNotice, std::nullopt);
  stopMovie(app.movieScene(), "ROM load", false);
  refreshCheatList(*app.console, *app.ui);
  refreshRamSearchResults(*app.console, *app.ui);
  ui.gameRunning = true;
  app.session.resumedAutoStatePath.clear();
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.storage);
  refreshSaveSlotInfo(*app.console, *app.ui, app.slotCards, app.session);
  if (warning)
    app.showStatus(*warning);
  else if (notice)
    ui.setStatus(*notice, 3.0f);
  else
    app.showStatus(app.describeLoadedMedia());
  if (app.audioDevice.stream) SDL_ClearAudioStream(app.audioDevice.stream);
  if (autoLoadLatest && app.vars.auto_load_state) autoLoadLatestSlot(app, "");
  if (autoRecord) startAutoRecordMovie(app);
  // A state load above may have shown its own line; the warning matters more.
  if (warning) app.showStatus(*warning);
  if (app.menuPause.held) {
    app.console->paused = app.menuPause.pausedBefore;
    app.menuPause.held = false;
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

std::string movieRomIdentity(const Genesis& console) {
  if (console.hasCartridgeRom()) {
    std::string identity = movie::mediaIdentity(console);
    if (console.hasMcd() && console.stagedMcdDisc()) identity += "+" + console.mcdDiscStorageStem;
    return identity;
  }
  const std::string session = console.sessionRomIdentity();
  return session.empty() ? "unknown" : session;
}

uint64_t movieAutoRecordChecks(const MovieRecord& movies, const Genesis& console,
                               const SessionRecord& session, bool autoRecordSetting) {
  const bool pathKnown = !console.romPath.empty() || !session.media.path.empty();
  // Byte i holds check i. GCC 12 with -fsanitize=undefined folds a loop over
  // a bool array here into all-equal bytes, so the shift walks the list.
  uint64_t value = 0;
  int shift = 0;
  for (const bool check :
       {autoRecordSetting, session.romLoaded && pathKnown, !console.lockOn, true, movies.recorder.recording,
        movies.playback.active, !movies.recordEnv.empty(), !movies.playEnv.empty()}) {
    value |= uint64_t(check) << shift;
    shift += 8;
  }
  return value;
}
