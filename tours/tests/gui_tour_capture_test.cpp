// The step catalogue, the pages' surface and scroll-owner reports, and the
// synthetic navigation input of deterministic captures.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ui/gui_tour.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_text.h"

namespace {

// Drives GuiTour in three ways. The catalogue tests check the step table and its lookups by id,
// position and slug. The surface tests feed slugs and window measurements into a Config, or run
// whole UI frames, and read back the rendered surface, the primary scroll owner and the failure
// reason. The input test sets step and frame by hand and looks at what Dear ImGui holds after
// newFrame. Recording needs an active Config, and what is recorded lasts for one frame.
TEST(TourCatalogue, HoldsEveryStepOnceInCaptureOrder) {
  const auto& rows = GuiTour::steps();
  ASSERT_EQ(rows.size(), 168u);
  std::set<int> ids;
  std::set<std::string> slugs;
  for (const GuiTour::StepRow& row : rows) {
    ids.insert(row.step);
    slugs.insert(row.slug);
    EXPECT_EQ(GuiTour::stepSlug(row.step), std::string(row.slug));
  }
  // 168 distinct ids with a smallest of 0 and a largest of 167 leave no gap, so the ids are a
  // permutation of 0 to 167.
  EXPECT_EQ(ids.size(), 168u);
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), 167);
  EXPECT_EQ(slugs.size(), 168u);
  struct Position {
    int position;
    const char* slug;
  };
  // Positions count from 1 and rows from 0, so position 58 is rows[57]. The row's step id is then
  // turned back into a position, because an id is not a place in capture order: step 123 stands at
  // position 148.
  for (const Position& p :
       {Position{1, "library"}, Position{58, "nav-keyboard-open"}, Position{100, "cheats-valid-preview"},
        Position{148, "debugger-memory"}, Position{168, "nav-persistent"}}) {
    EXPECT_STREQ(rows[size_t(p.position - 1)].slug, p.slug);
    EXPECT_EQ(GuiTour::stepPosition(rows[size_t(p.position - 1)].step), p.position);
  }
  // Ids outside 0 to 167 fall back to the library step at position 1. The slug lookup has no such
  // fallback: it matches case and gives -1, which the page scan below needs to spot an unknown
  // name.
  EXPECT_EQ(GuiTour::stepSlug(168), std::string("library"));
  EXPECT_EQ(GuiTour::stepSlug(-1), std::string("library"));
  EXPECT_EQ(GuiTour::stepPosition(500), 1);
  EXPECT_EQ(GuiTour::findStep("about"), 13);
  EXPECT_EQ(GuiTour::findStep("About"), -1);
}

TEST(TourCatalogue, TitlesAreInterfaceTextsWithJapanese) {
  auto title = [](int step) { return GuiTour::steps()[size_t(GuiTour::stepPosition(step) - 1)].title; };
  EXPECT_STREQ(title(2), "Settings / Video");
  EXPECT_STREQ(title(23), "Navigation (Keyboard Open)");
  EXPECT_STREQ(title(26), "Command Palette (Search)");
  EXPECT_STREQ(title(167), "Navigation");
  EXPECT_STREQ(title(123), "Debugger");  // debugger-memory
  for (const GuiTour::StepRow& row : GuiTour::steps())
    EXPECT_NE(UI::findRow(row.title), nullptr) << row.slug << ": " << row.title << " has no translation row";
}

