// The Controls page's frame, hotkey table, binding tables and capture, in
// the null mode, with the bindings saved into a temporary config.ini.
#include "ui/pages/controls_page.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_dir.h"
#include "ui/pages/tests/pages_fixture.h"

namespace {

namespace fs = std::filesystem;
using pagetest::PageHost;
using Mode = AppUI::BindingCaptureMode;
using Target = AppUI::BindingCaptureTarget;
using input::InputSource;

// Gives one test its own config directory. The constructor points the global configDirOverride at
// a fresh folder, and the destructor undoes that and deletes the folder. As the first member of
// ControlsPage it is built before the bindings and the host and destroyed after them, so the
// override covers their whole lifetime.
struct ConfigFolder {
  fs::path dir;
  ConfigFolder() {
    char tmpl[] = "/tmp/zd-controls-XXXXXX";
    // mkdtemp replaces the X's in the buffer it is given, so tmpl has to be a writable array and
    // not a pointer to a literal.
    dir = mkdtemp(tmpl);
    configDirOverride = dir.string();
  }
  ~ConfigFolder() {
    // The override goes first, so that the global does not name a folder that is already gone.
    // remove_all takes an error_code because an exception leaving a destructor would end the
    // program.
    configDirOverride.clear();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Reads the file afresh on each call, so a test sees the latest save. If config.ini cannot be
  // opened the result is an empty string, and a find() in it gives npos.
  std::string ini() const {
    std::ifstream in(dir / "config.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A folder where config.ini belongs: every save fails, even as root.
  void breakSaving() const { fs::create_directories(dir / "config.ini"); }
};

// Fixture that drives the real page through PageHost. The page holds a pointer to the same
// bindings object the tests own, so a test can edit a slot directly and see it on the next frame,
// or act through the page and read the slot back. The cfg member catches whatever the page saves.
struct ControlsPage : ::testing::Test {
  ConfigFolder cfg;
  input::InputBindings bindings;
  PageHost host{&UI::Pages::drawControlsPanel, ImVec2(900, 640)};
  // A reference into host, so it has to stay declared after it: members are initialised in
  // declaration order.
  AppUI& ui = host.h.ui;

  // The defaults are loaded before the first frame and exist only in memory. No config.ini is
  // written here, which lets tests take the file's existence as proof of a save.
  ControlsPage() {
    bindings.loadDefaults();
    ui.inputBindings = &bindings;
    ui.currentPanel = AppUI::Controls;
    // Surfaces are recorded only while a tour runs; past a step's first
    // frame the page keeps its own scroll.
    ui.guiTour.active = true;
    ui.guiTour.frameInStep = 1;
    // The modals are drawn after the page, as the overlay does.
    host.drawPage = [this] {
      UI::Pages::drawControlsPanel(ui);
      UI::Pages::drawInputBindingModals(ui);
    };
  }
  // Auto-resizing cards reach their height a frame later.
  void settle() {
    for (int i = 0; i < 3; ++i) host.frame();
  }
  // What the page measures, as it does each frame.
  UI::Controls::BindingFrame frameNow(const std::vector<input::InputBindingConflict>& conflicts) const {
    // The frame keeps only a pointer to the conflict list, so the caller's vector must outlive it
    // and must not be a temporary.
    UI::Controls::BindingFrame f;
    f.conflicts = &conflicts;
    // A status counts as visible only while it has both time left and text. A test can therefore
    // hide an old one by clearing the string alone.
    f.statusVisible = ui.controls.inputBindingStatusSeconds > 0.0f && !ui.controls.inputBindingStatus.empty();
    return f;
  }
  // Asks the page's own function for a cell's state instead of reading pixels. The conflict list
  // is a local that lives through the call, and only the enum is returned, so no pointer into the
  // list gets out.
  UI::Controls::BindingCellLook::State look(const InputSource& slot, Target t) const {
    const auto conflicts = bindings.conflicts();
    return UI::Controls::bindingCellLook(ui, slot, t, frameNow(conflicts)).state;
  }
  // Items by label; a translated label "X###X" is found by its X.
  std::vector<ImGuiTestItemRecord> items(const std::string& label) const {
    std::vector<ImGuiTestItemRecord> out;
    // rfind with position 0 is a prefix test: "Clear" finds "Clear###Clear" but not "Clear
    // binding###Clear binding". Records are not merged by id, so a caller that needs distinct
    // cells has to drop the repeats itself.
    for (const ImGuiTestItemRecord& r : host.h.items.items) {
      if (r.label == label || r.label.rfind(label + "###", 0) == 0) out.push_back(r);
    }
    return out;
  }
  // Whether the window (by a part of its name) drew anything in a colour.
  static bool drewColour(const char* window, UITheme::SemanticColor c) {
    // Looks at the vertices of the last drawn frame. A window that is not found counts as having
    // drawn nothing, so a check for true also proves that the window exists.
    ImGuiWindow* w = windowNamed(window);
    if (!w) return false;
    // The mask drops the alpha byte on both sides, so a translucent fill or half-faded text in the
    // theme colour matches as well.
    const ImU32 rgb = UITheme::semanticColor(c) & 0x00FFFFFFu;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if ((v.col & 0x00FFFFFFu) == rgb) return true;
    }
    return false;
  }
  // Down and up over two frames; how many Action 43 they pushed.
  int tap(SDL_Scancode sc, SDL_Keycode key, SDL_Keymod mods = SDL_KMOD_NONE) {
    // Counts after the press frame and again after the release frame, so the result is the same
    // whether the page reacts to the key going down or coming up.
    int n = 0;
    host.h.key(sc, key, true, mods);
    host.frame();
    n += host.count(AppUI::InputBindingsChanged);
    host.h.key(sc, key, false, mods);
    host.frame();
    return n + host.count(AppUI::InputBindingsChanged);
  }
  // Clicks the nth item with this label and returns how many InputBindingsChanged actions came of
  // it. A plain label gets the translated form, so "Clear" becomes "Clear###Clear", while
  // "###binding" already holds an id and is used as it is.
  int click(const std::string& label, size_t nth = 0) {
    const std::string full = label.rfind("###") == std::string::npos ? label + "###" + label : label;
    return pagetest::countType(host.click(full, nth), AppUI::InputBindingsChanged);
  }
};

// The values are mode, player, control row and hotkey action. Player targets in these tests carry
// 33 as the action, and hotkey targets carry 12 as the row. An action is not the index of its
// slot: action 14 goes with hotkey slot 2, 18 with slot 6 and 19 with slot 7.
constexpr Target kP1UpKey{Mode::PlayerKeyboard, 0, 0, 33};
constexpr Target kP1UpPad{Mode::PlayerController, 0, 0, 33};

// The page has to stop after its header when the bindings pointer is null. Neither the status
// window nor the body may be begun, since both would need the bindings.
TEST_F(ControlsPage, WithoutBindingsOnlyTheHeaderAndANoteAreDrawn) {
  ui.inputBindings = nullptr;
  host.frame();
  EXPECT_TRUE(host.logged("No input bindings loaded"));
  EXPECT_TRUE(host.surface("controls"));
  EXPECT_EQ(windowNamed("ControlsStatus"), nullptr);
  EXPECT_EQ(windowNamed("ControlsPanelBody"), nullptr);
  EXPECT_FALSE(host.logged("Player 1"));
}

TEST_F(ControlsPage, HotkeysAreListedByGroupWithoutTheShaderDebugRows) {
  // Category 2 is the hotkey table. Categories 0 and 1 are the pages of Player 1 and Player 2.
  ui.controls.controlsCategory = 2;
  settle();
  ASSERT_TRUE(host.surface("controls-hotkeys"));
  const char* order[] = {"Playback",
                         "Toggle Frame Limiter",
                         "Pause",
                         "Frame Step",
                         "Single Step",
                         "Timeline",
                         "Toggle Turbo",
                         "Save States",
                         "Quick Save",
                         "Quick Load",
                         "Save State Picker",
                         "Next Slot",
                         "Previous Slot",
                         "UI",
                         "Open Menu",
                         "Quick Menu",
                         "Toggle FPS",
                         "Quit",
                         "Toggle Cheats",
                         "Input Device",
                         "Cycle Input Device"};
  size_t at = host.log.find("Playback");
  ASSERT_NE(at, std::string::npos);
  // Each search starts where the previous text was found, so a text that is drawn too early is
  // missed and reported. The first entry, "Playback", finds itself.
  for (const char* text : order) {
    const size_t next = host.log.find(text, at);
    ASSERT_NE(next, std::string::npos) << text << " missing or out of order";
    at = next;
  }
  for (const char* never : {"Debug/Shader", "Toggle Shader Compare", "Cycle Shader Debug",
                            "Decrease Shader Debug", "Increase Shader Debug"}) {
    EXPECT_FALSE(host.logged(never)) << never;
  }
  // 16 rows of two cells; the controller cells are enabled with no pad.
  auto cells = items("###binding");
  // std::unique drops only neighbouring repeats, hence the sort by id before it.
  std::sort(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.id < b.id; });
  cells.erase(std::unique(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.id == b.id; }),
              cells.end());
  // The groups hold 6, 5, 5 and 1 hotkeys, which makes 17 rows. With a keyboard and a controller
  // cell in each, that is 34 distinct ids.
  ASSERT_EQ(cells.size(), 34u) << "17 rows";
  for (const auto& c : cells) EXPECT_FALSE(c.itemFlags & ImGuiItemFlags_Disabled);
}

TEST_F(ControlsPage, ConflictsAreListedAndTheirRowsGetClearButtons) {
  ui.controls.controlsCategory = 2;
  // F10 (Quit's key) also on Pause: an error among the hotkeys.
  bindings.hotkeyKeyboard[7] = InputSource::fromKey(SDLK_F10);
  settle();
  EXPECT_TRUE(host.logged("Error: F10 is assigned more than once. Clear or rebind one highlighted row."));
  EXPECT_TRUE(host.surface("controls-conflict"));
  EXPECT_FALSE(host.logged("Select a binding to change it."));
  EXPECT_TRUE(drewColour("ControlsStatus", UITheme::SemanticColor::Danger));
  // One button on Pause's row and one on Quit's, so the user can choose which of the two gives up
  // the key.
  EXPECT_EQ(items("Clear").size(), 2u);
  // The look returned below points at an entry of this vector, so it must stay alive until the
  // severity has been read.
  const auto conflicts = bindings.conflicts();
  const auto l = UI::Controls::bindingCellLook(ui, bindings.hotkeyKeyboard[7],
                                               {Mode::HotkeyKeyboard, 0, 12, 19}, frameNow(conflicts));
  ASSERT_NE(l.conflict, nullptr);
  EXPECT_EQ(l.conflict->severity, input::InputBindingConflictSeverity::Error);

  // A pad button shared by Player 1 A and a hotkey is only a warning.
  bindings.hotkeyKeyboard[7] = InputSource::fromKey(SDLK_SPACE);
  // Slot 7 has just been given Space, which ends the F10 error. The shared pad button is then the
  // only conflict, and the surface for several conflicts must stay away.
  bindings.hotkeyController[7] = bindings.controllerButtons[0][4];
  host.frame();
  EXPECT_TRUE(host.logged("Warning: Controller West is assigned more than once."));
  EXPECT_TRUE(host.surface("controls-warning-conflict"));
  EXPECT_FALSE(host.surface("controls-multiple-conflicts"));

  // Four conflicts.
  bindings.hotkeyKeyboard[7] = InputSource::fromKey(SDLK_F10);
  // The pad button conflict from the step above is still in place. F10, F5 and Z add one each,
  // which makes the four asserted below.
  bindings.hotkeyKeyboard[6] = InputSource::fromKey(SDLK_F5);
  bindings.keyboard[0][11] = InputSource::fromKey(SDLK_Z);
  ASSERT_EQ(bindings.conflicts().size(), 4u);
  host.frame();
  EXPECT_TRUE(host.surface("controls-multiple-conflicts"));
  EXPECT_TRUE(host.surface("controls-many-conflicts"));
}

TEST_F(ControlsPage, TabsShrinkByOneFactorAndShareTheTallestHeight) {
  auto tabs = [&] {
    std::vector<ImRect> r;
    for (const auto& it : host.h.items.items) {
      // A selectable's rectangle takes in half the item spacing on each side.
      if (it.label.find("###tab") != std::string::npos) {
        const float half = 0.5f * ImGui::GetStyle().ItemSpacing.x;
        r.push_back(ImRect(it.rect.Min.x + half, it.rect.Min.y, it.rect.Max.x - half, it.rect.Max.y));
      }
    }
    return r;
  };
  host.frame();
  const auto wide = tabs();
  ASSERT_EQ(wide.size(), 5u);
  host.size = ImVec2(260, 640);
  host.frame();
  const auto narrow = tabs();
  ASSERT_EQ(narrow.size(), 5u);
  // The factor is taken from the first tab and must hold for the others. If the first went from
  // 100 to 40 pixels, k is 0.4 and a tab of 150 must now be about 60. The tolerance of 0.6 leaves
  // room for rounding to whole pixels.
  const float k = narrow[0].GetWidth() / wide[0].GetWidth();
  EXPECT_LT(k, 1.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(narrow[i].GetWidth(), k * wide[i].GetWidth(), 0.6f) << i;
    EXPECT_FLOAT_EQ(narrow[i].GetHeight(), narrow[0].GetHeight());
    EXPECT_FLOAT_EQ(narrow[i].Min.y, narrow[0].Min.y) << "one row";
  }
  EXPECT_GT(narrow[0].GetHeight(), wide[0].GetHeight()) << "a wrapped label makes the strip taller";
}

TEST_F(ControlsPage, PlayerPageStandsSideBySideFrom760PlusSpacingAtScaleOne) {
  const float g = 8.0f;
  // With a gap of 8 the limit at scale 1 is 768: 767 stacks the cards and 768 puts them side by
  // side. At scale 2 it is 480 + 800 + 8 = 1288, so the limit does not simply double with the
  // scale.
  EXPECT_FALSE(UI::Controls::playerLayoutSideBySide(759.0f + g, 1.0f, g));
  EXPECT_TRUE(UI::Controls::playerLayoutSideBySide(760.0f + g, 1.0f, g));
  EXPECT_TRUE(UI::Controls::playerLayoutSideBySide(2.0f * 240 + 800 + g, 2.0f, g));
  EXPECT_FALSE(UI::Controls::playerLayoutSideBySide(2.0f * 240 + 800 + g - 1, 2.0f, g));
  // The same choice seen in the drawn page: at 900 wide the bindings have a scroll window of their
  // own. At 600 that window is gone, but the bindings card is still drawn.
  host.frame();
  EXPECT_NE(windowNamed("PlayerBindingsScroll"), nullptr);
  host.size = ImVec2(600, 640);
  host.frame();
  EXPECT_EQ(windowNamed("PlayerBindingsScroll"), nullptr);
  EXPECT_NE(windowNamed("PlayerBindingsCard"), nullptr);
}

TEST_F(ControlsPage, EachCategoryKeepsItsScroll) {
  // The low window makes the hotkey table taller than its body; without that there would be
  // nothing to scroll.
  host.size = ImVec2(900, 400);
  ui.controls.controlsCategory = 2;
  settle();
  ImGuiWindow* hotkeys = windowNamed("ControlsPanelBody");
  ASSERT_NE(hotkeys, nullptr);
  ImGui::SetScrollY(hotkeys, 120.0f);
  // ImGui applies a scroll request when the window is next begun, so frames must pass before it
  // can be read. The value is read back and not assumed to be 120, because ImGui limits it to the
  // scrollable range.
  host.frame();
  host.frame();
  const float scrolled = hotkeys->Scroll.y;
  EXPECT_GT(scrolled, 0.0f);
  ui.controls.controlsCategory = 3;
  host.frame();
  // The body is looked up by name again after each switch, so the check holds whether or not the
  // categories share one window.
  EXPECT_EQ(windowNamed("ControlsPanelBody")->Scroll.y, 0.0f);
  ui.controls.controlsCategory = 2;
  host.frame();
  EXPECT_EQ(windowNamed("ControlsPanelBody")->Scroll.y, scrolled);
}

TEST_F(ControlsPage, CaptureNamesAndSourceNames) {
  EXPECT_EQ(UI::Controls::captureTargetDisplayName(kP1UpKey), "Player 1 D-Pad Up");
  EXPECT_EQ(UI::Controls::captureTargetDisplayName({Mode::HotkeyController, 0, 12, 14}), "Quick Save");
  // A default target means that no capture is running, and it has no name.
  EXPECT_EQ(UI::Controls::captureTargetDisplayName({}), "");
  EXPECT_EQ(
      UI::Controls::compactControllerSourceDisplayName(InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_SOUTH)),
      "South");
  EXPECT_EQ(UI::Controls::compactControllerSourceDisplayName(
                InputSource::fromAxis(SDL_GAMEPAD_AXIS_LEFTX, input::ControllerAxisDirection::Positive)),
            "Left X +");
  // Japanese applies from here to the end of the test, so the English checks have to come before
  // this line.
  pagetest::LanguageScope ja(UI::Japanese);
  EXPECT_EQ(UI::Controls::captureTargetDisplayName(kP1UpKey), "プレイヤー1 方向ボタン上");
  EXPECT_EQ(UI::Controls::localizedInputSourceDisplayName(InputSource::fromKey(SDLK_RETURN)), "Return")
      << "key names stay as SDL gives them";
  EXPECT_EQ(
      UI::Controls::localizedInputSourceDisplayName(InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_SOUTH)),
      "コントローラー 下ボタン");
  EXPECT_EQ(UI::Controls::localizedInputSourceDisplayName(InputSource::none()), "未割り当て");
}

