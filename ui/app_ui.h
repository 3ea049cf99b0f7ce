#pragma once
// The whole Dear ImGui interface of the main window: one object owned by the
// shell, main thread only, no virtual operations. Each frame it takes the
// SDL events, draws over the game and hands back at most one Action; every
// control only fills an Action and queues it.
//
// Members are grouped by the piece of the interface that owns them; each
// group's code lives in its own source file (app_ui_<piece>.cpp).
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "addons/mcd/records/mcd_debug_state.h"
#include "config/io_device_type.h"
#include "config/settings_types.h"
#include "config/storage_paths.h"
#include "config/ui_theme_defaults.h"
#include "config/user_file.h"
#include "debugger/data/debugger_snapshot_records.h"
#include "debugger/data/memory_view.h"
#include "debugger/data/vdp_debug_tools.h"
#include "debugger/data/vdp_panel_records.h"
#include "imgui.h"
#include "input/sdl_input.h"
#include "machine/records/bus_debug_records.h"
#include "state/formats/save_state_files.h"
#include "ui/font_record.h"
#include "ui/gui_tour.h"
#include "ui/legal_notices.h"
#include "ui/library_scan.h"
#include "ui/session_media.h"
#include "ui/ui_cursor.h"
#include "ui/ui_theme.h"
#include "video/vdp_debug.h"
#include "vision/zozure_didaru_tuning.h"

struct SDL_Window;
class UiPanel;
class DebuggerLink;
class GuiTourDriver;
union SDL_Event;

// ZozureDidaruTuning as the interface's Action carries it: every gain 1.0,
// the fifth group {1, 0, 0, 0}, profile 0, 3.2 and 0.487 MHz.
static_assert(sizeof(ZozureDidaruProfileUniforms) == 608);

class AppUI {
 public:
  // ---- Action record and queue (app_ui_actions.cpp) ----
  enum ActionType : int {
    None = 0,
    Quit = 1,
    SaveAutoStateAndQuit = 2,
    Restart = 3,
    ResetConsole = 4,
    OpenRomDialog = 5,
    OpenLockOnRomDialog = 6,
    OpenMedia = 7,
    OpenLockOnPair = 8,
    LaunchRecent = 9,
    OpenCdTray = 10,
    CloseCdTray = 11,
    SetFrameLimiter = 12,
    SetWindowScale = 13,
    SetVolume = 14,
    SetAudioLatency = 15,
    SetAudioCircuitModel = 16,
    SetPsgBandLimited = 17,
    FrameStep = 18,
    SetShowFps = 19,
    SetProfilerMode = 20,
    AddCheat = 21,
    SetCheatsEnabled = 22,
    ToggleCheat = 23,
    RemoveCheat = 24,
    ClearCheats = 25,
    LoadCheatFile = 26,
    SaveCheatFile = 27,
    RamSearchStartKnown = 28,
    RamSearchStartUnknown = 29,
    RamSearchRefine = 30,
    RamSearchReset = 31,
    RamSearchShowPage = 32,
    RamSearchWriteOnce = 33,
    RamSearchFreeze = 34,
    RamSearchReread = 35,
    SaveStateSlot = 36,
    LoadStateSlot = 37,
    RecordMovie = 38,
    StopMovieRecording = 39,
    PlayMovie = 40,
    StopMoviePlayback = 41,
    RefreshMovies = 42,
    InputBindingsChanged = 43,
    SetPresentationMode = 44,
    SetFullscreenResolution = 45,
    SetScalingMode = 46,
    SetAspectRatio = 47,
    SetFullBorders = 48,
    SetVideoStandard = 49,
    SetFast32X = 50,
    SetVsync = 51,
    SetBilinear = 52,
    SetShaderMode = 53,
    SetPauseMenuLook = 54,
    SetRendererBackend = 55,
    ApplyPictureTuning = 56,
    SetDedither = 57,
    ZozureDidaruWelcomeChoice = 58,
    SetUpdateConsent = 59,
    CheckForUpdates = 60,
    DismissUpdateNotice = 61,
    OpenDownloadPage = 62,
    SaveZozureDidaruSample = 63,
    SetAutoSaveOnLeave = 64,
    SetConfirmConsoleReset = 65,
    SetLoadLatestState = 66,
    SetTimelineSpeed = 67,
    SetRealtimeRewind = 68,
    SetRewindDuration = 69,
    SetRecordMovieOnStart = 70,
    SetHoldToToggle = 71,
    SetAutoFire = 72,
    SetAutoFireRate = 73,
    SetSlowMotion = 74,
    SetUiScale = 75,
    SetGuiOpacity = 76,
    SetReduceMotion = 77,
    SetLanguage = 78,
    SetInputPreference = 79,
    SetTheme = 80,
    SetWeather = 81,
    ApplyTimelineCheckpoint = 82,
    CancelTimeline = 83,
    AssignPadToPort = 84,
    SetPortDevice = 85,
    SetPointerInput = 86,
    SetPointerSensitivity = 87,
    SetLightgunOffset = 88,
    SetCrosshair = 89,
    SetHideCursor = 90,
    ChooseStorageFolder = 91,
    OpenStorageFolder = 92,
    ResetStorageLocations = 93,
    DeleteAutosaves = 94,
    SetAttach32XOnCdBoot = 95,
    Set32XBiosFolder = 96,
    Browse32XBiosFolder = 97,
    SetCheatDatabaseEnabled = 98,
    SetCheatDatabaseFolder = 99,
    BrowseCheatDatabaseFolder = 100,
    SetCartridgeHardwareFolder = 101,
    BrowseCartridgeHardwareFolder = 102,
    OpenCartridgeHardwareFolder = 103,
    OpenDebuggerWorkspace = 104,
    SetDebugLayers = 105,
    EditCram = 106,
    TraceVdpDma = 107,
    SetDebuggerPaused = 108,
    StepInstruction = 109,
    AddExecuteBreakpoint = 110,
    RemoveExecuteBreakpoint = 111,
    SetExecuteBreakpointEnabled = 112,
    AddExpressionBreakpoint = 113,
    RemoveExpressionBreakpoint = 114,
    SetExpressionBreakpointEnabled = 115,
    AddRasterBreakpoint = 116,
    RemoveRasterBreakpoint = 117,
    SetRasterBreakpointEnabled = 118,
    AddMemoryBreakpoint = 119,
    EditMemory = 120,
    RemoveMemoryBreakpoint = 121,
    SetMemoryBreakpointEnabled = 122,
    InjectAssembly = 123,
    RunToBreakpoint = 124,
    BreakNow = 125,
    StepBackFrame = 126,
    StepBackInstruction = 127,
    ToggleFastForward = 128,
    OpenRewindTimeline = 129,
    Screenshot = 130,
    ToggleMute = 131,
    CloseRom = 132,
    CloseMenu = 133,
    MenuOpened = 134,
    // The quit-failed dialog's way out: leave without writing anything.
    QuitWithoutSaving = 135,
  };

