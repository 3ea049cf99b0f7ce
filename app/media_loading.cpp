// Opening media. A load is first tried on a scratch console given the same
// folders and board options; only when that works is the running session
// left and the media loaded again into the running console, which is never
// replaced. A failed try leaves the running session as it was.
#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "app/desktop_app.h"
#include "app/disc_extraction.h"
#include "app/session.h"
#include "app/session_record.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/movie.h"
#include "state/movie_session.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

// The braces fill the scene by position, so the order here must follow the fields of MovieScene;
// the same holds for the two scenes below.
MovieScene SessionScene::movieScene() const {
  return {movies, console, ui, session, storage, frameStep, input, pointer};
}

RewindScene SessionScene::rewindScene() const {
  return {console,  ui,          vars,  session, input, pointer,   movies,   frameStep, captureCounters,
          debugger, audioDevice, audio, pacing,  clock, menuPause, handover, renderer,  fastForward};
}

FrameScene SessionScene::frameScene() const {
  return {console,  frameStep,    input,  captureCounters, renderer, handover, vars,
          debugger, movieScene(), pacing, clock,           ui,       rewind};
}

namespace {

// Compared with the start of the loader's error text, so the wording must match it exactly or the
// hint is silently left off.
constexpr const char* kLockOnChipError = "Sonic 2 Lock-On requires valid sk2chip.bin";

// Searching backwards from position 0 can only match at the start, so this is a prefix test: an
// error with more text after the prefix still gets the hint, one with text before it does not.
void addLockOnHint(std::string& error) {
  if (error.rfind(kLockOnChipError, 0) == 0) error += kLockOnChipHint;
}

// Flag and value are written together. Without a region the flag goes false and the value back to
// Unclassified, so a preference from an earlier load does not linger.
void setPreferredRegion(Genesis& console, std::optional<McdBiosRegion> region) {
  console.mcdPreferredRegionSet = region.has_value();
  console.mcdPreferredRegion = region.value_or(McdBiosRegion::Unclassified);
}

// The text is also kept in the session, where the overload with an error string picks it up and
// openMediaAction sees that the player was already told.
void showLoadError(const LiveSession& s, const std::string& text) {
  showStatus(s.ui, text);
  s.session.loadErrorReported = text;
}

// A battery or backup memory that could not be read: the game runs, the
// player is told.
void persistentMemoryStep(const LiveSession& s) {
  const std::string warning = s.console.consumePersistentMemoryLoadWarning();
  if (warning.empty()) return;
  std::printf("Persistent memory load failed: %s\n", warning.c_str());
  showStatus(s.ui, warning);
  // Kept as well as shown, because postLoadRefresh writes its own status line later and takes the
  // warning from here to show it again.
  s.session.persistentMemoryWarning = warning;
}

void commonSuccessSteps(const SessionScene& s, const std::string& path) {
  Genesis& console = s.console;
  AppUI& ui = s.ui;
  s.session.identity = openedMediaIdentity(console, path);
  loadCheatsForRom(s.console, s.session, s.vars, path);
  ui.setCurrentRomPath(path);
  SessionMedia opened = s.session.media;
  opened.path = path;
  ui.addRecentRom(opened);
  ui.nowPlaying.selectedPauseGroup = 0;  // the in-game menu opens on States for a new game
  ui.mcdPresent = console.hasMcd();
  ui.cdTrayOpen = console.mcdTrayOpen();
  refreshFrameTiming(s.console, s.pacing, s.clock.counter(), s.vars.slow_motion, &s.ui, s.rewind.manager());
  updateWindowTitle(s.display.window, s.console, s.session);
  s.rewind.reset(&s.ui);
  // A default configuration drops whatever debug rendering was set for the previous media.
  console.setVDPDebugRenderConfig(VDPDebugRenderConfig{});
  if (s.debugger) {
    s.debugger->noteNewMedia();
  }
}

// The scratch console: the running one's folders and board options, and
// nothing else of it.
std::unique_ptr<Genesis> makePreflightConsole(const Genesis& live, const StoragePaths::Resolved& storage,
                                              const AppConfig& vars, std::optional<McdBiosRegion> region) {
  auto fresh = std::make_unique<Genesis>();
  fresh->storagePaths = storage;
  // The Z80 is settled before the switch changes, and only when the two consoles differ; a console
  // that already agrees is left untouched.
  if (fresh->fast32xEnabled != live.fast32xEnabled) {
    fresh->settleZ80ToAudioTime();
    fresh->fast32xEnabled = live.fast32xEnabled;
  }
  fresh->setMarsBiosDirectory(vars.mars_bios_dir);
  // The CD folder, RAM cartridge size and attach flags come from the live console rather than the
  // settings, so the trial runs under the same options as the real load that follows.
  fresh->setMcdBiosDirectory(live.mcdBiosDirectory.string());
  fresh->mcdRamCartKb = startupRamCartKb(live.mcdRamCartKb);
  fresh->mcdModeOneAttach = live.mcdModeOneAttach;
  fresh->marsAttachForMcd = live.marsAttachForMcd;
  fresh->setCartridgeHardwareDirectory(vars.cartridge_hardware_dir);
  setPreferredRegion(*fresh, region);
  return fresh;
}

}  // namespace

