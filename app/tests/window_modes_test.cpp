/*
 * Checks the rules behind the window modes without opening a window: which fullscreen resolutions
 * are listed and in what order, which entry lies nearest to a wanted one, which key events count
 * as the shortcut, and where start-up ends when a mode is refused. Small builders make SDL modes
 * and key events, and ModesWindow plays the window through callbacks. The shortcut cases pass one
 * state through a run of events, so their order matters.
 */
#include "app/window_modes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

SDL_DisplayMode mode(int w, int h, float refresh) {
  SDL_DisplayMode m{};
  m.w = w;
  m.h = h;
  m.refresh_rate = refresh;
  return m;
}

// The pointers refer to the elements of the by-value parameter, which lives until the call
// returns. The null goes in at index 1, so withNull needs at least one mode.
std::vector<FullscreenResolution> list(std::vector<SDL_DisplayMode> modes, bool withNull = false) {
  std::vector<const SDL_DisplayMode*> pointers;
  for (const SDL_DisplayMode& m : modes) pointers.push_back(&m);
  if (withNull) pointers.insert(pointers.begin() + 1, nullptr);
  return listFullscreenResolutions(pointers.data(), int(pointers.size()));
}

// 59.94 rounds to 60, so both modes become one entry. In the second list a refresh of 0 leaves the
// Hz part off the label, and the null, the zero width and the negative height are dropped.
TEST(FullscreenResolutions, RoundedDuplicatesMergeAndLabelsFollowTheRefresh) {
  const auto merged = list({mode(1920, 1080, 59.94f), mode(1920, 1080, 60.0f)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0], (FullscreenResolution{1920, 1080, 60, "1920 x 1080 @ 60 Hz"}));
  const auto bare = list({mode(1920, 1080, 0.0f), mode(0, 1080, 60.0f), mode(640, -1, 60.0f)}, true);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0], (FullscreenResolution{1920, 1080, 0, "1920 x 1080"}));
}

TEST(FullscreenResolutions, LargestAreaFirstThenWidthHeightRefresh) {
  // 1920 x 1080 and 1080 x 1920 cover the same 2,073,600 pixels, so the wider one goes first; at
  // equal size the higher refresh does.
  const auto sorted = list({mode(1920, 1080, 60), mode(1920, 1200, 60), mode(2560, 1440, 60),
                            mode(1920, 1080, 120), mode(1080, 1920, 60)});
  std::vector<std::string> labels;
  for (const auto& r : sorted) labels.push_back(r.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"2560 x 1440 @ 60 Hz", "1920 x 1200 @ 60 Hz", "1920 x 1080 @ 120 Hz",
                                      "1920 x 1080 @ 60 Hz", "1080 x 1920 @ 60 Hz"}));
}

TEST(FullscreenResolutions, NearestEntry) {
  const std::vector<FullscreenResolution> l = {
      {2560, 1440, 60, ""}, {1920, 1080, 120, ""}, {1920, 1080, 60, ""}};
  EXPECT_EQ(findFullscreenResolutionIndex(l, 1920, 1080, 0), 1);   // first exact size
  // Each hertz of difference costs 4: from 75 that is 45 * 4 = 180 for the 120 Hz entry and 15 * 4
  // = 60 for the 60 Hz one.
  EXPECT_EQ(findFullscreenResolutionIndex(l, 1920, 1080, 75), 2);  // costs 180 and 60
  EXPECT_EQ(findFullscreenResolutionIndex(l, 1920, 1080, 60), 2);  // exact with refresh
  // 80 off in width and 20 in height make the 100; a wanted refresh of 0 adds nothing, so both
  // 1920 x 1080 entries tie.
  EXPECT_EQ(findFullscreenResolutionIndex(l, 2000, 1100, 0), 1);   // cost 100 ties: the earlier wins
  EXPECT_EQ(findFullscreenResolutionIndex({}, 1920, 1080, 60), -1);
  // The same rule over SDL's own array, null entries skipped.
  const SDL_DisplayMode a = mode(1920, 1080, 119.88f), b = mode(1920, 1080, 60);
  const SDL_DisplayMode* modes[] = {nullptr, &a, &b};
  EXPECT_EQ(findDisplayModeIndex(modes, 3, 1920, 1080, 120), 1);
  EXPECT_EQ(findDisplayModeIndex(modes, 3, 1920, 1080, 75), 2);
  const SDL_DisplayMode* none[] = {nullptr};
  EXPECT_EQ(findDisplayModeIndex(none, 1, 1920, 1080, 0), -1);
}

SDL_Event key(SDL_EventType type, SDL_Keycode k, SDL_Keymod mod, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.key = k;
  e.key.mod = mod;
  e.key.repeat = repeat;
  e.key.down = type == SDL_EVENT_KEY_DOWN;
  return e;
}