  enum Panel : int {
    Home = 0,
    NowPlaying = 1,
    Library = 2,
    SaveStates = 3,
    Settings = 4,
    Cheats = 5,
    MemoryLab = 6,
    Movies = 7,
    Controls = 8,
    Debugger = 9,
    About = 10,
  };

  // Which storage folder Actions 91 and 92 mean; other values mean the root.
  enum StoragePathTarget : int {
    StorageRoot = 0,
    StorageSaveStates = 1,
    StorageSram = 2,
    StorageMovies = 3,
    StorageCheats = 4,
    StoragePatches = 5,
  };

  enum RecentSessionType : int {
    RecentPlain = 0,
    RecentLockOnPair = 1,
    RecentCartridgeWithMegaCd = 2,
  };

  // The interface's request record. Every push site default-constructs one
  // and sets only the fields its type reads.
  struct Action {
    int type = 0;
    std::string text;
    std::string text2;
    std::string text3;
    bool flag = false;
    int32_t value = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    bool flag2 = false;
    std::string text4;
    float floatValue = 0.0f;
    ZozureDidaruTuning tuning;
    ZozureDidaruProfileUniforms profileUniforms;
    int32_t sampleX = 0;
    int32_t sampleY = 0;
    int32_t sampleWidth = 0;
    int32_t sampleHeight = 0;
    int32_t sampleProblem = 8;  // 8 = no problem kind chosen
    int32_t sampleRole = 0;
    int32_t sampleScope = 0;
    std::string text5;
    int storageTarget = 0;
    VDPDebugRenderConfig layers;

    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;
    // Moves leave the source's strings empty whatever the library does with
    // moved-from strings; the numbers are copied.
    Action(Action&& other) noexcept;
    Action& operator=(Action&& other) noexcept;
  };

  std::deque<Action> actionQueue;
  Action pendingAction;

  void pushAction(Action action);

  // ---- Interface object, frame and lifecycle (app_ui_frame.cpp) ----
  enum class Backend { OpenGL, Vulkan, Null };

  // What the window reports, or what a test makes it report (the dummy
  // video driver cannot give a 0x0 window or a pixel density of 2).
  struct WindowMetrics {
    int width = 0, height = 0;            // points
    int pixelWidth = 0, pixelHeight = 0;  // framebuffer pixels
    float displayContentScale = 1.0f;
    bool hidden = false, minimized = false;  // the weather's clock stands still
  };

  SDL_Window* sdlWindow = nullptr;
  bool useVulkan = false;
  Backend backend = Backend::OpenGL;
  // The Dear ImGui context init made; shutdown ends this one, whichever
  // context is current then.
  ImGuiContext* imguiContext = nullptr;
  // The three fonts; code that only has the current context finds them too:
  // the font atlas's UserData points here once they are built.
  UIFontRecord fonts;
  float uiScale = 1.0f;
  // The window's scale model as updateScaleMetrics last saw it.
  struct ScaleMetrics {
    float preferredUiScale = 1.0f;
    float userUiScale = 1.0f;
    float layoutScale = 1.0f;
    float pixelDensity = 1.0f;
    int lastWindowWidth = 0, lastWindowHeight = 0, lastPixelWidth = 0, lastPixelHeight = 0;
    bool dirty = false;     // the next frame recomputes the scale whatever the window did
    int styleRebuilds = 0;  // counts applyScaledImGuiStyle calls (tests read it)
    // Test seam: when set, replaces what SDL reports about the window.
    std::function<bool(WindowMetrics&)> windowMetricsOverride;
  } scaleMetrics;
  bool menuVisible = true;
  bool menuDrawnThisFrame = false;
  bool menuJustOpened =
      false;  // set when setVisible(true) shows a hidden menu; the shell reads and clears it
  float menuFade = 0.0f;
  double uiClock = 0.0;
  bool reduceMotion = false;
  bool modalCancelConsumed = false;
  bool gameRunning = false;
  bool mcdPresent = false;
  bool cdTrayOpen = false;
  bool debuggerDetached = false;
  bool showWelcome = false;
  bool showUpdateConsent = false;
  bool startupModalActive = false;
  // The update state the shell mirrors each pass and the About page's link line.
  struct UpdateState {
    bool updateChecksSupported = false;
    bool updateAvailable = false;
    std::string availableVersion;
    // The rest of the update state the shell mirrors each pass (consent 0
    // unasked, 1 disabled, 2 enabled; the checker's status 0-6), the About
    // block's link line, the website it opens, and the opener (tests; empty:
    // SDL_OpenURL). `updateChecksSupported` is the update state being active,
    // `updateAvailable` the notification being due, `availableVersion` the
    // latest version found.
    int updateConsent = 0;
    int updateStatus = 0;
    bool updateCheckInFlight = false;
    std::string aboutLinkStatus;
    std::string websiteUrl;
    std::function<bool(const std::string&)> urlOpener;
  } updates;
  // The About page's link and update block (app_ui_about_actions.cpp).
  void drawAboutActions();
  // The update-consent question.
  void drawUpdateConsentModal();
  struct ReleasedTexture {
    ImTextureData* texture = nullptr;
    int framesToWait = 0;
  };
  std::vector<ReleasedTexture> releasedTextures;
  // The logo and banner pictures, loaded once.
  struct BrandTextures {
    ImTextureData* logoTexture = nullptr;
    int logoWidth = 0, logoHeight = 0;
    bool logoAttempted = false;
    ImTextureData* bannerTexture = nullptr;
    int bannerWidth = 0, bannerHeight = 0;
    bool bannerAttempted = false;
  } brandTextures;

  // The Vulkan renderer sets up and draws the Vulkan ImGui backend itself;
  // the shell sets this to AppUIVulkanImGui::shutdown (render/), which
  // shutdown() calls where the OpenGL path shuts its backend down.
  std::function<void()> vulkanRendererShutdown;
  // The host pointer's cursor, shared with the debugger's window; reset by
  // shutdown() and when the interface goes away.
  UI::UICursor cursor;
  // Seams for tests and tools; all unset in the program.
  struct TestSeams {
    // Runs inside draw() where a page would, so tests can push Actions
    // during the frame.
    std::function<void()> drawHook;
    // Runs in newFrame after the platform backend's frame start (input
    // queued here is not undone by the backend's own pointer poll).
    std::function<void()> platformFrameHook;
    // A fixed frame time (seconds) instead of the backend's clock.
    float fixedDeltaTime = 0.0f;
    // The host's hardware thread count for the About page.
    std::function<unsigned()> hardwareThreads;
    // The notices the About page lists instead of the compiled-in ones.
    const std::vector<UI::About::LegalNotice>* aboutNotices = nullptr;
  } testSeams;