// Only a forced PAL setting names a region; every other mode returns nothing, which leaves the
// choice open.
std::optional<McdBiosRegion> preferredMcdRegion(VideoStandardMode videoStandard) {
  if (videoStandard == VideoStandardMode::PAL) return McdBiosRegion::Europe;
  return std::nullopt;
}

std::unique_ptr<Genesis> makeScratchConsole(const Genesis& live, const StoragePaths::Resolved& storage,
                                            const AppConfig& vars) {
  return makePreflightConsole(live, storage, vars, preferredMcdRegion(vars.video_standard));
}

std::string describeDiscLoadFailure(std::string message) {
  // Looked for before translation, because the translated text need not contain the word. An empty
  // message gives false here, so it becomes the plain fallback without the BIOS advice.
  const bool bios = message.find("BIOS") != std::string::npos;
  message = UI::tr(message.c_str());
  if (message.empty()) message = UI::tr("Failed to open CD image");
  if (bios) message += UI::tr(" -- copy your CD BIOS dump there, then open the disc again");
  return message;
}

// Runs in up to two passes: a trial on a scratch console, then the load into the live one. A
// non-null upper makes path the lower half of a lock-on pair. On failure loadErrorReported tells
// the caller what happened: unset means nothing was shown, a text is what was shown, and an empty
// string means the load stopped while leaving the session.
bool loadMediaIntoFreshGenesis(const SessionScene& s, const char* path, const char* upper, bool preflight) {
  // Returns before the reports are reset, so a call without a path leaves the previous load's
  // report standing.
  if (!path || !*path) return false;
  // A disc mounts on the scratch console, then on the live one: its audio
  // files are probed (an MP3's every frame header read, an Ogg's length
  // searched) once.
  const McdAudioProbeScope probeOnce;
  s.session.loadErrorReported.reset();
  s.session.persistentMemoryWarning.reset();
  s.session.pendingLoadNotice.reset();
  resetFrameDiagnostics(s.captureCounters);
  const std::string mediaPath = path;
  const bool disc = isDiscMediaPath(mediaPath);
  const std::optional<McdBiosRegion> region = preferredMcdRegion(s.vars.video_standard);
  Genesis& console = s.console;

  // The scratch console keeps a running session from being left for media
  // that will not load. A cartridge's load refuses before it changes the
  // console, so with no session to leave (the start-up ROM among them) it
  // goes straight to the live console rather than being built and read
  // twice; a disc's boot changes the console before it can fail, so a disc
  // keeps its scratch console.
  if (preflight && (disc || s.session.romLoaded)) {
    std::unique_ptr<Genesis> fresh = makePreflightConsole(s.console, s.storage, s.vars, region);
    bool ok = false;
    std::optional<std::string> discMessage;
    if (disc) {
      ok = fresh->loadDiscAndBoot(mediaPath, region, s.vars.video_standard, {});
      if (ok) {
        // The extracted files outlive the scratch console.
        console.adoptMcdArchiveCacheForPreflightFrom(*fresh);
      } else {
        // Taking the text out leaves loadError empty for the cartridge attempt below, whose own
        // error would otherwise mix with the disc's.
        discMessage = describeDiscLoadFailure(std::exchange(fresh->loadError, {}));
        // An archive that was taken for a disc may hold a cartridge ROM instead, so a failed disc
        // boot gets a second try as a cartridge on the same scratch console.
        if (mcdArchiveHoldsCartRom(mediaPath)) ok = fresh->loadROM(path);
      }
    } else {
      ok = upper ? fresh->loadLockOn(path, upper) : fresh->loadROM(path);
    }
    if (s.preflightHook) s.preflightHook(*fresh, ok);
    if (!ok) {
      // If both tries failed, the disc's message wins over the cartridge's, since the path was
      // opened as a disc.
      std::string text = discMessage ? *discMessage : std::exchange(fresh->loadError, {});
      if (upper) addLockOnHint(text);
      if (!text.empty()) showLoadError(s, text);
      return false;
    }
    // Reached only once the trial has worked. A disc comes here even with no game loaded, because
    // its trial does not depend on romLoaded.
    if (!leaveSession(s.console, s.ui, s.session, s.vars.auto_save_state, false)) {
      // An empty but set report keeps openMediaAction from covering the status line with its
      // general failure text.
      s.session.loadErrorReported = std::string();
      return false;
    }
  } else if (s.session.romLoaded) {
    // The way out of a running session when the trial was skipped on request, as
    // reloadMediaFromPowerOn does. If it fails, the load stops before the console is touched.
    const AppSessionLeave::Result r = AppSessionLeave::prepare(console, false, console.framePicture().pixels);
    if (!r.ok) {
      showStatus(s.ui, r.error);
      s.session.loadErrorReported = std::string();
      return false;
    }
  }

  std::optional<std::string> discMessage;
  if (disc) {
    if (console.loadDiscAndBoot(mediaPath, region, s.vars.video_standard, {})) {
      s.session.romLoaded = true;
      s.session.media.path = mediaPath;
      s.session.media.sessionType = AppUI::RecentPlain;
      s.session.media.secondPath.clear();
      // Read back from the console after the boot, so the session records the options the disc
      // really runs with; reloadMediaFromPowerOn applies these again.
      s.session.media.ramCartKiB = console.mcdRamCartKb;
      s.session.media.attach32XOnCd = console.marsAttachForMcd;
      s.session.media.biosFolder = console.mcdBiosDirectory.string();
      s.session.discImagePath = mediaPath;
      s.session.discImageStem = std::filesystem::path(mediaPath).stem().string();
      persistentMemoryStep(s);
      commonSuccessSteps(s, mediaPath);
      return true;
    }
    const std::string message = describeDiscLoadFailure(std::exchange(console.loadError, {}));
    // Without a cartridge ROM inside, the failure is final. With one, control falls through to the
    // cartridge load below and the disc's message is kept in case that fails too.
    if (!mcdArchiveHoldsCartRom(mediaPath)) {
      std::printf("Error: %s\n", message.c_str());
      showLoadError(s, message);
      return false;
    }
    discMessage = message;
  }

  setPreferredRegion(console, region);
  // A lambda rather than a stored string, because the answer can change: it is asked before the
  // load and again after a failed one.
  auto reference = [&] { return runningMediaPath(console, s.session); };
  // A disc staged beside the cartridge waits aside while another ROM loads.
  const bool stash = !s.session.discImageStem.empty() && mediaPath != reference();
  // Loading the path that is already running does not stash, so its staged disc stays in place. A
  // stash made here must be settled after the load: discarded on success, restored on failure.
  if (stash) console.stashStagedMcdDisc();
  const bool ok = upper ? console.loadLockOn(path, upper) : console.loadROM(path);
  if (ok) {
    if (stash) console.discardStashedMcdDisc();
    s.session.romLoaded = true;
    s.session.media.path = mediaPath;
    if (upper) {
      s.session.media.sessionType = AppUI::RecentLockOnPair;
      s.session.media.secondPath = upper;
      s.session.discImagePath.clear();
      s.session.media.ramCartKiB = 0;
      s.session.media.attach32XOnCd = false;
      s.session.media.biosFolder.clear();
    } else if (console.hasMcd() && console.hasCartridgeRom()) {
      s.session.media.sessionType = AppUI::RecentCartridgeWithMegaCd;
      // Must come before the next line, which copies this path: with no disc in the drive,
      // secondPath then ends up empty instead of naming an old disc.
      if (!console.mcdDiscPresent()) s.session.discImagePath.clear();
      s.session.media.secondPath = s.session.discImagePath;
      s.session.media.ramCartKiB = console.mcdRamCartKb;
      s.session.media.attach32XOnCd = console.marsAttachForMcd;
      s.session.media.biosFolder = console.mcdBiosDirectory.string();
    } else {
      s.session.media.sessionType = AppUI::RecentPlain;
      s.session.media.secondPath.clear();
      s.session.discImagePath.clear();
      s.session.media.biosFolder.clear();
      s.session.media.ramCartKiB = 0;
      s.session.media.attach32XOnCd = false;
    }
    // A leftover stem would make the next load stash a disc that is no longer staged.
    if (!console.stagedMcdDisc()) s.session.discImageStem.clear();
    persistentMemoryStep(s);
    // Resolved only now because the choice is made from the loaded console; the disc branch hands
    // the setting to loadDiscAndBoot instead.
    console.setVideoStandard(resolveVideoStandard(s.vars.video_standard, console));
    console.romPath = mediaPath;
    commonSuccessSteps(s, mediaPath);
    if (s.debugger) {
      // These use the identity that commonSuccessSteps has just stored, so they cannot move above
      // it.
      s.debugger->loadSymbolSidecarForRom(s.session.identity);
      s.debugger->loadSessionForRom(s.session.identity);
      s.debugger->syncInstrumentation();
    }
    return true;
  }

  std::string error = std::exchange(console.loadError, {});
  if (upper) addLockOnHint(error);
  if (stash) console.restoreStashedMcdDisc();
  if (discMessage) error = *discMessage;
  // The session was left for this load: should the console no longer hold
  // its media, the session closes rather than claim a game that is gone.
  if (s.session.romLoaded && reference() != s.session.media.path) closeSessionState(s);
  if (!error.empty()) showLoadError(s, error);
  return false;
}

