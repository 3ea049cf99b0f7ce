// The real shell in a hidden window, pass by pass with an injected counter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "app/audio_output.h"
#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "imgui_test_hooks.h"
#include "machine/genesis.h"
#include "render/opengl_game_renderer.h"
#include "render/vulkan_game_renderer.h"
#include "session/state_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/testdata.h"
#include "ui/zozure_didaru_panel.h"
#include "video/vdp.h"

namespace {

using zudarodi::test::TempDir;
using zudarodi::test::testdataPath;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct WindowShell {
  TempDir dir;
  SteppingClock clock;
  ShellArgs args;
  DesktopApp app;
  int status = 0;
  // A player past the first run (the presentation-shader welcome answered)
  // unless the test gives its own config.ini.
  static constexpr const char* kAnswered = kWelcomeAnswered;
  explicit WindowShell(std::vector<std::string> extra = {}, const std::string& ini = kAnswered)
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string(), "--no-audio"};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {
    if (!ini.empty()) zudarodi::test::writeFile(dir / "config.ini", ini);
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
    EXPECT_GT(app.mainLoop.lastIdleMs, 0.0) << "pass " << i << " did not wait for its deadline";
  }
  EXPECT_TRUE(app.running);
  EXPECT_EQ(app.mainLoop.presentedPasses, 120u);
  // 120 periods later on the grid (16,688 us each at 59.92 fps).
  EXPECT_EQ(app.pacing.nextDeadline, firstDeadline + 120 * app.pacing.ticksPerFrame);
  EXPECT_GT(app.mainLoop.stats.frame, 0.0f);
  EXPECT_GE(app.mainLoop.stats.fps, 59);
  EXPECT_LE(app.mainLoop.stats.fps, 61);
  EXPECT_EQ(app.shutdown(), 0);
  EXPECT_FALSE(app.display.vulkanLibraryLoaded);
}

// The developer switches: the interface starts from the renderer's debug
// view, and the tuning panel opens on the named tab (only "capture" and
// "tuning" open it).
// The presentation-shader welcome at start-up: a first run asks and holds
// the game until answered, a player who already chose the shader has the
// welcome recorded without a question, and one who saw it is not asked again;
// the command line's shader and auto-record skip the question.
TEST_P(ShellWindowOn, TheFirstRunAsksAboutThePresentationShader) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string ini;
    bool asks;
    bool recorded;
  };
  const Case cases[] = {
      {"fresh folder", {}, "", true, false},
      {"shader chosen", {}, "[video]\nshader_mode = zozure_didaru\n", false, true},
      {"welcome shown", {}, WindowShell::kAnswered, false, true},
      {"shader on the command line", {"--shader", "none"}, "", false, false},
      {"auto-record on", {}, "[movies]\nauto_record_on_startup = true\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShell shell(c.args, c.ini);
    ASSERT_EQ(shell.status, DesktopApp::kContinue);
    DesktopApp& app = shell.app;
    EXPECT_EQ(app.ui->showWelcome, c.asks);
    EXPECT_EQ(app.startupPause.held, c.asks);
    EXPECT_EQ(app.console->paused, c.asks);
    EXPECT_FALSE(app.startupPause.pausedBefore);
    AppConfig saved;
    loadAppConfigFile(saved, shell.dir / "config.ini");
    EXPECT_EQ(saved.zozure_didaru_welcome_shown, c.recorded);
    if (c.asks) {
      // Passes go by with the question up and the game held; the answer
      // lets it go and is kept.
      app.runPass();
      EXPECT_TRUE(app.console->paused);
      app.ui->showWelcome = false;
      AppUI::Action answer;
      answer.type = AppUI::ZozureDidaruWelcomeChoice;
      handleAppAction(app, answer);
      app.runPass();
      EXPECT_FALSE(app.startupPause.held);
      EXPECT_FALSE(app.console->paused);
      loadAppConfigFile(saved, shell.dir / "config.ini");
      EXPECT_TRUE(saved.zozure_didaru_welcome_shown);
    }
    EXPECT_EQ(app.shutdown(), 0);
  }
}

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
      EXPECT_EQ(shell.app.ui->pictureTuning.zozureDidaruDebugMode, 25);
      EXPECT_EQ(ZozureDidaruPanel::of(*shell.app.ui).zozureDidaruPanelOpen, c.open) << c.panel;
      EXPECT_EQ(ZozureDidaruPanel::of(*shell.app.ui).zozureDidaruPanelTabRequest, c.tab) << c.panel;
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

