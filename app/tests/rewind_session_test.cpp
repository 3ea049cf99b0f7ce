// The shell's rewind history: the budget's arithmetic with the memory the
// tests give it, the capture after each frame, the timeline page applied and
// cancelled, the one-frame step back and the rewind settings.
#include "app/rewind_session.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <new>

#include "app/tests/session_test_support.h"
#include "tests/support/testdata.h"

namespace {

using namespace session_test;
using A = AppUI::ActionType;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kGiB = uint64_t(1) << 30;

// FNV-1a taken over whole pixels instead of bytes. It covers the full stride of each row, so two
// pictures compare as one number.
uint64_t rewindVideoHash(const Genesis& console) {
  const Genesis::FramePicture p = console.framePicture();
  uint64_t h = 0xCBF29CE484222325ull;
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.stride; ++x)
      h = (h ^ p.pixels[size_t(y) * size_t(p.stride) + size_t(x)]) * 0x100000001B3ull;
  return h;
}

// A shell running miniplanets with plenty of memory measured, frames run
// as the main loop runs them.
struct RewindShell : Shell {
  // Picture hash by frame number, filled by run(), so that a test can check a restored frame
  // against what was shown.
  std::map<int, uint64_t> hashes;
  explicit RewindShell(const std::string& rom, bool realtime) {
    app.settings.vars.realtime_rewind = realtime;
    // A fixed 8 GiB keeps the budget independent of the test machine. It is set before the media
    // opens, so a measurement made during loading would see it too.
    app.rewind.availableMemory = [] { return std::optional<uint64_t>(8 * kGiB); };
    dispatch(A::OpenMedia, rom);
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(app.session.romLoaded);
    app.ui->setVisible(false);
    app.rewind.configureBudget(app.rewindScene(), true, true);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) {
      runEmulatedFrame(app.frameScene());
      app.rewind.captureFrame(app.rewindScene(), false, false);
      // Stored under the count after the frame has run, the same number its checkpoint carries:
      // the first frame is 1, not 0.
      hashes[app.console->frameCount] = rewindVideoHash(*app.console);
    }
  }
  // Hands the action straight to the handler, past the UI's queue, so its effects can be checked
  // as soon as this returns.
  void act(int type, int value = 0, bool flag = false) {
    AppUI::Action a;
    a.type = type;
    a.value = value;
    a.flag = flag;
    handleAppAction(app, a);
  }
  // The serialized console, for tests that must show nothing at all changed; the picture hash
  // would miss a difference that is not on screen.
  std::vector<uint8_t> memoryState() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(app.console->saveStateToBuffer(bytes, nullptr, false));
    return bytes;
  }
};

}  // namespace

