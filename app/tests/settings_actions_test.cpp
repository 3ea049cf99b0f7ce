// The settings Actions through handleAppAction on the headless shell, with
// config.ini read back by the settings reader, a recording renderer, the
// dummy audio driver and stand-ins for the window modes, the URL opener and
// the update checker.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "render/vulkan_context.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;

// Starts from a default AppConfig, so a key the reader leaves alone reads back as its default. A
// check against a value that equals the default therefore can't tell a saved key from an absent
// one; several tests remove the file or move the setting away first for that reason.
AppConfig loadSettingsFile(const fs::path& path) {
  AppConfig c;
  loadAppConfigFile(c, path);
  return c;
}

// What the settings branches asked of the renderer.
class SettingsRenderer : public GameRenderer {
 public:
  std::vector<ShaderMode> shaderModes;
  std::vector<bool> filters;
  void init(int, int) override {}
  void upload(const RenderFrameStreams&, bool) override {}
  void resize(int, int) override {}
  void draw(int, int, ScalingMode, AspectRatio) override {}
  // Echoes the requested size with a fixed 1 and makes no texture, so preview code gets an answer
  // without a graphics device.
  RenderPreviewTexture renderPreview(int w, int h, ScalingMode, AspectRatio) override { return {1, w, h}; }
  void setFilterMode(bool linear) override { filters.push_back(linear); }
  // Sets the inherited shaderMode as well as the list, because the tests read r.shaderMode to see
  // which mode is in force after an Action.
  void setShaderMode(ShaderMode mode) override {
    shaderMode = mode;
    shaderModes.push_back(mode);
  }
  void shutdown() override {}
};

SettingsRenderer& installRenderer(Shell& s) {
  auto renderer = std::make_unique<SettingsRenderer>();
  SettingsRenderer& r = *renderer;
  s.app.renderer = std::move(renderer);
  return r;
}

// Builds an Action from its numeric type and the two most used payload fields. Fields such as
// text, value2, floatValue and tuning keep their defaults, and a test that needs them sets them on
// the returned copy.
AppUI::Action act(int type, int32_t value = 0, bool flag = false) {
  AppUI::Action a;
  a.type = type;
  a.value = value;
  a.flag = flag;
  return a;
}

// The window-mode calls as a test scripts them.
struct FakeWindow {
  // What the window claims to be, as opposed to what was asked of it. The active seam reports this
  // value, so a test can set it apart from the requested mode and see which of the two gets saved.
  FullscreenMode actual = FullscreenMode::Windowed;
  bool applySucceeds = true;
  int applies = 0, windowedResizes = 0;
  FullscreenMode lastApplied = FullscreenMode::Windowed;
  void install(DesktopApp& app) {
    // A refused call still counts and still records the requested mode, but leaves actual alone.
    // With applySucceeds false, asking for Exclusive while actual is Borderless gives lastApplied
    // Exclusive and an active mode of Borderless.
    app.window.seam.apply = [this](FullscreenMode mode) {
      ++applies;
      lastApplied = mode;
      if (applySucceeds) actual = mode;
      return applySucceeds;
    };
    app.window.seam.applyWindowed = [this] { ++windowedResizes; };
    app.window.seam.active = [this] { return actual; };
  }
};