TEST_F(ControlsPage, EscapeEndsTheCaptureWithoutStoringOrStatus) {
  const InputSource before = bindings.keyboard[0][0];
  ui.controls.bindingCapture = kP1UpKey;
  ui.feedInputForRebind(InputSource::fromKey(SDLK_ESCAPE));
  EXPECT_EQ(ui.controls.bindingCapture, Target{});
  EXPECT_EQ(bindings.keyboard[0][0], before);
  EXPECT_TRUE(ui.controls.inputBindingStatus.empty());
  // The folder is new for this test and loading the defaults writes nothing, so a missing file
  // shows that Escape did not save.
  EXPECT_FALSE(fs::exists(cfg.dir / "config.ini"));
}

TEST_F(ControlsPage, AWrongFamilyKeepsListeningAndPromptsInTheCell) {
  ui.controls.bindingCapture = kP1UpKey;
  ui.feedInputForRebind(InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_SOUTH));
  // A rejected input leaves the capture as it was, so the user can simply try again. The feedback
  // target is what ties the prompt to one cell.
  EXPECT_EQ(ui.controls.bindingCapture, kP1UpKey);
  EXPECT_EQ(ui.controls.inputBindingStatus, "Press a keyboard key for Player 1 D-Pad Up.");
  EXPECT_FALSE(ui.controls.inputBindingStatusOk);
  EXPECT_EQ(ui.controls.bindingFeedbackTarget, kP1UpKey);
  EXPECT_EQ(look(bindings.keyboard[0][0], kP1UpKey), UI::Controls::BindingCellLook::WrongFamily);
  host.frame();
  EXPECT_TRUE(host.logged("Error: Press a keyboard key for Player 1 D-Pad Up."));
  // The other families.
  ui.controls.bindingCapture = {Mode::HotkeyController, 0, 12, 14};
  ui.feedInputForRebind(InputSource::fromKey(SDLK_A));
  EXPECT_EQ(ui.controls.inputBindingStatus, "Press a controller button for Quick Save.");
  ui.controls.bindingCapture = {Mode::PlayerAny, 1, 4, 33};
  // PlayerAny takes keys and pad buttons but not axes. Its prompt names no control, unlike those
  // of the single-family modes.
  ui.feedInputForRebind(InputSource::fromAxis(0, input::ControllerAxisDirection::Positive));
  EXPECT_EQ(ui.controls.inputBindingStatus, "Press a keyboard key or controller button.");
  EXPECT_EQ(ui.controls.bindingCapture.mode, Mode::PlayerAny);
}

