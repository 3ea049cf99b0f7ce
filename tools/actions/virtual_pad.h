#pragma once
// The virtual gamepad the test tools plug in (gamepad-connect) and pull out
// (gamepad-disconnect); its added and removed events reach the shell as a
// real pad's would.
#include <SDL3/SDL.h>

// Null (SDL's error set) when SDL cannot make one; `id` names it otherwise.
inline SDL_Joystick* attachVirtualPad(const char* name, SDL_JoystickID& id) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = name;
  id = SDL_AttachVirtualJoystick(&desc);
  SDL_Joystick* pad = id ? SDL_OpenJoystick(id) : nullptr;
  if (pad) SDL_UpdateJoysticks();
  return pad;
}

inline void detachVirtualPad(SDL_Joystick*& pad, SDL_JoystickID& id) {
  if (!pad) return;
  SDL_CloseJoystick(pad);
  SDL_DetachVirtualJoystick(id);
  pad = nullptr;
  id = 0;
  SDL_UpdateJoysticks();
}
