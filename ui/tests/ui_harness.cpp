/*
 * Drives an AppUI on SDL's dummy video driver, with a virtual joystick as its pad. Input from
 * key() or gamepadButton() waits until the next frame(), which pumps events before it builds and
 * renders the interface. Recorded items belong to the latest frame, because each frame clears them
 * first.
 */
#include "ui/tests/ui_harness.h"

#include <stdexcept>

UiHarness::UiHarness(int width, int height, bool init) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    throw std::runtime_error(SDL_GetError());
  }
  window = SDL_CreateWindow("ui test", width, height, SDL_WINDOW_RESIZABLE);
  if (!window) {
    throw std::runtime_error(SDL_GetError());
  }
  SDL_VirtualJoystickDesc desc;
  // Zeroes desc and sets the version SDL checks on attach, so it must come before the fields are
  // filled.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "ui test pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  gamepad = id ? SDL_OpenJoystick(id) : nullptr;
  // Reads metrics at each call, so a change made between frames takes effect. It captures this, so
  // the harness must not move.
  ui.scaleMetrics.windowMetricsOverride = [this](AppUI::WindowMetrics& m) {
    if (!metrics) {
      return false;
    }
    m = *metrics;
    return true;
  };
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  if (init) {
    ui.initNull(window);
  }
}

UiHarness::~UiHarness() {
  if (ImGui::GetCurrentContext()) {
    imguiTestRecordItems(ImGui::GetCurrentContext(), nullptr);
    ui.shutdown();
  }
  if (gamepad) {
    // The id is read before closing, since detaching needs it and a closed joystick cannot be
    // asked.
    const SDL_JoystickID id = SDL_GetJoystickID(gamepad);
    SDL_CloseJoystick(gamepad);
    SDL_DetachVirtualJoystick(id);
  }
  SDL_DestroyWindow(window);
  pump();  // drop what is left for the next test
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
}

void UiHarness::pump() {
  SDL_Event e;
  SDL_PumpEvents();
  while (SDL_PollEvent(&e)) {
    // Without a context the event still leaves the queue but goes nowhere.
    if (ImGui::GetCurrentContext()) {
      ui.processEvent(e);
    }
  }
}

AppUI::Action UiHarness::frame(const std::function<void()>& extra) {
  pump();
  items.items.clear();
  ui.newFrame();
  AppUI::Action action = ui.draw();
  // Runs after draw() and before Render(), so it can still change this frame's ImGui state, such
  // as the mouse cursor.
  if (extra) {
    extra();
  }
  ImGui::Render();
  textures.serve(ImGui::GetDrawData());
  return action;
}

void UiHarness::key(SDL_Scancode scancode, SDL_Keycode keycode, bool down, SDL_Keymod mods) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.scancode = scancode;
  e.key.key = keycode;
  e.key.mod = mods;
  e.key.down = down;
  SDL_PushEvent(&e);
}

void UiHarness::gamepadButton(SDL_GamepadButton button, bool down) {
  SDL_SetJoystickVirtualButton(gamepad, button, down);
}

void UiHarness::recordItems(bool on) {
  imguiTestRecordItems(ImGui::GetCurrentContext(), on ? &items : nullptr);
}