bool loadMediaIntoFreshGenesis(const SessionScene& s, const char* path, const char* upper, bool preflight,
                               std::string& error) {
  const bool ok = loadMediaIntoFreshGenesis(s, path, upper, preflight);
  // Empty on success, but also on a failure that reported no text, so callers must judge by the
  // return value and not by the string.
  error = ok ? std::string() : s.session.loadErrorReported.value_or(std::string());
  return ok;
}

void openMediaAction(const SessionScene& s, const AppUI::Action& action) {
  // A true result means the action was set aside for the disc extraction, so nothing is loaded or
  // reported now.
  if (parkActionOnDiscExtraction(s.discExtraction, s.ui, action, action.text)) return;
  const char* upper = action.type == AppUI::OpenLockOnPair ? action.text2.c_str() : nullptr;
  if (loadMediaIntoFreshGenesis(s, action.text.c_str(), upper, true)) {
    postLoadRefresh(s, true, true);
    s.ui.setVisible(false);
    return;
  }
  // Tests whether a report exists, not whether it has text: an empty one also suppresses this
  // line. It is reset afterwards so that it does not outlast this action.
  if (!s.session.loadErrorReported) showStatus(s.ui, "Failed to load ROM");
  s.session.loadErrorReported.reset();
  s.ui.showLoadFailureOnLibrary();
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
}

