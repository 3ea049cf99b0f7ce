/*
 * Pins down how input bindings are stored in the [bindings] section of config.ini, how a key, pad
 * button or axis resolves to a player button or a hotkey, and which double bindings are reported.
 * The file tests point a global at a temporary folder, write text there, call load() or save(),
 * and look at the record and the file. Two records are compared through the text
 * saveBindingsSection makes of them, so a slot or route counts as equal when it would be written
 * the same. The remaining tests touch no file and work on values in memory, with slots edited
 * directly.
 */
#include "input/sdl_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_dir.h"
#include "config/config_ini.h"
#include "config/tests/temp_dir.h"

namespace input {
namespace {

using config_test::readFile;
using config_test::writeFile;

// Slot numbers within one player's row, as in keyboard[player][slot]; slot 0 is Up. They are
// written out here so that a reordering of the slots shows up as a failure.
constexpr size_t kA = 4, kB = 5, kC = 6, kStart = 7, kMode = 11;
// Slot numbers in hotkeyKeyboard and hotkeyController. Two of them are also reached by an older
// name: FastForward lands on kTimeline and TogglePointerInput on kCycleInputDevice.
constexpr size_t kOpenMenu = 0, kPause = 7, kTimeline = 11, kCycleInputDevice = 19;

// Returns the lines without their newlines. The body has to end in a newline: that is what puts
// start exactly at body.size() after the last line and ends the loop. An empty body gives no
// lines.
std::vector<std::string> splitLines(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The baseline the tests compare against, filled in memory without going through load(), so it
// does not depend on what the configuration folder holds.
InputBindings defaults() {
  InputBindings b;
  b.loadDefaults();
  return b;
}

// Every test works in a configuration folder of its own.
class InputBindingsFileTest : public ::testing::Test {
 protected:
  // load() and save() take no path; this global is what leads them to the test's folder. It must
  // be set before the first of those calls, and TearDown clears it so that it does not outlast the
  // test.
  void SetUp() override { configDirOverride = dir_.path().string(); }
  void TearDown() override { configDirOverride.clear(); }

  std::filesystem::path ini() const { return dir_ / "config.ini"; }
  // The placeholder keeps a missing section apart from one that is there but empty, which load()
  // treats differently.
  std::string section() const { return config_ini::readSection(ini(), "bindings").value_or("<missing>"); }

  // Starts from an unloaded record, so whatever the body does not set must come from load()
  // itself. The check is EXPECT_TRUE because gtest's ASSERT macros need a function that returns
  // void.
  InputBindings loadSection(const std::string& body) {
    writeFile(ini(), "[bindings]\n" + body);
    InputBindings b;
    EXPECT_TRUE(b.load());
    return b;
  }

  config_test::TempDir dir_;
};

TEST_F(InputBindingsFileTest, LoadWithoutSectionOrLegacyFileWritesTheDefaultSection) {
  InputBindings b;
  ASSERT_TRUE(b.load());
  const std::vector<std::string> lines = splitLines(section());
  // Two players with 12 buttons and 3 lines each make 72, and 21 hotkeys with 2 lines each make
  // 42, together 114. Hotkeys have no pad_axis line.
  ASSERT_EQ(lines.size(), 114u);
  // Each player button writes key, pad_button and pad_axis in that order. An axis is written as
  // number and direction, so 1:-1 is axis 1 pushed to its negative side.
  EXPECT_EQ(lines[0], "P1.Up.key=1073741906");
  EXPECT_EQ(lines[1], "P1.Up.pad_button=11");
  EXPECT_EQ(lines[2], "P1.Up.pad_axis=1:-1");
  // Hand-picked from the default tables: the Mode and player 2 columns, the
  // axis directions and the ends of the hotkey list.
  for (const char* expected :
       {"P1.Right.pad_axis=0:1", "P1.A.key=122", "P1.A.pad_axis=none", "P1.Start.pad_button=6",
        "P1.Mode.key=113", "P1.Mode.pad_button=none", "P2.Up.key=none", "P2.Up.pad_button=11",
        "P2.Down.pad_axis=1:1", "P2.Z.pad_button=10", "Hotkey.OpenMenu.key=27",
        "Hotkey.OpenMenu.pad_button=5", "Hotkey.ToggleTurbo.key=1073742049", "Hotkey.Quit.pad_button=none",
        "Hotkey.ToggleCheats.key=92"}) {
    // Only presence is checked here; the streamed name tells which line was missing.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  // The player lines fill indexes 0 to 71, so the first hotkey starts at 72 and the last one ends
  // at 113.
  EXPECT_EQ(lines[72], "Hotkey.OpenMenu.key=27");
  EXPECT_EQ(lines[113], "Hotkey.ToggleCheats.pad_button=none");
  // The record in memory must hold the defaults too, not just the file that was written.
  EXPECT_EQ(saveBindingsSection(b), saveBindingsSection(defaults()));
  EXPECT_TRUE(b.conflicts().empty());
}

// A section header alone counts as an existing section. The old file's OpenMenu=8 must therefore
// have no effect, and config.ini must stay the same byte for byte.
TEST_F(InputBindingsFileTest, EmptySectionKeepsDefaultsAndWritesNothing) {
  const std::string text = "[video]\nscale=2\n[bindings]\n[audio]\n";
  writeFile(ini(), text);
  writeFile(dir_ / "keybindings.txt", "OpenMenu=8\n");
  InputBindings b;
  EXPECT_TRUE(b.load());
  EXPECT_EQ(saveBindingsSection(b), saveBindingsSection(defaults()));
  EXPECT_EQ(readFile(ini()), text);
}

// Each body is loaded over the defaults; `expect` applies the same change to
// a default record, and the two must agree slot for slot.
TEST_F(InputBindingsFileTest, LinesFollowTheParsingAndAliasRules) {
  // The lambdas capture nothing, which lets them convert to this plain function pointer.
  struct Case {
    const char* body;
    void (*expect)(InputBindings&);
  };
  // An empty lambda means that each line of its body must be ignored. Limits are tested from both
  // sides: pad button 25 is taken but 26 and -1 are not, axis 5 is taken but 6 is not. Names are
  // case-sensitive, so p1, P1.a and Hotkey.pause match nothing, and player buttons such as PadUp
  // are not accepted as hotkeys.
  const Case cases[] = {
      {"P1.A.key = 120\n", [](InputBindings& b) { b.keyboard[0][kA] = InputSource::fromKey(120); }},
      {"  P1.A.key\t=120 \r\n", [](InputBindings& b) { b.keyboard[0][kA] = InputSource::fromKey(120); }},
      {"p1.A.key=120\nP1.a.key=120\nP3.A.key=120\nP1.A.keys=120\n", [](InputBindings&) {}},
      {"P2.Start.pad_button=26\nP2.Start.pad_button=-1\nP2.Start.pad_button=1x\n", [](InputBindings&) {}},
      {"P2.Start.pad_button=none\n", [](InputBindings& b) { b.controllerButtons[1][kStart] = {}; }},
      {"P2.Start.pad_button=25\n",
       [](InputBindings& b) { b.controllerButtons[1][kStart] = InputSource::fromPadButton(25); }},
      {"P1.Up.pad_axis=1:+1\n",
       [](InputBindings& b) {
         // A plus sign before the direction is accepted; a direction of 2, a missing part or a
         // third part is not, as the next case shows.
         b.controllerAxes[0][0] = InputSource::fromAxis(1, ControllerAxisDirection::Positive);
       }},
      {"P1.Up.pad_axis=1:2\nP1.Up.pad_axis=6:1\nP1.Up.pad_axis=1:1:1\nP1.Up.pad_axis=1\nP1.Up.pad_axis=:1\n",
       [](InputBindings&) {}},
      {"P1.C.pad_axis=5:-1\nP1.Up.pad_axis=none\n",
       [](InputBindings& b) {
         // The word none clears a slot, whereas a malformed value leaves the slot as it was.
         b.controllerAxes[0][kC] = InputSource::fromAxis(5, ControllerAxisDirection::Negative);
         b.controllerAxes[0][0] = {};
       }},
      // Any int32 is a keycode; anything beyond is not.
      {"P1.Mode.key=-5\nP2.Mode.key=2147483647\nP1.B.key=2147483648\nP1.C.key=12abc\nP1.Start.key=\n",
       [](InputBindings& b) {
         // B, C and Start keep their defaults: 2147483648 is one past the int32 maximum, 12abc is
         // not cut down to 12, and an empty value does not mean none.
         b.keyboard[0][kMode] = InputSource::fromKey(-5);
         b.keyboard[1][kMode] = InputSource::fromKey(2147483647);
       }},
      {"P1.B.key=1\nP1.B.key=2\nno equals sign\n=5\nP1.A.B.key=7\n",
       [](InputBindings& b) { b.keyboard[0][kB] = InputSource::fromKey(2); }},
      {"Hotkey.FastForward.key=120\n",
       [](InputBindings& b) { b.hotkeyKeyboard[kTimeline] = InputSource::fromKey(120); }},
      {"Hotkey.TogglePointerInput.pad_button=3\n",
       [](InputBindings& b) { b.hotkeyController[kCycleInputDevice] = InputSource::fromPadButton(3); }},
      {"Hotkey.Rewind.key=9\nHotkey.PadUp.key=9\nHotkey.pause.key=9\nHotkey.OpenMenu.pad_axis=1:1\n"
       "Hotkey.OpenMenu.pad_button=26\n",
       [](InputBindings&) {}},
      {"Hotkey.Pause.pad_button=3\nHotkey.OpenMenu.key=none\n",
       [](InputBindings& b) {
         // Clearing the key leaves OpenMenu's pad button bound, because the two columns are
         // independent.
         b.hotkeyController[kPause] = InputSource::fromPadButton(3);
         b.hotkeyKeyboard[kOpenMenu] = {};
       }},
      // The legacy form inside the section: player 1 keys and hotkey keys only.
      {"ButtonC=50\nPause=51\nButtonMode=none\nPadUp=x\n",
       [](InputBindings& b) {
         // Unlike in the dotted form, none does not clear a slot here: ButtonMode=none leaves Mode
         // on its default key.
         b.keyboard[0][kC] = InputSource::fromKey(50);
         b.hotkeyKeyboard[kPause] = InputSource::fromKey(51);
       }},
      {"Controller.abc=2\nController.=0\nController.def=one\n", [](InputBindings&) {}},
      {"Controller.abc=-1\nController.xyz=0\nController.abc=1\n",
       [](InputBindings& b) {
         // The second abc line replaces the first, so -1 gives way to 1. A route read from the
         // file gets its key as both identity and name. Ports other than -1, 0 and 1 are dropped,
         // as the case before shows.
         b.setControllerRoute("abc", "abc", 1);
         b.setControllerRoute("xyz", "xyz", 0);
       }},
  };
  for (const Case& c : cases) {
    // Adds the body to any failure message, since all cases fail on the same line.
    SCOPED_TRACE(c.body);
    const InputBindings loaded = loadSection(c.body);
    InputBindings expected = defaults();
    c.expect(expected);
    EXPECT_EQ(saveBindingsSection(loaded), saveBindingsSection(expected));
  }
}

TEST_F(InputBindingsFileTest, LegacyFileIsMigratedOnceAndLeftInPlace) {
  writeFile(ini(), "[video]\nscale=2\n");
  // Mixes what an old file may hold: CRLF endings, blanks around the equals sign, renamed hotkeys
  // and even a dotted line for player 2. Rewind and PadUp=none must change nothing, which is why
  // the expected record below does not mention them.
  const std::string legacy =
      "ButtonStart=40\r\nOpenMenu=8\nTogglePointerInput=50\nFastForward=51\nRewind=52\nPadUp=none\n"
      "ButtonMode = 53\nP2.A.key=54\n";
  writeFile(dir_ / "keybindings.txt", legacy);

  InputBindings b;
  ASSERT_TRUE(b.load());
  InputBindings expected = defaults();
  expected.keyboard[0][kStart] = InputSource::fromKey(40);
  expected.keyboard[0][kMode] = InputSource::fromKey(53);
  expected.keyboard[1][kA] = InputSource::fromKey(54);
  expected.hotkeyKeyboard[kOpenMenu] = InputSource::fromKey(8);
  expected.hotkeyKeyboard[kCycleInputDevice] = InputSource::fromKey(50);
  expected.hotkeyKeyboard[kTimeline] = InputSource::fromKey(51);
  EXPECT_EQ(saveBindingsSection(b), saveBindingsSection(expected));
  // The migrated bindings must already be in config.ini when load() returns, without a separate
  // save().
  EXPECT_EQ(section(), saveBindingsSection(expected));
  // rfind with position 0 is a starts-with test: the section that was there before must still open
  // the file unchanged.
  EXPECT_EQ(readFile(ini()).rfind("[video]\nscale=2\n", 0), 0u);
  EXPECT_EQ(readFile(dir_ / "keybindings.txt"), legacy);

  // The section now exists: the legacy file is not read again.
  writeFile(dir_ / "keybindings.txt", "OpenMenu=9\n");
  // A fresh record shows where the value comes from: 8 is the migrated one in the section, 9 would
  // be the edited old file.
  InputBindings again;
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.hotkeyKeyboard[kOpenMenu], InputSource::fromKey(8));
}

TEST_F(InputBindingsFileTest, SaveThenLoadReproducesEverySlotAndRoute) {
  // The old section sits between two others and binds A to 1. Saving must replace that line and
  // leave both neighbours alone.
  writeFile(ini(), "[video]\nscale=2\n[bindings]\nP1.A.key=1\n[audio]\nvolume=50\n");
  InputBindings b = defaults();
  b.keyboard[1][kA] = InputSource::fromKey(-7);
  b.keyboard[0][0] = {};
  b.controllerButtons[1][kMode] = InputSource::fromPadButton(25);
  b.controllerAxes[1][kC] = InputSource::fromAxis(4, ControllerAxisDirection::Positive);
  b.controllerAxes[0][1] = InputSource::fromAxis(3, ControllerAxisDirection::Negative);
  b.hotkeyKeyboard[20] = InputSource::fromKey(1073741882);
  // Slot 16 is a shader-debug hotkey. It never resolves to an action, yet its binding must survive
  // a save.
  b.hotkeyController[16] = InputSource::fromPadButton(8);
  b.hotkeyController[kOpenMenu] = {};
  b.setControllerRoute("zeta", "Zeta Pad", 1);
  // Without an identity the name becomes the key. The routes are added out of order, and zeta and
  // Zeta differ only in case, so both the sorting and the case-sensitive keys are put to the test.
  b.setControllerRoute("", "Alpha Pad", -1);
  b.setControllerRoute("alpha", "", 0);
  b.setControllerRoute("alph", "x", 1);
  b.setControllerRoute("Zeta", "", 0);
  ASSERT_TRUE(b.save());

  const std::vector<std::string> lines = splitLines(section());
  // The 114 binding lines plus 5 routes, with the routes written first.
  ASSERT_EQ(lines.size(), 119u);
  // Byte order: upper case first, a prefix before its extensions.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Controller.Alpha Pad=-1", "Controller.Zeta=0", "Controller.alph=1",
                                      "Controller.alpha=0", "Controller.zeta=1"}));
  EXPECT_EQ(config_ini::readSection(ini(), "video").value_or(""), "scale=2\n");
  EXPECT_EQ(config_ini::readSection(ini(), "audio").value_or(""), "volume=50\n");