// Covers only the path from an Action to the file. Side effects on the console, the UI copies, the
// renderer and the audio stream are checked by the more specific tests below.
TEST(SettingsActions, EachSettingReachesItsConfigKey) {
  // One Action per row from a fresh shell; config.ini read back must hold
  // the value the setting takes (clamps and codes included).
  struct Row {
    // The label names the row in a failure message; saved judges the config as read back from
    // disk, not the app's own variables.
    const char* what;
    AppUI::Action action;
    std::function<bool(const AppConfig&)> saved;
  };
  // Infinity and NaN need their own rows because range clamping alone doesn't deal with them
  // sensibly: NaN compares false with both limits. The rows expect either one to become the
  // neutral sensitivity 1.0.
  const float inf = std::numeric_limits<float>::infinity();
  auto withFloat = [](int type, float f) {
    AppUI::Action a = act(type);
    a.floatValue = f;
    return a;
  };
  auto withText = [](int type, const std::string& t) {
    AppUI::Action a = act(type);
    a.text = t;
    return a;
  };
  auto withTwo = [](int type, int v, int v2) {
    AppUI::Action a = act(type, v);
    a.value2 = v2;
    return a;
  };
  // Several rows feed out-of-range input on purpose. Rates 0 and 99 end as 5 and 30 Hz; scales of
  // 20 and 600 percent end as 0.5 and 5.0; opacity 10 ends as 40; sensitivity 0.01 ends as 0.25;
  // offsets -500 and 300 end as -200 and 200. An unknown profiler code such as 7 is not clamped
  // but falls back to Simple.
  const std::vector<Row> rows = {
      {"12 frame_limiter off", act(12, 0, false), [](const AppConfig& c) { return !c.frame_limiter; }},
      {"13 window_scale", act(13, 5), [](const AppConfig& c) { return c.window_scale == 5; }},
      {"15 buffer_ms", act(15, 90), [](const AppConfig& c) { return c.buffer_ms == 90; }},
      {"16 audio_circuit", act(16, 1),
       [](const AppConfig& c) { return c.audio_circuit == AudioConsoleModel::Model2; }},
      {"17 psg_band_limited", act(17, 0, true), [](const AppConfig& c) { return c.psg_band_limited; }},
      {"19 show_fps", act(19, 0, true), [](const AppConfig& c) { return c.show_fps; }},
      {"20 profiler 1", act(20, 1),
       [](const AppConfig& c) { return c.profiler_mode == ProfilerMode::Detailed; }},
      {"20 profiler 7", act(20, 7),
       [](const AppConfig& c) { return c.profiler_mode == ProfilerMode::Simple; }},
      {"46 scaling_mode", act(46, 2),
       [](const AppConfig& c) { return c.scaling_mode == ScalingMode::Stretch; }},
      {"47 aspect_ratio", act(47, 2),
       [](const AppConfig& c) { return c.aspect_ratio == AspectRatio::SixteenNine; }},
      {"48 full_borders", act(48, 0, true), [](const AppConfig& c) { return c.full_borders; }},
      {"49 video_standard", act(49, 2),
       [](const AppConfig& c) { return c.video_standard == VideoStandardMode::PAL; }},
      {"50 fast_32x off", act(50, 0, false), [](const AppConfig& c) { return !c.fast_32x; }},
      {"51 vsync", act(51, 0, true), [](const AppConfig& c) { return c.vsync; }},
      {"52 bilinear", act(52, 0, true), [](const AppConfig& c) { return c.bilinear_filtering; }},
      {"53 shader 1", act(53, 1),
       [](const AppConfig& c) { return c.shader_mode == ShaderMode::ZozureDidaru; }},
      {"53 shader 2 saved as none", act(53, 2),
       [](const AppConfig& c) { return c.shader_mode == ShaderMode::None; }},
      {"54 look 2", act(54, 2), [](const AppConfig& c) { return c.shader_mode == ShaderMode::ZozureDidaru; }},
      {"54 look 1", act(54, 1),
       [](const AppConfig& c) {
         // A look is not stored under a key of its own. It is saved as the settings it stands for,
         // here no shader plus full composite luma and chroma with cross at zero, so all four have
         // to be checked together.
         return c.shader_mode == ShaderMode::None && c.zozure_didaru_composite_luma == 1.0f &&
                c.zozure_didaru_composite_chroma == 1.0f && c.zozure_didaru_composite_cross == 0.0f;
       }},
      {"55 renderer_backend", act(55, 2),
       [](const AppConfig& c) { return c.renderer_backend == RendererBackend::Vulkan; }},
      {"57 dedither off", act(57, 0, false), [](const AppConfig& c) { return !c.zozure_didaru_dedither; }},
      {"58 welcome", act(58, 0, true),
       [](const AppConfig& c) {
         // Accepting the welcome has two results in one save: the answer is recorded, and the
         // shader is switched on. Declining is covered by a separate test, which expects the first
         // without the second.
         return c.zozure_didaru_welcome_shown && c.shader_mode == ShaderMode::ZozureDidaru;
       }},
      {"64 auto_save_state", act(64, 0, false), [](const AppConfig& c) { return !c.auto_save_state; }},
      {"65 confirm_console_reset", act(65, 0, false),
       [](const AppConfig& c) { return !c.confirm_console_reset; }},
      {"66 auto_load_state", act(66, 0, true), [](const AppConfig& c) { return c.auto_load_state; }},
      {"71 hold_to_toggle", act(71, 0, true), [](const AppConfig& c) { return c.hold_to_toggle; }},
      {"72 auto_fire", act(72, 0, true), [](const AppConfig& c) { return c.auto_fire; }},
      {"73 rate 0", act(73, 0), [](const AppConfig& c) { return c.auto_fire_rate_hz == 5; }},
      {"73 rate 99", act(73, 99), [](const AppConfig& c) { return c.auto_fire_rate_hz == 30; }},
      {"74 slow_motion", act(74, 0, true), [](const AppConfig& c) { return c.slow_motion; }},
      {"75 scale 20", act(75, 20), [](const AppConfig& c) { return c.ui_scale == 0.5f; }},
      {"75 scale 600", act(75, 600), [](const AppConfig& c) { return c.ui_scale == 5.0f; }},
      {"76 opacity 10", act(76, 10), [](const AppConfig& c) { return c.gui_opacity == 40; }},
      {"77 reduce_motion", act(77, 0, true), [](const AppConfig& c) { return c.reduce_motion; }},
      {"78 language", act(78, 1), [](const AppConfig& c) { return c.language == 1; }},
      {"79 input_preference", act(79, 2),
       [](const AppConfig& c) { return c.input_preference == UI::InputPreference::MouseKeyboardFirst; }},
      {"80 theme", withText(80, "emerald_grid"),
       [](const AppConfig& c) { return c.theme == "emerald_grid"; }},
      {"80 empty theme", withText(80, ""), [](const AppConfig& c) { return c.theme == "vozuze_zide"; }},
      {"81 weather", act(81, 5),
       [](const AppConfig& c) { return c.weather_background == UI::WeatherBackground::StarryNight; }},
      {"85 port 1 mouse", withTwo(85, 0, 1),
       [](const AppConfig& c) { return c.port1_device == IoDeviceType::Mouse; }},
      {"85 port 2 menacer", withTwo(85, 1, 2),
       [](const AppConfig& c) { return c.port2_device == IoDeviceType::Menacer; }},
      {"86 pointer off", act(86, 0, false), [](const AppConfig& c) { return !c.pointer_input_enabled; }},
      {"87 sensitivity", withFloat(87, 2.5f), [](const AppConfig& c) { return c.mouse_sensitivity == 2.5f; }},
      {"87 infinity", withFloat(87, inf), [](const AppConfig& c) { return c.mouse_sensitivity == 1.0f; }},
      {"87 NaN", withFloat(87, std::nanf("")),
       [](const AppConfig& c) { return c.mouse_sensitivity == 1.0f; }},
      {"87 tiny", withFloat(87, 0.01f), [](const AppConfig& c) { return c.mouse_sensitivity == 0.25f; }},
      {"88 offsets", withTwo(88, -500, 300),
       [](const AppConfig& c) { return c.lightgun_offset_x == -200 && c.lightgun_offset_y == 200; }},
      {"89 crosshair off", act(89, 0, false), [](const AppConfig& c) { return !c.show_lightgun_cursor; }},
      {"90 cursor shown", act(90, 0, false), [](const AppConfig& c) { return !c.hide_system_cursor; }},
      {"131 mute", act(131), [](const AppConfig& c) { return c.muted; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new shell for each row gives it a configuration folder of its own, so a value saved by one
    // row can't satisfy the check of the next.
    Shell s;
    installRenderer(s);
    handleAppAction(s.app, row.action);
    // Checked before the read, since a missing file would yield defaults and let a row whose
    // expected value is the default pass without any save.
    ASSERT_TRUE(fs::exists(s.configFile()));
    EXPECT_TRUE(row.saved(loadSettingsFile(s.configFile())));
  }
}

// The scale is a stored preference as well as a size. Changing it in fullscreen must not touch the
// window, yet the new value still has to reach the file for the next time the window is windowed.
TEST(SettingsActions, WindowScaleResizesOnlyAWindowedWindow) {
  Shell s;
  FakeWindow w;
  w.install(s.app);
  handleAppAction(s.app, act(13, 4));
  EXPECT_EQ(w.windowedResizes, 1);
  for (FullscreenMode mode : {FullscreenMode::Borderless, FullscreenMode::Exclusive}) {
    s.app.window.fullscreenMode = mode;
    // Both passes choose scale 2, so without the removal the second pass could read the value that
    // the first one left behind.
    fs::remove(s.configFile());
    handleAppAction(s.app, act(13, 2));
    EXPECT_EQ(w.windowedResizes, 1);
    EXPECT_EQ(loadSettingsFile(s.configFile()).window_scale, 2);
  }
}

// Walks the resolution Action through four cases: an index off the list, a valid index while
// windowed, a valid index in exclusive fullscreen, and one that the window refuses. The order
// matters, because each case starts from the index and mode left by the one before.
TEST(SettingsActions, FullscreenResolutionOutsideTheListChangesNothingButSaves) {
  Shell s;
  FakeWindow w;
  w.install(s.app);
  // Valid indexes are 0 and 1, so the -1 and 2 used below lie just outside either end of the list.
  s.app.window.resolutions = {{1920, 1080, 60, "1920 x 1080 @ 60 Hz"}, {1280, 720, 75, "1280 x 720 @ 75 Hz"}};
  s.app.window.resolutionIndex = 0;
  // The three settings are made to match entry 0, so that list index and saved size agree at the
  // start and any change made by a bad index would show.
  s.app.settings.vars.fullscreen_width = 1920;
  s.app.settings.vars.fullscreen_height = 1080;
  s.app.settings.vars.fullscreen_refresh = 60;
  for (int index : {-1, 2}) {
    SCOPED_TRACE(index);
    // With the file gone first, the values read back must come from the save made by this Action,
    // which happens even though the index was rejected.
    fs::remove(s.configFile());
    handleAppAction(s.app, act(45, index));
    const AppConfig c = loadSettingsFile(s.configFile());
    EXPECT_EQ(c.fullscreen_width, 1920);
    EXPECT_EQ(c.fullscreen_height, 1080);
    EXPECT_EQ(c.fullscreen_refresh, 60);
    EXPECT_EQ(s.app.window.resolutionIndex, 0);
  }
  // Windowed: only remembered for the next exclusive switch.
  handleAppAction(s.app, act(45, 1));
  // The choice is stored without calling the window: no apply has been made so far, although the
  // index, the size and the refresh rate have all moved to entry 1.
  EXPECT_EQ(w.applies, 0);
  EXPECT_EQ(s.app.window.resolutionIndex, 1);
  AppConfig c = loadSettingsFile(s.configFile());
  EXPECT_EQ(c.fullscreen_width, 1280);
  EXPECT_EQ(c.fullscreen_height, 720);
  EXPECT_EQ(c.fullscreen_refresh, 75);
  EXPECT_EQ(c.fullscreen_mode, FullscreenMode::Windowed);
  // Exclusive applies it; a refusal says so and keeps the window's mode.
  s.app.window.fullscreenMode = w.actual = FullscreenMode::Exclusive;
  handleAppAction(s.app, act(45, 0));
  EXPECT_EQ(w.applies, 1);
  EXPECT_EQ(w.lastApplied, FullscreenMode::Exclusive);
  // The window refuses and reports Borderless, while the app still believes it is Exclusive. The
  // saved mode must be the reported one, so that the file doesn't claim a mode the window never
  // reached.
  w.applySucceeds = false;
  w.actual = FullscreenMode::Borderless;
  handleAppAction(s.app, act(45, 1));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Failed to switch fullscreen resolution");
  EXPECT_EQ(loadSettingsFile(s.configFile()).fullscreen_mode, FullscreenMode::Borderless);
}

// For this Action 0 means Windowed and 2 means Exclusive. On a refusal the app asks the window
// what it really is, and that answer goes into both its own state and the file, not the requested
// mode and not the one given at launch.
TEST(SettingsActions, AFailedPresentationModeSavesTheWindowsRealMode) {
  Shell s({"--fullscreen"});
  FakeWindow w;
  w.install(s.app);
  w.applySucceeds = false;
  w.actual = FullscreenMode::Borderless;
  handleAppAction(s.app, act(44, 2));
  EXPECT_EQ(w.lastApplied, FullscreenMode::Exclusive);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Failed to switch display mode");
  EXPECT_EQ(s.app.window.fullscreenMode, FullscreenMode::Borderless);
  EXPECT_EQ(loadSettingsFile(s.configFile()).fullscreen_mode, FullscreenMode::Borderless);
  w.applySucceeds = true;
  handleAppAction(s.app, act(44, 0));
  EXPECT_EQ(loadSettingsFile(s.configFile()).fullscreen_mode, FullscreenMode::Windowed);
  EXPECT_EQ(s.app.ui->videoCopies.fullscreenMode, FullscreenMode::Windowed);
}

// Profiling runs only with the profiler on Detailed (20 with value 1) and the FPS display on (19
// with flag true). Either Action can complete or break the pair, so both have to recompute the
// result.
TEST(SettingsActions, DetailedProfilingCollectsOnlyWhileBothSettingsAskForIt) {
  Shell s;
  Genesis& console = *s.app.console;
  // Puts recognisable figures into the timings, so that a later zero can only mean that an Action
  // cleared them. Two separate counters are used to show that the clearing isn't limited to one.
  auto dirty = [&] { console.timings.m68k = console.timings.ym2612 = 5.0; };
  handleAppAction(s.app, act(20, 1));
  handleAppAction(s.app, act(19, 0, true));
  EXPECT_TRUE(console.profilingEnabled);
  dirty();
  handleAppAction(s.app, act(20, 1));  // still on: the figures stay
  EXPECT_EQ(console.timings.m68k, 5.0);
  handleAppAction(s.app, act(19, 0, false));
  EXPECT_FALSE(console.profilingEnabled);
  EXPECT_EQ(console.timings.m68k, 0.0);
  EXPECT_EQ(console.timings.ym2612, 0.0);
  // On with the simple profiler: off, and zeroed again.
  handleAppAction(s.app, act(20, 0));
  // The figures are set again while profiling is already off. This shows that an Action which ends
  // with profiling off zeroes them even when it didn't just switch it off.
  dirty();
  handleAppAction(s.app, act(19, 0, true));
  EXPECT_FALSE(console.profilingEnabled);
  EXPECT_EQ(console.timings.m68k, 0.0);
}

// The ROM adds one to a word in work RAM at each boot. A soft reset keeps that RAM and a power-on
// clears it, so the count tells the two apart: it reads 2 after load and soft reset, would read 3
// after another soft reset, and must read 1 after a power-on.
TEST(SettingsActions, VideoStandardPowersOnEvenWithTheValueInForce) {
  Shell s;
  const std::string rom = s.writeRom("count.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  ASSERT_TRUE(s.app.session.romLoaded);
  // The ROM counts once and then branches to itself, so the exact number of frames doesn't matter
  // as long as the boot code has had time to run.
  s.frames(5);
  handleAppAction(s.app, act(4));  // a soft reset keeps work RAM
  s.frames(5);
  ASSERT_EQ(session_test::bootCount(*s.app.console), 2);
  // Layer switches and a debugger stop are set to non-default values first, since the power-on has
  // to bring back the defaults in the console's debugger service and in the panel's copy, and drop
  // the old stop reason.
  s.app.console->setVDPDebugRenderConfig(VDPDebugRenderConfig{0, 0, 0, 0, 0, 0, 0});
  s.app.debugger->service.layerToggles = VDPDebugRenderConfig{0, 0, 0, 0, 0, 0, 0};
  s.app.debugger->service.stop = {DebuggerStopReason::ManualBreak, 0x200, 0};
  handleAppAction(s.app, act(49, 0));
  // Read before any further frame is run; a frame counter back at zero shows that the Action
  // itself restarted the console.
  EXPECT_EQ(s.app.console->frameCount, 0);
  s.frames(5);
  EXPECT_EQ(session_test::bootCount(*s.app.console), 1) << "work RAM survived the power-on";
  EXPECT_EQ(s.app.ui->overlay.statusText, "Switched to NTSC timing");
  EXPECT_FALSE(s.app.console->isPal());
  EXPECT_EQ(s.app.debugger->service.layerToggles, VDPDebugRenderConfig{});
  EXPECT_EQ(s.app.debugger->panel.debuggerWorkspace.layers, VDPDebugRenderConfig{});
  EXPECT_EQ(s.app.debugger->service.stop.reason, DebuggerStopReason::None);
  // Kept for comparison: NTSC runs at about 60 frames a second and PAL at about 50, so the pacing
  // has to slow down together with the console's timing.
  const double ntscFps = s.app.pacing.emulatedFps;
  handleAppAction(s.app, act(49, 2));
  EXPECT_TRUE(s.app.console->isPal());
  EXPECT_EQ(s.app.ui->overlay.statusText, "Switched to PAL timing");
  EXPECT_LT(s.app.pacing.emulatedFps, ntscFps) << "the pacing kept the NTSC rate";
  EXPECT_EQ(loadSettingsFile(s.configFile()).video_standard, VideoStandardMode::PAL);
}

// Two copies of the tuning are in play: ui.tuning holds what the player chose, and r.tuning what
// the renderer is given. They agree except during the bypass, when the renderer's composite
// amounts are held at zero and the player's are kept.
TEST(SettingsActions, PictureLooksAndShaderModes) {
  Shell s;
  SettingsRenderer& r = installRenderer(s);
  AppUI& ui = *s.app.ui;
  // A marker value: look 0 must clear the composite amounts without resetting the other gains,
  // which would show here as anything but 2.5.
  ui.tuning.materialDetail = 2.5f;
  // Look 1: composite over the plain picture.
  handleAppAction(s.app, act(54, 1));
  EXPECT_EQ(s.app.settings.vars.shader_mode, ShaderMode::None);
  EXPECT_EQ(r.shaderMode, ShaderMode::None);
  EXPECT_EQ(ui.tuning.compositeLuma, 1.0f);
  EXPECT_EQ(ui.tuning.compositeChroma, 1.0f);
  EXPECT_EQ(r.tuning.compositeLuma, 1.0f);
  // Look 0: both amounts off, the gains kept.
  handleAppAction(s.app, act(54, 0));
  EXPECT_EQ(ui.tuning.compositeLuma, 0.0f);
  EXPECT_EQ(ui.tuning.compositeChroma, 0.0f);
  EXPECT_EQ(ui.tuning.materialDetail, 2.5f);
  EXPECT_EQ(r.tuning.materialDetail, 2.5f);
  // The hybrid shader runs until the end but is saved as none.
  handleAppAction(s.app, act(53, 2));
  // The running mode and the saved mode differ on purpose. The choice lasts for this session, and
  // the next start reads None from the file.
  EXPECT_EQ(r.shaderMode, ShaderMode::Hybrid);
  EXPECT_EQ(loadSettingsFile(s.configFile()).shader_mode, ShaderMode::None);
  // The Raw comparison bypass shows the plain picture without composite,
  // and a shader choice turns it off.
  ui.tuning.compositeLuma = 0.75f;
  // The flag is set directly, not through an Action, so the presentation has to be refreshed by
  // hand before the renderer and the UI copy follow it.
  s.app.shaderBypass = true;
  refreshPresentationShader(*s.app.ui, s.app.renderer.get(), s.app.settings.vars.shader_mode,
                            s.app.shaderBypass);
  EXPECT_TRUE(ui.videoCopies.rawComparisonBypass);
  EXPECT_EQ(r.shaderMode, ShaderMode::None);
  EXPECT_EQ(r.tuning.compositeLuma, 0.0f);
  // The player's 0.75 must survive the bypass. If the zero sent to the renderer were written back
  // here, ending the bypass below would have nothing to restore.
  EXPECT_EQ(ui.tuning.compositeLuma, 0.75f);
  handleAppAction(s.app, act(53, 1));
  EXPECT_FALSE(s.app.shaderBypass);
  EXPECT_FALSE(ui.videoCopies.rawComparisonBypass);
  EXPECT_EQ(r.shaderMode, ShaderMode::ZozureDidaru);
  EXPECT_EQ(r.tuning.compositeLuma, 0.75f);
}

// The picture settings make a round trip: the Action's values go to the renderer, are brought into
// range there, and come back to the UI and the file. Without the way back, a slider would show a
// value that isn't in use.
TEST(SettingsActions, PictureTuningIsClampedByTheRendererAndCopiedBack) {
  Shell s;
  SettingsRenderer& r = installRenderer(s);
  // Each value breaks its range in its own way. Debug mode 99 is cut to 42, sensitivity 9.0 to
  // 4.0, and 0.1 MHz is raised to 0.5. The profile is a choice, not an amount, so the unknown 7
  // becomes 0 and not the nearest valid number.
  AppUI::Action a = act(56, 99);
  a.tuning.ditherSensitivity = 9.0f;
  a.tuning.compositeProfile = 7;
  a.tuning.compositeCustomLumaMHz = 0.1f;
  // The profile uniforms are passed on as given. One value deep inside an array is enough to show
  // that the whole block is carried over and not just its first entries.
  a.profileUniforms.uRuleMatch0[3].y = 0.125f;
  // Cleared beforehand so that the check further down sees the flag being raised by this Action.
  r.previewDirty = false;
  handleAppAction(s.app, a);
  EXPECT_EQ(r.debugMode, 42);
  EXPECT_EQ(s.app.ui->pictureTuning.zozureDidaruDebugMode, 42);
  EXPECT_EQ(s.app.ui->tuning.ditherSensitivity, 4.0f);
  EXPECT_EQ(s.app.ui->tuning.compositeProfile, 0);
  EXPECT_EQ(s.app.ui->tuning.compositeCustomLumaMHz, 0.5f);
  EXPECT_EQ(r.profileUniforms.uRuleMatch0[3].y, 0.125f);
  EXPECT_TRUE(r.previewDirty);
  EXPECT_EQ(loadSettingsFile(s.configFile()).zozure_didaru_composite_custom_luma_mhz, 0.5f);
}

// Three backends must be kept apart: the one running now, the one saved for the next start, and
// the one selected in the menu. Here value 1 means OpenGL and 2 means Vulkan.
TEST(SettingsActions, RendererChoiceWaitsForARestartAndKeepsAnUnappliedSelection) {
  Shell s;
  AppUI& ui = *s.app.ui;
  handleAppAction(s.app, act(55, 1));
  EXPECT_EQ(ui.videoCopies.savedRendererBackend, RendererBackend::OpenGL);
  EXPECT_EQ(ui.videoCopies.selectedRendererBackend, RendererBackend::OpenGL);
  EXPECT_EQ(ui.overlay.statusText, "Renderer change saved; restart to apply");
  // A pending selection is one the player has made in the menu but not applied. Saving another
  // backend updates the saved copy and must leave that selection alone; without the pending flag,
  // as above, the selection follows the save.
  ui.videoCopies.selectedRendererBackend = RendererBackend::Auto;
  ui.videoCopies.rendererSelectionPending = true;
  handleAppAction(s.app, act(55, 2));
  EXPECT_EQ(ui.videoCopies.savedRendererBackend, RendererBackend::Vulkan);
  EXPECT_EQ(ui.videoCopies.selectedRendererBackend, RendererBackend::Auto);
  // The running backend doesn't change, since the choice takes effect only after a restart.
  EXPECT_EQ(s.app.backend, RendererBackend::OpenGL);
  EXPECT_EQ(loadSettingsFile(s.configFile()).renderer_backend, RendererBackend::Vulkan);
}

// Follows a failing save, the same failure in another language, a retry that works, and a choice
// made over a command-line renderer.
TEST(SettingsActions, ARendererChangeThatCannotBeSavedSaysSo) {
  Shell s;
  AppUI& ui = *s.app.ui;
  // config.ini taken by a folder that is not empty: no write lands, even as
  // root.
  fs::create_directories(s.configFile() / "blocked");
  handleAppAction(s.app, act(55, 1));
  EXPECT_EQ(ui.overlay.statusText,
            "Could not save the renderer change. It applies only to a restart from this session.");
  // The session adopts the choice although the write failed, so a restart from within this session
  // can still use it. The record of what the file holds must not move, or a later save could take
  // the value for already written.
  EXPECT_EQ(s.app.settings.configuredBackend, RendererBackend::OpenGL);
  EXPECT_EQ(ui.videoCopies.savedRendererBackend, RendererBackend::OpenGL);
  EXPECT_NE(s.app.settings.persisted.renderer_backend, RendererBackend::OpenGL);
  // The obstacle must still be there; a save that cleared the folder out of the way would have
  // destroyed data it didn't create.
  EXPECT_TRUE(fs::is_directory(s.configFile() / "blocked"));
  UI::setActiveLanguage(UI::Japanese);
  handleAppAction(s.app, act(55, 1));
  EXPECT_EQ(ui.overlay.statusText,
            "レンダラーの変更を保存できませんでした。この起動中に再起動したときだけ反映されます。");
  // The active language is global to the process, so it is put back before the English messages
  // are compared here and in later tests.
  UI::setActiveLanguage(UI::English);
  // Once the folder takes the file again, the same choice is saved.
  fs::remove_all(s.configFile());
  // The session already holds OpenGL at this point. The Action must try the write again all the
  // same and not stop because the value looks unchanged.
  handleAppAction(s.app, act(55, 1));
  EXPECT_EQ(ui.overlay.statusText, "Renderer change saved; restart to apply");
  EXPECT_EQ(loadSettingsFile(s.configFile()).renderer_backend, RendererBackend::OpenGL);

  // A renderer named on the command line is the player's choice no longer.
  Shell launched({"--renderer", "opengl"});
  handleAppAction(launched.app, act(55, 2));
  EXPECT_EQ(launched.app.ui->overlay.statusText, "Renderer change saved; restart to apply");
  EXPECT_EQ(loadSettingsFile(launched.configFile()).renderer_backend, RendererBackend::Vulkan);
}

// The player's wish and the effect are separate. Where the renderer can't offer dedithering, both
// the renderer and the UI copy show it off, while the file keeps the wish as true so that it
// returns on a renderer that can.
TEST(SettingsActions, DeditherIsActiveOnlyWhereTheRendererOffersIt) {
  Shell s;
  SettingsRenderer& r = installRenderer(s);
  handleAppAction(s.app, act(57, 0, true));
  EXPECT_TRUE(r.deditherEnabled);
  EXPECT_TRUE(s.app.ui->videoCopies.deditherEnabled);
  r.deditherAvailable = false;
  handleAppAction(s.app, act(57, 0, true));
  EXPECT_FALSE(r.deditherEnabled);
  EXPECT_FALSE(s.app.ui->videoCopies.deditherEnabled);
  EXPECT_TRUE(loadSettingsFile(s.configFile()).zozure_didaru_dedither);
}

TEST(SettingsActions, DecliningTheWelcomeKeepsTheShaderAndRecordsTheAnswer) {
  Shell s;
  SettingsRenderer& r = installRenderer(s);
  // Picks no shader before the modal is answered, so a decline that wrongly switched the shader on
  // would be visible.
  handleAppAction(s.app, act(53, 0));
  // The modal held the game paused (running before it opened).
  s.app.ui->showWelcome = true;
  // Rebuilds by hand the state a startup modal leaves: the hold is on, the game is paused because
  // of it, and pausedBefore remembers that it had been running. Answering the last open modal
  // restores pausedBefore, so the game runs again.
  s.app.startupPause.held = true;
  s.app.startupPause.pausedBefore = false;
  s.app.console->paused = true;
  s.app.ui->showWelcome = false;  // answered
  handleAppAction(s.app, act(58, 0, false));
  EXPECT_EQ(r.shaderMode, ShaderMode::None);
  const AppConfig c = loadSettingsFile(s.configFile());
  EXPECT_TRUE(c.zozure_didaru_welcome_shown);
  EXPECT_EQ(c.shader_mode, ShaderMode::None);
  EXPECT_TRUE(s.app.input.holdKeysUntilReleased);
  EXPECT_FALSE(s.app.startupPause.held);
  EXPECT_FALSE(s.app.console->paused);
}

// The two startup modals share one hold. Answering the welcome while the update question is still
// open must not release it, or the game would run behind a modal; the pause ends only when neither
// is showing.
TEST(SettingsActions, TheStartupHoldStaysWhileTheOtherModalIsOpen) {
  Shell s;
  s.app.startupPause.held = true;
  s.app.startupPause.pausedBefore = false;
  s.app.console->paused = true;
  s.app.ui->showUpdateConsent = true;
  handleAppAction(s.app, act(58, 0, true));
  EXPECT_TRUE(s.app.startupPause.held);
  EXPECT_TRUE(s.app.console->paused);
}

TEST(SettingsActions, VsyncOnVulkanRebuildsTheSwapchainOnlyOnAChange) {
  // The context's handles are not made here; the request is raised only
  // when they exist.
  Shell s;
  // Only the field is changed, with no Vulkan device behind it. That is enough to send the vsync
  // Action down its Vulkan branch.
  s.app.backend = RendererBackend::Vulkan;
  // A default context, from which vsync is put back at the end, because g_vkCtx is global and
  // outlives this test.
  const VulkanContext saved = {};
  g_vkCtx.vsync = true;
  g_vkCtx.presentModeChangePending = false;
  handleAppAction(s.app, act(51, 0, true));
  EXPECT_FALSE(g_vkCtx.presentModeChangePending);
  // A real change this time: the wanted vsync follows and is saved, but with no device handle no
  // rebuild is requested.
  handleAppAction(s.app, act(51, 0, false));
  EXPECT_FALSE(g_vkCtx.vsync);
  EXPECT_FALSE(g_vkCtx.presentModeChangePending) << "no device, nothing to rebuild";
  EXPECT_FALSE(loadSettingsFile(s.configFile()).vsync);
  g_vkCtx.vsync = saved.vsync;
}

TEST(SettingsActions, VsyncOnTheVulkanWindowAsksForOneRebuildPerChange) {
  // The real shell on lavapipe in a hidden window: the request is raised
  // only by a change, and the next frame's rebuild takes it.
  zudarodi::test::TempDir dir;
  // This test builds its app directly instead of using Shell, which starts headless. It therefore
  // has to shut the app down and clear the folder override itself on each way out that follows a
  // successful start.
  ShellArgs args({"zudarodi", "--config-dir", dir.path().string(), "--no-audio"});
  writeAnsweredConfig(dir.path());
  // The environment is shared by the whole process, so the variable is removed straight after
  // startup, before a failing check could end the test and leave it set for others.
  setenv("GENESIS_RENDERER", "vulkan", 1);
  DesktopApp app(DesktopApp::Options{.hiddenWindow = true});
  const int status = app.startup(args.argc(), args.argv());
  unsetenv("GENESIS_RENDERER");
  ASSERT_EQ(status, DesktopApp::kContinue);
  // Startup can succeed with another backend where Vulkan isn't usable. That is a property of the
  // machine and not a failure, so the test is skipped.
  if (app.backend != RendererBackend::Vulkan) {
    app.shutdown();
    configDirOverride.clear();
    GTEST_SKIP() << "no Vulkan device here";
  }
  ASSERT_NE(g_vkCtx.device, VK_NULL_HANDLE);
  app.runPass();
  // Works from the setting as found: repeating it must request nothing, and inverting it is sure
  // to be a change whichever way it started.
  const bool current = g_vkCtx.vsync;
  handleAppAction(app, act(51, 0, current));
  EXPECT_FALSE(g_vkCtx.presentModeChangePending);
  handleAppAction(app, act(51, 0, !current));
  EXPECT_EQ(g_vkCtx.vsync, !current);
  EXPECT_TRUE(g_vkCtx.presentModeChangePending);
  // The rebuild request is taken once, by the pass that follows the change, and the flag drops
  // with it.
  app.runPass();
  EXPECT_FALSE(g_vkCtx.presentModeChangePending);
  EXPECT_EQ(loadSettingsFile(dir.path() / "config.ini").vsync, !current);
  EXPECT_EQ(app.shutdown(), 0);
  configDirOverride.clear();
}

// ---- Audio, system, interface, input ----

TEST(SettingsActions, VolumeClampsAndWithoutAStreamKeepsTheOldValue) {
  {
    // The dummy driver provides a real stream without sound hardware, so the gain can be read back
    // from SDL. Volume -20 becomes 0 percent with a gain of 0.0, and 250 becomes 100 percent.
    Shell s({}, /*audio=*/true);
    ASSERT_NE(s.app.audioDevice.stream, nullptr);
    handleAppAction(s.app, act(14, -20));
    EXPECT_EQ(SDL_GetAudioStreamGain(s.app.audioDevice.stream), 0.0f);
    EXPECT_EQ(loadSettingsFile(s.configFile()).volume_percent, 0);
    EXPECT_EQ(s.app.ui->systemCopies.audioVolume, 0);
    EXPECT_TRUE(s.app.ui->systemCopies.audioAvailable);
    handleAppAction(s.app, act(14, 250));
    EXPECT_EQ(loadSettingsFile(s.configFile()).volume_percent, 100);
  }
  Shell s;
  handleAppAction(s.app, act(14, 60));  // written once with the default
  // Moves the setting to 40 by hand, and the unrelated Action after it writes that to the file.
  // The volume 70 that follows is refused for lack of a stream, so setting, file and UI copy must
  // all still say 40.
  s.app.settings.vars.volume_percent = 40;
  handleAppAction(s.app, act(65, 0, true));
  handleAppAction(s.app, act(14, 70));
  EXPECT_EQ(s.app.settings.vars.volume_percent, 40);
  EXPECT_EQ(loadSettingsFile(s.configFile()).volume_percent, 40);
  EXPECT_FALSE(s.app.ui->systemCopies.audioAvailable);
  EXPECT_EQ(s.app.ui->systemCopies.audioVolume, 40);
}

// The mute Action carries no value; it inverts the current state, so sending it twice returns to
// sound.
TEST(SettingsActions, MuteAndSlowMotionOnTheDummyStream) {
  Shell s({}, /*audio=*/true);
  ASSERT_NE(s.app.audioDevice.stream, nullptr);
  handleAppAction(s.app, act(131));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Audio muted");
  EXPECT_TRUE(s.app.ui->systemCopies.audioMuted);
  handleAppAction(s.app, act(131));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Audio unmuted");
  handleAppAction(s.app, act(74, 0, true));
  // Slow motion doubles the time between frames, so the stream plays at half its rate to make the
  // same samples last twice as long.
  EXPECT_EQ(SDL_GetAudioStreamFrequencyRatio(s.app.audioDevice.stream), 0.5f);
  EXPECT_TRUE(s.app.ui->inputCopies.slowMotion);
  handleAppAction(s.app, act(74, 0, false));
  EXPECT_EQ(SDL_GetAudioStreamFrequencyRatio(s.app.audioDevice.stream), 1.0f);
}

TEST(SettingsActions, FrameLimiterAndSlowMotionScheduleTheNextFrame) {
  Shell s;
  PacingRecord& p = s.app.pacing;
  ASSERT_GT(p.ticksPerFrame, 0u);
  // A marker that no scheduling would produce by chance, used to show that switching the limiter
  // off doesn't touch the deadline.
  p.nextDeadline = 12345;
  handleAppAction(s.app, act(12, 0, false));
  EXPECT_EQ(p.nextDeadline, 12345u) << "switching off leaves the deadline";
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow);
    // Set directly so that the limiter Action has to read the current speed itself when it works
    // out the next deadline.
    s.app.settings.vars.slow_motion = slow;
    const uint64_t before = s.app.clock->counter();
    handleAppAction(s.app, act(12, 0, true));
    const uint64_t after = s.app.clock->counter();
    // One frame ahead at normal speed and two in slow motion: with 1000 ticks per frame the shift
    // gives 1000 or 2000. The Action reads the clock at some moment between the two readings
    // around it, so the deadline must lie between those readings plus this distance.
    const uint64_t ahead = p.ticksPerFrame << (slow ? 1 : 0);
    EXPECT_GE(p.nextDeadline, before + ahead);
    EXPECT_LE(p.nextDeadline, after + ahead);
    const uint64_t b2 = s.app.clock->counter();
    // Sends the speed that is already set; the slow-motion Action reschedules even then, by the
    // same rule as the limiter.
    handleAppAction(s.app, act(74, 0, slow));
    EXPECT_GE(p.nextDeadline, b2 + ahead);
    EXPECT_LE(p.nextDeadline, s.app.clock->counter() + ahead);
  }
}

// The switch follows the Action and is saved at once (what the console does
// with its add-ons is the console's own test).
TEST(SettingsActions, Fast32XSwitchFollowsTheActionAndIsSaved) {
  Shell s;
  Genesis& console = *s.app.console;
  // The starting state is read, not assumed, so the first Action is sure to change nothing and the
  // second is sure to flip the switch.
  const bool current = console.fast32xEnabled;
  handleAppAction(s.app, act(50, 0, current));
  EXPECT_EQ(console.fast32xEnabled, current);
  handleAppAction(s.app, act(50, 0, !current));
  EXPECT_EQ(console.fast32xEnabled, !current);
  EXPECT_EQ(loadSettingsFile(s.configFile()).fast_32x, !current);
}

TEST(SettingsActions, HoldToToggleOffDropsTheLatchedButtons) {
  Shell s;
  handleAppAction(s.app, act(71, 0, true));
  // Different bits on two pads, so that clearing just one pad, or just some of the buttons, would
  // be noticed.
  s.app.input.toggle[0].latched = 0x30;
  s.app.input.toggle[1].latched = 0x01;
  // Turning the option on again while it is on must not release anything. Only switching it off
  // drops the latches; otherwise buttons would stay held with no toggle left to release them.
  handleAppAction(s.app, act(71, 0, true));
  EXPECT_EQ(s.app.input.toggle[0].latched, 0x30);
  handleAppAction(s.app, act(71, 0, false));
  EXPECT_EQ(s.app.input.toggle[0].latched, 0);
  EXPECT_EQ(s.app.input.toggle[1].latched, 0);
  EXPECT_FALSE(s.app.ui->inputCopies.holdToToggle);
}

TEST(SettingsActions, InterfaceScaleOpacityThemeAndWeather) {
  Shell s;
  AppUI& ui = *s.app.ui;
  handleAppAction(s.app, act(75, 20));
  EXPECT_EQ(ui.scaleMetrics.preferredUiScale, 0.5f);
  handleAppAction(s.app, act(76, 10));
  EXPECT_EQ(ui.systemCopies.gui_opacity, 40);
  // The percentage and the theme's fraction go together: 10 is raised to 40, which the theme uses
  // as 0.4.
  EXPECT_FLOAT_EQ(UITheme::surfaceOpacity, 0.4f);
  EXPECT_TRUE(ui.scaleMetrics.dirty);
  // The flag has to fall as well as rise: after this scale choice it is down again.
  handleAppAction(s.app, act(75, 150));
  EXPECT_FALSE(ui.scaleMetrics.dirty);
  // An empty theme name selects the default theme for the running UI too, not just in the file.
  AppUI::Action theme = act(80);
  handleAppAction(s.app, theme);
  EXPECT_EQ(ui.currentThemeId, "vozuze_zide");
  handleAppAction(s.app, act(81, 3));
  ASSERT_EQ(ui.weather.weatherBackground, 3);
  // Weather 3 is already active, so nothing on screen changes; with the file removed, the read
  // below shows that repeating a choice still saves it.
  fs::remove(s.configFile());
  handleAppAction(s.app, act(81, 3));
  EXPECT_EQ(ui.weather.weatherBackground, 3);
  EXPECT_EQ(loadSettingsFile(s.configFile()).weather_background, UI::WeatherBackground::Rain);
  handleAppAction(s.app, act(76, 85));  // back for the tests after this one
}

// Two programs on one folder: a setting one of them changes is not taken
// back by the other's next save, whichever saves first; a renderer saved for
// the next start ("Later") stays through the other's saves; and an override
// on the other's command line keeps the file's value, changed since or not.
TEST(SettingsActions, TwoProgramsOnOneFolderKeepEachOthersSettings) {
  // Both orders are run because a program that wrote its whole remembered state would lose the
  // other's change in one order and could appear correct in the other.
  for (const bool themeFirst : {true, false}) {
    SCOPED_TRACE(themeFirst ? "theme, then language" : "language, then theme");
    Shell one;
    // The second program shares the first one's folder, so it is built directly; another Shell
    // would bring its own. Its scale override of 4 must stay out of the file.
    ShellArgs args({"zudarodi", "--config-dir", one.cfg().string(), "--scale", "4"});
    DesktopApp two(DesktopApp::Options{.headless = true});
    ASSERT_EQ(two.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    AppUI::Action theme = act(80);
    theme.text = "violet_night";
    handleAppAction(themeFirst ? one.app : two, theme);
    handleAppAction(themeFirst ? two : one.app, act(78, 1));
    handleAppAction(one.app, act(55, 2));
    // Changes in the file the very setting that the other program overrides. After that program's
    // two saves the file must still say 2: not the override 4, and not the scale it read when it
    // started.
    handleAppAction(one.app, act(13, 2));
    handleAppAction(two, act(19, 0, true));
    handleAppAction(two, act(20, 1));
    const AppConfig c = loadSettingsFile(one.configFile());
    EXPECT_EQ(c.theme, "violet_night");
    EXPECT_EQ(c.language, 1);
    EXPECT_EQ(c.renderer_backend, RendererBackend::Vulkan);
    EXPECT_EQ(c.window_scale, 2);
    EXPECT_TRUE(c.show_fps);
    EXPECT_EQ(c.profiler_mode, ProfilerMode::Detailed);
    // Each keeps the file's record as the file now reads.
    EXPECT_EQ(two.settings.persisted, c);
    two.shutdown();
  }
  UI::setActiveLanguage(UI::English);
}

TEST(SettingsActions, ASliderDragSavesTheFileOnceAtItsRelease) {
  // Counted outside the inner block because the last save is expected by the time the shell has
  // shut down, when the shell can no longer be asked.
  int saves = 0, lastSaved = 0;
  {
    Shell s;
    AppUI& ui = *s.app.ui;
    const auto save = s.app.settings.saveSettings;
    s.app.settings.saveSettings = [&](const AppConfig& c) {
      ++saves;
      lastSaved = c.gui_opacity;
      save(c);
    };
    // Sixty frames of an opacity drag, as the main loop handles them.
    ui.valueBeingEdited = true;
    for (int frame = 0; frame < 60; ++frame) {
      // The drag runs from 40 to 99, so the single save at the end must hold 99, the value of the
      // last frame.
      handleAppAction(s.app, act(AppUI::SetGuiOpacity, 40 + frame));
      savePendingSettings(s.app.settingsSave(), false);
      EXPECT_EQ(ui.systemCopies.gui_opacity, 40 + frame) << "applied at once";
    }
    EXPECT_EQ(saves, 0);
    ui.valueBeingEdited = false;
    savePendingSettings(s.app.settingsSave(), false);
    // The second call finds nothing left to save. Without that, the main loop would write the file
    // on every frame after a drag.
    savePendingSettings(s.app.settingsSave(), false);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loadSettingsFile(s.configFile()).gui_opacity, 99);
    // A change that is no drag is written at once.
    handleAppAction(s.app, act(AppUI::SetGuiOpacity, 70));
    EXPECT_EQ(saves, 2);
    // Quitting in the middle of a drag keeps the last applied value.
    ui.valueBeingEdited = true;
    // Still held back by the drag, so the count stays at 2. Quitting mustn't lose it: the third
    // save has to carry this 55.
    handleAppAction(s.app, act(AppUI::SetGuiOpacity, 55));
    EXPECT_EQ(saves, 2);
    handleAppAction(s.app, act(AppUI::Quit));
    ASSERT_FALSE(s.app.running);
  }
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(lastSaved, 55);
}

// In this Action value is the port and value2 the device. The pointer kind is worked out from both
// ports together: 0 for no pointer, 1 for the mouse, 3 for the Justifier.
TEST(SettingsActions, PortDevicesAndThePointerKind) {
  Shell s;
  AppUI::Action a = act(85, 0);
  a.value2 = int(IoDeviceType::Mouse);
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.console->portDevice(0), IoDeviceType::Mouse);
  EXPECT_EQ(s.app.input.pointerDeviceKind, 1);
  // A port outside 0-1 changes no device but still recomputes and pushes.
  s.app.ui->inputCopies.portDevices = {IoDeviceType::Gamepad, IoDeviceType::Gamepad};
  s.app.input.pointerDeviceKind = 0;
  a.value = 2;
  a.value2 = int(IoDeviceType::Justifier);
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.console->portDevice(1), IoDeviceType::Gamepad);
  EXPECT_EQ(s.app.input.pointerDeviceKind, 1);
  EXPECT_EQ(s.app.ui->inputCopies.portDevices[0], IoDeviceType::Mouse);
  // A light gun on the second port wins over the mouse.
  a.value = 1;
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.input.pointerDeviceKind, 3);
  // A mouse on the second port counts only with a mouse on the first.
  a.value2 = int(IoDeviceType::Mouse);
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.input.pointerDeviceKind, 1);
  // Takes the mouse off the first port while the second still has one, which by the rule above
  // leaves no pointer at all.
  a.value = 0;
  a.value2 = int(IoDeviceType::Gamepad);
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.input.pointerDeviceKind, 0);
  const AppConfig c = loadSettingsFile(s.configFile());
  EXPECT_EQ(c.port1_device, IoDeviceType::Gamepad);
  EXPECT_EQ(c.port2_device, IoDeviceType::Mouse);
}

