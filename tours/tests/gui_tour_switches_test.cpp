// The tours' switches: how each ZUDARODI_GUI_ variable is read, the order
// of start-up, and which errors fail the run.
#include <gtest/gtest.h>

#include "tours/screenshot_tour.h"
#include "tours/tests/tour_env.h"
#include "ui/app_ui.h"
#include "ui/gui_tour.h"

namespace {

using tour_test::TourEnv;

// Reads the environment as it stands at the call into a new Config, so the TourEnv of the test
// must still be in scope. What no variable sets keeps its default, which several tests rely on.
GuiTour::Config read() {
  GuiTour::Config c;
  GuiTour::readConfigFromEnv(c);
  return c;
}

// Unset gives 5 and 1 gives 2; a value that is not a whole number from 1
// to 10 fails the run and leaves the window at 5 meanwhile.
TEST(TourSwitches, CaptureScaleTakesOnlyWholeNumbersInRange) {
  struct Case {
    // nullptr leaves the variable unset, which is allowed; an empty string sets it to nothing,
    // which is refused.
    const char* value;
    int scale;
    bool ok;
  };
  // A 1 is raised to 2. Blanks and a plus sign may come before the number, as in " +4", but
  // nothing may follow it, so "4 " fails just as "7x" does.
  for (const Case& c : {Case{nullptr, 5, true}, Case{"1", 2, true}, Case{"3", 3, true}, Case{" +4", 4, true},
                        Case{"0", 5, false}, Case{"-3", 5, false}, Case{"7x", 5, false}, Case{"x7", 5, false},
                        Case{"abc", 5, false}, Case{"", 5, false}, Case{"4 ", 5, false}}) {
    // Some tour has to be switched on, because without one a bad scale is not reported as a
    // failure.
    TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"}};
    if (c.value) env.set("ZUDARODI_GUI_CAPTURE_SCALE", c.value);
    const std::string what = c.value ? '"' + std::string(c.value) + '"' : "unset";
    // The scale can be read directly or through the config, and the two must agree, also on the
    // fallback of 5.
    EXPECT_EQ(GuiTour::parseCaptureScaleEnv(), c.scale) << what;
    const GuiTour::Config config = read();
    EXPECT_EQ(config.captureScale, c.scale) << what;
    EXPECT_EQ(config.failureReason, c.ok ? "" : "Invalid ZUDARODI_GUI_CAPTURE_SCALE") << what;
  }
}

// A near miss such as "01" or "1 " simply means no tour. The value "manual" gives an active tour
// that neither advances nor ends by itself and has no step list.
TEST(TourSwitches, OnlyTheExactValuesEnableATour) {
  for (const char* value : {"1 ", "01", "yes", ""}) {
    TourEnv env{{"ZUDARODI_GUI_TOUR", value}};
    EXPECT_FALSE(GuiTour::tourEnvEnabled()) << '"' << value << '"';
    EXPECT_FALSE(read().active);
  }
  TourEnv manual{{"ZUDARODI_GUI_TOUR", "manual"}};
  const GuiTour::Config c = read();
  EXPECT_TRUE(c.active);
  EXPECT_FALSE(c.autoAdvance);
  EXPECT_FALSE(c.exitWhenDone);
  EXPECT_TRUE(c.steps.empty());
  EXPECT_EQ(c.tourDir, "docs/pr-screenshots/gui");
}

// An automatic tour ends the program unless the exit variable is set to 0; leaving the variable
// unset means yes.
TEST(TourSwitches, ExitVariableDecidesTheAutomaticTourEnd) {
  {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"}};
    EXPECT_TRUE(read().exitWhenDone);
  }
  {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"}, {"ZUDARODI_GUI_TOUR_EXIT", "0"}};
    const GuiTour::Config c = read();
    EXPECT_TRUE(c.autoAdvance);
    EXPECT_FALSE(c.exitWhenDone);
  }
}

// The list is read from left to right and stops at the first piece that names no step, keeping the
// steps found so far. An empty piece counts as such: "library,,about" gives step 0 alone, and
// about is never reached. Order and repeats are kept as written.
TEST(TourSwitches, StepListPiecesMustNameSteps) {
  struct Case {
    const char* list;
    std::vector<int> steps;
    const char* failure;
  };
  const Case cases[] = {
      {"library,,about", {0}, "Unknown GUI tour state: "},
      {"library,", {0}, "Unknown GUI tour state: "},
      {"library,nope,about", {0}, "Unknown GUI tour state: nope"},
      {"about,about", {13, 13}, ""},
      {"movies,library", {11, 0}, ""},
  };
  for (const Case& c : cases) {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"}, {"ZUDARODI_GUI_TOUR_STEPS", c.list}};
    const GuiTour::Config config = read();
    EXPECT_EQ(config.failureReason, c.failure) << c.list;
    EXPECT_EQ(config.steps, c.steps) << c.list;
    // A valid list also decides where the tour starts: "movies,library" begins at step 11 and not
    // at 0.
    if (!*c.failure) {
      EXPECT_EQ(config.currentStep, c.steps.front()) << c.list;
    }
  }
}

// A capture waits for the settle frames, so a step that lasted no longer than that would end
// before its picture is due. The frames variable is unset here, so 45 is measured against the
// default length of a step.
TEST(TourSwitches, SettleFramesMustStayBelowFramesPerStep) {
  {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"}, {"ZUDARODI_GUI_TOUR_SETTLE", "45"}};
    EXPECT_EQ(read().failureReason, "GUI tour frames must exceed settle frames");
  }
  {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"}, {"ZUDARODI_GUI_TOUR_SETTLE", "0"}};
    const GuiTour::Config c = read();
    EXPECT_EQ(c.settleFrames, 0);
    EXPECT_EQ(c.failureReason, "");
  }
  {
    // Only an automatic tour checks.
    TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"}, {"ZUDARODI_GUI_TOUR_SETTLE", "45"}};
    EXPECT_EQ(read().failureReason, "");
  }
}

// The default list holds every step at every width: a step the window
// cannot show says so in its receipt instead of vanishing from the run.
TEST(TourSwitches, TheDefaultListHoldsEveryStepAtEveryWidth) {
  // 899 and 900 lie on either side of the width at which the drawer steps change, and 1280 is well
  // past it.
  for (const char* width : {"900", "899", "1280"}) {
    TourEnv env{{"ZUDARODI_GUI_TOUR", "1"},
                {"ZUDARODI_GUI_CAPTURE_WIDTH", width},
                {"ZUDARODI_GUI_CAPTURE_HEIGHT", "672"}};
    // The expected list is the table in its own order, which is not the order of the ids.
    const GuiTour::Config config = read();
    ASSERT_EQ(config.steps.size(), size_t(GuiTour::kStepCount)) << width;
    for (size_t i = 0; i < config.steps.size(); ++i)
      EXPECT_EQ(config.steps[i], GuiTour::steps()[i].step) << i;
    EXPECT_EQ(config.currentStep, 0) << width;
  }
}

// An empty reason means that the step can be shown. Steps 21 and 22 need less than 900 pixels,
// step 167 needs 900 or more, and step 61 has no limit at the widths tried.
TEST(TourSwitches, TheDrawerStepsNeedTheirWidth) {
  struct Case {
    int step, width;
    bool shown;
  };
  for (const Case& c :
       {Case{21, 899, true}, Case{21, 900, false}, Case{22, 899, true}, Case{22, 1280, false},
        Case{167, 899, false}, Case{167, 900, true}, Case{61, 1280, true}, Case{61, 640, true}}) {
    const std::string reason = GuiTour::stepNotShownReason(c.step, c.width);
    EXPECT_EQ(reason.empty(), c.shown) << c.step << " at " << c.width << ": " << reason;
  }
  EXPECT_EQ(GuiTour::stepNotShownReason(21, 1280),
            "nav-collapsed is not shown in a window 1280 pixels wide: it needs less than 900");
  EXPECT_EQ(GuiTour::stepNotShownReason(167, 800),
            "nav-persistent is not shown in a window 800 pixels wide: it needs at least 900");
}

TEST(TourSwitches, CaptureSizeNeedsATourAndBothDimensions) {
  GuiTour::CaptureSize size;
  {
    TourEnv env{{"ZUDARODI_GUI_CAPTURE_WIDTH", "960"}, {"ZUDARODI_GUI_CAPTURE_HEIGHT", "672"}};
    // Both dimensions are valid, yet without a tour they are ignored, so an ordinary start keeps
    // its own window size.
    EXPECT_FALSE(GuiTour::captureWindowSizeFromEnv(size));
    env.set("ZUDARODI_GUI_TOUR", "manual");
    ASSERT_TRUE(GuiTour::captureWindowSizeFromEnv(size));
    EXPECT_EQ(size.width, 960);
    EXPECT_EQ(size.height, 672);
    for (const char* refused : {"0", "672x", ""}) {
      env.set("ZUDARODI_GUI_CAPTURE_HEIGHT", refused);
      EXPECT_FALSE(GuiTour::captureWindowSizeFromEnv(size)) << '"' << refused << '"';
      // size still held 960 from the accepted call and the width variable has not changed, so a 0
      // here shows that one refused dimension clears the result.
      EXPECT_EQ(size.width, 0);
    }
  }
}

TEST(TourSwitches, ScrollFractionAndMinuteMustBeWholeNumbersInRange) {
  struct Case {
    const char* fraction;
    bool ok;
  };
  // The range includes both ends, 0 and 1. "nan" needs its own case, since NaN compares false with
  // both limits and a check for values outside them would let it pass.
  for (const Case& c : {Case{"0", true}, Case{"1", true}, Case{"0.25", true}, Case{"1.5", false},
                        Case{"-0.1", false}, Case{"0.5x", false}, Case{"nan", false}, Case{"", false}}) {
    // The minute is wrong on purpose: 1440 is just past the last minute of a day. Which of the two
    // failures is reported tells how far the reading got.
    TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"},
                {"ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION", c.fraction},
                {"ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE", "1440"}};
    const GuiTour::Config config = read();
    // A bad fraction stops the reading before the (also bad) minute.
    EXPECT_EQ(config.failureReason, c.ok ? "Invalid ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE"
                                         : "Invalid ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION")
        << '"' << c.fraction << '"';
    // A refused fraction leaves the field negative, which stands for not configured, so the steps
    // keep their own scroll positions.
    EXPECT_EQ(config.scrollFraction < 0.0f, !c.ok);
  }
  TourEnv env{{"ZUDARODI_GUI_TOUR", "manual"}, {"ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE", "1439.99"}};
  const GuiTour::Config config = read();
  EXPECT_EQ(config.failureReason, "");
  // Parts of a minute are accepted, as long as the value stays below 1440.
  EXPECT_DOUBLE_EQ(config.localMinute, 1439.99);
}