  InputBindings loaded;
  ASSERT_TRUE(loaded.load());
  EXPECT_EQ(saveBindingsSection(loaded), saveBindingsSection(b));
  // Routes read back carry the key as identity and name, so the name-keyed
  // route is still found by the name.
  EXPECT_EQ(loaded.controllerRouteForIdentity("", "Alpha Pad"), -1);
  EXPECT_EQ(loaded.controllerRouteForIdentity("zeta", ""), 1);
  EXPECT_EQ(loaded.controllerRouteForIdentity("Zeta", ""), 0);
}

TEST_F(InputBindingsFileTest, RouteKeysThatCannotReadBackAreNotWritten) {
  InputBindings b = defaults();
  // Written as it stands, this name would end the line early and start a [video] section of its
  // own. A key with an equals sign or outer blanks would not read back as the same key, because
  // lines are split at the sign and trimmed.
  b.setControllerRoute("", "Pad\n[video]\nscale=9", 0);
  b.setControllerRoute("", "A=B", 1);
  b.setControllerRoute("", " padded ", 1);
  b.setControllerRoute("", "plain", 1);
  // Leaving out such routes does not make the save fail.
  ASSERT_TRUE(b.save());
  EXPECT_FALSE(config_ini::readSection(ini(), "video").has_value());
  InputBindings loaded;
  ASSERT_TRUE(loaded.load());
  ASSERT_EQ(loaded.controllerRoutes.size(), 1u);
  EXPECT_EQ(loaded.controllerRoutes[0].key(), "plain");
}

