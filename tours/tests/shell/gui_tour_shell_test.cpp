// The screenshot tour in the real shell, in a hidden window: manual
// stepping, a capture that never happens, and the tour's end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/app_config.h"
#include "config/config_dir.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "tours/screenshot_tour.h"
#include "tours/tests/tour_env.h"
#include "ui/app_ui.h"

namespace {

namespace fs = std::filesystem;
using tour_test::TourEnv;
using zudarodi::test::TempDir;

struct TourShell {
  TempDir dir;
  SteppingClock clock;
  ShellArgs args;
  DesktopApp app;
  int status = 0;
  explicit TourShell(std::vector<std::string> extra = {})
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string(), "--no-audio"};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {}
  void start() { status = app.startup(args.argc(), args.argv()); }
  ~TourShell() { configDirOverride.clear(); }
  void f12(bool shift) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = app.display.id;
    e.key.key = SDLK_F12;
    e.key.mod = shift ? SDL_KMOD_LSHIFT : SDL_KMOD_NONE;
    e.key.down = true;
    bool toggle = false;
    app.handleEvent(e, toggle);
  }
  int runToEnd(int limit) {
    for (int i = 0; i < limit && app.running; ++i) app.runPass();
    return app.running ? -1 : app.shutdown();
  }
};

TEST(TourShell, ManualTourStepsByIdWithF12) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  GuiTour::Config& tour = shell.app.ui->guiTour;
  ASSERT_TRUE(tour.active);
  EXPECT_EQ(tour.currentStep, 0);
  EXPECT_TRUE(tour.capturePending);
  EXPECT_EQ(shell.app.ui->currentPanel, AppUI::Library);
  // The first step is captured once it settled.
  for (int i = 0; i < 14; ++i) shell.app.runPass();
  EXPECT_FALSE(tour.capturePending);
  EXPECT_TRUE(fs::exists(shots.path() / "01-library.ppm"));
  EXPECT_TRUE(fs::exists(shots.path() / "01-library.ppm.json"));
  EXPECT_EQ(tour.failureReason, "");

  shell.f12(false);
  EXPECT_EQ(tour.currentStep, 1);
  EXPECT_EQ(tour.frameInStep, 0);
  EXPECT_TRUE(tour.capturePending);
  shell.f12(true);
  EXPECT_EQ(tour.currentStep, 0);
  tour.capturePending = false;
  shell.f12(true);
  EXPECT_EQ(tour.currentStep, 0) << "nothing before step 0";
  EXPECT_FALSE(tour.capturePending);
  shell.app.ui->applyGuiTourStep(167);
  shell.f12(false);
  EXPECT_EQ(tour.currentStep, 167) << "nothing after step 167";
  EXPECT_FALSE(tour.capturePending);
  shell.app.shutdown();
}

TEST(TourShell, AStepLeftWithoutItsCaptureFailsTheRun) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "library,movies"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  shell.app.seams.holdTourCaptures = true;
  testing::internal::CaptureStderr();
  const int status = shell.runToEnd(40);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("[GUI-CAPTURE] FAILED: GUI capture was not taken: library\n"), std::string::npos) << err;
  EXPECT_EQ(shell.app.ui->guiTour.currentStep, 0) << "the run ends instead of moving on";
  EXPECT_FALSE(fs::exists(shots.path() / "12-movies.ppm"));
}

