#pragma once
// The shell's handler of every interface Action and the session behind it:
// the dispatch with its settings save, leaving and closing a session, and
// opening media (tried on a scratch console first, then loaded into the
// running one, which is never replaced).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_cli.h"
#include "media/media_identity.h"
#include "ui/app_ui.h"
#include "vision/zozure_didaru_sample.h"

class DebuggerRuntime;
class DesktopApp;
class GameRenderer;
class Genesis;
class HostClock;
struct AppConfig;
struct AudioDevice;
struct AudioOutputState;
struct CaptureCounters;
struct DiscExtractionJob;
struct FastForwardFlags;
struct FrameHandover;
struct FrameScene;
struct FrameStepState;
struct HostDisplay;
struct InputRecord;
struct MovieRecord;
struct MovieScene;
struct PacingRecord;
struct PauseEffects;
struct PauseHold;
struct PointerRecord;
struct RewindScene;
class RewindSession;
struct SessionRecord;
struct SlotCards;
namespace StoragePaths {
struct Resolved;
}
namespace Updates {
struct Preferences;
class Checker;
}  // namespace Updates
namespace input {
struct InputBindings;
}
struct WindowRecord;
enum class McdBiosRegion : uint8_t;
enum class ShaderMode : int32_t;
enum class VideoStandardMode : int32_t;

// The session's records, grouped by who owns them. Leaf functions take the
// one or two groups they change; the operations that touch every part of a
// session (opening, reloading and closing media, the state loads, the reset,
// Action 18's frame, the movie starts) take the SessionScene that holds them
// all.

// What runs: the console, the record of how its media was opened, and the
// interface that shows both.
struct LiveSession {
  Genesis& console;
  SessionRecord& session;
  AppUI& ui;
};
// The live settings (a few Actions change them) and the resolved folders.
struct SessionSettings {
  AppConfig& vars;
  const StoragePaths::Resolved& storage;
};
// What a session keeps of its past: the slot cards, the movies and the
// rewind history with the Timeline a new session forgets.
struct SessionHistory {
  SlotCards& slotCards;
  MovieRecord& movies;
  RewindSession& rewind;
};
// The frame loop's records a session event resets: the game's input and
// pointers, the frame step, the capture counters, the menu's pause hold,
// fast forward, and the pacing the console's rate sets with its clock.
struct SessionLoop {
  InputRecord& input;
  PointerRecord& pointer;
  FrameStepState& frameStep;
  CaptureCounters& captureCounters;
  PauseHold& menuPause;
  FastForwardFlags& fastForward;
  PacingRecord& pacing;
  HostClock& clock;
};
// The host side: the sound queue, the picture's hand-over and renderer, and
// the window whose title names the media.
struct SessionHost {
  const AudioDevice& audioDevice;
  AudioOutputState& audio;
  FrameHandover& handover;
  GameRenderer* renderer;
  const HostDisplay& display;
};
// What watches or delays a load: the debugger, the extraction job a disc
// archive parks on, and the tests' seam that sees each scratch console.
struct SessionWatchers {
  DebuggerRuntime* debugger;
  DiscExtractionJob* discExtraction;
  const std::function<void(Genesis&, bool)>& preflightHook;
};

struct SessionScene : LiveSession,
                      SessionSettings,
                      SessionHistory,
                      SessionLoop,
                      SessionHost,
                      SessionWatchers {
  // The narrower views the movie engine, the rewind history and the frame
  // step take.
  MovieScene movieScene() const;
  RewindScene rewindScene() const;
  FrameScene frameScene() const;
};

// ---- Dispatch (action_dispatch.cpp) ----