// A number below or above its range, or a text that is not a whole
// number, fails the run instead of being read as a default or clamped.
TEST(TourSwitches, NumbersOutsideTheirRangeAreRefused) {
  // 6,710,887 is the first scale whose 320 x scale overflows an int.
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  };
  // Most limits come as a pair, the last accepted value and the first refused one. The largest
  // window is the largest scale times 320 x 224: 3200 x 2240 for scale 10. 6710887 fits an int,
  // but 320 times it is 2147483840, which does not.
  const Case cases[] = {
      {"ZUDARODI_GUI_CAPTURE_SCALE", "10", true},
      {"ZUDARODI_GUI_CAPTURE_SCALE", "11", false},
      {"ZUDARODI_GUI_CAPTURE_SCALE", "100", false},
      {"ZUDARODI_GUI_CAPTURE_SCALE", "6710887", false},
      {"ZUDARODI_GUI_CAPTURE_SCALE", "99999999999", false},
      {"ZUDARODI_GUI_CAPTURE_SCALE", "0", false},
      {"ZUDARODI_GUI_TOUR_FRAMES", "3600", true},
      {"ZUDARODI_GUI_TOUR_FRAMES", "3601", false},
      {"ZUDARODI_GUI_TOUR_FRAMES", "2147483647", false},
      {"ZUDARODI_GUI_TOUR_FRAMES", "0", false},
      {"ZUDARODI_GUI_TOUR_FRAMES", "14x", false},
      {"ZUDARODI_GUI_TOUR_SETTLE", "3599", true},
      {"ZUDARODI_GUI_TOUR_SETTLE", "3601", false},
      {"ZUDARODI_GUI_TOUR_SETTLE", "0", true},
      {"ZUDARODI_GUI_TOUR_SETTLE", "-1", false},
      {"ZUDARODI_GUI_TOUR_SETTLE", "abc", false},
      {"ZUDARODI_GUI_TOUR_SETTLE", "", false},
      {"ZUDARODI_GUI_CAPTURE_WIDTH", "3200", true},
      {"ZUDARODI_GUI_CAPTURE_WIDTH", "3201", false},
      {"ZUDARODI_GUI_CAPTURE_WIDTH", "0", false},
      {"ZUDARODI_GUI_CAPTURE_WIDTH", "-960", false},
      {"ZUDARODI_GUI_CAPTURE_WIDTH", "960px", false},
      {"ZUDARODI_GUI_CAPTURE_HEIGHT", "1", true},
      {"ZUDARODI_GUI_CAPTURE_HEIGHT", "0", false},
      {"ZUDARODI_GUI_CAPTURE_HEIGHT", "2240", true},
      {"ZUDARODI_GUI_CAPTURE_HEIGHT", "2241", false},
  };
  for (const Case& c : cases) {
    for (const char* tour : {"1", "manual"}) {
      // Starts from valid settings and then replaces one, so a failure can only come from the
      // case's value. Frames stand at 3600 so that a settle value of 3599 also passes the rule
      // that it must be smaller.
      TourEnv env{{"ZUDARODI_GUI_TOUR", tour},
                  {"ZUDARODI_GUI_TOUR_FRAMES", "3600"},
                  {"ZUDARODI_GUI_CAPTURE_WIDTH", "960"},
                  {"ZUDARODI_GUI_CAPTURE_HEIGHT", "672"}};
      env.set(c.name, c.value);
      const std::string what = std::string(c.name) + "=" + c.value + " tour " + tour;
      const GuiTour::Config config = read();
      EXPECT_EQ(config.failureReason, c.ok ? "" : std::string("Invalid ") + c.name) << what;
      // A refused value marks the run as failed but leaves the tour active, so there is still a
      // tour to report the reason.
      EXPECT_TRUE(config.active) << what;
      // The window is never sized by a refused value.
      const int scale = GuiTour::parseCaptureScaleEnv();
      // Holds for refused values too, since those fall back to 5 and never reach the size
      // calculation.
      EXPECT_TRUE(scale >= 2 && scale <= GuiTour::kMaxCaptureScale) << what;
      EXPECT_EQ(config.captureScale, scale) << what;
      const std::string name = c.name;
      if (!c.ok && name == "ZUDARODI_GUI_CAPTURE_SCALE") {
        EXPECT_EQ(scale, 5) << what;
      }
      GuiTour::CaptureSize size;
      const bool sized = GuiTour::captureWindowSizeFromEnv(size);
      // Only these two variables decide whether a size is returned at all. In the other cases both
      // dimensions keep their valid values.
      if (name == "ZUDARODI_GUI_CAPTURE_WIDTH" || name == "ZUDARODI_GUI_CAPTURE_HEIGHT") {
        EXPECT_EQ(sized, c.ok) << what;
      }
      if (sized) {
        EXPECT_LE(size.width, GuiTour::kMaxCaptureWidth) << what;
        EXPECT_LE(size.height, GuiTour::kMaxCaptureHeight) << what;
      }
      EXPECT_LE(config.framesPerStep, GuiTour::kMaxTourFrames) << what;
      EXPECT_LE(config.settleFrames, GuiTour::kMaxTourFrames) << what;
    }
  }
  // Without a tour nothing is refused: the program's exit status stays its own.
  TourEnv idle{{"ZUDARODI_GUI_CAPTURE_SCALE", "0"}, {"ZUDARODI_GUI_TOUR_SETTLE", "abc"}};
  EXPECT_EQ(read().failureReason, "");
}

