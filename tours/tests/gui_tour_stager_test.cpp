// The screenshot tour's step staging in null mode: the user's lists come
// back after a staged step, the baseline and the scroll rule hold on every
// step, and the debugger steps carry their fixtures only in captures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/rewind_session.h"
#include "app/session.h"
#include "config/config_dir.h"
#include "debugger/panels/debugger_panel.h"
#include "tests/support/temp_dir.h"
#include "tours/screenshot_tour.h"
#include "ui/tests/ui_harness.h"
#include "ui/zozure_didaru_panel.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

// A harness with a scratch configuration folder, the user's own recents,
// pads and bindings, and an automatic tour's switches.
struct Stager {
  // Members are built in the order they are declared, and the later ones depend on it: tour needs
  // h.ui, and panel needs both h.ui and snaps.
  TempDir dir;
  UiHarness h;
  input::InputBindings bindings;
  ScreenshotTour& tour;
  // The debugger's snapshots and panel, as the runtime would make them.
  DebuggerSnapshots snaps;
  // A reference like tour: both come from calls that take h.ui, and the tests use them to look
  // behind the interface.
  DebuggerPanel& panel;
  explicit Stager(int width = 960, int height = 672)
      : h(width, height), tour(ScreenshotTour::install(h.ui)), panel(DebuggerPanel::attach(h.ui, snaps)) {
    tour.debuggerSnapshots = &snaps;
    // This override is global, so the most recently built Stager decides the folder, also in tests
    // that hold two of them. The destructor clears it, so that later tests do not inherit a path
    // to a removed folder.
    configDirOverride = dir.path().string();
    bindings.loadDefaults();
    bindings.setControllerRoute("user-pad", "User Pad", 1);
    h.ui.inputBindings = &bindings;
    // Together these make an automatic tour, the kind whose steps stage captures with fixtures.
    // Tests that want the same step without fixtures also set keyboardTour.
    h.ui.guiTour.active = h.ui.guiTour.autoAdvance = true;
    for (const char* name : {"/roms/a.md", "/roms/b.bin", "/roms/c.gen"}) {
      AppUI::RecentRom r;
      r.path = name;
      h.ui.recentMedia.recentRoms.push_back(r);
    }
    // One pad with the recognisable instance id 7, so a test can tell the user's own pad from a
    // staged one.
    h.ui.inputCopies.connectedControllers = {{7, "User Pad", 1}};
  }
  ~Stager() { configDirOverride.clear(); }
  std::vector<std::string> recentPaths() const {
    std::vector<std::string> paths;
    for (const AppUI::RecentRom& r : h.ui.recentMedia.recentRoms) paths.push_back(r.path);
    return paths;
  }
};

const std::vector<std::string> kUserRecents = {"/roms/a.md", "/roms/b.bin", "/roms/c.gen"};

// Staged lists replace the recents, and the next step without a list of its own gives the user's
// back. Step 18 puts in 15 samples, step 17 none, and step 2 must show the original three in their
// order.
TEST(TourStaging, RecentsComeBackUnchangedAfterTheEmptyAndSampleSteps) {
  Stager s;
  s.h.ui.applyGuiTourStep(18);
  EXPECT_EQ(s.h.ui.recentMedia.recentRoms.size(), 15u);
  s.h.ui.applyGuiTourStep(17);
  EXPECT_TRUE(s.h.ui.recentMedia.recentRoms.empty());
  s.h.ui.applyGuiTourStep(2);
  EXPECT_EQ(s.recentPaths(), kUserRecents);
  // Staged twice in a row, the slot still holds the user's list.
  s.h.ui.applyGuiTourStep(164);
  // If staging saved the recents anew each time, this second staged step would store the samples
  // of step 164 as the user's list. Step 13 shows that the first saved copy was kept.
  s.h.ui.applyGuiTourStep(165);
  ASSERT_EQ(s.h.ui.recentMedia.recentRoms.size(), 1u);
  s.h.ui.applyGuiTourStep(13);
  EXPECT_EQ(s.recentPaths(), kUserRecents);
}

