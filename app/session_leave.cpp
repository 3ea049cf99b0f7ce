// Leaving a session, and the actions built on it or beside it: quit,
// restart, console reset, frame step, close media, the menu's open and
// close. Leaving is all or nothing: when the battery save or the Auto state
// cannot be written the session stays and the player sees why.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "addons/mcd/mcd_board.h"
#include "app/desktop_app.h"
#include "app/movie_actions.h"
#include "app/relaunch.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "render/game_renderer.h"
#include "state/cheat_engine.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

AppSessionLeave::Result AppSessionLeave::prepare(Genesis& console, bool writeAutoState,
                                                 const uint32_t* pixels) {
  Result r;
  std::string error;
  if (!console.savePersistentMemory(&error)) {
    r.error = error.empty() ? "Failed to save SRAM / EEPROM" : error;
    return r;
  }
  if (writeAutoState && !console.saveState(0, pixels, &error)) {
    r.error = "Failed to save Auto state: " + (error.empty() ? console.getStatePath(0) : error);
    return r;
  }
  r.ok = true;
  r.autoStateSaved = writeAutoState;
  return r;
}

bool leaveSession(Genesis& console, AppUI& ui, SessionRecord& session, bool autoSaveState,
                  bool forceAutoState, std::string* error) {
  if (!session.romLoaded) return true;
  const uint32_t* pixels = console.framePicture().pixels;
  const AppSessionLeave::Result r =
      AppSessionLeave::prepare(console, forceAutoState || autoSaveState, pixels);
  if (r.ok && r.autoStateSaved) {
    session.resumedAutoStatePath.clear();
    const std::string slot0 = console.getStatePath(0);
    ui.setSlotInfo(0, true, pixels, formatFileModifiedTime(slot0), "");
    ui.latestSlot = 0;
    ui.setRecentRomAutoState(session.media, slot0);
  }
  if (!r.ok) {
    std::printf("%s\n", r.error.c_str());
    showStatus(ui, r.error);
    if (error) *error = r.error;
  }
  return r.ok;
}

void offerQuitWithoutSaving(AppUI& ui, const std::string& reason) {
  ui.confirmations.quitFailedReason = reason;
  ui.confirmations.quitFailedModalOpen = true;
  ui.setVisible(true);
}

void quitAfterSignal(const QuitScene& s) {
  std::string error;
  if (!leaveSession(s.console, s.ui, s.session, s.autoSaveState, false, &error))
    std::printf("Quitting without saving after a signal\n");
  s.sessionLeft = true;
  s.running = false;
}

app_cli::RestartMedia buildRestartMedia(const RestartSession& s) {
  app_cli::RestartMedia m;
  if (!s.romLoaded) return m;
  const SessionMedia& media = s.media;
  m.media_path = media.path;
  m.companion_is_disc = media.sessionType == AppUI::RecentCartridgeWithMegaCd;
  if (media.sessionType == AppUI::RecentLockOnPair || media.sessionType == AppUI::RecentCartridgeWithMegaCd)
    m.companion_path = media.secondPath;
  if (s.megaCdHardware) {
    m.mcd_present = true;
    m.mcd_bios_path = media.biosFolder;
    m.mcd_ram_cart_kb = media.ramCartKiB;
    m.mars_attach_for_mcd = media.attach32XOnCd;
    // A BIOS booted with nothing in the drive comes back the same way.
    if (!s.cartridgeRom && !s.discInDrive) {
      m.media_path.clear();
      m.mcd_boot = true;
    }
  }
  return m;
}

app_cli::RestartMedia restartMediaForSession(const SessionRecord& session, const Genesis& console) {
  RestartSession s;
  s.romLoaded = session.romLoaded;
  s.media = session.media;
  s.megaCdHardware = console.hasMcd();
  s.cartridgeRom = console.hasCartridgeRom();
  s.discInDrive = console.mcdDiscPresent();
  return buildRestartMedia(s);
}

AppUI::RestartOutcome restartOutcome(const QuitScene& s) {
  using Outcome = AppUI::RestartOutcome;
  const app_cli::RestartMedia media = restartMediaForSession(s.session, s.console);
  if (media.media_path.empty()) return Outcome::NoGame;
  // The new process inherits this one's environment, settings and media,
  // and its start-up movie step decides on them; a movie of this session
  // ends with it (a recording is saved on the way out).
  const bool movieEnvironment = !s.movies.recordEnv.empty() || !s.movies.playEnv.empty();
  const uint64_t checks = movieAutoRecordChecks(s.movies, s.console, s.session, s.autoRecordOnStartup);
  const bool autoRecords = (checks & 0xFFFFFFull) == 0x010101ull;  // setting, media, not lock-on
  if (movieEnvironment || autoRecords) return Outcome::FromPowerOn;
  if (s.movies.recorder.recording || s.movies.playback.active) return Outcome::ResumesMovieStops;
  return Outcome::Resumes;
}