TEST_F(ControlsPage, AnAcceptedInputIsStoredSavedAndShownInItsCell) {
  // One captured input and where it must end up. PlayerAny is settled by the source: a key gives a
  // PlayerKeyboard target and a pad button a PlayerController one, and the feedback target holds
  // that settled mode.
  struct Case {
    Target capture;
    InputSource source;
    Target feedback;
    const char* iniLine;
  };
  const Case cases[] = {
      {kP1UpKey, InputSource::fromKey(SDLK_I), {Mode::PlayerKeyboard, 0, 0, 33}, "P1.Up.key=105"},
      {{Mode::PlayerAny, 1, 4, 33},
       InputSource::fromKey(SDLK_K),
       {Mode::PlayerKeyboard, 1, 4, 33},
       "P2.A.key=107"},
      {{Mode::PlayerAny, 0, 7, 33},
       InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_BACK),
       {Mode::PlayerController, 0, 7, 33},
       "P1.Start.pad_button=4"},
      {{Mode::HotkeyKeyboard, 0, 12, 14},
       InputSource::fromKey(SDLK_F2),
       {Mode::HotkeyKeyboard, 0, 12, 14},
       "Hotkey.QuickSave.key=1073741883"},
  };
  for (const Case& c : cases) {
    ui.controls.bindingCapture = c.capture;
    ui.feedInputForRebind(c.source);
    EXPECT_EQ(ui.controls.bindingCapture, Target{});
    EXPECT_EQ(ui.controls.inputBindingStatus, "Saved input bindings");
    EXPECT_TRUE(ui.controls.inputBindingStatusOk);
    EXPECT_EQ(ui.controls.bindingFeedbackTarget, c.feedback);
    EXPECT_NE(cfg.ini().find(c.iniLine), std::string::npos) << c.iniLine;
    EXPECT_TRUE(ui.actionQueue.empty()) << "a capture pushes no Action";
  }
  EXPECT_EQ(bindings.keyboard[0][0], InputSource::fromKey(SDLK_I));
  EXPECT_EQ(bindings.keyboard[1][4], InputSource::fromKey(SDLK_K));
  EXPECT_EQ(bindings.controllerButtons[0][7], InputSource::fromPadButton(SDL_GAMEPAD_BUTTON_BACK));
  EXPECT_EQ(bindings.hotkeyKeyboard[2], InputSource::fromKey(SDLK_F2));
  // The last one: its hotkey cell reads "Saved", the status area only the hint.
  ui.controls.controlsCategory = 2;
  EXPECT_EQ(look(bindings.hotkeyKeyboard[2], {Mode::HotkeyKeyboard, 0, 12, 14}),
            UI::Controls::BindingCellLook::Saved);
  settle();
  ASSERT_TRUE(bindings.conflicts().empty());
  EXPECT_FALSE(host.logged("Saved input bindings"));
  EXPECT_TRUE(host.logged("Select a binding to change it."));
  // The status lasts 3 s of page time.
  for (int i = 0; i < 185; ++i) host.frame();
  // 185 frames are a little over 3 seconds at 60 frames a second.
  EXPECT_FALSE(host.surface("controls-success"));
}