// The history reserve covers 3,454,080 raw bytes: 52 blocks of 65,536 and a tail of 46,208, whose
// bound is 46,208 + 11 + 2 + 13 = 46,234. The raw size itself is the last term.
TEST(RewindBudget, ReservesAndTheCompressionWorstCase) {
  // compressBound(n) = n + n/4096 + n/16384 + n/2^25 + 13: 65,569 for 64 KiB,
  // 46,234 and 31,604 for the two tails.
  EXPECT_EQ(rewindHistoryReserve(), 52u * (65569 + 64) + 11 + 46234 + 64 + 3454080);
  // Here the raw size is 6,912,863: 105 blocks and a tail of 31,583, with the bound 31,583 + 7 + 1
  // + 13 = 31,604. The last term is twice the raw size.
  EXPECT_EQ(rewindFullOutputReserve(), 105u * (65569 + 64) + 11 + 31604 + 64 + 6912863 + 13825726);
  struct Case {
    uint64_t s, worst;
  };
  // S + 2(S + S/255) + 32 + 1 MiB, and nothing past 0x7E000000.
  const Case cases[] = {
      {1, 1 + 2 + 32 + 1048576},
      {4194304, 4194304 + 2 * (4194304 + 16448) + 32 + 1048576},
      {0x7E000000, 0x7E000000ull + 2 * (0x7E000000ull + 0x7E000000ull / 255) + 32 + 1048576},
      {0x7E000001, 0},
      {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(rewindCompressionWorstCase(c.s), c.worst) << c.s;
    RewindBudgetInputs in;
    in.largestState = c.s;
    in.fullOutput = true;
    // The worst case drops to 0 past the limit, but the reserve does not: it still counts five
    // states of that size plus both fixed parts.
    EXPECT_EQ(rewindReserveBytes(in), 5 * c.s + rewindHistoryReserve() + rewindFullOutputReserve()) << c.s;
  }
}

TEST(RewindBudget, SaturatesAndRefusesUnderflow) {
  RewindBudgetInputs in;
  // Five times this passes 64 bits. The sum must stick at the maximum, since a wrapped one would
  // be small and look affordable.
  in.largestState = kMax / 4;
  EXPECT_EQ(rewindReserveBytes(in), kMax);
  EXPECT_EQ(rewindRequiredBytes(in), kMax);
  // Doubling 2^63 in 64 bits wraps to exactly 0, so an unchecked product would make the largest
  // state look free.
  in.largestState = uint64_t(1) << 63;
  EXPECT_EQ(rewindRequiredBytes(in), kMax);
  in = {};
  in.largestState = 1000;
  in.target = kMax - 10;
  EXPECT_EQ(rewindRequiredBytes(in), kMax);
  // What the manager already holds raises the target.
  in.target = 5;
  in.held = 1000000;
  // With 1,000,000 held against a target of 5, the larger one counts. The 2,000 is two states of
  // 1,000, and the worst case for 1,000 is 1,000 + 2 x 1,003 + 32 + 1,048,576 = 1,051,614.
  EXPECT_EQ(rewindRequiredBytes(in),
            rewindReserveBytes(in) + 1000000 + 2000 + rewindCompressionWorstCase(1000));
  // A budget below the reserve leaves no history; one state must fit five times.
  EXPECT_EQ(rewindHistoryBudget(rewindReserveBytes(in) - 1, in), 0u);
  EXPECT_EQ(rewindHistoryBudget(rewindReserveBytes(in) + 77, in), 77u);
  in.largestState = 1 << 30;
  EXPECT_EQ(rewindHistoryBudget(4 * in.largestState, in), 0u);
}

TEST(RewindBudget, MeasuredMemoryGivesTheBudgetAndStatus) {
  const uint64_t floor = 268435456;
  struct Case {
    std::optional<uint64_t> available;
    uint64_t required, inUse;
    uint64_t bytes;
    int status;
  };
  // The budget is the smaller of what is required and in use + (available - floor) / 2. For floor
  // + 1000 with 300 in use that is 300 + 500 = 800, short of 1000, hence status 1. Status 0 means
  // the requirement is met, 2 that memory could not be measured.
  const Case cases[] = {
      {std::nullopt, 1000, 0, 0, 2},      // not measurable
      {floor, 1000, 0, 0, 1},             // 256 MiB is all kept
      {floor - 1, 1000, 0, 0, 1},         //
      {floor + 4000, 1000, 0, 1000, 0},   // half of the rest covers it
      {floor + 1000, 1000, 300, 800, 1},  // in use + half
      {floor + 1000, 200, 300, 200, 0},   // already holds more than required
      {floor + 2 * kGiB, kMax, 0, kGiB, 1},
  };
  for (const Case& c : cases) {
    const RewindBudget b = rewindBudgetFor(c.available, c.required, c.inUse);
    EXPECT_EQ(b.bytes, c.bytes) << (c.available ? *c.available : 0);
    EXPECT_EQ(b.status, c.status) << (c.available ? *c.available : 0);
  }
}

TEST(RewindBudget, FrameTimes) {
  struct Case {
    bool pal;
    int interlace, lines, frame;
    int64_t us;
  };
  // fps = master clock / (lines x 3420): 262 NTSC, 313 PAL, and half a line
  // more in interlace modes 1 and 3 (NTSC only at 224 active lines).
  const Case cases[] = {
      {false, 0, 224, 1, 16688}, {true, 0, 224, 1, 20120},  {false, 0, 224, 600, 10012893},
      {false, 1, 224, 1, 16720}, {false, 3, 224, 1, 16720}, {false, 1, 240, 1, 16688},
      {true, 3, 240, 1, 20088},  {false, 0, 224, 0, 0},     {false, 0, 224, -5, 0},
  };
  for (const Case& c : cases) {
    const double fps = consoleFrameTiming(c.pal, c.interlace, c.lines).emulatedFps;
    // The time comes from the frame number, not from adding rounded periods: 600 x 16,688 would be
    // 10,012,800, 93 us short of the expected value. Frame 0 and negative frames give 0.
    EXPECT_EQ(rewindFrameTimeUs(fps, c.frame), c.us) << c.pal << " " << c.interlace << " " << c.frame;
  }
}

TEST(RewindCapture, NoHistoryWithoutMemory) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  for (const std::optional<uint64_t> memory :
       {std::optional<uint64_t>(268435456), std::optional<uint64_t>()}) {
    RewindShell shell(rom.string(), true);
    // The shell started with a budget from 8 GiB, so this also shows that a new measurement takes
    // a granted budget away. Exactly 256 MiB leaves nothing to use (1); an empty optional is
    // unmeasurable (2).
    shell.app.rewind.availableMemory = [memory] { return memory; };
    shell.app.rewind.configureBudget(shell.app.rewindScene(), true, true);
    shell.run(30);
    EXPECT_EQ(shell.app.rewind.state().budgetBytes, 0u);
    EXPECT_EQ(shell.app.rewind.state().status, memory ? 1 : 2);
    EXPECT_EQ(shell.app.ui->timeline.rewindMemoryStatus, memory ? 1 : 2);
    EXPECT_TRUE(shell.app.rewind.manager()->fine.empty());
  }
}