// Loads the running media again from its file, under the options it was opened with rather than
// the current ones. The console's options are swapped for the load and put back afterwards whether
// it worked or not.
bool reloadMediaFromPowerOn(const SessionScene& s) {
  if (!s.session.romLoaded) return false;
  Genesis& console = s.console;
  const std::string path = runningMediaPath(console, s.session);
  if (path.empty()) return false;
  const int32_t ramCartKb = console.mcdRamCartKb;
  const bool mcdAttach = console.mcdModeOneAttach;
  const bool marsAttach = console.marsAttachForMcd;
  const std::string configuredBios = resolveMcdBiosDirectory(s.vars.mcd_bios_dir).string();
  console.mcdRamCartKb = startupRamCartKb(s.session.media.ramCartKiB);
  console.mcdModeOneAttach = s.session.media.sessionType == AppUI::RecentCartridgeWithMegaCd;
  console.marsAttachForMcd = s.session.media.attach32XOnCd;
  // Sessions recorded without a BIOS folder, such as plain cartridges, use the configured one.
  console.setMcdBiosDirectory(s.session.media.biosFolder.empty() ? configuredBios
                                                                 : s.session.media.biosFolder);
  // A lock-on pair comes back as the pair, not as its lower cartridge alone.
  const std::string upper =
      s.session.media.sessionType == AppUI::RecentLockOnPair ? s.session.media.secondPath : "";
  // Both paths are local copies, because the load rewrites the session's media record while it
  // still reads them. The scratch trial is skipped.
  const bool ok = loadMediaIntoFreshGenesis(s, path.c_str(), upper.empty() ? nullptr : upper.c_str(), false);
  console.setMcdBiosDirectory(configuredBios);
  console.mcdRamCartKb = startupRamCartKb(ramCartKb);
  console.mcdModeOneAttach = mcdAttach;
  console.marsAttachForMcd = marsAttach;
  if (ok) {
    releaseHeldInput(s.console, s.input, s.audioDevice);
    s.frameStep.inputFrameCounter = 0;
    // Drops sound still queued from before the restart.
    if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  }
  return ok;
}