TEST_F(InputBindingsFileTest, UnwritableConfigFileFailsTheSaveAndKeepsMemory) {
  std::filesystem::create_directory(ini());  // a folder where the file should be
  InputBindings b;
  // False reports the failed write; the record is still filled with usable defaults, as the next
  // line checks.
  EXPECT_FALSE(b.load());  // no section, no legacy file, and the migration save failed
  EXPECT_EQ(saveBindingsSection(b), saveBindingsSection(defaults()));
  b.keyboard[0][kA] = InputSource::fromKey(5);
  EXPECT_FALSE(b.save());
  // A failed save does not roll back the change in memory.
  EXPECT_EQ(b.keyboard[0][kA], InputSource::fromKey(5));
}

TEST(InputBindingsRoutes, RoutesAreKeyedByIdentityThenName) {
  InputBindings b = defaults();
  b.setControllerRoute("guid-a", "Pad", 0);
  b.setControllerRoute("", "Pad", 1);            // keyed by name: a second route
  b.setControllerRoute("guid-a", "Renamed", 1);  // same key: replaced in place
  b.setControllerRoute("guid-b", "Other", 2);    // bad port
  b.setControllerRoute("", "", 0);               // no key
  // Five calls leave two routes: the third replaced the first, and the last two were refused.
  ASSERT_EQ(b.controllerRoutes.size(), 2u);
  EXPECT_EQ(b.controllerRoutes[0].name, "Renamed");
  EXPECT_EQ(b.controllerRouteForIdentity("guid-a", "Pad"), 1);
  // The first route is called Renamed by now, so it is the second one, keyed by name, that
  // answers.
  EXPECT_EQ(b.controllerRouteForIdentity("guid-x", "Pad"), 1);  // falls back to the name
  // -2 means that no route exists, while -1 is a stored choice to stay unassigned.
  EXPECT_EQ(b.controllerRouteForIdentity("guid-x", "Nobody"), -2);
  EXPECT_EQ(b.controllerRouteForIdentity("", ""), -2);
  // Loading the defaults also drops the routes, so a used record ends up like a new one.
  b.loadDefaults();
  EXPECT_TRUE(b.controllerRoutes.empty());
}

