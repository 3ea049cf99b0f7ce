/*
 * Runs Actions by number through a Shell and checks their effects: the settings file, the
 * arguments for a relaunch, the status line and the debugger. An Action goes in by dispatch, or by
 * handleAppAction when its fields must be filled first. Saved values are then read back from disk,
 * so a change that only reached the live settings does not pass. Every test builds its own Shell,
 * but the interface language is shared and has to be put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "debugger/debugger_runtime.h"
#include "ui/ui_text.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;

// Reads into a freshly built AppConfig, so no live value of the shell can slip into the result.
AppConfig loadFile(const fs::path& path) {
  AppConfig c;
  loadAppConfigFile(c, path);
  return c;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Builds the arguments from the overrides and settings as they are at the call. Calling it before
// and after an Action therefore shows whether that Action dropped an option.
std::vector<std::string> relaunchVector(Shell& s) {
  return app_cli::restartArguments(s.args.argc(), s.args.argv(), "zudarodi", s.app.settings.configuredBackend,
                                   s.app.settings.parse.overrides, s.app.snapshotSettings(), {},
                                   s.app.settings.storageDirty);
}

TEST(ActionDispatch, ExactlyThePersistedTypesWriteTheSettings) {
  // Every type without media, each from a folder without config.ini: the
  // persisted set writes it even with the value unchanged, nothing else does
  // (Action 14 has no audio stream here, so it saves nothing either) but
  // the ones that save through their own paths: the welcome answer (58),
  // the update preferences (59 and 61; 60 only when a check starts, which
  // the offline checker here refuses), the pad route's bindings (84) and
  // the storage reset (93).
  Shell s;
  // Both callbacks are local stubs, so the sweep over all the types needs no network.
  s.app.updates.checker = std::make_unique<Updates::Checker>(
      s.app.updates.preferences, [] { return Updates::ConnectionState::Unavailable; },
      [](const std::atomic<bool>&) { return std::optional<std::string>(); });
  const std::vector<int> ownSave = {58, 59, 61, 84, 93};
  const std::vector<int> persisted = {12, 13, 15, 16, 17, 19, 20, 44, 45, 46, 47, 48, 49, 50, 51, 52,  53,
                                      54, 55, 56, 57, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,  76,
                                      77, 78, 79, 80, 81, 85, 86, 87, 88, 89, 90, 95, 96, 98, 99, 101, 131};
  for (int type = 0; type <= 135; ++type) {
    SCOPED_TRACE(type);
    // Without this, a file written by an earlier type would count for the present one.
    fs::remove(s.configFile());
    // A type that clears the flag must not affect the types after it.
    s.app.running = true;
    s.dispatch(type);
    const bool expected = std::find(persisted.begin(), persisted.end(), type) != persisted.end();
    const bool own = std::find(ownSave.begin(), ownSave.end(), type) != ownSave.end();
    EXPECT_EQ(fs::exists(s.configFile()), expected || own);
    // Being classed as persisted and writing the file are separate questions. Type 14 is classed
    // as persisted yet leaves no file here, while 58 leaves a file without being classed so.
    EXPECT_EQ(isPersistedActionType(type), expected || type == 14);
  }
}

TEST(ActionDispatch, DebuggerActionsEndInTheDebugger) {
  Shell s;
  const auto before = session_test::snapshotFolder(s.cfg());
  s.dispatch(110);
  s.dispatch(105);
  s.dispatch(125);
  EXPECT_EQ(session_test::snapshotFolder(s.cfg()), before);
  // Asks the debugger directly. 104 and 126 lie just outside the 105 and 125 dispatched above, and
  // it must decline both.
  EXPECT_TRUE(s.app.debugger->handleAction(s.action(110), false));
  EXPECT_FALSE(s.app.debugger->handleAction(s.action(104), false));
  EXPECT_FALSE(s.app.debugger->handleAction(s.action(126), false));
}

TEST(ActionDispatch, ChangingAnOverriddenSettingDropsItsOverride) {
  // The Action sets the live value; the save must hold it and a relaunch
  // must no longer repeat the option.
  struct Case {
    std::vector<std::string> launch;
    int type;
    std::function<void(DesktopApp&, AppUI::Action&)> change;
    // Judges the settings read back from the file, not the live ones.
    std::function<bool(const AppConfig&)> saved;
    std::string option;
  };
  // The --shader rows and the --bilinear row choose the value the option had already set, so they
  // show that using the Action drops the override even when nothing changes. Action 45 gets no
  // value and must leave fullscreen by itself.
  const Case cases[] = {
      {{"--vsync"},
       51,
       [](DesktopApp&, AppUI::Action& a) { a.flag = false; },
       [](const AppConfig& c) { return !c.vsync; },
       "--vsync"},
      {{"--fullscreen"},
       44,
       [](DesktopApp&, AppUI::Action& a) { a.value = 0; },
       [](const AppConfig& c) { return c.fullscreen_mode == FullscreenMode::Windowed; },
       "--fullscreen"},
      {{"--fullscreen"},
       45,
       [](DesktopApp&, AppUI::Action&) {},
       [](const AppConfig& c) { return c.fullscreen_mode == FullscreenMode::Windowed; },
       "--fullscreen"},
      {{"--shader", "none"},
       53,
       [](DesktopApp&, AppUI::Action& a) { a.value = 0; },
       [](const AppConfig& c) { return c.shader_mode == ShaderMode::None; },
       "--shader"},
      {{"--shader", "none"},
       54,
       [](DesktopApp&, AppUI::Action& a) { a.value = 0; },
       [](const AppConfig& c) { return c.shader_mode == ShaderMode::None; },
       "--shader"},
      {{"--bilinear"},
       52,
       [](DesktopApp&, AppUI::Action& a) { a.flag = true; },
       [](const AppConfig& c) { return c.bilinear_filtering; },
       "--bilinear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch[0] + " / Action " + std::to_string(c.type));
    Shell s(c.launch);
    // The option has to be there first, or its absence after the Action would prove nothing.
    EXPECT_TRUE(contains(relaunchVector(s), c.option));
    AppUI::Action a = s.action(c.type);
    c.change(s.app, a);
    handleAppAction(s.app, a);
    EXPECT_TRUE(c.saved(loadFile(s.configFile())));
    EXPECT_FALSE(contains(relaunchVector(s), c.option));
  }
}

TEST(ActionDispatch, AnUntouchedOverrideNeverReachesTheFile) {
  Shell s({"--vsync", "--bilinear"});
  AppUI::Action vsync = s.action(51);
  vsync.flag = true;
  handleAppAction(s.app, vsync);  // vsync: its override goes, bilinear's stays
  const AppConfig saved = loadFile(s.configFile());
  EXPECT_TRUE(saved.vsync);
  // Bilinear filtering is on in this run only through its option, so saving vsync must not write
  // it as a choice of the user.
  EXPECT_FALSE(saved.bilinear_filtering);
  EXPECT_TRUE(contains(relaunchVector(s), "--bilinear"));
}

TEST(ActionDispatch, VolumeNeedsAStreamThatTakesTheGain) {
  {
    Shell s({"--volume", "30"});
    ASSERT_EQ(s.app.audioDevice.stream, nullptr);
    AppUI::Action a = s.action(14);
    a.value = 80;
    handleAppAction(s.app, a);
    // A refused change leaves no trace: no file, and the live volume stays at 30 instead of 80.
    EXPECT_FALSE(fs::exists(s.configFile()));
    EXPECT_EQ(s.app.settings.vars.volume_percent, 30);
    EXPECT_EQ(s.app.ui->overlay.statusText, "Audio output is unavailable or disabled.");
  }
  Shell s({"--volume", "30"}, /*audio=*/true);
  ASSERT_NE(s.app.audioDevice.stream, nullptr);
  AppUI::Action a = s.action(14);
  a.value = 80;
  handleAppAction(s.app, a);
  EXPECT_EQ(s.app.settings.vars.volume_percent, 80);
  // The gain is the percentage over 100, so 80 gives 0.8.
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(s.app.audioDevice.stream), 0.8f);
  EXPECT_EQ(loadFile(s.configFile()).volume_percent, 80);
  EXPECT_FALSE(contains(relaunchVector(s), "--volume"));
  // Out of range: 250 is saved as 100.
  a.value = 250;
  handleAppAction(s.app, a);
  EXPECT_EQ(loadFile(s.configFile()).volume_percent, 100);
}

