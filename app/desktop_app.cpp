/*
 * Runs the program from start-up to exit: startup builds the shell in numbered steps, runPass does
 * one turn of the main loop, and shutdown saves and tears down. Members of DesktopApp hold the
 * shared state, and the scene methods bundle parts of it for the free functions that do the
 * detailed work. A pass takes events first, then emulates, queues sound, draws the picture and the
 * interface, presents and waits for the next deadline. Actions from the interface, dialogs and
 * tours meet in handleAppAction. The order in startup matters, since later steps use what earlier
 * ones built.
 */
#include "app/desktop_app.h"

#include <SDL3/SDL_vulkan.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "addons/mcd/mcd_backup_ram.h"
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "app/disc_extraction.h"
#include "app/open_dialogs.h"
#include "app/quit_signals.h"
#include "app/renderer_choice.h"
#include "app/session.h"
#include "app/startup_media.h"
#include "app/storage_folders.h"
#include "config/config_dir.h"
#include "cpu/debug_mode.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "machine/io_devices.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/mars_boot_roms.h"
#include "render/game_renderer.h"
#include "render/opengl_game_renderer.h"
#include "render/vulkan_context.h"
#include "render/vulkan_game_renderer.h"
#include "state/rewind_manager.h"
#include "tours/gui_lifecycle_tour.h"
#include "tours/gui_tour_profile.h"
#include "tours/screenshot_tour.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_panel.h"

// The overlay's record of the pacing figures, field for field.
static AppUI::PerformanceStats interfaceStats(const PerformanceStats& s) {
  AppUI::PerformanceStats p;
  p.fps = s.fps;
  p.frameMs = s.frame;
  p.busyMs = s.busy;
  p.sdlMs = s.sdl;
  p.emuMs = s.emulation;
  p.cheatsMs = s.cheats;
  p.m68kMs = s.m68k;
  p.z80Ms = s.z80;
  p.vdpMs = s.vdp;
  p.ym2612Ms = s.ym2612;
  p.psgMs = s.psg;
  p.mixMs = s.mix;
  p.emuOtherMs = s.emuOther;
  p.audioIoMs = s.audioIO;
  p.renderMs = s.render;
  p.uiMs = s.ui;
  p.swapMs = s.swap;
  p.idleMs = s.idle;
  p.otherMs = s.other;
  return p;
}

// ---- Values start-up hands on ----

VideoStandard resolveVideoStandard(VideoStandardMode mode, const Genesis& console) {
  // A fixed setting wins over the media. In automatic mode a cartridge decides for itself; without
  // one the answer is PAL if a Mega-CD with a European BIOS is present, and NTSC otherwise, which
  // includes an empty console.
  if (mode == VideoStandardMode::NTSC) return VideoStandard::NTSC;
  if (mode == VideoStandardMode::PAL) return VideoStandard::PAL;
  if (!console.hasCartridgeRom())
    return console.hasMcd() && console.mcdBiosRegion == McdBiosRegion::Europe ? VideoStandard::PAL
                                                                              : VideoStandard::NTSC;
  return console.cartridgeVideoStandard();
}

// Returns the size if the cartridge can have it, else 0 for none. 64 KB is 65536 bytes and falls
// under the minimum of 131072. The product is 64 bits wide, so 4194304 KB reaches the upper check
// as 2^32 instead of wrapping to 0.
int32_t startupRamCartKb(int32_t kb) {
  if (kb <= 0) return 0;
  const uint64_t bytes = uint64_t(kb) * 1024;
  return bytes >= 131072 && bytes <= UINT32_MAX && McdRamCart::isValidSize(uint32_t(bytes)) ? kb : 0;
}

// Accepts the listed durations exactly and does not round: a value that is not in the list gives
// 120.
int32_t startupRewindSeconds(int32_t seconds) {
  for (int32_t allowed : kRewindDurations)
    if (allowed == seconds) return seconds;
  return 120;
}

// The floor of 40 keeps a hand-edited setting from making the interface too faint to find: 5
// becomes 40, and 120 becomes 100.
int32_t clampGuiOpacity(int32_t value) {
  return std::clamp(value, 40, 100);
}
int32_t clampAutoFireRate(int32_t value) {
  return std::clamp(value, 5, 30);
}
// std::clamp passes NaN through, because its comparisons are all false, so a value that is not
// finite is caught first and replaced by the default.
float clampUiScale(float value) {
  return std::isfinite(value) ? std::clamp(value, 0.5f, 5.0f) : 1.25f;
}
// Guarded like the interface scale: infinity or NaN gives 1.0, and other values are held between
// 0.25 and 4.
float clampMouseSensitivity(float value) {
  return std::isfinite(value) ? std::clamp(value, 0.25f, 4.0f) : 1.0f;
}
int32_t clampLightgunOffset(int32_t value) {
  return std::clamp(value, -200, 200);
}

// ---- The object ----

// What the lifecycle tour sees of the shell this frame.
static GuiLifecycleTour::Observation lifecycleObservation(const DesktopApp& app) {
  GuiLifecycleTour::Observation o;
  o.sessionActive = app.session.romLoaded;
  o.autoSaveOnLeave = app.settings.vars.auto_save_state;
  o.videoStandard = int32_t(app.settings.vars.video_standard);
  // The paths are handed over as pointers into the session, so an observation is good for the
  // current frame and must not be kept across a media change.
  o.sessionPath = &app.session.media.path;
  o.sessionType = app.session.media.sessionType;
  o.sessionSecondaryPath = &app.session.media.secondPath;
  // -1 stands for no stream, which a tour can tell apart from a gain of 0.
  o.audioStreamGain = app.audioDevice.stream ? SDL_GetAudioStreamGain(app.audioDevice.stream) : -1.0f;
  o.muted = app.settings.vars.muted;
  const char* driver = SDL_GetCurrentAudioDriver();
  o.dummyAudioDriver = driver && std::strcmp(driver, "dummy") == 0;
  o.previewTexture = uint64_t(app.ui->pausePreviewTexture.texture);
  o.previewTextureWidth = app.ui->pausePreviewTexture.width;
  o.previewTextureHeight = app.ui->pausePreviewTexture.height;
  o.previewRectX = app.ui->nowPlaying.pausePreviewRect[0];
  o.previewRectY = app.ui->nowPlaying.pausePreviewRect[1];
  o.previewRectWidth = app.ui->nowPlaying.pausePreviewRect[2];
  o.previewRectHeight = app.ui->nowPlaying.pausePreviewRect[3];
  o.previewRenderCount = app.renderer ? app.renderer->previewGeneration : 0;
  o.shaderLabOpen = ZozureDidaruPanel::of(*app.ui).zozureDidaruPanelOpen;
  return o;
}

// One bare Dear ImGui context is shared by the headless shells of the process. The count of users
// decides when it is created and destroyed, so each acquire needs exactly one release.
static ImGuiContext* g_headlessContext = nullptr;
static int g_headlessContextUsers = 0;

static void acquireHeadlessInterfaceContext() {
  if (g_headlessContextUsers++ == 0) {
    g_headlessContext = ImGui::CreateContext();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::GetIO().IniFilename = nullptr;
  }
  // Done for each user, not just the first, because another context may have become current in
  // between.
  ImGui::SetCurrentContext(g_headlessContext);
}

static void releaseHeadlessInterfaceContext() {
  if (--g_headlessContextUsers == 0) {
    ImGui::DestroyContext(g_headlessContext);
    g_headlessContext = nullptr;
  }
}

DesktopApp::DesktopApp() : DesktopApp(Options{}) {}
// Takes the caller's clock if there is one, which lets a test control time; the object behind that
// pointer must outlive the shell. Nothing else is built here: that is startup's work.
DesktopApp::DesktopApp(Options o) : options(o), clock(o.clock ? o.clock : &defaultClock) {}

// Reverse order of construction: the tour, the job, the dialog states, the
// buffers, the debugger, rewind (joins its worker), the bindings, the
// renderer, the interface, the console.
DesktopApp::~DesktopApp() {
  // Goes first, while the console, the interface and the dialogs it may refer to are still there.
  forgetStartupMedia(*this);
  // Cancels and joins a running check first: nothing outlives the shell.
  updates.checker.reset();
  lifecycleTour.reset();
  discExtraction.reset();
  dialogs.storageFolder.reset();
  dialogs.swapDisc.reset();
  dialogs.openRom.reset();
  frameCopy.clear();
  debugger.reset();
  rewind.stop();
  // The interface holds a plain pointer to the bindings, so it is cut before they are destroyed.
  // The interface itself may be missing if start-up ended early.
  if (ui) ui->inputBindings = nullptr;
  bindings.reset();
  renderer.reset();
  ui.reset();
  console.reset();
  // The run's extractions go with it (the console has let go of its disc).
  discCacheFolder.release();
  // The run folder's name is shared by the whole process, so it is cleared once no other shell in
  // it holds a claim.
  if (RunFolder::claimsHeld() == 0) setMcdDiscArchiveRunFolder("");
  if (!tourScratchFolder.empty()) {
    // The tour's temporary profile goes last, after the objects that could still write into it.
    // The override is cleared only if it still names that folder, so a different one set since
    // then stays.
    GuiTour::removeScratchProfile(tourScratchFolder, tourScratchLock);
    tourScratchLock = -1;
    if (configDirOverride == tourScratchFolder) configDirOverride.clear();
  }
}

// Like the other scene methods, it dereferences the console and the interface, so startup must
// have built both. The renderer goes over as a plain pointer because a headless shell has none.
PictureOutput DesktopApp::pictureOutput() {
  return {handover, *ui, renderer.get(), *console, settings.vars, shaderBypass};
}

PointerScene DesktopApp::pointerScene() {
  return {*console,           input,  pointer, display, handover, *ui, settings.vars, session.romLoaded,
          startupModalOpen(), running};
}

PauseEffects DesktopApp::pauseEffects() {
  return {*console, *ui, debugger.get(), audioDevice, audio};
}

MovieScene DesktopApp::movieScene() {
  return sessionScene().movieScene();
}

// Carries both the configured backend and the live settings. The configured one can differ from
// the backend in use after a fallback, and a save should keep the player's choice.
SettingsSources DesktopApp::settingsSources() const {
  return {settings.vars, settings.effective,      settings.configuredBackend, window.fullscreenMode,
          *ui,           console->fast32xEnabled, updates.preferences};
}

SettingsSave DesktopApp::settingsSave() {
  return {settings.saveSettings, settings.savePending, settings.parse.overrides, settingsSources()};
}

SettingsScene DesktopApp::settingsScene() {
  return {sessionScene(),
          window,
          backend,
          settings.configuredBackend,
          shaderBypass,
          panelPause,
          startupPause,
          settings.effective,
          settings.persisted,
          settingsSave(),
          updates.preferences,
          updates.checker.get(),
          bindings.get(),
          seams.urlOpener};
}

StorageScene DesktopApp::storageScene() {
  return {settings.storage,
          settings.storageDirty,
          settings.vars,
          settings.effective,
          settingsSave(),
          *console,
          *ui,
          session,
          slotCards,
          movies,
          dialogs.storageFolder,
          dialogs.launcher,
          display.window,
          seams.urlOpener};
}

FrameScene DesktopApp::frameScene() {
  return sessionScene().frameScene();
}

// The widest bundle; the movie, frame and rewind scenes are derived from it. The renderer,
// debugger and extraction job are passed as pointers that can be null early in start-up or in a
// headless shell.
SessionScene DesktopApp::sessionScene() {
  return {{*console, session, *ui},
          {settings.vars, settings.storage},
          {slotCards, movies, rewind},
          {input, pointer, frameStep, captureCounters, menuPause, fastForward, pacing, *clock},
          {audioDevice, audio, handover, renderer.get(), display},
          {debugger.get(), discExtraction.get(), seams.preflight}};
}