TEST(InputBindingsResolve, KeyboardPrefersHotkeysThenPlayerOne) {
  InputBindings b = defaults();
  EXPECT_EQ(b.resolveKeyboard(27),
            (ResolvedInput{ResolvedInputKind::Hotkey, -1, GenesisButton::None, BindableAction::OpenMenu}));
  EXPECT_EQ(b.resolveKeyboard(120),
            (ResolvedInput{ResolvedInputKind::PlayerButton, 0, GenesisButton::B, BindableAction::None}));
  EXPECT_EQ(b.resolveKeyboard(92).action, BindableAction::ToggleCheats);
  EXPECT_EQ(b.resolveKeyboard(96).action, BindableAction::CycleInputDevice);
  // A key bound to nothing gives the default-constructed result.
  EXPECT_EQ(b.resolveKeyboard(5), ResolvedInput{});

  // Shader-debug hotkeys never resolve: h does nothing, then drives C.
  EXPECT_EQ(b.resolveKeyboard('h'), ResolvedInput{});
  b.keyboard[0][kC] = InputSource::fromKey('h');
  EXPECT_EQ(b.resolveKeyboard('h').button, GenesisButton::C);
  // The shader-debug hotkey still holds h here, but those slots are left out of the conflict check
  // just as they are when resolving.
  EXPECT_TRUE(b.conflicts().empty());

  // Escape on OpenMenu and on P1 B: the hotkey wins, one Error.
  b.keyboard[0][kB] = InputSource::fromKey(27);
  EXPECT_EQ(b.resolveKeyboard(27).action, BindableAction::OpenMenu);
  std::vector<InputBindingConflict> found = b.conflicts();
  // Conflicts are listed per source, not per slot, so two slots sharing Escape give one entry.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, InputBindingConflictSeverity::Error);
  EXPECT_EQ(found[0].source, InputSource::fromKey(27));
  EXPECT_EQ(found[0].message, inputSourceDisplayName(InputSource::fromKey(27)) +
                                  " is assigned more than once. Clear or rebind one highlighted row.");

  // One key for both players drives player 1 and is one Error.
  b = defaults();
  b.keyboard[1][kA] = InputSource::fromKey(120);
  // Players count from 0, so this is player 1, whose keys win over those of player 2.
  EXPECT_EQ(b.resolveKeyboard(120).player, 0);
  found = b.conflicts();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, InputBindingConflictSeverity::Error);
}

