/*
 * Covers the modal card and the questions built on it: overwriting a save, resetting the console,
 * leaving a session and the welcome. Some tests call the request and confirm methods directly and
 * read the queued Actions with drained(); others draw frames and answer with the pointer, the
 * keyboard or a gamepad button. A save or reset request either pushes its Action at once or opens
 * a dialog that waits for an answer, and the answer decides which Actions follow and whether the
 * menu closes.
 */
#include <gtest/gtest.h>

#include "ui/tests/menu_test_support.h"

namespace {

AppUI::ModalDialogSpec spec(float preferred, float lo, float hi) {
  AppUI::ModalDialogSpec s;
  s.title = "Reset Console";
  s.preferredWidth = preferred;
  s.minWidth = lo;
  s.maxWidth = hi;
  return s;
}

// Every Action the queue holds, the pending one first.
std::vector<AppUI::Action> drained(AppUI& ui) {
  std::vector<AppUI::Action> out;
  if (ui.pendingAction.type) {
    out.push_back(ui.pendingAction);
  }
  out.insert(out.end(), ui.actionQueue.begin(), ui.actionQueue.end());
  // The pending slot is not part of the queue container, so it has to be emptied by itself;
  // leftovers would show up in the next call.
  ui.pendingAction = AppUI::Action();
  ui.actionQueue.clear();
  return out;
}

std::vector<int> types(const std::vector<AppUI::Action>& actions) {
  std::vector<int> t;
  for (const AppUI::Action& a : actions) {
    t.push_back(a.type);
  }
  return t;
}

}  // namespace

TEST(ModalKit, CardWidthAndHeight) {
  struct Case {
    int window;
    float scale;
    float pref, lo, hi, width;
  };
  // The scaled preferred width is held to the scaled limits and the window has the last word: 400
  // - 28 = 372 cuts the preferred 380, and 300 - 28 = 272 goes below even the minimum of 320.
  const Case cases[] = {
      {400, 1, 380, 320, 440, 372},    // work width - 28
      {300, 1, 380, 320, 440, 272},    // the minimum yields to the window
      {1280, 1, 500, 360, 560, 500},   //
      {1280, 2, 500, 360, 560, 1000},  // within 720..1120
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    UiHarness h(c.window, 672);
    h.frame([&] {
      h.ui.uiScale = c.scale;
      EXPECT_FLOAT_EQ(h.ui.modalDialogSize(spec(c.pref, c.lo, c.hi)).x, c.width);
    });
  }
  {  // one interface at a time: the harness shuts down the current one
    UiHarness h(960, 300);
    h.frame([&] {
      h.ui.uiScale = 1.0f;
      AppUI::ModalDialogSpec tall = spec(380, 320, 440);
      tall.bodyExtraHeight = 2000;
      EXPECT_FLOAT_EQ(h.ui.modalDialogSize(tall).y, 300.0f - 44.0f);
      h.ui.uiScale = 2.0f;  // 300 - 88 < 224: the 112 s floor wins
      EXPECT_FLOAT_EQ(h.ui.modalDialogSize(tall).y, 224.0f);
    });
  }
  UiHarness roomy(960, 672);
  roomy.frame([&] {
    // Two cards that differ just in the title: subtracting their heights leaves the title's share.
    AppUI::ModalDialogSpec untitled = spec(380, 320, 440);
    untitled.title = "";
    const float f = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(roomy.ui.modalDialogSize(spec(380, 320, 440)).y - roomy.ui.modalDialogSize(untitled).y,
                    f * 1.3f + ImGui::GetStyle().ItemSpacing.y + 4.0f * roomy.ui.uiScale);
    // The console-reset card at s = 1 (f 13, button row hB = 13 + 2 x 9,
    // iY 8, a one-line body 13 high): title 13 x 1.3 + 8 + 4 = 28.9, then
    // 36 + 13 + 40 + 12 + 2 x 31 + 2 x 8 = 179, so 207.9. The footer room
    // counts two button rows; the footers draw one.
    ASSERT_EQ(roomy.ui.uiScale, 1.0f);
    AppUI::ModalDialogSpec reset = spec(380, 320, 440);
    reset.body = "Unsaved progress since your last save state will be lost.";
    reset.bodyExtraHeight = 40;
    EXPECT_NEAR(roomy.ui.modalDialogSize(reset).y, 207.9f, 0.01f);
  });
}