// Gathers what leaving or relaunching needs: the original arguments, the launch overrides, unsaved
// folders and movies. The arguments for a restart come back through launch.restartArguments, which
// runDesktopApp reads after shutdown.
QuitScene DesktopApp::quitScene() {
  return {*console,
          *ui,
          session,
          settings.vars.auto_save_state,
          running,
          sessionLeft,
          launch.argc,
          launch.argv,
          settings.configuredBackend,
          settings.parse.overrides,
          settingsSources(),
          settings.storageDirty,
          launch.restartArguments,
          movies,
          settings.vars.auto_record_on_startup};
}

// A dialog's answer arrives later than the click that opened it. It is turned into an Action here
// and takes the same way through handleAppAction as a click in the interface.
void DesktopApp::pollNativeDialogs() {
  const ActionDispatch dispatch = [this](const AppUI::Action& action) { handleAppAction(*this, action); };
  ::pollNativeDialogs(dialogs.openRom.get(), *ui, dispatch, dialogs.swapDisc.get(), discSwapScene(),
                      storageScene());
}

DiscSwapScene DesktopApp::discSwapScene() {
  return {*console, *ui, session, settings.vars, discExtraction.get(), display};
}

RewindScene DesktopApp::rewindScene() {
  return sessionScene().rewindScene();
}

// Without an interface the text is dropped, so early callers need no check of their own.
void DesktopApp::showStatus(const std::string& text) {
  if (ui) ::showStatus(*ui, text);
}

// Copies the checker's state into plain fields, so that drawing code does not touch the checker.
// Needs both the checker and the interface; updateCheckPass tests for the first.
void DesktopApp::mirrorUpdateState() {
  const Updates::Checker& c = *updates.checker;
  ui->updates.updateChecksSupported = true;
  ui->updates.updateConsent = int(c.preferences.consent);
  ui->updates.updateStatus = int(c.status);
  ui->updates.availableVersion = c.latestVersion;
  ui->updates.updateAvailable = c.showNotification;
  ui->updates.updateCheckInFlight = c.checkInFlight.load(std::memory_order_acquire);
}

// Collects a finished check on each pass. The one automatic check waits until the start-up
// questions are answered, because the answer may be the consent it depends on.
void DesktopApp::updateCheckPass() {
  if (!updates.checker) return;
  updates.checker->collectResult();
  if (updates.autoPending && !startupModalOpen()) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A started check changes the stored preferences, such as the time of the last attempt, so
    // they are saved at once. The pending flag is cleared whether or not a check began, which
    // limits this to one try per run.
    if (updates.checker->check(false, now, Updates::programVersion()))
      persistUpdatePreferences(updates.checker->preferences, updates.preferences, settingsSave(),
                               settings.persisted, *ui);
    updates.autoPending = false;
  }
  if (updates.active) mirrorUpdateState();
}

bool DesktopApp::discExtractionActive() const {
  return discExtraction && discExtraction->active;
}

bool DesktopApp::startupModalOpen() const {
  return ui && ::startupModalOpen(*ui);
}