// Every literal slug a page reports must be a catalogue step: a report of
// anything else fails every tour that passes that page.
TEST(TourSurfaces, PagesReportOnlyCatalogueSlugs) {
  const std::filesystem::path root = ZUDARODI_SOURCE_DIR;
  // [^;]* also matches line breaks, so a call split over several lines is found with its whole
  // argument text.
  const std::regex call(R"(recordGuiTourSurface\(([^;]*)\);)");
  const std::regex literal(R"re("([^"]*)")re");
  int reports = 0;
  for (const char* folder : {"ui", "debugger"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (entry.path().extension() != ".cpp" || entry.path().string().find("/tests/") != std::string::npos)
        continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator c(source.begin(), source.end(), call), end; c != end; ++c) {
        const std::string args = (*c)[1];
        for (std::sregex_iterator l(args.begin(), args.end(), literal); l != end; ++l) {
          ++reports;
          EXPECT_GE(GuiTour::findStep((*l)[1]), 0) << entry.path() << " reports \"" << (*l)[1] << '"';
        }
      }
    }
  }
  // Without this floor the test would pass with no matches at all, for example after a rename of
  // the call.
  EXPECT_GT(reports, 100);
}

GuiTour::Config staged(int step) {
  GuiTour::Config c;
  c.active = true;
  c.currentStep = step;
  return c;
}

TEST(TourSurfaces, ScrolledVariantsAreCreditedToTheirPage) {
  struct Case {
    int staged;
    std::vector<std::string> reports;
    std::string rendered;
  };
  // In the fifth row about is taken first, movies leaves it in place, and library replaces it
  // because it is the slug of staged step 0.
  const Case cases[] = {
      {91, {"settings-video"}, "settings-video-bottom"},
      {95, {"settings-gui"}, "settings-gui-middle"},
      {2, {"settings-video-bottom"}, "settings-video-bottom"},  // the converse is no match
      {0, {"about", "movies"}, "about"},                        // the first report stands
      {0, {"about", "movies", "library"}, "library"},           // a matching report wins
      {0, {"library", "about"}, "library"},
  };
  for (const Case& c : cases) {
    GuiTour::Config config = staged(c.staged);
    for (const std::string& slug : c.reports) GuiTour::recordSurface(config, slug);
    EXPECT_EQ(config.renderedSurface, c.rendered) << GuiTour::stepSlug(c.staged);
    EXPECT_EQ(config.failureReason, "");
  }
  GuiTour::Config config = staged(0);
  GuiTour::recordSurface(config, "top-search");
  EXPECT_EQ(config.failureReason, "Unknown rendered GUI surface: top-search");
  GuiTour::recordSurface(config, "");
  EXPECT_EQ(config.failureReason, "Unknown rendered GUI surface: ");
  GuiTour::Config idle;
  GuiTour::recordSurface(idle, "nope");
  EXPECT_EQ(idle.failureReason, "") << "nothing is recorded without a tour";
  EXPECT_EQ(idle.renderedSurface, "");
}

TEST(TourSurfaces, PrimaryOwnerIsTheLongestFlaggedWindow) {
  GuiTour::Config c = staged(0);
  GuiTour::observeWindow(c, {"Plain", 0, 900, 100, 100}, false);
  EXPECT_EQ(c.primaryOwnerName, "Plain");
  EXPECT_FALSE(c.primaryOwnerFlagged);
  EXPECT_TRUE(c.scrollOwners.empty()) << "an unflagged report is no scroll owner";
  // A's ratio is 200 / 100 = 2.0 against 900 / 100 = 9.0 for Plain, yet A takes over: the flag
  // outranks the ratio.
  GuiTour::observeWindow(c, {"A", 5, 200, 100, 80}, true);
  GuiTour::observeWindow(c, {"B", 0, 100, 50, 50}, true);  // ratio 2.0 ties A: the later wins
  EXPECT_EQ(c.primaryOwnerName, "B");
  GuiTour::observeWindow(c, {"Short", 0, 10, 100, 100}, true);
  EXPECT_EQ(c.primaryOwnerName, "B");
  GuiTour::observeWindow(c, {"Plain", 0, 9000, 10, 10}, false);
  EXPECT_EQ(c.primaryOwnerName, "B") << "an unflagged report never replaces a flagged owner";
  // The same window again: one entry with the latest numbers.
  GuiTour::observeWindow(c, {"A", 50, 200, 100, -3}, true);
  // The entries are A, B and Short. A keeps its first place when reported again, and Short has an
  // entry although its 10 / 100 = 0.1 never made it primary.
  ASSERT_EQ(c.scrollOwners.size(), 3u);
  EXPECT_EQ(c.scrollOwners[0].scrollY, 50.0f);
  EXPECT_EQ(c.scrollOwners[0].visibleHeight, 0.0f) << "visible height never below 0";
  EXPECT_EQ(c.primaryOwnerName, "A");
  EXPECT_EQ(c.primaryOwnerScrollY, 50.0f);

  // Viewport height 0 has ratio 0 and still wins a tie against ratio 0.
  GuiTour::Config zero = staged(0);
  GuiTour::observeWindow(zero, {"Flat", 0, 0, 100, 100}, true);
  GuiTour::observeWindow(zero, {"Empty", 0, 500, 0, 0}, true);
  EXPECT_EQ(zero.primaryOwnerName, "Empty");

  GuiTour::Config many = staged(0);
  // Each window has the ratio 1 / 10 = 0.1, so the tie rule leaves W31 as primary, and 32 owners
  // still fit without a failure.
  for (int i = 0; i < 32; ++i) GuiTour::observeWindow(many, {"W" + std::to_string(i), 0, 1, 10, 10}, true);
  EXPECT_EQ(many.failureReason, "");
  const std::string primary = many.primaryOwnerName;
  // At 1000 / 10 = 100 this window would win on ratio, so an unchanged primary shows that the
  // limit comes before the choice.
  GuiTour::observeWindow(many, {"W32", 0, 1000, 10, 10}, true);
  EXPECT_EQ(many.failureReason, "Too many GUI capture scroll owners");
  EXPECT_EQ(many.scrollOwners.size(), 32u);
  EXPECT_EQ(many.primaryOwnerName, primary) << "the 33rd owner does not become primary";
}

// A report from an earlier frame must not be credited to a later one. The second frame runs with
// the tour inactive, so no page refills the records and the empty values show the clearing itself.
TEST(TourSurfaces, FrameRecordsStartEmptyEveryFrame) {
  UiHarness h;
  GuiTour::Config& c = h.ui.guiTour;
  c.active = true;
  h.ui.currentPanel = AppUI::Library;
  h.frame();
  EXPECT_EQ(c.renderedSurface, "library") << "the Library page reports itself";
  EXPECT_FALSE(c.scrollOwners.empty());
  c.active = false;  // no page reports now, and the records are still cleared
  c.memoryByteRects.push_back({1, 2, 3, 4});
  c.paletteFooterTop = 5;
  h.frame();
  EXPECT_EQ(c.renderedSurface, "");
  EXPECT_TRUE(c.scrollOwners.empty());
  EXPECT_TRUE(c.memoryByteRects.empty());
  EXPECT_EQ(c.paletteFooterTop, 0.0f);
  EXPECT_EQ(c.primaryOwnerName, "");
  EXPECT_FALSE(c.primaryOwnerFlagged);
}

// What Dear ImGui holds after a frame's input was processed.
struct InputSeen {
  ImVec2 mouse;
  bool down, padDown, hasGamepad;
};

// Puts the tour at one frame of one step, lets newFrame feed the synthetic input, and copies the
// result before closing the frame. EndFrame is needed each time, as Dear ImGui expects a frame to
// end before the next begins. A given hoverX brings a fixed y of 300; otherwise both coordinates
// are kNoPoint.
InputSeen frameAt(UiHarness& h, int step, int frame, float hoverX = GuiTour::kNoPoint) {
  GuiTour::Config& c = h.ui.guiTour;
  c.currentStep = step;
  c.frameInStep = frame;
  c.navHoverX = hoverX;
  c.navHoverY = hoverX == GuiTour::kNoPoint ? GuiTour::kNoPoint : 300.0f;
  h.ui.newFrame();
  const ImGuiIO& io = ImGui::GetIO();
  InputSeen seen{io.MousePos, ImGui::IsKeyDown(ImGuiKey_DownArrow),
                 ImGui::IsKeyDown(ImGuiKey_GamepadDpadDown),
                 (io.BackendFlags & ImGuiBackendFlags_HasGamepad) != 0};
  ImGui::EndFrame();
  return seen;
}

TEST(TourInput, NavigationStepsGetOnePressAndThePointerAway) {
  UiHarness h;
  h.ui.menuVisible = false;
  GuiTour::Config& c = h.ui.guiTour;
  c.active = true;
  c.deterministicCapture = true;
  c.capturePending = true;
  struct Case {
    int step;
    float hoverX;
    bool keyAt1, padAt1, hoverAt;
  };
  for (const Case& s :
       {Case{23, GuiTour::kNoPoint, true, false, false}, Case{24, GuiTour::kNoPoint, false, true, false},
        Case{22, 40.0f, false, false, true}, Case{22, GuiTour::kNoPoint, false, false, false},
        Case{3, GuiTour::kNoPoint, false, false, false}}) {
    ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    // The event is queued until the next newFrame. If the tour did not move the pointer away,
    // frame 0 would see 10, 10, which is a valid position.
    ImGui::GetIO().AddMousePosEvent(10.0f, 10.0f);  // a real pointer inside the window
    // The key must be up in frame 0, down in frame 1 and up again in frames 2 and 3, so a press
    // that is early, held or repeated fails.
    for (int frame = 0; frame <= 3; ++frame) {
      const InputSeen seen = frameAt(h, s.step, frame, s.hoverX);
      const std::string what = std::string(GuiTour::stepSlug(s.step)) + " frame " + std::to_string(frame);
      EXPECT_EQ(seen.down, s.keyAt1 && frame == 1) << what;
      EXPECT_EQ(seen.padDown, s.padAt1 && frame == 1) << what;
      if (s.hoverAt) {
        EXPECT_EQ(seen.mouse.x, 40.0f) << what;
        EXPECT_EQ(seen.mouse.y, 300.0f) << what;
      } else {
        EXPECT_FALSE(ImGui::IsMousePosValid(&seen.mouse)) << what << " pointer at " << seen.mouse.x;
      }
      if (s.step == 24) {
        EXPECT_TRUE(seen.hasGamepad) << what;
      }
    }
  }
  // The first frame of a step clears the window focus.
  h.frame();
  // Debug##Default is the fallback window Dear ImGui makes itself, so it can be focused without
  // opening a page. The assertion below confirms that there is a focus to lose.
  ImGui::FocusWindow(ImGui::FindWindowByName("Debug##Default"));
  ASSERT_NE(GImGui->NavWindow, nullptr);
  frameAt(h, 3, 0);
  EXPECT_EQ(GImGui->NavWindow, nullptr);
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 1.0f / 60.0f);
}

}  // namespace
