/*
 * Picks the pointer shown over an SDL window and feeds Dear ImGui a new pointer position after the
 * window moves or changes size. UICursor::apply reads the shape ImGui wants, then hides the
 * pointer, uses the tinted arrow or takes an SDL system cursor. The arrow travels from the
 * character bitmap through arrowCursorPixels and arrowSurface to buildArrow, which makes one SDL
 * cursor from a normal and a double-size image. Cursors and failed attempts are remembered until
 * reset, so a settled frame creates nothing. The position refresh at the end does not use those
 * cursors.
 */
#include "ui/ui_cursor.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"

namespace UI {

PointerQueries pointerQueriesForTesting;

namespace {

// The arrow from column 4 of rows 2-28 ('.' transparent, 'O' outline,
// 'W' fill, 'A' the tint); columns 0-3 and rows 0-1 and 29-31 are empty.
constexpr const char* kArrowRows[] = {
    "O",
    "OO",
    "OWO",
    "OWWO",
    "OWWWO",
    "OWAAWOO",
    "OWAAAWWO",
    "OWAAAAAWO",
    "OWAAAAAAWO",
    "OWAAAAAAAWO",
    "OWAAAAAAAAWOO",
    "OWAAAAAAAAAWWO",
    "OWAAAAAAAAAAAWO",
    "OWAAAAAAAAWWWWWO",
    "OWWWWWWWWWOOOOOOO",
    "OWWWWWWWWO",
    "OWWWWWWWWWO",
    "OWWWWOWWWWO",
    "OWWWO.OWWWWO",
    "OWWO...OWWWO",
    "OWO....OWWWWO",
    "OO......OWWWO",
    "O.......OWWWWO",
    "........OWWWWO",
    ".........OWWWWO",
    ".........OWOOO",
    "..........O",
};
// The 27 bitmap rows end at row 28 and the widest, 17 cells, at column 20. arrowCursorPixels
// writes without a bounds check, so the art must stay inside the 32-cell square.
constexpr int kFirstRow = 2, kFirstColumn = 4;
// The hot spot is the arrow's tip, the bitmap's first cell; move it together with kFirstColumn and
// kFirstRow.
constexpr int kHotX = 4, kHotY = 2;
// Packed as the interface packs colours: red in the low byte, alpha on top.
constexpr uint32_t kOutline = 0xFF120B08u;  // #080B12
constexpr uint32_t kFill = 0xFFF7F6F3u;     // #F3F6F7

// Indexed by ImGuiMouseCursor value, so the order must follow that enum: 0 is the arrow, 1 text
// input, 7 the hand.
constexpr SDL_SystemCursor kSystemCursors[UICursor::kShapes] = {
    SDL_SYSTEM_CURSOR_DEFAULT,     SDL_SYSTEM_CURSOR_TEXT,        SDL_SYSTEM_CURSOR_MOVE,
    SDL_SYSTEM_CURSOR_NS_RESIZE,   SDL_SYSTEM_CURSOR_EW_RESIZE,   SDL_SYSTEM_CURSOR_NESW_RESIZE,
    SDL_SYSTEM_CURSOR_NWSE_RESIZE, SDL_SYSTEM_CURSOR_POINTER,     SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_PROGRESS,    SDL_SYSTEM_CURSOR_NOT_ALLOWED,
};

// The caller destroys the returned surface; null when SDL cannot create it. Rows are copied one at
// a time because the surface's pitch may be wider than size * 4 bytes.
SDL_Surface* arrowSurface(uint32_t tint, int scale) {
  const int size = UICursor::kArrowSize * scale;
  SDL_Surface* surface = SDL_CreateSurface(size, size, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return nullptr;
  const std::vector<uint32_t> pixels = arrowCursorPixels(tint, scale);
  for (int y = 0; y < size; ++y)
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                pixels.data() + size_t(y) * size_t(size), size_t(size) * 4);
  return surface;
}

}  // namespace

// Pixels start at 0, fully transparent, and '.' cells leave them so. At scale 2 the tip cell (4,
// 2) covers x 8-9 and y 4-5 of a 64 x 64 image.
std::vector<uint32_t> arrowCursorPixels(uint32_t tint, int scale) {
  const int size = UICursor::kArrowSize * scale;
  std::vector<uint32_t> pixels(size_t(size) * size_t(size), 0);
  for (int row = 0; row < int(std::size(kArrowRows)); ++row) {
    const char* cells = kArrowRows[row];
    for (int column = 0; cells[column]; ++column) {
      uint32_t colour = 0;
      switch (cells[column]) {
        case 'O': colour = kOutline; break;
        case 'W': colour = kFill; break;
        case 'A': colour = tint | 0xFF000000u; break;
        default: continue;
      }
      const int x0 = (kFirstColumn + column) * scale, y0 = (kFirstRow + row) * scale;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) pixels[size_t(y0 + dy) * size_t(size) + size_t(x0 + dx)] = colour;
    }
  }
  return pixels;
}