// Returns kContinue when the main loop may run; any other value is the exit status, 0 for help and
// version output and 1 for an error. An early return leaves later members unbuilt, which is why
// the destructor tolerates null pointers.
int DesktopApp::startup(int argcIn, char** argvIn) {
  launch.argc = argcIn;
  // The raw arguments are kept because a restart has to build its command line from them.
  launch.argv = argvIn;
  // 1-3: command line, debug switch, banner.
  switch (app_cli::parseStartupArgs(launch.argc, launch.argv, settings.parse)) {
    case app_cli::kHelp: app_cli::printUsage(); return 0;
    case app_cli::kVersion: app_cli::printBanner(); return 0;
    case app_cli::kError: return 1;
    default: break;
  }
  if (settings.parse.debug) zudarodi::g_debugMode = true;
  app_cli::printBanner();
  std::printf("\n");

  // The screenshot and keyboard tours write sample cartridges, states,
  // recents and staged settings: without a folder named for the run they get
  // a temporary one, and the player's own folder is never touched. (The
  // lifecycle tour refuses to run without one.)
  GuiTour::Config tourSwitches;
  GuiTour::readConfigFromEnv(tourSwitches);
  // The folder is locked while the run lives; the folders of runs that were
  // killed before removing theirs go first.
  if (configDirOverride.empty() && tourSwitches.active && !tourSwitches.lifecycleTour) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    std::filesystem::path folder;
    std::string error = ec ? ec.message() : "";
    if (!ec) tourScratchLock = GuiTour::createScratchProfile(temp, folder, error);
    // A negative lock means the folder could not be made or claimed. The tour ends here instead of
    // falling back to the player's own configuration.
    if (tourScratchLock < 0) {
      std::fprintf(stderr, "error: no temporary configuration folder for the GUI tour: %s\n", error.c_str());
      return 1;
    }
    // Both names are set to the same path, so that the destructor can recognise its own override.
    // From here on getConfigDir points the run's files into this folder.
    tourScratchFolder = configDirOverride = folder.string();
    std::printf("[GUI-TOUR] Configuration folder: %s\n", tourScratchFolder.c_str());
  }
  // 4: this run's folder in the disc-archive cache; the extractions of
  // earlier runs go, another running program's stay.
  if (!getConfigDir().empty()) claimDiscCacheFolder();
  // 5: read once.
  if (const char* v = std::getenv("GENESIS_RECORD_MOVIE")) movies.recordEnv = v;
  if (const char* v = std::getenv("GENESIS_PLAY_MOVIE")) movies.playEnv = v;
  // The presence of either variable counts here, even with an empty value. It later keeps the
  // welcome and consent questions from holding up a movie run.
  const bool envMovie = std::getenv("GENESIS_RECORD_MOVIE") || std::getenv("GENESIS_PLAY_MOVIE");

  mainLoop.loopReport.enabled = zudarodi::devSwitchOn("ZUDARODI_LOOP_REPORT");
  // The developer screenshot switch.
  if (const char* dump = std::getenv("GENESIS_RENDER_DUMP")) {
    const char* colon = std::strchr(dump, ':');
    if (colon && colon != dump && colon[1]) {
      renderDump.enabled = true;
      renderDump.frame = std::strtoll(dump, nullptr, 10);
      renderDump.path = colon + 1;
      renderDump.stayUp = !zudarodi::devSwitchOn("GENESIS_RENDER_DUMP_EXIT", true);
    } else {
      std::fprintf(stderr, "warning: GENESIS_RENDER_DUMP must be <frame>:<file>; ignored\n");
    }
  }

  // 6: SDL.
  const bool noAudio = settings.parse.overrides.no_audio.value_or(false);
  // Hints like this one must be set before SDL_Init to take effect there.
  SDL_SetHint("SDL_VIDEO_MAC_FULLSCREEN_SPACES", "0");
  if (!options.headless) {
    // The shell's own handlers: a signal ends the program after one save
    // attempt, where SDL's would only post a quit that a failed save refuses.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    quit_signals::install();
    // The audio subsystem is left out when sound is switched off on the command line, so such a
    // run does not depend on an audio driver.
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | (noAudio ? 0 : SDL_INIT_AUDIO))) {
      std::printf("SDL could not initialize: %s\n", SDL_GetError());
      return 1;
    }
    display.sdlInitialized = true;
  }

  // 7-10: settings, update preferences, storage, live copies.
  if (int status = startupSettings(); status != kContinue) return status;

  // 11: window size and media checks. A GUI tour captures at a raised
  // window scale, applied as a launch override so that no save keeps it,
  // or at an explicit size.
  display.width = 960;
  display.height = 672;
  // Read before the window exists; this size, if there is one, replaces the scale both here and
  // again when the window is resized in step 30.
  GuiTour::captureWindowSizeFromEnv(seams.tourCaptureSize);
  if (GuiTour::tourEnvEnabled()) {
    // A tour can raise the player's scale but not lower it: with a setting of 2 and a tour scale
    // of 3 it uses 3, and a setting of 4 stays. Override, effective and live values are set
    // together so that they agree.
    const int scale = std::max(settings.vars.window_scale, GuiTour::parseCaptureScaleEnv());
    settings.parse.overrides.window_scale = scale;
    settings.vars.window_scale = settings.effective.window_scale = scale;
    if (seams.tourCaptureSize.width > 0) {
      display.width = seams.tourCaptureSize.width;
      display.height = seams.tourCaptureSize.height;
      std::printf("[GUI-TOUR] Window size for capture: %dx%d (%dx metadata)\n", seams.tourCaptureSize.width,
                  seams.tourCaptureSize.height, GuiTour::parseCaptureScaleEnv());
    } else {
      std::printf("[GUI-TOUR] Window scale for capture: %dx (%dx%d)\n", scale, 320 * scale, 224 * scale);
    }
  }
  // The player's choice is stored apart from the backend in use. openWindowAndContext may change
  // the second to OpenGL, and that must not be saved as a new choice.
  settings.configuredBackend = settings.effective.renderer_backend;
  backend = resolveStartupRendererBackend(settings.configuredBackend);
  // The media checks run before a window is opened, so a bad command line ends with a message on
  // the terminal and no flash of an empty window.
  if (const char* error = app_cli::startupMediaError(settings.parse, settings.effective.mcd_attach)) {
    std::fprintf(stderr, "error: %s\n", error);
    if (display.sdlInitialized) SDL_Quit();
    return 1;
  }
  if (settings.parse.mcd_boot) {
    const std::filesystem::path bios = resolveMcdBiosDirectory(settings.effective.mcd_bios_dir);
    std::error_code ec;
    // The setting may name a BIOS file or a folder. In a folder, PAL asks for a European BIOS and
    // the other settings leave the region open. The result is only tested here; buildConsole gives
    // the directory to the console itself.
    const McdBiosLoadResult result =
        std::filesystem::is_regular_file(bios, ec)
            ? loadMcdBiosFile(bios)
            : loadMcdBiosFromDirectory(bios, settings.effective.video_standard == VideoStandardMode::PAL
                                                 ? McdBiosRegion::Europe
                                                 : McdBiosRegion::Unclassified);
    if (!result.ok) {
      std::fprintf(stderr, "error: %s\n", result.error.c_str());
      if (display.sdlInitialized) SDL_Quit();
      return 1;
    }
    // A 32X attached to the Mega-CD needs its own boot ROMs, so a missing set also ends the launch
    // here and not in the middle of the boot.
    if (settings.effective.mars_attach_for_mcd) {
      const MarsBootRomLoadResult roms =
          loadRequiredBootRoms(resolveMarsBiosDirectory(settings.effective.mars_bios_dir));
      if (!roms.ok) {
        std::fprintf(stderr, "error: %s\n", roms.error.c_str());
        if (display.sdlInitialized) SDL_Quit();
        return 1;
      }
    }
    if (settings.parse.disc && !std::filesystem::is_regular_file(settings.parse.disc, ec)) {
      std::fprintf(stderr, "error: Mega-CD disc not found: %s\n", settings.parse.disc);
      if (display.sdlInitialized) SDL_Quit();
      return 1;
    }
  }

  // 12: window and graphics context.
  if (!options.headless) {
    if (int status = openWindowAndContext(); status != kContinue) return status;
  }
  // 13: audio.
  openAudio();
  // 14: console.
  buildConsole();
  // 15-16: interface, its backend and the renderer.
  ui = std::make_unique<AppUI>();
  // Takes the storage settings and paths before the interface is drawn for the first time, so its
  // pages start with the real folders.
  ui->setStorageSettings(settings.effective.storage);
  ui->pathCopies.configFolder = getConfigDir().string();
  ui->isDiscMedia = isDiscMediaPath;
  ui->recentMedia.stateThumbnailLoader = Genesis::loadStateThumbnailFromFile;
  // The restart question says what a relaunch would do to the game.
  ui->settingsPage.restartOutcome = [this] { return ::restartOutcome(quitScene()); };
  // The screenshot and keyboard tours, dormant unless switched on; their
  // sample Auto states come from a fresh console, no media.
  ScreenshotTour& tour = ScreenshotTour::install(*ui);
  // Builds a second console just for the state, so the running one is not disturbed. An empty
  // result tells the tour that no state could be written.
  tour.tourSampleStateWriter = [](const uint32_t* thumbnail) {
    std::vector<uint8_t> bytes;
    const auto fresh = std::make_unique<Genesis>();
    if (!fresh->saveStateToBuffer(bytes, thumbnail, true)) bytes.clear();
    return bytes;
  };
  buildInterfaceAndRenderer();
  if (options.headless) {
    // No backend: the interface's state, queue and textures work on a bare
    // context, so every Action runs without a window. Headless shells that
    // live side by side (tests) share it.
    acquireHeadlessInterfaceContext();
    ui->backend = AppUI::Backend::Null;
    headlessInterfaceContext = true;
    // Recent files are read in a headless shell only when a configuration folder was named for it,
    // so a test does not pick up the player's list.
    if (!configDirOverride.empty()) ui->loadRecentRoms();
  }
  ui->pathCopies.marsBiosDir = settings.vars.mars_bios_dir;
  ui->pathCopies.cartridgeHardwareDir = settings.vars.cartridge_hardware_dir;
  ui->systemCopies.marsAttachForMcd = settings.effective.mars_attach_for_mcd;
  // 17.
  if (std::getenv("GENESIS_ZOZUREDIDARU_RECONSTRUCT"))
    std::fprintf(stderr,
                 "warning: GENESIS_ZOZUREDIDARU_RECONSTRUCT requires a Debug build; reconstruction remains "
                 "enabled in Release\n");
  // 18: renderer size and profile block, bindings.
  if (renderer) {
    // init comes first, since it can change the renderer's debug mode and the interface copies
    // that mode below.
    renderer->init(320, console->outputRows());
    renderer->profileUniforms = ui->zozureDidaruProfileUniformsForCurrentTuning();
    renderer->previewDirty = true;
    // GENESIS_ZOZUREDIDARU_DEBUG reached the renderer in init: the interface
    // starts from its mode, so the legend shows and the first Action 56
    // keeps the view.
    ui->pictureTuning.zozureDidaruDebugMode = renderer->debugMode;
  }
  bindings = std::make_unique<input::InputBindings>();
  // The defaults are loaded first and the saved bindings on top of them. A headless shell stays
  // with the defaults and so does not depend on the player's file.
  bindings->loadDefaults();
  if (!options.headless) bindings->load();
  ui->inputBindings = bindings.get();

  // 19: loop state.
  running = true;
  sessionLeft = false;
  fastForward.active = false;
  if (display.window) display.id = SDL_GetWindowID(display.window);
  movies.recorder = movie::MovieRecorder{};
  movies.playback = MovieRecord::Playback{};
  // 20-21: video standard, profiling.
  console->setVideoStandard(resolveVideoStandard(settings.vars.video_standard, *console));
  // Detailed timing costs something per frame, so it runs only while the overlay shows it. The old
  // figures are zeroed when it is off, or the statistics would go on reporting them.
  console->profilingEnabled = settings.vars.show_fps && settings.vars.profiler_mode == ProfilerMode::Detailed;
  if (!console->profilingEnabled) console->timings = Genesis::Timings{};
  // 22: interface settings.
  applyInterfaceSettings();
  // 23: timing shown by the interface (the pacing clock is set in step 36).
  {
    const ConsoleFrameTiming t = consoleFrameTiming(*console);
    ui->videoCopies.videoStandardShown = console->isPal() ? 1 : 0;
    ui->videoCopies.frameRateShown = t.emulatedFps;
    ui->videoCopies.linesPerFrameShown = t.wholeLines;
  }
  // 24: slow-motion audio ratio.
  if (audioDevice.stream &&
      !SDL_SetAudioStreamFrequencyRatio(audioDevice.stream, settings.vars.slow_motion ? 0.5f : 1.0f))
    std::fprintf(stderr, "Warning: Could not set slow-motion audio ratio: %s\n", SDL_GetError());
  // 25: controller ports.
  console->setPortDevice(0, settings.vars.port1_device);
  // Calibration is applied after each device is plugged in, and once more for all ports below when
  // the offsets are known.
  console->applyLightgunCalibration(0);
  console->setPortDevice(1, settings.vars.port2_device);
  console->applyLightgunCalibration(1);
  console->lightgunOffsetX = clampLightgunOffset(settings.vars.lightgun_offset_x);
  console->lightgunOffsetY = clampLightgunOffset(settings.vars.lightgun_offset_y);
  console->applyLightgunCalibrationForAllPorts();
  console->setLightgunDiagnosticsEnabled(zudarodi::devSwitchOn("GENESIS_POINTER_DIAG_FRAMEBUFFER"));
  // 26: pointer settings.
  syncPortDevicesToUi();
  // 27: rewind.
  {
    // Sets up the two rewind stores with the same duration: the fine one with 256 MiB and the
    // sparse one with 128 MiB and a checkpoint every 5 seconds. budgetBytes starts at 0;
    // configureBudget takes the first measure at the end of start-up.
    RewindConfig config;
    config.budgetBytes = 0;
    config.fineSeconds = config.sparseSeconds = startupRewindSeconds(settings.vars.rewind_duration_seconds);
    config.sparseSpacingUs = 5000000;
    config.fineBudgetBytes = 268435456;
    config.sparseBudgetBytes = 134217728;
    // Has to run before the debugger is built, which takes a reference to the rewind manager.
    rewind.start(config);
  }
  // 28: debugger with its six hooks.
  {
    debugger = std::make_unique<DebuggerRuntime>(*ui, *console, *rewind.manager(), debuggerRuntimeHooks());
    // The tour keeps a plain pointer into the debugger and may use it only while the debugger
    // lives.
    tour.debuggerSnapshots = &debugger->snapshots;
    // The separate window's tour captures go through the render dump's writer.
    debugger->host.writeBackBufferPpm = [this](const std::string& path, int width, int height) {
      std::vector<uint8_t> pixels;
      return readOpenGLBackBuffer(display.gl, width, height, pixels) &&
             ::writeBackBufferPpm(path, pixels, width, height);
    };
    DebuggerService& service = debugger->service;
    service.replayBeforeFrame = [this] {
      armSampleCapture(*console, frameStep, captureCounters, renderer.get(), handover,
                       ZozureDidaruPanel::of(*ui).zozureDidaruPanelOpen);
    };
    service.replayAfterFrame = [this] { afterEmulatedFrame(movieScene(), rewind, rewindScene()); };
    // A replayed frame gets the inputs recorded for its number, not what the player holds now.
    // With the two hooks above, a replay passes through the same preparation and follow-up as a
    // normal frame.
    service.replayFrameInputs = [this](int32_t frame) {
      applyRecordedFrameInputs(*console, frameStep, input, movies, frame);
    };
    service.stepBackMargin = 8;
  }
  // 30: window size.
  if (display.window && seams.tourCaptureSize.width > 0)
    SDL_SetWindowSize(display.window, seams.tourCaptureSize.width, seams.tourCaptureSize.height);
  else if (display.window)
    applyWindowedSize(display.window, settings.vars.window_scale);
  // 31-32.
  if (renderer) renderer->setFilterMode(settings.vars.bilinear_filtering);
  ui->debuggerVisible = settings.vars.debugger_open;
  // Notes the panel state just restored as the known one, so that the first pass does not take it
  // for a change and save it again.
  debugger->notePanelPersistenceState();
  debugger->syncInstrumentation();
  // 33: picture settings.
  applyPictureSettings();
  // 34: presentation mode.
  if (int status = settleWindowMode(); status != kContinue) return status;
  // 35: the frame copy.
  frameCopy.assign(size_t(320) * 224, 0);
  // 36: pacing clock.
  pacing.counterFrequency = clock->frequency();
  // Deadlines are counted in ticks of the clock, so its frequency must be known before the timing
  // is worked out.
  refreshFrameTiming();
  // 38-39.
  VDPDebugRenderConfig layers;
  console->setVDPDebugRenderConfig(layers);
  refreshCheatList(*console, *ui);
  refreshRamSearchResults(*console, *ui);
  refreshMovieList(*ui, movies, *console, session, settings.storage);
  // 40: start-up media.
  if (int status = openStartupMedia(*this); status != kContinue) return status;
  // Comes after the media was opened, because the notices are joined to the message the media left
  // on the status line.
  showStartupNotices();
  // 41: settings callbacks, dialog states, extraction job.
  settings.currentSettings = [this] { return snapshotSettings(); };
  // Each save requested through settingsSave takes this way. It is set here, before the welcome
  // step below that already calls it.
  settings.saveSettings = [this](const AppConfig& c) { applyStoragePaths(c); };
  dialogs.openRom = std::make_shared<LockOnUiPolicy::OpenRomDialogState>();
  dialogs.swapDisc = std::make_shared<PendingSwapDiscDialog>();
  dialogs.storageFolder = std::make_shared<StorageFolderPickerState>();
  discExtraction = std::make_unique<DiscExtractionJob>();
  // The debugger hooks' targets and the input state.
  debuggerTargets.setPaused = [this](bool paused) { setPausedAndClearAudio(pauseEffects(), paused); };
  debuggerTargets.stopped = [this] { resetInputState(*console, input, pointer); };
  // Forces a capture of the present state and then asks whether a checkpoint for this very frame
  // exists, so the debugger learns if it can return to it.
  debuggerTargets.rewindRecapture = [this] {
    rewind.captureFrame(rewindScene(), true, true);
    return rewind.hasCheckpointAt(console->frameCount);
  };
  input.inputDeviceCycle = initialInputDeviceCycle(settings.vars.port1_device, settings.vars.port2_device);
  input.rewindDebugKeys = zudarodi::devSwitchOn("GENESIS_REWIND_DEBUG_KEYS");
  pointer.logEnabled = pointerInputLogEnabled();
  // 42.
  std::printf("Starting emulation...\n");
  // The title depends on the media, which start-up has opened by now.
  updateWindowTitle();
  ui->initGuiTourFromEnv();
  // A developer switch like the other GENESIS_ZOZUREDIDARU_ ones: the
  // tuning panel open from the start (after the media, which shows or hides the menu) on one of its tabs.
  if (const char* panel = std::getenv("GENESIS_ZOZUREDIDARU_PANEL")) {
    if (std::strcmp(panel, "capture") == 0) ZozureDidaruPanel::of(*ui).openZozureDidaruPanel(0);
    if (std::strcmp(panel, "tuning") == 0) ZozureDidaruPanel::of(*ui).openZozureDidaruPanel(1);
  }
  // 43: the presentation-shader welcome. A player who already chose the
  // shader is not asked; the others are, with the game held until they answer.
  // A shell without a window (tests, tools) has nobody to ask: it would hold
  // the game for good, so it records nothing and asks nothing.
  const bool promptsAllowed = !envMovie && !renderDump.enabled && !GuiTour::tourEnvEnabled();
  if (promptsAllowed && !options.headless && frameStep.sampleFrames.empty() &&
      !settings.vars.zozure_didaru_welcome_shown && !settings.parse.overrides.shader_mode &&
      !settings.vars.auto_record_on_startup) {
    // The shader is already in use, so the question is recorded as answered. Both copies of the
    // settings are changed, or a later save from the other one would bring the question back.
    if (settings.vars.shader_mode == ShaderMode::ZozureDidaru) {
      settings.effective.zozure_didaru_welcome_shown = true;
      settings.vars.zozure_didaru_welcome_shown = true;
      settings.saveSettings(snapshotSettings());
    } else {
      // The pause state from before is remembered, so that answering puts back a game that was
      // already paused and does not simply start it. Queued sound and held inputs are dropped so
      // that neither carries on behind the question.
      startupPause.pausedBefore = console->paused;
      startupPause.held = true;
      console->paused = true;
      if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
      resetInputState(*console, input, pointer);
      ui->showWelcome = true;
    }
  }
  // 44: the debugger window (OpenGL only) and the lifecycle tour.
  if (display.window) debugger->syncWindowHost(display.window, display.glContext, backend);
  // The tour gets callbacks instead of the shell itself: one to post a path as if a dialog had
  // returned it, one to bring the interface back in step.
  lifecycleTour = std::make_unique<GuiLifecycleTour>(
      *ui, *console, settings.effective, running,
      [this](const std::string& path) { postTourMessage(dialogs.swapDisc.get(), path); },
      [this] { resyncUiForTour(); });
  // 45: update consent. A build without a manifest address cannot check,
  // so it never asks and never holds the game for the question.
  updates.active = promptsAllowed && frameStep.sampleFrames.empty() && Updates::kManifestUrl[0] != '\0';
  ui->updates.websiteUrl = Updates::kWebsiteUrl;
  // A screenshot or keyboard tour has staged its first step's update facts.
  if (!ui->guiTour.active || ui->guiTour.lifecycleTour) ui->updates.updateChecksSupported = updates.active;
  if (updates.active) {
    mirrorUpdateState();
    // No check can be running before the first pass, so the interface starts without the busy
    // mark.
    ui->updates.updateCheckInFlight = false;
    ui->showUpdateConsent = updates.checker->preferences.consent == UpdateConsent::Unasked;
  }
  // The consent question holds the game too, but only if the welcome did not do so already. Doing
  // it twice would store the forced pause as the earlier state, and the game would stay paused
  // after the answers.
  if (startupModalOpen() && !startupPause.held) {
    startupPause.pausedBefore = console->paused;
    console->paused = true;
    if (audioDevice.stream) SDL_ClearAudioStream(audioDevice.stream);
    startupPause.held = true;
  }
  // The automatic check is only marked here; updateCheckPass starts it once no question is open.
  updates.autoPending = updates.active;
  // The rewind budget's first measure; the main loop refreshes it every second.
  rewind.configureBudget(rewindScene(), false, true);
  // The budget and the frame-rate window begin at the same counter value, so both have their first
  // turn one second after start-up.
  mainLoop.lastBudgetRefresh = clock->counter();
  mainLoop.fpsWindowStart = mainLoop.lastBudgetRefresh;
  return kContinue;
}

