// The artwork mask's two worker threads: when they are used, that they give
// the calling thread's result, and how they start, fail, throw and stop.
// Also built as a program of its own under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vision/tests/support/artwork_scenes.h"
#include "vision/zozure_didaru_artwork_mask.h"

namespace {

using artwork_scenes::Scene;
using Step = ZozureDidaruArtworkStep;

ZozureDidaruArtworkMaskTestSeams& workerSeams() {
  return g_zozureDidaruArtworkMaskTestSeams;
}

// Sets the thread-count seam for one test and puts every seam back after.
struct SeamsFor {
  explicit SeamsFor(int hardwareThreads) { workerSeams().hardwareThreads = hardwareThreads; }
  ~SeamsFor() {
    workerSeams().hardwareThreads = 0;
    workerSeams().workerStartsBeforeFailure = -1;
    workerSeams().throwingStep = Step::None;
  }
};

// Two frames in turn: the second is computed with the first's marks in the
// cache, so axis support is posted to worker 1 as well.
std::vector<std::vector<uint8_t>> twoFrames(int width, int height, ZozureDidaruArtworkMaskScratch& scratch) {
  return {artwork_scenes::busyScene(width, height, 1).mask(&scratch),
          artwork_scenes::busyScene(width, height, 2).mask(&scratch)};
}

std::vector<std::vector<uint8_t>> onCallingThread(int width, int height) {
  SeamsFor guard(2);
  ZozureDidaruArtworkMaskScratch scratch;
  return twoFrames(width, height, scratch);
}

TEST(ArtworkWorkers, OnlyFramesAboveTheThresholdUseThemWithTheSameResult) {
  struct Case {
    int width, height, threads;
    bool threaded;
  };
  const Case cases[] = {
      {320, 224, 4, true},   // 71,680 pixels
      {256, 224, 4, false},  // 57,344 pixels
      {320, 224, 2, false},  // two hardware threads: never
      {320, 224, 3, true},
  };
  for (const Case& c : cases) {
    const auto want = onCallingThread(c.width, c.height);
    ASSERT_GT(std::count(want[0].begin(), want[0].end(), 1), 0);
    SeamsFor guard(c.threads);
    ZozureDidaruArtworkMaskScratch scratch;
    const uint32_t seeds = workerSeams().stepRuns[size_t(Step::SnapshotSeeds)].load();
    const uint32_t axis = workerSeams().stepRuns[size_t(Step::AxisSupport)].load();
    const auto got = twoFrames(c.width, c.height, scratch);
    EXPECT_EQ(scratch.workers != nullptr, c.threaded) << c.width << " x " << c.height << ", " << c.threads;
    EXPECT_TRUE(got == want) << c.width << " x " << c.height << ", " << c.threads;
    EXPECT_EQ(workerSeams().stepRuns[size_t(Step::SnapshotSeeds)].load(), seeds + 2);
    EXPECT_EQ(workerSeams().stepRuns[size_t(Step::AxisSupport)].load(), axis + 2)
        << "once per frame, either way";
  }
}

// Neither a temporary scratch nor a frame with an overflowing snapshot table
// changes the result; the overflow only keeps worker 0 idle.
TEST(ArtworkWorkers, OverflowPostsNoSeedsAndNoScratchMeansNoThreads) {
  SeamsFor guard(4);
  Scene s = artwork_scenes::busyScene(320, 224, 1);
  s.overflow = 3;
  Scene none = s;
  none.snapshots.clear();
  none.overflow = 0;
  const uint32_t started = workerSeams().workerThreadsStarted.load();
  const auto unthreaded = s.mask(nullptr);
  EXPECT_EQ(workerSeams().workerThreadsStarted.load(), started) << "no scratch: no worker";
  ZozureDidaruArtworkMaskScratch scratch;
  const uint32_t seeds = workerSeams().stepRuns[size_t(Step::SnapshotSeeds)].load();
  EXPECT_EQ(s.mask(&scratch), unthreaded);
  EXPECT_EQ(workerSeams().stepRuns[size_t(Step::SnapshotSeeds)].load(), seeds);
  EXPECT_EQ(none.mask(nullptr), unthreaded) << "overflow equals no snapshots";
}

TEST(ArtworkWorkers, AFailedStartTurnsThreadingOffForGood) {
  const auto want = onCallingThread(320, 224);
  for (int failing : {0, 1}) {
    SeamsFor guard(4);
    const uint32_t started = workerSeams().workerThreadsStarted.load();
    const uint32_t joined = workerSeams().workerThreadsJoined.load();
    ZozureDidaruArtworkMaskScratch scratch;
    workerSeams().workerStartsBeforeFailure = failing;
    const auto first = artwork_scenes::busyScene(320, 224, 1).mask(&scratch);
    EXPECT_TRUE(scratch.threadingDisabled) << failing;
    EXPECT_EQ(scratch.workers, nullptr) << failing;
    EXPECT_EQ(workerSeams().workerThreadsStarted.load(), started + uint32_t(failing)) << failing;
    EXPECT_EQ(workerSeams().workerThreadsJoined.load(), joined + uint32_t(failing))
        << "worker 0 destroyed again";
    // No later attempt, though starting would now succeed.
    workerSeams().workerStartsBeforeFailure = -1;
    const auto second = artwork_scenes::busyScene(320, 224, 2).mask(&scratch);
    EXPECT_EQ(scratch.workers, nullptr) << failing;
    EXPECT_EQ(workerSeams().workerThreadsStarted.load(), started + uint32_t(failing)) << failing;
    EXPECT_TRUE(first == want[0] && second == want[1]) << failing;
  }
}

// A task that throws: the computation rethrows it after both workers were
// waited for, and the next frame runs on the same workers. The steps of the
// calling thread are in the table too: the workers are waited for first.
TEST(ArtworkWorkers, AThrowingStepIsRethrownAndTheWorkersServeTheNextFrame) {
  const auto want = onCallingThread(320, 224);
  for (Step step : {Step::SnapshotSeeds, Step::AxisSupport, Step::Motif, Step::Midpoint, Step::Growth}) {
    SeamsFor guard(4);
    ZozureDidaruArtworkMaskScratch scratch;
    artwork_scenes::busyScene(320, 224, 1).mask(&scratch);
    const auto* workers = scratch.workers.get();
    ASSERT_NE(workers, nullptr);
    workerSeams().throwingStep = step;
    EXPECT_THROW(artwork_scenes::busyScene(320, 224, 2).mask(&scratch), std::runtime_error) << int(step);
    workerSeams().throwingStep = Step::None;
    EXPECT_EQ(scratch.width, 0) << "cache invalid";
    EXPECT_FALSE(scratch.workers->worker[0].hasTask || scratch.workers->worker[1].hasTask);
    const uint32_t runs = workerSeams().stepRuns[size_t(step)].load();
    EXPECT_TRUE(artwork_scenes::busyScene(320, 224, 2).mask(&scratch) == want[1]) << int(step);
    EXPECT_EQ(scratch.workers.get(), workers) << int(step);
    EXPECT_EQ(workerSeams().stepRuns[size_t(step)].load(), runs + 1) << int(step);
  }
}

TEST(ArtworkWorkers, DestroyingTheScratchFinishesAnOutstandingTask) {
  std::atomic<bool> finished{false};
  auto slowStep = [&finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  };
  const uint32_t joined = workerSeams().workerThreadsJoined.load();
  {
    ZozureDidaruArtworkMaskScratch scratch;
    scratch.workers = std::make_unique<ZozureDidaruArtworkMaskScratch::Workers>();
    scratch.workers->worker[1].post(slowStep);
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(workerSeams().workerThreadsJoined.load(), joined + 2);
}

TEST(ArtworkWorkers, AScratchWithoutWorkersStartsAndJoinsNothing) {
  SeamsFor guard(4);
  const uint32_t started = workerSeams().workerThreadsStarted.load();
  const uint32_t joined = workerSeams().workerThreadsJoined.load();
  {
    ZozureDidaruArtworkMaskScratch scratch;
    artwork_scenes::busyScene(256, 224, 1).mask(&scratch);
  }
  EXPECT_EQ(workerSeams().workerThreadsStarted.load(), started);
  EXPECT_EQ(workerSeams().workerThreadsJoined.load(), joined);
}

}  // namespace