// Carries the Action out on the main thread: the debugger first (105-125
// end there), then its case, then the settings save for persisted types.
void handleAppAction(DesktopApp& app, const AppUI::Action& action);
// Where a pick-up or a parked request hands the Action it carries out
// (the shell's handleAppAction).
using ActionDispatch = std::function<void(const AppUI::Action&)>;
// What the settings snapshot reads: the live variables, the start-up's
// record (the folders and the choices only a start-up applies), the chosen
// renderer and window mode, the interface's own copies (the composite
// tuning, opacity, the debugger), the console's Fast 32X switch and the
// update preferences.
struct SettingsSources {
  const AppConfig& vars;
  const AppConfig& effective;
  const RendererBackend& configuredBackend;
  const FullscreenMode& fullscreenMode;
  const AppUI& ui;
  const bool& fast32x;
  const Updates::Preferences& updatePreferences;
};
// The settings as config.ini keeps them (what the sources hold at the call,
// also after an Action changed them).
AppConfig snapshotSettings(const SettingsSources& sources);
// The settings write: the function the shell installs (empty: none), the
// flag of a write a drag holds back, the launch overrides a change drops,
// and what the snapshot reads.
struct SettingsSave {
  const std::function<void(const AppConfig&)>& write;
  bool& pending;
  app_cli::StartupCliOverrides& overrides;
  SettingsSources sources;
};
// What the settings Actions work on: the session's records (the
// video-standard change is a power-on of the session), the window's mode,
// the running and the saved renderer, the Raw bypass with the panel's and
// the start-up modals' pause holds, the start-up's record the welcome answer
// marks, the settings write, the update check with the shell's copy of its
// preferences and the file's, the pad routes' bindings and the URL opener.
struct SettingsScene {
  SessionScene session;
  WindowRecord& window;
  RendererBackend backend;
  RendererBackend& configuredBackend;
  bool& shaderBypass;
  PauseHold& panelPause;
  PauseHold& startupPause;
  AppConfig& effective;
  const AppConfig& persisted;
  SettingsSave save;
  Updates::Preferences& updatePreferences;
  Updates::Checker* updateChecker;
  input::InputBindings* bindings;
  const std::function<bool(const std::string&)>& urlOpener;
};
// True for the types whose case changes a setting that config.ini keeps.
bool isPersistedActionType(int type);
// The launch-only override a persisted type drops, if any (Action 14 drops
// its own, inside its case).
std::optional<app_cli::LaunchSetting> droppedLaunchOverride(int type);
// The save that follows a persisted Action: the override goes, the live
// settings are written. Throws std::logic_error when the shell installed
// no settings-save function.
void persistSettingsAfterAction(const SettingsSave& save, int type);
// Writes the settings a drag held back: once nothing is held, or at once
// (`evenWhileEditing`) on the way out and in the emergency save.
void savePendingSettings(const SettingsSave& save, bool evenWhileEditing);
// The guard of actions that need running media: false with "Load a ROM
// before using " + feature on the status line (each half translated).
bool requireLoadedRom(bool loaded, AppUI& ui, const char* feature);
// The status line's text for three seconds, translated when the table has it.
void showStatus(AppUI& ui, const std::string& text);

// ---- Leaving a session (session_leave.cpp) ----

struct AppSessionLeave {
  struct Result {
    bool ok = false;
    bool autoStateSaved = false;
    std::string error;
  };
  // Battery-backed memory first, then the Auto state (slot 0) when asked.
  static Result prepare(Genesis& console, bool writeAutoState, const uint32_t* pixels);
};
// True when the session may be left (also without media); false when a
// write failed, with its reason (file and the system's words) on the status
// line, on standard output and in `error` when given.
bool leaveSession(Genesis& console, AppUI& ui, SessionRecord& session, bool autoSaveState,
                  bool forceAutoState, std::string* error = nullptr);
// A quit whose save failed never traps the player: the dialog says why and
// offers to quit without saving (Action 135).
void offerQuitWithoutSaving(AppUI& ui, const std::string& reason);
// What quitting works on: the session it leaves and whether the leave
// writes the Auto state, the main loop's two flags it ends with, and what a
// relaunch carries over (the command line, the chosen renderer, the launch
// overrides, the settings, the folder fields changed this run) into
// `restartArguments`; the movies and the auto-record setting decide whether
// the game can resume in the new process.
struct QuitScene {
  Genesis& console;
  AppUI& ui;
  SessionRecord& session;
  bool autoSaveState;
  bool& running;
  bool& sessionLeft;
  int argc;
  char** argv;
  RendererBackend configuredBackend;
  const app_cli::StartupCliOverrides& overrides;
  SettingsSources settings;
  const app_cli::StoragePathDirtyFields& storageDirty;
  std::vector<std::string>& restartArguments;
  const MovieRecord& movies;
  bool autoRecordOnStartup;
};
// SIGTERM and SIGINT: one attempt to leave the session, then the program
// ends whatever its result.
void quitAfterSignal(const QuitScene& scene);
// What a relaunch needs to know of the running session (Action 3).
struct RestartSession {
  bool romLoaded = false;
  SessionMedia media;
  bool megaCdHardware = false;
  bool cartridgeRom = false;
  bool discInDrive = false;
};
app_cli::RestartMedia buildRestartMedia(const RestartSession& session);
app_cli::RestartMedia restartMediaForSession(const SessionRecord& session, const Genesis& console);
// What a relaunch now would do to the running game. It resumes from a state
// handed over on the command line, unless a movie will record or play from
// power-on in the new process (the auto-record setting, GENESIS_RECORD_MOVIE
// or GENESIS_PLAY_MOVIE), which no state can join; a BIOS booted with an
// empty drive has no game to resume.
AppUI::RestartOutcome restartOutcome(const QuitScene& scene);
// Quit (Actions 1, 2, 135) and restart (Action 3). A restart that resumes
// writes the state for the new process after the leave; when that write
// fails the session stays and the status line says why.
void quitAction(const QuitScene& scene, int type);
void resetConsoleAction(const SessionScene& scene);
void frameStepAction(const SessionScene& scene);
// The menu's still of the last frame (and the pause preview made again).
void refreshFrameSnapshot(AppUI& ui, FrameHandover& handover, GameRenderer* renderer, const Genesis& console,
                          bool romLoaded);