// Claims a folder for this run inside the shared disc-archive cache. On success the extractions go
// there; on failure they are refused for the process, unless another shell in it already holds a
// claim and can go on using its own.
void DesktopApp::claimDiscCacheFolder() {
  std::string error;
  if (!discCacheFolder.claim(mcdDiscArchiveSharedCache(), &error)) {
    // Without a lock of its own the program cannot tell another's cache
    // from a stale one, so nothing there is removed, nor keep its own
    // extractions from being taken for stale ones, so it makes none.
    std::printf("Warning: %s; the disc-archive cache is left as it is and disc archives cannot be opened\n",
                error.c_str());
    if (RunFolder::claimsHeld() == 0) refuseMcdDiscArchiveExtractions(error);
    return;
  }
  // The name is the same for all shells of this process, so setting it again from a second one
  // changes nothing.
  setMcdDiscArchiveRunFolder(RunFolder::processFolderName());
  if (discCacheFolder.othersRunning())
    std::printf(
        "Warning: another ZudaroDI is running with the configuration folder %s: its disc-archive cache "
        "stays, and saves of a game open in both may overwrite each other\n",
        getConfigDir().string().c_str());
}

namespace {

// Keeps what the status line said before `show` ran, on the lines above what
// it says now, for the longer of the two times: a start-up notice joins the
// media's word (a load error among them) instead of replacing it.
template <class Show>
void keepEarlierStatus(AppUI& ui, Show&& show) {
  const std::string earlier = ui.overlay.statusText;
  const float earlierSeconds = ui.overlay.statusSeconds;
  show();
  // Nothing is joined when there was no earlier text, its time had run out, or show left the line
  // as it was. Otherwise "Load failed" with 4 seconds left and a notice of 10 seconds become two
  // lines shown for 10.
  if (earlier.empty() || earlierSeconds <= 0.0f || ui.overlay.statusText == earlier) return;
  ui.setStatus(earlier + "\n" + ui.overlay.statusText, std::max(earlierSeconds, ui.overlay.statusSeconds));
}

}  // namespace

// After the media's own word, so that these stay on screen with it.
void DesktopApp::showStartupNotices() {
  // Each notice goes through keepEarlierStatus, so with several of them the line grows instead of
  // the last one hiding the rest. The other-instance notice uses the result of the cache claim.
  if (discCacheFolder.othersRunning())
    keepEarlierStatus(*ui, [&] { ui->setStatus(UI::tr(UI::Text::AnotherInstanceIsRunning), 10.0f); });
  // Wherever a device was asked for: headless runs with their dummy stream
  // too, so the tools see the notice when that fails.
  if ((!options.headless || options.dummyAudio) && !audioDevice.stream &&
      !settings.parse.overrides.no_audio.value_or(false))
    keepEarlierStatus(*ui, [&] { ui->setStatus(UI::tr(UI::Text::NoSoundDeviceWasFound), 6.0f); });
  if (!options.headless) keepEarlierStatus(*ui, [&] { reportUnwritableFolders(settings.storage, ui.get()); });
}

int DesktopApp::startupSettings() {
  // Builds the copies of the settings in order. persisted and ownSaved hold what the file says,
  // effective adds the command line, and vars is the live copy the rest of the shell reads and
  // changes.
  settings.effective = AppConfig{};
  settings.persisted = AppConfig{};
  if (!options.headless || !configDirOverride.empty()) loadAppConfig(settings.effective);
  settings.persisted = settings.effective;
  settings.ownSaved = settings.effective;
  // Overrides go in after persisted was taken, so a value meant for one launch is not mistaken for
  // one from the file.
  app_cli::applyStartupOverrides(settings.effective, settings.parse.overrides);
  if (options.language >= 0) settings.effective.language = options.language;
  // Writes the overrides to the file when the command line asked for it. ownSaved moves up only if
  // the save worked, so later comparisons are still made against what is really stored.
  if (settings.parse.save_config &&
      saveAppConfigChanges(settings.effective, settings.ownSaved, settings.persisted))
    settings.ownSaved = settings.effective;
  updates.preferences = {settings.effective.consent, settings.effective.last_attempt_unix_seconds,
                         settings.effective.dismissed_version};
  // 8: the update checker; no check starts here.
  updates.checker = std::make_unique<Updates::Checker>(updates.preferences, Updates::localConnectionState,
                                                       Updates::fetchManifest);
  settings.storage = StoragePaths::resolve(settings.effective.storage);
  // The live copy is taken last, so that it holds the file's values, the overrides and the
  // language together.
  settings.vars = settings.effective;
  return kContinue;
}

