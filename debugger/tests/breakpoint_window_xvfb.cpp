// An execute breakpoint added from the panel stops the running game, in the
// real shell with its window on both renderers: the panel is clicked
// through SDL events into the shell's passes, as a person clicks it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "debugger/debugger_runtime.h"
#include "imgui_test_hooks.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "ui/app_ui.h"

namespace {

bool displayPresent() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

class BreakpointWindowOn : public testing::TestWithParam<RendererBackend> {
 protected:
  void SetUp() override {
    setenv("GENESIS_RENDERER", GetParam() == RendererBackend::Vulkan ? "vulkan" : "opengl", 1);
  }
  void TearDown() override { unsetenv("GENESIS_RENDERER"); }
};

// The shell with a hidden main window, the game given on its command line.
struct BreakpointShell {
  zudarodi::test::TempDir dir;
  SteppingClock clock;
  ShellArgs args;
  DesktopApp app;
  int status = 0;
  explicit BreakpointShell(const std::string& rom)
      : args({"zudarodi", "--config-dir", dir.path().string(), "--no-audio", rom}),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {
    writeAnsweredConfig(dir.path());
    status = app.startup(args.argc(), args.argv());
  }
  ~BreakpointShell() { configDirOverride.clear(); }
};

// Clicks the debugger panel where the shell's last pass drew it: in the
// separate window beside OpenGL, over the game under Vulkan.
struct PanelClicks {
  DesktopApp& app;
  ImGuiTestItemLog items, previous;
  ImGuiContext* recording = nullptr;
  explicit PanelClicks(DesktopApp& a) : app(a) {}
  ~PanelClicks() {
    if (recording) imguiTestRecordItems(recording, nullptr);
  }
  DebuggerWindowHost& host() { return app.debugger->host; }
  SDL_Window* window() { return host().isOpen() ? host().window : app.display.window; }
  // One pass of the main loop, recording what the panel draws. The pointer
  // is the test's alone: where other programs' windows come and go on the
  // display, the system's word that it left a window, or that the window
  // lost the keyboard, would drop a press half made.
  void pass() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_WINDOW_MOUSE_ENTER, SDL_EVENT_WINDOW_FOCUS_LOST);
    ImGuiContext* context = host().isOpen() ? host().imguiContext : ImGui::GetCurrentContext();
    if (context != recording) {
      if (recording) imguiTestRecordItems(recording, nullptr);
      imguiTestRecordItems(context, &items);
      recording = context;
    }
    std::swap(previous.items, items.items);
    items.items.clear();
    app.runPass();
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  void push(SDL_Event e) {
    ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
    pass();
  }
  // A key pressed and let go in the window that has the keyboard: the
  // debugger's own when it is open.
  void key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = SDL_GetWindowID(window());
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = true;
    push(e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    push(e);
  }
  // The item's centre, once it is drawn in view and enabled: the pane it is
  // in scrolled to it first, as a person scrolls.
  bool find(const char* label, ImVec2& at) {
    bool searched = false;
    for (int tries = 0; tries < 60; ++tries) {
      const ImGuiTestItemRecord* item = imguiTestFindItem(items, label);
      searched = searched || !item;
      ImGuiContext* current = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(recording);
      const ImGuiTestReach reach = imguiTestReachItem(recording, item, &previous, searched);
      ImGui::SetCurrentContext(current);
      if (item && reach == ImGuiTestReach::Visible && !(item->itemFlags & ImGuiItemFlags_Disabled)) {
        at = item->rect.GetCenter();
        return true;
      }
      pass();
    }
    return false;
  }
  void click(const char* label) {
    ImVec2 at;
    ASSERT_TRUE(find(label, at)) << "\"" << label << "\" is not drawn, or not enabled";
    // Each button change comes with the pointer's place: the interface takes
    // the system pointer's instead only while no button is held, and the
    // separate window may stand partly off the virtual screen.
    const SDL_WindowID id = SDL_GetWindowID(window());
    // The pointer moves there, then the button goes down and up.
    for (int step = 0; step < 3; ++step) {
      SDL_PumpEvents();
      SDL_FlushEvents(SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_WHEEL);
      pushPointerMotion(id, at.x, at.y);
      if (step > 0) pushPointerButton(id, SDL_BUTTON_LEFT, step == 1, at.x, at.y);
      pass();
    }
  }
  const std::string& status() const { return app.ui->overlay.statusText; }
  // The last pass drew the item in view, nothing scrolled to reach it.
  bool inView(const char* label) {
    const ImGuiTestItemRecord* item = imguiTestFindItem(items, label);
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(recording);
    const bool visible = item && imguiTestReachItem(recording, item, &previous) == ImGuiTestReach::Visible;
    ImGui::SetCurrentContext(current);
    return visible;
  }
  // The listing rows the last pass drew (a clipped item records no label).
  int listingRows() const {
    return int(std::count_if(items.items.begin(), items.items.end(), [](const ImGuiTestItemRecord& r) {
      return r.label.size() > 9 && r.label.ends_with("##address");
    }));
  }
};