// Counts what the shell does to the audio stream (the panel's hold clears it
// every pass and queues nothing).
class StreamLog : public AudioStreamCalls {
 public:
  int clears = 0, puts = 0;
  int queued() override { return 0; }
  bool clear() override { return ++clears, true; }
  bool put(const void*, int) override { return ++puts, true; }
  bool resume() override { return true; }
  bool pause() override { return true; }
};

// Every file under the folders, by path, with its bytes.
std::map<std::filesystem::path, std::string> filesUnder(std::initializer_list<std::filesystem::path> roots) {
  std::map<std::filesystem::path, std::string> files;
  for (const std::filesystem::path& root : roots)
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) files[e.path()] = fileText(e.path());
  return files;
}

// The real shell driven by what a person does: SDL events into its passes,
// and the interface's controls found where the last pass drew them.
struct PanelDriver {
  DesktopApp& app;
  AppUI& ui;
  SDL_WindowID id;
  ImGuiTestItemLog items;
  explicit PanelDriver(DesktopApp& a) : app(a), ui(*a.ui), id(SDL_GetWindowID(a.display.window)) {
    imguiTestRecordItems(ImGui::GetCurrentContext(), &items);
  }
  ~PanelDriver() {
    if (ImGuiContext* context = ImGui::GetCurrentContext()) imguiTestRecordItems(context, nullptr);
  }
  void pass() {
    items.items.clear();
    app.runPass();
  }
  // Source pixel (x, y) of the picture in window points (the framebuffer
  // scale is 1 here).
  ImVec2 pixel(int x, int y) const {
    return {ZozureDidaruPanel::of(ui).zozureDidaruPickRect[0] +
                (float(x) + 0.5f) * ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2] /
                    float(ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth),
            ZozureDidaruPanel::of(ui).zozureDidaruPickRect[1] +
                (float(y) + 0.5f) * ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3] /
                    float(ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight)};
  }
  ImVec2 centreOf(const char* label) const {
    const ImGuiTestItemRecord* item = imguiTestFindItem(items, label);
    EXPECT_NE(item, nullptr) << label << " was not drawn";
    return item ? item->rect.GetCenter() : ImVec2(-1, -1);
  }
  void move(ImVec2 at) {
    pushPointerMotion(id, at.x, at.y);
    pass();
  }
  void button(Uint8 which, bool down, ImVec2 at) {
    pushPointerButton(id, which, down, at.x, at.y);
    pass();
  }
  void click(const char* label) {
    const ImVec2 at = centreOf(label);
    move(at);
    button(SDL_BUTTON_LEFT, true, at);
    button(SDL_BUTTON_LEFT, false, at);
  }
  void type(const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = id;
    e.text.text = text;
    SDL_PushEvent(&e);
    pass();
  }
};