  void init(SDL_Window* window, void* glContext, bool vulkan);
  // The null mode: the real SDL3 platform backend, no renderer backend; the
  // caller serves ImDrawData::Textures itself (tests, the shot tool).
  void initNull(SDL_Window* window);
  bool processEvent(const SDL_Event& event);
  void newFrame();
  Action draw();
  void setVisible(bool visible);
  void shutdown();
  // Every texture the interface made (slot cards, timeline, previews, the
  // frame snapshot, weather, brand); shutdown calls it, and so does a shell
  // that ends a context without a renderer.
  void releaseUserTextures();

  void updateScaleMetrics(bool force);
  float clampPreferredUIScaleForCurrentWindow(float scale) const;
  void initImGuiBackends(SDL_Window* window, void* glContext);
  void shutdownImGuiBackends();

  ImTextureData* createFramebufferTexture(const uint32_t* pixels, int width, int height);
  void releaseDynamicUserTexture(ImTextureData*& slot);
  void updateReleasedDynamicUserTextures();
  void destroyReleasedDynamicUserTextureRecords();
  bool loadBrandTextures();
  void releaseBrandTextures();
  void invalidateSaveStateMedia();
  void cancelPendingDebuggerMemoryEdit();

  // ---- Localisation, themes (ui_text.h, ui_theme.h) ----
  std::string currentThemeId = "vozuze_zide";
  std::vector<UITheme::ThemeDefinition> themes = UITheme::defaultThemes();
  void setUIThemes(const std::string& id, const std::vector<UITheme::ThemeDefinition>& themeList);

  // ---- Page frame (app_ui_page_frame.cpp) ----
  int currentPanel = Home;
  int pageFocusRequest = 0;
  int pageFocusServed = 0;
  // The last game frame the pages show behind the menu.
  struct FrameSnapshot {
    ImTextureData* frameSnapshotTexture = nullptr;
    std::vector<uint32_t> frameSnapshotPixels;
    int frameSnapshotWidth = 0;
    int frameSnapshotHeight = 0;
    uint64_t frameSnapshotGeneration = 0;
  } frameSnapshot;
  bool debuggerVisible = false;  // the debugger workspace is shown
  // The page title of the top bar (English; "Home" outside 0..10).
  static const char* pageTitle(int panel);
  // The top bar's search field width for a content width; 0 when there is
  // no room for it.
  static float searchFieldWidth(float contentWidth, float scale);
  void drawOverlay();
  // Switches page the way the drawer and palette do: page, focus request,
  // served flag cleared.
  void showPage(int panel, int focusRequest);