TEST(RewindCapture, SpacingFollowsRealtimeRewindAndTheDebuggerPanel) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  {
    RewindShell shell(rom.string(), false);
    shell.run(200);
    // A reference, not a copy, so the checks after the second run see the checkpoints added by it.
    const auto& fine = shell.app.rewind.manager()->fine;
    ASSERT_GE(fine.size(), 5u);
    for (size_t i = 1; i < fine.size(); ++i) EXPECT_GE(fine[i].timeUs - fine[i - 1].timeUs, 500000);
    EXPECT_EQ(shell.app.rewind.manager()->inputs.back().frame, 200) << "every frame's input is logged";
    // The debugger panel asks for every frame.
    shell.app.ui->debuggerVisible = true;
    shell.run(10);
    EXPECT_EQ(fine.back().frame, 210);
    // Frame 201 ten entries from the end, with 210 last, shows that no frame was skipped while the
    // panel was visible.
    EXPECT_EQ(fine[fine.size() - 10].frame, 201);
  }
  RewindShell shell(rom.string(), true);
  shell.run(120);
  const auto& fine = shell.app.rewind.manager()->fine;
  ASSERT_EQ(fine.size(), 120u);
  EXPECT_EQ(fine.front().frame, 1);
  EXPECT_FALSE(shell.app.rewind.manager()->sparse.empty());
  EXPECT_EQ(shell.app.rewind.manager()->sparse.front().thumbnail.size(), size_t(320) * 224);
  EXPECT_TRUE(fine.back().thumbnail.empty()) << "fine checkpoints carry no picture";
}