// 2 asks for the toggle, 1 swallows the event and 0 leaves it alone. The flag before the state
// picks the modifier: false for Alt, true for Command.
TEST(FullscreenShortcut, AltReturnTogglesOnceAndSwallowsItsRepeatsAndRelease) {
  for (SDL_Keycode k : {SDLK_RETURN, SDLK_KP_ENTER}) {
    FullscreenShortcutState s;
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_LALT), false, s),
              2);
    EXPECT_EQ(
        classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_LALT, true), false, s),
        1);
    // The modifier is already up here: the armed flag, not Alt, claims the release.
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_UP, k, SDL_KMOD_NONE), false, s),
              1);
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_UP, k, SDL_KMOD_NONE), false, s), 0)
        << "the key-up disarms";
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_NONE), false, s),
              0);
    EXPECT_EQ(
        classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_NONE, true), false, s),
        0);
    // Command is the macOS modifier only.
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_LGUI), false, s),
              0);
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_RGUI), true, s),
              2);
    EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, k, SDL_KMOD_LALT), true, s),
              0)
        << "Alt is not the shortcut where Command is";
  }
  // Each key keeps its own flag.
  FullscreenShortcutState s;
  classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, SDLK_RETURN, SDL_KMOD_RALT), false, s);
  EXPECT_TRUE(s.returnArmed);
  EXPECT_FALSE(s.keypadEnterArmed);
  EXPECT_EQ(classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_UP, SDLK_KP_ENTER, SDL_KMOD_NONE),
                                                      false, s),
            0);
  EXPECT_EQ(
      classifyBorderlessFullscreenShortcutEvent(key(SDL_EVENT_KEY_DOWN, SDLK_A, SDL_KMOD_LALT), false, s), 0);
}

struct ModesWindow {
  explicit ModesWindow(std::vector<FullscreenMode> modes, bool sync = true, bool windowed = true)
      : accepted(std::move(modes)), syncWorks(sync), windowedWorks(windowed) {}
  std::vector<FullscreenMode> accepted;  // modes whose apply works
  bool syncWorks = true;
  bool windowedWorks = true;
  FullscreenMode current = FullscreenMode::Windowed;
  std::vector<FullscreenMode> tried;
  WindowModeOps ops() {
    WindowModeOps o;
    o.apply = [this](FullscreenMode m) {
      tried.push_back(m);
      for (FullscreenMode a : accepted)
        if (a == m) {
          current = m;
          return true;
        }
      return false;
    };
    // Returns nothing, so a refusal shows only through active, which then says Borderless.
    o.applyWindowed = [this] {
      tried.push_back(FullscreenMode::Windowed);
      if (windowedWorks)
        current = FullscreenMode::Windowed;
      else
        current = FullscreenMode::Borderless;
    };
    o.sync = [this] { return syncWorks; };
    o.active = [this] { return current; };
    return o;
  }
};

TEST(StartupWindowMode, FallsBackFromExclusiveToBorderlessToWindowed) {
  using M = FullscreenMode;
  // Filled in by the calls below and read only after one that returned true.
  FullscreenMode reached;
  ModesWindow exclusiveWorks{{M::Exclusive}};
  EXPECT_TRUE(settleStartupWindowMode(M::Exclusive, exclusiveWorks.ops(), reached));
  EXPECT_EQ(reached, M::Exclusive);

  ModesWindow onlyBorderless{{M::Borderless}};
  EXPECT_TRUE(settleStartupWindowMode(M::Exclusive, onlyBorderless.ops(), reached));
  EXPECT_EQ(reached, M::Borderless);
  EXPECT_EQ(onlyBorderless.tried, (std::vector<M>{M::Exclusive, M::Borderless}));

  ModesWindow neither{{}};
  EXPECT_TRUE(settleStartupWindowMode(M::Exclusive, neither.ops(), reached));
  EXPECT_EQ(reached, M::Windowed);
  EXPECT_EQ(neither.tried, (std::vector<M>{M::Exclusive, M::Borderless, M::Windowed}));

  // Both fullscreen modes are refused and the return to a window leaves it borderless, so no step
  // reaches the mode it asked for.
  ModesWindow nothing{{}, true, false};
  EXPECT_FALSE(settleStartupWindowMode(M::Exclusive, nothing.ops(), reached));
  ModesWindow noSync{{M::Exclusive, M::Borderless}, false};
  EXPECT_FALSE(settleStartupWindowMode(M::Exclusive, noSync.ops(), reached))
      << "an unsynced window is not settled";

  ModesWindow windowed{{}};
  EXPECT_TRUE(settleStartupWindowMode(M::Windowed, windowed.ops(), reached));
  EXPECT_TRUE(windowed.tried.empty()) << "a windowed start is already settled";
}

}  // namespace