// The clamped pair must arrive in the console and in the UI copy alike; an unclamped copy in
// either would make the menu and the aim disagree.
TEST(SettingsActions, LightGunOffsetsReachTheConsoleClamped) {
  Shell s;
  AppUI::Action a = act(88, -500);
  a.value2 = 300;
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.console->lightgunOffsetX, -200);
  EXPECT_EQ(s.app.console->lightgunOffsetY, 200);
  EXPECT_EQ(s.app.ui->inputCopies.lightgunOffsetX, -200);
  EXPECT_EQ(s.app.ui->inputCopies.lightgunOffsetY, 200);
}

// A launch override applies to the session without belonging to the file. It stops being an
// override when the player chooses a value for that setting, and from then on the chosen value is
// saved.
TEST(SettingsActions, LaunchOverridesGiveWayToTheChosenValue) {
  const std::vector<std::string> launch = {"--vsync",    "--volume", "30",  "--shader", "zozure_didaru",
                                           "--bilinear", "--region", "pal", "--mute"};
  {
    Shell s(launch, /*audio=*/true);
    handleAppAction(s.app, act(51, 0, false));
    handleAppAction(s.app, act(14, 55));
    handleAppAction(s.app, act(53, 0));
    handleAppAction(s.app, act(52, 0, false));
    handleAppAction(s.app, act(49, 1));
    // The launch option started the shell muted, so a single toggle means unmuted, and that is
    // what must be saved.
    handleAppAction(s.app, act(131));
    const AppConfig c = loadSettingsFile(s.configFile());
    EXPECT_FALSE(c.vsync);
    EXPECT_EQ(c.volume_percent, 55);
    EXPECT_EQ(c.shader_mode, ShaderMode::None);
    EXPECT_FALSE(c.bilinear_filtering);
    EXPECT_EQ(c.video_standard, VideoStandardMode::NTSC);
    EXPECT_FALSE(c.muted);
  }
  {
    // Chosen the other way round: still the chosen values.
    Shell s({"--no-vsync", "--no-bilinear", "--unmute", "--region", "ntsc"}, /*audio=*/true);
    handleAppAction(s.app, act(51, 0, true));
    handleAppAction(s.app, act(52, 0, true));
    handleAppAction(s.app, act(49, 2));
    handleAppAction(s.app, act(131));
    const AppConfig c = loadSettingsFile(s.configFile());
    EXPECT_TRUE(c.vsync);
    EXPECT_TRUE(c.bilinear_filtering);
    EXPECT_EQ(c.video_standard, VideoStandardMode::PAL);
    EXPECT_TRUE(c.muted);
  }
  // Untouched overrides never reach the file.
  Shell s(launch, /*audio=*/true);
  // Forces a save through an unrelated setting. The last check below confirms that this save took
  // place, so the defaults above it do mean the overrides were kept out.
  handleAppAction(s.app, act(65, 0, false));
  const AppConfig c = loadSettingsFile(s.configFile());
  EXPECT_FALSE(c.vsync);
  EXPECT_EQ(c.volume_percent, 100);
  EXPECT_EQ(c.shader_mode, ShaderMode::None);
  EXPECT_FALSE(c.bilinear_filtering);
  EXPECT_EQ(c.video_standard, VideoStandardMode::Auto);
  EXPECT_FALSE(c.muted);
  EXPECT_FALSE(c.confirm_console_reset);
}