// The counting loop (roms/loop.s) as a person debugs it: F9, the Code / ROM
// workspace, "Break Now", "Add PC Breakpoint" (in view with rows of the
// listing, in the window's default size too), "Resume": the game stops
// before that instruction on its next visit, one pass of the loop later.
// Unticked in the Breakpoints tab it lets the game run on; ticked again,
// "Run to Breakpoint" stops there.
TEST_P(BreakpointWindowOn, APanelBreakpointStopsTheRunningGame) {
  if (!displayPresent()) GTEST_SKIP() << "no display";
  BreakpointShell shell(std::string(ZUDARODI_DEBUGGER_ROM_DIR) + "/debugger_rom_loop.bin");
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  DesktopApp& app = shell.app;
  ASSERT_EQ(app.backend, GetParam()) << "the renderer fell back";
  Genesis& console = *app.console;
  DebuggerRuntime& debugger = *app.debugger;
  const auto pc = [&] { return console.programCounter() & 0xFFFFFF; };
  PanelClicks p(app);
  p.passes(3);
  ASSERT_FALSE(console.paused);
  p.key(SDLK_F9);
  ASSERT_TRUE(app.ui->debuggerVisible);
  // Beside OpenGL the panel has a window of its own.
  EXPECT_EQ(debugger.host.isOpen(), GetParam() == RendererBackend::OpenGL);

  p.click("Code / ROM");
  p.click("Break Now");
  ASSERT_TRUE(console.paused);
  // A frame may end with an instruction half done (the PC already past it):
  // the break names that instruction, as it started.
  const zudarodi::M68KState& shown = shownM68KState(console);
  const uint32_t at = shown.pc & 0xFFFFFF, count = shown.d[0];
  EXPECT_EQ(debugger.service.stop, (DebuggerStopInfo{DebuggerStopReason::ManualBreak, at, 0}));
  p.passes(2);  // the toolbar takes its paused layout
  int width = 0, height = 0;
  SDL_GetWindowSize(app.display.window, &width, &height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 672);
  EXPECT_GE(p.listingRows(), 4);
  EXPECT_TRUE(p.inView("Add PC Breakpoint"));
  p.click("Add PC Breakpoint");
  EXPECT_EQ(p.status(), "Execute breakpoint added");
  ASSERT_EQ(debugger.service.breakpoints.executeBreakpoints, (std::vector<ExecuteBreakpoint>{{at, true}}));

  char hit[64];
  std::snprintf(hit, sizeof hit, "Execute breakpoint hit at $%06X", at);
  uint32_t expected = count + 1;
  for (int visit = 0; visit < 2; ++visit, ++expected) {
    const int frame = console.frameCount;
    p.click("Resume");
    p.passes(3);
    ASSERT_TRUE(console.paused) << "the game ran past the breakpoint";
    EXPECT_GT(console.frameCount, frame) << "the game did not resume";
    EXPECT_EQ(pc(), at);
    EXPECT_EQ(console.m68k.d[0], expected);
    EXPECT_EQ(debugger.service.stop, (DebuggerStopInfo{DebuggerStopReason::ExecuteBreakpoint, at, 0}));
    EXPECT_EQ(p.status(), hit);
    EXPECT_TRUE(debugger.snapshots.m68kSnapshot.paused);
  }

  p.click("##bp_enabled_0");
  EXPECT_EQ(p.status(), "Execute breakpoint disabled");
  p.click("Resume");
  p.passes(3);
  EXPECT_FALSE(console.paused);
  EXPECT_GT(console.m68k.d[0], count + 100);

  p.click("Pause");
  ASSERT_TRUE(console.paused);
  p.passes(2);
  p.click("##bp_enabled_0");
  EXPECT_EQ(p.status(), "Execute breakpoint enabled");
  p.click("Run to Breakpoint");
  p.passes(3);
  ASSERT_TRUE(console.paused);
  EXPECT_EQ(pc(), at);
  EXPECT_EQ(debugger.service.stop.reason, DebuggerStopReason::ExecuteBreakpoint);
  EXPECT_EQ(p.status(), hit);
  EXPECT_EQ(app.shutdown(), 0);
}

