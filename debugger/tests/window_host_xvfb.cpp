// The separate debugger window on a real display (tools/test.sh gives the
// tests a virtual one) with Mesa's software OpenGL: opening once, closing a
// closed host, which events belong to it, the latched close request, the
// contexts every entry point hands back, the title's language, the default
// font without the embedded assets, the back-off after a failed open, and
// one rendered frame read back and written as a picture.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/input_dispatch.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "debugger/debugger_window_host.h"
#include "debugger/panels/debugger_panel.h"
#include "imgui.h"
#include "ui/embedded_ui_assets.h"
#include "ui/ui_text.h"

// window_host_x11.cpp: WM_DELETE_WINDOW to `window` on `display` (an Xlib
// Display), flushed; false when the server refused it.
bool sendWindowManagerClose(void* display, uint64_t window);

namespace {

// The main window as the shell makes it, with its interface.
struct MainWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  AppUI ui;
  // What the runtime would capture; here the test fills it.
  DebuggerSnapshots snaps;
  ImGuiContext* mainContext = nullptr;

  MainWindow() {
    if (!SDL_Init(SDL_INIT_VIDEO)) return;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("main", 640, 448, SDL_WINDOW_OPENGL);
    if (!window) return;
    context = SDL_GL_CreateContext(window);
    if (!context) return;
    SDL_GL_MakeCurrent(window, context);
    ui.init(window, context, false);
    mainContext = ImGui::GetCurrentContext();
    ui.debuggerVisible = true;
    ui.debuggerDetached = true;
    // The runtime registers the panels in the shell; here no runtime runs.
    DebuggerPanel::attach(ui, snaps);
  }
  ~MainWindow() {
    ui.shutdown();
    if (context) SDL_GL_DestroyContext(context);
    if (window) SDL_DestroyWindow(window);
  }
  bool ready() const { return mainContext != nullptr; }
  // The shell draws into this window, as beside an OpenGL main window.
  void attach(DesktopApp& app) const {
    app.display.window = window;
    app.display.glContext = context;
    app.backend = RendererBackend::OpenGL;
  }
  // The caller's contexts are current again.
  void expectOurs(const char* after) const {
    EXPECT_EQ(ImGui::GetCurrentContext(), mainContext) << after;
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context) << after;
  }
};

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

#define NEED_WINDOW(m)                              \
  if (!haveDisplay()) GTEST_SKIP() << "no display"; \
  ASSERT_TRUE((m).ready()) << "no OpenGL 3.2 window: " << SDL_GetError()

SDL_Event eventOf(uint32_t type, SDL_WindowID id) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  // Every kind the host reads keeps its window id at the same place.
  e.window.windowID = id;
  return e;
}

TEST(DebuggerWindowHost, OpensOnceClosesAndHandsTheContextsBack) {
  MainWindow m;
  NEED_WINDOW(m);
  DebuggerWindowHost host;
  // A closed host: no Action, no context touched; closing it only resets.
  EXPECT_EQ(host.render(m.ui, m.window, m.context).type, 0);
  m.expectOurs("render while closed");
  host.closeRequested = true;
  host.close(m.window, m.context);
  EXPECT_FALSE(host.closeRequested);
  EXPECT_EQ(host.windowId, 0u);
  m.expectOurs("close while closed");

  ASSERT_TRUE(host.open(m.ui, m.window, m.context));
  m.expectOurs("open");
  SDL_Window* first = host.window;
  EXPECT_TRUE(host.open(m.ui, m.window, m.context));
  EXPECT_EQ(host.window, first);
  EXPECT_EQ(host.windowId, SDL_GetWindowID(first));
  EXPECT_STREQ(SDL_GetWindowTitle(first), "ZudaroDI Debugger");

  // Events: the main window's and the Metal resize are not its own.
  EXPECT_FALSE(host.processEvent(eventOf(SDL_EVENT_KEY_DOWN, SDL_GetWindowID(m.window)), true));
  EXPECT_FALSE(host.processEvent(eventOf(SDL_EVENT_WINDOW_METAL_VIEW_RESIZED, host.windowId), true));
  EXPECT_FALSE(host.processEvent(eventOf(SDL_EVENT_GAMEPAD_ADDED, host.windowId), true));
  EXPECT_FALSE(host.closeRequested);
  EXPECT_TRUE(host.processEvent(eventOf(SDL_EVENT_MOUSE_MOTION, host.windowId), true));
  m.expectOurs("processEvent");
  // A close request is latched even when not forwarded, and read once.
  EXPECT_TRUE(host.processEvent(eventOf(SDL_EVENT_WINDOW_CLOSE_REQUESTED, host.windowId), false));
  EXPECT_TRUE(host.consumeCloseRequested());
  EXPECT_FALSE(host.consumeCloseRequested());

  DebuggerPanel::find(m.ui)->debuggerWorkspace.mode = 0;
  EXPECT_EQ(host.render(m.ui, m.window, m.context).type, 0);
  m.expectOurs("render");

  // The title follows the language on the next frame.
  UI::setActiveLanguage(UI::Japanese);
  host.render(m.ui, m.window, m.context);
  UI::setActiveLanguage(UI::English);
  EXPECT_STREQ(SDL_GetWindowTitle(host.window), "ZudaroDI デバッガー");

  host.close(m.window, m.context);
  EXPECT_EQ(host.window, nullptr);
  EXPECT_EQ(host.imguiContext, nullptr);
  m.expectOurs("close");
}