// The whole console, add-ons included, as a slot save writes it, into a
// new file of the program's own (never through a link standing at its
// name). Its path, or empty with `error` set; a file made for a write that
// then failed goes.
static std::filesystem::path writeRelaunchState(Genesis& console, std::string& error) {
  std::ostringstream os;
  if (!console.saveStateToStream(os, console.framePicture().pixels, true, false)) {
    error = "the console's state could not be written";
    return {};
  }
  const std::filesystem::path path = createRelaunchStateFile(&error);
  if (path.empty()) return {};
  if (!writeRelaunchStateFile(path, os.str(), &error)) {
    removeRelaunchState(path.string());
    return {};
  }
  return path;
}

void quitAction(const QuitScene& s, int type) {
  if (type == AppUI::QuitWithoutSaving) {
    std::printf("Quitting without saving\n");
    s.sessionLeft = true;
    s.running = false;
    return;
  }
  std::string error;
  if (!leaveSession(s.console, s.ui, s.session, s.autoSaveState, type == AppUI::SaveAutoStateAndQuit,
                    &error)) {
    // A relaunch keeps the plain refusal: it comes back to this session.
    if (type != AppUI::Restart) offerQuitWithoutSaving(s.ui, UI::trMessage(error));
    return;
  }
  if (type == AppUI::Restart) {
    app_cli::RestartMedia media = restartMediaForSession(s.session, s.console);
    const AppUI::RestartOutcome outcome = restartOutcome(s);
    if (outcome == AppUI::RestartOutcome::Resumes || outcome == AppUI::RestartOutcome::ResumesMovieStops) {
      // Written whether or not the leave wrote the Auto state: the player's
      // slot files stay theirs, and the new process finds its state under
      // a name of this program's own, new with each restart, given on its
      // command line, that it may remove.
      const std::filesystem::path state = writeRelaunchState(s.console, error);
      if (state.empty()) {
        // The relaunch would start from power-on and lose this session.
        const std::string why = "Failed to save the state for the restart: " + error;
        std::printf("%s\n", why.c_str());
        showStatus(s.ui, why);
        return;
      }
      media.state_path = state.string();
      removeStaleRelaunchStates(kStaleRelaunchStateAge);
    }
    const char* base = SDL_GetBasePath();
    const std::string exe =
        app_cli::restartExecutable(s.argc > 0 && s.argv ? s.argv[0] : "", base ? base : "");
    s.restartArguments = app_cli::restartArguments(s.argc, s.argv, exe, s.configuredBackend, s.overrides,
                                                   snapshotSettings(s.settings), media, s.storageDirty);
  }
  s.sessionLeft = true;
  s.running = false;
}

// The debugger's view after a reset: every layer shown, no recorded stop,
// an empty code/data log.
static void resetDebuggerView(Genesis& console, DebuggerRuntime* debugger) {
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (debugger) debugger->noteConsoleReset();
}

void resetConsoleAction(const SessionScene& s) {
  Genesis& console = s.console;
  console.reset(ConsoleResetKind::Soft);
  resetFrameDiagnostics(s.captureCounters);
  console.cheats().search.reset();
  console.setVideoStandard(resolveVideoStandard(s.vars.video_standard, console));
  resetDebuggerView(console, s.debugger);
  stopMovie(s.movieScene(), "console reset", false);
  s.rewind.reset(&s.ui);
  if (s.menuPause.held) {
    console.paused = false;
    s.menuPause.held = false;
  }
  if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  refreshFrameTiming(s.console, s.pacing, s.clock.counter(), s.vars.slow_motion, &s.ui, s.rewind.manager());
  refreshRamSearchResults(s.console, s.ui);
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  showStatus(s.ui, "Console reset");
}