TEST(RewindCapture, TwoCapturesInOneFrameAndTheForcedReplace) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  RewindShell shell(rom.string(), true);
  shell.run(20);
  DesktopApp& app = shell.app;
  const size_t count = app.rewind.manager()->fine.size();
  const auto before = app.rewind.manager()->fine.back().state;
  // The console still stands at frame 20, which has its checkpoint. An unforced capture returns
  // false and leaves it alone; a forced one swaps the state in place, so the count stays the same.
  EXPECT_FALSE(app.rewind.captureFrame(app.rewindScene(), false, false));
  EXPECT_EQ(app.rewind.manager()->fine.back().state, before);
  EXPECT_TRUE(app.rewind.captureFrame(app.rewindScene(), true, false));
  EXPECT_EQ(app.rewind.manager()->fine.size(), count);
  EXPECT_NE(app.rewind.manager()->fine.back().state, before)
      << "the forced capture did not replace the frame's state";
  EXPECT_EQ(app.rewind.manager()->fine.back().frame, 20);
}

TEST(RewindCapture, AnAllocationFailureReleasesTheHistoryUntilTheNextMeasure) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  RewindShell shell(rom.string(), true);
  DesktopApp& app = shell.app;
  shell.run(30);
  ASSERT_FALSE(app.rewind.manager()->fine.empty());
  // Makes the next capture fail as if memory had run out. The exception must not escape the frame
  // loop; it shows up as status 3 with the budget and history gone.
  app.rewind.captureAllocationHook = [] { throw std::bad_alloc(); };
  shell.run(1);
  EXPECT_EQ(app.rewind.state().status, 3);
  EXPECT_EQ(app.ui->timeline.rewindMemoryStatus, 3);
  EXPECT_EQ(app.rewind.state().budgetBytes, 0u);
  EXPECT_TRUE(app.rewind.manager()->fine.empty());
  app.rewind.captureAllocationHook = nullptr;
  // Removing the cause is not enough: the budget stays at 0 until configureBudget measures again.
  shell.run(5);
  EXPECT_TRUE(app.rewind.manager()->fine.empty()) << "capture resumed before a measured refresh";
  app.rewind.configureBudget(app.rewindScene(), false, true);
  shell.run(5);
  EXPECT_EQ(app.rewind.manager()->fine.size(), 5u);
  EXPECT_EQ(app.rewind.state().status, 0);
}

TEST(RewindActions, DurationAndSettings) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  RewindShell shell(rom.string(), false);
  // A duration lives in the settings, the UI and the history manager, and the three must agree on
  // the adjusted value: 45 is stored as 120 in each.
  for (const auto& [value, stored] : {std::pair{45, 120}, std::pair{300, 300}, std::pair{5, 5}}) {
    shell.act(A::SetRewindDuration, value);
    EXPECT_EQ(shell.app.settings.vars.rewind_duration_seconds, stored);
    EXPECT_EQ(shell.app.ui->timeline.rewindDurationSeconds, stored);
    EXPECT_EQ(shell.app.rewind.manager()->config.fineSeconds, stored);
  }
  shell.act(A::SetTimelineSpeed, 4);
  EXPECT_EQ(shell.app.settings.vars.timeline_speed, 4);
  EXPECT_EQ(shell.app.ui->timeline.timelineSpeed, 4);
  shell.act(A::SetRealtimeRewind, 0, true);
  EXPECT_TRUE(shell.app.settings.vars.realtime_rewind);
  shell.act(A::ToggleFastForward);
  EXPECT_TRUE(shell.app.fastForward.active);
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Fast forward on");
  shell.act(A::ToggleFastForward);
  EXPECT_FALSE(shell.app.fastForward.active);
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Fast forward off");
  shell.act(A::StepBackInstruction);
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Instruction-granular step back is not enabled in this build");
}