// "library" has no colon and ":x.ppm" no slug. Such a value still counts as a tour variable being
// set, but the config read from it stays inactive.
TEST(TourSwitches, DumpNeedsASlugBeforeItsColon) {
  for (const char* value : {"library", ":x.ppm"}) {
    TourEnv env{{"ZUDARODI_GUI_DUMP", value}};
    EXPECT_TRUE(GuiTour::tourEnvEnabled()) << value;
    EXPECT_FALSE(read().active) << value;
  }
  {
    TourEnv env{{"ZUDARODI_GUI_DUMP", "library:"}};
    const GuiTour::Config c = read();
    EXPECT_TRUE(c.dumpActive);
    // The slug alone is enough: with nothing after the colon the path is empty, and the dump is
    // still active.
    EXPECT_EQ(c.dumpPath, "");
    EXPECT_EQ(c.tourDir, "");  // a pure dump has no tour folder
  }
  {
    TourEnv env{{"ZUDARODI_GUI_DUMP", "movies:a:b.png"}, {"ZUDARODI_GUI_TOUR", "1"}};
    const GuiTour::Config c = read();
    EXPECT_EQ(c.dumpStep, 11);
    EXPECT_EQ(c.currentStep, 11);
    // The text is split at its first colon, so the path may contain more of them.
    EXPECT_EQ(c.dumpPath, "a:b.png");
    EXPECT_TRUE(c.steps.empty()) << "a dump wins over the step list";
  }
  {
    TourEnv env{{"ZUDARODI_GUI_DUMP", "nope:x.ppm"}, {"ZUDARODI_GUI_DUMP_EXIT", "1"}};
    const GuiTour::Config c = read();
    EXPECT_EQ(c.failureReason, "Unknown GUI capture state: nope");
    EXPECT_FALSE(c.exitWhenDone) << "the steps after the failed lookup are skipped";
  }
}