void refreshFrameSnapshot(AppUI& ui, FrameHandover& handover, GameRenderer* renderer, const Genesis& console,
                          bool romLoaded) {
  ++ui.frameSnapshot.frameSnapshotGeneration;
  if (renderer) renderer->previewDirty = true;
  handover.previewValid = false;
  ui.releaseDynamicUserTexture(ui.frameSnapshot.frameSnapshotTexture);
  ui.frameSnapshot.frameSnapshotPixels.clear();
  ui.frameSnapshot.frameSnapshotWidth = ui.frameSnapshot.frameSnapshotHeight = 0;
  if (!romLoaded) return;
  const Genesis::FramePicture picture = console.framePicture();
  const int h = std::min(console.outputRows(), picture.rows);
  if (h <= 0 || !picture.pixels || picture.stride < 320) return;
  ui.frameSnapshot.frameSnapshotPixels.resize(size_t(320) * size_t(h));
  // The plane leaves the top byte clear; the snapshot is opaque.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 320; ++x)
      ui.frameSnapshot.frameSnapshotPixels[size_t(y) * 320 + size_t(x)] =
          picture.pixels[size_t(y) * size_t(picture.stride) + size_t(x)] | 0xFF000000u;
  ui.frameSnapshot.frameSnapshotWidth = 320;
  ui.frameSnapshot.frameSnapshotHeight = h;
  ui.frameSnapshot.frameSnapshotTexture =
      ui.createFramebufferTexture(ui.frameSnapshot.frameSnapshotPixels.data(), 320, h);
}

void frameStepAction(const SessionScene& s) {
  Genesis& console = s.console;
  if (s.session.romLoaded && console.paused) {
    if (s.debugger) s.debugger->clearStopAndRasterCrossing();
    console.breakPending = false;
    console.paused = false;
    s.frameStep.stepping = true;
    runEmulatedFrame(s.frameScene());
    s.frameStep.stepping = false;
    s.rewind.captureFrame(s.rewindScene(), true, false);
    if (s.debugger && (s.debugger->service.stop.reason == DebuggerStopReason::None ||
                       s.debugger->service.stop.reason == DebuggerStopReason::StepComplete))
      s.debugger->clearStopAndRasterCrossing();
    console.paused = true;
    if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  }
  refreshFrameSnapshot(s.ui, s.handover, s.renderer, s.console, s.session.romLoaded);
}

void openDebuggerWorkspaceAction(AppUI& ui) {
  // Opening only: a second request leaves it open.
  ui.debuggerVisible = true;
}

void resetFrameDiagnostics(CaptureCounters& counters) {
  counters = CaptureCounters{};
}

void releaseHeldInput(Genesis& console, InputRecord& input, const AudioDevice& audioDevice) {
  for (int port = 0; port < 2; ++port)
    for (int button = 0; button < 12; ++button) console.setButton(port, button, false);
  input.heldMasks = {};
  input.appliedMasks = {};
  input.toggle = {};
  input.pendingPointerInput = {};
  if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
}

void closeSessionState(const SessionScene& s) {
  Genesis& console = s.console;
  // The timeline's hold on the game goes with the history.
  s.rewind.forgetPage();
  s.rewind.reset(&s.ui);
  releaseHeldInput(s.console, s.input, s.audioDevice);
  s.fastForward.active = false;
  s.fastForward.toggled = false;
  if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  console.unloadROM();
  s.session.forgetMedia();
  refreshSaveSlotInfo(console, s.ui, s.slotCards, s.session);
  AppUI& ui = s.ui;
  ui.gameRunning = false;
  ui.mcdPresent = false;
  ui.cdTrayOpen = false;
  ui.confirmations.overwriteModalOpen = false;
  ui.confirmations.overwriteClosesMenu = false;
  ui.confirmations.sessionLeaveModalOpen = false;
  ui.setVisible(true);
  refreshCheatList(s.console, s.ui);
  refreshRamSearchResults(s.console, s.ui);
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  updateWindowTitle(s.display.window, s.console, s.session);
}

void closeRomAction(const SessionScene& s) {
  if (!s.session.romLoaded) {
    showStatus(s.ui, "No ROM loaded");
    return;
  }
  if (!leaveSession(s.console, s.ui, s.session, s.vars.auto_save_state, false)) return;
  saveRecordedMovie(s.movies, s.ui);
  stopMovie(s.movieScene(), "ROM close", false);
  closeSessionState(s);
  showStatus(s.ui, "ROM closed");
}

void closeMenuAction(Genesis& console, PauseHold& menuPause) {
  if (menuPause.held) {
    console.paused = menuPause.pausedBefore;
    menuPause.held = false;
  }
}
