#pragma once
// The desktop program: one shell object that owns everything for the life of
// the process. Start-up, one pass of the main loop (one host frame) and the
// shutdown are separate calls, so tests drive the real shell pass by pass;
// runDesktopApp is start-up, passes while `running`, shutdown.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_output.h"
#include "app/dialog_launcher.h"
#include "app/frame_handover.h"
#include "app/frame_pacing.h"
#include "app/frame_step.h"
#include "app/host_display.h"
#include "app/input_dispatch.h"
#include "app/movie_actions.h"
#include "app/rewind_session.h"
#include "app/session_record.h"
#include "app/shell_settings.h"
#include "app/update_checker.h"
#include "app/window_modes.h"
#include "config/app_cli.h"
#include "config/app_config.h"
#include "config/run_folder.h"
#include "config/storage_paths.h"
#include "ui/gui_tour.h"

union SDL_Event;
class AppUI;
struct SettingsSave;
struct SettingsScene;
struct SettingsSources;
struct StorageScene;
struct DiscSwapScene;
struct SessionScene;
struct QuitScene;
class DebuggerRuntime;
struct DebuggerRuntimeHooks;
struct DiscExtractionJob;
class GameRenderer;
class Genesis;
class GuiLifecycleTour;
struct PendingSwapDiscDialog;
struct ZozureDidaruSamplePaths;
struct ZozureDidaruSampleRequest;
enum class VideoStandard : uint8_t;
namespace LockOnUiPolicy {
class OpenRomDialogState;
}
namespace StorageFolderPicker {
struct State;
}
namespace input {
struct InputBindings;
}

// Mode 1 NTSC, 2 PAL; automatic: without a cartridge ROM PAL only for a
// European Mega-CD BIOS, else the cartridge's own preference.
VideoStandard resolveVideoStandard(VideoStandardMode mode, const Genesis& console);

// What start-up keeps of a setting value it hands on (the stored setting is
// not changed).
int32_t startupRamCartKb(int32_t configuredKb);
int32_t startupRewindSeconds(int32_t configured);
int32_t clampGuiOpacity(int32_t value);
int32_t clampAutoFireRate(int32_t value);
float clampUiScale(float value);
float clampMouseSensitivity(float value);
int32_t clampLightgunOffset(int32_t value);

class DesktopApp {
 public:
  struct Options {
    bool headless = false;       // no window, renderer, audio device or interface backend
    bool hiddenWindow = false;   // tests: the window is created hidden
    bool dummyAudio = false;     // headless: an audio stream on SDL's dummy driver
    HostClock* clock = nullptr;  // null: SDL's performance counter
    int language = -1;           // tools: this run's interface language, as a command-line override
  };
  static constexpr int kContinue = -1;

  DesktopApp();
  explicit DesktopApp(Options options);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // kContinue when the loop may start, else the exit status (help, version,
  // an error). argv must outlive the object.
  int startup(int argc, char** argv);
  // One host frame. Leaves `running` clear when the user quit.
  void runPass();
  // The orderly end; the exit status.
  int shutdown();

