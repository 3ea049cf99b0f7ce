// The lifecycle tour's driver over the null-mode interface and a real
// console holding a self-made ROM: the set-up's refusals and waits, the
// verdict's scenario names and report files, the picture deadlines on an
// injected clock, and the checks of the sound-step and normal states whose
// failures are composed.
#include "tours/gui_lifecycle_tour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "config/app_config.h"
#include "config/config_dir.h"
#include "imgui.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_text.h"

namespace {

using Tour = GuiLifecycleTour;

// Returns an empty string when the file cannot be opened, so a verdict that was never written
// shows up as a failed comparison and not as a crash.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The interface, a console whose cartridge is a branch to itself, and the
// tour over both; the configuration folder is a scratch one, as the tour
// demands.
struct TourFixture {
  // Member order matters: the tour is built over the interface, console, configuration and running
  // flag, so it is declared after them and destroyed first. The folder comes first and so outlives
  // everything that may have files in it.
  zudarodi::test::TempDir dir;
  UiHarness h;
  Genesis console;
  AppConfig config;
  bool running = true;
  int resyncs = 0;
  // Time stands still unless a test moves it. The tour's clock reads this field through the
  // captured this pointer, so deadlines can be tested to the millisecond without sleeping, and the
  // fixture has to stay where it was built.
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<Tour> tour;