// The switch has an effect only where a run takes its captures unattended. A manual tour ignores
// it, and so does a start with no tour.
TEST(TourSwitches, DeterministicOnlyForADumpOrAnAutomaticTour) {
  struct Case {
    const char* tour;
    const char* dump;
    bool deterministic;
  };
  for (const Case& c : {Case{"manual", nullptr, false}, Case{"1", nullptr, true},
                        Case{nullptr, "library:x", true}, Case{nullptr, nullptr, false}}) {
    TourEnv env{{"ZUDARODI_GUI_CAPTURE_DETERMINISTIC", "1"}};
    if (c.tour) env.set("ZUDARODI_GUI_TOUR", c.tour);
    if (c.dump) env.set("ZUDARODI_GUI_DUMP", c.dump);
    EXPECT_EQ(read().deterministicCapture, c.deterministic)
        << (c.tour ? c.tour : "") << (c.dump ? c.dump : "");
  }
  // All three variables are set at once, and the keyboard tour decides: deterministic capture is
  // off, steps settle in 3 frames, and the automatic tour's step list is not built.
  TourEnv keyboard{{"ZUDARODI_GUI_KEYBOARD_TOUR", "1"},
                   {"ZUDARODI_GUI_TOUR", "1"},
                   {"ZUDARODI_GUI_CAPTURE_DETERMINISTIC", "1"}};
  const GuiTour::Config c = read();
  EXPECT_FALSE(c.deterministicCapture);
  EXPECT_EQ(c.settleFrames, 3);
  EXPECT_TRUE(c.steps.empty()) << "the keyboard tour builds no step list";
}