TEST_F(ControlsPage, ADuplicateKeyIsStoredAndBothRowsOfferClear) {
  ui.controls.bindingCapture = kP1UpKey;
  // A duplicate is accepted and saved like any other key. The clash is only reported afterwards,
  // as a conflict on both rows.
  ui.feedInputForRebind(bindings.keyboard[0][1]);  // Down's key
  EXPECT_EQ(bindings.keyboard[0][0], bindings.keyboard[0][1]);
  host.frame();
  EXPECT_EQ(items("Clear").size(), 2u);
  EXPECT_TRUE(host.surface("controls-conflict"));
}

TEST_F(ControlsPage, DeleteClearsAFocusedIdleCellOnlyAndPushesAction43) {
  ui.pageFocusRequest = 5;  // the first binding button takes the focus: Player 1 Up's key
  host.frame();
  host.frame();
  EXPECT_EQ(ui.pageFocusServed, 5);
  // The focused cell is now also the listening one, so Delete must not act as the clear shortcut.
  ui.controls.bindingCapture = kP1UpKey;
  EXPECT_EQ(tap(SDL_SCANCODE_DELETE, SDLK_DELETE), 0);
  EXPECT_FALSE(bindings.keyboard[0][0].isNone()) << "a listening cell is not cleared";
  ui.controls.bindingCapture = {};
  ui.pageFocusRequest = 5;  // the Bind Input dialog took the focus
  settle();
  EXPECT_EQ(tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), 1);
  EXPECT_TRUE(bindings.keyboard[0][0].isNone());
  EXPECT_NE(cfg.ini().find("P1.Up.key=none"), std::string::npos);
  // An emptied cell has no "Saved" to show, so clearing leaves no feedback target behind.
  EXPECT_EQ(ui.controls.bindingFeedbackTarget, Target{});
  // The focus is still on the same cell, but its slot is already none, so no second save or action
  // may follow.
  EXPECT_EQ(tap(SDL_SCANCODE_DELETE, SDLK_DELETE), 0) << "an unbound cell has nothing to clear";
}