TEST(TourStaging, ControllersAndTheWholeBindingRecordComeBack) {
  Stager s;
  // A copy by value, since staging edits s.bindings itself through the interface's pointer.
  const input::InputBindings before = s.bindings;
  s.h.ui.applyGuiTourStep(47);
  EXPECT_TRUE(s.h.ui.inputCopies.connectedControllers.empty());
  EXPECT_EQ(s.bindings.controllerRouteForIdentity("gui-tour-pad-missing", "Tour Controller"), 0);
  s.h.ui.applyGuiTourStep(50);  // edits every table of player 1
  s.h.ui.applyGuiTourStep(12);
  ASSERT_EQ(s.h.ui.inputCopies.connectedControllers.size(), 1u);
  EXPECT_EQ(s.h.ui.inputCopies.connectedControllers[0].instanceId, 7u);
  // Comparing the saved text covers the settings in one go, so one that staging changed and did
  // not put back shows without being listed here.
  EXPECT_EQ(input::saveBindingsSection(s.bindings), input::saveBindingsSection(before));
  ASSERT_EQ(s.bindings.controllerRoutes.size(), before.controllerRoutes.size());
  EXPECT_EQ(s.bindings.controllerRoutes[0].identity, "user-pad");
  // The pause step that unbinds the menu hotkeys gives them back too.
  s.h.ui.applyGuiTourStep(158);
  EXPECT_TRUE(s.bindings.hotkeyKeyboard[0].isNone());
  s.h.ui.applyGuiTourStep(0);
  EXPECT_EQ(input::saveBindingsSection(s.bindings), input::saveBindingsSection(before));
}

// Staging must cope with a null inputBindings: the page still opens, and bindingsHeld stays false
// so that no later step tries to give back a record that was never saved.
TEST(TourStaging, WithoutBindingsTheBindingStepsStillStageTheirPage) {
  Stager s;
  s.h.ui.inputBindings = nullptr;
  s.h.ui.applyGuiTourStep(158);
  EXPECT_EQ(s.h.ui.currentPanel, AppUI::NowPlaying);
  EXPECT_FALSE(s.tour.tourRestore.bindingsHeld);
}

// Steps 26 and 27 run with no game. Step 14 in between must bring back both the running flag and
// the title; the second round relies on the first having done so.
TEST(TourStaging, TheSessionComesBackAfterThePaletteStepsClearedIt) {
  Stager s;
  s.h.ui.gameRunning = true;
  s.h.ui.currentRomTitle = "Mine";
  for (int step : {26, 27}) {
    s.h.ui.applyGuiTourStep(step);
    EXPECT_FALSE(s.h.ui.gameRunning) << step;
    s.h.ui.applyGuiTourStep(14);
    EXPECT_TRUE(s.h.ui.gameRunning) << step;
    EXPECT_EQ(s.h.ui.currentRomTitle, "Mine") << step;
  }
}

// Stages each step twice over: once with a configured fraction of 0.25, which must win throughout,
// and once with -1, which means none is configured and leaves the choice to the step.
TEST(TourStaging, AConfiguredScrollFractionWinsOnEveryStep) {
  std::set<int> half = {93, 95}, whole = {75, 90, 91, 92, 94, 96, 99, 114, 128, 138, 139};
  for (float configured : {0.25f, -1.0f}) {
    Stager s;
    s.h.ui.guiTour.scrollFraction = configured;
    // Runs through ids 0 to 167 on one Stager, so a fraction left behind by the step before would
    // also be caught.
    for (int step = 0; step < 168; ++step) {
      s.h.ui.applyGuiTourStep(step);
      // Read from the top, the first match decides. Step 93 expects 0.25 in the first run and 0.5
      // in the second; step 0 is in neither set and expects -1 in the second.
      const float want = configured >= 0.0f  ? configured
                         : half.count(step)  ? 0.5f
                         : whole.count(step) ? 1.0f
                                             : -1.0f;
      // Exact comparison works because 0.25, 0.5, 1 and -1 have exact float values and are passed
      // on without arithmetic.
      EXPECT_EQ(s.h.ui.guiTour.stepScrollFraction, want) << "step " << step;
    }
  }
}