int DesktopApp::openWindowAndContext() {
  // These attributes apply to windows and contexts created afterwards, so they are set first. They
  // ask for a forward-compatible 3.2 core profile, the kind macOS requires for modern OpenGL,
  // without a depth buffer.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  const SDL_WindowFlags hidden = options.hiddenWindow ? SDL_WINDOW_HIDDEN : 0;

  // Tries Vulkan in stages. A stage that fails undoes what the earlier ones made, and the method
  // goes on to OpenGL with a new window, since a window is created for one of the two.
  if (backend == RendererBackend::Vulkan) {
    bool ok = false;
    configureBundledMoltenVKDriver();
    // The bundled loader two levels above the base path (a macOS bundle's
    // Frameworks folder); elsewhere SDL's own search finds the system one.
    std::string libraryPath;
    // SDL's base path ends with a separator, so the first parent_path only strips it:
    // "X.app/Contents/Resources/" becomes "X.app/Contents/Resources", then "X.app/Contents", to
    // which the Frameworks path is added.
    if (const char* base = SDL_GetBasePath()) {
      std::error_code ec;
      const std::filesystem::path candidate =
          std::filesystem::path(base).parent_path().parent_path() / "Frameworks/libvulkan.1.dylib";
      if (std::filesystem::is_regular_file(candidate, ec)) libraryPath = candidate.string();
    }
    if (!SDL_Vulkan_LoadLibrary(libraryPath.empty() ? nullptr : libraryPath.c_str())) {
      std::printf("Vulkan runtime unavailable: %s\n", SDL_GetError());
    } else if (!(display.window = SDL_CreateWindow(
                     "ZudaroDI", display.width, display.height,
                     SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | hidden))) {
      std::printf("Vulkan window could not be created: %s\n", SDL_GetError());
      SDL_Vulkan_UnloadLibrary();
    } else {
      SDL_SetWindowPosition(display.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      // A failed init may have left part of the context behind. It is shut down before the window
      // it was made for, and the library is unloaded last.
      if (!g_vkCtx.init(display.window, settings.effective.vsync)) {
        std::printf("Vulkan initialization failed; falling back to OpenGL\n");
        g_vkCtx.shutdown();
        SDL_DestroyWindow(display.window);
        display.window = nullptr;
        SDL_Vulkan_UnloadLibrary();
      } else {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(g_vkCtx.physicalDevice, &properties);
        display.rendererInfoVulkan = {properties.deviceName, formatVulkanApiVersion(properties.apiVersion)};
        std::printf("Vulkan renderer initialized\n");
        display.vulkanLibraryLoaded = true;
        ok = true;
      }
    }
    if (!ok) {
      display.vulkanLibraryLoaded = false;
      // This change leads into the OpenGL branch below. configuredBackend is left alone, so the
      // next launch tries Vulkan again.
      backend = RendererBackend::OpenGL;
    }
  }

  if (backend == RendererBackend::OpenGL) {
    display.window =
        SDL_CreateWindow("ZudaroDI", display.width, display.height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | hidden);
    // There is no further fallback: without an OpenGL window or context start-up ends.
    // sdlInitialized is cleared with SDL_Quit so that no later step shuts SDL down twice.
    if (!display.window) {
      std::printf("OpenGL window could not be created: %s\n", SDL_GetError());
      SDL_Quit();
      display.sdlInitialized = false;
      return 1;
    }
    SDL_SetWindowPosition(display.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    display.glContext = SDL_GL_CreateContext(display.window);
    if (!display.glContext) {
      std::printf("OpenGL context could not be created: %s\n", SDL_GetError());
      SDL_DestroyWindow(display.window);
      display.window = nullptr;
      SDL_Quit();
      display.sdlInitialized = false;
      return 1;
    }
    SDL_GL_MakeCurrent(display.window, display.glContext);
    // Vertical sync stays off while start-up works; applyPictureSettings sets it from the player's
    // choice.
    SDL_GL_SetSwapInterval(0);
    std::string missing;
    // A missing entry point is reported but does not stop the launch, which is why text below
    // checks GetString before calling it.
    if (!loadGLFunctions(display.gl, &missing))
      std::fprintf(stderr, "OpenGL entry point missing: %s\n", missing.c_str());
    auto text = [&](GLenum name) -> std::string {
      const GLubyte* s = display.gl.GetString ? display.gl.GetString(name) : nullptr;
      return s ? reinterpret_cast<const char*>(s) : "";
    };
    display.rendererInfoGl = {text(GL_VERSION), text(GL_RENDERER), text(GL_VENDOR)};
    std::printf("OpenGL %s\n",
                display.rendererInfoGl[0].empty() ? "unknown" : display.rendererInfoGl[0].c_str());
  }
  std::printf("Active renderer: %s\n", backend == RendererBackend::Vulkan ? "Vulkan" : "OpenGL");
  std::fflush(stdout);
  return kContinue;
}

// Opens the default playback device with a stream, or leaves the stream null. A null stream is a
// normal state here: the game runs without sound and the queueing code skips its work.
void DesktopApp::openAudio() {
  audioDevice.rate = 48000;
  audioDevice.channels = 2;
  if (settings.parse.overrides.no_audio.value_or(false)) {
    std::printf("Audio output disabled (--no-audio)\n");
  } else if (!options.headless || options.dummyAudio) {
    if (options.headless) {
      // Headless runs (tests, the actions tool) get a real stream that
      // plays nowhere.
      SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
      audioDevice.headlessInitialized = SDL_InitSubSystem(SDL_INIT_AUDIO);
      if (!audioDevice.headlessInitialized)
        std::printf("Warning: Could not open audio device: %s\n", SDL_GetError());
    }
    // The format matches the console's output: 16-bit little-endian, two channels, 48000 Hz. SDL
    // converts to whatever the device wants. No callback is given, since the main loop pushes the
    // samples itself.
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 48000};
    audioDevice.stream =
        options.headless && !audioDevice.headlessInitialized
            ? nullptr
            : SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (!audioDevice.stream) {
      std::printf("Warning: Could not open audio device: %s\n", SDL_GetError());
    } else {
      SDL_AudioSpec source = spec, device{};
      // If the stream's format cannot be read, the requested one is assumed, so rate and channels
      // have usable values. The device's own format is needed for the printed line only.
      if (!SDL_GetAudioStreamFormat(audioDevice.stream, &source, nullptr)) source = spec;
      int sampleFrames = 0;
      const SDL_AudioDeviceID id = SDL_GetAudioStreamDevice(audioDevice.stream);
      if (!id || !SDL_GetAudioDeviceFormat(id, &device, &sampleFrames)) {
        device.freq = 0;
        sampleFrames = 0;
      }
      std::printf("Audio stream: %d Hz input, %d channels, device %d Hz, %d sample buffer\n", source.freq,
                  source.channels, device.freq, sampleFrames);
      audioDevice.rate = source.freq;
      audioDevice.channels = source.channels;
      // A stream whose volume cannot be set is given up, so that it does not play at a level the
      // player did not choose. Rate and channels then return to the defaults that the console's
      // sound setup reads.
      if (!SDL_SetAudioStreamGain(audioDevice.stream, float(settings.vars.volume_percent) / 100.0f)) {
        std::printf("Warning: Could not set audio volume: %s\n", SDL_GetError());
        SDL_DestroyAudioStream(audioDevice.stream);
        audioDevice.stream = nullptr;
        audioDevice.rate = 48000;
        audioDevice.channels = 2;
      } else {
        // SDL opens a device stream paused, so without this call the pushed samples would pile up
        // unheard.
        SDL_ResumeAudioStreamDevice(audioDevice.stream);
      }
    }
  }
  // Two bytes per value: 48000 frames of two channels make 192000 bytes a second. The same number
  // stands in when there is no stream, so code that divides by it needs no special case.
  audioDevice.byteRate = audioDevice.stream ? audioDevice.rate * audioDevice.channels * 2 : 192000;
}

// Creates the console and sets the hardware options, folders and sound, then powers it on. The
// reset comes last so that it sees the whole setup. openAudio must have run, because the sample
// rate comes from the stream.
void DesktopApp::buildConsole() {
  console = std::make_unique<Genesis>();
  console->setFullOutputEnabled(settings.vars.full_borders);
  if (console->fast32xEnabled != settings.vars.fast_32x) {
    // The console's own switch: the Z80 and the clocked add-ons reach the
    // current master clock before the flag changes.
    console->settleZ80ToAudioTime();
    console->fast32xEnabled = settings.vars.fast_32x;
  }
  console->storagePaths = settings.storage;
  const std::filesystem::path marsBios = resolveMarsBiosDirectory(settings.vars.mars_bios_dir);
  console->setMarsBiosDirectory(settings.vars.mars_bios_dir);
  if (!options.headless) ensureMarsBiosDirectoryReadme(marsBios);
  console->setMcdBiosDirectory(settings.vars.mcd_bios_dir);
  // The stored size is checked here; one the hardware cannot have becomes 0, so the console starts
  // without a RAM cartridge.
  console->mcdRamCartKb = startupRamCartKb(settings.effective.mcd_ram_cart_kb);
  console->mcdModeOneAttach = settings.effective.mcd_attach;
  console->marsAttachForMcd = settings.effective.mars_attach_for_mcd;
  const std::filesystem::path hardware =
      resolveCartridgeHardwareDirectory(settings.vars.cartridge_hardware_dir);
  if (!options.headless) ensureCartridgeHardwareDirectoryReadme(hardware);
  console->setCartridgeHardwareDirectory(settings.vars.cartridge_hardware_dir);
  console->setAudioSampleRate(audioDevice.rate);
  console->psg.setBandLimitedOutput(settings.vars.psg_band_limited);
  console->setAudioConsoleModel(settings.vars.audio_circuit == AudioConsoleModel::Model2
                                    ? Genesis::AudioConsoleModel(1)
                                    : Genesis::AudioConsoleModel(0));
  console->reset(ConsoleResetKind::PowerOn);
}

// A shell without a window leaves renderer null, and later code tests for that. For Vulkan, Dear
// ImGui's renderer backend is set up after ui->init, which must have created the Dear ImGui
// context by then.
void DesktopApp::buildInterfaceAndRenderer() {
  if (options.headless || !display.window) return;
  if (backend == RendererBackend::Vulkan) {
    ui->init(display.window, nullptr, true);
    ui->vulkanRendererShutdown = AppUIVulkanImGui::shutdown;
    // Dear ImGui's Vulkan renderer backend is the shell's, on the context's
    // objects; its result is not checked (a failure shows as no interface).
    ImGui_ImplVulkan_InitInfo info = g_vkCtx.imguiInitInfo();
    ImGui_ImplVulkan_Init(&info);
    renderer = std::make_unique<VulkanGameRenderer>();
  } else {
    renderer = std::make_unique<OpenGLGameRenderer>();
    ui->init(display.window, display.glContext, false);
  }
  // Both sets of driver texts are copied; the backend not in use has left its set empty.
  ui->videoCopies.rendererInfo.glVersion = display.rendererInfoGl[0];
  ui->videoCopies.rendererInfo.glRenderer = display.rendererInfoGl[1];
  ui->videoCopies.rendererInfo.glVendor = display.rendererInfoGl[2];
  ui->videoCopies.rendererInfo.vulkanDevice = display.rendererInfoVulkan[0];
  ui->videoCopies.rendererInfo.vulkanApiVersion = display.rendererInfoVulkan[1];
}

// Stored values are clamped on their way into the interface, so a hand-edited file cannot put them
// out of range, while settings.vars keeps the number as written. An opacity of 85 percent becomes
// 0.85 for the theme.
void DesktopApp::applyInterfaceSettings() {
  ui->inputCopies.autoFireRateHz = clampAutoFireRate(settings.vars.auto_fire_rate_hz);
  ui->scaleMetrics.preferredUiScale = clampUiScale(settings.vars.ui_scale);
  UI::setActiveLanguage(settings.vars.language);
  ui->systemCopies.gui_opacity = clampGuiOpacity(settings.vars.gui_opacity);
  UITheme::surfaceOpacity = float(ui->systemCopies.gui_opacity) / 100.0f;
  ui->reduceMotion = settings.vars.reduce_motion;
  ui->restartWeather(int(settings.vars.weather_background));  // fades in over 3 s
  // A running interface restyles for the scale and opacity at once.
  if (ui->sdlWindow) ui->updateScaleMetrics(true);
  // Tells the interface whether a stream was opened. openAudio has run by now, so the answer is
  // final for start-up.
  ui->systemCopies.audioAvailable = audioDevice.stream != nullptr;
}

// Sends shader mode and tuning to the renderer. The bypass changes a local copy of the tuning and
// not ui->tuning, so the player's values return as soon as the bypass ends.
void DesktopApp::applyPictureLook() {
  if (!renderer) return;
  renderer->setShaderMode(shaderBypass ? ShaderMode::None : settings.vars.shader_mode);
  ZozureDidaruTuning tuning = ui->tuning;
  if (shaderBypass) tuning.compositeLuma = tuning.compositeChroma = tuning.compositeCross = 0.0f;
  renderer->setZozureDidaruTuning(tuning);
}

void DesktopApp::applyPictureSettings() {
  // Starts from the renderer's tuning, so that values without a setting of their own keep what the
  // renderer chose; the composite fields are then replaced by the stored ones.
  if (renderer) ui->tuning = renderer->tuning;
  ui->tuning.compositeLuma = settings.vars.zozure_didaru_composite_luma;
  ui->tuning.compositeChroma = settings.vars.zozure_didaru_composite_chroma;
  ui->tuning.compositeCross = settings.vars.zozure_didaru_composite_cross;
  ui->tuning.compositeProfile = int32_t(zozureDidaruCompositeProfileFromConfigName(
      settings.vars.zozure_didaru_composite_profile, ZozureDidaruCompositeProfile::ConsumerTv));
  ui->tuning.compositeCustomLumaMHz = settings.vars.zozure_didaru_composite_custom_luma_mhz;
  ui->tuning.compositeCustomChromaMHz = settings.vars.zozure_didaru_composite_custom_chroma_mhz;
  if (renderer) renderer->setZozureDidaruTuning(ui->tuning);
  // With the setting on, the interface shows it on even if the renderer cannot do it. With the
  // setting off, the renderer is not forced off: a state it already has stays as long as
  // dedithering is available.
  if (settings.vars.zozure_didaru_dedither) {
    if (renderer) renderer->deditherEnabled = renderer->deditherAvailable;
    ui->videoCopies.deditherEnabled = true;
  } else {
    ui->videoCopies.deditherEnabled = renderer && renderer->deditherEnabled;
    if (renderer) renderer->deditherEnabled = renderer->deditherEnabled && renderer->deditherAvailable;
  }
  if (renderer) renderer->previewDirty = true;
  if (const char* composite = std::getenv("GENESIS_ZOZUREDIDARU_COMPOSITE")) {
    float luma = 0, chroma = 0, cross = 0;
    // One number is enough, and those not given stay 0: "0.5" sets luma to 0.5 and turns chroma
    // and cross off. Text that does not begin with a number is ignored.
    if (std::sscanf(composite, "%f,%f,%f", &luma, &chroma, &cross) >= 1) {
      ui->tuning.compositeLuma = luma;
      ui->tuning.compositeChroma = chroma;
      ui->tuning.compositeCross = cross;
      if (renderer) renderer->setZozureDidaruTuning(ui->tuning);
      std::printf("ZozureDidaru composite %.2f/%.2f/%.2f (GENESIS_ZOZUREDIDARU_COMPOSITE)\n", luma, chroma,
                  cross);
    }
  }
  // Comes after the environment values so that the bypass is applied on top of them, and the
  // interface then gets its copy of the final state.
  applyPictureLook();
  pushVideoSettingsToUi();
  if (backend == RendererBackend::OpenGL && display.glContext)
    SDL_GL_SetSwapInterval(settings.vars.vsync ? 1 : 0);
}

// Brings the window into the stored presentation mode. Start-up assumes a plain window until the
// window system confirms another mode, and window.fullscreenMode records the mode reached, which
// can differ from the one asked for.
int DesktopApp::settleWindowMode() {
  window.fullscreenMode = FullscreenMode::Windowed;
  if (!display.window) return kContinue;
  refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
  // The steps are given as functions, so the settling logic can be run without a real window.
  WindowModeOps ops;
  ops.apply = [this](FullscreenMode mode) {
    return applyPresentationMode(display.window, mode, settings.vars.window_scale, window.resolutions,
                                 window.resolutionIndex, settings.vars.fullscreen_width,
                                 settings.vars.fullscreen_height, settings.vars.fullscreen_refresh);
  };
  ops.applyWindowed = [this] { applyWindowedSize(display.window, settings.vars.window_scale); };
  ops.sync = [this] { return SDL_SyncWindow(display.window); };
  ops.active = [this] { return activeFullscreenMode(display.window); };
  if (settings.vars.fullscreen_mode == FullscreenMode::Windowed) return kContinue;
  FullscreenMode reached = FullscreenMode::Windowed;
  if (!settleStartupWindowMode(settings.vars.fullscreen_mode, ops, reached)) {
    std::fprintf(stderr, "Failed to settle the startup window mode: %s\n", SDL_GetError());
    return 1;
  }
  window.fullscreenMode = reached;
  // The list is read a second time because the change of mode can put the window on another
  // display or resolution.
  refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
  return kContinue;
}

void DesktopApp::refreshFrameTiming() {
  ::refreshFrameTiming(*console, pacing, clock->counter(), settings.vars.slow_motion, ui.get(),
                       rewind.manager());
}

// ---- One pass ----

namespace {

// A dump run has nobody to answer the quit question: when the session
// cannot be left (its battery or Auto-state save failed) it says why and
// ends with a failure status instead of waiting for an answer.
void endRenderDumpRun(DesktopApp& app) {
  std::string error;
  const bool left = app.seams.leaveSession ? app.seams.leaveSession(false)
                                           : leaveSession(*app.console, *app.ui, app.session,
                                                          app.settings.vars.auto_save_state, false, &error);
  if (left) {
    app.sessionLeft = true;
  } else {
    std::fprintf(stderr, "Render dump: the session could not be saved: %s\n",
                 error.empty() ? "unknown error" : error.c_str());
    app.renderDump.failed = true;
  }
  app.running = false;
}

}  // namespace

// Leaves the session first and stops the loop only if that worked. A failure with a reason offers
// to quit without saving; a failure without one leaves the program running.
void DesktopApp::quitRequested() {
  std::string error;
  const bool left = seams.leaveSession
                        ? seams.leaveSession(false)
                        : leaveSession(*console, *ui, session, settings.vars.auto_save_state, false, &error);
  if (left) {
    sessionLeft = true;
    running = false;
  } else if (!error.empty()) {
    offerQuitWithoutSaving(*ui, translateStatusText(error));
  }
}

void DesktopApp::handleEvent(const SDL_Event& event, bool& toggleRequested) {
  // The detached debugger window is asked first, so that typing there does not reach the game. The
  // events then pass the fullscreen shortcut, the interface and the game input in that order, and
  // each stage that consumes one returns.
  if (debugger->processWindowEvent(event, display.window, display.glContext)) {
    // A key-up the debugger window took still disarms the shortcut.
    if (event.type == SDL_EVENT_KEY_UP)
      classifyBorderlessFullscreenShortcutEvent(event, false, shortcutState);
    keyInDebuggerWindow(*this, event);
    return;
  }
  // Linux has no Command key: the shortcut is Alt+Return (macOS keeps Command).
#ifdef __APPLE__
  constexpr bool kAllowCommandKey = true;
#else
  constexpr bool kAllowCommandKey = false;
#endif
  if (const int shortcut =
          classifyBorderlessFullscreenShortcutEvent(event, kAllowCommandKey, shortcutState)) {
    // The toggle is only noted here and carried out once the queue is empty, so that the window
    // does not change mode while its events are being read.
    if (shortcut == 2) toggleRequested = true;
    return;
  }
  ui->processEvent(event);
  const bool gameInput = event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP ||
                         event.type == SDL_EVENT_GAMEPAD_AXIS_MOTION ||
                         event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ||
                         event.type == SDL_EVENT_GAMEPAD_BUTTON_UP;
  // While a start-up question is open, or until the keys and pads that answered it are released,
  // game input is diverted. Otherwise the press that closed the question would also count as a
  // press in the game.
  if (startupModalOpen() || input.holdKeysUntilReleased || input.holdPadUntilIdle) {
    if (gameInput) {
      keyDuringInputHold(*this, event);
      return;
    }
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
      // Movement made during the hold is thrown away, so the emulated mouse does not jump when it
      // ends.
      pointer.hostMotionX = pointer.hostMotionY = 0;
      return;
    }
  }
  if (handleInputEvent(*this, event)) return;
  switch (event.type) {
    case SDL_EVENT_WINDOW_MOVED:
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
      refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
      break;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
      if (backend == RendererBackend::Vulkan) {
        // A resize brings both events; the swapchain follows once per pass,
        // at the last size seen.
        int w = event.window.data1, h = event.window.data2;
        // The two events carry different units. A window of 960x672 on a display with double
        // density has 1920x1344 pixels, and the swapchain needs pixels, so the size is asked for
        // again after the event that reports window units.
        if (event.type == SDL_EVENT_WINDOW_RESIZED) SDL_GetWindowSizeInPixels(display.window, &w, &h);
        mainLoop.pendingSwapchainWidth = w;
        mainLoop.pendingSwapchainHeight = h;
        mainLoop.swapchainResizePending = true;
      }
      break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
      // The mode is read back from the window, because the system can change it without an Action
      // of this program.
      window.fullscreenMode = activeFullscreenMode(display.window);
      refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
      break;
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      if (event.window.windowID == display.id) releaseRelativeMode(pointerScene());
      break;
    case SDL_EVENT_QUIT: quitRequested(); break;
    default: break;
  }
}