TEST_F(ControlsPage, TheContextMenuOpensFromKeyboardAndGamepadAndClears) {
  ui.pageFocusRequest = 5;
  host.frame();
  host.frame();
  // Shift+F10 on the focused cell, then the menu's one item.
  host.h.key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, SDL_KMOD_LSHIFT);
  tap(SDL_SCANCODE_F10, SDLK_F10, SDL_KMOD_LSHIFT);
  host.h.key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  host.frame();
  ASSERT_TRUE(host.surface("controls-binding-context-menu"));
  // Clearing through the menu pushes exactly one action, as the Backspace shortcut does.
  EXPECT_EQ(click("Clear binding"), 1);
  EXPECT_TRUE(bindings.keyboard[0][0].isNone());
  host.frame();
  EXPECT_FALSE(host.surface("controls-binding-context-menu"));
  // The Menu key and the gamepad's upper face button on the next bound cell
  // (focus moves down to Player 1 Down's key).
  for (int i = 0; i < 2; ++i) {
    ui.pageFocusRequest = 5;
    // The Clear above left this slot empty. Setting it again in each pass makes both start from a
    // bound cell.
    bindings.keyboard[0][0] = InputSource::fromKey(SDLK_UP);
    host.frame();
    host.frame();
    if (i == 0) {
      tap(SDL_SCANCODE_APPLICATION, SDLK_APPLICATION);
    } else {
      host.h.gamepadButton(SDL_GAMEPAD_BUTTON_NORTH, true);
      host.frame();
      host.h.gamepadButton(SDL_GAMEPAD_BUTTON_NORTH, false);
      host.frame();
    }
    EXPECT_TRUE(host.surface("controls-binding-context-menu")) << i;
    // Closes the menu, so that the second pass cannot pass its check on the menu left open by the
    // first.
    tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  }
}

