#pragma once
// The separate debugger window ("ZudaroDI Debugger") beside the main one,
// OpenGL only: its own SDL window, GL context and Dear ImGui context with
// its own fonts and style, drawing the one AppUI's debugger panel. Main
// thread only; every entry point leaves the caller's interface context (and,
// given both main-window handles, the main GL context) current.
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/app_ui.h"
#include "ui/font_record.h"

struct ImGuiContext;

class DebuggerWindowHost {
 public:
  ~DebuggerWindowHost();

  // Opens the window, or leaves an open one open (true at once); false when
  // it cannot. After a failure the next attempt waits a second, and the
  // failure is printed once until a success or forgetFailures.
  bool open(AppUI& app, SDL_Window* mainWindow, SDL_GLContext mainGlContext);
  // Tears the window down (safe when closed).
  void close(SDL_Window* mainWindow, SDL_GLContext mainGlContext);
  bool isOpen() const { return window != nullptr; }
  // True when the event belongs to the open window; with `forward` it also
  // reaches the window's widgets. A close request is latched either way.
  bool processEvent(const SDL_Event& event, bool forward);
  // True once after the window manager asked to close the window.
  bool consumeCloseRequested();
  // A text field of the window takes the keys typed there (as of its last
  // frame): no hotkey acts on them.
  bool takesTextInput() const;
  // One frame of the window and the Action the panel produced (type 0 when
  // closed).
  AppUI::Action render(AppUI& app, SDL_Window* mainWindow, SDL_GLContext mainGlContext);
  // The debugger was hidden: a later failure is retried at once and
  // printed again.
  void forgetFailures();
  // Once a frame: a few frames after the window closed with the keyboard,
  // when no window has it, the game's window is shown again to take it.
  void returnKeyboard(SDL_Window* mainWindow);

  SDL_Window* window = nullptr;
  SDL_GLContext glContext = nullptr;
  SDL_WindowID windowId = 0;
  ImGuiContext* imguiContext = nullptr;
  // The window's font record (the atlas's UserData points here); it has no
  // semi-bold face, so that slot holds the regular one.
  UIFontRecord fonts;
  bool closeRequested = false;
  // Frames left before returnKeyboard looks; 0: nothing to return.
  int keyboardReturnFrames = 0;

  // The failed-open back-off.
  uint64_t retryAtMs = 0;
  bool failing = false;
  // Writes the current GL context's back buffer (width x height pixels) as
  // a PPM; the shell installs its render-dump writer. Empty: a screenshot
  // tour's capture of this window fails its receipt.
  std::function<bool(const std::string& path, int width, int height)> writeBackBufferPpm;

  // Test seam: the clock of the back-off (empty: SDL_GetTicks).
  std::function<uint64_t()> nowMsForTesting;

 private:
  uint64_t nowMs() const;
  void failed(const char* format);
};