TEST(RewindTimeline, ApplyRestoresTheFrameItNamesAndCancelChangesNothing) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  RewindShell shell(rom.string(), false);
  DesktopApp& app = shell.app;
  shell.run(600);
  // Cancel: the console is exactly as before.
  const std::vector<uint8_t> before = shell.memoryState();
  shell.act(A::OpenRewindTimeline);
  ASSERT_TRUE(app.ui->timeline.rewindTimelineOpen);
  EXPECT_TRUE(app.console->paused);
  EXPECT_EQ(app.ui->currentPanel, AppUI::NowPlaying);
  EXPECT_EQ(app.ui->pageFocusRequest, 7);
  const size_t items = app.ui->timeline.rewindTimelineItems.size();
  ASSERT_GE(items, 2u);
  EXPECT_EQ(app.ui->timeline.rewindTimelineSelection, int(items) - 1);
  EXPECT_GT(app.rewind.state().timelineReserveBytes, 0u);
  // Closing the page only queues an action. No main loop drains the queue here, so the test
  // handles the last entry itself and then clears the queue.
  app.ui->finishRewindTimeline(false, false);
  handleAppAction(app, app.ui->actionQueue.back());
  app.ui->actionQueue.clear();
  EXPECT_EQ(shell.memoryState(), before) << "a cancel changed the console";
  EXPECT_FALSE(app.console->paused) << "the menu was hidden, so the game runs again";
  EXPECT_EQ(app.rewind.state().timelineReserveBytes, 0u);

  // Apply item 1: the console shows that frame again and later history goes.
  shell.act(A::OpenRewindTimeline);
  // Read while the page is open, as the apply below ends the page's use of this list.
  const int frame = app.rewind.state().timelineCheckpoints[1]->frame;
  shell.act(A::ApplyTimelineCheckpoint, 1, true);
  EXPECT_EQ(app.ui->overlay.statusText, "Rewound to frame " + std::to_string(frame));
  EXPECT_EQ(app.console->frameCount, frame);
  EXPECT_EQ(rewindVideoHash(*app.console), shell.hashes.at(frame));
  EXPECT_LE(app.rewind.manager()->fine.back().frame, frame);
  EXPECT_TRUE(app.console->paused) << "the menu stays, holding the game";
  // The game runs on from there as it first did.
  app.console->paused = false;
  shell.run(3);
  EXPECT_EQ(rewindVideoHash(*app.console), shell.hashes.at(frame + 3));

  // An index past the items still closes the timeline.
  shell.act(A::OpenRewindTimeline);
  ASSERT_TRUE(app.ui->timeline.rewindTimelineOpen);
  const int count = int(app.rewind.state().timelineCheckpoints.size());
  // The queued action is thrown away so that the one below, with an index past the last item,
  // takes its place. The restore fails, yet the checkpoint list must still be emptied and the page
  // closed.
  app.ui->finishRewindTimeline(false, true);
  app.ui->actionQueue.clear();
  shell.act(A::ApplyTimelineCheckpoint, count + 2, true);
  EXPECT_EQ(app.ui->overlay.statusText, "Rewind restore failed");
  EXPECT_TRUE(app.rewind.state().timelineCheckpoints.empty());
  EXPECT_FALSE(app.rewind.timelinePageOpen());
}

TEST(RewindTimeline, StepBackReplaysToThePreviousFrame) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  RewindShell shell(rom.string(), false);
  DesktopApp& app = shell.app;
  shell.run(100);
  // Without realtime rewind, checkpoints are at least 500,000 us apart, about 30 NTSC frames, so
  // at most one of these four targets can have its own. The others must be replayed from an
  // earlier checkpoint, and the hash proves the replay exact.
  for (int n = 100; n > 96; --n) {
    shell.act(A::StepBackFrame);
    EXPECT_EQ(app.ui->overlay.statusText, "Stepped back to frame " + std::to_string(n - 1));
    EXPECT_EQ(app.console->frameCount, n - 1);
    EXPECT_EQ(rewindVideoHash(*app.console), shell.hashes.at(n - 1)) << n - 1;
    EXPECT_TRUE(app.console->paused);
  }
  // From a fresh power-on there is nothing earlier.
  ASSERT_TRUE(reloadMediaFromPowerOn(app.sessionScene()));
  app.rewind.reset(app.ui.get());
  // The steps above left the game paused. Clearing that shows the action pauses the game even when
  // there is nothing to step back to.
  app.console->paused = false;
  shell.act(A::StepBackFrame);
  EXPECT_EQ(app.ui->overlay.statusText, "Already at earliest frame");
  EXPECT_TRUE(app.console->paused);
}