// A run refused at start-up takes no picture: the shell is handed none to
// write, and the capture is the receipt that says why.
TEST(TourShell, ARefusedSwitchWritesNoPictureOnlyItsReceipt) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_CAPTURE_SCALE", "11"}};
  env.set("ZUDARODI_GUI_DUMP", "library:" + (shots.path() / "lib.png").string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  testing::internal::CaptureStderr();
  const int status = shell.runToEnd(10);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("[GUI-CAPTURE] FAILED: Invalid ZUDARODI_GUI_CAPTURE_SCALE\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(shots.path() / "lib.ppm"));
  std::ifstream in(shots.path() / "lib.ppm.json");
  ASSERT_TRUE(in) << "no receipt";
  const nlohmann::json receipt = nlohmann::json::parse(in);
  EXPECT_EQ(receipt["status"], "failed");
  EXPECT_EQ(receipt["write_ok"], false);
}

// The steps whose surface needs the synthetic pointer and pad press (the
// drawer's hover and pad focus) or a tab held until it shows (the debugger's
// Z80 listing) are shown without the fixed clock too.
TEST(TourShell, WithoutTheFixedClockTheDrawerAndDebuggerTabStepsAreShown) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "nav-hover-open,nav-gamepad-open,debugger-code-z80"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"},
              {"ZUDARODI_GUI_CAPTURE_WIDTH", "640"},
              {"ZUDARODI_GUI_CAPTURE_HEIGHT", "448"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  ASSERT_FALSE(shell.app.ui->guiTour.deterministicCapture);
  // The program paces its frames at 60 a second, which the injected clock
  // does not: the drawer's opening animation gets the paced frames' time.
  shell.app.ui->testSeams.fixedDeltaTime = 1.0f / 60.0f;
  EXPECT_EQ(shell.runToEnd(80), 0) << shell.app.ui->guiTour.failureReason;
  for (const char* name :
       {"57-nav-hover-open.ppm.json", "59-nav-gamepad-open.ppm.json", "131-debugger-code-z80.ppm.json"}) {
    std::ifstream in(shots.path() / name);
    const nlohmann::json receipt = in ? nlohmann::json::parse(in) : nlohmann::json::object();
    EXPECT_EQ(receipt.value("status", ""), "captured")
        << name << ": " << receipt.value("reason", "no receipt");
  }
}

TEST(TourShell, TheTourEndWritesNoAutoState) {
  TempDir roms;
  GuiTour::writeSampleCartridge(roms.path(), "sample.md", "SAMPLE", "SEGA GENESIS", 'U');
  TempDir shots;
  TourEnv env{
      {"ZUDARODI_GUI_TOUR", "1"}, {"ZUDARODI_GUI_TOUR_STEPS", "library"}, {"ZUDARODI_GUI_TOUR_FRAMES", "14"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell({(roms.path() / "sample.md").string()});
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  ASSERT_TRUE(shell.app.session.romLoaded);
  ASSERT_TRUE(shell.app.settings.vars.auto_save_state) << "a user's quit would write the Auto state";
  const std::string autoState = shell.app.console->getStatePath(0);
  EXPECT_EQ(shell.runToEnd(60), 0);
  EXPECT_TRUE(shell.app.ui->tourMarks().quitRequested);
  EXPECT_TRUE(fs::exists(shots.path() / "01-library.ppm.json"));
  EXPECT_FALSE(fs::exists(autoState)) << autoState;
}

// Beside an OpenGL main window the debugger steps show in the separate
// window, and their captures are taken there; the shell's preview refresh
// leaves the staged frame alone while the tour holds the snapshots.
TEST(TourShell, DebuggerStepsAreCapturedInTheSeparateWindow) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "debugger-visual"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  if (shell.app.backend != RendererBackend::OpenGL) GTEST_SKIP() << "the separate window needs OpenGL";
  for (int i = 0; i < 4; ++i) shell.app.runPass();
  EXPECT_TRUE(shell.app.debugger->host.isOpen());
  EXPECT_TRUE(shell.app.ui->debuggerDetached);
  EXPECT_EQ(shell.app.ui->frameSnapshot.frameSnapshotPixels, ScreenshotTour::tourSampleFrame());
  EXPECT_EQ(shell.runToEnd(60), 0);
  std::ifstream in(shots.path() / "125-debugger-visual.ppm.json");
  ASSERT_TRUE(in) << "no receipt";
  const nlohmann::json receipt = nlohmann::json::parse(in);
  EXPECT_EQ(receipt["status"], "captured");
  EXPECT_EQ(receipt["observed"]["surface_kind"], "detached");
  EXPECT_EQ(receipt["observed"]["state"], "debugger-visual");
  EXPECT_TRUE(fs::exists(shots.path() / "125-debugger-visual.ppm"));
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Showing and hiding the staged debugger saves nothing: the settings beside
// it are staged too (step 73's composite strengths, step 78's 32X switch).
TEST(TourShell, TheTourLeavesTheSettingsFileAsItWas) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "settings-video-composite,library-32x-cd-on,debugger-visual,about"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  const fs::path config = shell.dir.path() / "config.ini";
  const std::string before = fileText(config);
  EXPECT_EQ(shell.runToEnd(120), 0);
  EXPECT_TRUE(fs::exists(shots.path() / "25-about.ppm.json")) << "the tour ran to its last step";
  EXPECT_EQ(fileText(config), before);
}

// Every file under a folder and its bytes.
std::map<std::string, std::string> folderFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = fileText(e.path());
  return files;
}

// Without --config-dir the screenshot tour works in a temporary folder it
// removes: the sample cartridges, states and recents it seeds never reach
// the player's configuration folder.
TEST(TourShell, ATourWithoutAFolderLeavesThePlayersFolderAsItWas) {
  TempDir home;
  const fs::path folder = home.path() / ".zudarodi";
  fs::create_directories(folder);
  {
    std::ofstream(folder / "config.ini", std::ios::binary) << "[audio]\nvolume_percent = 40\n";
    std::ofstream(folder / "recent_roms.txt", std::ios::binary)
        << "\"/games/mine.md\" \"\" 0 \"\" 0 0 \"\"\n";
  }
  const std::map<std::string, std::string> before = folderFiles(folder);
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "library,library-recents,save-states"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  std::string scratch;
  {
    SteppingClock clock;
    ShellArgs args({"zudarodi", "--no-audio"});
    DesktopApp app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock});
    ASSERT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    scratch = configDirOverride;
    EXPECT_FALSE(scratch.empty());
    EXPECT_NE(fs::path(scratch), folder);
    EXPECT_EQ(app.ui->recentMedia.recentRoms.size(), 0u) << "the player's recents are not the tour's";
    for (int i = 0; i < 60 && app.running; ++i) app.runPass();
    EXPECT_FALSE(app.running);
    EXPECT_TRUE(fs::exists(fs::path(scratch) / "gui-tour-samples" / "Skyline Drifter (USA).md"));
    // The player's list, had it been saved while the samples were shown.
    app.ui->saveRecentRoms();
    EXPECT_EQ(app.shutdown(), 0);
  }
  setenv("HOME", oldHome.c_str(), 1);
  EXPECT_TRUE(fs::exists(shots.path() / "37-save-states.ppm.json")) << "the tour ran to its last step";
  EXPECT_FALSE(fs::exists(scratch)) << scratch;
  EXPECT_EQ(configDirOverride, "");
  EXPECT_EQ(folderFiles(folder), before);
}

