// The keyboard and gamepad tour in null mode: a stop's checks and their
// exits, and the recorder the checks read. The whole tour runs end to end in
// the suite (tour_suite.py).
#include <gtest/gtest.h>

#include <string>

#include "config/config_dir.h"
#include "tests/support/temp_dir.h"
#include "tours/screenshot_tour.h"
#include "ui/tests/ui_harness.h"

namespace {

using zudarodi::test::TempDir;

struct KeyboardTour {
  TempDir dir;
  UiHarness h;
  ScreenshotTour& tour = ScreenshotTour::install(h.ui);
  KeyboardTour() {
    configDirOverride = dir.path().string();
    GuiTour::Config& c = h.ui.guiTour;
    c.active = c.keyboardTour = c.exitWhenDone = true;
    c.settleFrames = 3;
  }
  ~KeyboardTour() { configDirOverride.clear(); }
  // Stages a stop as the tour reaches it.
  void stop(int index, int step) {
    h.ui.guiTour.keyboardStop = index;
    h.ui.applyGuiTourStep(step);
    h.ui.guiTour.frameInStep = 0;
  }
};

TEST(KeyboardTourDeathTest, ARouteFocusWithoutALabelEndsTheRun) {
  EXPECT_EXIT(
      {
        KeyboardTour t;
        t.stop(11, 2);
        t.h.ui.pageFocusServed = 4;             // the page handed the right focus...
        t.h.ui.tourMarks().focusLabel.clear();  // ...to a control that reports no label
        t.h.ui.guiTour.frameInStep = 3;
        t.tour.tickGuiKeyboardTourFrame();
      },
      testing::ExitedWithCode(2), "\\[GUI-KEYBOARD-TOUR\\] missing focus label on settings-video");
}

TEST(KeyboardTourDeathTest, AWrongRouteFocusNamesBothClasses) {
  EXPECT_EXIT(
      {
        KeyboardTour t;
        t.stop(12, 44);
        t.h.ui.pageFocusServed = 1;
        t.h.ui.guiTour.frameInStep = 3;
        t.tour.tickGuiKeyboardTourFrame();
      },
      testing::ExitedWithCode(2),
      "\\[GUI-KEYBOARD-TOUR\\] Focus failed on controls-no-controller: expected controls-content, consumed "
      "first-control");
}

TEST(KeyboardTour, SettingsFocusAlreadyInItsContentLandsAtOnce) {
  KeyboardTour t;
  t.stop(11, 2);
  t.h.ui.pageFocusServed = 4;
  t.h.ui.tourMarks().focusLabel = "settings-control-renderer";
  t.h.ui.guiTour.frameInStep = 3;
  testing::internal::CaptureStdout();
  t.tour.tickGuiKeyboardTourFrame();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[GUI-KEYBOARD-TOUR] settings-video consumed settings-content\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("[GUI-KEYBOARD-TOUR] settings-video landed in settings-control-renderer\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(t.h.ui.guiTour.keyboardStop, 12);  // the next stop is staged
  EXPECT_EQ(t.h.ui.guiTour.currentStep, 44);
  EXPECT_EQ(t.h.ui.pageFocusRequest, 5);
}

// The two Open ROM stops drawn on the real pages: Tab reaches each page's
// button and Space presses it; the stop passes on the recorded picker
// request while the request itself never leaves the interface.
TEST(KeyboardTour, OpenRomStopsPassWithoutOpeningThePicker) {
  KeyboardTour t;
  t.stop(3, 17);
  t.h.frame();
  // The tour's earlier stops are walked with keys, which show the keyboard
  // cursor: Space activates only while it is shown.
  ImGui::SetNavCursorVisible(true);
  testing::internal::CaptureStdout();
  int picker = 0;
  for (int frame = 0; frame < 200 && t.h.ui.guiTour.keyboardStop < 5; ++frame) {
    if (t.h.frame().type == AppUI::OpenRomDialog) ++picker;
    t.h.ui.tickGuiTourFrame();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.h.ui.guiTour.keyboardStop, 5) << out;
  EXPECT_NE(out.find("[GUI-KEYBOARD-TOUR] home-no-rom-empty reached home-open-rom and requested the ROM "
                     "picker\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[GUI-KEYBOARD-TOUR] movies-no-rom reached movies-open-rom and requested the ROM "
                     "picker\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(picker, 0);
}

TEST(KeyboardTour, StagingClearsTheRecordedAction) {
  KeyboardTour t;
  AppUI::Action a;
  a.type = AppUI::SetVolume;
  a.value = 64;
  t.h.ui.pushAction(a);
  EXPECT_EQ(t.h.ui.tourMarks().lastActionType, AppUI::SetVolume);
  t.h.frame();
  t.h.frame();  // a frame without an Action keeps the record
  EXPECT_EQ(t.h.ui.tourMarks().lastActionType, AppUI::SetVolume);
  EXPECT_EQ(t.h.ui.tourMarks().lastActionValue, 64);
  t.stop(24, 153);
  EXPECT_EQ(t.h.ui.tourMarks().lastActionType, 0);
  EXPECT_EQ(t.h.ui.tourMarks().lastActionValue, 0);
}

}  // namespace
