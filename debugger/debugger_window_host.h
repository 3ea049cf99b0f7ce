#pragma once
// The detached debugger window ("ZudaroDI Debugger"): its own SDL window,
// GL context and interface context beside the main window.
//
// Stand-in until "The Visual / Core workspace and the separate debugger
// window: game preview with pixel selection, selection inspector, VDP
// layers, registers and events, bus, YM2612 and KDebug panels, and the
// second SDL window" lands: it never opens, so the debugger stays inside
// the main window, and it renders nothing.
#include <SDL3/SDL.h>

#include "ui/app_ui.h"

class DebuggerWindowHost {
 public:
  // Opens the window, or leaves an open one open; false when it cannot.
  bool open(AppUI&, SDL_Window*, SDL_GLContext) { return false; }
  // Closes it and gives the main window its contexts back.
  void close(SDL_Window*, SDL_GLContext) {}
  bool isOpen() const { return false; }
  // True when the event belongs to the detached window; `forward` false
  // claims it without passing it to the window's widgets.
  bool processEvent(const SDL_Event&, bool /*forward*/) { return false; }
  // True once after the window's close button was pressed.
  bool consumeCloseRequested() { return false; }
  // One frame of the window and the Action it produced.
  AppUI::Action render(AppUI&, SDL_Window*, SDL_GLContext) { return {}; }
};