// ---- Updates, on a checker with a stand-in network ----

// A checker whose probe and fetch answer at once without the network.
Updates::Checker& installChecker(Shell& s, Updates::ConnectionState connection, std::string body) {
  s.app.updates.checker = std::make_unique<Updates::Checker>(
      s.app.updates.preferences, [connection] { return connection; },
      [body](const std::atomic<bool>&) { return std::optional<std::string>(body); });
  return *s.app.updates.checker;
}

TEST(SettingsActions, UpdateConsentOffCancelsARunningCheckAndForgetsItsResult) {
  Shell s;
  Updates::Checker& checker = installChecker(s, Updates::ConnectionState::Available, "");
  // Sets up by hand a checker with an offer on display and a finished result still waiting to be
  // taken over. Withdrawing consent has to clear both, or the waiting result would bring a notice
  // back later.
  checker.status = Updates::CheckStatus::UpdateAvailable;
  checker.latestVersion = "1.0.0";
  checker.showNotification = true;
  checker.pendingResult = Updates::CheckResult{Updates::CheckStatus::UpToDate, "1.0.0", false};
  handleAppAction(s.app, act(59, 0, false));
  EXPECT_TRUE(checker.cancelRequested.load());
  EXPECT_FALSE(checker.pendingResult.has_value());
  EXPECT_EQ(checker.status, Updates::CheckStatus::Idle);
  EXPECT_TRUE(checker.latestVersion.empty());
  EXPECT_FALSE(checker.showNotification);
  // Withdrawing consent doesn't count as an attempt, so no time may be recorded.
  EXPECT_EQ(checker.preferences.lastAttemptUnixSeconds, 0);
  EXPECT_EQ(loadSettingsFile(s.configFile()).consent, UpdateConsent::Disabled);
  EXPECT_TRUE(s.app.input.holdKeysUntilReleased);
}

