/*
 * Checks how the shell gathers its settings from several owners, saves them to config.ini and
 * hands clamped copies to the console and the interface, along with the title, media label,
 * pointer kind and menu pause it derives. Each test builds a HeadlessShell, which runs startup
 * over a temporary folder before the test body and undoes the global state afterwards. The
 * settings tests then edit fields in place, take snapshotSettings(), pass the result to
 * saveSettings() and compare the live copies or the file read back. The others set state by hand
 * and look at what startup or a single shell method makes of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

using zudarodi::test::TempDir;

using zudarodi::test::writeFile;

// Reads into a fresh AppConfig instead of the app's own record, so a comparison sees what reached
// the disk.
AppConfig loadShellFile(const std::filesystem::path& path) {
  AppConfig c;
  loadAppConfigFile(c, path);
  return c;
}

// A shell that opens nothing, over its own configuration folder.
struct HeadlessShell {
  // The order of these members matters: args takes its folder from dir, so dir must be built
  // first. Destruction runs the other way, so the app goes before the argument strings and the
  // folder it was started with.
  TempDir dir;
  ShellArgs args;
  DesktopApp app{DesktopApp::Options{.headless = true}};
  explicit HeadlessShell(std::vector<std::string> extra = {}, const std::string& ini = "")
      : args([&] {
          // ShellArgs keeps pointers into its own strings, so the whole word list is finished here
          // before args is built from it.
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string()};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()) {
    // Must come before startup() for the text to count at launch. With an empty string no file is
    // written, and the shell starts without a config.ini.
    if (!ini.empty()) writeFile(dir / "config.ini", ini);
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does
    // not allow that. After a failed startup the test body therefore still runs.
    EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
  }
  ~HeadlessShell() {
    app.shutdown();
    // The override is global and would carry this folder into the next test. It is cleared after
    // shutdown() so that it stays in force while the app closes.
    configDirOverride.clear();
  }
};

// Every persisted setting at a value other than its default (and inside the
// range the file keeps).
AppConfig everySettingChanged() {
  AppConfig c;
  c.consent = UpdateConsent::Enabled;
  c.last_attempt_unix_seconds = 1700000000;
  c.dismissed_version = "1.2.3";
  c.window_scale = 5;
  c.renderer_backend = RendererBackend::Vulkan;
  c.scaling_mode = ScalingMode::Stretch;
  c.aspect_ratio = AspectRatio::SixteenNine;
  c.full_borders = true;
  c.zozure_didaru_dedither = false;
  c.zozure_didaru_welcome_shown = true;
  c.vsync = true;
  c.bilinear_filtering = true;
  c.show_fps = true;
  c.profiler_mode = ProfilerMode::Detailed;
  c.video_standard = VideoStandardMode::PAL;
  c.fast_32x = false;
  c.frame_limiter = false;
  c.timeline_speed = 4;
  c.realtime_rewind = true;
  c.rewind_duration_seconds = 30;
  c.buffer_ms = 120;
  c.volume_percent = 40;
  c.muted = true;
  c.psg_band_limited = true;
  c.audio_circuit = AudioConsoleModel::Model2;
  c.fullscreen_mode = FullscreenMode::Exclusive;
  c.fullscreen_width = 1920;
  c.fullscreen_height = 1080;
  c.fullscreen_refresh = 75;
  c.auto_save_state = false;
  c.auto_load_state = true;
  c.auto_record_on_startup = true;
  c.cheat_database = true;
  c.cheat_database_dir = "/cheat/db";
  c.mars_bios_dir = "/mars/bios";
  c.mcd_bios_dir = "/mcd/bios";
  c.mcd_ram_cart_kb = 256;
  c.mcd_attach = true;
  c.mars_attach_for_mcd = true;
  c.cartridge_hardware_dir = "/cart/hw";
  c.shader_mode = ShaderMode::ZozureDidaru;
  // The fractions here are exact in binary, so they can survive the trip through text and still
  // compare equal. The three levels differ from one another, so two swapped keys would show.
  c.zozure_didaru_composite_luma = 0.5f;
  c.zozure_didaru_composite_chroma = 0.25f;
  c.zozure_didaru_composite_cross = 0.75f;
  c.zozure_didaru_composite_profile = "rf";
  c.zozure_didaru_composite_custom_luma_mhz = 4.5f;
  c.zozure_didaru_composite_custom_chroma_mhz = 1.25f;
  c.ui_scale = 2.5f;
  c.gui_opacity = 60;
  c.reduce_motion = true;
  c.language = 1;
  c.input_preference = UI::InputPreference::ControllerFirst;
  c.confirm_console_reset = false;
  c.weather_background = UI::WeatherBackground::Rain;
  // Taken from the record's own list so that the id is one it knows; the list must not be empty,
  // since back() needs an element.
  c.theme = c.themes.back().id;
  c.storage = {"/st/root", "/st/saves", "/st/sram", "/st/movies", "/st/cheats", "/st/patches"};
  c.port1_device = IoDeviceType::Mouse;
  c.port2_device = IoDeviceType::Justifier;
  c.pointer_input_enabled = false;
  c.mouse_sensitivity = 2.5f;
  c.lightgun_offset_x = 12;
  c.lightgun_offset_y = -7;
  c.show_lightgun_cursor = false;
  c.hide_system_cursor = false;
  c.hold_to_toggle = true;
  c.auto_fire = true;
  c.auto_fire_rate_hz = 20;
  c.slow_motion = true;
  c.debugger_open = true;
  return c;
}

// Splits one wanted record over its owners and puts decoys in the variables. For example,
// gui_opacity is 85 in the variables and 60 in the interface's copy, so a snapshot holding 85 has
// read the wrong one. A new setting needs its value in everySettingChanged() and, if it lives
// outside the variables, a decoy here too.
TEST(SettingsSnapshot, EveryKeyComesFromItsOwnSource) {
  HeadlessShell shell;
  DesktopApp& app = shell.app;
  const AppConfig want = everySettingChanged();
  // The shell's variables...
  app.settings.vars = want;
  app.settings.configuredBackend = want.renderer_backend;
  app.window.fullscreenMode = want.fullscreen_mode;
  // ...while the other sources keep the defaults in the variables, so a key
  // read from the wrong place shows.
  app.settings.vars.fast_32x = !want.fast_32x;
  // Inverting the wanted value keeps the decoy different whatever everySettingChanged() chooses.
  // The decoys must follow the assignment of the whole record, which would overwrite them.
  app.settings.vars.mars_attach_for_mcd = !want.mars_attach_for_mcd;
  app.settings.vars.mcd_ram_cart_kb = 0;
  app.settings.vars.mcd_attach = false;
  app.settings.vars.storage = {};
  app.settings.vars.zozure_didaru_welcome_shown = false;
  app.settings.vars.gui_opacity = 85;
  app.settings.vars.reduce_motion = false;
  app.settings.vars.weather_background = UI::WeatherBackground::Off;
  app.settings.vars.debugger_open = false;
  app.settings.vars.renderer_backend = RendererBackend::OpenGL;
  app.settings.vars.fullscreen_mode = FullscreenMode::Windowed;
  app.settings.vars.zozure_didaru_composite_luma = 0;
  app.settings.vars.consent = UpdateConsent::Unasked;
  // The console, the interface, the live record and the update preferences.
  app.console->fast32xEnabled = want.fast_32x;
  app.ui->systemCopies.marsAttachForMcd = want.mars_attach_for_mcd;
  app.settings.effective.mcd_ram_cart_kb = want.mcd_ram_cart_kb;
  app.settings.effective.mcd_attach = want.mcd_attach;
  app.settings.effective.storage = want.storage;
  app.settings.effective.zozure_didaru_welcome_shown = true;
  app.ui->systemCopies.gui_opacity = want.gui_opacity;
  app.ui->reduceMotion = want.reduce_motion;
  app.ui->weather.weatherBackground = int(want.weather_background);
  app.ui->debuggerVisible = want.debugger_open;
  app.ui->tuning.compositeLuma = want.zozure_didaru_composite_luma;
  app.ui->tuning.compositeChroma = want.zozure_didaru_composite_chroma;
  app.ui->tuning.compositeCross = want.zozure_didaru_composite_cross;
  // The interface keeps the profile as a number and the record as a name: 2 has to come out as
  // "rf".
  app.ui->tuning.compositeProfile = 2;
  app.ui->tuning.compositeCustomLumaMHz = want.zozure_didaru_composite_custom_luma_mhz;
  app.ui->tuning.compositeCustomChromaMHz = want.zozure_didaru_composite_custom_chroma_mhz;
  app.updates.preferences = {want.consent, want.last_attempt_unix_seconds, want.dismissed_version};

  const AppConfig snapshot = app.snapshotSettings();
  EXPECT_TRUE(snapshot == want);
  app.settings.saveSettings(snapshot);
  EXPECT_TRUE(loadShellFile(shell.dir / "config.ini") == want)
      << "the written file reads back as the snapshot";
  // A successful save also makes the snapshot the persisted record, the one the failing save in
  // the next test must leave alone.
  EXPECT_TRUE(app.settings.persisted == want);
}

TEST(SettingsSave, ReplacesResolvedPathsAndKeepsThePersistedRecordWhenTheWriteFails) {
  HeadlessShell shell;
  DesktopApp& app = shell.app;
  AppConfig changed = app.snapshotSettings();
  // One changed string has to arrive in two forms: as a resolved path in the settings and the
  // console, and as the text itself in the interface's copy and the persisted record.
  changed.storage.save_states = (shell.dir / "elsewhere").string();
  app.settings.saveSettings(changed);
  EXPECT_EQ(app.settings.storage.saves, shell.dir / "elsewhere");
  EXPECT_EQ(app.console->storagePaths.saves, shell.dir / "elsewhere");
  EXPECT_EQ(app.ui->pathCopies.storageSettings.save_states, changed.storage.save_states);
  EXPECT_EQ(app.settings.persisted.storage.save_states, changed.storage.save_states);

  // A config.ini that cannot be replaced (a folder in its place; root may
  // write into read-only folders).
  std::filesystem::remove(shell.dir / "config.ini");
  // The inner folder keeps config.ini from being empty, so neither a plain remove nor a rename
  // over it can succeed.
  std::filesystem::create_directories(shell.dir / "config.ini" / "blocker");
  const AppConfig before = app.settings.persisted;
  // The volume has to differ from the persisted one, or the comparison below would hold even if
  // the failed save were recorded.
  changed.volume_percent = 33;
  app.settings.saveSettings(changed);
  EXPECT_TRUE(app.settings.persisted == before) << "a failed write must not count as persisted";
}

TEST(SettingsSave, LaunchOverridesGoBackToTheFileValue) {
  HeadlessShell shell({"--scale", "4"}, "[video]\nwindow_scale = 2\n");
  DesktopApp& app = shell.app;
  // The argument's 4 wins over the file's 2 while the shell runs, yet the save must leave 2 in the
  // file. The volume, which no argument touched, is written as 55.
  EXPECT_EQ(app.settings.vars.window_scale, 4);
  AppConfig changed = app.snapshotSettings();
  changed.volume_percent = 55;
  app.settings.saveSettings(changed);
  const AppConfig file = loadShellFile(shell.dir / "config.ini");
  EXPECT_EQ(file.window_scale, 2);
  EXPECT_EQ(file.volume_percent, 55);
}

TEST(ShellState, TitleAndMediaLabel) {
  HeadlessShell shell;
  DesktopApp& app = shell.app;
  EXPECT_EQ(app.windowTitle(), "ZudaroDI - No ROM loaded");
  Cartridge& cart = app.console->cartridge;
  cart.romImage.assign(0x400, 0);
  std::memcpy(cart.romImage.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  // The field is padded with blanks and has no terminator after the nine letters, so the title
  // must be cut at the padding to read "TEST GAME".
  std::memset(cart.header.overseasTitle, ' ', sizeof cart.header.overseasTitle);
  std::memcpy(cart.header.overseasTitle, "TEST GAME", 9);
  std::memcpy(cart.header.regionCodes, "JU ", 3);
  cart.header.checksum = 0xab1;
  app.session.romLoaded = true;
  app.session.media.path = "/games/test.bin";
  EXPECT_EQ(app.windowTitle(), "ZudaroDI - TEST GAME");
  // The regions in words, each once, without the header's raw fields.
  EXPECT_EQ(app.describeLoadedMedia(), "TEST GAME (Japan, USA)");
  std::memcpy(cart.header.regionCodes, "JUE", 3);
  EXPECT_EQ(app.describeLoadedMedia(), "TEST GAME (Japan, USA, Europe)");
  UI::setActiveLanguage(UI::Japanese);
  EXPECT_EQ(app.describeLoadedMedia(), "TEST GAME (日本、北米、欧州)");
  // The active language is global, so it goes back to English for the checks below and for later
  // tests.
  UI::setActiveLanguage(UI::English);
  // A text file run as a ROM: no header, so its name and a plain word.
  std::memcpy(cart.romImage.data() + 0x100, "# ZudaroDI\nA Meg", 16);
  std::memcpy(cart.header.overseasTitle, "\x01\xFFgarbage", 9);
  EXPECT_EQ(app.windowTitle(), "ZudaroDI - test.bin");
  EXPECT_EQ(app.describeLoadedMedia(), "test.bin has no console header: running it as a headerless image");
  // " SEGA" with a blank before it and lower case still count as a header.
  std::memcpy(cart.romImage.data() + 0x100, " sega genesis   ", 16);
  EXPECT_TRUE(app.console->cartridgeHasConsoleHeader());
  // 0x1FF is 511 bytes, one short of 0x200. The marker at 0x100 is still intact, so the size alone
  // makes the check fail.
  cart.romImage.resize(0x1FF);
  EXPECT_FALSE(app.console->cartridgeHasConsoleHeader());
}

TEST(ShellState, PointerKindAndClampedPointerSettings) {
  HeadlessShell shell;
  DesktopApp& app = shell.app;
  // A Menacer or Justifier in the second port decides the kind, even with a mouse in the first:
  // Mouse and Menacer give 2, not 1. A Menacer in the first port beside a gamepad gives 0.
  struct Case {
    IoDeviceType port1, port2;
    int kind;
  } cases[] = {{IoDeviceType::Mouse, IoDeviceType::Menacer, 2},
               {IoDeviceType::Mouse, IoDeviceType::Gamepad, 1},
               {IoDeviceType::Menacer, IoDeviceType::Gamepad, 0},
               {IoDeviceType::Gamepad, IoDeviceType::Justifier, 3}};
  for (const Case& c : cases) {
    app.console->setPortDevice(0, c.port1);
    app.console->setPortDevice(1, c.port2);
    app.syncPortDevicesToUi();
    EXPECT_EQ(app.input.pointerDeviceKind, c.kind) << int(c.port1) << "/" << int(c.port2);
  }
  // NaN compares false with everything, so a plain clamp would let it through; the interface must
  // get 1.0 instead. The offset of 250 stops at the limit of 200.
  app.settings.vars.mouse_sensitivity = std::nanf("");
  app.settings.vars.lightgun_offset_x = 250;
  app.pushPointerSettingsToUi();
  EXPECT_EQ(app.ui->inputCopies.mouseSensitivity, 1.0f);
  EXPECT_EQ(app.ui->inputCopies.lightgunOffsetX, 200);
}

TEST(ShellState, MenuToggleTwiceGivesThePauseStateBack) {
  HeadlessShell shell;
  DesktopApp& app = shell.app;
  // Both starting states are needed: a menu that always resumed the game on closing would pass
  // with false and fail with true.
  for (bool paused : {false, true}) {
    app.ui->setVisible(false);
    app.console->paused = paused;
    // Each call flips the menu: the first opens it and pauses the console, the second closes it
    // and restores the earlier pause state.
    app.resyncUiFromEmulator();
    EXPECT_TRUE(app.ui->menuVisible);
    EXPECT_TRUE(app.ui->menuJustOpened);
    EXPECT_TRUE(app.console->paused) << "the open menu holds the game";
    app.resyncUiFromEmulator();
    EXPECT_FALSE(app.ui->menuVisible);
    EXPECT_EQ(app.console->paused, paused);
  }
}

TEST(ShellStartup, InterfaceAndConsoleGetClampedSettings) {
  HeadlessShell shell({},
                      "[ui]\ngui_opacity = 10\n[input]\nauto_fire_rate_hz = 100\nlightgun_offset_x = 500\n"
                      "lightgun_offset_y = -500\n[emulation]\nmcd_ram_cart_kb = 64\n");
  DesktopApp& app = shell.app;
  EXPECT_GE(app.ui->systemCopies.gui_opacity, 40);
  EXPECT_FLOAT_EQ(UITheme::surfaceOpacity, float(app.ui->systemCopies.gui_opacity) / 100.0f);
  EXPECT_LE(app.ui->inputCopies.autoFireRateHz, 30);
  // The expected value is clamped here as well, so the check holds whether or not the variables
  // still carry the file's 500; either way the console gets 200.
  EXPECT_EQ(app.console->lightgunOffsetX, std::clamp(app.settings.vars.lightgun_offset_x, -200, 200));
  EXPECT_GE(app.console->lightgunOffsetY, -200);
  // The file's 64 is not accepted as a size and becomes 0, whereas the 256 used in
  // everySettingChanged() is kept.
  EXPECT_EQ(app.console->mcdRamCartKb, 0);
  EXPECT_EQ(app.rewind.manager()->config.fineSeconds, 120);
  EXPECT_NEAR(app.pacing.emulatedFps, 59.9227, 1e-4);
}

}  // namespace