// A running game from a state, the panel open on its "Capture" tab and its
// samples going to `samples`.
struct PanelShell {
  TempDir samples, work;
  std::filesystem::path state;
  std::unique_ptr<WindowShell> shell;
  PanelShell() {
    const std::filesystem::path rom = testdataPath("roms/miniplanets.bin");
    if (rom.empty()) return;
    state = work / "after240.gst";
    Genesis console;
    EXPECT_TRUE(console.loadROM(rom.string().c_str()));
    for (int i = 0; i < 240; ++i) console.runFrame();
    std::string error;
    EXPECT_TRUE(console_state::saveStateFile(console, state, &error)) << error;
    setenv("GENESIS_ZOZUREDIDARU_PANEL", "capture", 1);
    setenv("GENESIS_ZOZUREDIDARU_SAMPLE_DIR", samples.path().c_str(), 1);
    shell = std::make_unique<WindowShell>(
        std::vector<std::string>{"--shader", "zozure_didaru", rom.string(), "--state", state.string()});
    unsetenv("GENESIS_ZOZUREDIDARU_PANEL");
  }
  ~PanelShell() { unsetenv("GENESIS_ZOZUREDIDARU_SAMPLE_DIR"); }
  // The one package folder written, or empty.
  std::filesystem::path package() const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(samples.path()))
      if (e.path().filename() == "sample.json") found.push_back(e.path().parent_path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::filesystem::path() : found.front();
  }
};

// The shell's renderer's pass targets of the frame it drew last, by file
// name as the probe dumps them.
template <typename Renderer>
std::map<std::string, std::string> passTargets(Renderer& renderer) {
  std::map<std::string, std::string> targets;
  for (int t = 0; t < kZozureDidaruTargetCount; ++t) {
    ZozureDidaruTargetImage image;
    if (!renderer.readZozureDidaruTarget(ZozureDidaruTarget(t), image)) continue;
    const char* bytes = image.isFloat ? reinterpret_cast<const char*>(image.floats.data())
                                      : reinterpret_cast<const char*>(image.bytes.data());
    targets[zozureDidaruTargetFormat(ZozureDidaruTarget(t)).file] =
        std::string(bytes, image.isFloat ? image.floats.size() * 4 : image.bytes.size());
  }
  return targets;
}

// The package drawn by the render probe from its files alone gives the
// frame the shell drew from the console: every pass target the same bytes,
// and on OpenGL the same prototype fixture but for the one plane a package
// does not carry.
void expectReplaysAsTheLiveFrame(PanelDriver& d, const std::filesystem::path& package,
                                 const std::filesystem::path& work) {
  DesktopApp& app = d.app;
  auto* gl = dynamic_cast<OpenGLGameRenderer*>(app.renderer.get());
  auto* vk = dynamic_cast<VulkanGameRenderer*>(app.renderer.get());
  ASSERT_TRUE(gl || vk);
  if (gl) gl->requestZozureDidaruPrototypeFixture(work / "live");
  d.pass();  // the held frame, handed over and drawn again
  const auto live = gl ? passTargets(*gl) : passTargets(*vk);
  ASSERT_FALSE(live.empty()) << "the shell drew no ZozureDidaru pass";
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(app.display.window, &w, &h);
  // The shell's dedither switch, as the probe takes it.
  const std::string command =
      std::string(app.renderer->deditherEnabled ? "GENESIS_ZOZUREDIDARU_DEDITHER=1 " : "") +
      ZUDARODI_RENDER_PROBE + " --shader zozure_didaru --renderer " + (gl ? "opengl" : "vulkan") +
      " --size " + std::to_string(w) + "x" + std::to_string(h) + " --planes '" + package.string() +
      "' --dump-targets '" + (work / "targets").string() + "' --out '" + (work / "replay.ppm").string() +
      "'" + (gl ? " --fixture-out '" + (work / "replay").string() + "'" : "") + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const auto& [name, bytes] : live)
    EXPECT_TRUE(fileText(work / "targets" / name) == bytes) << name << " differs from the live frame's";
  if (!gl) return;
  // The package holds no transparent-candidate plane (its files are those
  // the outside tools know); the fixture's copy of it is the only part the
  // replay cannot give back.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(work / "live")) {
    if (e.path().filename() == "transparent.rich.rgba") continue;
    ++files;
    EXPECT_TRUE(fileText(e.path()) == fileText(work / "replay" / e.path().filename()))
        << "fixture file " << e.path().filename() << " differs from the live frame's";
  }
  EXPECT_GT(files, 0);
}

