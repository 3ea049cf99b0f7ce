// The real shell in a hidden window, pass by pass with an injected counter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/cheat_test_support.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "video/vdp.h"

namespace {

using zudarodi::test::TempDir;

// Moves 100 us per read and by the whole sleep, so pacing never really waits.
class ShellClock : public HostClock {
 public:
  uint64_t now = 1000000;
  uint64_t sleptMs = 0;
  uint64_t counter() override { return now += 100; }
  uint64_t frequency() override { return 1000000; }
  void delayMs(uint32_t ms) override {
    sleptMs += ms;
    now += uint64_t(ms) * 1000;
  }
};

struct WindowShell {
  TempDir dir;
  ShellClock clock;
  ShellArgs args;
  DesktopApp app;
  int status = 0;
  explicit WindowShell(std::vector<std::string> extra = {})
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string(), "--no-audio"};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {
    status = app.startup(args.argc(), args.argv());
  }
  ~WindowShell() { configDirOverride.clear(); }
};

// Both renderers; the test command points Vulkan at lavapipe with the
// validation layer.
class ShellWindowOn : public testing::TestWithParam<RendererBackend> {
 protected:
  void SetUp() override {
    setenv("GENESIS_RENDERER", GetParam() == RendererBackend::Vulkan ? "vulkan" : "opengl", 1);
  }
  void TearDown() override { unsetenv("GENESIS_RENDERER"); }
};

TEST_P(ShellWindowOn, StartsRunsPacedPassesAndShutsDown) {
  WindowShell shell;
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  ASSERT_NE(app.display.window, nullptr);
  ASSERT_EQ(app.backend, GetParam()) << "the renderer fell back";
  ASSERT_NE(app.renderer, nullptr);
  // The renderer starts with the interface's block: reconstruction mix 1, so
  // dedither does not take the native shortcut before the first tuning
  // Action.
  const ZozureDidaruProfileUniforms block = app.ui->zozureDidaruProfileUniformsForCurrentTuning();
  EXPECT_EQ(std::memcmp(&app.renderer->profileUniforms, &block, sizeof block), 0);
  EXPECT_EQ(app.renderer->profileUniforms.uAlgorithmControls.w, 1.0f);
  int w = 0, h = 0;
  SDL_GetWindowSize(app.display.window, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 672);
  const uint64_t firstDeadline = app.pacing.nextDeadline;
  for (int i = 0; i < 120 && app.running; ++i) {
    app.runPass();
    EXPECT_GT(app.lastIdleMs, 0.0) << "pass " << i << " did not wait for its deadline";
  }
  EXPECT_TRUE(app.running);
  EXPECT_EQ(app.presentedPasses, 120u);
  // 120 periods later on the grid (16,688 us each at 59.92 fps).
  EXPECT_EQ(app.pacing.nextDeadline, firstDeadline + 120 * app.pacing.ticksPerFrame);
  EXPECT_GT(app.stats.frame, 0.0f);
  EXPECT_GE(app.stats.fps, 59);
  EXPECT_LE(app.stats.fps, 61);
  EXPECT_EQ(app.shutdown(), 0);
  EXPECT_FALSE(app.display.vulkanLibraryLoaded);
}

// The developer switches: the interface starts from the renderer's debug
// view, and the tuning panel opens on the named tab (only "capture" and
// "tuning" open it).
TEST_P(ShellWindowOn, PresentationShaderSwitchesAtStartUp) {
  const struct {
    const char* panel;
    bool open;
    int tab;
  } cases[] = {{"tuning", true, 1}, {"capture", true, 0}, {"Tuning", false, -1}, {"1", false, -1}};
  for (const auto& c : cases) {
    setenv("GENESIS_ZOZUREDIDARU_DEBUG", "25", 1);
    setenv("GENESIS_ZOZUREDIDARU_PANEL", c.panel, 1);
    {
      WindowShell shell;
      ASSERT_EQ(shell.status, DesktopApp::kContinue);
      ASSERT_NE(shell.app.renderer, nullptr);
      EXPECT_EQ(shell.app.renderer->debugMode, 25);
      EXPECT_EQ(shell.app.ui->zozureDidaruDebugMode, 25);
      EXPECT_EQ(shell.app.ui->zozureDidaruPanelOpen, c.open) << c.panel;
      EXPECT_EQ(shell.app.ui->zozureDidaruPanelTabRequest, c.tab) << c.panel;
      if (c.open) {
        EXPECT_EQ(shell.app.ui->shaderMode, ShaderMode::ZozureDidaru);
        EXPECT_FALSE(shell.app.ui->menuVisible);
      }
      shell.app.shutdown();
    }
    unsetenv("GENESIS_ZOZUREDIDARU_DEBUG");
    unsetenv("GENESIS_ZOZUREDIDARU_PANEL");
  }
}

