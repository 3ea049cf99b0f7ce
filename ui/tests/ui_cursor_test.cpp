// The interface's cursor and the pointer refresh after window changes, in
// the null-mode interface (SDL's dummy video driver: colour cursors exist,
// system cursors do not, which the failure path uses).
#include "ui/ui_cursor.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "ui/tests/ui_harness.h"

namespace {

using UI::UICursor;

// The cursor after one interface frame, with the window holding the mouse.
struct CursorHarness {
  UiHarness h;
  UICursor& cursor = h.ui.cursor;
  bool relative = false;
  CursorHarness() {
    cursor.mouseFocus = [this] { return h.window; };
    cursor.relativeMode = [this](SDL_Window*) { return relative; };
  }
  ~CursorHarness() { cursor.reset(); }
  // One frame asking for `shape`, then the shell's call.
  void frame(int shape, bool tinted, uint32_t tint) {
    h.frame([shape] { GImGui->MouseCursor = shape; });
    cursor.apply(h.window, tinted, tint);
  }
};

TEST(UiCursor, TheArrowBitmap) {
  const uint32_t tint = 0x00336699u;
  const std::vector<uint32_t> small = UI::arrowCursorPixels(tint, 1);
  const std::vector<uint32_t> large = UI::arrowCursorPixels(tint, 2);
  ASSERT_EQ(small.size(), 32u * 32u);
  ASSERT_EQ(large.size(), 64u * 64u);
  auto at = [&](int x, int y) { return small[size_t(y) * 32 + size_t(x)]; };
  EXPECT_EQ(at(4, 2), 0xFF120B08u);  // the tip (hot spot) is outline #080B12
  EXPECT_EQ(at(3, 2), 0u);
  EXPECT_EQ(at(5, 4), 0xFFF7F6F3u);    // row 4 "OWO": fill #F3F6F7
  EXPECT_EQ(at(6, 7), 0xFF336699u);    // row 7 "OWAAWOO": the tint, opaque
  EXPECT_EQ(at(14, 28), 0xFF120B08u);  // row 28: ten '.' then 'O'
  EXPECT_EQ(at(13, 28), 0u);
  for (int x = 0; x < 32; ++x) EXPECT_EQ(at(x, 29) | at(x, 1) | at(x, 31), 0u) << x;
  // Opaque cells counted by hand from the rows: 1+2+3+4+5, 7+8+9+10+11,
  // 13+14+15+16+17, 10+11+11+11+9, 9+7+7+6+6+5+1.
  size_t opaque = 0;
  for (uint32_t p : small) opaque += p != 0;
  EXPECT_EQ(opaque, 15u + 45u + 75u + 52u + 41u);
  // The alternate image: every cell 2 x 2.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(large[size_t(y) * 64 + size_t(x)], at(x / 2, y / 2)) << x << "," << y;
}

TEST(UiCursor, TheArrowIsBuiltOncePerAccent) {
  CursorHarness c;
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00FFAA00u);
  ASSERT_NE(c.cursor.customArrow, nullptr);
  EXPECT_EQ(c.cursor.arrowBuilds, 1);
  EXPECT_EQ(SDL_GetCursor(), c.cursor.customArrow);
  EXPECT_TRUE(SDL_CursorVisible());
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00FFAA00u);
  EXPECT_EQ(c.cursor.arrowBuilds, 1);
  // A new accent: rebuilt on this frame and made current.
  c.frame(ImGuiMouseCursor_Arrow, true, 0x000000FFu);
  EXPECT_EQ(c.cursor.arrowBuilds, 2);
  EXPECT_EQ(c.cursor.customArrowTint, 0xFF0000FFu);
  EXPECT_EQ(SDL_GetCursor(), c.cursor.customArrow);
  // Shapes past the table show the arrow too.
  c.frame(11, true, 0x000000FFu);
  EXPECT_EQ(SDL_GetCursor(), c.cursor.customArrow);
  EXPECT_EQ(c.cursor.arrowBuilds, 2);
  // Reset hands SDL its default back.
  c.cursor.reset();
  EXPECT_EQ(c.cursor.customArrow, nullptr);
  EXPECT_FALSE(c.cursor.customArrowBuilt);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

TEST(UiCursor, HiddenInRelativeModeOrWhenTheInterfaceAsksForNone) {
  CursorHarness c;
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00112233u);
  ASSERT_TRUE(SDL_CursorVisible());
  c.relative = true;
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00112233u);
  EXPECT_FALSE(SDL_CursorVisible());
  c.relative = false;
  c.frame(ImGuiMouseCursor_None, true, 0x00112233u);
  EXPECT_FALSE(SDL_CursorVisible());
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00112233u);
  EXPECT_TRUE(SDL_CursorVisible());
  // Without the mouse the window's cursor is left as it is.
  SDL_HideCursor();
  c.cursor.mouseFocus = [] { return static_cast<SDL_Window*>(nullptr); };
  c.frame(ImGuiMouseCursor_Arrow, true, 0x00112233u);
  EXPECT_FALSE(SDL_CursorVisible());
}

