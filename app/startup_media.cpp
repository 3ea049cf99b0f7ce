// What the command line names, opened at the end of start-up: a ROM (with a
// lock-on ROM or a disc for the attached Mega-CD), or a Mega-CD boot, then
// a save state and a movie. A failed ROM load leaves the program running
// without media; only an unmountable boot disc and a state combined with an
// automatic movie recording end it.
#include "app/startup_media.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "app/desktop_app.h"
#include "app/relaunch.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "render/vulkan_context.h"
#include "session/state_slots.h"
#include "ui/app_ui.h"

namespace {

DesktopApp* g_emergencyApp = nullptr;

// The texts the media loader and the state step leave for the status line,
// and whether the state was the one a relaunch handed over.
struct PendingTexts {
  std::string warning;
  std::string status;
  bool resumed = false;
};

// The status line's word on media that a relaunch resumed.
std::string resumedText(DesktopApp& app) {
  return app.translateStatusText("Resumed where you left off: ") + app.describeLoadedMedia();
}

void showPending(DesktopApp& app, const PendingTexts& pending, const std::string& fallback) {
  app.showStatus(!pending.warning.empty()  ? pending.warning
                 : !pending.status.empty() ? pending.status
                                           : fallback);
}

// What a state load resets: input, pointers and the debugger's stop.
void resetAfterStateLoad(DesktopApp& app) {
  InputRecord& in = app.input;
  in.heldMasks = {};
  in.appliedMasks = {};
  in.toggle = {};
  in.pendingPointerInput = {};
  in.appliedPointerInput = {};
  for (int port = 0; port < 2; ++port) input::applyPortMaskToGenesis(*app.console, port, 0);
  app.syncPortDevicesToUi();
  if (app.debugger) app.debugger->clearStopAndRasterCrossing();
}

void afterStateLoaded(DesktopApp& app, PendingTexts& pending, bool caseB, bool slotLoad) {
  resetAfterStateLoad(app);
  pending.warning = std::move(app.console->stateLoadWarning);
  app.console->stateLoadWarning.clear();
  if (caseB)
    pauseAudioForStateLoad(app.audioDevice, app.audio);
  else if (slotLoad)
    clearAudioStream(app.audioDevice, app.audio);
  app.rewind.reset(app.ui.get());
  stopMovie(app.movieScene(), "state load", true);
}

// Returns whether the --state file loaded.
bool stateStep(DesktopApp& app, PendingTexts& pending, bool caseB) {
  if (app.settings.parse.state) {
    const std::string path = app.settings.parse.state;
    // Known before the load, by its name: any other file (a player's slot,
    // whatever names it) is loaded as it is and stays.
    const bool relaunchState = isRelaunchStatePath(path);
    Genesis& console = *app.console;
    console.stateLoadError.clear();
    // A resume continues the very game it left, or nothing: a relaunch
    // file of another ROM or patch (as two programs that wrote one name
    // once handed over) is refused where a player's file loads anyway.
    const SaveStateFiles::OtherGame otherGame =
        relaunchState ? SaveStateFiles::OtherGame::Refuse : SaveStateFiles::OtherGame::LoadWithWarning;
    if (console_state::loadStateFile(console, path, &console.stateLoadError, &console.stateLoadWarning,
                                     otherGame)) {
      std::printf("Loaded save state: %s\n", path.c_str());
      afterStateLoaded(app, pending, caseB, false);
      // The relaunch's own file has served. One that failed to load stays
      // for the stale sweep: a refused one of the earlier versions' form
      // may be the hand-over of another program whose new process has yet
      // to start.
      if (relaunchState) {
        pending.resumed = true;
        removeRelaunchState(path);
      }
      return true;
    }
    // A file that is there but refused (another board, another game) says
    // why, as a load from the menu does.
    std::error_code ec;
    const std::string why = std::filesystem::is_regular_file(path, ec) ? app.console->stateLoadError : "";
    if (!why.empty()) {
      std::printf("Failed to load save state: %s: %s\n", path.c_str(), why.c_str());
      pending.warning = app.translateStatusText(why);
    } else {
      std::printf("Failed to load save state: %s\n", path.c_str());
      pending.warning = app.translateStatusText("Failed to load requested save state");
    }
    return false;
  }
  if (app.settings.vars.auto_load_state) {
    const int slot = app.console->findLatestStateSlot();
    if (slot >= 0 && slot <= 9) {
      if (app.console->loadState(slot))
        afterStateLoaded(app, pending, caseB, true);
      else
        pending.warning = app.translateStatusText("Failed to auto-load save state");
    }
  }
  return false;
}

// Status 1 when the state cannot be kept with an automatic recording.
int movieStep(DesktopApp& app, bool stateLoaded) {
  if (!app.movies.playEnv.empty()) {
    startMoviePlayback(app.sessionScene(), app.movies.playEnv);
    refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  } else if (!app.movies.recordEnv.empty()) {
    startMovieRecording(app.sessionScene(), app.movies.recordEnv);
    refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  } else if (autoRecordApplies(checkAutoRecordMovie(app.movies, *app.console, app.session,
                                                    app.settings.vars.auto_record_on_startup,
                                                    app.settings.storage)) &&
             stateLoaded) {
    std::fprintf(
        stderr,
        "--state cannot be used while movie auto-record is enabled: a movie replays from power-on and has "
        "no concept of a save state, so recording would discard it.\nDisable auto-record on startup "
        "(Movies settings, or auto_record_on_startup = false in config.ini) or omit --state.\n");
    return 1;
  } else {
    startAutoRecordMovie(app.sessionScene());
  }
  return DesktopApp::kContinue;
}

// Case C, a failed ROM load and a failed Mega-CD boot.
void noMediaTail(DesktopApp& app, const char* positional, const std::string& loadError, bool showNoRom) {
  app.session.romLoaded = false;
  app.ui->gameRunning = false;
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  if (positional) {
    app.showStatus(!loadError.empty() ? loadError : app.translateStatusText("Failed to load ROM"));
    std::printf("Failed to load ROM: %s\n", positional);
  } else if (showNoRom) {
    app.showStatus("No ROM loaded");
  }
  app.ui->releaseDynamicUserTexture(app.ui->frameSnapshot.frameSnapshotTexture);
  if (!app.frameCopy.empty() && app.ui->sdlWindow)
    app.ui->frameSnapshot.frameSnapshotTexture =
        app.ui->createFramebufferTexture(app.frameCopy.data(), 320, 224);
  app.ui->finishRewindTimeline(false, false);
  app.ui->refreshDirectory();
  app.refreshFrameTiming();
  app.updateWindowTitle();
}

void recordRunningMedia(DesktopApp& app, const std::string& path) {
  app.session.media.path = path;
  app.ui->currentRomTitle = std::filesystem::path(path).stem().string();
}

int caseMcdBoot(DesktopApp& app) {
  Genesis& console = *app.console;
  const char* disc = app.settings.parse.disc;
  if (disc && !console.loadMcdDisc(disc)) {
    const std::string error = std::move(console.loadError);
    console.loadError.clear();
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  const std::optional<McdBiosRegion> region = app.settings.vars.video_standard == VideoStandardMode::PAL
                                                  ? std::optional(McdBiosRegion::Europe)
                                                  : std::nullopt;
  if (!console.bootMcdBios(region, app.settings.vars.video_standard)) {
    std::fprintf(stderr, "error: %s\n",
                 console.loadError.empty() ? "failed to boot Mega-CD BIOS" : console.loadError.c_str());
    app.ui->gameRunning = false;
    refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
    app.showStatus("Failed to boot Mega-CD BIOS");
    noMediaTail(app, nullptr, {}, false);
    return DesktopApp::kContinue;
  }
  app.session.romLoaded = true;
  app.ui->gameRunning = true;
  app.ui->mcdPresent = console.hasMcd();
  app.ui->cdTrayOpen = console.mcdTrayOpen();
  if (disc) {
    app.session.discImagePath = disc;
    app.session.discImageStem = std::filesystem::path(disc).stem().string();
    loadCheatsForRom(*app.console, app.session, app.settings.vars, disc);
    refreshCheatList(*app.console, *app.ui);
    recordRunningMedia(app, disc);
  }
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  if (const std::string warning = console.consumePersistentMemoryLoadWarning(); !warning.empty())
    std::printf("Persistent memory load failed: %s\n", warning.c_str());
  PendingTexts pending;
  const bool stateLoaded = stateStep(app, pending, false);
  app.updateWindowTitle();
  app.refreshFrameTiming();
  if (const int status = movieStep(app, stateLoaded); status != DesktopApp::kContinue) return status;
  const std::string booted = pending.resumed ? resumedText(app)
                             : disc ? app.translateStatusText("Mega-CD booted: ") + app.session.discImageStem
                                    : app.translateStatusText("Mega-CD BIOS booted (no disc)");
  showPending(app, {pending.warning, {}}, booted);
  return DesktopApp::kContinue;
}

int caseRom(DesktopApp& app) {
  const char* path = app.settings.parse.rom;
  const char* disc = app.settings.parse.disc;
  std::string stagedDisc, error;
  if (disc && app.settings.effective.mcd_attach) {
    if (!app.console->loadMcdDisc(disc)) {
      error = std::move(app.console->loadError);
      app.console->loadError.clear();
      noMediaTail(app, path, error, true);
      return DesktopApp::kContinue;
    }
    stagedDisc = disc;
  }
  if (!loadMediaIntoFreshGenesis(app.sessionScene(), path, app.settings.parse.lock_on, true, error)) {
    app.console->loadMcdDisc("");
    noMediaTail(app, path, error, true);
    return DesktopApp::kContinue;
  }
  recordRunningMedia(app, path);
  // The loader's own warning (a battery file it could not read) and notice.
  PendingTexts pending;
  if (app.session.persistentMemoryWarning)
    pending.warning = *std::exchange(app.session.persistentMemoryWarning, std::nullopt);
  if (app.session.pendingLoadNotice)
    pending.status = *std::exchange(app.session.pendingLoadNotice, std::nullopt);
  refreshCheatList(*app.console, *app.ui);
  refreshRamSearchResults(*app.console, *app.ui);
  app.ui->gameRunning = true;
  refreshMovieList(*app.ui, app.movies, *app.console, app.session, app.settings.storage);
  const bool stateLoaded = stateStep(app, pending, true);
  // The loader's notice was shown when the previous process opened the
  // game; the new window says first that the game came back.
  if (pending.resumed) pending.status.clear();
  showPending(app, pending, pending.resumed ? resumedText(app) : app.describeLoadedMedia());
  if (const int status = movieStep(app, stateLoaded); status != DesktopApp::kContinue) return status;
  if (!pending.warning.empty()) app.showStatus(pending.warning);
  return DesktopApp::kContinue;
}

// A lost GPU device ends the process: the battery saves and a recording
// movie are written first.
void emergencySave() {
  DesktopApp* app = g_emergencyApp;
  if (!app || !app->console) return;
  savePendingSettings(app->settingsSave(), true);
  if (app->session.romLoaded) {
    std::string error;
    if (!app->console->savePersistentMemory(&error))
      std::fprintf(stderr, "Failed to save persistent memory: %s\n", error.c_str());
  }
  if (app->movies.recorder.recording && app->ui) saveRecordedMovie(app->movies, *app->ui);
}

}  // namespace

int openStartupMedia(DesktopApp& app) {
  g_emergencyApp = &app;
  g_vkEmergencyHandler = emergencySave;
  int status = DesktopApp::kContinue;
  if (app.settings.parse.mcd_boot)
    status = caseMcdBoot(app);
  else if (app.settings.parse.rom)
    status = caseRom(app);
  else
    noMediaTail(app, nullptr, {}, true);
  // A game named on the command line runs at once.
  if (status == DesktopApp::kContinue && app.session.romLoaded) app.ui->setVisible(false);
  return status;
}

void forgetStartupMedia(DesktopApp& app) {
  if (g_emergencyApp != &app) return;
  g_emergencyApp = nullptr;
  g_vkEmergencyHandler = nullptr;
}
