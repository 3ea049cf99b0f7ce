#pragma once
// The interface in its null mode for tests: SDL's dummy video driver, the
// real SDL3 platform backend, no renderer, a counting texture server, a
// fixed 1/60 s frame, SDL events built here, and a virtual gamepad.
#include <SDL3/SDL.h>

#include <functional>
#include <optional>

#include "imgui_test_hooks.h"
#include "ui/app_ui.h"
#include "ui/null_texture_server.h"

class UiHarness {
 public:
  explicit UiHarness(int width = 960, int height = 672, bool init = true);
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // One frame: pending SDL events into processEvent, newFrame, draw, then
  // `extra` (test windows drawn after the interface), Render and the
  // texture server.
  AppUI::Action frame(const std::function<void()>& extra = {});

  void key(SDL_Scancode scancode, SDL_Keycode keycode, bool down, SDL_Keymod mods = SDL_KMOD_NONE);
  void gamepadButton(SDL_GamepadButton button, bool down);
  void recordItems(bool on);

  AppUI ui;
  SDL_Window* window = nullptr;
  SDL_Joystick* gamepad = nullptr;
  NullTextureServer textures;
  ImGuiTestItemLog items;
  // What the window reports instead of SDL, when set.
  std::optional<AppUI::WindowMetrics> metrics;

 private:
  void pump();
};