// While the debugger has the keyboard (its own window beside OpenGL, the
// panel over the game under Vulkan), after "Break Now" and after "Run to
// Breakpoint": Escape is the debugger's and leaves the menu shut beneath
// it; F10 quits as everywhere, the session left first (the Auto slot
// written).
TEST_P(BreakpointWindowOn, EscapeStaysWithTheDebuggerAndF10Quits) {
  if (!displayPresent()) GTEST_SKIP() << "no display";
  BreakpointShell shell(std::string(ZUDARODI_DEBUGGER_ROM_DIR) + "/debugger_rom_loop.bin");
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  DesktopApp& app = shell.app;
  ASSERT_EQ(app.backend, GetParam()) << "the renderer fell back";
  Genesis& console = *app.console;
  PanelClicks p(app);
  p.passes(3);
  p.key(SDLK_F9);
  ASSERT_TRUE(app.ui->debuggerVisible);
  p.click("Code / ROM");
  p.click("Break Now");
  ASSERT_TRUE(console.paused);
  p.passes(2);
  const auto escapeLeavesTheMenuShut = [&] {
    p.key(SDLK_ESCAPE);
    p.passes(2);
    EXPECT_FALSE(app.ui->menuVisible) << "the menu opened beneath the debugger";
    EXPECT_TRUE(app.ui->debuggerVisible);
    EXPECT_TRUE(console.paused);
  };
  escapeLeavesTheMenuShut();
  p.click("Add PC Breakpoint");
  p.click("Run to Breakpoint");
  p.passes(3);
  ASSERT_TRUE(console.paused);
  ASSERT_EQ(app.debugger->service.stop.reason, DebuggerStopReason::ExecuteBreakpoint);
  escapeLeavesTheMenuShut();

  const std::filesystem::path autoSlot = console.getStatePath(0);
  ASSERT_FALSE(std::filesystem::exists(autoSlot));
  p.key(SDLK_F10);
  EXPECT_FALSE(app.running) << "F10 did not quit";
  EXPECT_TRUE(app.sessionLeft);
  EXPECT_TRUE(std::filesystem::exists(autoSlot)) << autoSlot;
  EXPECT_EQ(app.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, BreakpointWindowOn,
                         testing::Values(RendererBackend::OpenGL, RendererBackend::Vulkan),
                         [](const auto& info) {
                           return info.param == RendererBackend::Vulkan ? "Vulkan" : "OpenGL";
                         });

}  // namespace
