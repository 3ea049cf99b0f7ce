#pragma once
// Keyboard and gamepad events turned into the game's pad state and the
// hotkeys (input_dispatch.cpp), the Timeline hold-to-rewind (rewind_hold.cpp),
// the Mega Mouse and light guns (pointer_devices.cpp) and the bodies the
// shell gives the debugger and the lifecycle tour (shell_hooks.cpp).
// Main thread only.
#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_step.h"
#include "app/rewind_session.h"
#include "config/app_config.h"
#include "input/sdl_input.h"
#include "state/rewind_manager.h"

class AppUI;
class DesktopApp;
class Genesis;
struct AppConfig;
struct FrameHandover;
struct HostDisplay;
struct PendingSwapDiscDialog;
struct PointerRecord;
struct RewindScene;

// ---- Resolved-input dispatch ----

struct HeldPadButton {
  uint32_t id = 0;
  int32_t player = 0;
  int32_t button = 0;
};
struct HeldPadAxis {
  uint32_t id = 0;
  int32_t axis = 0;
  int32_t kind = 0;  // 0 negative, 1 positive
  int32_t player = 0;
  int32_t button = 0;
};

// The game's input: what is held, what each port last received, the
// devices in the ports and the blocks that keep input out after a modal.
struct InputRecord {
  // The held buttons of each port (from keys and pads), and the masks last
  // applied to the console.
  std::array<uint16_t, 2> heldMasks{};
  std::array<uint16_t, 2> appliedMasks{};
  std::array<ToggleState, 2> toggle{};
  std::array<AppliedPointerInput, 2> pendingPointerInput{}, appliedPointerInput{};
  std::array<IoDeviceType, 2> appliedDevices{IoDeviceType::Gamepad, IoDeviceType::Gamepad};
  std::array<IoDeviceType, 2> portDevices{IoDeviceType::Gamepad, IoDeviceType::Gamepad};
  int pointerDeviceKind = 0;
  // Keys stay blocked until released, pads and pointers until idle.
  bool holdKeysUntilReleased = false;
  bool holdPadUntilIdle = false;
  bool relativeModeActive = false;  // the Mega Mouse holds the host pointer
  std::vector<HeldPadButton> heldPadButtons;
  std::vector<HeldPadAxis> heldPadAxes;
  input::AxisInputTracker axisTracker;
  int selectedSlot = 1;      // 1..9: QuickSave and QuickLoad
  int inputDeviceCycle = 0;  // the next entry of the device cycle
  bool dropHandled = false;  // the current drag already handed a file over
  uint64_t eventTimeNs = 0;  // the SDL timestamp of the event being dispatched
  bool rewindDebugKeys = false;
};

// Gamepad sticks beyond this (either side) count as pushed.
inline constexpr int kStickDeadZone = 8000;

// Where the input-device cycle starts for the configured devices.
int initialInputDeviceCycle(IoDeviceType port0, IoDeviceType port1);
// One entry of the cycle: the two devices and the status text.
struct InputDeviceCycleEntry {
  IoDeviceType port0, port1;
  const char* status;
};
const InputDeviceCycleEntry& inputDeviceCycleEntry(int index);

// The main loop's game events (key, gamepad, file drop); false for other types.
bool handleInputEvent(DesktopApp& app, const SDL_Event& event);
// A key while a start-up question or the hold after one keeps keys from the
// game: only the Quit hotkey acts, so no question traps the player.
void keyDuringInputHold(DesktopApp& app, const SDL_Event& event);
// A key the debugger's separate window took: the Quit hotkey quits from
// there too (F9, the debugger's, it handles itself).
void keyInDebuggerWindow(DesktopApp& app, const SDL_Event& event);
// Releases every pad button, turbo and toggle state and pointer input of both ports.
void resetInputState(Genesis& console, InputRecord& input, PointerRecord& pointer);
// The devices in the console's ports into the input record and the
// interface's pointer settings.
void syncPortDevicesToUi(const Genesis& console, InputRecord& input, AppUI& ui, const AppConfig& vars);
// The interface's copies of the pointer settings.
void pushPointerSettingsToUi(AppUI& ui, const AppConfig& vars);