TEST(ModalKit, BodyChildNeverBelow24AndEscapeCancelsOncePerPress) {
  UiHarness h(960, 200);
  int cancels = 0;
  AppUI::ModalDialogSpec tall = spec(380, 320, 440);
  tall.body = "Unsaved progress since your last save state will be lost.";
  // A 400 footer in a window 200 high leaves no room for the body, which forces its minimum
  // height.
  tall.footerExtraHeight = 400;
  // The cancel callback counts and leaves the dialog open. A held key would therefore be counted
  // again if repeats were accepted: 40 frames of 1/60 s are 0.67 s, well past the 0.275 s delay.
  auto draw = [&] {
    h.ui.drawModalDialog(
        tall, [] {}, [] {}, [&] { ++cancels; });
  };
  h.frame(draw);
  h.frame([&] {
    draw();
    ImGuiWindow* body = windowNamed("##modal_body");
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->Size.y, 24.0f * h.ui.uiScale, 1.0f);  // whole pixels
  });
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  for (int i = 0; i < 40; ++i) {  // held past ImGui's key repeat
    h.frame(draw);
  }
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
  h.frame(draw);
  EXPECT_EQ(cancels, 1);
}

TEST(ModalKit, EscapeOnAConfirmationIsNotAlsoTheGamepadCancel) {
  UiHarness h;
  // From the Library the gamepad cancel would go Home, so the panel shows whether the press was
  // used twice. The button stays down for a second frame to give the ladder its chance after the
  // dialog has closed.
  h.ui.currentPanel = AppUI::Library;
  h.ui.requestConsoleReset();
  h.frame();
  h.gamepadButton(SDL_GAMEPAD_BUTTON_EAST, true);
  h.frame();
  h.frame();
  h.gamepadButton(SDL_GAMEPAD_BUTTON_EAST, false);
  h.frame();
  EXPECT_FALSE(h.ui.confirmations.consoleResetModalOpen);
  EXPECT_EQ(h.ui.currentPanel, AppUI::Library);  // the ladder did not also go Home
}

TEST(Confirmations, Requests) {
  UiHarness h;
  AppUI& ui = h.ui;
  // Saving: slot range and a running game.
  ui.gameRunning = true;
  // Both slots are refused without an Action and without the question, although a game is running.
  for (int slot : {10, -1}) {
    ui.requestSaveState(slot, true);
    EXPECT_TRUE(drained(ui).empty()) << slot;
    EXPECT_FALSE(ui.confirmations.overwriteModalOpen);
  }
  ui.gameRunning = false;
  ui.requestSaveState(2, false);
  EXPECT_TRUE(drained(ui).empty());
  // An empty slot from the palette saves at once and keeps the menu.
  ui.gameRunning = true;
  ui.requestSaveState(4, true);
  std::vector<AppUI::Action> a = drained(ui);
  ASSERT_EQ(types(a), std::vector<int>{AppUI::SaveStateSlot});
  EXPECT_EQ(a[0].value, 4);
  EXPECT_TRUE(ui.menuVisible);
  // An occupied one asks; the menu closes after either answer.
  for (bool confirmed : {false, true}) {
    // Nothing here carries out the save, so the slot is marked by hand. The menu is shown again
    // because the first pass closed it.
    ui.saveSlots[4].occupied = true;
    ui.menuVisible = true;
    ui.requestSaveState(4, true);
    EXPECT_TRUE(ui.confirmations.overwriteModalOpen);
    EXPECT_TRUE(drained(ui).empty());
    ui.confirmSaveOverwrite(confirmed);
    a = drained(ui);
    const std::vector<int> want = confirmed ? std::vector<int>{AppUI::SaveStateSlot, AppUI::CloseMenu}
                                            : std::vector<int>{AppUI::CloseMenu};
    EXPECT_EQ(types(a), want);
    EXPECT_FALSE(ui.menuVisible);
    EXPECT_FALSE(ui.confirmations.overwriteModalOpen);
  }
}

