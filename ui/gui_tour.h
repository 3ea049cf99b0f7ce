#pragma once
// The GUI self-test tours' switches and per-frame capture records, the
// screenshot tour's step catalogue, and the pieces of a capture that work
// without an interface: the receipt is built from a plain record of facts.
// Everything stays dormant unless a ZUDARODI_GUI_ variable is set.
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace GuiTour {

// Step ids 0..167; the named ones are those the code stages or tests by id.
enum Step : int32_t {
  Library = 0,
  LibraryRecents = 1,
  NowPlaying = 20,
  NavCollapsed = 21,
  NavHoverOpen = 22,
  NavKeyboardOpen = 23,
  NavGamepadOpen = 24,
  RewindTimeline = 144,
  NavPersistent = 167,
};
inline constexpr int32_t kStepCount = 168;

struct StepRow {
  int32_t step;
  const char* slug;
  const char* title;  // a UI::Text constant
};
// The catalogue in capture order (a row's 1-based position names its image).
const std::array<StepRow, kStepCount>& steps();
// The slug of a step id; an id not in the table gives the first row's.
const char* stepSlug(int32_t step);
// The 1-based table position of a step id, 1 when it is not in the table.
int stepPosition(int32_t step);
// The step id of a slug (exact comparison), -1 when none.
int32_t findStep(const std::string& slug);

inline constexpr float kNoPoint = std::numeric_limits<float>::lowest();

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the pages mark for a tour (the control they just focused, the last
// Action pushed, the drawer's focused row) and what a staged step asks of
// them; the tour owns it and clears it when it stages a step.
struct Marks {
  bool quitRequested = false;  // the shell ends its main loop
  std::string focusLabel;      // the focused control the page just named
  int32_t lastActionType = 0, lastActionValue = 0;
  bool lastActionFlag = false;
  int aboutSection = 0;                   // the About page's section to show, 0 none
  int settingsCategory = -1;              // the Settings category shown; clicks change nothing
  bool navOpenRequest = false;            // the staged step holds the drawer open
  bool bindingContextMenuOpened = false;  // the Controls page's step opened its menu
  bool navRowFocused = false;             // the drawer gave the current page's row focus
};

struct Config {
  struct ScrollWindow {
    std::string name;
    float scrollY = 0, scrollMax = 0, viewportHeight = 0, visibleHeight = 0;
  };
  bool active = false;
  float navHoverX = kNoPoint, navHoverY = kNoPoint;
  std::vector<Rect> memoryByteRects;
  std::array<Rect, 4> paletteTargetRects{};
  Rect paletteInputBounds{}, palettePanelBounds{};
  float paletteFooterTop = 0;
  Rect memoryNextRowRect{};
  std::array<float, 2> memoryHexColumn{};
  Rect vramHexTextRect{};
  std::array<float, 2> vramHexColumn{};
  bool ownsDebuggerSnapshot = false, ownsZozureDidaruSnapshot = false, ownsRewindTimelineSnapshot = false;
  bool deterministicCapture = false;
  double localMinute = 720.0;
  float scrollFraction = -1.0f;
  std::string failureReason;
  bool weatherRendered = false;
  std::string renderedSurface;
  std::string primaryOwnerName;
  float primaryOwnerScrollY = 0, primaryOwnerScrollMax = 0, primaryOwnerViewportHeight = 0;
  bool primaryOwnerFlagged = false;
  std::vector<ScrollWindow> scrollOwners;
  float stepScrollFraction = -1.0f;
  int32_t guiTourMcdTab = -1;
  bool autoAdvance = false;
  int32_t captureScale = 5;
  int32_t currentStep = 0;
  int32_t stepCursor = 0;
  std::vector<int32_t> steps;
  int32_t frameInStep = 0;
  int32_t settleFrames = 12;
  int32_t framesPerStep = 45;
  bool capturePending = false;
  bool exitWhenDone = false;
  bool keyboardTour = false;
  bool lifecycleTour = false, lifecycleFileDrop = false, lifecycleSoundStep = false, lifecyclePicture = false,
       lifecyclePictureReference = false, lifecycleFailure = false, lifecycleMode1Missing = false,
       lifecycleMode1StaleDisc = false, lifecycleInvalidAuto = false, lifecycleIncompatibleAuto = false;
  int32_t keyboardStop = 0, paletteStage = 0, paletteTarget = 0, navStage = 0, navRow = 0, navDownPresses = 0;
  bool navPersistentPass = false;
  int32_t savedWindowWidth = 0, savedWindowHeight = 0;
  std::string tourDir, lifecycleReportPath, lifecycleSecondRom, dumpPath;
  int32_t dumpStep = 0;
  bool dumpActive = false;
  // Every slug the pages reported this frame, in order (the page tests read
  // it; the tour itself only reads renderedSurface).
  std::vector<std::string> surfaces;
  // Clears what the pages record anew each frame.
  void clearFrameRecords();
};

inline constexpr int kMaxScrollOwners = 32;

// ---- Switches ----
struct CaptureSize {
  int width = 0, height = 0;
};
// Some tour's variable is set (a dump value without a colon counts here).
bool tourEnvEnabled();
// ZUDARODI_GUI_LIFECYCLE_TOUR names a scenario.
bool lifecycleTourEnvEnabled();
// The largest values the switches take: the window --scale allows (1-10) and
// its size at that scale; a step of a minute at 60 frames a second.
inline constexpr int kMaxCaptureScale = 10;
inline constexpr int kMaxCaptureWidth = 320 * kMaxCaptureScale, kMaxCaptureHeight = 224 * kMaxCaptureScale;
inline constexpr int kMaxTourFrames = 3600;
// ZUDARODI_GUI_CAPTURE_SCALE: absent gives 5, 1 gives 2, else the value; a
// refused value (not a whole number from 1 to kMaxCaptureScale) fails the
// run, and the window keeps 5 meanwhile.
int parseCaptureScaleEnv();
// The explicit capture size: false (and 0 x 0) unless a tour is enabled and
// both ZUDARODI_GUI_CAPTURE_WIDTH and _HEIGHT are whole numbers from 1 to
// the largest window.
bool captureWindowSizeFromEnv(CaptureSize& size);
// A switch's whole number from min to max: optional leading blanks and a
// sign, then digits and nothing after them. False (value untouched) for a
// null or empty text, a text that is not such a number ("abc", "5x") or a
// number out of range.
bool parseEnvInteger(const char* text, int min, int max, int& value);
// Fills the switches from the environment (the first thirteen steps of the
// start-up reading; the interface does the rest).
void readConfigFromEnv(Config& config);

// ---- Surfaces and scroll owners ----
// A page reports the surface it drew; the rules for crediting a scrolled
// variant and keeping the first non-matching report.
// False when the report was a later non-matching one and changed nothing.
bool recordSurface(Config& config, const std::string& slug);
// The numbers of a scrolling window as Dear ImGui reports them.
struct WindowFacts {
  std::string name;
  float scrollY = 0, scrollMax = 0, viewportHeight = 0, clipHeight = 0;
};
void observeWindow(Config& config, const WindowFacts& window, bool isScrollOwner);
// Reads the current Dear ImGui window; nothing unless active.
void observeCaptureWindow(Config& config, bool isScrollOwner);
// The page contract's scroll request for the current window.
void applyStepScroll(const Config& config);
// Synthetic pointer, key and pad input for reproducible drawer captures.
void queueCaptureNavigationInput(const Config& config);
// A screenshot tour or dump runs. Its captures get that input and the pages
// hold a staged step's tabs until the step is shown, with the fixed clock or
// without: the drawer's hover, keyboard and pad steps and the debugger's
// tabs would otherwise depend on the machine's frame timing. The keyboard
// and lifecycle tours drive the interface themselves.
inline bool screenshotCapture(const Config& config) {
  return config.active && !config.keyboardTour && !config.lifecycleTour;
}

// ---- Captures ----
// The image path of the staged step (the dump path, or tourDir joined with
// "%02d-%s.ppm").
std::string captureImagePath(const Config& config);
// A ".png" ending becomes ".ppm".
std::string ppmPathFor(const std::string& path);
// The window width from which the navigation drawer stays open beside the
// page (below it the drawer folds to its rail).
inline constexpr int kPersistentDrawerWidth = 900;
// Why a step cannot be shown in a window this wide, empty when it can: the
// folded drawer's steps need a narrower window, the open drawer's a wider.
std::string stepNotShownReason(int32_t step, int windowWidth);

}  // namespace GuiTour