// Any fullscreen mode goes back to a window, and a window goes to borderless.
void DesktopApp::toggleBorderlessFullscreen() {
  const FullscreenMode target = activeFullscreenMode(display.window) == FullscreenMode::Windowed
                                    ? FullscreenMode::Borderless
                                    : FullscreenMode::Windowed;
  if (applyPresentationMode(display.window, target, settings.vars.window_scale, window.resolutions,
                            window.resolutionIndex, settings.vars.fullscreen_width,
                            settings.vars.fullscreen_height, settings.vars.fullscreen_refresh)) {
    window.fullscreenMode = target;
    // The launch override is dropped before the snapshot is saved. With it in place the save would
    // treat the mode as a choice for this launch and not store the player's new one.
    app_cli::dropOverride(settings.parse.overrides, app_cli::LaunchSetting::fullscreen_mode);
    settings.saveSettings(snapshotSettings());
    ui->videoCopies.fullscreenMode = window.fullscreenMode;
  } else {
    showStatus("Failed to toggle borderless fullscreen");
    // After a failed change the interface's list and mode may no longer match the window, so they
    // are read again.
    refreshFullscreenResolutions(window, display.window, settings.vars, ui.get());
  }
}

// Reads the back buffer as packed RGB, bottom row first. It must run with the window's context
// current and before the swap, after which the back buffer's contents are undefined.
bool readOpenGLBackBuffer(const GLFunctions& gl, int width, int height, std::vector<uint8_t>& rgb) {
  rgb.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 3);
  // Errors left by earlier calls are emptied out, so the check after ReadPixels concerns this read
  // alone.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  // OpenGL pads rows to four bytes by default: 321 pixels are 963 bytes and would take 964, which
  // would overrun the buffer and slant the picture.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  if (const GLenum error = gl.GetError(); error != GL_NO_ERROR) {
    std::printf("Render dump failed: OpenGL error 0x%X\n", error);
    return false;
  }
  return true;
}

// Takes a picture with its bottom row first and writes it top row first, as PPM expects. A failed
// write leaves the file in place and reports false.
bool writeBackBufferPpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::printf("Render dump failed: could not open %s\n", path.c_str());
    return false;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  // The back buffer's first row is the bottom one.
  const size_t row = size_t(std::max(width, 0)) * 3;
  // The size is checked before the loop, so a buffer too short for the given dimensions fails
  // without being read past its end.
  bool ok = rgb.size() >= row * size_t(std::max(height, 0));
  for (int y = height - 1; y >= 0 && ok; --y)
    ok = std::fwrite(rgb.data() + size_t(y) * row, 1, row, file) == row;
  ok = std::fflush(file) == 0 && ok && !std::ferror(file);
  // A full disk shows only when the buffered bytes are written out.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::printf("Render dump failed: could not write %s\n", path.c_str());
  return ok;
}

bool DesktopApp::writeOpenGLDump(const std::string& path) {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(display.window, &w, &h);
  std::vector<uint8_t> pixels;
  return readOpenGLBackBuffer(display.gl, w, h, pixels) && writeBackBufferPpm(path, pixels, w, h);
}

// Step 17: the game picture, or the pause preview while the menu shows.
void DesktopApp::drawPicture(int width, int height) {
  // Shared by both backends, which pass their own drawable size. A headless shell has no renderer
  // and returns here.
  if (!renderer) return;
  printRenderDiagnostics(handover, captureCounters, *console, session.romLoaded && !ui->menuVisible, stdout);
  if (!session.romLoaded || ui->menuVisible) {
    // The Now Playing page asks for its preview at its area's size and
    // draws the texture the renderer made.
    refreshMenuPreview(*ui, pictureOutput(), rewind.timelinePageOpen(), session.romLoaded);
    return;
  }
  // The upload comes first, so that the draw shows this pass's frame and not the one before.
  uploadFrameToRenderer(pictureOutput(), false);
  drawGameFrame(pictureOutput(), width, height);
}

