// The Mega Mouse and the light guns driven from the host mouse and from the
// gamepads of their ports: SDL relative mode while a Mega Mouse can own the
// mouse, motion in native pixels, aim points mapped onto the shown picture,
// and the crosshairs the interface draws.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/desktop_app.h"
#include "app/input_dispatch.h"
#include "app/session.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"

namespace {

// The width of stick travel left beyond the dead zone, so a raw 32767 normalizes to exactly 1.0.
// The negative side has one count more, so -32768 comes out slightly below -1.0, which is why
// stickAim clamps again.
constexpr float kStickRange = 24767.0f;  // 32767 - the dead zone

bool pointerLog(const PointerScene& s) {
  return s.pointer.logEnabled;
}

IoDeviceType deviceOn(const PointerScene& s, int port) {
  return s.console.portDevice(size_t(port));
}

bool anyMouse(const PointerScene& s) {
  return deviceOn(s, 0) == IoDeviceType::Mouse || deviceOn(s, 1) == IoDeviceType::Mouse;
}
bool anyLightgun(const PointerScene& s) {
  return ioDeviceIsLightgun(deviceOn(s, 0)) || ioDeviceIsLightgun(deviceOn(s, 1));
}

// Asks for the context first because ImGui::GetIO needs one; with no context the interface claims
// nothing.
bool interfaceWantsMouse() {
  return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse;
}

// The hook, when set, replaces the window query altogether. With neither hook nor window the
// answer is false, so megaMouseWanted does not ask for capture.
bool windowHasFocus(const PointerScene& s) {
  if (s.pointer.windowFocusHook) return s.pointer.windowFocusHook();
  return s.display.window && (SDL_GetWindowFlags(s.display.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// With the hook set there is no SDL state to ask, so the recorded flag stands for the real mode.
bool relativeModeOn(const PointerScene& s) {
  if (s.pointer.setRelativeModeHook) return s.input.relativeModeActive;
  return s.display.window && SDL_GetWindowRelativeMouseMode(s.display.window);
}

bool setRelativeMode(const PointerScene& s, bool on) {
  if (s.pointer.setRelativeModeHook) return s.pointer.setRelativeModeHook(on);
  return s.display.window && SDL_SetWindowRelativeMouseMode(s.display.window, on);
}

// Drops motion not yet applied and the last mouse point. Without a valid last point the next
// sample only sets a new base, so a change of mode or a pause does not turn into one large jump.
void forgetMotion(PointerRecord& p) {
  p.hostMotionX = p.hostMotionY = 0;
  p.lastAimValid = false;
  p.lastAimX = p.lastAimY = 0;
}

// Goes from port to instance id in the registry, then from id to the handle in the slot arrays. A
// controller listed for the port without an open handle is passed over, and null means none was
// found; padButton, padAxis and padIdle accept that null.
SDL_Gamepad* gamepadOnPort(int port) {
  for (const input::ConnectedController& c : input::controllerRegistry.connected) {
    if (c.port != port) continue;
    for (size_t slot = 0; slot < input::gamepads.size(); ++slot)
      if (input::gamepads[slot] && input::gamepadIDs[slot] == c.instanceId) return input::gamepads[slot];
  }
  return nullptr;
}

bool padButton(SDL_Gamepad* pad, SDL_GamepadButton b) {
  return pad && SDL_GetGamepadButton(pad, b);
}
int padAxis(SDL_Gamepad* pad, SDL_GamepadAxis a) {
  return pad ? SDL_GetGamepadAxis(pad, a) : 0;
}

// Looks at the controls updatePointerDevices reads for these devices; the D-pad counts for guns
// alone, since the mouse branch does not use it. A missing pad is idle, so an empty port cannot
// keep holdPadUntilIdle set.
bool padIdle(SDL_Gamepad* pad, bool lightgun) {
  if (!pad) return true;
  for (SDL_GamepadButton b :
       {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_BUTTON_START})
    if (padButton(pad, b)) return false;
  if (std::abs(padAxis(pad, SDL_GAMEPAD_AXIS_LEFTX)) > kStickDeadZone ||
      std::abs(padAxis(pad, SDL_GAMEPAD_AXIS_LEFTY)) > kStickDeadZone)
    return false;
  if (lightgun)
    for (SDL_GamepadButton b : {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN,
                                SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT})
      if (padButton(pad, b)) return false;
  return true;
}

SDL_MouseButtonFlags mouseState(const PointerScene& s, float& x, float& y) {
  if (s.pointer.mouseStateHook) return s.pointer.mouseStateHook(x, y);
  return SDL_GetMouseState(&x, &y);
}

// Falls back to 1 without a window or when SDL reports 0 on failure, so a scale of 0 cannot
// collapse the coordinates.
float pixelDensity(const PointerScene& s) {
  const float d = s.display.window ? SDL_GetWindowPixelDensity(s.display.window) : 1.0f;
  return d > 0 ? d : 1.0f;
}
float displayScale(const PointerScene& s) {
  const float scale = s.display.window ? SDL_GetWindowDisplayScale(s.display.window) : 1.0f;
  return scale > 0 ? scale : 1.0f;
}

// The size of the picture the guns aim in.
void nativeSize(const PointerScene& s, int& width, int& height) {
  // Prefers the source size of the picture as drawn, so stick, D-pad and mouse aim share the grid
  // that mapToNative uses. Until a viewport exists, the game geometry and the console's row count
  // serve.
  const InterfacePicture::Viewport& v = s.handover.picture.viewport;
  if (v.sourceWidth > 0 && v.sourceHeight > 0) {
    width = v.sourceWidth;
    height = v.sourceHeight;
    return;
  }
  width = s.handover.geometry.activeWidth > 0 ? s.handover.geometry.activeWidth : 320;
  height = s.console.outputRows();
}

// Feeds the console and adds the same delta to the port's pending record. The record is summed,
// not overwritten, because updatePointerDevices calls this twice per mouse port, for host motion
// and for the stick.
void addMouseMotion(const PointerScene& s, int port, int dx, int dy) {
  if (!dx && !dy) return;
  s.console.addMouseMotion(port, dx, dy);
  const MousePortState& mouse = s.console.mouse(port);
  AppliedPointerInput& pending = s.input.pendingPointerInput[size_t(port)];
  pending.dx += dx;
  pending.dy += dy;
  if (pointerLog(s))
    std::fprintf(stderr, "[POINTER] addMouseMotion port=%d delta=(%d,%d) acc=(%d,%d)\n", port, dx, dy,
                 mouse.accumulatedX, mouse.accumulatedY);
}

}  // namespace

// Subtracts the dead zone before dividing, so output starts from 0 at its edge instead of jumping.
// With the 8000 implied by kStickRange, 8000 gives 0 and 20384 gives 12384 / 24767, about 0.5.
float normalizedStick(int value) {
  if (value > kStickDeadZone) return float(value - kStickDeadZone) / kStickRange;
  if (value < -kStickDeadZone) return float(value + kStickDeadZone) / kStickRange;
  return 0.0f;
}

// Quantizes the stick to eighths before applying sensitivity: a half-pushed stick is 4 steps, and
// at sensitivity 1.5 that makes 6 counts per call. A push below a sixteenth of the range rounds to
// no motion.
int stickMouseDelta(int value, float sensitivity) {
  const float steps = std::round(normalizedStick(value) * 8.0f);
  return std::clamp(int(std::lround(steps * sensitivity)), -512, 512);
}

// Maps the deflection to an absolute position, not a speed. For a size of 320, full left is 0,
// centre is 159.5 rounded to 160, and full right is 319. The max keeps the clamp's upper bound
// from falling below 0 when the size is 0.
int stickAim(int value, int nativeSize) {
  const float n = std::clamp(normalizedStick(value), -1.0f, 1.0f);
  return std::clamp(int(std::lround((n * 0.5f + 0.5f) * float(nativeSize - 1))), 0,
                    std::max(0, nativeSize - 1));
}

// The caller must pass non-zero source sizes, as both are divisors. The half aims at the middle of
// a native pixel, and the window offset is added after the division because it is not in picture
// pixels. With pictureX 100, pictureWidth 640, sourceWidth 320, scale 2 and no offsets, x = 10
// gives (100 + 21) / 2 = 60.5.
void crosshairPoint(const CrosshairInput& in, int x, int y, float& outX, float& outY) {
  const float scale = in.displayScale > 0 ? in.displayScale : 1.0f;
  outX = in.windowOffsetX +
         (in.pictureX + (float(in.leftOffset + x) + 0.5f) / float(in.sourceWidth) * in.pictureWidth) / scale;
  outY = in.windowOffsetY +
         (in.pictureY + (float(in.topOffset + y) + 0.5f) / float(in.sourceHeight) * in.pictureHeight) / scale;
}

// The result says whether the point lies on the picture, while nx and ny are clamped to the
// nearest edge even when it does not; an empty rectangle leaves them untouched. For x = 100, w =
// 640 and 320 native columns, px = 420 gives 160, and px = 740 gives 319 but returns false, since
// the right and bottom edges are exclusive.
bool mapToNative(float px, float py, float x, float y, float w, float h, int nativeWidth, int nativeHeight,
                 int& nx, int& ny) {
  if (w <= 0 || h <= 0 || nativeWidth <= 0 || nativeHeight <= 0) return false;
  nx = std::clamp(int(std::floor((px - x) / w * float(nativeWidth))), 0, nativeWidth - 1);
  ny = std::clamp(int(std::floor((py - y) / h * float(nativeHeight))), 0, nativeHeight - 1);
  return px >= x && px < x + w && py >= y && py < y + h;
}

// A light gun on either port rules capture out, because guns aim by the absolute mouse position,
// which relative mode does not provide.
bool megaMouseWanted(const PointerScene& s) {
  return s.romLoaded && !s.startupModalOpen && !s.input.holdKeysUntilReleased && !s.input.holdPadUntilIdle &&
         windowHasFocus(s) && !s.ui.menuVisible && !interfaceWantsMouse() && anyMouse(s) && !anyLightgun(s) &&
         s.vars.pointer_input_enabled;
}

void updateMegaMouseCapture(const PointerScene& s) {
  PointerRecord& p = s.pointer;
  const bool wanted = megaMouseWanted(s);
  const bool on = relativeModeOn(s);
  // Compares the wish, the record and the real mode, so a mode that was changed elsewhere is also
  // put right. When all three agree the call must leave the motion alone, or forgetMotion would
  // discard what has been gathered for the next update.
  if (wanted == s.input.relativeModeActive && on == s.input.relativeModeActive) return;
  if (wanted) {
    if (setRelativeMode(s, true)) {
      s.input.relativeModeActive = true;
      p.relativeModeWarned = false;
    } else {
      // The record stays off, so the next call tries again while capture is still wanted; the
      // warned flag keeps those retries from repeating the message until one succeeds.
      s.input.relativeModeActive = false;
      if (!p.relativeModeWarned) std::printf("Mega Mouse relative mode unavailable: %s\n", SDL_GetError());
      p.relativeModeWarned = true;
    }
  } else {
    if (on && !setRelativeMode(s, false))
      std::printf("Could not disable Mega Mouse relative mode: %s\n", SDL_GetError());
    s.input.relativeModeActive = false;
  }
  forgetMotion(p);
}

// Lets the mouse go whatever megaMouseWanted says; a later updateMegaMouseCapture takes it again
// if the conditions still hold.
void releaseRelativeMode(const PointerScene& s) {
  if (relativeModeOn(s) || s.input.relativeModeActive) {
    if (relativeModeOn(s) && !setRelativeMode(s, false))
      std::printf("Could not disable Mega Mouse relative mode: %s\n", SDL_GetError());
    s.input.relativeModeActive = false;
  }
  forgetMotion(s.pointer);
}

void accumulateHostMotion(const PointerScene& s, const SDL_MouseMotionEvent& motion) {
  PointerRecord& p = s.pointer;
  if (motion.windowID != s.display.id || !s.running || !s.input.relativeModeActive) return;
  const float sensitivity = clampMouseSensitivity(s.vars.mouse_sensitivity);
  const bool accepted = !interfaceWantsMouse() && !s.ui.menuVisible && windowHasFocus(s) && s.romLoaded &&
                        s.vars.pointer_input_enabled && anyMouse(s) && !anyLightgun(s);
  if (p.logEnabled && p.hostMotionLines < kHostMotionLogLines) {
    ++p.hostMotionLines;
    std::fprintf(stderr,
                 "[POINTER] host motion pos=(%.1f,%.1f) rel=(%.2f,%.2f) relMode=%d accept=%d sens=%.2f\n",
                 motion.x, motion.y, motion.xrel, motion.yrel, s.input.relativeModeActive ? 1 : 0,
                 accepted ? 1 : 0, sensitivity);
  }
  // Refused motion also clears what earlier events had gathered, so movement from before a menu
  // opened does not reach the game afterwards.
  if (!accepted) {
    p.hostMotionX = p.hostMotionY = 0;
    return;
  }
  const float scale = displayScale(s);
  float dx = motion.xrel * scale, dy = motion.yrel * scale;
  const InterfacePicture::Viewport& v = s.handover.picture.viewport;
  // Converts screen distance to native pixels. At scale 1, with 320 columns shown 960 wide, xrel =
  // 3 becomes 1.0. Without a viewport this step is skipped, which also avoids dividing by 0.
  if (v.width > 0 && v.height > 0 && v.sourceWidth > 0 && v.sourceHeight > 0) {
    dx *= float(v.sourceWidth) / v.width;
    dy *= float(v.sourceHeight) / v.height;
  }
  // Kept as fractions so that several small events add up before updatePointerDevices rounds the
  // sum: two events of 1.5 make 3, not 4.
  p.hostMotionX += dx * sensitivity;
  p.hostMotionY += dy * sensitivity;
}

// Sends empty button states so that nothing stays held in the game while pointer input is off, and
// clears the pending record of both ports, whatever device they hold.
void releasePointerInput(const PointerScene& s) {
  PointerRecord& p = s.pointer;
  forgetMotion(p);
  for (int port = 0; port < 2; ++port) {
    const IoDeviceType device = deviceOn(s, port);
    if (device == IoDeviceType::Mouse) {
      s.console.setMouseButtons(port, 0);
    } else if (ioDeviceIsLightgun(device)) {
      s.console.setLightgunButtons(port, 0);
    }
    s.input.pendingPointerInput[size_t(port)] = {};
  }
}

void updatePointerDevices(const PointerScene& s) {
  PointerRecord& p = s.pointer;
  if (!s.romLoaded) {
    releasePointerInput(s);
    updatePointerViewport(s);
    return;
  }
  if (s.startupModalOpen) return;
  float mx = 0, my = 0;
  const SDL_MouseButtonFlags hostButtons = mouseState(s, mx, my);
  // 1: the menu's closing button or stick must come back to rest first.
  if (s.input.holdPadUntilIdle) {
    // Uses the unfiltered host buttons, so a button still held over the interface counts as not
    // yet at rest. Ports with an ordinary gamepad are left out of this test.
    bool idle = hostButtons == 0;
    for (int port = 0; port < 2 && idle; ++port) {
      const IoDeviceType device = deviceOn(s, port);
      if (device != IoDeviceType::Gamepad) idle = padIdle(gamepadOnPort(port), ioDeviceIsLightgun(device));
    }
    if (idle) s.input.holdPadUntilIdle = false;
  }
  // Buttons are released on every call in this state, and the crosshairs are still refreshed so
  // that they follow the setting and the window.
  if (!s.vars.pointer_input_enabled || s.ui.menuVisible) {
    releasePointerInput(s);
    updatePointerViewport(s);
    return;
  }
  const float sensitivity = clampMouseSensitivity(s.vars.mouse_sensitivity);
  int nativeWidth = 0, nativeHeight = 0;
  nativeSize(s, nativeWidth, nativeHeight);
  // 2: the host mouse over the picture.
  const bool mouseFree = !interfaceWantsMouse();
  // While the interface has the mouse, its buttons read as released, so a click on a widget does
  // not also press a button in the game.
  const SDL_MouseButtonFlags buttons = mouseFree ? hostButtons : 0;
  const float density = pixelDensity(s);
  const InterfacePicture::Viewport& v = s.handover.picture.viewport;
  int mouseX = 0, mouseY = 0;
  // The mouse position is in window coordinates and the viewport in pixels, hence the density
  // factor.
  const bool inside = mouseFree && mapToNative(mx * density, my * density, v.x, v.y, v.width, v.height,
                                               nativeWidth, nativeHeight, mouseX, mouseY);
  const bool left = buttons & SDL_BUTTON_LMASK, middle = buttons & SDL_BUTTON_MMASK,
             right = buttons & SDL_BUTTON_RMASK;
  int frameDx = 0, frameDy = 0;
  if (s.input.relativeModeActive) {
    // Takes the whole sum and empties it, so motion is delivered once. Sensitivity is already
    // included by accumulateHostMotion.
    frameDx = int(std::clamp<long>(std::lround(p.hostMotionX), -32768, 32767));
    frameDy = int(std::clamp<long>(std::lround(p.hostMotionY), -32768, 32767));
    p.hostMotionX = p.hostMotionY = 0;
    if ((frameDx || frameDy) && p.logEnabled && p.frameDeltaLines < kFrameDeltaLogLines) {
      ++p.frameDeltaLines;
      std::fprintf(stderr, "[POINTER] frame relative delta=(%d,%d)\n", frameDx, frameDy);
    }
  } else if (inside) {
    // Without relative mode, motion is the difference between successive native points: from 100
    // to 104 gives 4. The first point after forgetMotion only sets the base.
    if (p.lastAimValid) {
      frameDx = mouseX - p.lastAimX;
      frameDy = mouseY - p.lastAimY;
    }
    p.lastAimX = mouseX;
    p.lastAimY = mouseY;
    p.lastAimValid = true;
  }
  // 3: each port by device.
  for (int port = 0; port < 2; ++port) {
    const IoDeviceType device = deviceOn(s, port);
    SDL_Gamepad* pad = gamepadOnPort(port);
    AppliedPointerInput& pending = s.input.pendingPointerInput[size_t(port)];
    if (device == IoDeviceType::Mouse) {
      // Host mouse and pad are merged with OR, so either can hold a button and releasing one does
      // not cancel the other. Bit 8 comes from the pad's Start alone.
      uint8_t b = uint8_t((left ? 1 : 0) | (middle ? 2 : 0) | (right ? 4 : 0));
      b |= uint8_t((padButton(pad, SDL_GAMEPAD_BUTTON_WEST) ? 1 : 0) |
                   (padButton(pad, SDL_GAMEPAD_BUTTON_SOUTH) ? 2 : 0) |
                   (padButton(pad, SDL_GAMEPAD_BUTTON_EAST) ? 4 : 0) |
                   (padButton(pad, SDL_GAMEPAD_BUTTON_START) ? 8 : 0));
      s.console.setMouseButtons(port, b);
      pending.buttons = b;
      int dx = frameDx, dy = frameDy;
      // Only the position differences still lack sensitivity here; scaling the relative deltas too
      // would apply it twice.
      if (!s.input.relativeModeActive) {
        dx = std::clamp(int(std::lround(float(frameDx) * sensitivity)), -512, 512);
        dy = std::clamp(int(std::lround(float(frameDy) * sensitivity)), -512, 512);
      }
      addMouseMotion(s, port, dx, dy);
      addMouseMotion(s, port, stickMouseDelta(padAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), sensitivity),
                     stickMouseDelta(padAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), sensitivity));
    } else if (ioDeviceIsLightgun(device)) {
      const LightgunPortState& gun = s.console.lightgun(port);
      uint8_t b = uint8_t((padButton(pad, SDL_GAMEPAD_BUTTON_SOUTH) ? 1 : 0) |
                          (padButton(pad, SDL_GAMEPAD_BUTTON_WEST) ? 2 : 0) |
                          (padButton(pad, SDL_GAMEPAD_BUTTON_EAST) ? 4 : 0) |
                          (padButton(pad, SDL_GAMEPAD_BUTTON_START) ? 8 : 0));
      // The host buttons map differently from the mouse branch: left sets bit 2 and middle sets
      // bit 1, matching the pad's West and South above.
      b |= uint8_t((left ? 2 : 0) | (middle ? 1 : 0) | (right ? 4 : 0));
      const int sx = padAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), sy = padAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
      bool aimed = false;
      // Starts from the gun's present point, which stays in force when nothing aims in this call.
      int ax = gun.x, ay = gun.y;
      // The stick wins over the D-pad, and the D-pad over the mouse. Both axes are set together,
      // so a purely sideways push also brings the gun to the vertical centre.
      if (std::abs(sx) > kStickDeadZone || std::abs(sy) > kStickDeadZone) {
        ax = stickAim(sx, nativeWidth);
        ay = stickAim(sy, nativeHeight);
        aimed = true;
      } else {
        // Opposite directions cancel to 0, which lets the mouse aim instead. Otherwise the gun
        // moves 2 native pixels per call and stops at the edge: 319 + 2 stays 319 on a width of
        // 320.
        const int stepX = (padButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) ? 2 : 0) -
                          (padButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) ? 2 : 0);
        const int stepY = (padButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN) ? 2 : 0) -
                          (padButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP) ? 2 : 0);
        if (stepX || stepY) {
          ax = std::clamp(int(gun.x) + stepX, 0, nativeWidth - 1);
          ay = std::clamp(int(gun.y) + stepY, 0, nativeHeight - 1);
          aimed = true;
        } else if (inside) {
          ax = mouseX;
          ay = mouseY;
          aimed = true;
        }
      }
      if (aimed) {
        s.console.aimLightgun(port, ax, ay);
        pending.x = ax;
        pending.y = ay;
        pending.active = true;
        if (p.logEnabled && p.aimLines < kAimLogLines) {
          ++p.aimLines;
          std::fprintf(stderr, "[POINTER] lightgun aim port=%d native=(%d,%d) viewportNative=%dx%d\n", port,
                       ax, ay, nativeWidth, nativeHeight);
        }
      }
      // Sent even when nothing aimed, so a trigger works with the mouse off the picture and
      // releases always arrive.
      s.console.setLightgunButtons(port, b);
      pending.buttons = b;
    }
  }
  updatePointerViewport(s);
}