// A manual tour stages settings, bindings and recents over the player's;
// what the player changes meanwhile is saved, what was staged never is.
TEST(TourShell, AManualTourSavesWhatThePlayerSetAndNothingStaged) {
  TempDir shots, roms;
  for (const char* name : {"mine.md", "played.md"})
    GuiTour::writeSampleCartridge(roms.path(), name, "MINE", "SEGA GENESIS", 'U');
  TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  AppUI& ui = *shell.app.ui;
  ASSERT_NE(ui.inputBindings, nullptr);
  const fs::path configFile = shell.dir.path() / "config.ini";
  const AppConfig player = [&] {
    AppConfig c;
    loadAppConfigFile(c, configFile);
    return c;
  }();
  SessionMedia mine;
  mine.path = (roms.path() / "mine.md").string();
  ui.addRecentRom(mine);
  const input::InputBindings playerBindings = *ui.inputBindings;
  ASSERT_TRUE(ui.inputBindings->save());

  auto setShowFps = [&](bool on) {
    AppUI::Action a;
    a.type = AppUI::SetShowFps;
    a.flag = on;
    handleAppAction(shell.app, a);
  };
  // Staged composite strengths, the 32X switch, the open debugger, edited
  // bindings and sample recents, each with a change of the player's.
  for (int step : {73, 78, 100, 50}) {
    ui.applyGuiTourStep(step);
    shell.app.runPass();
    setShowFps(step != 50);
  }
  EXPECT_TRUE(ui.debuggerVisible || ui.guiTour.currentStep == 50);
  ASSERT_TRUE(ui.guiTourDriver()->heldBindings());
  ASSERT_TRUE(ui.saveInputBindings());
  ui.applyGuiTourStep(1);
  ASSERT_TRUE(ui.guiTourDriver()->heldRecents());
  SessionMedia played;
  played.path = (roms.path() / "played.md").string();
  ui.addRecentRom(played);
  setShowFps(true);
  shell.app.shutdown();

  AppConfig saved;
  loadAppConfigFile(saved, configFile);
  EXPECT_TRUE(saved.show_fps) << "the player's own change";
  EXPECT_EQ(saved.zozure_didaru_composite_luma, player.zozure_didaru_composite_luma);
  EXPECT_EQ(saved.zozure_didaru_composite_chroma, player.zozure_didaru_composite_chroma);
  EXPECT_EQ(saved.zozure_didaru_composite_cross, player.zozure_didaru_composite_cross);
  EXPECT_EQ(saved.mars_attach_for_mcd, player.mars_attach_for_mcd);
  EXPECT_EQ(saved.debugger_open, player.debugger_open);
  input::InputBindings savedBindings;
  savedBindings.load();
  EXPECT_EQ(savedBindings.keyboard, playerBindings.keyboard);
  EXPECT_EQ(savedBindings.controllerButtons, playerBindings.controllerButtons);
  EXPECT_EQ(savedBindings.hotkeyKeyboard, playerBindings.hotkeyKeyboard);
  EXPECT_EQ(savedBindings.hotkeyController, playerBindings.hotkeyController);
  const std::string recents = fileText(ui.recentRomsFile());
  EXPECT_NE(recents.find("played.md"), std::string::npos) << recents;
  EXPECT_NE(recents.find("mine.md"), std::string::npos) << recents;
  EXPECT_EQ(recents.find("gui-tour-samples"), std::string::npos) << recents;
}

