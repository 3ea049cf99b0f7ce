/*
 * Turns SDL's display modes into a sorted, labelled list, switches a window between windowed,
 * borderless and exclusive presentation, and recognises the fullscreen shortcut. One nearest-entry
 * rule serves both the list shown to the user and SDL's own array, so a remembered width, height
 * and refresh can be matched against either. Exclusive mode takes its size from the list, then
 * looks up the matching SDL mode afresh before touching the window. At start-up a mode counts as
 * reached only after a sync and a check of what the window reports.
 */
#include "app/window_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config/app_config.h"
#include "ui/app_ui.h"

// Adds a half and truncates, so 59.94 gives 60. Zero, negative and positive rates below 0.5 all
// give 0, which the rest of the code takes as no known refresh.
int roundedRefresh(float refreshRate) {
  return refreshRate > 0.0f ? int(refreshRate + 0.5f) : 0;
}

std::vector<FullscreenResolution> listFullscreenResolutions(const SDL_DisplayMode* const* modes, int count) {
  std::vector<FullscreenResolution> list;
  for (int i = 0; i < count; ++i) {
    const SDL_DisplayMode* mode = modes[i];
    if (!mode || mode->w <= 0 || mode->h <= 0) continue;
    const int refresh = roundedRefresh(mode->refresh_rate);
    // Compares rounded rates: 1920 x 1080 at 59.94 and at 60 Hz both round to 60, and the one SDL
    // lists first stays.
    const bool seen = std::any_of(list.begin(), list.end(), [&](const FullscreenResolution& r) {
      return r.width == mode->w && r.height == mode->h && r.refresh == refresh;
    });
    if (seen) continue;
    char label[64];
    if (refresh >= 1)
      std::snprintf(label, sizeof label, "%d x %d @ %d Hz", mode->w, mode->h, refresh);
    else
      std::snprintf(label, sizeof label, "%d x %d", mode->w, mode->h);
    list.push_back({mode->w, mode->h, refresh, label});
  }
  std::sort(list.begin(), list.end(), [](const FullscreenResolution& a, const FullscreenResolution& b) {
    // The area is computed in 64 bits because the product of two large int sizes could overflow.
    const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
    if (areaA != areaB) return areaA > areaB;
    if (a.width != b.width) return a.width > b.width;
    if (a.height != b.height) return a.height > b.height;
    return a.refresh > b.refresh;
  });
  return list;
}