TEST(TourSwitches, LifecycleScenariosSetTheirFlags) {
  {
    // One scenario name can set several flags: this one asks for a file drop and for its failure.
    TourEnv env{{"ZUDARODI_GUI_LIFECYCLE_TOUR", "file-drop-failure"}};
    const GuiTour::Config c = read();
    EXPECT_TRUE(c.active && c.lifecycleTour && c.lifecycleFileDrop && c.lifecycleFailure);
    EXPECT_FALSE(c.lifecyclePicture);
  }
  // Scenario names are matched with their case, so "Normal" is not "normal" and enables nothing.
  TourEnv env{{"ZUDARODI_GUI_LIFECYCLE_TOUR", "Normal"}};
  EXPECT_FALSE(GuiTour::tourEnvEnabled());
  EXPECT_FALSE(read().lifecycleTour);
}

TEST(TourStartUp, NoVariableLeavesTheInterfaceAlone) {
  TourEnv env;
  AppUI ui;
  ScreenshotTour& tour = ScreenshotTour::install(ui);
  // Closed beforehand, so that start-up opening the menu would be noticed.
  ui.menuVisible = false;
  testing::internal::CaptureStdout();
  ui.initGuiTourFromEnv();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(ui.guiTour.active);
  EXPECT_TRUE(tour.tourSampleThumbnail.empty());
  EXPECT_FALSE(ui.menuVisible);
}