TEST_F(ControlsPage, TheClearButtonOfAConflictClearsAndSaves) {
  bindings.keyboard[0][0] = bindings.keyboard[0][1];
  settle();
  // With no index the first of the two buttons is clicked, which is on Up's row. Down therefore
  // keeps the key, and with the clash gone both buttons disappear.
  EXPECT_EQ(click("Clear"), 1);
  EXPECT_TRUE(bindings.keyboard[0][0].isNone());
  EXPECT_FALSE(bindings.keyboard[0][1].isNone());
  host.frame();
  EXPECT_TRUE(items("Clear").empty());
}

TEST_F(ControlsPage, AFailedSaveIsShownAsAnErrorEvenWithAFeedbackTarget) {
  // This must come before the first input, since an accepted input is saved at once.
  cfg.breakSaving();
  ui.controls.bindingCapture = kP1UpKey;
  ui.feedInputForRebind(InputSource::fromKey(SDLK_X));
  EXPECT_EQ(bindings.keyboard[0][0], InputSource::fromKey(SDLK_X)) << "the change stays in memory";
  EXPECT_EQ(ui.controls.inputBindingStatus, "Could not save input bindings");
  EXPECT_EQ(ui.controls.bindingFeedbackTarget, kP1UpKey);
  host.frame();
  EXPECT_TRUE(host.logged("Error: Could not save input bindings"));
  EXPECT_TRUE(drewColour("ControlsStatus", UITheme::SemanticColor::Danger));
  // A failed save gives the cell the same look as an input of the wrong family. Unlike a success,
  // which shows only in the cell, the error appears in the status area too.
  EXPECT_EQ(look(bindings.keyboard[0][0], kP1UpKey), UI::Controls::BindingCellLook::WrongFamily);
  // Clearing fails the same way and still tells the shell.
  ui.controls.inputBindingStatus.clear();
  // The old message was cleared just before, so the text checked next can only come from this
  // call. It edits no particular cell and thus resets the feedback target.
  ui.saveEditedBindings();
  EXPECT_EQ(ui.controls.inputBindingStatus, "Could not save input bindings");
  EXPECT_EQ(ui.controls.bindingFeedbackTarget, Target{});
}