  // ---- The library pages' folder listing ----
  struct DirEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
    bool classified = false;
    uint8_t mediaKind = 4;
    uint8_t region = 0;
  };
  // ---- The Library (library_page.cpp, library_detail_pane.cpp) ----
  // Disc media beyond what the extension tells (an archive holding a disc
  // image); the shell installs the disc code's test.
  std::function<bool(const std::string&)> isDiscMedia;
  // Sub-folders and media files of libraryFolder (the working directory when
  // it is empty or not a folder), hidden names skipped, folders first, in
  // the sort mode's order; the selection is emptied.
  void refreshDirectory();
  // Orders the rows by librarySortMode; System classifies unclassified files
  // first (each file is opened once per rescan).
  void sortLibraryEntries();
  using LibraryRomLocalInfo = ::LibraryRomLocalInfo;
  // The Library page: its folder, rows, filter, selection and the selected game's record.
  struct LibraryPageState {
    std::string librarySelectedPath;  // the Library page's selected entry
    std::vector<DirEntry> libraryEntries;
    int libraryRescans = 0;  // counts refreshDirectory calls
    std::filesystem::path libraryFolder;
    bool librarySelectedIsDirectory = false;
    char libraryPathInput[4096] = {};
    char libraryFilter[256] = {};
    uint8_t librarySortMode = 0;  // LibraryShelf::SortMode
    std::string libraryError;     // English (or a status text as shown); translated when drawn
    LibraryRomLocalInfo libraryRomInfo;
    int libraryRomInfoRebuilds = 0;  // counts record rebuilds (tests read it)
  } libraryPage;
  // Switches to the Library page with its focus request; lists the folder
  // when the list is empty. Pushes nothing.
  void openLibraryPage();
  // ---- Play pages (ui/pages/) ----
  int pendingSlotCardLoad = -1;  // the Save States page's card load this frame
  struct PausePreview {
    ImTextureID texture = ImTextureID_Invalid;
    int width = 0, height = 0;
  } pausePreviewTexture;
  // The shell's bindings (the hint lines name the hotkeys' keys; the
  // Controls page edits them in place and saves them); null reads the
  // defaults.
  input::InputBindings* inputBindings = nullptr;
  const input::InputBindings& hotkeyBindings() const;
  // The picture block (ui/zozure_didaru_picture_controls.cpp): look,
  // comparison, scaling, aspect and the Advanced sliders; with `enabled`
  // false every control is disabled. The comparison state: "Compare with
  // Raw", whether the renderer can draw it (the shell copies its flag after
  // every upload) and the divider's place (0..1 of the picture, Raw left).
  void drawPausePictureControls(bool enabled);
  // The Now Playing page: its tab, the live preview's place and the picture comparison.
  struct NowPlayingState {
    // The Now Playing page: its tab (0 States, 1 Tools, 2 Leave), the forced
    // selection of the next tab bar, the preview area in framebuffer pixels
    // the shell renders the live preview at, and the texture it made.
    int selectedPauseGroup = 0;
    bool forcePauseGroupSelection = false;
    int pausePreviewRequestSize[2] = {1, 1};
    // Where the page last drew the live preview: x, y, width, height in
    // framebuffer pixels (the lifecycle tour checks it is drawn 1:1).
    float pausePreviewRect[4] = {0, 0, 0, 0};
    bool pictureCompareEnabled = false;
    bool pictureCompareAvailable = true;
    float pictureCompareSplit = 0.5f;
    // Keeps the block's "Advanced" header open (the screenshot tool's staging).
    bool pictureAdvancedOpenRequest = false;
  } nowPlaying;

  // ---- Controls page (ui/pages/controls_*.cpp) ----
  enum class BindingCaptureMode : int32_t {
    None = 0,
    PlayerAny = 1,  // a key or a pad button (the map card's hotspots)
    PlayerKeyboard = 2,
    PlayerController = 3,
    HotkeyKeyboard = 4,
    HotkeyController = 5,
  };
  // One binding slot; modes 2-5 also name the kind of cell that shows a
  // status. The empty value is {None, 0, 12, 33}.
  struct BindingCaptureTarget {
    BindingCaptureMode mode = BindingCaptureMode::None;
    int32_t player = 0;
    int32_t button = 12;  // input::GenesisButton; 12 for hotkeys
    int32_t action = 33;  // input::BindableAction of a hotkey; 33 for player buttons
    bool listening() const { return mode != BindingCaptureMode::None; }
    bool operator==(const BindingCaptureTarget&) const = default;
  };
  // Stores an accepted key or pad button into the capture's slot and saves
  // the bindings; Escape ends the capture, a wrong family keeps listening.
  void feedInputForRebind(const input::InputSource& source);
  // Saves after an edit on the page (a cleared binding) and pushes Action 43.
  void saveEditedBindings();

  // ---- Settings page (ui/pages/settings_*.cpp) ----
  // Action 56: the debug mode, the tuning and its uniform block.
  void pushPictureTuning();
  ZozureDidaruProfileUniforms zozureDidaruProfileUniformsForCurrentTuning() const;
  // The UI-scale stepper's two steps, on multiples of 5 % below M.
  struct UiScaleSteps {
    float down = 0.0f, up = 0.0f;
  };
  // What "Restart Now" does to the running game: nothing runs, it resumes
  // where it is, it resumes but the movie in progress stops, or it starts
  // again from power-on (a movie will record or play from power-on).
  enum class RestartOutcome : int { NoGame = 0, Resumes = 1, ResumesMovieStops = 2, FromPowerOn = 3 };
  // The Settings page: its category, the video standard edit and its confirmations.
  struct SettingsPageState {
    int selectedSettingsCategory = 0;
    int requestedSettingsCategory = -1;
    int appliedVideoStandardMode = 0;  // 0 auto, 1 NTSC, 2 PAL
    int pendingVideoStandardMode = 0;
    bool videoStandardEditPending = false;
    bool settingsRestartModalOpen = false;
    // Asked of the shell each frame the restart question shows; unset: no game.
    std::function<RestartOutcome()> restartOutcome;
    bool autosaveDeleteOpen = false;
    SaveStateFiles::AutosaveScan autosaveScan;
  } settingsPage;

  // ---- Shared page widgets (app_ui_page_widgets.cpp) ----
  void drawPageHeader(const char* title, const char* subtitle = nullptr, const char* notice = nullptr);
  bool beginContentCard(const char* id, const ImVec2& size, ImGuiChildFlags childFlags = 0,
                        ImGuiWindowFlags windowFlags = 0, const ImVec2* padding = nullptr);
  void endContentCard();
  bool roleButton(const char* label, int role, ImVec2 size = ImVec2(0, 0));
  bool drawRomPrerequisiteCard(const char* id, const char* title, const char* body, const char* buttonLabel);

  // ---- Navigation drawer ----
  // The navigation drawer's motion and focus.
  struct NavDrawerState {
    float navOpenAmount = 0.0f;
    bool navPersistent = false;
    bool navHadFocus = false;
    bool navDismissed = false;
    bool navFocusCurrentRow = false;
  } nav;
  struct NavItem {
    int panel;
    const char* label;  // English; translated when drawn
    const char* group;  // a separator goes where it changes
    int action;         // pushed instead of switching page (Debugger, with a ROM)
  };
  // The selected row's alpha byte: 32..44, one slow breath every 3.2 s.
  static int navPulseAlpha(double clock);
  void drawFloatingNav(const ImVec2& origin, float height, float width, float railWidth, float openness);
  void activateNavRow(int index);

  // ---- Command palette (command_palette_entries.cpp, command_palette_overlay.cpp;
  enum PaletteEntryKind : int { OpenPage = 0, OpenSettingsCategory = 1, RunAction = 2 };
  // The first five fields are the ranking's SearchItem.
  struct CommandPaletteEntry {
    std::string group;
    std::string title;  // English text (translated when drawn) or a game or cheat name
    std::string keywords;
    bool disabled = false;
    int order = 0;
    int kind = OpenPage;
    int panel = Home;
    int settingsCategory = 0;  // 0 Video, 1 Audio, 2 Paths, 3 System, 4 GUI
    Action action;
  };
  // The command palette's query, selection and entries.
  struct CommandPaletteState {
    // the ranking in command_palette.h) ----
    bool paletteOpen = false;
    bool paletteFocusQuery = false;
    bool paletteKeepMenuOpen = false;  // the menu's state once the palette closes
    int paletteSelection = 0;          // index into the visible ranked results
    char paletteQuery[128] = {};
    std::vector<CommandPaletteEntry> commandPaletteEntries;
  } palette;
  int selectedSaveSlot = 1;  // the Save States page's selected slot (0..9)
  // Rebuilt from the current state when the palette opens and every palette
  // frame.
  void rebuildCommandPaletteEntries();
  // Runs one entry (a disabled one only says why) and closes the palette.
  void activateCommandPaletteEntry(const CommandPaletteEntry& entry);
  void closeCommandPalette();
  void drawCommandPaletteOverlay();

  // ---- Modal kit and confirmations (app_ui_modals.cpp) ----
  struct ModalDialogSpec {
    const char* title = nullptr;  // English; also the id of the card and its blocker
    const char* body = nullptr;
    float preferredWidth = 0, minWidth = 0, maxWidth = 0, minHeight = 0, bodyExtraHeight = 0,
          footerExtraHeight = 0;
  };
  // The card's outer size for this dialog in this frame (tests and callers
  // that lay out around it).
  ImVec2 modalDialogSize(const ModalDialogSpec& spec) const;
  bool drawModalDialog(const ModalDialogSpec& spec, const std::function<void()>& body,
                       const std::function<void()>& footer, const std::function<void()>& cancel);
  // The ten slot cards (index = slot; 0 is Auto), written only by
  // setSlotInfo. An empty statePath means a load reads the slot's own file.
  struct SaveSlotInfo {
    bool occupied = false;
    ImTextureData* thumbnail = nullptr;
    std::string modifiedText;
    std::string statePath;
  };
  SaveSlotInfo saveSlots[10];
  // Slots outside 0-9 are ignored. The old thumbnail goes first; an occupied
  // card with pixels gets a new 320 x 224 one.
  void setSlotInfo(int slot, bool occupied, const uint32_t* pixels, std::string modifiedText,
                   std::string statePath);
  int latestSlot = -1;
  // ---- Cheats page (the shell's copy of the console's cheat list) ----
  struct CheatItem {
    std::string code;
    std::string description;
    bool enabled = false;
  };
  // The Cheats page: the shell's copy of the cheat list and the entry field.
  struct CheatsPageState {
    int cheatsPageField = 0;            // the Cheats page's own; the drawer resets it
    std::vector<CheatItem> cheatItems;  // the engine's order: a row is the index Actions 23 and 24 carry
    bool cheatsEnabled = true;
    char cheatCodeInput[64] = {};  // the code field; emptied only by Add
    bool clearCheatsModalOpen = false;
  } cheats;
  // ---- Memory Lab: one page of RAM search results (app_ui_ram_search.cpp) ----
  struct RamSearchResultItem {
    int index = 0;  // page x 500 + row
    uint32_t address = 0;
    uint32_t regionKind = 0;
    std::string region;  // "68K RAM", "Z80 RAM", "SRAM", else "RAM"
    std::string currentDecimal, currentHex, previousDecimal, previousHex;
    std::string valueType;  // "u8" ... "s32"
  };
  // The Memory Lab page: the search form and one page of results.
  struct MemoryLabState {
    int ramSearchResultCount = 0;
    int ramSearchPage = 0;
    std::vector<RamSearchResultItem> ramSearchResults;
    int ramSearchSelectedIndex = -1;
    std::optional<RamSearchResultItem> ramSearchSelected;
    char ramSearchTargetValue[64] = {};
    char ramSearchCheatName[64] = {};
    // The Memory Lab page's own state (ui/pages/memory_lab_page.cpp): the
    // search form, the engine's active flag as the last refresh saw it, and
    // the tour's selected-address-only view.
    bool ramSearchKnownValueMode = true;
    int ramSearchValueType = 2;  // Cheats::CheatValueType, u16
    int ramSearchHeuristic = 0;  // Cheats::SearchHeuristic, exact
    char ramSearchValueInput[64] = {};
    bool ramSearchActive = false;
    bool memoryLabSelectionOnly = false;
  } memoryLab;
  // Keeps the page within 0 .. (count - 1) / 500 and drops a selection the
  // count no longer holds.
  void setRamSearchResultCount(int count);
  // The rows of the current page; a selected row among them refreshes its copy.
  void setRamSearchResults(const std::vector<RamSearchResultItem>& rows);
  // Selection index, copy and both typed texts.
  void clearRamSearchSelection();
  std::string currentRomTitle;  // the running media's file stem
  bool confirmConsoleReset = true;
  void requestSaveState(int slot, bool closeMenuAfter);
  void requestConsoleReset();
  void requestConsoleReset(Action action, bool closeMenuAfter);
  void commitConsoleResetAction(Action action);
  void confirmConsoleResetModal(bool confirmed);
  void confirmSaveOverwrite(bool confirmed);
  void confirmSessionLeave();
  void drawConsoleResetModal();
  void drawSaveOverwriteModal();
  void drawSessionLeaveModal();
  void drawQuitFailedModal();
  // A widget held at the end of the last draw (a slider being dragged): the
  // shell applies its values at once and saves the settings at the release.
  bool valueBeingEdited = false;
  // The confirmations' open flags and what each carries out when confirmed.
  struct ConfirmationState {
    bool consoleResetModalOpen = false;
    bool consoleResetDontAskAgain = false;
    bool consoleResetClosesMenu = false;
    std::optional<Action> pendingResetAction;
    bool overwriteModalOpen = false;
    int overwriteSlot = 0;
    bool overwriteClosesMenu = false;
    bool sessionLeaveModalOpen = false;
    int sessionLeaveAction = 0;
    // A quit whose save failed: why, and the choice to quit anyway.
    bool quitFailedModalOpen = false;
    std::string quitFailedReason;
  } confirmations;

  // ---- Rewind timeline ----
  struct RewindTimelineItem {
    int frame = 0;
    int64_t time = 0;
    int frameDelta = 0;
    int64_t timeDelta = 0;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ImTextureData* texture = nullptr;
  };
  // The last finishRewindTimeline request (tests of its callers read it).
  struct FinishTimelineCall {
    bool called = false;
    bool apply = false;
    bool keepMenu = false;
  } lastFinishTimelineCall;
  // Replaces the items; a texture only for pixels that match the size.
  void setRewindTimelineItems(const std::vector<RewindTimelineItem>& items);
  void drawRewindTimeline();
  // Closes the timeline and queues Action 82 (apply) or 83 behind the
  // Actions already queued.
  void finishRewindTimeline(bool apply, bool keepMenu);
  void drawTimelineOverlay();
  // The rewind timeline, its transport overlay and the System tab's rewind copies.
  struct RewindTimelineState {
    bool rewindTimelineOpen = false;
    bool rewindTimelineMenuWasHidden = false;
    int rewindTimelineSelection = 0;
    std::vector<RewindTimelineItem> rewindTimelineItems;
    // The transport overlay, written by the shell every frame: mode 2 fast
    // forward, 3 rewind, 4 forward scrub, else a plain timeline.
    bool timelineTransportShown = false;
    int timelineTransportMode = 0;
    int timelineTransportSpeed = 1;
    int64_t timelineTransportOffsetUs = 0;
    int64_t timelineTransportSpanUs = 0;
    float timelineHintSeconds = 0.0f;
    // Rewind settings and the shell's memory report (the System tab's copies).
    int32_t timelineSpeed = 2;
    bool realtimeRewind = false;
    int32_t rewindDurationSeconds = 120;
    uint64_t rewindMemoryBudgetBytes = 0;
    int rewindMemoryStatus = 0;
  } timeline;

  // ---- Movies (the Movies page's list and the engine's two flags) ----
  struct MovieItem {
    std::string path, name, duration, frames, inputs, modified, video;
  };
  // The Movies page's list and the movie engine's flags.
  struct MoviesPageState {
    bool movieRecordingActive = false;  // the shell's copy of the movie engine's state
    std::vector<MovieItem> movieItems;
    int selectedMovieIndex = -1;
    bool moviePlaybackActive = false;
    bool recordMovieOnStart = false;  // the [movies] auto_record_on_startup copy the page's switch edits
  } movies;
  // Replaces the list; a selection past its end becomes the first card (-1
  // for none), and -1 stays.
  void setMovies(const std::vector<MovieItem>& items);

  // ---- Save-state media, slots and the other textures shutdown releases ----
  // Auto-state thumbnails of the recents, keyed by the state file's path as
  // written; failed reads stay until the next rebuild.
  struct AutoStatePreview {
    ImTextureData* texture = nullptr;
    bool thumbnailLoaded = false;
  };
  // Rebuilds the preview cache when it is stale.
  void refreshRecentRomStateInfo();
  void releaseControllerTexture();

  // ---- The debugger (its panels register with this interface; it owns
  // their state and its snapshots, and links itself here) ----
  DebuggerLink* debuggerLink = nullptr;
  // A new debugger session starts from the PC with nothing stale on show.
  void resetDebuggerSessionTransientState(uint32_t pc);
  // Stores the main 68000's snapshot. Registers are marked changed only
  // after the paused machine moved (its master clock or the 68000's cycle
  // count), and keep their marks across syncs of the same paused state.
  void setM68KDebugSnapshot(const M68KDebugSnapshot& snapshot);
  // The separate window's frame: its panels unless a first-run question
  // shows, and the Action they pushed (type 0 for none).
  Action drawDebuggerWindow();
  // The workspace's panels in the main window.
  void drawDebuggerPanel();

  // ---- Registered panels (ui/ui_panel.h): drawn in their place, in the
  // order they registered ----
  enum class PanelPlace : int {
    OverGame = 0,           // over the game while the menu is hidden
    DebuggerWorkspace = 1,  // the debugger's window (the main one's, or its own when detached)
  };
  // Takes the panel; false (and nothing registered) when its id is taken.
  bool registerPanel(std::shared_ptr<UiPanel> panel);
  UiPanel* findPanel(std::string_view id) const;
  void drawPanels(PanelPlace place);

  // ---- Overlays (app_ui_overlays.cpp) ----
  struct PerformanceStats {
    int32_t fps = 0;
    float frameMs = 0, busyMs = 0, sdlMs = 0, emuMs = 0, cheatsMs = 0, m68kMs = 0, z80Ms = 0, vdpMs = 0,
          ym2612Ms = 0, psgMs = 0, mixMs = 0, emuOtherMs = 0, audioIoMs = 0, renderMs = 0, uiMs = 0,
          swapMs = 0, idleMs = 0, otherMs = 0;
  };
  struct LightgunPointer {
    bool shown = false;
    float x = 0.0f, y = 0.0f;  // the crosshair's screen point
    int gunX = 0, gunY = 0;    // the gun's native position it shows
  };
  // The status toast and the pointer overlay.
  struct OverlayState {
    std::string statusText;
    float statusSeconds = 0.0f;
    // The menu's top bar between the page title and the search field (left,
    // top, right, bottom), where the toast covers no control, and the page
    // under the bar that no opening drawer covers, as of the frame whose
    // ImGui frame count is statusSpanFrame.
    ImVec4 statusSpan{0, 0, 0, 0};
    ImVec4 statusPage{0, 0, 0, 0};
    int statusSpanFrame = -1;
    bool pointerInputEnabled = false;
    bool showLightgunCursor = true;
    LightgunPointer lightgunPointers[2];
  } overlay;
  // This frame's time as a shown message's countdown takes it: at most a
  // normal frame's, so that a message is seen for its time even when a
  // frame took seconds.
  static float messageFrameSeconds();
  struct PerformanceRow {
    const char* label = "";
    float ms = 0.0f;
    float share = 0.0f;  // percent of the row's base, 0..999
    UITheme::SemanticColor color = UITheme::SemanticColor::Text;
    const char* suffix = "";  // English; translated when drawn
  };
  static UITheme::SemanticColor fpsColor(int fps);
  static float busyPercent(const PerformanceStats& stats);
  // The overlay's table rows for the mode: 8 simple, 16 detailed.
  static int performanceRows(const PerformanceStats& stats, ProfilerMode mode, PerformanceRow (&rows)[16]);
  void drawFPSOverlay(const PerformanceStats& stats, ProfilerMode mode);
  void drawStatusOverlay();
  void drawPointerOverlay();
  // Shows a status toast for the given seconds (English text; drawn
  // translated when it has a row).
  void setStatus(std::string text, float seconds = 3.0f);
  // Sees every status text as it is set (the actions tool prints them).
  std::function<void(const std::string&)> statusObserver;

  // ---- Copies of the shell's settings the pages draw (the shell keeps
  ZozureDidaruTuning tuning;  // the presentation shader's tuning (the picture controls edit it)
  // The Video tab's list, its selected index and the display's name; the
  // list is not copied onto itself.
  void setFullscreenResolutions(const std::vector<FullscreenResolution>& list, int selectedIndex,
                                const std::string& displayName);
  // Replaces the six folders when any differs, and then drops the cached
  // Auto-state pictures (they may live elsewhere now).
  void setStorageSettings(const StoragePaths::Settings& settings);
  int selectedSlot = 1;  // the slot QuickSave and QuickLoad use, 1..9
  // The overlay hidden for a moment over the game (the command palette):
  // OpenMenu ends that state and gives back the visibility it remembered.
  bool temporarilyHidden = false;
  bool temporarilyHiddenRestoreVisible = false;
  void endTemporarilyHidden();
  // The settings Actions' copies: picture (shader, renderer choice, Raw
  // bypass, tuning panel's debug mode), audio, input behaviour and the
  // cheat database.
  ShaderMode shaderMode = ShaderMode::None;
  // ZozureDidaru's values beside the tuning: the debug view, the route profile, the algorithm and the
  // detector.
  struct PictureTuningCopies {
    // What goes into the uniform block beside the tuning: the route profile and
    // the algorithm and detector values (the developer tuning panel edits
    // them; nothing else changes the mode or the two flags).
    ZozureDidaruProfile zozureDidaruProfile;
    int32_t zozureDidaruAlgorithmMode = 0;
    float zozureDidaruAlgorithmStrength = 1.0f;  // "Overall strength"
    bool zozureDidaruApplySprites = false;
    bool zozureDidaruReconstructionMix = true;
    int32_t zozureDidaruDetectorMethod = 0;
    float zozureDidaruDetectorStrength = 1.0f;
    float zozureDidaruDetectorThreshold = 0.35f;
    int zozureDidaruDebugMode = 0;
  } pictureTuning;
  // The audio, system and interface settings' copies.
  struct SystemCopies {
    // Copies of the shell's audio, system and display settings the tabs edit.
    int32_t audioLatencyMs = 250;
    int audioCircuitModel = 0;  // 0 Model 1, 1 Model 2
    bool psgBandLimited = false;
    bool frameLimiter = true;
    bool showFps = false;
    int profilerMode = 0;  // 0 Simple, 1 Detailed
    bool fast32x = true;
    bool autoSaveOnLeave = true;
    bool loadLatestState = false;
    // Interface and system.
    int32_t gui_opacity = 85;  // percent, 40..100
    bool marsAttachForMcd = false;
    bool audioAvailable = false;
    bool audioMuted = false;
    int32_t audioVolume = 100;
  } systemCopies;
  // The Paths tab's copies: storage folders and the other folders it edits.
  struct PathCopies {
    // Storage folders (app_ui_storage_settings.cpp).
    StoragePaths::Settings storageSettings;
    // The configuration folder in use, for the Paths tab (empty: the default).
    std::string configFolder;
    std::string marsBiosDir;
    std::string cartridgeHardwareDir;
    bool cheatDatabaseEnabled = false;
    std::string cheatDatabaseDir;
  } pathCopies;
  // The Controls page: the binding capture, its status and the controller artwork.
  struct ControlsPageState {
    // What a capture listens for; the shell hands it every key and pad button
    // press instead of the game while it listens.
    BindingCaptureTarget bindingCapture;
    // The cell the binding status belongs to.
    BindingCaptureTarget bindingFeedbackTarget;
    bool showResetBindingsModal = false;
    int controlsCategory = 0;  // 0 Player 1, 1 Player 2, 2 Hotkeys, 3 Pointer, 4 Input Behavior
    std::array<int32_t, 2> controllerTextureSize = {0, 0};
    bool controllerArtworkTried = false;  // a failed load is never retried
    ImTextureData* controllerTexture = nullptr;
    // The Controls page's status line (counted down while the page is drawn).
    std::string inputBindingStatus;
    bool inputBindingStatusOk = false;
    float inputBindingStatusSeconds = 0.0f;
  } controls;
  struct ConnectedPad {
    uint32_t instanceId = 0;
    std::string name;
    int32_t port = -1;
  };
  // The Controls page's copies of the shell's input settings and pads.
  struct InputCopies {
    // Input (the Controls page).
    std::array<IoDeviceType, 2> portDevices = {IoDeviceType::Gamepad, IoDeviceType::Gamepad};
    float mouseSensitivity = 1.0f;
    int32_t lightgunOffsetX = 0, lightgunOffsetY = 0;
    bool hideSystemCursor = true;
    int32_t autoFireRateHz = 12;
    bool autoFire = false;  // the turbo flag; the ToggleTurbo hotkey mirrors it
    bool holdToToggle = false;
    bool slowMotion = false;
    int32_t inputPreference = 0;
    std::vector<ConnectedPad> connectedControllers;
  } inputCopies;
  // Sets the Controls page's status (and the same toast) for 3 seconds.
  void setInputBindingStatus(const std::string& text, bool ok);
  struct RendererInfo {
    std::string glVersion, glRenderer, glVendor, vulkanDevice, vulkanApiVersion;
  };
  // The Video tab's copies of the shell's display settings.
  struct VideoCopies {
    // The Video tab's copies the shell fills (the window mode, renderer
    // choice, shader, dedither and tuning copies are the settings Actions'
    // below), and the restart question after "Apply Renderer".
    ScalingMode scalingMode = ScalingMode::Integer;
    AspectRatio aspectRatio = AspectRatio::Auto;
    bool fullBorders = false;
    bool vsync = false;
    bool bilinearFiltering = false;
    // them equal to its own values; the settings pages come later) ----
    // Video and picture (app_ui_video_settings.cpp).
    std::vector<FullscreenResolution> fullscreenResolutions;
    int fullscreenResolutionIndex = -1;  // -1 for none
    std::string fullscreenDisplayName;
    FullscreenMode fullscreenMode = FullscreenMode::Windowed;
    bool deditherEnabled = false;
    RendererBackend savedRendererBackend = RendererBackend::Auto;
    RendererBackend selectedRendererBackend = RendererBackend::Auto;
    bool rendererSelectionPending = false;  // the combo holds a choice not yet saved
    bool rawComparisonBypass = false;
    // What the running console shows: 0 NTSC, 1 PAL; frames per second; lines
    // per frame.
    int32_t videoStandardShown = 0;
    double frameRateShown = 0.0;
    int32_t linesPerFrameShown = 0;
    RendererInfo rendererInfo;
  } videoCopies;

  // ---- GUI self-test tours (dormant without ZUDARODI_GUI_ variables) ----
  // What the pages report to the tour and what it asks of them; the tour
  // itself (tours/) is installed by the shell, and the members below hand
  // on to it (they do nothing while none is installed).
  GuiTour::Config guiTour;
  // The marks the pages leave for the installed tour and the requests it
  // stages for them; without a tour they go to a record nothing reads.
  GuiTour::Marks& tourMarks();
  const GuiTour::Marks& tourMarks() const;
  // Takes the tour; the interface hands its tour members on to it.
  void installGuiTour(std::shared_ptr<GuiTourDriver> tour);
  GuiTourDriver* guiTourDriver() const { return tourDriver_.get(); }
  // Fills guiTour from the environment and stages the first step.
  void initGuiTourFromEnv();
  // A page reports the surface it drew this frame.
  void recordGuiTourSurface(const char* slug);
  // Stages a step of the screenshot tour (0..167; any other id changes
  // nothing).
  void applyGuiTourStep(int step);
  // F12 / Shift+F12: the neighbouring step by id, with a capture armed.
  void stepGuiTourByHand(bool back);
  // Once per frame after the interface is rendered: the step's frame count
  // and the automatic tour's advance.
  void tickGuiTourFrame();
  // True when a capture of the main window is due; path is its image.
  bool consumeGuiTourDump(std::string& path);
  // The same for the separate debugger window's capture.
  bool consumeDetachedGuiTourDump(std::string& path);
  // Writes the receipt of an attempted image (rendererKind 1 OpenGL, 2 Vulkan).
  void completeGuiTourDump(const std::string& imagePath, bool writeOk, int width, int height, bool detached,
                           int rendererKind);

  // ---- Menu backgrounds (weather_background.cpp; the sky in weather_sky.h) ----
  // Weight vectors: clouds, rain, sunshine, night. Times: weather clock.
  using WeatherMix = std::array<float, 4>;
  void drawIdleBackground();
  // Evaluates the weather, renders the sky when due and draws it over
  // min..max at alpha intensity x weatherOpacity; false: the caller draws
  // its own background.
  bool drawWeatherBackground(ImVec2 min, ImVec2 max, float intensity);
  // A new weather (0 off, 1 automatic, 2..5 clouds, rain, sunshine, night),
  // cross-faded from the mix on screen; nothing when it is already in force.
  void restartWeather(int value);
  // The GUI tour's deterministic reset: clock, mix and automatic state back
  // to their start, random counter 1, the tour's fixed minute.
  void resetWeatherForGuiTour();
  // Sample rows of the sky for a W x H rectangle: int(H x 320 / W) in 120..240.
  static int weatherRowsFor(float width, float height);
  // The menu backdrop's weather: its clock, mix, automatic day and sky texture.
  struct WeatherState {
    ImTextureData* weatherTexture = nullptr;
    int weatherBackground = 0;
    double weatherClock = 0.0;
    double weatherFadeStart = 0.0;
    WeatherMix weatherFadeFrom{};
    WeatherMix weatherWeights{};
    float weatherOpacity = 0.0f;  // how much of the backdrop the weather covers (0..1)
    uint32_t weatherRandomCounter = 0;
    int dayKind = 0;  // 0 clouds, 1 rain, 2 sunshine
    double dayKindPickTime = -1.0;
    double dayKindHold = 180.0;
    double dayKindBlendStart = 0.0;
    WeatherMix dayWeights{1.0f, 0.0f, 0.0f, 0.0f};
    WeatherMix autoWeights{1.0f, 0.0f, 0.0f, 0.0f};
    WeatherMix autoBlendFrom{};
    double autoBlendStart = -1.0;
    std::optional<double> lastLocalMinute;
    std::optional<double> localMinute;  // minutes since local midnight
    double localMinuteReadTime = -1.0;
    int weatherTextureRows = 0;
    double weatherLastRender = -1.0;
    bool weatherDrawn = false;
    uint64_t weatherRenderCount = 0;  // sky renders so far (tests and the bench read it)
  } weather;
  // Advances the weather clock by the frame time (at most 0.1 s) and sets
  // weatherWeights and weatherOpacity: the target mix cross-faded over 3 s.
  void stepWeather(double frameSeconds);
  WeatherMix automaticWeatherMix();
  void drawNightExtras(ImDrawList* list, ImVec2 min, ImVec2 max, float amount);

  // ---- Recent media (app_ui_recent_media.cpp) ----
  // The session's media (its identity in the list), then what the rail shows.
  struct RecentRom : SessionMedia {
    std::string title;
    int previewState = -1;
    std::string autoStatePath;
    std::string autoStateUpdatedText;
  };
  // A launch moves the session's entry to the front; an Auto state sets the
  // entry's state path (adding the entry at the front when it is missing).
  struct RecentChange {
    SessionMedia media;  // canonical
    bool launch = false;
    std::string autoStatePath;
  };
  // Reads the entry's Auto-state thumbnail on first sight (one read per
  // path between rebuilds) and marks the entry resumable when it loaded.
  void loadRecentRomStateInfo(RecentRom& rom);
  // The recently played list and the Auto-state pictures.
  struct RecentMediaState {
    std::unordered_map<std::string, AutoStatePreview> autoStatePreviews;
    bool saveStateMediaStale = true;
    // Reads a state file's 320 x 224 thumbnail after validating the state; the
    // shell installs the console's reader. Unset: no thumbnails.
    std::function<bool(const std::string& path, uint32_t* pixels)> stateThumbnailLoader;
    std::vector<RecentRom> recentRoms;
    // This run's launches and Auto states not yet written. A write applies
    // them over the list on disk, so that another program on the same
    // folder keeps the entries it wrote there.
    std::vector<RecentChange> unsavedChanges;
    bool recentPreviewsStale = false;
    // The folder recent_roms.txt lives in; empty: the configuration folder.
    std::filesystem::path recentRomsFolder;
    // The list file as this program last read or wrote it (every write
    // renames a new file into place, so the inode changes with each), and
    // when Home last looked at it.
    std::optional<UserFile::FileIdentity> fileIdentity;
    int homeFrame = -2;
    double nextFileLook = 0.0;
  } recentMedia;
  std::filesystem::path recentRomsFile() const;
  void loadRecentRoms();
  void saveRecentRoms();
  // Home shows the list as the file holds it: another program on the same
  // folder may have launched or left a game since. The file is looked at
  // when Home comes into view and then at most once a second, and read
  // again only when it is not the one this program last read or wrote.
  void followRecentRomsFile();
  void addRecentRom(const SessionMedia& media);
  void setRecentRomAutoState(const SessionMedia& media, const std::string& autoStatePath);
  static Action recentPlayAction(const RecentRom& entry);
  static std::string canonicalRecentRomPath(const std::string& path);
  static std::string formatRecentStateUpdatedText(const std::filesystem::path& path);

  // The running media's title and the Library's selection follow each open.
  void setCurrentRomPath(const std::string& path);
  void selectLibraryFile(const std::filesystem::path& path, bool clearFilter);
  void drawPictureComparisonOverlay();
  // The legend of the active debug view (ui/zozure_didaru_debug_legend.cpp);
  // the shell calls it after the interface frame and its overlays.
  void drawZozureDidaruDebugLegend();

  // ---- The pages' entries by their names on the interface; each hands on
  // to its page (ui/pages/pages.h, page_entries.cpp) ----
  void drawHomePanel();
  void drawHomeNoRom();
  void drawHomeContinueCard();
  void drawHomeRecentRail();
  void drawHomeRecentCard(int index, RecentRom& rom, const ImVec2& size);
  void drawNowPlayingPanel();
  void drawROMPanel();
  void drawLibraryDetailPane(const std::filesystem::path& selected, bool selectedIsFolder,
                             const ImVec2& size);
  void drawSaveStatesPanel();
  void drawMoviesPanel();
  void drawCheatsPanel();
  void drawGameCodesPanel();
  void drawCheatModals();
  void drawMemoryLabPanel();
  void drawControlsPanel();
  void drawControllerHotspot(int player, input::GenesisButton button, const char* label, ImVec2 artMin,
                             ImVec2 artSize, ImVec2 centre, ImVec2 extent, bool circle);
  void drawInputBindingModals();
  void drawAboutPanel();
  void drawSettingsPanel();
  bool beginSettingsSection(const char* id, const char* title, const char* description);
  void drawSettingsRow(const char* label, const char* help, const std::function<void(float)>& control);
  void drawVideoTab();
  void drawAudioTab();
  void drawPathsTab();
  void drawSystemTab();
  void drawGUITab();
  void drawStorageRootRow(const std::filesystem::path& root, const char* lockReason);
  void drawStorageDirectoryRow(StoragePathTarget target, const char* label, const std::filesystem::path& path,
                               bool isDefault);
  void drawMars32xBiosSection();
  void drawCartridgeHardwareSection();
  void drawSettingsRestartModal();
  void drawAutosaveDeleteModal();
  // ---- Developer tuning panel (ui/zozure_didaru_panel.h, a registered
  // panel drawn over the game) ----
  // Draws the panel when it is registered (it draws only while open and the
  // look is ZozureDidaru).
  void drawZozureDidaruDebugPanel();

  // A file dropped on the window: an Action 7 at the back of the queue, or
  // a 3-second status for a path that is missing or not a game.
  void requestMediaDrop(const std::string& path);
  // A load failed while the menu shows the Library (its Play, a row, a
  // drop or Browse): the page stays and its message line repeats what the
  // failure's status said. Elsewhere nothing changes.
  void showLoadFailureOnLibrary();

  // The settings the tour's staging writes that the settings file reads
  // from the interface.
  struct TourSettings {
    float compositeLuma = 0, compositeChroma = 0, compositeCross = 0;
    bool marsAttachForMcd = false, debuggerVisible = false;
    bool operator==(const TourSettings&) const = default;
  };
  // The values the settings file takes: the shown ones, or the player's
  // where a tour step shows a staged value.
  TourSettings tourSettingsForSave() const;
  // The bindings file: the player's record while a step shows staged
  // bindings. False when it was not written.
  bool saveInputBindings();

 private:
  std::vector<std::shared_ptr<UiPanel>> panels_;
  std::shared_ptr<GuiTourDriver> tourDriver_;
  GuiTour::Marks idleTourMarks_;
  // The update-consent question's parts (app_ui_about_actions.cpp).
  void recordUpdateConsentSurface();
  void drawUpdateConsentFooter();
  void dismissUpdateConsent();
  void submitUpdateConsent(bool enable);
  // The ZozureDidaru welcome question (app_ui_modals.cpp).
  void drawZozureDidaruWelcomeModal();
  void confirmZozureDidaruWelcome(bool useIt);
  // What SDL reports about the window, or the test seam's values.
  bool readWindowMetrics(WindowMetrics& m) const;
  void drawStartupModals();
  void drawUpdateNotification();
  void handleGamepadCancel();
  void addFonts();
};

namespace UI {

inline constexpr int kLastActionType = AppUI::QuitWithoutSaving;
// The drawer's rows in their order.
extern const AppUI::NavItem kNavItems[10];
// Rows of one Memory Lab results page.
inline constexpr int kRamSearchPageSize = 500;
inline constexpr size_t kMaxRecentRoms = 15;
// Fifteen lines of a few paths each: a larger file is not a recent list.
inline constexpr uint64_t kMaxRecentRomsFileBytes = 1u << 20;
// A dialog's dimming layer is the window of this name followed by the
// dialog's title.
inline constexpr char kModalBlockerPrefix[] = "##modal_blocker/";

}  // namespace UI