TEST(Confirmations, ConsoleReset) {
  UiHarness h;
  AppUI& ui = h.ui;
  // Setting off: at once, closeMenuAfter ignored.
  ui.confirmConsoleReset = false;
  AppUI::Action reset;
  reset.type = AppUI::ResetConsole;
  ui.requestConsoleReset(reset, true);
  EXPECT_EQ(types(drained(ui)), std::vector<int>{AppUI::ResetConsole});
  EXPECT_TRUE(ui.menuVisible);
  EXPECT_FALSE(ui.confirmations.consoleResetModalOpen);
  // "Don't ask again" + Cancel: the setting stays, nothing pushed.
  ui.confirmConsoleReset = true;
  ui.requestConsoleReset();
  ui.confirmations.consoleResetDontAskAgain = true;
  ui.confirmConsoleResetModal(false);
  EXPECT_TRUE(drained(ui).empty());
  EXPECT_TRUE(ui.confirmConsoleReset);
  // A second request while open replaces the held Action and clears the tick.
  ui.requestConsoleReset();
  ui.confirmations.consoleResetDontAskAgain = true;
  AppUI::Action standard;
  standard.type = AppUI::SetVideoStandard;
  standard.value = 2;
  // Stands for a video standard edit that waits for the answer; confirming must clear it and copy
  // the Action's value 2 into appliedVideoStandardMode.
  ui.settingsPage.videoStandardEditPending = true;
  ui.requestConsoleReset(standard, false);
  EXPECT_FALSE(ui.confirmations.consoleResetDontAskAgain);
  EXPECT_EQ(ui.confirmations.pendingResetAction->type, AppUI::SetVideoStandard);
  // "Don't ask again" + confirm: 65 (flag false) then the held Action, one
  // per frame; the System tab shows the new standard as applied first.
  ui.confirmations.consoleResetDontAskAgain = true;
  bool answer = true;
  // The answer is given inside a frame so that its first Action comes back from that same frame.
  // The hook runs in the second frame too, and the flag keeps it from answering twice.
  ui.testSeams.drawHook = [&] {
    if (answer) {
      answer = false;
      ui.confirmConsoleResetModal(true);
    }
  };
  const AppUI::Action first = h.frame();
  EXPECT_EQ(ui.settingsPage.appliedVideoStandardMode, 2);
  EXPECT_FALSE(ui.settingsPage.videoStandardEditPending);
  EXPECT_FALSE(ui.confirmConsoleReset);
  EXPECT_EQ(first.type, AppUI::SetConfirmConsoleReset);
  EXPECT_FALSE(first.flag);
  const AppUI::Action next = h.frame();
  EXPECT_EQ(next.type, AppUI::SetVideoStandard);
  EXPECT_EQ(next.value, 2);
  drained(ui);  // the frame's returned Action stays in the pending slot
  // Close-menu asked: the menu closes whatever the answer.
  ui.confirmConsoleReset = true;
  // The reset is dropped on a refusal, yet the wish to close the menu is still met.
  ui.requestConsoleReset(reset, true);
  ui.confirmConsoleResetModal(false);
  EXPECT_EQ(types(drained(ui)), std::vector<int>{AppUI::CloseMenu});
  EXPECT_FALSE(ui.menuVisible);
}

TEST(Confirmations, SessionLeaveAndWelcome) {
  UiHarness h;
  AppUI& ui = h.ui;
  for (bool game : {false, true}) {
    ui.gameRunning = game;
    // The field holds the type of the Action to push. Without a game there is no session to leave:
    // the dialog closes and nothing is pushed.
    ui.confirmations.sessionLeaveAction = AppUI::CloseRom;
    ui.confirmations.sessionLeaveModalOpen = true;
    ui.confirmSessionLeave();
    EXPECT_FALSE(ui.confirmations.sessionLeaveModalOpen);
    const std::vector<int> want = game ? std::vector<int>{AppUI::CloseRom} : std::vector<int>{};
    EXPECT_EQ(types(drained(ui)), want);
  }
  // The welcome's cancel key answers "Keep current mode".
  ui.showWelcome = true;
  h.frame();
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  AppUI::Action a = h.frame();
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
  // The choice may come back in the frame of the key press or in the one after, so a second frame
  // runs if the first was empty.
  if (a.type == 0) {
    a = h.frame();
  }
  EXPECT_EQ(a.type, AppUI::ZozureDidaruWelcomeChoice);
  EXPECT_FALSE(a.flag);
  EXPECT_FALSE(ui.showWelcome);
}

TEST(Confirmations, DialogsDrawTheirButtonsAndTourSurfaces) {
  struct Case {
    const char* name;
    std::function<void(AppUI&)> open;
    const char* surface;
    const char* confirm;
  };
  const Case cases[] = {
      {"reset", [](AppUI& ui) { ui.requestConsoleReset(); }, "reset-confirmation",
       "Reset Console###Reset Console"},
      {"overwrite",
       [](AppUI& ui) {
         ui.saveSlots[0].occupied = true;
         ui.requestSaveState(0, false);
       },
       "pause-overwrite", "Overwrite###Overwrite"},
      {"save and quit",
       [](AppUI& ui) {
         ui.confirmations.sessionLeaveAction = AppUI::SaveAutoStateAndQuit;
         ui.confirmations.sessionLeaveModalOpen = true;
       },
       "pause-save-quit", "Save and quit###Save and quit"},
      {"close rom",
       [](AppUI& ui) {
         ui.confirmations.sessionLeaveAction = AppUI::CloseRom;
         ui.confirmations.sessionLeaveModalOpen = true;
       },
       "pause-close-rom", "Close ROM###Close ROM"},
  };
  // One harness serves all rows, so a dialog has to be closed before the next one opens. The tour
  // is switched on for the surface names, item recording for the button rectangles.
  UiHarness h;
  ScriptedPointer ptr;
  ptr.attach(h);
  h.ui.gameRunning = true;
  h.ui.guiTour.active = true;
  h.recordItems(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(h.ui);
    h.frame();
    EXPECT_EQ(std::count(h.ui.guiTour.surfaces.begin(), h.ui.guiTour.surfaces.end(), c.surface), 1);
    const ImGuiTestItemRecord* cancel = h.items.find("Cancel###Cancel");
    const ImGuiTestItemRecord* confirm = h.items.find(c.confirm);
    ASSERT_TRUE(cancel && confirm);
    // The pair is centred under the card and shares one width.
    EXPECT_FLOAT_EQ(cancel->rect.GetWidth(), confirm->rect.GetWidth());
    // Cancel stands on the left, so the middle of the pair is the mean of its left edge and the
    // other button's right edge; 480 is half of a 960 window.
    EXPECT_NEAR((cancel->rect.Min.x + confirm->rect.Max.x) * 0.5f, 480.0f, 1.5f);
    clickAt(h, ptr, cancel->rect.GetCenter());
    EXPECT_FALSE(h.ui.confirmations.consoleResetModalOpen || h.ui.confirmations.overwriteModalOpen ||
                 h.ui.confirmations.sessionLeaveModalOpen);
    // An answer may have hidden the menu, so it is shown again for the next row.
    h.ui.setVisible(true);
  }
}