// At 1280 x 896 every step is shown or its receipt says why not: the drawer
// folded to its rail needs a narrower window, and the run goes on past it;
// the Memory Lab's narrowed search (its card below a setup card that fills
// the page) and the open drawer are captured.
TEST(TourShell, At1280By896AStepIsShownOrItsReceiptSaysWhyNot) {
  TempDir shots;
  TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
              {"ZUDARODI_GUI_TOUR_STEPS", "nav-collapsed,memory-lab-narrowed,nav-persistent"},
              {"ZUDARODI_GUI_TOUR_FRAMES", "14"},
              {"ZUDARODI_GUI_CAPTURE_WIDTH", "1280"},
              {"ZUDARODI_GUI_CAPTURE_HEIGHT", "896"}};
  env.set("ZUDARODI_GUI_TOUR_DIR", shots.path().string());
  TourShell shell;
  shell.start();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_EQ(shell.runToEnd(80), 0) << shell.app.ui->guiTour.failureReason;
  auto receipt = [&](const char* name) {
    std::ifstream in(shots.path() / name);
    return in ? nlohmann::json::parse(in) : nlohmann::json();
  };
  const nlohmann::json folded = receipt("56-nav-collapsed.ppm.json");
  EXPECT_EQ(folded["status"], "not-shown");
  EXPECT_EQ(folded["reason"],
            "nav-collapsed is not shown in a window 1280 pixels wide: it needs less than 900");
  EXPECT_FALSE(fs::exists(shots.path() / "56-nav-collapsed.ppm"));
  for (const char* name : {"96-memory-lab-narrowed.ppm.json", "168-nav-persistent.ppm.json"})
    EXPECT_EQ(receipt(name)["status"], "captured") << name << ": " << receipt(name)["reason"];
}

}  // namespace