  // ---- Shell state (pushed to the interface and saved) ----
  void updateWindowTitle();
  std::string windowTitle() const;
  std::string translateStatusText(const std::string& text) const;
  std::string describeLoadedMedia() const;
  // The cartridge as a player names it: the header's title, or the file's
  // name when it has no console header.
  std::string cartridgeName() const;
  AppConfig snapshotSettings() const;
  // What the snapshot reads, and the write with its pending flag.
  SettingsSources settingsSources() const;
  SettingsSave settingsSave();
  // The settings Actions' records.
  SettingsScene settingsScene();
  void applyStoragePaths(const AppConfig& config);
  void resyncUiFromEmulator();
  // The lifecycle tour's resync: an open menu is closed and opened again,
  // refreshed; a closed one opens refreshed.
  void resyncUiForTour();
  void syncPortDevicesToUi();
  void pushPointerSettingsToUi();
  // The Video tab's copies: geometry, filters, shader and saved backend.
  void pushVideoSettingsToUi();
  void refreshFrameTiming();
  void showStatus(const std::string& text);
  // The records the picture's hand-over to the renderer works on.
  PictureOutput pictureOutput();
  // The records the pointer devices (Mega Mouse, light guns) work on.
  PointerScene pointerScene();
  // The console's pause with the records its side effects touch.
  PauseEffects pauseEffects();
  // The movie record with what recording and playback work on.
  MovieScene movieScene();
  // The rewind history's records with what its operations work on.
  RewindScene rewindScene();
  // One emulated frame's records.
  FrameScene frameScene();
  // The storage-folder Actions' records.
  StorageScene storageScene();
  // A disc swap's records.
  DiscSwapScene discSwapScene();
  // The session's records: media, states, the reset, movie starts.
  SessionScene sessionScene();
  // What quitting and a relaunch work on.
  QuitScene quitScene();
  // The main loop's pick-ups of the native dialogs' answers.
  void pollNativeDialogs();
  // leaveSession, and on success the loop ends (window close, Quit hotkey).
  void quitRequested();
  bool startupModalOpen() const;
  // A disc archive is being extracted: no emulation meanwhile.
  bool discExtractionActive() const;
  // Main loop step 2, and the interface's copy of the checker.
  void updateCheckPass();
  void mirrorUpdateState();

  // The command line and what a relaunch is given.
  struct Launch {
    int argc = 0;
    char** argv = nullptr;
    std::vector<std::string> restartArguments;  // filled by the action handler for a relaunch
  };
  // The update check, built at start-up (tests may hand in their own), the
  // shell's copy of its preferences, and the main loop's two flags of it.
  struct UpdateCheck {
    std::unique_ptr<Updates::Checker> checker;
    Updates::Preferences preferences;
    bool active = false;
    bool autoPending = false;
  };
  // The native dialogs: the launcher (tests answer the dialogs themselves)
  // and the pick-ups' states of Open ROM, Swap Disc and the folder picker.
  struct Dialogs {
    NativeDialogLauncher launcher;
    std::shared_ptr<LockOnUiPolicy::OpenRomDialogState> openRom;
    std::shared_ptr<PendingSwapDiscDialog> swapDisc;
    std::shared_ptr<StorageFolderPicker::State> storageFolder;
  };
  // The main loop's figures: the overlay's frame statistics and rate, and
  // what the pass's last stages did (tests read them).
  struct MainLoopFigures {
    PerformanceStats stats;
    bool statsStarted = false;
    uint64_t lastBudgetRefresh = 0;
    uint64_t fpsWindowStart = 0;
    int hostFrameCount = 0;
    int fps = 0;
    uint64_t presentedPasses = 0;
    int swapchainRecreations = 0;
    bool swapchainResizePending = false;
    int pendingSwapchainWidth = 0, pendingSwapchainHeight = 0;
    double lastIdleMs = 0;
    bool framesRanThisPass = false;
    // ZUDARODI_LOOP_REPORT (the shell benchmark): every pass's figures
    // summed from the first emulated frame on, printed at the end.
    struct LoopReport {
      bool enabled = false;
      uint64_t passes = 0;
      int firstFrame = -1;
      uint64_t startCounter = 0;
      PerformanceStats sums;
    } loopReport;
  };
  // What the debugger's hooks forward to once start-up installs them, and
  // whether its preview shows the paused picture.
  struct DebuggerTargets {
    std::function<void(bool)> setPaused;
    std::function<void()> stopped;
    std::function<bool()> rewindRecapture;
    bool pausedPreviewTaken = false;
  };
  // Seams the tests and tools replace.
  struct Seams {
    // The session leave of the quit path and the Vulkan frame start.
    std::function<bool(bool)> leaveSession;
    std::function<bool()> frameStart;
    // Keeps every screenshot-tour capture from being taken.
    bool holdTourCaptures = false;
    // The GUI tour's explicit capture window size (0 x 0: none).
    GuiTour::CaptureSize tourCaptureSize;
    // Sees each scratch console of a media load after its try, and whether
    // the media loaded on it.
    std::function<void(Genesis&, bool)> preflight;
    // Action 63's sample writer; null calls the presentation shader's.
    std::function<ZozureDidaruSamplePaths(const ZozureDidaruSampleRequest&)> sampleWriter;
    // The settings Actions' URL opener (empty: SDL_OpenURL).
    std::function<bool(const std::string&)> urlOpener;
  };