TEST_F(ControlsPage, ResetRestoresTheDefaultsSavesAndEndsTheCapture) {
  // A copy taken before the edits below, to compare with after the reset.
  const input::InputBindings defaults = bindings;
  bindings.keyboard[0][0] = InputSource::fromKey(SDLK_K);
  bindings.hotkeyKeyboard[0] = InputSource::none();
  ui.controls.showResetBindingsModal = true;
  // A capture is left running under the reset dialog on purpose: both surfaces must show, and the
  // reset has to end the capture as well.
  ui.controls.bindingCapture = {Mode::HotkeyKeyboard, 0, 12, 20};
  for (int i = 0; i < 30; ++i) host.frame();  // the cards' entrance
  EXPECT_TRUE(host.surface("controls-reset-bindings"));
  EXPECT_TRUE(host.surface("controls-listening"));
  EXPECT_EQ(click("Reset"), 1);
  EXPECT_EQ(bindings.keyboard, defaults.keyboard);
  EXPECT_EQ(bindings.hotkeyKeyboard, defaults.hotkeyKeyboard);
  EXPECT_EQ(ui.controls.inputBindingStatus, "Defaults restored");
  EXPECT_FALSE(ui.controls.showResetBindingsModal);
  EXPECT_EQ(ui.controls.bindingCapture, Target{});
  // The Up arrow is scancode 82 plus 2 to the power 30, which is 1073741906.
  EXPECT_NE(cfg.ini().find("P1.Up.key=1073741906"), std::string::npos);
}

