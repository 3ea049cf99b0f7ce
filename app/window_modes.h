#pragma once
// The main window's presentation modes (windowed at a multiple of 320 x 224,
// borderless on the desktop mode, exclusive with a chosen display mode), the
// display's fullscreen mode list, and the borderless-fullscreen shortcut.
// The list, sort and nearest-entry rules work on plain arrays so that they
// can be fed made-up display modes.
#include <SDL3/SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "config/settings_types.h"

class AppUI;
struct AppConfig;

// One flag per key: set by the key-down that toggled, cleared by its key-up.
struct FullscreenShortcutState {
  bool returnArmed = false;
  bool keypadEnterArmed = false;
};

// SDL's rounding of a reported refresh rate: 0 when none.
int roundedRefresh(float refreshRate);

// De-duplicated (width, height, rounded refresh; first wins), labelled and
// sorted largest area first, then width, height and refresh descending.
std::vector<FullscreenResolution> listFullscreenResolutions(const SDL_DisplayMode* const* modes, int count);

// Exact match first, else the smallest |dw| + |dh| (+ 4 x |drefresh| when a
// refresh is wanted and the entry has one); -1 only for an empty list.
int findFullscreenResolutionIndex(const std::vector<FullscreenResolution>& list, int width, int height,
                                  int refresh);
// The same rule over SDL's own array; -1 when no entry is usable.
int findDisplayModeIndex(const SDL_DisplayMode* const* modes, int count, int width, int height, int refresh);

FullscreenMode activeFullscreenMode(SDL_Window* window);
std::string currentDisplayName(SDL_Window* window);
std::vector<FullscreenResolution> queryFullscreenResolutions(SDL_Window* window);
void applyWindowedSize(SDL_Window* window, int scale);
bool applyPresentationMode(SDL_Window* window, FullscreenMode mode, int scale,
                           const std::vector<FullscreenResolution>& list, int& index, int& width, int& height,
                           int& refresh);

// 0 not the shortcut, 1 consumed, 2 toggle requested. The modifier is
// Command when `allowCommandKey` (macOS), else Alt.
int classifyBorderlessFullscreenShortcutEvent(const SDL_Event& event, bool allowCommandKey,
                                              FullscreenShortcutState& state);

// The start-up settling chain: the configured mode, then borderless, then
// windowed; an attempt works when its call and the window sync succeed and
// the window reports the mode tried. The operations are injectable.
struct WindowModeOps {
  std::function<bool(FullscreenMode)> apply;  // applyPresentationMode
  std::function<void()> applyWindowed;        // applyWindowedSize
  std::function<bool()> sync;                 // SDL_SyncWindow
  std::function<FullscreenMode()> active;     // activeFullscreenMode
};
// The mode reached, or false when even windowed could not be confirmed.
bool settleStartupWindowMode(FullscreenMode configured, const WindowModeOps& ops, FullscreenMode& reached);

// The main window as the shell keeps it: the mode it is in, the display's
// fullscreen modes with the chosen one, and the tests' stand-ins for the
// mode calls (empty members: the real ones).
struct WindowRecord {
  FullscreenMode fullscreenMode = FullscreenMode::Windowed;
  std::vector<FullscreenResolution> resolutions;
  int resolutionIndex = -1;
  WindowModeOps seam;
};
// The display's list again and the chosen entry in it; settings no entry
// matches take the first. The interface (may be null) gets both and the mode.
void refreshFullscreenResolutions(WindowRecord& record, SDL_Window* window, AppConfig& vars, AppUI* ui);