TEST(SettingsActions, UpdateConsentOnRunsAnAutomaticCheckAndSavesItsTime) {
  Shell s;
  Updates::Checker& checker = installChecker(s, Updates::ConnectionState::Available,
                                             R"({"schema_version":1,"latest_version":"v0.0.1"})");
  // Taken in whole seconds before the Action. The check may start within the same second, hence
  // the comparisons allow equality.
  const int64_t before = int64_t(std::time(nullptr));
  handleAppAction(s.app, act(59, 0, true));
  EXPECT_TRUE(checker.automaticCheckAttempted);
  EXPECT_GE(checker.preferences.lastAttemptUnixSeconds, before);
  const AppConfig c = loadSettingsFile(s.configFile());
  EXPECT_EQ(c.consent, UpdateConsent::Enabled);
  EXPECT_EQ(c.last_attempt_unix_seconds, checker.preferences.lastAttemptUnixSeconds);
  // A manual check that starts saves its time too; one that does not,
  // nothing (offline: shown, not sent).
  checker.worker.join();
  // An old time that can't pass for a new one: the saved value reaches before only if the manual
  // check recorded its own start.
  checker.preferences.lastAttemptUnixSeconds = 5;
  handleAppAction(s.app, act(60));
  EXPECT_GE(loadSettingsFile(s.configFile()).last_attempt_unix_seconds, before);
  checker.worker.join();
  checker.connectionState = [] { return Updates::ConnectionState::Unavailable; };
  // Removed so that its absence at the end proves that the offline check saved nothing, not even
  // an unchanged file.
  fs::remove(s.configFile());
  handleAppAction(s.app, act(60));
  EXPECT_EQ(checker.status, Updates::CheckStatus::Offline);
  EXPECT_FALSE(fs::exists(s.configFile()));
}