TEST(TourStaging, OnlyTheManyConflictsStepPrintsItsConflictCount) {
  Stager s;
  for (int step : {48, 49, 50, 51}) {
    // Starts before the staging whose output it collects. It must be fetched in each round, before
    // the continue below, because GoogleTest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    s.h.ui.applyGuiTourStep(step);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[GUI-TOUR] Controls conflict groups: ";
    if (step != 50) {
      EXPECT_EQ(out.find(line), std::string::npos) << step;
      continue;
    }
    // Counted from the live bindings after staging, so the printed number has to match the
    // conflicts the page will show.
    const std::string expected = line + std::to_string(s.bindings.conflicts().size()) + "\n";
    ASSERT_NE(out.find(expected), std::string::npos) << out;
    // The first and the last occurrence being the same place means that the line was printed once.
    EXPECT_EQ(out.find(line), out.rfind(line)) << "printed twice: " << out;
    EXPECT_GE(s.bindings.conflicts().size(), 6u);
  }
}

// Step 23 needs a window narrower than 900. A window of 1280 is brought down to 899, one of 800 is
// left as it is, and the height does not change in either case.
TEST(TourStaging, KeyboardDrawerStepsNarrowAWideWindowOnly) {
  for (int width : {1280, 800}) {
    Stager s(width, 700);
    s.h.ui.guiTour.keyboardTour = true;
    s.h.ui.applyGuiTourStep(23);
    int w = 0, h = 0;
    SDL_GetWindowSize(s.h.window, &w, &h);
    EXPECT_EQ(w, width == 1280 ? 899 : 800);
    EXPECT_EQ(h, 700);
    // The original width is remembered even when nothing was narrowed, so the window can be given
    // back the same way in both cases.
    EXPECT_EQ(s.h.ui.guiTour.savedWindowWidth, width);
    EXPECT_FALSE(s.h.ui.tourMarks().navOpenRequest);
    EXPECT_EQ(s.h.ui.pageFocusRequest, 0);
  }
}

TEST(TourStaging, TheStagedGameFrameFollowsItsRowFormula) {
  Stager s;
  s.h.ui.applyGuiTourStep(19);
  ASSERT_EQ(s.h.ui.frameSnapshot.frameSnapshotPixels.size(), 320u * 224u);
  EXPECT_EQ(s.h.ui.frameSnapshot.frameSnapshotWidth, 320);
  // Row 0: d 1, q 0: (108 - 24, 112 - 28, 14 - 8). Row 1: d 0, q 0.
  // Row 223: d 0, q 148: (108 - 84, 112 - 74, 14 - 9).
  const struct {
    int row;
    // The tuples above run blue, green, red, while this value packs alpha, red, green, blue. Row 1
    // gives 108, 112, 14, which is 0x6C, 0x70, 0x0E, and so 0xFF0E706C.
    uint32_t argb;
  } rows[] = {{0, 0xFF065454u}, {1, 0xFF0E706Cu}, {223, 0xFF052618u}};
  for (const auto& r : rows) {
    // Pixels are stored row by row, 320 to a row. Checking a row's first and last pixel against
    // one value shows that the colour does not change between its two ends.
    EXPECT_EQ(s.h.ui.frameSnapshot.frameSnapshotPixels[size_t(r.row) * 320], r.argb) << r.row;
    EXPECT_EQ(s.h.ui.frameSnapshot.frameSnapshotPixels[size_t(r.row) * 320 + 319], r.argb) << r.row;
  }
  EXPECT_NE(s.h.ui.frameSnapshot.frameSnapshotTexture, nullptr);
  // Leaving the game step must drop the pixels and the texture together, or one would outlive the
  // other.
  s.h.ui.applyGuiTourStep(14);
  EXPECT_TRUE(s.h.ui.frameSnapshot.frameSnapshotPixels.empty());
  EXPECT_EQ(s.h.ui.frameSnapshot.frameSnapshotTexture, nullptr);
}