TEST(UiCursor, AFailingSystemCursorIsAskedForAndReportedOnce) {
  CursorHarness c;
  int requests = 0;
  c.cursor.createSystemCursor = [&](SDL_SystemCursor id) -> SDL_Cursor* {
    ++requests;
    EXPECT_EQ(id, SDL_SYSTEM_CURSOR_TEXT);
    SDL_SetError("no text cursor");
    return nullptr;
  };
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) c.frame(ImGuiMouseCursor_TextInput, true, 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(printed, "UI system cursor could not be created: no text cursor\n");
  // The pointer stays: SDL's default arrow.
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
  EXPECT_TRUE(SDL_CursorVisible());
  // Untinted, every shape is the system arrow (shape 0), asked for once.
  std::vector<SDL_SystemCursor> asked;
  c.cursor.createSystemCursor = [&](SDL_SystemCursor id) -> SDL_Cursor* {
    asked.push_back(id);
    return nullptr;
  };
  testing::internal::CaptureStderr();
  c.frame(ImGuiMouseCursor_Hand, false, 0);
  c.frame(ImGuiMouseCursor_ResizeNS, false, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, std::vector<SDL_SystemCursor>{SDL_SYSTEM_CURSOR_DEFAULT});
  EXPECT_EQ(c.cursor.arrowBuilds, 0);
}

TEST(UiCursor, AWindowMoveRefreshesThePointerOnlyForThisWindow) {
  UiHarness h;
  UI::pointerQueriesForTesting.videoDriver = [] { return "x11"; };
  UI::pointerQueriesForTesting.inputFocus = [](SDL_Window*) { return true; };
  UI::pointerQueriesForTesting.globalMouse = [](float* x, float* y) {
    *x = 500.0f;
    *y = 300.0f;
  };
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(h.window, &wx, &wy);
  auto lastQueuedPosition = [] {
    const ImVector<ImGuiInputEvent>& q = GImGui->InputEventsQueue;
    for (int i = q.Size - 1; i >= 0; --i)
      if (q[i].Type == ImGuiInputEventType_MousePos) return ImVec2(q[i].MousePos.PosX, q[i].MousePos.PosY);
    return ImVec2(-1, -1);
  };
  SDL_Event e{};
  e.type = SDL_EVENT_WINDOW_MOVED;
  e.window.windowID = SDL_GetWindowID(h.window) + 1;  // the debugger's window
  GImGui->InputEventsQueue.clear();
  h.ui.processEvent(e);
  EXPECT_EQ(lastQueuedPosition().x, -1.0f);
  e.window.windowID = SDL_GetWindowID(h.window);
  for (SDL_EventType type :
       {SDL_EVENT_WINDOW_MOVED, SDL_EVENT_WINDOW_RESIZED, SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
        SDL_EVENT_WINDOW_DISPLAY_CHANGED, SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED}) {
    e.type = type;
    GImGui->InputEventsQueue.clear();
    h.ui.processEvent(e);
    const ImVec2 p = lastQueuedPosition();
    EXPECT_EQ(p.x, 500.0f - float(wx)) << type;
    EXPECT_EQ(p.y, 300.0f - float(wy)) << type;
  }
  // Other events, a window without input focus and drivers without a fresh
  // global state queue nothing.
  e.type = SDL_EVENT_WINDOW_SHOWN;
  EXPECT_FALSE(UI::refreshMousePositionAfterWindowGeometryChange(h.window, e));
  e.type = SDL_EVENT_WINDOW_MOVED;
  UI::pointerQueriesForTesting.inputFocus = [](SDL_Window*) { return false; };
  EXPECT_FALSE(UI::refreshMousePositionAfterWindowGeometryChange(h.window, e));
  UI::pointerQueriesForTesting.inputFocus = [](SDL_Window*) { return true; };
  EXPECT_TRUE(UI::refreshMousePositionAfterWindowGeometryChange(h.window, e));
  for (const char* driver : {"wayland", "dummy", "offscreen"}) {
    UI::pointerQueriesForTesting.videoDriver = [driver] { return driver; };
    EXPECT_FALSE(UI::refreshMousePositionAfterWindowGeometryChange(h.window, e)) << driver;
  }
  for (const char* driver : {"windows", "cocoa", "x11", "DIVE", "VMAN"}) {
    UI::pointerQueriesForTesting.videoDriver = [driver] { return driver; };
    EXPECT_TRUE(UI::supportsFreshGlobalMouseState()) << driver;
  }
  EXPECT_FALSE(UI::isCocoaFullscreenWindow(h.window));  // not fullscreen
  EXPECT_FALSE(UI::refreshMousePositionAfterWindowGeometryChange(nullptr, e));
  UI::pointerQueriesForTesting = {};
}

}  // namespace