TEST(SettingsActions, DismissingTheNoticeRemembersOnlyAnOfferedVersion) {
  Shell s;
  Updates::Checker& checker = installChecker(s, Updates::ConnectionState::Unavailable, "");
  checker.latestVersion = "2.0.0";
  checker.showNotification = true;
  // A version is known, but the status doesn't offer it as an update. Dismissing hides the notice
  // and saves, yet must not remember the version, or a later offer of 2.0.0 could be suppressed.
  checker.status = Updates::CheckStatus::UpToDate;
  handleAppAction(s.app, act(61));
  EXPECT_FALSE(checker.showNotification);
  EXPECT_TRUE(checker.preferences.dismissedVersion.empty());
  EXPECT_TRUE(fs::exists(s.configFile()));
  checker.status = Updates::CheckStatus::UpdateAvailable;
  checker.showNotification = true;
  handleAppAction(s.app, act(61));
  EXPECT_EQ(loadSettingsFile(s.configFile()).dismissed_version, "2.0.0");
}

TEST(SettingsActions, TheDownloadPageGoesThroughTheOpener) {
  Shell s;
  std::vector<std::string> urls;
  bool opens = true;
  // Records the address instead of opening a browser. It reads opens by reference, so flipping the
  // flag below changes the answer of the opener already installed.
  s.app.seams.urlOpener = [&](const std::string& url) {
    urls.push_back(url);
    return opens;
  };
  // Cleared so that the check after a successful open shows that success adds no message; only the
  // refused call reports anything.
  s.app.ui->overlay.statusText.clear();
  handleAppAction(s.app, act(62));
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], Updates::kDownloadUrl);
  EXPECT_TRUE(s.app.ui->overlay.statusText.empty());
  opens = false;
  handleAppAction(s.app, act(62));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Could not open the download page.");
}

}  // namespace