// Reads the window's back buffer in its own context after drawing a frame
// without swapping; writes it as a PPM (and the test's caller converts it).
TEST(DebuggerWindowHost, RendersThePanelIntoItsWindow) {
  MainWindow m;
  NEED_WINDOW(m);
  DebuggerWindowHost host;
  ASSERT_TRUE(host.open(m.ui, m.window, m.context));
  DebuggerPanel::find(m.ui)->debuggerWorkspace.mode = 0;
  m.snaps.vdpStatusSnapshot.activeWidth = 320;
  m.snaps.vdpStatusSnapshot.activeHeight = 224;
  m.ui.frameSnapshot.frameSnapshotWidth = 320;
  m.ui.frameSnapshot.frameSnapshotHeight = 224;
  m.ui.frameSnapshot.frameSnapshotPixels.resize(320 * 224);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 320; ++x)
      m.ui.frameSnapshot.frameSnapshotPixels[y * 320 + x] = uint32_t(x * 255 / 319) << 16 | (y & 0xFF);
  host.render(m.ui, m.window, m.context);
  // A figure for the record (never a limit): one frame on the software
  // rasteriser.
  const uint64_t start = SDL_GetTicksNS();
  for (int i = 0; i < 2; ++i) host.render(m.ui, m.window, m.context);
  std::printf("one render of the separate window: %.2f ms\n", double(SDL_GetTicksNS() - start) / 2e6);
  SDL_GL_MakeCurrent(host.window, host.glContext);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(host.window, &w, &h);
  ASSERT_GT(w, 0);
  using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
  using ReadBuffer = void (*)(unsigned);
  auto readBuffer = reinterpret_cast<ReadBuffer>(SDL_GL_GetProcAddress("glReadBuffer"));
  auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
  ASSERT_TRUE(readPixels && readBuffer);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  readBuffer(0x0405);  // GL_FRONT: what the window shows after the swap
  readPixels(0, 0, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, rgb.data());
  SDL_GL_MakeCurrent(m.window, m.context);
  // The picture is more than the clear colour: the panel and the preview.
  size_t differing = 0;
  for (size_t i = 3; i < rgb.size(); i += 3) differing += rgb[i] != rgb[0] || rgb[i + 1] != rgb[1];
  EXPECT_GT(differing, size_t(w) * size_t(h) / 10);
  const char* out = std::getenv("ZUDARODI_WINDOW_HOST_SHOT");
  if (out && *out) {
    std::ofstream f(out, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (int y = h - 1; y >= 0; --y) f.write(reinterpret_cast<const char*>(&rgb[size_t(y) * w * 3]), w * 3);
  }
  host.close(m.window, m.context);
}

TEST(DebuggerWindowHost, OpensWithTheDefaultFontWithoutTheEmbeddedAssets) {
  MainWindow m;
  NEED_WINDOW(m);
  EmbeddedUiAssets::setHiddenForTesting(true);
  DebuggerWindowHost host;
  const bool opened = host.open(m.ui, m.window, m.context);
  EmbeddedUiAssets::setHiddenForTesting(false);
  ASSERT_TRUE(opened);
  EXPECT_NE(host.fonts.regular, nullptr);
  EXPECT_EQ(host.fonts.mono, host.fonts.regular);
  EXPECT_EQ(host.fonts.semiBold, host.fonts.regular);
  host.render(m.ui, m.window, m.context);
  m.expectOurs("render with the default font");
  host.close(m.window, m.context);
}

TEST(DebuggerWindowHost, AFailedOpenIsRetriedAfterASecondAndPrintedOnce) {
  MainWindow m;
  NEED_WINDOW(m);
  DebuggerWindowHost host;
  uint64_t now = 5000;
  host.nowMsForTesting = [&] { return now; };
  // A context no driver gives.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(host.open(m.ui, m.window, m.context));
  m.expectOurs("failed open");
  EXPECT_FALSE(host.open(m.ui, m.window, m.context));  // within the second: not tried
  now += 1000;
  EXPECT_FALSE(host.open(m.ui, m.window, m.context));  // tried again, not printed again
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("Debugger OpenGL context could not be created: "), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  EXPECT_EQ(host.window, nullptr);
  EXPECT_EQ(host.windowId, 0u);

  // Hidden and shown again: tried at once, printed again.
  host.forgetFailures();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(host.open(m.ui, m.window, m.context));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("could not be created"), std::string::npos);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  EXPECT_FALSE(host.open(m.ui, m.window, m.context));  // still within the second
  now += 1000;
  EXPECT_TRUE(host.open(m.ui, m.window, m.context));
  EXPECT_FALSE(host.failing);
  host.close(m.window, m.context);
}

