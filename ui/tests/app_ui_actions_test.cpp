/*
 * Pins the Action record, which carries a request out of the interface, and the queue that hands
 * such records over one per frame. Tests build records with make(), push them through pushAction()
 * and read them back from frame() or straight from the pending slot and the queue. A guided tour
 * changes that path: it can swallow an Action, note it in the tour's marks or end the process.
 * Some enum numbers are pinned too, because a record's type is a plain integer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ui/app_ui.h"
#include "ui/tests/ui_harness.h"

namespace {

AppUI::Action make(int type, int value = 0, const char* text = "") {
  AppUI::Action a;
  a.type = type;
  a.value = value;
  a.text = text;
  return a;
}

// The plain fields are compared one by one, the two large blocks bytewise against a fresh Action.
// A new field inside those blocks is covered at once; a new one beside them has to be added here.
// Note that sampleProblem rests at 8, not 0.
bool isDefault(const AppUI::Action& a) {
  const AppUI::Action d;
  return a.type == 0 && a.text.empty() && a.text2.empty() && a.text3.empty() && a.text4.empty() &&
         a.text5.empty() && !a.flag && !a.flag2 && a.value == 0 && a.value2 == 0 && a.value3 == 0 &&
         a.floatValue == 0.0f && a.sampleProblem == 8 && a.sampleX == 0 && a.sampleRole == 0 &&
         a.storageTarget == 0 && a.layers == VDPDebugRenderConfig{} &&
         std::memcmp(&a.tuning, &d.tuning, sizeof a.tuning) == 0 &&
         std::memcmp(&a.profileUniforms, &d.profileUniforms, sizeof a.profileUniforms) == 0;
}

}  // namespace

TEST(ActionRecord, DefaultsAreTheRecordsDocumentedOnes) {
  const AppUI::Action a;
  EXPECT_EQ(a.sampleProblem, 8);
  const VDPDebugRenderConfig& l = a.layers;
  EXPECT_TRUE(l.planeB && l.planeA && l.window && l.sprites && l.backdrop && l.lowPriority && l.highPriority);
  EXPECT_EQ(a.tuning.ditherSensitivity, 1.0f);
  EXPECT_EQ(a.tuning.busyArtworkRejection, 1.0f);  // fifth group {1, 0, 0, 0}
  EXPECT_EQ(a.tuning.compositeLuma, 0.0f);
  EXPECT_EQ(a.tuning.compositeCross, 0.0f);
  EXPECT_EQ(a.tuning.compositeProfile, 0);
  EXPECT_FLOAT_EQ(a.tuning.compositeCustomLumaMHz, 3.2f);
  EXPECT_FLOAT_EQ(a.tuning.compositeCustomChromaMHz, 0.487f);
  EXPECT_EQ(sizeof a.profileUniforms, 608u);
  EXPECT_EQ(a.profileUniforms.uZozureDidaruCompositeLumaTaps.x, 0.625f);
}

// The standard promises only a valid state for a moved-from string, so the emptiness checked here
// is a stricter rule of the record. The numbers are copied and stay readable in the source.
TEST(ActionRecord, MovedFromKeepsNumbersAndLosesItsFiveStrings) {
  AppUI::Action a = make(AppUI::LaunchRecent, 3, "/roms/a.bin");
  a.text2 = "two";
  a.text3 = "three";
  a.text4 = "four";
  a.text5 = std::string(64, 'x');  // beyond the small-string buffer
  a.value2 = 2;
  a.value3 = 7;
  a.flag2 = true;
  a.sampleProblem = 3;
  a.floatValue = 1.5f;
  a.layers.sprites = 0;
  const auto check = [&](const AppUI::Action& target, const AppUI::Action& source) {
    EXPECT_EQ(target.text5, a.text5);
    EXPECT_EQ(target.text3, "three");
    EXPECT_TRUE(source.text.empty() && source.text2.empty() && source.text3.empty() && source.text4.empty() &&
                source.text5.empty());
    EXPECT_EQ(source.type, AppUI::LaunchRecent);
    EXPECT_EQ(source.value, 3);
    EXPECT_EQ(source.value3, 7);
    EXPECT_TRUE(source.flag2);
    EXPECT_EQ(source.sampleProblem, 3);
    EXPECT_EQ(source.floatValue, 1.5f);
    EXPECT_EQ(source.layers.sprites, 0);
  };
  {
    AppUI::Action source = a;
    AppUI::Action target(std::move(source));
    check(target, source);
  }
  {
    AppUI::Action source = a;
    AppUI::Action target;
    target = std::move(source);
    check(target, source);
  }
}

TEST(ActionQueue, OneActionPerFrameOldestFirstThenNone) {
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.testSeams.drawHook = [&] {
    h.ui.pushAction(make(AppUI::SaveStateSlot, 1));
    h.ui.pushAction(make(AppUI::SaveStateSlot, 2));
    h.ui.pushAction(make(AppUI::SaveStateSlot, 3));
  };
  AppUI::Action first = h.frame();
  // Left in place, the hook would push three more Actions in the following frames, and the idle
  // check would not see an empty queue.
  h.ui.testSeams.drawHook = nullptr;
  EXPECT_EQ(first.value, 1);
  EXPECT_EQ(h.frame().value, 2);
  EXPECT_EQ(h.frame().value, 3);
  const AppUI::Action idle = h.frame();
  EXPECT_TRUE(isDefault(idle));
}

TEST(ActionQueue, TourCaptureFilter) {
  AppUI ui;
  ui.guiTour.active = true;
  ui.libraryPage.librarySelectedPath = "/roms/b.bin";

  // No native dialog opens during any tour; only the keyboard tour records.
  ui.pushAction(make(AppUI::OpenRomDialog, 4));
  EXPECT_EQ(ui.pendingAction.type, 0);
  EXPECT_TRUE(ui.actionQueue.empty());
  EXPECT_EQ(ui.tourMarks().lastActionType, 0);
  ui.guiTour.keyboardTour = true;
  ui.pushAction(make(AppUI::OpenRomDialog, 4));
  EXPECT_TRUE(ui.actionQueue.empty());
  EXPECT_EQ(ui.tourMarks().lastActionType, AppUI::OpenRomDialog);
  EXPECT_EQ(ui.tourMarks().lastActionValue, 4);

  // At this step OpenMedia is swallowed if its path equals the library selection set above;
  // another path ends the process with code 2. The two near misses, one character longer and one
  // shorter, rule out a prefix match.
  ui.guiTour.currentStep = 166;
  ui.pushAction(make(AppUI::OpenMedia, 0, "/roms/b.bin"));
  EXPECT_EQ(ui.pendingAction.type, 0);
  EXPECT_TRUE(ui.actionQueue.empty());
  EXPECT_EXIT(ui.pushAction(make(AppUI::OpenMedia, 0, "/roms/b.bin2")), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(ui.pushAction(make(AppUI::OpenMedia, 0, "/roms/b.bi")), ::testing::ExitedWithCode(2), "");

  ui.guiTour.currentStep = 165;
  ui.pushAction(make(AppUI::OpenMedia, 0, "/roms/c.bin"));
  EXPECT_EQ(ui.pendingAction.type, AppUI::OpenMedia);
  // The pending slot is taken by c.bin, so d.bin goes to the queue.
  ui.pushAction(make(AppUI::OpenMedia, 0, "/roms/d.bin"));
  ASSERT_EQ(ui.actionQueue.size(), 1u);
  EXPECT_EQ(ui.actionQueue.front().text, "/roms/d.bin");
}

TEST(ActionType, NumbersOfTheDispatchTable) {
  EXPECT_EQ(AppUI::OpenMedia, 7);
  EXPECT_EQ(AppUI::InputBindingsChanged, 43);
  EXPECT_EQ(AppUI::SetLanguage, 78);
  EXPECT_EQ(AppUI::OpenDebuggerWorkspace, 104);
  EXPECT_EQ(AppUI::SetDebugLayers, 105);
  EXPECT_EQ(AppUI::BreakNow, 125);
  EXPECT_EQ(AppUI::CloseMenu, 133);
  EXPECT_EQ(UI::kLastActionType, 135);
  // About is a panel number, not an Action type; the frame tests assign it to currentPanel.
  EXPECT_EQ(AppUI::About, 10);
}