void DesktopApp::runPass() {
  // The pacing record holds the frequency after start-up; asking the clock covers a pass run
  // before that was set, where a zero would break the divisions below.
  const uint64_t frequency = pacing.counterFrequency ? pacing.counterFrequency : clock->frequency();
  // Gives 0 when the second reading is not later than the first, since the unsigned difference
  // would otherwise be enormous.
  auto ms = [&](uint64_t a, uint64_t b) { return b > a ? double(b - a) * 1000.0 / double(frequency) : 0.0; };

  // 1: rewind budget, once a second.
  if (const uint64_t now = clock->counter(); now - mainLoop.lastBudgetRefresh >= frequency) {
    rewind.configureBudget(rewindScene(), false, true);
    mainLoop.lastBudgetRefresh = now;
  }
  // 2: the update check's result, the automatic check once the start-up
  // questions are answered, and the interface's copy.
  updateCheckPass();
  // 3: deferred pause restore.
  if (menuPause.held && !rewind.timelinePageOpen() && !ui->menuVisible && !discExtractionActive()) {
    // The menu's pause is undone once the menu, the timeline page and a disc extraction have all
    // ended. pausedBefore brings back a pause the player had set before.
    console->paused = menuPause.pausedBefore;
    menuPause.held = false;
  }
  // 4-5: events.
  const uint64_t passStart = clock->counter();
  updateMegaMouseCapture(pointerScene());
  const uint64_t eventsStart = clock->counter();
  bool toggleRequested = false;
  if (!options.headless) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event, toggleRequested);
    if (quit_signals::takePending()) {
      // A signal ends the pass at once: quitAfterSignal makes its save attempt, and no further
      // frame is run or drawn.
      quitAfterSignal(quitScene());
      return;
    }
    if (mainLoop.swapchainResizePending) {
      // The flag is cleared even when the size is zero; restoring a minimised window sends new
      // size events that set it again. However many events came in, the swapchain is rebuilt once.
      mainLoop.swapchainResizePending = false;
      // A minimised window reports no pixels: nothing to build.
      if (mainLoop.pendingSwapchainWidth > 0 && mainLoop.pendingSwapchainHeight > 0 &&
          g_vkCtx.device != VK_NULL_HANDLE) {
        g_vkCtx.recreateSwapchain(mainLoop.pendingSwapchainWidth, mainLoop.pendingSwapchainHeight);
        ++mainLoop.swapchainRecreations;
      }
    }
  }
  // 6: keyboard release watch.
  if (input.holdKeysUntilReleased) {
    // The hold ends when no key at all is down, not just the one that started it, so a second key
    // held at the same time cannot slip through as a new press.
    int count = 0;
    const bool* keys = SDL_GetKeyboardState(&count);
    bool anyDown = false;
    for (int i = 0; keys && i < count; ++i) anyDown = anyDown || keys[i];
    if (!anyDown) input.holdKeysUntilReleased = false;
  }
  // 7.
  const uint64_t eventsEnd = clock->counter();
  // An event such as a quit request may have ended the run, in which case nothing more is emulated
  // or drawn.
  if (!running) return;
  if (toggleRequested && display.window) toggleBorderlessFullscreen();
  // 8.
  updateMegaMouseCapture(pointerScene());
  // 9: native dialog results. 10-11: pointers, the timeline.
  pollNativeDialogs();
  // The pointers are read after the capture was updated and before the frames run, so the game
  // sees this pass's position.
  updatePointerDevices(pointerScene());
  rewind.timelinePass(rewindScene());
  // 12: emulated frames. A render dump holds the game at its frame, so no
  // further frame runs and no sound is queued before the picture is taken.
  const uint64_t emulationStart = clock->counter();
  const int fastForwardFrames = fastForward.active ? settings.vars.timeline_speed : 1;
  mainLoop.framesRanThisPass = false;
  // Holding the timeline decides the number of frames itself and takes precedence over fast
  // forward. It can be 0, which the condition below turns into a pass without emulation.
  const int framesToRun = rewind.timelineHoldActive() ? rewind.timelineFrames() : fastForwardFrames;
  // The dump holds the game at its frame without pausing it, so the picture
  // shows the program as it ran (a paused console would say so).
  const bool dumpHolds = renderDump.enabled && session.romLoaded && console->frameCount >= renderDump.frame;
  if (!ui->menuVisible && session.romLoaded && !console->paused && !dumpHolds && !discExtractionActive() &&
      (!rewind.timelineHoldActive() || rewind.timelineFrames() > 0)) {
    FrameHandover& h = handover;
    // Tests the number the next presented frame will have, so the costly provenance capture is on
    // just inside the probe's window.
    const bool probeWanted =
        h.pixelProbe.enabled && !ui->debuggerVisible &&
        probeWindowHolds(h.pixelProbe.firstFrame, h.pixelProbe.lastFrame, captureCounters.presented + 1);
    if (h.pixelProbe.enabled) console->setPixelProvenanceEnabled(probeWanted);
    // Each frame is followed by its sample files and its rewind capture, so that fast forward
    // leaves out neither. With a speed of 4, one pass records four frames.
    for (int i = 0; i < framesToRun; ++i) {
      runEmulatedFrame(frameScene());
      mainLoop.framesRanThisPass = true;
      writeDueSampleFrames(frameStep, captureCounters, *console);
      rewind.captureFrame(rewindScene(), false, false);
      // Fast forward must not run past the requested picture: with frame 600 wanted and 598
      // reached, a speed of 4 stops after two frames.
      if (renderDump.enabled && console->frameCount >= renderDump.frame) break;
    }
    rewind.timelineAfterFrames(rewindScene());
  }
  const uint64_t emulationEnd = clock->counter();
  // 13: the debugger's preview picture.
  captureDebuggerPreview(*ui, *console, debuggerTargets.pausedPreviewTaken);
  // 14: audio.
  const uint64_t audioStart = clock->counter();
  // The shell fills in what it alone knows; queuePassAudio adds the stream, mute, pause and sample
  // count. frameRan keeps a paused pass from sending the last block again.
  AudioQueueConditions pass;
  pass.overlayVisible = ui->menuVisible;
  pass.mediaLoaded = session.romLoaded;
  pass.frameRan = mainLoop.framesRanThisPass;
  pass.fastForwardFrames = fastForwardFrames;
  pass.timelineActive = rewind.holdPaces() || rewind.timelinePageOpen();
  queuePassAudio(audio, audioDevice, *console, settings.vars, pass);
  const uint64_t audioEnd = clock->counter();
  // 15: host frame rate.
  if (const uint64_t now = clock->counter(); now - mainLoop.fpsWindowStart >= frequency) {
    // Counts the passes of the last second, this one included: 59 counted before and this one make
    // 60.
    mainLoop.fps = mainLoop.hostFrameCount + 1;
    mainLoop.hostFrameCount = 0;
    mainLoop.fpsWindowStart = now;
  } else {
    ++mainLoop.hostFrameCount;
  }
  // 16: cursor outside the window.
  if (display.window &&
      (SDL_GetMouseFocus() != display.window ||
       !(SDL_GetWindowFlags(display.window) & SDL_WINDOW_INPUT_FOCUS)) &&
      !SDL_CursorVisible())
    SDL_ShowCursor();

  // The dump is due on the pass after the frame was reached.
  const bool dumpThisPass = renderDump.enabled && !renderDump.done && renderDump.reached;
  // dumpThisPass was worked out before this update, so reaching the frame now means the picture is
  // taken on the next pass. Without media there is no frame number, and the presented passes are
  // counted in its place.
  if (renderDump.enabled && !renderDump.reached)
    renderDump.reached = session.romLoaded ? console->frameCount >= renderDump.frame
                                           : int64_t(mainLoop.presentedPasses) >= renderDump.frame;

  // 17: picture.
  uint64_t swapTicks = 0;
  uint64_t renderStart = clock->counter(), renderEnd = renderStart;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  if (backend == RendererBackend::Vulkan) {
    const uint64_t begin = clock->counter();
    const bool started =
        seams.frameStart ? seams.frameStart() : (commandBuffer = g_vkCtx.beginFrame()) != VK_NULL_HANDLE;
    // Waiting for the swapchain's next image is counted as swap time, not as rendering, so the
    // figures show where a pass really waits.
    swapTicks += clock->counter() - begin;
    if (!started) {
      // A swapchain that keeps failing must not run the game faster than
      // the console: the pass still paces; interface, present and
      // statistics are skipped.
      if (pacingApplies(rewind.holdPaces(), rewind.timelineFrames(), fastForwardFrames,
                        settings.vars.frame_limiter, settings.vars.slow_motion))
        mainLoop.lastIdleMs = paceToDeadline(pacing, *clock, settings.vars.slow_motion, rewind.holdPaces());
      return;
    }
    renderStart = clock->counter();
    drawPicture(int(g_vkCtx.windowData.Width), int(g_vkCtx.windowData.Height));
    renderEnd = clock->counter();
  } else if (display.window && display.glContext) {
    renderStart = clock->counter();
    int w = 0, h = 0;
    // Asked for on each pass, since a resize can come at any time and the viewport must cover the
    // real pixels, not the window's units.
    SDL_GetWindowSizeInPixels(display.window, &w, &h);
    display.gl.Viewport(0, 0, w, h);
    display.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    display.gl.Clear(GL_COLOR_BUFFER_BIT);
    drawPicture(w, h);
    renderEnd = clock->counter();
  }

  // 18-22: the interface frame.
  const uint64_t uiStart = clock->counter();
  if (ui->sdlWindow) {
    if (ui->useVulkan) ImGui_ImplVulkan_NewFrame();
    ui->newFrame();
    // The game dimmed behind the menu.
    if (ui->menuVisible)
      ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 0x80000000u);
    // 18: the detached window follows the debugger's visibility.
    debugger->syncWindowHost(display.window, display.glContext, backend);
    debugger->syncSnapshots();
    publishConnectedControllers(*ui);
    // At most one Action comes out of a drawn frame. It is handled before the pause and settings
    // steps below, so they see its effect in the same pass.
    AppUI::Action action = ui->draw();
    // A lifecycle scenario plays the session itself: its Action (or none)
    // replaces the interface's.
    if (ui->guiTour.lifecycleTour) action = lifecycleTour->nextAction(lifecycleObservation(*this));
    if (action.type != 0) handleAppAction(*this, action);
    // Writes settings that an Action marked as pending; the false leaves out the forced save that
    // shutdown makes.
    savePendingSettings(settingsSave(), false);
    pumpDiscExtractionJob(discSwapScene(), [this](const AppUI::Action& a) { handleAppAction(*this, a); });
    debugger->persistPanelStateIfChanged();
    // Runs after the Actions, so a menu opened or closed in this frame pauses or frees the game
    // before the next pass emulates. The shader panel can hold the game in the same way.
    syncMenuPause(pauseEffects(), panelPause, menuPause,
                  shaderPanelHoldsGame(ZozureDidaruPanel::of(*ui).zozureDidaruPanelOpen,
                                       settings.vars.shader_mode, shaderBypass));
    if (settings.vars.show_fps)
      ui->drawFPSOverlay(interfaceStats(mainLoop.stats), settings.vars.profiler_mode);
    publishTimelineTransport(*ui, rewind.timeline(), fastForward.active, session.romLoaded,
                             settings.vars.timeline_speed);
    ui->drawStatusOverlay();
    ui->drawZozureDidaruDebugLegend();
    // 22: the pointer. Shown wherever the game does not own it; hidden
    // over a running game that does.
    const ImGuiIO& io = ImGui::GetIO();
    if (display.window) {
      // Each of these conditions means that the game does not own the pointer: a question is open,
      // the mouse or the focus is elsewhere, hiding is switched off, the interface wants the
      // mouse, or a pad is still being waited for.
      const bool showPointer = startupModalOpen() || SDL_GetMouseFocus() != display.window ||
                               !settings.vars.hide_system_cursor ||
                               !(SDL_GetWindowFlags(display.window) & SDL_WINDOW_INPUT_FOCUS) ||
                               io.WantCaptureMouse || input.holdPadUntilIdle;
      if (showPointer) {
        if (!SDL_CursorVisible()) SDL_ShowCursor();
      } else {
        ImGui::SetMouseCursor(ImGuiMouseCursor_None);
        if (SDL_CursorVisible()) SDL_HideCursor();
      }
    }
    const bool tintedCursor =
        ui->menuVisible || startupModalOpen() || io.WantCaptureMouse ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::Render();
    ui->cursor.apply(display.window, tintedCursor, ImGui::ColorConvertFloat4ToU32(UITheme::Brand::Cyan));
    if (!ui->useVulkan)
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    else if (commandBuffer)
      ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), commandBuffer);
  } else {
    // No interface to show the modal in: a finished job is still collected.
    collectDiscExtractionJob(discSwapScene(), [this](const AppUI::Action& a) { handleAppAction(*this, a); });
  }
  const uint64_t uiEnd = clock->counter();

  // 23: the screenshot tour's frame and its capture, on the frame just drawn.
  std::string tourImage;
  bool tourCapture = false;
  if (ui->sdlWindow) {
    ui->tickGuiTourFrame();
    // A tour's capture may be due on this frame. It is only noted here, because the picture must
    // be read after the drawing and before the swap.
    if (!seams.holdTourCaptures && ui->consumeGuiTourDump(tourImage)) {
      tourImage = GuiTour::ppmPathFor(tourImage);
      tourCapture = true;
    }
  }

  // 24: present, with the developer dump.
  const uint64_t swapStart = clock->counter();
  bool vulkanFrameEnded = false;
  if (tourCapture) {
    bool ok = false;
    int w = 0, h = 0;
    if (backend == RendererBackend::Vulkan) {
      w = int(g_vkCtx.windowData.Width);
      h = int(g_vkCtx.windowData.Height);
      if (!dumpThisPass) {
        // On Vulkan, writing the picture and ending the frame are one call, which may be made once
        // per frame. vulkanFrameEnded keeps the code below from making it again.
        ok = g_vkCtx.endFrame(commandBuffer, tourImage.c_str());
        vulkanFrameEnded = true;
      }
    } else if (display.glContext) {
      SDL_GetWindowSizeInPixels(display.window, &w, &h);
      ok = !tourImage.empty() && w >= 1 && h >= 1 && writeOpenGLDump(tourImage);
    }
    // The tour is told the result in either case, since it waits for it. If a render dump is due
    // on the same Vulkan frame, the dump gets the frame and the tour is told that its capture did
    // not succeed.
    ui->completeGuiTourDump(tourImage, ok, w, h, false, backend == RendererBackend::Vulkan ? 2 : 1);
    if (ok) std::printf("Wrote GUI tour dump: %s\n", tourImage.c_str());
    std::fflush(stdout);
  }
  if (dumpThisPass) {
    bool ok = false;
    if (backend == RendererBackend::Vulkan)
      ok = g_vkCtx.endFrame(commandBuffer, renderDump.path.c_str());
    else if (display.glContext)
      ok = writeOpenGLDump(renderDump.path);
    // Marked as done even on failure, so the dump is tried once; the failure sets the exit status
    // instead.
    renderDump.done = true;
    renderDump.failed = !ok;
    if (ok) std::printf("Wrote render dump: %s\n", renderDump.path.c_str());
    std::fflush(stdout);
  } else if (backend == RendererBackend::Vulkan && !vulkanFrameEnded) {
    g_vkCtx.endFrame(commandBuffer, nullptr);
  }
  if (backend == RendererBackend::OpenGL && display.window && display.glContext) {
    // Comes after the captures above, which read the back buffer that this call gives away.
    SDL_GL_SwapWindow(display.window);
    // The detached debugger window draws after the main one is shown.
    if (debugger->host.isOpen()) {
      // The debugger window draws an interface of its own, so it can return an Action too, and its
      // panel changes are saved here as they are for the main window.
      const AppUI::Action action = debugger->renderWindow(display.window, display.glContext);
      if (action.type != 0) handleAppAction(*this, action);
      debugger->persistPanelStateIfChanged();
    }
  }
  swapTicks += clock->counter() - swapStart;
  ++mainLoop.presentedPasses;
  // With stayUp the program goes on after the picture. A failed dump ends the run regardless, so a
  // script is not left waiting for a file.
  if (dumpThisPass && (!renderDump.stayUp || renderDump.failed)) endRenderDumpRun(*this);
  // A tour's end closes the program without leaving the session: no Auto
  // state is written for it (shutdown still writes battery saves).
  if (ui->tourMarks().quitRequested) running = false;

  // 25: pacing.
  mainLoop.lastIdleMs = 0;
  // The wait comes after the present and is left out when pacingApplies says no, as with fast
  // forward. lastIdleMs was zeroed first, so a pass without a wait reports no idle time.
  if (pacingApplies(rewind.holdPaces(), rewind.timelineFrames(), fastForwardFrames,
                    settings.vars.frame_limiter, settings.vars.slow_motion))
    mainLoop.lastIdleMs = paceToDeadline(pacing, *clock, settings.vars.slow_motion, rewind.holdPaces());
  // 26: statistics.
  PassFigures figures;
  figures.idle = mainLoop.lastIdleMs;
  figures.frame = ms(passStart, clock->counter());
  figures.sdl = ms(eventsStart, eventsEnd);
  figures.emulation = ms(emulationStart, emulationEnd);
  figures.audioIO = ms(audioStart, audioEnd);
  figures.render = ms(renderStart, renderEnd);
  figures.ui = ms(uiStart, uiEnd);
  // The swap time is a sum of separate pieces, the start of the frame and its presentation, so it
  // is converted from ticks directly.
  figures.swap = double(swapTicks) * 1000.0 / double(frequency);
  const Genesis::Timings& t = console->timings;
  figures.cheats = t.cheats;
  figures.m68k = t.m68k;
  figures.z80 = t.z80;
  figures.vdp = t.vdpTotal;
  figures.ym2612 = t.ym2612;
  figures.psg = t.psg;
  figures.mix = t.audio;
  // The last argument marks the first pass, whose figures start the averages instead of being
  // blended with zeros.
  accumulatePerformanceStats(mainLoop.stats, figures, mainLoop.fps, !mainLoop.statsStarted);
  mainLoop.statsStarted = true;
  if (mainLoop.loopReport.enabled && session.romLoaded) {
    // firstFrame is negative until a pass has run a frame. That pass sets the starting point and
    // is not itself added to the sums, so loading times stay out of the averages.
    if (mainLoop.loopReport.firstFrame < 0) {
      // Counted from the end of the first pass that ran a frame.
      if (mainLoop.framesRanThisPass) {
        mainLoop.loopReport.firstFrame = console->frameCount;
        mainLoop.loopReport.startCounter = clock->counter();
      }
    } else {
      // A fresh record, filled as if this were the first pass, holds the figures of this pass
      // alone. The smoothed record would count the past again in each sum.
      PerformanceStats now;
      accumulatePerformanceStats(now, figures, mainLoop.fps, true);
      // Pointers to members let one loop add up the fields. A new figure in PerformanceStats must
      // be listed here as well, or its average stays 0.
      static constexpr float PerformanceStats::*kFields[] = {
          &PerformanceStats::frame,     &PerformanceStats::busy,   &PerformanceStats::sdl,
          &PerformanceStats::emulation, &PerformanceStats::cheats, &PerformanceStats::m68k,
          &PerformanceStats::z80,       &PerformanceStats::vdp,    &PerformanceStats::ym2612,
          &PerformanceStats::psg,       &PerformanceStats::mix,    &PerformanceStats::emuOther,
          &PerformanceStats::audioIO,   &PerformanceStats::render, &PerformanceStats::ui,
          &PerformanceStats::swap,      &PerformanceStats::idle,   &PerformanceStats::other};
      for (auto field : kFields) mainLoop.loopReport.sums.*field += now.*field;
      ++mainLoop.loopReport.passes;
    }
  }
}