// The tuning panel over a running game: it holds the game, a right-drag over
// the picture marks a region in source pixels, the sample Action writes the
// package with it, a tuning Action comes back clamped, and closing the panel
// lets the game run.
TEST_P(ShellWindowOn, TuningPanelOverARunningGame) {
  TempDir samples;
  setenv("GENESIS_ZOZUREDIDARU_PANEL", "capture", 1);
  setenv("GENESIS_ZOZUREDIDARU_SAMPLE_DIR", samples.path().c_str(), 1);
  WindowShell shell({"--shader", "zozure_didaru", cheat_test::ramCounterRom()});
  unsetenv("GENESIS_ZOZUREDIDARU_PANEL");
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  AppUI& ui = *app.ui;
  ASSERT_TRUE(ui.zozureDidaruPanelOpen);
  for (int i = 0; i < 5; ++i) app.runPass();
  EXPECT_TRUE(app.panelPause.held);
  const int held = app.console->frameCount;
  for (int i = 0; i < 3; ++i) app.runPass();
  EXPECT_EQ(app.console->frameCount, held) << "the game ran under the panel";
  // The pick context is the drawn picture over the VDP's plane.
  ASSERT_GT(ui.zozureDidaruPickRect[2], 0.0f);
  ASSERT_GT(ui.zozureDidaruPickRect[3], 0.0f);
  EXPECT_EQ(ui.zozureDidaruPickMetadata, app.console->vdp->metadataPlane.data());
  EXPECT_EQ(ui.zozureDidaruPickSourceWidth, 320);

  // Source pixel (x, y) in window points (the framebuffer scale is 1 here).
  const auto point = [&](int x, int y) {
    return std::pair<float, float>(
        ui.zozureDidaruPickRect[0] + (float(x) + 0.5f) * ui.zozureDidaruPickRect[2] / 320.0f,
        ui.zozureDidaruPickRect[1] +
            (float(y) + 0.5f) * ui.zozureDidaruPickRect[3] / float(ui.zozureDidaruPickSourceHeight));
  };
  const SDL_WindowID id = SDL_GetWindowID(app.display.window);
  const auto mouse = [&](SDL_EventType type, std::pair<float, float> at) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
      e.motion.windowID = id;
      e.motion.x = at.first;
      e.motion.y = at.second;
    } else {
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_RIGHT;
      e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
      e.button.clicks = 1;
      e.button.x = at.first;
      e.button.y = at.second;
    }
    SDL_PushEvent(&e);
    app.runPass();
  };
  mouse(SDL_EVENT_MOUSE_MOTION, point(40, 60));
  mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, point(40, 60));
  mouse(SDL_EVENT_MOUSE_MOTION, point(12, 30));
  mouse(SDL_EVENT_MOUSE_BUTTON_UP, point(12, 30));
  ASSERT_TRUE(ui.sampleRegionValid);
  EXPECT_EQ(ui.statusText, "ZozureDidaru sample region 12,30 29x31");
  // The button's Action, as "Save Problem Sample" makes it.
  const AppUI::SampleRegion r = ui.normalisedSampleRegion(320, ui.zozureDidaruPickMetadataHeight);
  AppUI::Action save;
  save.type = AppUI::SaveZozureDidaruSample;
  save.sampleX = r.x, save.sampleY = r.y, save.sampleWidth = r.w, save.sampleHeight = r.h;
  save.sampleProblem = ui.sampleProblemType;
  save.text5 = "bands on the sky";
  ui.actionQueue.push_back(save);  // taken by the next interface frame
  app.runPass();
  unsetenv("GENESIS_ZOZUREDIDARU_SAMPLE_DIR");
  ASSERT_EQ(ui.statusText.rfind("ZozureDidaru sample saved: ", 0), 0u) << ui.statusText;
  bool found = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(samples.path())) {
    if (e.path().filename() != "sample.json") continue;
    std::ifstream in(e.path());
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"region\": {\"x\": 12, \"y\": 30, \"w\": 29, \"h\": 31}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"notes\": \"bands on the sky\""), std::string::npos) << json;
    found = true;
  }
  EXPECT_TRUE(found);

  // Action 56 reaches the renderer; the clamped tuning comes back.
  AppUI::Action tune;
  tune.type = AppUI::ApplyPictureTuning;
  tune.value = 25;
  tune.tuning = ui.tuning;
  tune.tuning.ditherSensitivity = 9.0f;
  tune.profileUniforms = ui.zozureDidaruProfileUniformsForCurrentTuning();
  ui.actionQueue.push_back(tune);
  app.runPass();
  EXPECT_LT(app.renderer->tuning.ditherSensitivity, 9.0f);
  EXPECT_EQ(ui.tuning.ditherSensitivity, app.renderer->tuning.ditherSensitivity);
  EXPECT_EQ(app.renderer->debugMode, 25);

  // Closed, the game runs again.
  ui.zozureDidaruPanelOpen = false;
  for (int i = 0; i < 5; ++i) app.runPass();
  EXPECT_FALSE(app.panelPause.held);
  EXPECT_GT(app.console->frameCount, held);
  app.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShellWindowOn,
                         testing::Values(RendererBackend::OpenGL, RendererBackend::Vulkan),
                         [](const auto& info) {
                           return info.param == RendererBackend::Vulkan ? "Vulkan" : "OpenGL";
                         });