TEST(TourStaging, TimelineStepsStageTheirItems) {
  Stager s;
  // A sample picture of 320 x 224 in one colour, set by hand because Stager does not run
  // initGuiTourFromEnv(). Two of the staged items are expected to carry pixels.
  s.tour.tourSampleThumbnail.assign(320 * 224, 0xFF102030u);
  s.h.ui.applyGuiTourStep(148);
  ASSERT_EQ(s.h.ui.timeline.rewindTimelineItems.size(), 3u);
  EXPECT_FALSE(s.h.ui.timeline.rewindTimelineItems[0].pixels.empty());
  EXPECT_FALSE(s.h.ui.timeline.rewindTimelineItems[1].pixels.empty());
  EXPECT_TRUE(s.h.ui.timeline.rewindTimelineItems[2].pixels.empty());
  // The last item is the selected one. It stands at a time difference of 0 and has no picture,
  // unlike the two before it.
  EXPECT_EQ(s.h.ui.timeline.rewindTimelineSelection, 2);
  EXPECT_TRUE(s.h.ui.guiTour.ownsRewindTimelineSnapshot);
  EXPECT_EQ(s.h.ui.timeline.rewindTimelineItems[2].timeDelta, 0);
  // The empty variant: the timeline stays open with no items, and the selection must return to 0,
  // because the earlier index 2 would point past the end.
  s.h.ui.applyGuiTourStep(147);
  EXPECT_TRUE(s.h.ui.timeline.rewindTimelineItems.empty());
  EXPECT_EQ(s.h.ui.timeline.rewindTimelineSelection, 0);
  EXPECT_TRUE(s.h.ui.timeline.rewindTimelineOpen);
  EXPECT_EQ(s.h.ui.pageFocusRequest, 7);
  s.h.ui.applyGuiTourStep(0);
  EXPECT_FALSE(s.h.ui.timeline.rewindTimelineOpen);
  EXPECT_FALSE(s.h.ui.guiTour.ownsRewindTimelineSnapshot);
}

TEST(TourStaging, LibraryNavigationDiffersFromLibraryOnlyInItsEdgeCases) {
  Stager s;
  auto names = [&] {
    std::vector<std::string> out;
    for (const AppUI::DirEntry& e : s.h.ui.libraryPage.libraryEntries) out.push_back(e.name);
    return out;
  };
  s.h.ui.applyGuiTourStep(0);
  const std::vector<std::string> plain = names();
  const std::string selected = s.h.ui.libraryPage.librarySelectedPath;
  const fs::path folder = s.h.ui.libraryPage.libraryFolder;
  // Checked before step 166 is staged, so that finding the file afterwards shows that this step
  // created it.
  EXPECT_FALSE(fs::exists(folder / "Unreadable cartridge.md"));
  s.h.ui.applyGuiTourStep(166);
  std::vector<std::string> edge = names();
  EXPECT_EQ(edge.size(), plain.size() + 3);
  // Dear ImGui takes an item's id from "###" onwards, so names ending in the same "###shared.md"
  // would clash if used as ids. With the added names removed, the rest must equal the plain list,
  // order included.
  std::erase_if(edge, [](const std::string& n) {
    return n == "Unreadable cartridge.md" || n.find("###shared.md") != std::string::npos;
  });
  EXPECT_EQ(edge, plain);
  EXPECT_EQ(s.h.ui.libraryPage.librarySelectedPath, selected);
  EXPECT_EQ(s.h.ui.libraryPage.libraryFolder, folder);
  EXPECT_TRUE(fs::exists(folder / "Unreadable cartridge.md"));
  EXPECT_EQ(std::string(s.h.ui.libraryPage.libraryPathInput), folder.string());
}

