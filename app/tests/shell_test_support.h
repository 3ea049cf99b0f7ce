#pragma once
// A command line that outlives the shell reading it, a configuration
// folder per test, the config.ini of a player past the first run, a clock
// that never makes the shell wait, and the pointer events a person's mouse
// gives its window.
#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_pacing.h"

// The presentation-shader welcome answered: a shell with a window starts
// without the first run's question holding the game.
inline constexpr const char* kWelcomeAnswered = "[onboarding]\nzozure_didaru_welcome_shown = true\n";

// Writes `ini` with the welcome answered after it into `folder`/config.ini.
inline void writeAnsweredConfig(const std::filesystem::path& folder, const std::string& ini = "") {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.ini")
      << ini << (ini.empty() || ini.back() == '\n' ? "" : "\n") << kWelcomeAnswered;
}

struct ShellArgs {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit ShellArgs(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return int(words.size()); }
  char** argv() { return pointers.data(); }
};

// Moves `step` us (100) per read and by the whole sleep, so pacing never
// really waits; counts the milliseconds slept.
class SteppingClock : public HostClock {
 public:
  uint64_t now = 1000000;
  uint64_t step = 100;
  uint64_t sleptMs = 0;
  uint64_t counter() override { return now += step; }
  uint64_t frequency() override { return 1000000; }
  void delayMs(uint32_t ms) override {
    sleptMs += ms;
    now += uint64_t(ms) * 1000;
  }
};

// The pointer moved to (x, y) of the window, pushed into SDL's queue.
inline void pushPointerMotion(SDL_WindowID window, float x, float y) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

// A single click's press or release of `button` at (x, y) of the window,
// pushed into SDL's queue.
inline void pushPointerButton(SDL_WindowID window, Uint8 button, bool down, float x, float y) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = window;
  e.button.button = button;
  e.button.down = down;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}