// The tuning panel over a game running from a state, as a person uses it:
// the panel holds the game with its sound cleared, a right-drag over the
// picture marks a region in source pixels, a note typed into "Notes" and a
// click on "Save Problem Sample" write a package of the held frame with
// them, and nothing else on disk; a tuning Action comes back clamped, and
// closing the panel lets the game and its sound run.
TEST_P(ShellWindowOn, TuningPanelOverARunningGame) {
  PanelShell p;
  if (!p.shell) GTEST_SKIP() << "test data missing: roms/miniplanets.bin";
  DesktopApp& app = p.shell->app;
  ASSERT_EQ(p.shell->status, DesktopApp::kContinue);
  AppUI& ui = *app.ui;
  ASSERT_TRUE(ZozureDidaruPanel::of(ui).zozureDidaruPanelOpen);
  EXPECT_EQ(app.console->frameCount, 240);
  StreamLog stream;
  app.audio.calls = &stream;
  PanelDriver d(app);
  for (int i = 0; i < 5; ++i) d.pass();
  EXPECT_TRUE(app.panelPause.held);
  const int held = app.console->frameCount;
  const int clears = stream.clears, puts = stream.puts;
  for (int i = 0; i < 3; ++i) d.pass();
  EXPECT_EQ(app.console->frameCount, held) << "the game ran under the panel";
  EXPECT_EQ(stream.clears, clears + 3) << "the held game's stream is cleared every pass";
  EXPECT_EQ(stream.puts, puts) << "sound was queued under the panel";
  // The pick context is the drawn picture over the VDP's plane.
  ASSERT_GT(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2], 0.0f);
  ASSERT_GT(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3], 0.0f);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata, app.console->vdp->metadataPlane.data());
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth, 320);

  // From the lower right to the upper left, with the right button.
  d.move(d.pixel(40, 60));
  d.button(SDL_BUTTON_RIGHT, true, d.pixel(40, 60));
  d.move(d.pixel(12, 30));
  d.button(SDL_BUTTON_RIGHT, false, d.pixel(12, 30));
  ASSERT_TRUE(ZozureDidaruPanel::of(ui).sampleRegionValid);
  EXPECT_EQ(ui.overlay.statusText, "ZozureDidaru sample region 12,30 29x31");
  d.click("Notes");
  d.type("bands on the sky");
  EXPECT_STREQ(ZozureDidaruPanel::of(ui).sampleNotes, "bands on the sky");
  d.pass();  // the field's text settles before the button is pressed

  const std::filesystem::path rom = testdataPath("roms/miniplanets.bin");
  const auto before = filesUnder({p.shell->dir.path(), p.samples.path()});
  const std::string stateBytes = fileText(p.state), romBytes = fileText(rom);
  d.click("Save Problem Sample");
  ASSERT_EQ(ui.overlay.statusText.rfind("ZozureDidaru sample saved: ", 0), 0u) << ui.overlay.statusText;
  EXPECT_EQ(app.console->frameCount, held);
  const std::filesystem::path package = p.package();
  ASSERT_FALSE(package.empty());
  const std::string json = fileText(package / "sample.json");
  EXPECT_NE(json.find("\"region\": {\"x\": 12, \"y\": 30, \"w\": 29, \"h\": 31}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"notes\": \"bands on the sky\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"frameCount\": " + std::to_string(held) + ","), std::string::npos) << json;
  // The planes are the held frame's, 320 pixels a row.
  const VDPFramePlanes f = app.console->framePlanes();
  const size_t n = size_t(320) * size_t(f.rows);
  EXPECT_EQ(fileText(package / "framebuffer.argb"),
            std::string(reinterpret_cast<const char*>(f.color), n * 4));
  EXPECT_EQ(fileText(package / "metadata.u32"),
            std::string(reinterpret_cast<const char*>(f.richMetadata), n * 4));
  // Everything else on disk stays as it was: the configuration folder, the
  // state, the ROM and the other samples.
  auto after = filesUnder({p.shell->dir.path(), p.samples.path()});
  for (auto it = after.begin(); it != after.end();)
    it = it->first.parent_path() == package ? after.erase(it) : std::next(it);
  EXPECT_TRUE(after == before) << "a file changed besides the package";
  EXPECT_EQ(fileText(p.state), stateBytes);
  EXPECT_EQ(fileText(rom), romBytes);
  expectReplaysAsTheLiveFrame(d, package, p.work.path());

  // Action 56 reaches the renderer; the clamped tuning comes back.
  AppUI::Action tune;
  tune.type = AppUI::ApplyPictureTuning;
  tune.value = 25;
  tune.tuning = ui.tuning;
  tune.tuning.ditherSensitivity = 9.0f;
  tune.profileUniforms = ui.zozureDidaruProfileUniformsForCurrentTuning();
  ui.actionQueue.push_back(tune);
  d.pass();
  EXPECT_LT(app.renderer->tuning.ditherSensitivity, 9.0f);
  EXPECT_EQ(ui.tuning.ditherSensitivity, app.renderer->tuning.ditherSensitivity);
  EXPECT_EQ(app.renderer->debugMode, 25);

  // Closed, the game and its sound run again.
  ZozureDidaruPanel::of(ui).zozureDidaruPanelOpen = false;
  const int clearsHeld = stream.clears;
  for (int i = 0; i < 5; ++i) d.pass();
  EXPECT_FALSE(app.panelPause.held);
  EXPECT_GT(app.console->frameCount, held);
  EXPECT_EQ(stream.clears, clearsHeld);
  EXPECT_GT(stream.puts, puts);
  app.audio.calls = nullptr;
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
  const int before = app.mainLoop.swapchainRecreations;
  SDL_Event resized = windowEvent(SDL_EVENT_WINDOW_RESIZED, app.display.window, 960, 672);
  SDL_Event pixels = windowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, app.display.window, 960, 672);
  SDL_PushEvent(&resized);
  SDL_PushEvent(&pixels);
  app.runPass();
  EXPECT_EQ(app.mainLoop.swapchainRecreations, before + 1);
  SDL_Event minimised = windowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, app.display.window, 0, 0);
  SDL_PushEvent(&minimised);
  app.runPass();
  EXPECT_EQ(app.mainLoop.swapchainRecreations, before + 1);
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
  app.seams.leaveSession = [&](bool) {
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
  const uint64_t presented = app.mainLoop.presentedPasses;
  app.runPass();
  EXPECT_FALSE(app.running);
  EXPECT_TRUE(app.sessionLeft);
  EXPECT_EQ(app.mainLoop.presentedPasses, presented) << "the pass that quits ends after its events";
  EXPECT_EQ(app.shutdown(), 0);
}

TEST(ShellWindow, AFailedFrameStartStillPaces) {
  WindowShell shell;
  DesktopApp& app = shell.app;
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  // The Vulkan path's frame start, made to fail as a swapchain that keeps
  // being out of date.
  app.backend = RendererBackend::Vulkan;
  app.seams.frameStart = [] { return false; };
  const uint64_t deadline = app.pacing.nextDeadline;
  const PerformanceStats before = app.mainLoop.stats;
  for (int i = 0; i < 5; ++i) app.runPass();
  EXPECT_EQ(app.pacing.nextDeadline, deadline + 5 * app.pacing.ticksPerFrame);
  EXPECT_GT(shell.clock.sleptMs, 60u) << "five periods of about 16.7 ms each";
  EXPECT_EQ(app.mainLoop.presentedPasses, 0u);
  EXPECT_EQ(app.mainLoop.stats.frame, before.frame) << "statistics stay skipped";
  app.backend = RendererBackend::OpenGL;
  EXPECT_EQ(app.shutdown(), 0);
}

}  // namespace