// A lifecycle scenario waits on a running game: start-up stages no
// screenshot step over it and leaves the menu closed.
TEST(TourStartUp, LifecycleScenariosStageNothingAndLeaveTheMenuClosed) {
  for (const char* scenario : {"normal", "file-drop", "sound-step", "picture", "mode1-stale-disc"}) {
    TourEnv env{{"ZUDARODI_GUI_LIFECYCLE_TOUR", scenario}};
    AppUI ui;
    ScreenshotTour::install(ui);
    ui.menuVisible = false;
    testing::internal::CaptureStdout();
    ui.initGuiTourFromEnv();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << scenario;
    EXPECT_TRUE(ui.guiTour.lifecycleTour) << scenario;
    EXPECT_FALSE(ui.menuVisible) << scenario;
    EXPECT_FALSE(ui.guiTour.capturePending) << scenario;
    // The picture scenario alone selects a page id at start-up, and even then nothing is staged.
    // The others stay at 0.
    EXPECT_EQ(ui.guiTour.currentStep, std::string(scenario) == "picture" ? int(GuiTour::NowPlaying) : 0)
        << scenario;
  }
}

// The tours that take no capture say a refused switch at once and end,
// instead of running to an exit status that alone tells of it.
TEST(TourStartUp, ATourWithoutCapturesEndsOnARefusedSwitch) {
  for (const auto& tour :
       {std::pair{"ZUDARODI_GUI_KEYBOARD_TOUR", "1"}, std::pair{"ZUDARODI_GUI_LIFECYCLE_TOUR", "normal"}}) {
    // A scale outside the range, which the config turns into a failure reason while the tour
    // itself stays enabled.
    TourEnv env{{tour.first, tour.second}, {"ZUDARODI_GUI_CAPTURE_SCALE", "6710887"}};
    AppUI ui;
    ScreenshotTour::install(ui);
    testing::internal::CaptureStderr();
    ui.initGuiTourFromEnv();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI-CAPTURE] FAILED: Invalid ZUDARODI_GUI_CAPTURE_SCALE\n")
        << tour.first;
    // The request is there as soon as start-up returns, before a single frame has been drawn.
    EXPECT_TRUE(ui.tourMarks().quitRequested) << tour.first;
  }
}

}  // namespace