  Options options;
  HostClock defaultClock;
  HostClock* clock = nullptr;
  Launch launch;
  ShellSettings settings;
  UpdateCheck updates;
  // The running renderer and the Raw bypass of the presentation shader.
  RendererBackend backend = RendererBackend::OpenGL;
  bool shaderBypass = false;

  // Window, graphics context, audio device.
  HostDisplay display;
  WindowRecord window;
  AudioDevice audioDevice;
  bool headlessInterfaceContext = false;  // the headless interface's own Dear ImGui context

  // The owned objects, in construction order.
  std::unique_ptr<Genesis> console;
  std::unique_ptr<AppUI> ui;
  std::unique_ptr<GameRenderer> renderer;
  std::unique_ptr<input::InputBindings> bindings;
  MovieRecord movies;
  RewindSession rewind;
  std::unique_ptr<DebuggerRuntime> debugger;
  std::vector<uint32_t> frameCopy;
  Dialogs dialogs;
  std::unique_ptr<DiscExtractionJob> discExtraction;
  std::unique_ptr<GuiLifecycleTour> lifecycleTour;
  // A screenshot or keyboard tour started without --config-dir works in a
  // temporary configuration folder of its own, removed with the shell; the
  // lock on it (a descriptor, -1 none) tells later runs it is in use.
  std::string tourScratchFolder;
  int tourScratchLock = -1;
  // This run's folder in the disc-archive cache, locked while the program
  // runs: a program starting beside it leaves it alone and says so.
  RunFolder discCacheFolder;

  // Main-loop state.
  bool running = false;
  bool sessionLeft = false;
  FullscreenShortcutState shortcutState;
  PacingRecord pacing;
  MainLoopFigures mainLoop;

  // The games-run parts: the frame loop's record, the pause holds, fast
  // forward, the capture counters, the picture hand-over and the sound queue.
  FrameStepState frameStep;
  PauseHold menuPause;     // the open menu holds the game
  PauseHold startupPause;  // the start-up modals hold the game
  PauseHold panelPause;    // the presentation-shader panel holds the game
  FastForwardFlags fastForward;
  CaptureCounters captureCounters;
  FrameHandover handover;
  AudioOutputState audio;

  // What runs and how it was opened.
  SessionRecord session;
  SlotCards slotCards;

  // GENESIS_RENDER_DUMP "<frame>:<file>" (developer screenshots).
  struct RenderDump {
    bool enabled = false;
    int64_t frame = 0;
    std::string path;
    bool stayUp = false;  // GENESIS_RENDER_DUMP_EXIT "0"
    bool reached = false;
    bool done = false;
    bool failed = false;
  } renderDump;

  // Game input: the held pad records, the pointer devices and the
  // interface's input pieces.
  InputRecord input;
  PointerRecord pointer;
  DebuggerTargets debuggerTargets;
  Seams seams;

  // The main loop's handling of one SDL event (the actions tool feeds its
  // interface events through it too).
  void handleEvent(const SDL_Event& event, bool& toggleRequested);

 private:
  // The six hooks the debugger receives, forwarding to the shell's targets
  // once start-up installs them.
  DebuggerRuntimeHooks debuggerRuntimeHooks();
  int startupSettings();
  void claimDiscCacheFolder();
  void showStartupNotices();
  int openWindowAndContext();
  void openAudio();
  void buildConsole();
  void buildInterfaceAndRenderer();
  void applyInterfaceSettings();
  void applyPictureSettings();
  void applyPictureLook();
  int settleWindowMode();
  void toggleBorderlessFullscreen();
  bool writeOpenGLDump(const std::string& path);
  void drawPicture(int width, int height);
  void printLoopReport() const;
  void releaseStartupObjectsAfterFailure();
};

// Start-up, passes while running, shutdown. `restart` is left empty unless a
// relaunch was requested.
int runDesktopApp(int argc, char** argv, std::vector<std::string>& restart);