TEST(InputBindingsResolve, ControllerButtonsAndAxes) {
  InputBindings b = defaults();
  const ResolvedInput none{};
  // Hotkeys from any pad, player buttons only from a pad on a port.
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_GUIDE).action, BindableAction::OpenMenu);
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_BACK).action, BindableAction::OpenMenu);
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_DPAD_UP), none);
  // Ports are 0 and 1, so 2 gets no player buttons either.
  EXPECT_EQ(b.resolveControllerButton(2, SDL_GAMEPAD_BUTTON_DPAD_UP), none);
  EXPECT_EQ(b.resolveControllerButton(1, SDL_GAMEPAD_BUTTON_DPAD_UP),
            (ResolvedInput{ResolvedInputKind::PlayerButton, 1, GenesisButton::Up, BindableAction::None}));
  EXPECT_EQ(b.resolveControllerButton(0, SDL_GAMEPAD_BUTTON_MISC1), none);

  // Back stands in for Guide only while the menu sits on one of the two.
  b.hotkeyController[kOpenMenu] = InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_BACK);
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_GUIDE).action, BindableAction::OpenMenu);
  EXPECT_EQ(b.resolveControllerButton(0, SDL_GAMEPAD_BUTTON_GUIDE).action, BindableAction::OpenMenu);
  b.hotkeyController[kOpenMenu] = InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_NORTH);
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_GUIDE), none);
  EXPECT_EQ(b.resolveControllerButton(0, SDL_GAMEPAD_BUTTON_NORTH).action, BindableAction::OpenMenu);

  // A shader-debug hotkey on a pad button never resolves.
  b = defaults();
  b.hotkeyController[16] = InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_MISC1);
  EXPECT_EQ(b.resolveControllerButton(-1, SDL_GAMEPAD_BUTTON_MISC1), none);

  EXPECT_EQ(b.resolveControllerAxis(0, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative).button,
            GenesisButton::Up);
  EXPECT_EQ(b.resolveControllerAxis(1, SDL_GAMEPAD_AXIS_LEFTX, ControllerAxisDirection::Positive),
            (ResolvedInput{ResolvedInputKind::PlayerButton, 1, GenesisButton::Right, BindableAction::None}));
  // Hotkeys have no axis bindings, so a pad without a port gets nothing from its sticks.
  EXPECT_EQ(b.resolveControllerAxis(-1, SDL_GAMEPAD_AXIS_LEFTY, ControllerAxisDirection::Negative), none);
  EXPECT_EQ(b.resolveControllerAxis(0, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, ControllerAxisDirection::Positive),
            none);
}