void updatePointerViewport(const PointerScene& s) {
  const InterfacePicture::Viewport& v = s.handover.picture.viewport;
  const GameGeometry& g = s.handover.geometry;
  const int activeWidth = g.activeWidth > 0 ? g.activeWidth : 320;
  const int activeHeight = g.activeHeight > 0 ? g.activeHeight : s.console.outputRows();
  int windowX = 0, windowY = 0;
  if (s.display.window) SDL_GetWindowPosition(s.display.window, &windowX, &windowY);
  CrosshairInput in;
  // Adding the window position puts the crosshair in desktop coordinates; the override keeps it
  // relative to the window.
  in.windowOffsetX = s.pointer.windowOffsetOverride ? 0.0f : float(windowX);
  in.windowOffsetY = s.pointer.windowOffsetOverride ? 0.0f : float(windowY);
  in.displayScale = displayScale(s);
  in.pictureX = v.x;
  in.pictureY = v.y;
  in.pictureWidth = v.width;
  in.pictureHeight = v.height;
  in.sourceWidth = v.sourceWidth;
  in.sourceHeight = v.sourceHeight;
  in.leftOffset = g.leftOffset;
  in.topOffset = g.topOffset;
  for (int port = 0; port < 2; ++port) {
    AppUI::LightgunPointer& cross = s.ui.overlay.lightgunPointers[port];
    // Hidden first, so that each early continue below leaves no crosshair from an earlier call.
    cross.shown = false;
    if (!s.vars.pointer_input_enabled || !ioDeviceIsLightgun(deviceOn(s, port))) continue;
    const LightgunPortState& gun = s.console.lightgun(port);
    const int x = gun.x;
    // The two axes differ: a column outside the active width hides the crosshair, while a row
    // outside is pulled to the edge, so row 230 of 224 is drawn at 223.
    const int y = std::clamp(int(gun.y), 0, std::max(0, activeHeight - 1));
    // Guards the divisions by the source size in crosshairPoint.
    const bool valid = v.width > 0 && v.height > 0 && v.sourceWidth > 0 && v.sourceHeight > 0;
    if (x < 0 || x >= activeWidth || !valid) continue;
    crosshairPoint(in, x, y, cross.x, cross.y);
    cross.shown = true;
    cross.gunX = x;
    cross.gunY = y;
  }
}