// Through the shell: F9 beside an OpenGL main window opens the separate
// window; its close request, and F9 typed into it, hide the debugger and
// save; the panel's own
// close reaches the window on the next frame; Vulkan never opens one.
TEST(DebuggerWindowHost, FollowsTheDebuggerThroughTheShell) {
  MainWindow m;
  NEED_WINDOW(m);
  session_test::Shell shell;
  DesktopApp& app = shell.app;
  DebuggerRuntime& d = *app.debugger;
  AppUI& ui = *app.ui;
  m.attach(app);
  setDebuggerOpen(app, true);
  ASSERT_TRUE(d.host.isOpen());
  EXPECT_TRUE(ui.debuggerDetached);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), m.context);

  EXPECT_TRUE(
      d.processWindowEvent(eventOf(SDL_EVENT_WINDOW_CLOSE_REQUESTED, d.host.windowId), m.window, m.context));
  EXPECT_FALSE(ui.debuggerVisible);
  EXPECT_FALSE(d.host.isOpen());
  EXPECT_FALSE(ui.debuggerDetached);
  EXPECT_EQ(ui.overlay.statusText, "Debugger hidden");
  std::ifstream config(shell.configFile());
  const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[debugger]\nopen = false"), std::string::npos) << text;

  // F9 typed into the debugger's own window hides it as it does in the
  // game's window (where the shell's key handling sees it).
  setDebuggerOpen(app, true);
  ASSERT_TRUE(d.host.isOpen());
  SDL_Event f9 = eventOf(SDL_EVENT_KEY_DOWN, d.host.windowId);
  f9.key.key = SDLK_F9;
  f9.key.repeat = true;
  EXPECT_TRUE(d.processWindowEvent(f9, m.window, m.context));
  EXPECT_TRUE(d.host.isOpen()) << "a held F9's repeats toggled it";
  f9.key.repeat = false;
  EXPECT_TRUE(d.processWindowEvent(f9, m.window, m.context));
  EXPECT_FALSE(ui.debuggerVisible);
  EXPECT_FALSE(d.host.isOpen());

  // The panel's title-bar close clears the flag; the next frame's sync
  // closes the window.
  setDebuggerOpen(app, true);
  ASSERT_TRUE(d.host.isOpen());
  ui.debuggerVisible = false;
  d.syncWindowHost(m.window, m.context, RendererBackend::OpenGL);
  EXPECT_FALSE(d.host.isOpen());

  app.backend = RendererBackend::Vulkan;
  setDebuggerOpen(app, true);
  EXPECT_FALSE(d.host.isOpen());
  EXPECT_FALSE(ui.debuggerDetached);
  app.display.window = nullptr;
  app.display.glContext = nullptr;
}

// A window manager's close button sends the window a WM_DELETE_WINDOW
// message; without one on the virtual display the test sends it the same
// way. It hides the debugger, and the game's window has the keyboard again.
TEST(DebuggerWindowHost, TheWindowManagersCloseRequestHidesItAndGivesTheKeysBack) {
  MainWindow m;
  NEED_WINDOW(m);
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not an X11 display";
  session_test::Shell shell;
  DesktopApp& app = shell.app;
  DebuggerRuntime& d = *app.debugger;
  m.attach(app);
  setDebuggerOpen(app, true);
  ASSERT_TRUE(d.host.isOpen());

  const SDL_PropertiesID props = SDL_GetWindowProperties(d.host.window);
  void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  const auto target = uint64_t(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  ASSERT_NE(display, nullptr);
  ASSERT_NE(target, 0u);
  ASSERT_TRUE(sendWindowManagerClose(display, target));

  // The shell's order: every event goes to the debugger's window first.
  const SDL_WindowID debuggerId = d.host.windowId;
  bool closeSeen = false;
  for (int tries = 0; tries < 100 && d.host.isOpen(); ++tries) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && ev.window.windowID == debuggerId) closeSeen = true;
      d.processWindowEvent(ev, m.window, m.context);
    }
    SDL_Delay(10);
  }
  EXPECT_TRUE(closeSeen) << "the message never became SDL's close request";
  EXPECT_FALSE(d.host.isOpen());
  EXPECT_FALSE(app.ui->debuggerVisible);
  EXPECT_EQ(app.ui->overlay.statusText, "Debugger hidden");
  // Keys go to the game's window again within a few of the shell's frames.
  for (int tries = 0; tries < 50 && SDL_GetKeyboardFocus() != m.window; ++tries) {
    SDL_PumpEvents();
    d.renderWindow(m.window, m.context);
    SDL_Delay(10);
  }
  EXPECT_EQ(SDL_GetKeyboardFocus(), m.window);
  app.display.window = nullptr;
  app.display.glContext = nullptr;
}

}  // namespace