  explicit TourFixture(bool loadRom = true) {
    // Only the override is set here, before the tour exists. The fixture does not create the
    // folder itself; tests that put files in it make it where they need it.
    configDirOverride = (dir / "cfg").string();
    if (loadRom) {
      std::vector<char> rom(0x400, 0);
      // The first two big-endian longwords a 68000 reads at reset: the stack pointer 0x00FF0000
      // and the start address 0x00000200, where the branch below is placed.
      const char vectors[] = {0x00, char(0xFF), 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
      std::memcpy(rom.data(), vectors, sizeof vectors);
      // Exactly 16 characters including the trailing blank, so the copy fills the system name
      // field and leaves the string's terminator out.
      std::memcpy(rom.data() + 0x100, "SEGA MEGA DRIVE ", 16);
      // The displacement 0xFE is -2, counted from the address after the opcode word: 0x202 - 2 =
      // 0x200, the branch itself. The processor stays there for as long as frames are run.
      rom[0x200] = 0x60;  // bra.s *
      rom[0x201] = char(0xFE);
      const std::filesystem::path file = dir / "loop.bin";
      // The stream is a temporary, so it is flushed and closed at the end of this statement.
      // loadROM on the next line then finds all 1024 bytes.
      std::ofstream(file, std::ios::binary).write(rom.data(), std::streamsize(rom.size()));
      EXPECT_TRUE(console.loadROM(file.string().c_str())) << console.loadError;
    }
    // Only the general flag is set. With no scenario flag beside it the verdict is named normal; a
    // test picks another scenario by setting its flag before it calls the tour.
    h.ui.guiTour.lifecycleTour = true;
    tour = std::make_unique<Tour>(
        h.ui, console, config, running, [](const std::string&) {}, [this] { ++resyncs; });
    tour->clock = [this] { return now; };
  }
  // The override is global, so it must not outlive the fixture: the next test would otherwise
  // inherit a folder that is gone. This body runs before the members are destroyed, while the
  // folder still exists.
  ~TourFixture() { configDirOverride.clear(); }

  // Just the session flag is set; the other fields keep their defaults. The picture and file-drop
  // fixtures build their own observations on top of this one.
  Tour::Observation observation(bool sessionActive = true) const {
    Tour::Observation o;
    o.sessionActive = sessionActive;
    return o;
  }
  // The verdict goes to this file in the test's folder too.
  void reportTo(const std::string& name) { h.ui.guiTour.lifecycleReportPath = (dir / name).string(); }
};

// Each row gets a fresh fixture and one nextAction call. A refusal must end the run at once with
// its verdict, while a wait must leave state 0 and the running flag as they were, so that a later
// frame can try again.
TEST(LifecycleSetUp, RefusesWhatItCannotRunAndWaitsForTheCore) {
  struct Case {
    const char* name;
    bool rom, sessionActive;
    std::function<void(TourFixture&)> arrange;
    const char* verdict;  // null: the set-up waits
  };
  const Case cases[] = {
      {"no ROM", false, false, [](TourFixture&) {}, "FAIL normal\nstartup ROM was not loaded\n"},
      {"no second ROM", true, true, [](TourFixture& f) { f.console.frameCount = 3; },
       "FAIL normal\nsecond ROM path was not supplied\n"},
      {"normal at frame 2", true, true,
       [](TourFixture& f) {
         // The second ROM is named so that the frame count alone holds this row back: 2 is one
         // short of the 3 that lets the set-up go on. The name is enough here, as no such file is
         // made.
         f.h.ui.guiTour.lifecycleSecondRom = "second.bin";
         f.console.frameCount = 2;
       },
       nullptr},
      {"picture without a report", true, true,
       [](TourFixture& f) {
         f.h.ui.guiTour.lifecyclePicture = true;
         f.h.ui.menuVisible = false;
         // With the menu closed and 360 frames run, the missing report path is what stops this
         // scenario.
         f.console.frameCount = 360;
       },
       "FAIL picture\npicture tour requires a report path\n"},
      {"sound-step at frame 2", true, true,
       [](TourFixture& f) {
         f.h.ui.guiTour.lifecycleSoundStep = true;
         f.console.frameCount = 2;
       },
       nullptr},
      {"sound-step unmuted", true, true,
       [](TourFixture& f) {
         // None of the three audio conditions in the verdict is arranged, and frame 3 is past the
         // wait that the row before this one checks.
         f.h.ui.guiTour.lifecycleSoundStep = true;
         f.console.frameCount = 3;
       },
       "FAIL sound-step\nrequires dummy driver, --mute and --volume 60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TourFixture f(c.rom);
    c.arrange(f);
    // The picture case's report path is the thing missing; the others
    // report to a file so the verdict can be read.
    const bool pictureCase = f.h.ui.guiTour.lifecyclePicture;
    if (!pictureCase) f.reportTo("run.txt");
    const AppUI::Action action = f.tour->nextAction(f.observation(c.sessionActive));
    // Waiting and refusing both hand the shell an empty Action. The two are told apart by the
    // state, the running flag and the verdict below.
    EXPECT_EQ(action.type, 0);
    if (!c.verdict) {
      EXPECT_EQ(f.tour->state, 0);
      EXPECT_TRUE(f.running);
      continue;
    }
    EXPECT_EQ(f.tour->state, Tour::kFinished);
    EXPECT_FALSE(f.running);
    EXPECT_TRUE(f.tour->failed());
    // Without a report path there is no file to compare, so the picture row rests on the three
    // checks above.
    if (!pictureCase) {
      EXPECT_EQ(readText(f.h.ui.guiTour.lifecycleReportPath), c.verdict);
    }
  }
}

TEST(LifecycleSetUp, NormalStartsBySavingSlotOneOnceTheCoreRan) {
  TourFixture f;
  f.h.ui.guiTour.lifecycleSecondRom = "second.bin";
  f.console.frameCount = 3;
  const AppUI::Action action = f.tour->nextAction(f.observation());
  // A single call does the whole set-up and already returns the first Action. The state jumps from
  // 0 to 24, and both paths are recorded in that same call, since later states compare against
  // them.
  EXPECT_EQ(action.type, AppUI::SaveStateSlot);
  EXPECT_EQ(action.value, 1);
  EXPECT_EQ(f.tour->state, 24);
  EXPECT_EQ(f.tour->slot1StatePath, f.console.getStatePath(1));
  EXPECT_EQ(f.tour->startupRomPath, f.console.romPath);
}

// The scenarios rename and delete saves and settings: never in a profile
// the command line did not name.
TEST(LifecycleSetUp, RefusesToRunWithoutAScratchConfigurationFolder) {
  TourFixture f;
  f.h.ui.guiTour.lifecycleSecondRom = "second.bin";
  f.console.frameCount = 3;
  // The report goes to the test's own folder and not to the configuration folder, so the verdict
  // can still be written after the override is cleared.
  f.reportTo("run.txt");
  configDirOverride.clear();
  EXPECT_EQ(f.tour->nextAction(f.observation()).type, 0);
  EXPECT_EQ(readText(f.dir / "run.txt"),
            "FAIL normal\nlifecycle tour needs a scratch configuration folder (--config-dir)\n");
  // A set-up that runs records this path, as the test above shows, so an empty one proves that the
  // refusal came before the set-up touched the saves.
  EXPECT_TRUE(f.tour->slot1StatePath.empty()) << "the set-up ran";
}

TEST(LifecycleVerdict, NamesTheScenarioByTheFirstFlagInOrder) {
  struct Case {
    std::function<void(GuiTour::Config&)> flags;
    const char* name;
  };
  // Rows with two flags fix the order of precedence: sound-step wins over failure, failure over
  // mode1-missing, that over invalid-auto, and that over incompatible-auto. With file-drop and
  // picture the second flag does not compete but extends the name, as in file-drop-failure.
  const Case cases[] = {
      {[](GuiTour::Config&) {}, "normal"},
      {[](GuiTour::Config& t) { t.lifecycleFileDrop = true; }, "file-drop"},
      {[](GuiTour::Config& t) { t.lifecycleFileDrop = t.lifecycleFailure = true; }, "file-drop-failure"},
      {[](GuiTour::Config& t) { t.lifecyclePicture = t.lifecyclePictureReference = true; },
       "picture-reference"},
      {[](GuiTour::Config& t) { t.lifecycleSoundStep = t.lifecycleFailure = true; }, "sound-step"},
      {[](GuiTour::Config& t) { t.lifecycleFailure = t.lifecycleMode1Missing = true; }, "failure"},
      {[](GuiTour::Config& t) { t.lifecycleMode1Missing = t.lifecycleInvalidAuto = true; }, "mode1-missing"},
      {[](GuiTour::Config& t) { t.lifecycleMode1StaleDisc = true; }, "mode1-stale-disc"},
      {[](GuiTour::Config& t) { t.lifecycleInvalidAuto = t.lifecycleIncompatibleAuto = true; },
       "invalid-auto"},
      {[](GuiTour::Config& t) { t.lifecycleIncompatibleAuto = true; }, "incompatible-auto"},
  };
  for (const Case& c : cases) {
    TourFixture f;
    c.flags(f.h.ui.guiTour);
    // A report folder that does not exist yet is made.
    f.h.ui.guiTour.lifecycleReportPath = (f.dir / "out" / "run.txt").string();
    const bool picture = f.h.ui.guiTour.lifecyclePicture;
    // The verdict is asked for directly, without a nextAction call, so the name comes from the
    // flags alone and no set-up can refuse first.
    f.tour->finishGuiLifecycleTour(true, "detail");
    EXPECT_EQ(readText(f.dir / "out" / "run.txt"), std::string("PASS ") + c.name + "\ndetail\n");
    // The picture report's name is the whole report name with .picture.json added, so run.txt
    // gives run.txt.picture.json. The other scenarios must not leave one behind.
    EXPECT_EQ(std::filesystem::exists(f.dir / "out" / "run.txt.picture.json"), picture) << c.name;
  }
}

TEST(LifecycleVerdict, PictureReportHoldsItsSixKeysOrTurnsTheVerdictIntoAFailure) {
  TourFixture f;
  f.h.ui.guiTour.lifecyclePicture = true;
  f.reportTo("run.txt");
  f.console.frameCount = 360;
  // A stage is kept as JSON text. In the expected report it appears as a nested, indented object
  // and not as a quoted string, so an entry here has to be valid JSON.
  f.tour->pictureStages = {R"({"stage":"none"})"};
  // One drag flag is set and the other left false, so the report below would differ if the two
  // keys were exchanged.
  f.tour->nativeDragChecked = true;
  f.tour->finishGuiLifecycleTour(true, "done");
  EXPECT_EQ(readText(f.dir / "run.txt"), "PASS picture\ndone\n");
  EXPECT_EQ(readText(f.dir / "run.txt.picture.json"),
            "{\n  \"core_frame\": 360,\n  \"detail\": \"done\",\n  \"native_drag_checked\": true,\n"
            "  \"native_gameplay_drag_checked\": false,\n  \"passed\": true,\n  \"stages\": [\n    {\n"
            "      \"stage\": \"none\"\n    }\n  ]\n}\n");
  EXPECT_FALSE(f.tour->failed());

  // The report's folder is taken by a regular file: a passing run fails.
  TourFixture g;
  g.h.ui.guiTour.lifecyclePicture = true;
  // No folder can be made below a regular file, so neither report can be written. That is why the
  // verdict is read from standard output this time.
  std::ofstream(g.dir / "taken") << "x";
  g.h.ui.guiTour.lifecycleReportPath = (g.dir / "taken" / "run.txt").string();
  testing::internal::CaptureStdout();
  g.tour->finishGuiLifecycleTour(true, "done");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[GUI-LIFECYCLE] FAIL picture: could not write picture observation report\n");
  EXPECT_TRUE(g.tour->failed());
}

TEST(LifecycleFiles, AMissingFileReadsEmptyAndDiffersFromARecordedOne) {
  zudarodi::test::TempDir dir;
  // The length is given because the first byte is zero: a string built from the literal alone
  // would end there and write nothing.
  std::ofstream(dir / "auto.ss0", std::ios::binary) << std::string("\0\1\2", 3);
  const std::vector<uint8_t> recorded = Tour::readGuiLifecycleFile(dir / "auto.ss0");
  EXPECT_EQ(recorded, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_TRUE(Tour::readGuiLifecycleFile(dir / "missing.ss0").empty());
  // A recorded Auto state that has since vanished therefore counts as changed, without a separate
  // test for its existence.
  EXPECT_NE(Tour::readGuiLifecycleFile(dir / "missing.ss0"), recorded);
}

TEST(LifecyclePicture, AStalledStartFailsAfterFourSecondsWithoutProgress) {
  using std::chrono::milliseconds;
  TourFixture f;
  f.h.ui.guiTour.lifecyclePicture = true;
  f.reportTo("run.txt");
  // The first call starts the watch at frame 100. Frame 101 arrives at 3000 ms and restarts it, so
  // the limit now falls at 7000 ms. Had progress not been noticed, the call at 7000 ms would
  // already fail.
  f.console.frameCount = 100;
  f.tour->nextAction(f.observation());
  f.now += milliseconds(3000);
  f.console.frameCount = 101;  // progress restarts the watch
  f.tour->nextAction(f.observation());
  f.now += milliseconds(4000);
  f.tour->nextAction(f.observation());
  EXPECT_EQ(f.tour->state, 0) << "exactly four seconds still waits";
  // At 7001 ms it is 4001 ms since the last new frame. The limit is exceeded only beyond 4000 ms,
  // not on reaching it.
  f.now += milliseconds(1);
  f.tour->nextAction(f.observation());
  EXPECT_EQ(readText(f.dir / "run.txt"), "FAIL picture\npicture startup did not make frame progress\n");
}

// A frozen preview, drawn one texel to one pixel, whose render count the
// test moves on.
struct PictureFixture : TourFixture {
  // Starts in state 2, past the set-up, so the conditions that state relies on are laid out by
  // hand: menu open, console paused, and the frame count equal to the expected one. The report
  // folder is not made in advance, because the tour makes it.
  PictureFixture() {
    h.ui.guiTour.lifecyclePicture = true;
    reportTo("out/run.txt");
    h.ui.setVisible(true);
    console.paused = true;
    console.frameCount = 360;
    tour->expectedFrame = 360;
    tour->state = 2;
  }
  Tour::Observation preview(uint64_t renderCount) const {
    Tour::Observation o = observation();
    o.previewTexture = 7;
    o.previewTextureWidth = 320;
    o.previewTextureHeight = 224;
    o.previewRectX = 40;
    o.previewRectY = 30;
    // A quarter of a pixel wider than the 320 texel texture. That still counts as one to one,
    // since the tolerance is half a pixel.
    o.previewRectWidth = 320.25f;
    o.previewRectHeight = 224;
    o.previewRenderCount = renderCount;
    return o;
  }
};

TEST(LifecyclePicture, AStageIsCapturedOnTheThirdSteadyFrameAfterTwoSeconds) {
  using std::chrono::milliseconds;
  PictureFixture f;
  // Steady frames are counted per render count: two at 3, then the count starts again at one with
  // render 4. The third frame at 4 is the one at 1999 ms, so only the time is lacking there; one
  // millisecond later both conditions hold.
  f.tour->nextAction(f.preview(3));
  f.tour->nextAction(f.preview(3));
  f.tour->nextAction(f.preview(4));  // a new render restarts the count at one
  f.tour->nextAction(f.preview(4));
  f.now += milliseconds(1999);
  f.tour->nextAction(f.preview(4));
  EXPECT_EQ(f.tour->state, 2) << "steady, but not yet two seconds in the state";
  f.now += milliseconds(1);
  f.tour->nextAction(f.preview(4));
  ASSERT_EQ(f.tour->state, 3);
  const GuiTour::Config& t = f.h.ui.guiTour;
  EXPECT_TRUE(t.capturePending && t.dumpActive);
  // The image lands beside the report: the report's name without its extension, a dash, the stage
  // name and .ppm, so run.txt and the stage none give run-none.ppm.
  EXPECT_EQ(t.dumpPath, (f.dir / "out" / "run-none.ppm").string());
  // The render count at the moment of the request is the reference for the next state. The frame
  // below reports 5 against this 4, which means the captured picture may not be the one that was
  // judged steady.
  EXPECT_EQ(f.tour->baselineRenderCount, 4);
  EXPECT_EQ(f.tour->capturedPreview.texture, 7u);
  // A render after the capture was asked for spoils it.
  f.tour->nextAction(f.preview(5));
  EXPECT_EQ(readText(f.dir / "out" / "run.txt"), "FAIL picture\npicture changed during capture dispatch\n");
}

TEST(LifecyclePicture, APreviewNotDrawnOneToOneWaitsUntilTheFourSecondLimit) {
  using std::chrono::milliseconds;
  PictureFixture f;
  Tour::Observation blurred = f.preview(3);
  blurred.previewRectWidth = 320.6f;  // more than half a pixel off the texture
  // Five equal frames would be more than enough for a capture if the size were right, so only the
  // 0.6 pixel difference holds the stage back.
  for (int i = 0; i < 5; ++i) f.tour->nextAction(blurred);
  // Twice the two seconds a capture needs, and exactly on the limit, so the state still waits. The
  // extra millisecond below takes it past the limit.
  f.now += milliseconds(4000);
  f.tour->nextAction(blurred);
  EXPECT_EQ(f.tour->state, 2);
  f.now += milliseconds(1);
  f.tour->nextAction(blurred);
  EXPECT_EQ(readText(f.dir / "out" / "run.txt"),
            "FAIL picture\npicture phase did not settle within four seconds\n");
}

// Where the Now Playing page draws the live preview, in framebuffer pixels:
// the image's own vertices, at a framebuffer scale of 1 and of 2.
TEST(LifecyclePicture, TheNowPlayingRectangleIsTheDrawnPreviewInFramebufferPixels) {
  for (const int scale : {1, 2}) {
    UiHarness h;
    // The window stays 960 by 672 points while the framebuffer grows with the scale. At scale 2 a
    // rectangle in points and one in pixels therefore differ, and a missing conversion is noticed.
    h.metrics = AppUI::WindowMetrics{960, 672, 960 * scale, 672 * scale, 1.0f};
    // The dummy video driver's window has no high-density framebuffer: the
    // scale the platform backend would report.
    h.ui.testSeams.platformFrameHook = [scale] {
      ImGui::GetIO().DisplayFramebufferScale = ImVec2(float(scale), float(scale));
    };
    h.ui.gameRunning = true;
    h.ui.setVisible(true);
    h.ui.showPage(AppUI::NowPlaying, 0);
    // An arbitrary value that marks the preview: the loop below finds the image's draw commands by
    // it.
    const ImTextureID id = ImTextureID(0x5eed);
    // The texture grows with the scale, so the drawn size in points stays the same: at scale 2,
    // 400 by 180 texels cover 200 by 90 points, which are again 400 by 180 pixels.
    h.ui.pausePreviewTexture = {id, 200 * scale, 90 * scale};
    h.frame();
    h.frame();
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    // The bounds start inside out, so the first vertex sets all four. If no command drew the
    // preview, they stay that way and the assertion after the loop stops the test.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (const ImDrawList* list : data->CmdLists)
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // Callback commands carry no geometry, and commands with another texture belong to the
        // rest of the page. Either would spoil the bounds.
        if (cmd.UserCallback || cmd.GetTexID() != id) continue;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          // An index counts from the command's own vertex offset, not from the start of the list's
          // buffer, so VtxOffset has to be added. Without it a list with several vertex ranges
          // would give the wrong corners.
          const ImVec2 p = list->VtxBuffer[list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset].pos;
          lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
          hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
        }
      }
    ASSERT_LT(lo.x, hi.x) << "the preview was not drawn at scale " << scale;
    const float* r = h.ui.nowPlaying.pausePreviewRect;
    // ImGui's vertices are in points and the recorded rectangle is in pixels, hence the factor on
    // the position as well as on the size.
    EXPECT_FLOAT_EQ(r[0], lo.x * float(scale)) << scale;
    EXPECT_FLOAT_EQ(r[1], lo.y * float(scale)) << scale;
    EXPECT_FLOAT_EQ(r[2], (hi.x - lo.x) * float(scale)) << scale;
    EXPECT_FLOAT_EQ(r[3], (hi.y - lo.y) * float(scale)) << scale;
    EXPECT_FLOAT_EQ(r[2], 200.0f * float(scale)) << "one texel to one pixel";
  }
}

TEST(LifecycleSoundStep, AResumeWaitsOneHundredTwentyFramesAndFailsOnTheNext) {
  TourFixture f;
  f.h.ui.guiTour.lifecycleSoundStep = true;
  f.reportTo("run.txt");
  f.h.ui.setVisible(false);
  f.console.paused = false;
  f.console.frameCount = 50;
  // Enters the wait for the resume directly. The console stays at frame 50, the expected frame,
  // for the whole test, so the emulation never seems to move on.
  f.tour->state = 20;
  f.tour->expectedFrame = 50;
  // The limit counts calls and not time, as the clock is never moved here. Calls 1 to 120 wait
  // without an Action, and call 121 gives the verdict.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(f.tour->nextAction(f.observation()).type, 0);
  EXPECT_EQ(f.tour->state, 20);
  f.tour->nextAction(f.observation());
  EXPECT_EQ(readText(f.dir / "run.txt"), "FAIL sound-step\nresumed emulation did not advance\n");
}

TEST(LifecycleNormal, ComposedFailuresNameWhatDiffered) {
  {
    // State 27: a Resume one frame late with the Auto file untouched.
    TourFixture f;
    f.reportTo("run.txt");
    f.tour->autoStatePath = (f.dir / "auto.ss0").string();
    std::ofstream(f.tour->autoStatePath, std::ios::binary) << "state";
    // The record is read from the very file the tour will compare, so the verdict must say
    // bytes=unchanged and leave the frame as the only difference.
    f.tour->recordedAutoBytes = Tour::readGuiLifecycleFile(f.tour->autoStatePath);
    f.tour->startupRomPath = f.console.romPath;
    // The expected frame is the stamp plus one, so 10 gives 11. The console is set to 12, one
    // frame too late.
    f.tour->frameStampA = 10;
    f.h.ui.setVisible(false);
    f.console.frameCount = 12;
    f.tour->state = 27;
    f.tour->nextAction(f.observation());
    EXPECT_EQ(readText(f.dir / "run.txt"),
              "FAIL normal\nloaded-session Resume mismatch: frame=12 expected=11 bytes=unchanged\n");
  }
  {
    // State 31: the failed disc open's toast does not name the BIOS.
    TourFixture f;
    f.reportTo("run.txt");
    f.tour->startupRomPath = f.console.romPath;
    // The console is at 11, one frame past this stamp, and still holds the startup cartridge. What
    // remains wrong is the toast, whose text the verdict quotes at its end.
    f.tour->frameStampB = 10;
    f.h.ui.setVisible(false);
    f.h.ui.overlay.statusText = "Could not open the disc";
    f.console.frameCount = 11;
    f.tour->state = 31;
    f.tour->nextAction(f.observation());
    EXPECT_EQ(
        readText(f.dir / "run.txt"),
        "FAIL normal\nfailed disc open did not resume the retained cartridge: Could not open the disc\n");
  }
}

// State 62 reads the recents file the interface wrote; here the interface
// writes its own list elsewhere and the test lays out the file the tour
// reads, one fault at a time.
TEST(LifecycleNormal, RecentHistoryNamesEachFaultOfTheList) {
  // Builds one line of the recents file: quoted ROM path, an empty quoted field, type, quoted
  // second path, RAM cartridge size, attach flag, and the quoted BIOS path, empty here.
  const auto line = [](const std::string& rom, int type, const std::string& second, int ramCart, int attach) {
    return "\"" + rom + "\" \"\" " + std::to_string(type) + " \"" + second + "\" " + std::to_string(ramCart) +
           " " + std::to_string(attach) + " \"\"\n";
  };
  struct Case {
    const char* name;
    int games;            // plain lines of the newest fixtures, up to game-15
    bool plain, special;  // the two topologies of disc B
    bool emptyPath;
    const char* verdict;
  };
  // A passing list has 15 lines: 12 plain games, game-4 to game-15, one line for disc A and two
  // for disc B. With 13 games it starts at game-3 and has 16. Dropping either line of disc B
  // leaves 14 and one topology. The last row replaces one game with an empty path, so its count is
  // right and only the invalid entry fails.
  const Case cases[] = {
      {"passing", 12, true, true, false,
       "PASS normal\nrecent history retained fifteen distinct Auto-state sessions\n"},
      {"sixteen lines", 13, true, true, false,
       "FAIL normal\nsixteen-game metadata mismatch: lines=16 oldest=missing invalid=missing topologies=2 "
       "filesystem=ok\n"},
      {"second topology dropped", 12, true, false, false,
       "FAIL normal\nsixteen-game metadata mismatch: lines=14 oldest=missing invalid=missing topologies=1 "
       "filesystem=ok\n"},
      {"special replaced plain", 12, false, true, false,
       "FAIL normal\nsixteen-game metadata mismatch: lines=14 oldest=missing invalid=missing topologies=1 "
       "filesystem=ok\n"},
      {"empty first path", 11, true, true, true,
       "FAIL normal\nsixteen-game metadata mismatch: lines=15 oldest=missing invalid=present topologies=2 "
       "filesystem=ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TourFixture f;
    f.reportTo("run.txt");
    f.h.ui.recentMedia.recentRomsFolder = f.dir / "interface";
    std::filesystem::create_directories(f.h.ui.recentMedia.recentRomsFolder);
    const std::filesystem::path fixtures = getConfigDir() / "metadata-fixtures";
    const auto game = [&](int n) { return (fixtures / ("game-" + std::to_string(n) + ".bin")).string(); };
    const std::string a = (fixtures / "mode1-session-a.cue").string();
    const std::string b = (fixtures / "mode1-session-b.cue").string();
    std::string list;
    if (c.emptyPath) list += line("", 0, "", 0, 0);
    for (int n = 16 - c.games; n < 16; ++n) list += line(game(n), 0, "", 0, 0);
    // This line and the two after it all use game-15, which also has a plain line. A correct list
    // therefore cannot merge entries by ROM path alone.
    list += line(game(15), 2, a, 0, 0);
    if (c.plain) list += line(game(15), 2, b, 0, 0);
    // The same ROM and disc as the line before, differing only in the RAM cartridge size and the
    // attach flag. These two values alone make it a second topology.
    if (c.special) list += line(game(15), 2, b, 128, 1);
    std::ofstream(getConfigDir() / "recent_roms.txt") << list;
    f.tour->state = 62;
    // The session is reported as inactive, and state 62 still has to read the list and reach its
    // verdict.
    f.tour->nextAction(f.observation(false));
    EXPECT_EQ(readText(f.dir / "run.txt"), c.verdict);
    // The test never writes this file, so its single byte 7 shows that the tour makes the numbered
    // fixtures itself, in the failing rows as well.
    EXPECT_EQ(Tour::readGuiLifecycleFile(game(7)), std::vector<uint8_t>{7}) << "fixtures hold their number";
  }
}

// ---- The hard cases ----

// The file-drop scenario past its set-up, with the session as the untouched
// check wants it: paused under the menu, frame and Auto state recorded.
struct DropFixture : TourFixture {
  // Prepares everything the file-drop set-up demands: an existing configuration folder for the
  // negative fixtures, a second ROM with the same bytes at another path, and the third frame. Each
  // refusal test then takes one of these away.
  DropFixture() {
    h.ui.guiTour.lifecycleFileDrop = true;
    reportTo("run.txt");
    std::filesystem::create_directories(dir / "cfg");
    std::filesystem::copy_file(console.romPath, dir / "copy.bin");
    h.ui.guiTour.lifecycleSecondRom = (dir / "copy.bin").string();
    console.frameCount = 3;
  }
  Tour::Observation live() const {
    Tour::Observation o = observation();
    o.autoSaveOnLeave = true;
    return o;
  }
  // The set-up frame: the fixtures, the resync (the menu opens over the
  // paused game), the first batch pushed.
  void setUp() {
    // The fixture's resync callback only counts, so the menu and the pause that a real shell would
    // bring about are set by hand before the call.
    h.ui.setVisible(true);
    console.paused = true;
    tour->nextAction(live());
    // A failed assertion returns from setUp alone; the calling test carries on.
    ASSERT_EQ(tour->fileDropFixtures.size(), 7u);
    ASSERT_TRUE(tour->fileDropQueued);
  }
};

TEST(LifecycleFileDrop, TheSetUpRefusesWhatItCannotDropAndWaitsForTheThirdFrame) {
  {
    DropFixture f;
    Tour::Observation o = f.live();
    o.autoSaveOnLeave = false;
    f.tour->nextAction(o);
    EXPECT_EQ(readText(f.dir / "run.txt"),
              "FAIL file-drop\nfile-drop tour needs a running ROM and enabled Auto save\n");
  }
  {
    DropFixture f;
    f.console.frameCount = 2;
    f.tour->nextAction(f.live());
    EXPECT_TRUE(f.running && f.tour->fileDropFixtures.empty()) << "waits below frame 3";
  }
  struct Case {
    const char* name;
    std::function<void(DropFixture&)> second;
    const char* detail;
  };
  // The first three rows share one verdict, because the second ROM must meet three conditions
  // together: a path is given, it is not the startup ROM's own path, and the contents are equal.
  // One appended byte is enough to break the last.
  const Case cases[] = {
      {"empty", [](DropFixture& f) { f.h.ui.guiTour.lifecycleSecondRom.clear(); },
       "second fixture must be a separate copy of the startup ROM"},
      {"the startup ROM itself",
       [](DropFixture& f) { f.h.ui.guiTour.lifecycleSecondRom = f.console.romPath; },
       "second fixture must be a separate copy of the startup ROM"},
      {"other bytes", [](DropFixture& f) { std::ofstream(f.dir / "copy.bin", std::ios::app) << 'x'; },
       "second fixture must be a separate copy of the startup ROM"},
      {"unwritable folder",
       [](DropFixture& f) {
         // A regular file where the configuration folder should be.
         std::filesystem::remove_all(f.dir / "cfg");
         std::ofstream(f.dir / "cfg") << "not a folder";
       },
       "could not write negative drop fixture"},
  };
  for (const Case& c : cases) {
    DropFixture f;
    // Runs after the constructor has made a valid arrangement and before the first nextAction, so
    // the set-up sees exactly one fault.
    c.second(f);
    f.tour->nextAction(f.live());
    EXPECT_EQ(readText(f.dir / "run.txt"), std::string("FAIL file-drop\n") + c.detail + "\n") << c.name;
  }
}

TEST(LifecycleFileDrop, TheCheckFrameWantsExactlyTheExpectedActionAndTranslatedRefusal) {
  // wrong-window: nothing may be admitted, not even a right-looking Action
  // with a second one queued behind it.
  {
    DropFixture f;
    f.setUp();
    // Added straight to the queue, as if the drop on the wrong window had been admitted after all.
    // An Action in the queue is enough for the refusal, even with nothing pending in front of it.
    AppUI::Action extra;
    extra.type = AppUI::OpenMedia;
    f.h.ui.actionQueue.push_back(extra);
    f.tour->nextAction(f.live());
    EXPECT_EQ(readText(f.dir / "run.txt"),
              "FAIL file-drop\nwrong-window: wrong deferred action, filename or batch count\n");
  }
  // The valid batch: one open of the dropped copy is right, a second queued
  // open is a second admission.
  for (const bool second : {false, true}) {
    DropFixture f;
    f.setUp();
    // Jumps to the valid batch. The queued flag is still set from the set-up, so the next call
    // checks the outcome and does not push a batch.
    f.tour->fileDropStep = 11;
    f.h.ui.pendingAction.type = AppUI::OpenMedia;
    f.h.ui.pendingAction.text = f.h.ui.guiTour.lifecycleSecondRom;
    if (second) f.h.ui.actionQueue.push_back(f.h.ui.pendingAction);
    const AppUI::Action a = f.tour->nextAction(f.live());
    if (second) {
      EXPECT_EQ(readText(f.dir / "run.txt"),
                "FAIL file-drop\nvalid-batch: wrong deferred action, filename or batch count\n");
    } else {
      // On success the tour passes the open on to the shell and moves to the next step in the same
      // call, so the drop really loads the copy.
      EXPECT_EQ(a.type, AppUI::OpenMedia) << "the admitted open is dispatched";
      EXPECT_EQ(f.tour->fileDropStep, 12);
    }
  }
  // In Japanese the toast must show the translation, the refusal record the
  // English text.
  for (const bool translated : {true, false}) {
    DropFixture f;
    f.setUp();
    // The language is not part of the fixture, so it is switched back right after the call. Left
    // in Japanese, it would change the texts of whatever runs next.
    UI::setActiveLanguage(UI::Japanese);
    f.tour->fileDropStep = 3;
    f.h.ui.libraryPage.libraryError = UI::Text::PathNotFound;
    f.h.ui.overlay.statusText = translated ? UI::Text::PathNotFound : "Path not found (shown as is)";
    f.tour->nextAction(f.live());
    UI::setActiveLanguage(UI::English);
    if (translated)
      EXPECT_EQ(f.tour->fileDropStep, 4);
    else
      EXPECT_EQ(readText(f.dir / "run.txt"), "FAIL file-drop\nmissing: missing translated admission error\n");
  }
}

TEST(LifecycleFileDrop, TheTenSecondDeadlineCoversTheWaitForAFailedLoad) {
  using std::chrono::milliseconds;
  DropFixture f;
  f.now += milliseconds(1);  // a steady clock never reads zero, the unset start
  f.setUp();
  f.tour->fileDropStep = 9;  // after invalid-rom, whose toast has not come
  // With the batch marked as not yet pushed, the next call would push it if the toast were there.
  // The empty status text keeps the tour waiting instead.
  f.tour->fileDropQueued = false;
  f.h.ui.overlay.statusText.clear();
  // The deadline started in the set-up at 1 ms, so at 10001 ms exactly ten seconds have passed and
  // the wait goes on. At 10002 ms it ends the run.
  f.now += milliseconds(10000);
  EXPECT_EQ(f.tour->nextAction(f.live()).type, 0);
  EXPECT_FALSE(f.tour->fileDropQueued) << "still waiting for the toast";
  f.now += milliseconds(1);
  f.tour->nextAction(f.live());
  EXPECT_EQ(readText(f.dir / "run.txt"), "FAIL file-drop\nfile-drop tour exceeded its ten-second deadline\n");
}

TEST(LifecycleHardCases, RecentsScansReadTheListAsTheInterfaceWritesIt) {
  TourFixture f;
  const std::filesystem::path cfg = f.dir / "cfg";
  std::filesystem::create_directories(cfg / "bios");
  std::ofstream(cfg / "bios" / "us.bin") << "bios";
  std::ofstream(cfg / "stale.iso") << "disc";
  Tour& t = *f.tour;
  // The scans compare the list with these recorded paths, which the set-up would normally fill.
  // Setting them directly lets the scans run without any state of the tour.
  t.startupRomPath = (f.dir / "loop.bin").string();
  t.staleDiscPath = (cfg / "stale.iso").string();
  t.selectedBiosPath = (cfg / "bios" / "us.bin").string();
  f.h.ui.guiTour.lifecycleSecondRom = (f.dir / "second.bin").string();
  // Opening the file truncates it, so each call replaces the whole list and every check below sees
  // a single line.
  const auto list = [&](const std::string& text) { std::ofstream(cfg / "recent_roms.txt") << text; };
  const auto entry = [](const std::string& rom, const std::string& second, int ramCart, int attach,
                        const std::string& bios) {
    return "\"" + rom + "\" \"\" 2 \"" + second + "\" " + std::to_string(ramCart) + " " +
           std::to_string(attach) + " \"" + bios + "\"\n";
  };
  // No list at all: no swap, no hardware, no prior disc.
  EXPECT_FALSE(t.swapRecorded());
  EXPECT_FALSE(t.hardwareRecorded());
  EXPECT_FALSE(t.priorDiscRemembered());
  // The disc on another cartridge's line does not record the swap.
  list(entry((f.dir / "other.bin").string(), t.staleDiscPath, 128, 1, t.selectedBiosPath));
  // The disc, RAM cartridge, attach flag and BIOS on this line are all right, yet the hardware
  // does not count either: the line must first belong to the startup cartridge.
  EXPECT_FALSE(t.swapRecorded());
  EXPECT_FALSE(t.hardwareRecorded());
  // The cartridge and its disc are enough for the swap. The hardware scan also wants the RAM
  // cartridge, the attach flag and the BIOS.
  list(entry(t.startupRomPath, t.staleDiscPath, 0, 0, ""));
  EXPECT_TRUE(t.swapRecorded());
  EXPECT_FALSE(t.hardwareRecorded()) << "no RAM cart, no 32X";
  list(entry(t.startupRomPath, t.staleDiscPath, 128, 1, (cfg / "bios" / "eu.bin").string()));
  EXPECT_FALSE(t.hardwareRecorded()) << "another BIOS";
  // The same BIOS by another spelling of its path.
  list(entry(t.startupRomPath, t.staleDiscPath, 128, 1, (cfg / "bios" / ".." / "bios" / "us.bin").string()));
  EXPECT_TRUE(t.hardwareRecorded());
  // The shell may record the setting that found it: the BIOS's folder.
  list(entry(t.startupRomPath, t.staleDiscPath, 128, 1, (cfg / "bios").string()));
  EXPECT_TRUE(t.hardwareRecorded());
  // Only the folder that directly holds the BIOS counts. Accepting any folder above it would let
  // an unrelated setting pass as this BIOS.
  list(entry(t.startupRomPath, t.staleDiscPath, 128, 1, cfg.string()));
  EXPECT_FALSE(t.hardwareRecorded()) << "a folder above it";
  // The same disc under the second ROM answers a different question, so the hardware values may be
  // zero and the BIOS empty here.
  list(entry(f.h.ui.guiTour.lifecycleSecondRom, t.staleDiscPath, 0, 0, ""));
  EXPECT_TRUE(t.priorDiscRemembered());
}

TEST(LifecycleHardCases, LaunchPolicyVariantsWriteTheirFiveValues) {
  for (const bool attach : {true, false}) {
    TourFixture f;
    // Every one of the five values starts out different from the one it must end with, attach
    // included, which begins as its own opposite. A value that changeLaunchPolicy forgot to write
    // would therefore show up in both passes.
    f.config.mcd_ram_cart_kb = 128;
    f.config.mars_attach_for_mcd = true;
    f.console.mcdRamCartKb = 128;
    f.console.mcdModeOneAttach = !attach;
    f.console.marsAttachForMcd = true;
    f.tour->changeLaunchPolicy(attach);
    EXPECT_EQ(f.config.mcd_ram_cart_kb, 0);
    EXPECT_FALSE(f.config.mars_attach_for_mcd);
    EXPECT_EQ(f.console.mcdRamCartKb, 0);
    EXPECT_EQ(f.console.mcdModeOneAttach, attach);
    EXPECT_FALSE(f.console.marsAttachForMcd);
  }
}

TEST(LifecycleHardCases, TheAdvertisedAutoStateMustStillBeThereToWithdraw) {
  TourFixture f;
  f.h.ui.guiTour.lifecycleInvalidAuto = true;
  f.reportTo("run.txt");
  Tour& t = *f.tour;
  t.startupRomPath = f.console.romPath;
  // Only the path is known to the tour. Removing a file that is not there must fail the run, since
  // a state that vanished earlier would mean the withdrawal was never really tested.
  t.invalidAutoPath = (f.dir / "cfg" / "invalid-auto.ss0").string();  // never written
  t.state = 84;
  // One frame past the expected 10, so the frame count does not hold state 84 back and the removal
  // is what decides the verdict.
  f.console.frameCount = 11;
  t.expectedFrame = 10;
  t.nextAction(f.observation());
  EXPECT_EQ(readText(f.dir / "run.txt"), "FAIL invalid-auto\ncould not remove advertised Auto state\n");
}

}  // namespace
