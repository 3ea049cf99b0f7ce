#pragma once
// The real shell in a hidden window running the self-made pad-reads program
// (app/tests/roms/pad_reads.s), driven pass by pass with events pushed into
// SDL's queue and an injected counter.
#include <SDL3/SDL.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "ui/app_ui.h"

namespace input_test {

// Counts what the shell does to the sound stream.
class CountingAudio : public AudioStreamCalls {
 public:
  int clears = 0, pauses = 0;
  int queued() override { return 0; }
  bool clear() override {
    ++clears;
    return true;
  }
  bool put(const void*, int) override { return true; }
  bool resume() override { return true; }
  bool pause() override {
    ++pauses;
    return true;
  }
};

inline std::string padReadsRom() {
  return std::string(ZUDARODI_APP_ROM_DIR) + "/app_rom_pad_reads.bin";
}

// Pad bits in GenesisButton order.
enum : uint16_t {
  kUp = 1 << 0,
  kDown = 1 << 1,
  kLeft = 1 << 2,
  kRight = 1 << 3,
  kA = 1 << 4,
  kB = 1 << 5,
  kC = 1 << 6,
  kStart = 1 << 7,
  kX = 1 << 8,
  kY = 1 << 9,
  kZ = 1 << 10,
  kMode = 1 << 11,
};

// A virtual gamepad the shell opens from SDL's "added" event.
struct VirtualPad {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  explicit VirtualPad(const char* name) {
    // The test window never has focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x0101;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = 15;
    desc.name = name;
    id = SDL_AttachVirtualJoystick(&desc);
    joystick = SDL_OpenJoystick(id);
  }
  ~VirtualPad() { unplug(); }
  void unplug() {
    if (joystick) SDL_CloseJoystick(joystick);
    joystick = nullptr;
    if (id) SDL_DetachVirtualJoystick(id);
    id = 0;
  }
  void button(SDL_GamepadButton b, bool down) { SDL_SetJoystickVirtualButton(joystick, b, down); }
  void axis(SDL_GamepadAxis a, int16_t v) { SDL_SetJoystickVirtualAxis(joystick, a, v); }
};

struct InputShell {
  zudarodi::test::TempDir dir;
  SteppingClock clock;
  CountingAudio audio;
  ShellArgs args;
  DesktopApp app;
  int status = 0;
  // `ini` goes into config.ini before start-up; `rom` false starts without
  // media; `firstRun` leaves the presentation-shader welcome unanswered.
  explicit InputShell(std::vector<std::string> extra = {}, const std::string& ini = "", bool rom = true,
                      bool firstRun = false)
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string(), "--no-audio"};
          w.insert(w.end(), extra.begin(), extra.end());
          if (rom) w.push_back(padReadsRom());
          return w;
        }()),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {
    if (firstRun)
      std::ofstream(dir.path() / "config.ini") << ini;
    else
      writeAnsweredConfig(dir.path(), ini);
    status = app.startup(args.argc(), args.argv());
    if (status == DesktopApp::kContinue) app.audio.calls = &audio;
  }
  ~InputShell() {
    if (status == DesktopApp::kContinue && app.display.sdlInitialized) app.shutdown();
    configDirOverride.clear();
  }
  void pass(int n = 1) {
    for (int i = 0; i < n && app.running; ++i) app.runPass();
  }
  // A key event as the user's press or release at `timeNs` (SDL's event
  // timestamp). key() stamps it with the injected counter's time, so that a
  // key held over passes is held as long in its own times as in theirs.
  uint64_t keyTime() const { return clock.now * 1000; }
  void key(SDL_Keycode k, bool down, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
    keyAt(k, down, keyTime(), repeat, mod);
  }
  void keyAt(SDL_Keycode k, bool down, uint64_t timeNs, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.timestamp = timeNs;
    e.key.windowID = app.display.id;
    e.key.key = k;
    e.key.mod = mod;
    e.key.down = down;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
  }
  // Press and release within one pass.
  void tap(SDL_Keycode k) {
    key(k, true);
    key(k, false);
    pass();
  }
  uint8_t ram(uint32_t a) const { return app.console->workRam()[a & 0xFFFF]; }
  uint16_t frames() const { return uint16_t(ram(0xFF0004) << 8 | ram(0xFF0005)); }
  // What the program read from a port in the last frame, as pressed bits.
  uint16_t padRead(int port) const {
    const uint8_t high = uint8_t(~ram(0xFF0000 + 2 * port)), low = uint8_t(~ram(0xFF0001 + 2 * port));
    uint16_t m = high & 0x0F;  // Up Down Left Right
    if (high & 0x10) m |= kB;
    if (high & 0x20) m |= kC;
    if (low & 0x10) m |= kA;
    if (low & 0x20) m |= kStart;
    return m;
  }
  // The six-button half of the same reads: the pad's mark after the third
  // TH fall, and X, Y, Z and Mode as pressed bits 8 to 11.
  bool sixButtonMark(int port) const { return (ram(0xFF0006 + 2 * port) & 0x0F) == 0; }
  uint16_t sixButtonRead(int port) const {
    const uint8_t v = uint8_t(~ram(0xFF0007 + 2 * port));
    return uint16_t((v & 4 ? kX : 0) | (v & 2 ? kY : 0) | (v & 1 ? kZ : 0) | (v & 8 ? kMode : 0));
  }
  std::string status_() const { return app.ui->overlay.statusText; }
};

}  // namespace input_test