namespace {

// The nearest-entry rule over any sequence of (width, height, refresh).
template <typename Get>
int nearestIndex(int count, Get get, int width, int height, int refresh) {
  // An exact match returns at once, even after a cheaper-looking candidate. Otherwise the lowest
  // cost wins, and the earlier entry on a tie.
  int best = -1;
  int64_t bestCost = 0;
  for (int i = 0; i < count; ++i) {
    int w, h, r;
    if (!get(i, w, h, r)) continue;
    // A wanted refresh below 1 accepts any rate, so in the sorted list the first hit is the
    // highest refresh of that size.
    if (w == width && h == height && (refresh < 1 || r == refresh)) return i;
    int64_t cost = std::abs(int64_t(w) - width) + std::abs(int64_t(h) - height);
    // For 1920 x 1080 at 60, an entry of the same size at 75 Hz costs 4 x 15 = 60 and beats 1920 x
    // 1200 at 60 Hz, which costs 120. An entry without a rate pays nothing here.
    if (refresh >= 1 && r >= 1) cost += 4 * std::abs(int64_t(r) - refresh);
    if (best < 0 || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

}  // namespace

int findFullscreenResolutionIndex(const std::vector<FullscreenResolution>& list, int width, int height,
                                  int refresh) {
  return nearestIndex(
      int(list.size()),
      [&](int i, int& w, int& h, int& r) {
        w = list[size_t(i)].width;
        h = list[size_t(i)].height;
        r = list[size_t(i)].refresh;
        return true;
      },
      width, height, refresh);
}

int findDisplayModeIndex(const SDL_DisplayMode* const* modes, int count, int width, int height, int refresh) {
  return nearestIndex(
      count,
      [&](int i, int& w, int& h, int& r) {
        // Null entries are skipped but still counted, so the result indexes the array as SDL
        // returned it.
        if (!modes[i]) return false;
        w = modes[i]->w;
        h = modes[i]->h;
        r = roundedRefresh(modes[i]->refresh_rate);
        return true;
      },
      width, height, refresh);
}

// The flag is tested first because a window can hold an exclusive mode while not fullscreen. For a
// fullscreen window, SDL reports a null mode when it is borderless on the desktop.
FullscreenMode activeFullscreenMode(SDL_Window* window) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return FullscreenMode::Windowed;
  return SDL_GetWindowFullscreenMode(window) ? FullscreenMode::Exclusive : FullscreenMode::Borderless;
}

std::string currentDisplayName(SDL_Window* window) {
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  const char* name = display ? SDL_GetDisplayName(display) : nullptr;
  return name && *name ? name : "Current Display";
}

std::vector<FullscreenResolution> queryFullscreenResolutions(SDL_Window* window) {
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  if (!display) return {};
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  if (!modes) return {};
  std::vector<FullscreenResolution> list;
  if (count >= 1) list = listFullscreenResolutions(modes, count);
  SDL_free(modes);
  return list;
}

namespace {

// The list keeps only rounded rates, so the real mode is fetched again: a stored 60 finds SDL's
// 59.94 entry through the same rounding. `out` is written only on success.
bool queryExclusiveFullscreenMode(SDL_Window* window, int width, int height, int refresh,
                                  SDL_DisplayMode& out) {
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  if (!display) return false;
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  if (!modes) return false;
  const int index = count >= 1 ? findDisplayModeIndex(modes, count, width, height, refresh) : -1;
  // The copy must come before SDL_free, which releases the mode structures along with the array.
  if (index >= 0) out = *modes[index];
  SDL_free(modes);
  return index >= 0;
}

}  // namespace

// Leaves fullscreen before resizing; a scale of 3 gives 960 x 672. SDL's results are not checked
// here, so a caller needing certainty must sync and ask for the active mode.
void applyWindowedSize(SDL_Window* window, int scale) {
  SDL_SetWindowFullscreen(window, false);
  SDL_SetWindowFullscreenMode(window, nullptr);
  SDL_SetWindowSize(window, scale * 320, scale * 224);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool applyPresentationMode(SDL_Window* window, FullscreenMode mode, int scale,
                           const std::vector<FullscreenResolution>& list, int& index, int& width, int& height,
                           int& refresh) {
  switch (mode) {
    case FullscreenMode::Windowed: applyWindowedSize(window, scale); return true;
    case FullscreenMode::Borderless:
      SDL_SetWindowFullscreen(window, false);
      if (!SDL_SetWindowFullscreenMode(window, nullptr)) return false;
      return SDL_SetWindowFullscreen(window, true);
    case FullscreenMode::Exclusive: {
      if (list.empty()) return false;
      // An index outside the list is replaced by the entry nearest to the passed width, height and
      // refresh. A valid index takes precedence over those three.
      if (index < 0 || size_t(index) >= list.size())
        index = std::max(0, findFullscreenResolutionIndex(list, width, height, refresh));
      const FullscreenResolution& entry = list[size_t(index)];
      // The chosen entry is written back to the caller, and stays written even if a later step
      // fails.
      width = entry.width;
      height = entry.height;
      refresh = entry.refresh;
      SDL_DisplayMode displayMode;
      // Looked up before leaving fullscreen, so a failure here leaves the window as it was.
      if (!queryExclusiveFullscreenMode(window, width, height, refresh, displayMode)) return false;
      // SDL is never asked to change the mode of a window that is fullscreen.
      SDL_SetWindowFullscreen(window, false);
      if (!SDL_SetWindowFullscreenMode(window, &displayMode)) return false;
      return SDL_SetWindowFullscreen(window, true);
    }
  }
  return false;
}

int classifyBorderlessFullscreenShortcutEvent(const SDL_Event& event, bool allowCommandKey,
                                              FullscreenShortcutState& state) {
  if (event.type != SDL_EVENT_KEY_DOWN && event.type != SDL_EVENT_KEY_UP) return 0;
  bool* armed = nullptr;
  if (event.key.key == SDLK_RETURN)
    armed = &state.returnArmed;
  else if (event.key.key == SDLK_KP_ENTER)
    armed = &state.keypadEnterArmed;
  else
    return 0;
  if (event.type == SDL_EVENT_KEY_UP) {
    // A release is consumed only if its own press toggled. The modifier is not tested, since it
    // may have been let go before the key.
    if (!*armed) return 0;
    *armed = false;
    return 1;
  }
  // Repeats of a press that toggled are swallowed, so holding the keys toggles once.
  if (event.key.repeat) return *armed ? 1 : 0;
  const SDL_Keymod mask = allowCommandKey ? SDL_KMOD_GUI : SDL_KMOD_ALT;
  if (!(event.key.mod & mask)) return 0;
  *armed = true;
  return 2;
}

bool settleStartupWindowMode(FullscreenMode configured, const WindowModeOps& ops, FullscreenMode& reached) {
  reached = configured;
  if (configured == FullscreenMode::Windowed) return true;
  for (FullscreenMode mode : {configured, FullscreenMode::Borderless}) {
    // The order matters: sync waits for the requested change, and only then does the active mode
    // tell the outcome. If exclusive was accepted but the window reports borderless, the attempt
    // fails and the next one starts.
    if (ops.apply(mode) && ops.sync() && ops.active() == mode) {
      reached = mode;
      return true;
    }
  }
  ops.applyWindowed();
  if (ops.sync() && ops.active() == FullscreenMode::Windowed) {
    reached = FullscreenMode::Windowed;
    return true;
  }
  // `reached` still holds the configured mode here, so it means nothing when the result is false.
  return false;
}

void refreshFullscreenResolutions(WindowRecord& record, SDL_Window* window, AppConfig& vars, AppUI* ui) {
  if (!window) return;
  record.resolutions = queryFullscreenResolutions(window);
  // A nearest match changes only the index; the saved width, height and refresh stay as
  // configured. An empty list gives -1 and also leaves them alone.
  record.resolutionIndex = findFullscreenResolutionIndex(record.resolutions, vars.fullscreen_width,
                                                         vars.fullscreen_height, vars.fullscreen_refresh);
  if (record.resolutionIndex < 0 && !record.resolutions.empty()) {
    record.resolutionIndex = 0;
    vars.fullscreen_width = record.resolutions[0].width;
    vars.fullscreen_height = record.resolutions[0].height;
    vars.fullscreen_refresh = record.resolutions[0].refresh;
  }
  if (ui) {
    ui->videoCopies.fullscreenMode = record.fullscreenMode;
    ui->setFullscreenResolutions(record.resolutions, record.resolutionIndex, currentDisplayName(window));
  }
}