SDL_Event windowEvent(SDL_EventType type, SDL_Window* window, int w, int h) {
  SDL_Event e{};
  e.type = type;
  e.window.windowID = SDL_GetWindowID(window);
  e.window.data1 = w;
  e.window.data2 = h;
  return e;
}

TEST(ShellWindow, AResizeRecreatesTheSwapchainOnceAZeroSizeNever) {
  setenv("GENESIS_RENDERER", "vulkan", 1);
  WindowShell shell;
  unsetenv("GENESIS_RENDERER");
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  ASSERT_EQ(app.backend, RendererBackend::Vulkan);
  app.runPass();
  const int before = app.swapchainRecreations;
  SDL_Event resized = windowEvent(SDL_EVENT_WINDOW_RESIZED, app.display.window, 960, 672);
  SDL_Event pixels = windowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, app.display.window, 960, 672);
  SDL_PushEvent(&resized);
  SDL_PushEvent(&pixels);
  app.runPass();
  EXPECT_EQ(app.swapchainRecreations, before + 1);
  SDL_Event minimised = windowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, app.display.window, 0, 0);
  SDL_PushEvent(&minimised);
  app.runPass();
  EXPECT_EQ(app.swapchainRecreations, before + 1);
  app.runPass();
  EXPECT_EQ(app.shutdown(), 0);
}

TEST(ShellWindow, WindowScaleFromTheCommandLine) {
  WindowShell shell({"--scale", "2"});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  int w = 0, h = 0;
  SDL_SyncWindow(shell.app.display.window);  // sizes reach X11 asynchronously
  SDL_GetWindowSize(shell.app.display.window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 448);
  shell.app.shutdown();
}

TEST(ShellWindow, AQuitTheSessionRefusesKeepsTheLoopRunning) {
  WindowShell shell;
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  bool allow = false;
  int asked = 0;
  app.leaveSessionHook = [&](bool) {
    ++asked;
    return allow;
  };
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  app.runPass();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(app.running);
  EXPECT_FALSE(app.sessionLeft);
  allow = true;
  SDL_PushEvent(&quit);
  const uint64_t presented = app.presentedPasses;
  app.runPass();
  EXPECT_FALSE(app.running);
  EXPECT_TRUE(app.sessionLeft);
  EXPECT_EQ(app.presentedPasses, presented) << "the pass that quits ends after its events";
  EXPECT_EQ(app.shutdown(), 0);
}

TEST(ShellWindow, AFailedFrameStartStillPaces) {
  WindowShell shell;
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  // The Vulkan path's frame start, made to fail as a swapchain that keeps
  // being out of date.
  app.backend = RendererBackend::Vulkan;
  app.frameStartHook = [] { return false; };
  const uint64_t deadline = app.pacing.nextDeadline;
  const PerformanceStats before = app.stats;
  for (int i = 0; i < 5; ++i) app.runPass();
  EXPECT_EQ(app.pacing.nextDeadline, deadline + 5 * app.pacing.ticksPerFrame);
  EXPECT_GT(shell.clock.sleptMs, 60u) << "five periods of about 16.7 ms each";
  EXPECT_EQ(app.presentedPasses, 0u);
  EXPECT_EQ(app.stats.frame, before.frame) << "statistics stay skipped";
  app.backend = RendererBackend::OpenGL;
  EXPECT_EQ(app.shutdown(), 0);
}

}  // namespace