TEST(TourStaging, IdsOutsideTheCatalogueChangeNothingAndUpdateConsentKeepsThePage) {
  Stager s;
  s.h.ui.applyGuiTourStep(5);
  // A marker value. Staging a step resets it to 0, so a 9 that survives the loop shows that the
  // refused ids staged nothing.
  s.h.ui.tourMarks().lastActionType = 9;
  // 168 is the first id past the end, and -1 lies just before the start.
  for (int step : {168, -1, 1000}) {
    s.h.ui.applyGuiTourStep(step);
    EXPECT_EQ(s.h.ui.guiTour.currentStep, 5);
    EXPECT_EQ(s.h.ui.tourMarks().lastActionType, 9);
  }
  s.h.ui.applyGuiTourStep(79);
  EXPECT_EQ(s.h.ui.currentPanel, AppUI::Settings);
  EXPECT_TRUE(s.h.ui.showUpdateConsent);
  // A staged step starts from no recorded Action (the keyboard tour's
  // checks read it right after staging).
  EXPECT_EQ(s.h.ui.tourMarks().lastActionType, 0);
}

// Every catalogued step is staged by exactly one row of one page group: a
// missing row would leave its step on the baseline, a second would be
// silently dropped.
TEST(TourStaging, EveryStepHasExactlyOneRowInTheStepTable) {
  // The counts are indexed by step id and read straight from the staging rows, so a missing or
  // doubled row is found without staging a page.
  const std::array<int, GuiTour::kStepCount> rows = GuiTour::stagingRowCounts();
  for (int step = 0; step < GuiTour::kStepCount; ++step) EXPECT_EQ(rows[size_t(step)], 1) << "step " << step;
}

// Without a tour installed the interface's tour members leave it alone and
// its saves keep their own values.
TEST(TourStaging, WithoutATourTheInterfaceStagesNothing) {
  // A bare harness, because Stager would install a tour.
  UiHarness h;
  input::InputBindings bindings;
  h.ui.inputBindings = &bindings;
  // The switches are on, so the missing tour alone explains why nothing is staged below.
  h.ui.guiTour.active = h.ui.guiTour.autoAdvance = true;
  h.ui.currentPanel = AppUI::Home;
  h.ui.applyGuiTourStep(2);
  h.ui.tickGuiTourFrame();
  std::string path;
  EXPECT_FALSE(h.ui.consumeGuiTourDump(path));
  EXPECT_EQ(h.ui.currentPanel, AppUI::Home);
  EXPECT_EQ(h.ui.guiTour.currentStep, 0);
  h.ui.tuning.compositeLuma = 0.25f;
  EXPECT_EQ(h.ui.tourSettingsForSave().compositeLuma, 0.25f);
}

// The publish functions copy the shell's state into the interface. While a step owns the
// controllers or the overlay, those copies must not replace the staged values.
TEST(TourStaging, TheShellsMirrorsLeaveStagedControllersAndOverlayAlone) {
  Stager s;
  s.h.ui.applyGuiTourStep(45);
  publishConnectedControllers(s.h.ui);  // the registry holds no pad here
  ASSERT_EQ(s.h.ui.inputCopies.connectedControllers.size(), 1u);
  EXPECT_EQ(s.h.ui.inputCopies.connectedControllers[0].name, "Tour Controller");
  s.h.ui.applyGuiTourStep(144);
  // An empty record with the flags off would normally hide the overlay. Under step 144 it stays up
  // with its staged span of 3000000.
  publishTimelineTransport(s.h.ui, TimelineRecord{}, false, false, 2);
  EXPECT_TRUE(s.h.ui.timeline.timelineTransportShown);
  EXPECT_EQ(s.h.ui.timeline.timelineTransportSpanUs, 3000000);
  // Once the step is left, the shell's copies are live again.
  s.h.ui.applyGuiTourStep(0);
  // The same calls now take effect, which shows that the staged step held them back before.
  publishConnectedControllers(s.h.ui);
  publishTimelineTransport(s.h.ui, TimelineRecord{}, false, false, 2);
  EXPECT_TRUE(s.h.ui.inputCopies.connectedControllers.empty());
  EXPECT_FALSE(s.h.ui.timeline.timelineTransportShown);
}