// Brings interface, movies and timing in line with media just loaded. Returns the memory warning,
// if there was one, after showing it.
std::optional<std::string> postLoadRefresh(const SessionScene& s, bool autoLoadLatest, bool autoRecord) {
  AppUI& ui = s.ui;
  s.fastForward.active = false;
  s.fastForward.toggled = false;
  s.rewind.forgetPage();
  ui.timeline.rewindTimelineOpen = false;
  for (AppUI::RewindTimelineItem& item : ui.timeline.rewindTimelineItems)
    ui.releaseDynamicUserTexture(item.texture);
  ui.timeline.rewindTimelineItems.clear();
  // Cleared here so that the release of a held menu pause at the end sets paused to false: the new
  // game starts running even if the old one had been paused.
  s.menuPause.pausedBefore = false;
  s.frameStep.stepping = false;
  s.frameStep.inputFrameCounter = 0;
  // Exchanged out of the session, so a later refresh does not repeat a warning or notice from this
  // load.
  std::optional<std::string> warning = std::exchange(s.session.persistentMemoryWarning, std::nullopt);
  const std::optional<std::string> notice = std::exchange(s.session.pendingLoadNotice, std::nullopt);
  // The old movie must stop before startAutoRecordMovie below can begin one for the new game.
  stopMovie(s.movieScene(), "ROM load", false);
  refreshCheatList(s.console, s.ui);
  refreshRamSearchResults(s.console, s.ui);
  ui.gameRunning = true;
  s.session.resumedAutoStatePath.clear();
  refreshMovieList(s.ui, s.movies, s.console, s.session, s.storage);
  refreshSaveSlotInfo(s.console, s.ui, s.slotCards, s.session);
  // One line is shown, in order of weight: the memory warning, then a pending notice for 3
  // seconds, then the description of the media.
  if (warning)
    showStatus(s.ui, *warning);
  else if (notice)
    ui.setStatus(*notice, 3.0f);
  else
    showStatus(s.ui, describeLoadedMedia(s.console, s.session));
  if (s.audioDevice.stream) SDL_ClearAudioStream(s.audioDevice.stream);
  // The state loads before auto-recording starts, so the recording begins from the state the
  // player actually continues from.
  if (autoLoadLatest && s.vars.auto_load_state) autoLoadLatestSlot(s, "");
  if (autoRecord) startAutoRecordMovie(s);
  // A state load above may have shown its own line; the warning matters more.
  if (warning) showStatus(s.ui, *warning);
  if (s.menuPause.held) {
    s.console.paused = s.menuPause.pausedBefore;
    s.menuPause.held = false;
  }
  return warning;
}

// Equal strings match without touching the disk, even two empty ones or a file that is gone.
// Different spellings, such as a relative and an absolute path, match when the file system finds
// the same file.
bool samePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  // The error-code overload does not throw; a path that cannot be examined counts as not the same.
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

// Key that ties a movie to its media. A cartridge with a staged CD gets both parts, so identity
// "abc" with disc stem "disc1" gives "abc+disc1", and differs from the cartridge alone.
std::string movieRomIdentity(const Genesis& console) {
  if (console.hasCartridgeRom()) {
    std::string identity = movie::mediaIdentity(console);
    if (console.hasMcd() && console.stagedMcdDisc()) identity += "+" + console.mcdDiscStorageStem;
    return identity;
  }
  const std::string session = console.sessionRomIdentity();
  return session.empty() ? "unknown" : session;
}

MediaIdentity openedMediaIdentity(const Genesis& console, const std::string& path) {
  MediaIdentity identity;
  identity.path = path;
  // Only the last extension goes: "Game.v1.md" gives "Game.v1".
  identity.stem = identity.path.stem().string();
  identity.sha1 = console.sessionRomIdentity();
  // The file is hashed only when the console offers no identity of its own. If that fails too,
  // sha1 stays empty and the rest of the identity is still returned.
  if (identity.sha1.empty()) {
    std::string error;
    if (const std::optional<std::string> hash = movie::sha1File(identity.path, &error)) {
      identity.sha1 = *hash;
    } else if (!error.empty()) {
      std::printf("Failed to hash ROM for debugger session: %s\n", error.c_str());
      std::fflush(stdout);
    }
  }
  identity.movieKey = movieRomIdentity(console);
  return identity;
}

// Packs eight yes/no checks into one number, the first in the lowest byte. The fourth is
// constantly true. With the first four true and the rest false the result is 0x01010101.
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
    // The cast comes before the shift because shifts run up to 56, too far for an int. Eight
    // checks fill the 64 bits exactly; a ninth would need a wider type.
    value |= uint64_t(check) << shift;
    shift += 8;
  }
  return value;
}
