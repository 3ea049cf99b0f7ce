#pragma once
// The host pointer while the interface is used: a built-in arrow tinted
// with the theme's accent, SDL's system cursors for the other shapes the
// interface asks for, and the pointer position fed again after the window
// moved or changed size (no motion event arrives then). Main thread only.
#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace UI {

class UICursor {
 public:
  static constexpr int kShapes = 11;  // the interface's cursor shapes 0..10
  static constexpr int kArrowSize = 32;

  UICursor() = default;
  ~UICursor();
  UICursor(const UICursor&) = delete;
  UICursor& operator=(const UICursor&) = delete;

  // Sets and shows this frame's cursor on `window` (tint packed as the
  // interface packs colours: red in the low byte).
  void apply(SDL_Window* window, bool tintedArrow, uint32_t tint);
  // Destroys every cursor made here and forgets the state.
  void reset();

  SDL_Cursor* customArrow = nullptr;
  uint32_t customArrowTint = 0;
  bool customArrowBuilt = false;
  std::array<SDL_Cursor*, kShapes> systemCursors{};
  std::array<bool, kShapes> systemCursorTried{};

  // Test seams: the system-cursor factory (empty: SDL_CreateSystemCursor),
  // the mouse-focus and relative-mode queries (empty: SDL's), and how often
  // the arrow was built.
  std::function<SDL_Cursor*(SDL_SystemCursor)> createSystemCursor;
  std::function<SDL_Window*()> mouseFocus;
  std::function<bool(SDL_Window*)> relativeMode;
  int arrowBuilds = 0;

 private:
  bool buildArrow(uint32_t tint);
  SDL_Cursor* systemCursor(int shape);
};

// The arrow's pixels (ABGR8888 words as the interface packs colours), each
// bitmap cell covering scale x scale pixels; its hot spot is (4, 2) at scale 1.
std::vector<uint32_t> arrowCursorPixels(uint32_t tint, int scale);

// What the position refresh asks SDL, replaceable by tests (empty: SDL's).
struct PointerQueries {
  std::function<const char*()> videoDriver;
  std::function<bool(SDL_Window*)> inputFocus;
  std::function<void(float*, float*)> globalMouse;
};
extern PointerQueries pointerQueriesForTesting;

// Queues the pointer's window position for the interface after a move,
// resize or display change of `window` while it has input focus; true when
// a position was queued.
bool refreshMousePositionAfterWindowGeometryChange(SDL_Window* window, const SDL_Event& event);
// Video drivers whose global mouse state is current right after a window
// event.
bool supportsFreshGlobalMouseState();
bool isCocoaFullscreenWindow(SDL_Window* window);

}  // namespace UI