UICursor::~UICursor() {
  reset();
}

// Makes no SDL call when no cursor exists. If one of ours is current, SDL's default is set before
// anything is destroyed. Clearing the built and tried flags lets the next apply try every cursor
// again, including those that failed.
void UICursor::reset() {
  bool any = customArrow != nullptr;
  for (SDL_Cursor* c : systemCursors) any = any || c;
  if (any) {
    SDL_Cursor* current = SDL_GetCursor();
    bool ours = current && current == customArrow;
    for (SDL_Cursor* c : systemCursors) ours = ours || (current && current == c);
    if (ours) SDL_SetCursor(SDL_GetDefaultCursor());
    if (customArrow) SDL_DestroyCursor(customArrow);
    for (SDL_Cursor*& c : systemCursors) {
      if (c) SDL_DestroyCursor(c);
      c = nullptr;
    }
  }
  customArrow = nullptr;
  customArrowTint = 0;
  customArrowBuilt = false;
  systemCursorTried.fill(false);
}

// Replaces the arrow only when the new one was made; on failure customArrow keeps the previous
// cursor, or null, while customArrowTint already names the new tint.
bool UICursor::buildArrow(uint32_t tint) {
  // Set once, by name: SDL versions that know it scale the cursor by the
  // display density; the alternate image covers the others.
  if (!customArrowBuilt) SDL_SetHint("SDL_MOUSE_DPI_SCALE_CURSORS", "1");
  // Remembered also when the build fails: a failing build is retried only
  // for another tint, and its message printed once per tint.
  customArrowBuilt = true;
  customArrowTint = tint;
  ++arrowBuilds;
  SDL_Cursor* made = nullptr;
  if (SDL_Surface* surface = arrowSurface(tint, 1)) {
    SDL_Surface* large = arrowSurface(tint, 2);
    // SDL takes its own reference to the alternate image, so the large surface is released here
    // whether or not it was attached. Without the alternate no cursor is made and the build counts
    // as failed.
    const bool alternate = large && SDL_AddSurfaceAlternateImage(surface, large);
    if (large) SDL_DestroySurface(large);
    if (alternate) made = SDL_CreateColorCursor(surface, kHotX, kHotY);
    SDL_DestroySurface(surface);
  }
  if (!made) {
    std::fprintf(stderr, "UI cursor could not be created: %s\n", SDL_GetError());
    return false;
  }
  SDL_Cursor* old = customArrow;
  // The new cursor takes over before the old one is destroyed, so the cursor in use is not the one
  // being freed.
  if (old && SDL_GetCursor() == old) SDL_SetCursor(made);
  if (old) SDL_DestroyCursor(old);
  customArrow = made;
  if (SDL_GetCursor() != made) SDL_SetCursor(made);
  SDL_ShowCursor();
  return true;
}