TEST(InputBindingsConflicts, PadConflictsArePerPlayerAndHotkeyClashesWarn) {
  InputBindings b = defaults();
  b.controllerButtons[1][kA] = b.controllerButtons[0][kA];
  EXPECT_TRUE(b.conflicts().empty());  // each player has a pad of their own

  // West is the A button of both players, so this one hotkey clashes twice. On a pad such a clash
  // is a Warning, whereas the same clash on the keyboard is an Error.
  b.hotkeyController[kPause] = b.controllerButtons[0][kA];
  std::vector<InputBindingConflict> found = b.conflicts();
  ASSERT_EQ(found.size(), 1u);  // listed once although both players use it
  EXPECT_EQ(found[0].severity, InputBindingConflictSeverity::Warning);
  EXPECT_EQ(found[0].message,
            "Controller West is assigned more than once. Clear or rebind one highlighted row.");
  // As with keys, the hotkey wins, so A no longer answers to West while this binding stands.
  EXPECT_EQ(b.resolveControllerButton(0, SDL_GAMEPAD_BUTTON_WEST).action, BindableAction::Pause);

  // Within one player's pad and axes, and between two hotkeys, they are Errors.
  b = defaults();
  b.controllerButtons[1][kMode] = b.controllerButtons[1][kB];
  b.controllerAxes[0][kC] = b.controllerAxes[0][0];
  b.hotkeyKeyboard[kPause] = b.hotkeyKeyboard[kOpenMenu];
  b.hotkeyController[17] = b.hotkeyController[kOpenMenu];  // shader-debug slot: never checked
  found = b.conflicts();
  // The results come in the order pad buttons, axes, keys, which the indexes below rely on. Slot
  // 17 shares the menu's button but adds no fourth entry.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].source, InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_EQ(found[1].message,
            "Controller Left Y - is assigned more than once. Clear or rebind one highlighted row.");
  EXPECT_EQ(found[2].source, InputSource::fromKey(27));
  for (const InputBindingConflict& c : found) EXPECT_EQ(c.severity, InputBindingConflictSeverity::Error);
}