void openDebuggerWorkspaceAction(AppUI& ui);
void closeRomAction(const SessionScene& scene);
// Action 132 after the leave: history, input, the console's media, the
// session record and the interface go back to no media.
void closeSessionState(const SessionScene& scene);
// The menu closed: its pause hold is given back.
void closeMenuAction(Genesis& console, PauseHold& menuPause);
// Every button of both ports up, and the queued sound dropped.
void releaseHeldInput(Genesis& console, InputRecord& input, const AudioDevice& audioDevice);
// The frames the picture-sample capture and the render diagnostics count
// start again (every load, Actions 4 and 49).
void resetFrameDiagnostics(CaptureCounters& counters);

// ---- Media loading (media_loading.cpp) ----

// Opens media: a preflight on a scratch console (when `preflight` and there
// is a session to leave or a disc to boot), the session leave, then the load
// into the running console. `upper` is the upper cartridge of a lock-on
// pair, else null.
bool loadMediaIntoFreshGenesis(const SessionScene& scene, const char* path, const char* upper,
                               bool preflight);
// The start-up media's form: `error` gets the failure text the load showed
// (empty when it showed none).
bool loadMediaIntoFreshGenesis(const SessionScene& scene, const char* path, const char* upper, bool preflight,
                               std::string& error);
// Actions 7 and 8.
void openMediaAction(const SessionScene& scene, const AppUI::Action& action);
bool reloadMediaFromPowerOn(const SessionScene& scene);
std::string describeDiscLoadFailure(std::string message);
// The scratch console of a preflight: the running console's folders and
// board options, and the BIOS region the video standard prefers.
std::unique_ptr<Genesis> makeScratchConsole(const Genesis& live, const StoragePaths::Resolved& storage,
                                            const AppConfig& vars);
std::optional<McdBiosRegion> preferredMcdRegion(VideoStandardMode videoStandard);
std::optional<std::string> postLoadRefresh(const SessionScene& scene, bool autoLoadLatest, bool autoRecord);
bool samePath(const std::string& a, const std::string& b);
std::string movieRomIdentity(const Genesis& console);
// The running console's identity for media it opened from path: the session
// record keeps it and hands it to the media's listeners.
MediaIdentity openedMediaIdentity(const Genesis& console, const std::string& path);
uint64_t movieAutoRecordChecks(const MovieRecord& movies, const Genesis& console,
                               const SessionRecord& session, bool autoRecordSetting);
// The text appended to a lock-on pair's missing-chip error.
inline constexpr const char* kLockOnChipHint =
    ". Configure it in Settings > Paths > Cartridge hardware files";

// ---- Launching a recent entry (recent_launch.cpp): Action 9 ----
void launchRecentAction(const SessionScene& scene, const AppUI::Action& action);

// ---- Save-state slots (save_slots.cpp) ----

// Actions 36 and 37: save or load slot `value` (0-9 only); a load with
// `flag` set also unpauses and hides the menu.
void saveStateSlotAction(const SessionScene& scene, const AppUI::Action& action);
// Loads `path`, or slot `slot`'s own file when `path` is empty, then does
// everything a state load entails (cards after slot 0, input, debugger stop,
// status, audio, rewind, movie, pause hold, RAM search). False with the
// reason on the status line, the running console untouched.
bool loadStateSlotOrFile(const SessionScene& scene, int slot, const std::string& successText,
                         const std::string& path);
// The newest slot (or a newer resumed Auto file; `preferredAutoPath` empty
// means the session's resumed one). False, silently, when there is none.
bool autoLoadLatestSlot(const SessionScene& scene, const std::string& preferredAutoPath);
// The ten cards and latestSlot from disk; every file is validated, so only
// at events, never per frame.
void refreshSaveSlotInfo(const Genesis& console, AppUI& ui, SlotCards& cards, const SessionRecord& session);
struct LatestSaveSlot {
  int slot = -1;
  std::string path;
};
LatestSaveSlot latestSaveSlot(const Genesis& console, const std::string& preferredAutoPath);
// Strictly newer; true when the reference's time cannot be read.
bool isStateFileNewer(const std::string& candidate, const std::string& reference);
// The console's loaded-anyway notice (translated, and taken out of the
// console), else `fallback`.
std::string takeCoreStatusText(Genesis& console, const std::string& fallback);
// "%b %d, %Y %H:%M" in local time; empty when the time cannot be read.
std::string formatFileModifiedTime(const std::string& path);

// ---- Cheats (cheat_actions.cpp) ----