TEST(ActionDispatch, WithoutAnInstalledSaveFunctionAPersistedActionThrows) {
  Shell s;
  s.app.settings.saveSettings = nullptr;
  // Calling an empty std::function throws std::bad_function_call, which is not a std::logic_error,
  // so the missing function has to be detected before the call. Action 43 is not a persisted type
  // and needs no save.
  EXPECT_THROW(s.dispatch(12), std::logic_error);
  EXPECT_NO_THROW(s.dispatch(43));
}

TEST(ActionDispatch, ToolActionsWithoutMediaAreRefusedInEachLanguage) {
  Shell s;
  s.dispatch(36);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using save states");
  EXPECT_FLOAT_EQ(s.app.ui->overlay.statusSeconds, 3.0f);
  UI::setActiveLanguage(1);
  s.dispatch(37);
  // Copied before the language goes back to 0, which the English text checked at the end relies
  // on.
  const std::string japanese = s.app.ui->overlay.statusText;
  UI::setActiveLanguage(0);
  // The sentence is joined from two separately translated rows, and the trailing space belongs to
  // the first row's key.
  EXPECT_EQ(japanese, std::string(UI::findRow("Load a ROM before using ")->japanese) +
                          UI::findRow("save states")->japanese);
  EXPECT_NE(japanese.find("ステートセーブ"), std::string::npos);
  // The guard itself: true passes through and leaves the status alone.
  s.app.ui->overlay.statusText.clear();
  EXPECT_TRUE(requireLoadedRom(true, *s.app.ui, "cheats"));
  EXPECT_TRUE(s.app.ui->overlay.statusText.empty());
  EXPECT_FALSE(requireLoadedRom(false, *s.app.ui, "cheats"));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using cheats");
}

}  // namespace