// ---- Timeline hold (hold-to-rewind) ----

// 0 none, 1 tapped, 2 held, 3 held with Left, 4 held with Right.
int timelineStateFor(bool held, bool startRecorded, double heldSeconds, bool left, bool right);
// 1 up to 1 s, then down to 0 at 1.5 s; 0 once a direction was used.
float timelineHintOpacity(double heldSeconds, bool directionUsed);

// ---- Pointer devices ----

struct PointerRecord {
  bool relativeModeWarned = false;
  float hostMotionX = 0, hostMotionY = 0;
  int lastAimX = 0, lastAimY = 0;
  bool lastAimValid = false;
  bool logEnabled = false;
  int hostMotionLines = 0, frameDeltaLines = 0, aimLines = 0;
  // Stand-in seam: the interface's mouse (window points) and buttons
  // (SDL button mask) when set; tests drive the pointer through it.
  std::function<SDL_MouseButtonFlags(float&, float&)> mouseStateHook;
  // Stand-in seam: SDL_SetWindowRelativeMouseMode.
  std::function<bool(bool)> setRelativeModeHook;
  // Stand-in seam: whether the main window has input focus.
  std::function<bool()> windowFocusHook;
  // Tests: crosshairs relative to the window's top left.
  bool windowOffsetOverride = false;
};
inline constexpr int kHostMotionLogLines = 400, kFrameDeltaLogLines = 200, kAimLogLines = 200;

// Stick value -> -1..1 beyond the dead zone, 0 inside it.
float normalizedStick(int value);
// A stick at full deflection moves the Mega Mouse 8 native pixels per pass.
int stickMouseDelta(int value, float sensitivity);
// A light gun's aim from a stick outside the dead zone.
int stickAim(int value, int nativeSize);
// The window point of a gun at native (x, y) over the displayed picture.
struct CrosshairInput {
  float windowOffsetX = 0, windowOffsetY = 0, displayScale = 1;
  float pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
  int sourceWidth = 0, sourceHeight = 0;
  int leftOffset = 0, topOffset = 0;
};
void crosshairPoint(const CrosshairInput& in, int x, int y, float& outX, float& outY);
// Native position of a window pixel over the picture; false when outside.
bool mapToNative(float px, float py, float pictureX, float pictureY, float pictureWidth, float pictureHeight,
                 int nativeWidth, int nativeHeight, int& nx, int& ny);

// What the pointer devices work on: the console's ports, the game's input,
// the pointer record, the window and the picture the guns aim in, the
// interface (menu, crosshairs), the settings and three facts of the shell.
struct PointerScene {
  Genesis& console;
  InputRecord& input;
  PointerRecord& pointer;
  const HostDisplay& display;
  const FrameHandover& handover;
  AppUI& ui;
  const AppConfig& vars;
  bool romLoaded;
  bool startupModalOpen;
  bool running;
};

bool megaMouseWanted(const PointerScene& s);
void updateMegaMouseCapture(const PointerScene& s);
void releaseRelativeMode(const PointerScene& s);
void accumulateHostMotion(const PointerScene& s, const SDL_MouseMotionEvent& motion);
// Main loop step 10.
void updatePointerDevices(const PointerScene& s);
void updatePointerViewport(const PointerScene& s);
void releasePointerInput(const PointerScene& s);

// ---- Debugger and tour hooks ----

// The lifecycle tour's disc: handed to the disc picker's record as if the
// picker had answered with it (none before start-up builds the record).
void postTourMessage(PendingSwapDiscDialog* picker, const std::string& path);
void setDebuggerOpen(DesktopApp& app, bool open);
// Main loop step 13: while the debugger is visible, the console's picture
// (320 pixels by its output rows) into the interface's frame snapshot and
// its texture: every pass while the console runs, once after it pauses
// (`pausedPreviewTaken` remembers that; the refresh hook clears it).
void captureDebuggerPreview(AppUI& ui, const Genesis& console, bool& pausedPreviewTaken);