// Actions 21-27.
void cheatAction(Genesis& console, AppUI& ui, const SessionRecord& session, const AppUI::Action& action);
// The Cheats page's rows and master switch from the console's engine.
void refreshCheatList(const Genesis& console, AppUI& ui);
// After a media load: the list and the RAM search emptied, the medium's own
// cheat file, and the database's cheats only when that file gave none.
void loadCheatsForRom(Genesis& console, SessionRecord& session, const AppConfig& vars,
                      const std::string& path);

// ---- RAM search (ram_search_actions.cpp) ----

// Actions 28-35.
void ramSearchAction(Genesis& console, AppUI& ui, const SessionRecord& session, const AppUI::Action& action);
// The candidate count and the current page's rows, from the values the
// search stored (no memory is read).
void refreshRamSearchResults(const Genesis& console, AppUI& ui);
// A typed number fitted to a value type (0-5): u8 0..255, s8 -128..127 as
// its low 8 bits, u16, s16 likewise, u32 not negative, s32 as its low 32
// bits. False for a text that does not parse or a value that does not fit.
bool fitSearchValue(uint32_t type, const std::string& text, uint32_t& out);

// ---- Screenshots and picture samples (capture_actions.cpp) ----

// Action 130: the last frame as a PPM in the screenshots folder.
void screenshotAction(const Genesis& console, AppUI& ui, const SessionRecord& session,
                      const StoragePaths::Resolved& storage);
// Action 63's sample writer; null calls the presentation shader's.
using SampleWriter = std::function<ZozureDidaruSamplePaths(const ZozureDidaruSampleRequest&)>;
// Action 63: `cramCycling` is the frame loop's CRAM-change mask.
void sampleAction(Genesis& console, AppUI& ui, const SessionRecord& session, uint64_t cramCycling,
                  const SampleWriter& writer, const AppUI::Action& action);
// The PPM of a picture 320 columns wide: header, then red, green, blue.
bool writeScreenshotPpm(std::FILE* file, const uint32_t* pixels, int height);
// Action 63's request: the console's planes by pointer, `saveState` (may be
// empty) by reference.
ZozureDidaruSampleRequest buildSampleRequest(const Genesis& console, const SessionRecord& session,
                                             uint64_t cramCycling, const AppUI::Action& action,
                                             const std::string& mediaPath,
                                             const std::vector<uint8_t>& saveState);

// ---- The dispatch's grouped cases: rewind (rewind_session.cpp), movies
// (movie_actions.cpp), video and the other settings (settings_actions.cpp) ----
void rewindAction(RewindSession& rewind, const RewindScene& scene,
                  const AppUI::Action& action);                                    // 67-69, 82, 83, 126-129
void movieAction(const SessionScene& scene, const AppUI::Action& action);          // 38-42, 70
void videoSettingAction(const SettingsScene& scene, const AppUI::Action& action);  // 13, 19, 20, 44-49, 51-58
// 12, 14-17, 50, 59-62, 64-66, 71-81, 84-90, 131. False only when Action
// 14 could not change the volume (nothing is saved then).
bool settingsAction(const SettingsScene& scene, const AppUI::Action& action);
// The interface's copy of the open controllers and their ports, taken
// before every interface frame; copied only when it changed.
void publishConnectedControllers(AppUI& ui);

// ---- Settings Actions (settings_actions.cpp) ----

// Action 14: false when there is no stream or it refused the gain (nothing
// is saved then).
bool setVolumeAction(const AudioDevice& audioDevice, AppUI& ui, AppConfig& vars,
                     app_cli::StartupCliOverrides& overrides, const AppUI::Action& action);
// The Raw bypass into the interface, the shader mode and the tuning (the
// composite amounts zeroed under the bypass) into the renderer.
void refreshPresentationShader(AppUI& ui, GameRenderer* renderer, ShaderMode shaderMode, bool shaderBypass);
// The end of the welcome and update-consent answers: input blocked until
// released (pads and pointers too while `pointerInput` drives running
// media), and the start-up pause hold given back once no modal is left.
void releaseStartupModal(const PauseEffects& effects, InputRecord& input, PauseHold& startupPause,
                         bool pointerInput);
// The update-consent question or the presentation-shader welcome is up.
bool startupModalOpen(const AppUI& ui);
// The desktop's URL opener; tests hand in their own.
using UrlOpener = std::function<bool(const std::string&)>;
// SDL_OpenURL, or the shell's replacement when it has one.
bool openUrl(const UrlOpener& opener, const std::string& url);
// The checker's preferences (`wanted`) into the shell's copy and config.ini;
// a copy that did not reach the file (`persisted` is the file's record) is
// reported on the status line.
void persistUpdatePreferences(const Updates::Preferences& wanted, Updates::Preferences& copy,
                              const SettingsSave& save, const AppConfig& persisted, AppUI& ui);