TEST(TourStaging, DebuggerStepsCarryTheirFixturesInCapturesOnly) {
  Stager s;
  s.h.ui.applyGuiTourStep(129);
  const AppUI& ui = s.h.ui;
  DebuggerPanel& panel = s.panel;
  // References, not copies, so the checks read what the step put into the shared snapshots.
  const DebuggerSnapshots& snaps = s.snaps;
  EXPECT_TRUE(ui.guiTour.ownsDebuggerSnapshot);
  EXPECT_TRUE(ui.debuggerVisible);
  EXPECT_FALSE(ui.menuVisible);
  EXPECT_EQ(panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(panel.debuggerWorkspace.allToolsTab, 5);
  EXPECT_EQ(snaps.m68kSnapshot.registers.d[0], 0x01020304u);
  // Eight times the value of d[0]: 8 x 0x01020304 is 0x08101820.
  EXPECT_EQ(snaps.m68kSnapshot.registers.d[7], 0x08101820u);
  EXPECT_EQ(snaps.m68kSnapshot.registers.a[3], 0x00FF0060u);
  ASSERT_EQ(snaps.m68kSnapshot.lines.size(), 24u);
  // The gaps of 2, 6 and 2 bytes are there because 68000 instructions differ in length; a listing
  // with evenly spaced addresses would be wrong.
  const uint32_t addresses[] = {0x200, 0x202, 0x208, 0x20A};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(snaps.m68kSnapshot.lines[i].address, addresses[i]) << i;
  // The second processor's listing is the same one moved up: 0x200 + 0x5E00 puts its first line at
  // 0x6000.
  EXPECT_EQ(snaps.subM68kSnapshot.lines[0].address, 0x200u + 0x5E00u);
  ASSERT_EQ(snaps.vdpStatusSnapshot.recentWrites.size(), 2u);
  EXPECT_TRUE(snaps.vdpStatusSnapshot.recentWrites[1].hasDmaSource);
  EXPECT_EQ(snaps.vdpStatusSnapshot.recentWrites[1].dmaSource, 0x4000u);
  ASSERT_EQ(snaps.vdpAssetsSnapshot.sprites.size(), 80u);
  EXPECT_EQ(snaps.vdpAssetsSnapshot.sprites[79].x, 63);
  EXPECT_EQ(snaps.vdpAssetsSnapshot.sprites[79].y, 197);
  const VDPDebugPlaneMapWindow& plane = snaps.vdpAssetsSnapshot.planeWindow;
  EXPECT_EQ(plane.baseAddress, 0xC000u);
  EXPECT_EQ(plane.cells.size(), 16u * 12u);
  // The first cell's name-table word, from the VRAM formula at 0xC000
  // (k = 12288): bytes (68k + k / 8) mod 256 = 0x00 and + 17 = 0x11.
  ASSERT_FALSE(plane.cells.empty());
  // k is the address divided by four: 49152 / 4 = 12288. 68 x 12288 is 3264 x 256, and 12288 / 8
  // is 6 x 256, so both leave 0. The high byte is 0x00 and the low byte 0x11.
  EXPECT_EQ(plane.cells[0].entry, 0x0011u);
  EXPECT_EQ(snaps.mcdDebugState.pcmChannels[7].env, 135);
  EXPECT_EQ(snaps.mcdDebugState.pcmChannels[7].fd, 2748);
  EXPECT_FALSE(ui.mcdPresent);  // the sprite step has no Mega-CD
  s.h.ui.applyGuiTourStep(130);
  EXPECT_TRUE(s.h.ui.mcdPresent);
  EXPECT_EQ(s.h.ui.guiTour.guiTourMcdTab, 0);

  // The same step in a keyboard tour opens the debugger but fills in no snapshot and claims none.
  Stager k;
  k.h.ui.guiTour.keyboardTour = true;
  k.h.ui.applyGuiTourStep(129);
  EXPECT_FALSE(k.h.ui.guiTour.ownsDebuggerSnapshot);
  EXPECT_TRUE(k.snaps.m68kSnapshot.lines.empty());
  EXPECT_TRUE(k.h.ui.debuggerVisible);
}

}  // namespace
namespace {

// The tuning window's steps open it on their tab over the hidden menu, and
// the pad steps bring the device line under the binding table into view:
// each surface is reported by the page drawn for it.
TEST(TourStaging, TuningAndPadStepsShowTheirSurfaces) {
  Stager s;
  for (int step : {97, 98, 99, 44, 45, 46, 47}) {
    s.h.ui.applyGuiTourStep(step);
    // More than one frame, because Dear ImGui applies a scroll request when the window next
    // begins. The pad steps need that before their device line is in view.
    for (int frame = 0; frame < 3; ++frame) {
      s.h.frame();
      ++s.h.ui.guiTour.frameInStep;  // as the tour counts them
    }
    // Each step must be credited with its own slug, so a surface left over from the step before
    // would fail here.
    EXPECT_EQ(s.h.ui.guiTour.renderedSurface, GuiTour::stepSlug(step)) << step;
  }
  s.h.ui.applyGuiTourStep(98);
  EXPECT_TRUE(ZozureDidaruPanel::of(s.h.ui).zozureDidaruPanelOpen);
  EXPECT_FALSE(s.h.ui.menuVisible);
  EXPECT_EQ(s.h.ui.shaderMode, ShaderMode::ZozureDidaru);
  EXPECT_TRUE(s.h.ui.guiTour.ownsZozureDidaruSnapshot);
  EXPECT_EQ(ZozureDidaruPanel::of(s.h.ui).zozureDidaruPickMetadataWidth, 320);
  EXPECT_EQ(ZozureDidaruPanel::of(s.h.ui).zozureDidaruPickMetadataHeight, 224);
  // Leaving the step closes the window and gives up the snapshot, so live data can reach the panel
  // again.
  s.h.ui.applyGuiTourStep(0);
  EXPECT_FALSE(ZozureDidaruPanel::of(s.h.ui).zozureDidaruPanelOpen);
  EXPECT_FALSE(s.h.ui.guiTour.ownsZozureDidaruSnapshot);

  Stager k;
  k.h.ui.guiTour.keyboardTour = true;
  // In a keyboard tour the window opens too, but without picked metadata, and the snapshot stays
  // unowned.
  k.h.ui.applyGuiTourStep(97);
  EXPECT_TRUE(ZozureDidaruPanel::of(k.h.ui).zozureDidaruPanelOpen);
  EXPECT_FALSE(k.h.ui.guiTour.ownsZozureDidaruSnapshot);
  EXPECT_EQ(ZozureDidaruPanel::of(k.h.ui).zozureDidaruPickMetadata, nullptr);
}

// Surfaces that look like a sibling: the page drawn for the staged step
// credits it, and only there.
TEST(TourStaging, PagesCreditTheLookAlikeStepsTheyAreDrawnFor) {
  Stager s;
  for (int step : {69, 70, 149, 153, 154, 156, 158, 159, 160, 145, 147, 148, 164, 165, 166}) {
    s.h.ui.applyGuiTourStep(step);
    s.h.frame();
    s.h.frame();
    EXPECT_EQ(s.h.ui.guiTour.renderedSurface, GuiTour::stepSlug(step)) << step;
  }
  // A look-alike step drawn in another group or order is not credited.
  s.h.ui.applyGuiTourStep(149);
  // Moves the page to another pause group after staging while the step id stays 149. The credit
  // must follow what is drawn, so it falls back to the page's plain name.
  s.h.ui.nowPlaying.selectedPauseGroup = 0;
  s.h.ui.nowPlaying.forcePauseGroupSelection = true;
  s.h.frame();
  s.h.frame();
  EXPECT_EQ(s.h.ui.guiTour.renderedSurface, "now-playing");
  s.h.ui.applyGuiTourStep(164);
  // Step 164 counts as drawn only in its own sort order. Under order 0 the page is simply the
  // library.
  s.h.ui.libraryPage.librarySortMode = 0;
  s.h.frame();
  EXPECT_EQ(s.h.ui.guiTour.renderedSurface, "library");
}

}  // namespace