TEST_F(ControlsPage, BindInputShowsTheTargetAndCancelEndsIt) {
  ui.controls.controlsCategory = 2;
  // Each row has its keyboard cell first, so index 1 is the controller cell of the first row.
  // Hotkey cells can listen with no pad connected, unlike a player's gamepad cells.
  EXPECT_EQ(click("###binding", 1), 0);  // Toggle Frame Limiter's controller cell, with no pad
  EXPECT_EQ(ui.controls.bindingCapture, (Target{Mode::HotkeyController, 0, 12, 18}));
  host.frame();
  EXPECT_TRUE(host.surface("controls-listening"));
  EXPECT_TRUE(host.logged("Press a controller button."));
  EXPECT_TRUE(host.logged("Toggle Frame Limiter"));
  EXPECT_EQ(look(bindings.hotkeyController[6], ui.controls.bindingCapture),
            UI::Controls::BindingCellLook::Listening);
  click("Cancel");
  EXPECT_EQ(ui.controls.bindingCapture, Target{});
  EXPECT_TRUE(ui.controls.inputBindingStatus.empty());
}

TEST_F(ControlsPage, GamepadCellsWaitForAPadOnThePortAndAxisCellsNeverListen) {
  bindings.controllerButtons[0][0] = InputSource::none();
  settle();
  auto padCells = [&] {
    // The GAMEPAD column: the binding buttons furthest right.
    std::vector<ImGuiTestItemRecord> out;
    // The first loop finds the largest left edge and the second takes the cells within a pixel of
    // it. Repeats are skipped by id, which keeps the cells in the order they were drawn.
    float right = 0.0f;
    for (const auto& c : items("###binding")) right = std::max(right, c.rect.Min.x);
    for (const auto& c : items("###binding")) {
      const bool seen = std::any_of(out.begin(), out.end(), [&](auto& o) { return o.id == c.id; });
      if (c.rect.Min.x > right - 1.0f && !seen) out.push_back(c);
    }
    return out;
  };
  ASSERT_EQ(padCells().size(), 12u);
  for (const auto& c : padCells()) EXPECT_TRUE(c.itemFlags & ImGuiItemFlags_Disabled);
  // A pad with instance id 7 on port 0, which is Player 1's. The page reads this list anew, so one
  // frame is enough to enable the cells.
  ui.inputCopies.connectedControllers.push_back({7, "Pad", 0});
  host.frame();
  for (const auto& c : padCells()) EXPECT_FALSE(c.itemFlags & ImGuiItemFlags_Disabled);
  // Player 2 has no pad: its cells stay disabled.
  ui.controls.controlsCategory = 1;
  host.frame();
  for (const auto& c : padCells()) EXPECT_TRUE(c.itemFlags & ImGuiItemFlags_Disabled);
  // The axis review: twelve more cells, all disabled.
  ui.controls.controlsCategory = 0;
  click("Review axis bindings");
  host.frame();
  const auto all = items("###binding");
  ASSERT_EQ(all.size(), 36u);
  // Twelve rows of two button cells take indices 0 to 23, and the axis cells are drawn after them.
  // Player 1's pad is still connected here, so it is not a missing pad that disables them.
  for (size_t i = 24; i < 36; ++i) EXPECT_TRUE(all[i].itemFlags & ImGuiItemFlags_Disabled) << i;
}

}  // namespace