// Creates each shape on first use and remembers the attempt, so a shape that failed returns null
// without another try or message until reset.
SDL_Cursor* UICursor::systemCursor(int shape) {
  if (!systemCursorTried[size_t(shape)]) {
    systemCursorTried[size_t(shape)] = true;
    const SDL_SystemCursor id = kSystemCursors[shape];
    systemCursors[size_t(shape)] = createSystemCursor ? createSystemCursor(id) : SDL_CreateSystemCursor(id);
    if (!systemCursors[size_t(shape)])
      std::fprintf(stderr, "UI system cursor could not be created: %s\n", SDL_GetError());
  }
  return systemCursors[size_t(shape)];
}

void UICursor::apply(SDL_Window* window, bool tintedArrow, uint32_t tint) {
  if (!window || (mouseFocus ? mouseFocus() : SDL_GetMouseFocus()) != window) return;
  const ImGuiMouseCursor requested = ImGui::GetMouseCursor();
  if (ImGui::GetIO().MouseDrawCursor || requested == ImGuiMouseCursor_None ||
      (relativeMode ? relativeMode(window) : SDL_GetWindowRelativeMouseMode(window))) {
    SDL_HideCursor();
    return;
  }
  // Without the tinted arrow every request becomes shape 0, the system arrow; with it, values
  // outside 0..10 do.
  const int shape = tintedArrow && requested >= 0 && requested < kShapes ? int(requested) : 0;
  SDL_Cursor* chosen = nullptr;
  if (tintedArrow && shape == 0) {
    // Alpha is forced to opaque before the comparison, so tints that differ only in alpha share
    // one arrow instead of causing rebuilds.
    tint |= 0xFF000000u;
    if (customArrowBuilt && customArrowTint == tint) {
      chosen = customArrow;
    } else if (buildArrow(tint)) {
      chosen = customArrow;
    } else {
      chosen = customArrow;  // the previous arrow, if any
    }
  }
  // Reached with null for the other shapes, and for the arrow when no build has succeeded yet; the
  // last resort is SDL's default cursor.
  if (!chosen) {
    chosen = systemCursor(shape);
    if (!chosen) chosen = SDL_GetDefaultCursor();
  }
  if (chosen && SDL_GetCursor() != chosen) SDL_SetCursor(chosen);
  SDL_ShowCursor();
}

// ---- The position refresh ----

bool supportsFreshGlobalMouseState() {
  const char* driver = pointerQueriesForTesting.videoDriver ? pointerQueriesForTesting.videoDriver()
                                                            : SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  // Matched by prefix; a driver not listed, such as Wayland, gives false and gets no refresh.
  for (const char* prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
    if (std::strncmp(driver, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

bool isCocoaFullscreenWindow(SDL_Window* window) {
  const char* driver = pointerQueriesForTesting.videoDriver ? pointerQueriesForTesting.videoDriver()
                                                            : SDL_GetCurrentVideoDriver();
  return window && driver && std::strcmp(driver, "cocoa") == 0 &&
         (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool refreshMousePositionAfterWindowGeometryChange(SDL_Window* window, const SDL_Event& event) {
  if (!window) return false;
  switch (event.type) {
    case SDL_EVENT_WINDOW_MOVED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED: break;
    default: return false;
  }
  // The debugger's own window has another id.
  if (event.window.windowID != SDL_GetWindowID(window)) return false;
  const PointerQueries& q = pointerQueriesForTesting;
  // Without input focus nothing is queued, so a window moved in the background does not pull the
  // interface's pointer.
  if (!(q.inputFocus ? q.inputFocus(window) : (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0))
    return false;
  if (!supportsFreshGlobalMouseState()) return false;
  if (SDL_GetMouseFocus() && isCocoaFullscreenWindow(window)) return false;
  float x = 0, y = 0;
  if (q.globalMouse)
    q.globalMouse(&x, &y);
  else
    SDL_GetGlobalMouseState(&x, &y);
  // The global position is in desktop coordinates and ImGui is given window ones: a pointer at
  // (500, 300) with the window at (120, 80) is queued as (380, 220).
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  ImGui::GetIO().AddMousePosEvent(x - float(wx), y - float(wy));
  return true;
}

}  // namespace UI