TEST(Confirmations, DontAskAgainTickedInTheDialog) {
  struct Case {
    const char* answer;
    std::vector<int> actions;  // in the order the frames return them
    bool settingAfter;
  };
  // The tick takes effect with a confirming answer: Cancel leaves the setting on and pushes
  // nothing, while Reset Console sends the setting first and then the reset.
  const Case cases[] = {
      {"Cancel###Cancel", {}, true},
      {"Reset Console###Reset Console", {AppUI::SetConfirmConsoleReset, AppUI::ResetConsole}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    UiHarness h;
    ScriptedPointer ptr;
    ptr.attach(h);
    h.recordItems(true);
    h.ui.confirmConsoleReset = true;
    h.ui.requestConsoleReset();
    h.frame();
    const ImGuiTestItemRecord* tick = h.items.find("Don't ask again###Don't ask again");
    ASSERT_NE(tick, nullptr);
    clickAt(h, ptr, tick->rect.GetCenter());
    EXPECT_TRUE(h.ui.confirmations.consoleResetDontAskAgain);
    std::vector<AppUI::Action> got;
    // The button is looked up after the tick's click, in the latest records. clickAt() returns the
    // Action types of the frames it runs, and these must be kept: the first Action can come out
    // during the click itself.
    for (int type : clickAt(h, ptr, h.items.find(c.answer)->rect.GetCenter())) {
      if (type) {
        got.push_back(AppUI::Action{});
        got.back().type = type;
      }
    }
    // Actions leave one per frame, so three more frames are enough for the two that a confirmed
    // reset pushes, and an unexpected extra one would show up as well.
    for (int i = 0; i < 3; ++i) {
      const AppUI::Action a = h.frame();
      if (a.type) {
        got.push_back(a);
      }
    }
    EXPECT_EQ(types(got), c.actions);
    EXPECT_EQ(h.ui.confirmConsoleReset, c.settingAfter);
    EXPECT_FALSE(h.ui.confirmations.consoleResetModalOpen);
  }
}

TEST(Confirmations, TourFocusLabelsFollowTheFooterButtons) {
  struct Case {
    const char* name;
    std::function<void(AppUI&)> open;
    const char* onDefault;  // the label with the default focus on "Cancel"
    const char* afterRight;
  };
  // An empty label after Right means that the focus left Cancel for a button without a tour label,
  // as in the overwrite dialog; the leave dialogs label both buttons.
  const Case cases[] = {
      {"overwrite",
       [](AppUI& ui) {
         ui.saveSlots[2].occupied = true;
         ui.requestSaveState(2, false);
       },
       "overwrite-cancel", ""},
      {"save and quit",
       [](AppUI& ui) {
         ui.confirmations.sessionLeaveAction = AppUI::SaveAutoStateAndQuit;
         ui.confirmations.sessionLeaveModalOpen = true;
       },
       "leave-cancel", "leave-confirm"},
      {"close rom",
       [](AppUI& ui) {
         ui.confirmations.sessionLeaveAction = AppUI::CloseRom;
         ui.confirmations.sessionLeaveModalOpen = true;
       },
       "leave-cancel", "leave-confirm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unarmed, the label stays empty in both positions, so it depends on the tour being active.
    for (bool armed : {false, true}) {
      UiHarness h;
      h.ui.gameRunning = true;
      h.ui.guiTour.active = armed;
      c.open(h.ui);
      h.frame();
      h.frame();
      EXPECT_EQ(h.ui.tourMarks().focusLabel, armed ? c.onDefault : "");
      tapKey(h, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
      EXPECT_EQ(h.ui.tourMarks().focusLabel, armed ? c.afterRight : "");
    }
  }
}