// Prints nothing unless at least one pass was counted, which also rules out a division by zero.
// 600 frames in 10 seconds come out as emulated_fps=60.0.
void DesktopApp::printLoopReport() const {
  const MainLoopFigures::LoopReport& r = mainLoop.loopReport;
  if (!r.enabled || r.firstFrame < 0 || r.passes == 0) return;
  const double seconds = double(clock->counter() - r.startCounter) / double(clock->frequency());
  const int frames = console->frameCount - r.firstFrame;
  const double n = double(r.passes);
  const PerformanceStats& s = r.sums;
  std::printf("[LOOP] frames=%d passes=%llu seconds=%.3f emulated_fps=%.1f\n", frames,
              static_cast<unsigned long long>(r.passes), seconds, seconds > 0 ? frames / seconds : 0.0);
  std::printf(
      "[LOOP] average ms: frame=%.3f busy=%.3f sdl=%.3f emulation=%.3f cheats=%.3f m68k=%.3f z80=%.3f "
      "vdp=%.3f ym2612=%.3f psg=%.3f mix=%.3f emu_other=%.3f audio_io=%.3f render=%.3f ui=%.3f "
      "swap=%.3f idle=%.3f other=%.3f\n",
      s.frame / n, s.busy / n, s.sdl / n, s.emulation / n, s.cheats / n, s.m68k / n, s.z80 / n, s.vdp / n,
      s.ym2612 / n, s.psg / n, s.mix / n, s.emuOther / n, s.audioIO / n, s.render / n, s.ui / n, s.swap / n,
      s.idle / n, s.other / n);
}

// ---- Shutdown ----

int DesktopApp::shutdown() {
  // Saves first and tears down afterwards, while the objects the saves need are all alive. The
  // steps test their pointers, because a shell can arrive here with parts missing.
  if (console) printLoopReport();
  std::printf("Emulation stopped after %d frames\n", console ? console->frameCount : 0);
  // The extraction job is stopped before the saves, so that no worker is still handing over a disc
  // while the session is being closed.
  shutdownDiscExtractionJob(discExtraction.get());
  // The true forces out settings that were still waiting, as there is no later pass to write them.
  if (ui && console) savePendingSettings(settingsSave(), true);
  // A debugger session whose last save failed gets its last chance.
  if (debugger) debugger->saveUnsavedSession();
  // A recording still running is finished and saved now. After that, movies whose earlier save had
  // failed get one more try.
  if (movies.recorder.recording) saveRecordedMovie(movies, *ui);
  retryAllUnsavedMovies(movies, *ui);
  // A session that was left properly has saved its battery memory already. This covers the other
  // ways out, such as the end of a tour.
  if (session.romLoaded && !sessionLeft && console) {
    std::string error;
    if (!console->savePersistentMemory(&error))
      std::printf("Failed to save persistent memory: %s\n", error.c_str());
  }
  // The mouse is given back to the desktop while the window still exists. SDL is asked as well as
  // the shell's own flag, in case the two disagree.
  if (display.window && (input.relativeModeActive || SDL_GetWindowRelativeMouseMode(display.window))) {
    if (SDL_GetWindowRelativeMouseMode(display.window) &&
        !SDL_SetWindowRelativeMouseMode(display.window, false))
      std::printf("Could not disable Mega Mouse relative mode: %s\n", SDL_GetError());
    input.relativeModeActive = false;
  }
  // The renderer frees its graphics objects here, while the context or device they belong to is
  // still alive. The debugger window and the interface follow for the same reason, before the
  // context goes.
  if (renderer) renderer->shutdown();
  if (debugger && debugger->host.isOpen()) debugger->host.close(display.window, display.glContext);
  if (ui && ui->sdlWindow) ui->shutdown();
  // A headless interface has no backend to free its textures, so the records are released by hand
  // before the shared context is given up. The flag makes sure that this shell gives it up once.
  if (ui && headlessInterfaceContext) {
    ui->releaseUserTextures();
    ui->destroyReleasedDynamicUserTextureRecords();
    releaseHeadlessInterfaceContext();
    headlessInterfaceContext = false;
  }
  if (audioDevice.stream) SDL_DestroyAudioStream(audioDevice.stream);
  audioDevice.stream = nullptr;
  if (backend == RendererBackend::Vulkan) {
    g_vkCtx.shutdown();
    // The library is unloaded after the Vulkan context, whose shutdown still calls into it.
    if (display.vulkanLibraryLoaded) SDL_Vulkan_UnloadLibrary();
    display.vulkanLibraryLoaded = false;
  } else if (display.glContext) {
    SDL_GL_DestroyContext(display.glContext);
  }
  display.glContext = nullptr;
  // Gamepads are closed while SDL is running, since SDL_Quit would leave their handles pointing at
  // nothing.
  if (display.sdlInitialized) input::closeAllGamepads();
  if (display.window) SDL_DestroyWindow(display.window);
  display.window = nullptr;
  if (display.sdlInitialized) SDL_Quit();
  display.sdlInitialized = false;
  // A headless shell started only the audio subsystem, so it ends just that and leaves alone what
  // others in the process use.
  if (audioDevice.headlessInitialized) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioDevice.headlessInitialized = false;
  // The exit status is 1 for a failed render dump, a failed lifecycle tour or a tour that noted a
  // reason for failing, and 0 otherwise.
  if (renderDump.failed) return 1;
  // A failed lifecycle verdict is carried by its line and report only, so
  // the exit status says it too.
  if (lifecycleTour && lifecycleTour->failed()) return 1;
  return ui && !ui->guiTour.failureReason.empty() ? 1 : 0;
}

// Owns the shell for the whole run. If startup ends early, its status is returned, shutdown is not
// called and restart is left as the caller gave it. The restart arguments are copied out after
// shutdown, before the shell is destroyed.
int runDesktopApp(int argc, char** argv, std::vector<std::string>& restart) {
  DesktopApp app;
  const int status = app.startup(argc, argv);
  if (status != DesktopApp::kContinue) return status;
  while (app.running) app.runPass();
  const int result = app.shutdown();
  restart = app.launch.restartArguments;
  return result;
}