TEST(InputBindingsNames, SourcesAndActions) {
  EXPECT_EQ(InputSource::fromKey(5), InputSource::fromKey(5));
  EXPECT_FALSE(InputSource::fromKey(5) == InputSource::fromPadButton(5));
  // Equality looks only at the fields that matter for the kind, so a stray key value in a
  // pad-button source makes no difference.
  InputSource fillerDiffers = InputSource::fromPadButton(3);
  fillerDiffers.key = 99;
  EXPECT_EQ(fillerDiffers, InputSource::fromPadButton(3));
  EXPECT_FALSE(InputSource::fromAxis(1, ControllerAxisDirection::Negative) ==
               InputSource::fromAxis(1, ControllerAxisDirection::Positive));

  // Button 15 can be bound but has no name of its own and gets the general one, as does an axis
  // number beyond those that load() accepts. A kind outside the enum reads as Unbound.
  const std::pair<InputSource, const char*> names[] = {
      {InputSource::none(), "Unbound"},
      {InputSource::fromPadButton(0), "Controller South"},
      {InputSource::fromPadButton(14), "Controller D-pad Right"},
      {InputSource::fromPadButton(15), "Controller Button"},
      {InputSource::fromAxis(1, ControllerAxisDirection::Negative), "Controller Left Y -"},
      {InputSource::fromAxis(5, ControllerAxisDirection::Positive), "Controller Right Trigger +"},
      {InputSource::fromAxis(9, ControllerAxisDirection::Positive), "Controller Axis +"},
      {InputSource{static_cast<InputSourceKind>(7), 0, -1, -1, ControllerAxisDirection::Positive}, "Unbound"},
  };
  for (const auto& [source, name] : names) EXPECT_EQ(inputSourceDisplayName(source), name);
  EXPECT_EQ(inputSourceDisplayName(InputSource::fromKey(27)), "Escape");

  EXPECT_STREQ(bindableActionName(BindableAction::PadUp), "PadUp");
  EXPECT_STREQ(bindableActionName(BindableAction::ButtonMode), "ButtonMode");
  EXPECT_STREQ(bindableActionName(BindableAction::ToggleCheats), "ToggleCheats");
  // None and a value outside the enum both give the question mark, so callers get a printable
  // string in either case.
  EXPECT_STREQ(bindableActionName(BindableAction::None), "?");
  EXPECT_STREQ(bindableActionName(static_cast<BindableAction>(-1)), "?");
}

}  // namespace
}  // namespace input
