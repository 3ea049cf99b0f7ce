// The rewind history: budget accounting, eviction, stepping, cuts,
// replacing a frame's state, input records and the sizing estimates.
#include "state/rewind_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <numeric>
#include <thread>

namespace {

constexpr int64_t kFrameUs = 16667;

std::shared_ptr<const RewindState> stateOf(size_t size, uint8_t fill, size_t capacity = 0) {
  auto s = std::make_shared<RewindState>();
  s->bytes.reserve(std::max(size, capacity));
  s->bytes.assign(size, fill);
  return s;
}

RewindCheckpoint checkpoint(int32_t frame, size_t stateBytes = 1000, uint8_t fill = 0) {
  RewindCheckpoint c;
  c.frame = frame;
  c.timeUs = int64_t(frame) * kFrameUs;
  c.state = stateOf(stateBytes, fill ? fill : uint8_t(frame));
  c.portMasks = {uint16_t(frame), uint16_t(frame * 3)};
  return c;
}

RewindConfig roomy(uint64_t budget = 1ull << 30) {
  return {budget, 0, 0, 5000000, budget, budget};
}

// Totals equal the sums over the lists and the usage keeps within budget.
void expectConsistent(const RewindManager& m) {
  uint64_t fine = 0, sparse = 0;
  for (const auto& c : m.fine) fine += RewindManager::accountedBytes(c);
  for (const auto& c : m.sparse) sparse += RewindManager::accountedBytes(c);
  EXPECT_EQ(m.fineBytes, fine);
  EXPECT_EQ(m.sparseBytes, sparse);
  EXPECT_LE(m.usage(), m.config.budgetBytes);
  if (m.selectedFine) {
    EXPECT_LT(*m.selectedFine, m.fine.size());
  }
  for (size_t i = 1; i < m.fine.size(); ++i) EXPECT_LE(m.fine[i - 1].frame, m.fine[i].frame);
}

TEST(RewindManager, HistoryTargetBeforeAndAfterMeasuring) {
  RewindManager m;
  m.configure(roomy());
  EXPECT_EQ(m.historyTargetBytes(7, 60.0, true, 123), 2013265920u);
  EXPECT_EQ(m.historyTargetBytes(5, 0.0, false, 999999), 83886080u);
  m.largestStateBytes = 1000000;
  // fine 601 + sparse 3 states of 1,000,160 bytes, 601 input records.
  EXPECT_EQ(m.historyTargetBytes(10, 60.0, true, 0), 604125488u);
  // Half-second fine spacing: 21 fine states; a picture per sparse state.
  EXPECT_EQ(m.historyTargetBytes(10, 60.0, false, 1000), 21u * 1000160 + 3u * 1001160 + 601u * 48);
  EXPECT_EQ(m.historyTargetBytes(10, 0.0, true, 0), std::numeric_limits<size_t>::max());
  m.largestStateBytes = std::numeric_limits<uint64_t>::max() / 2;
  EXPECT_EQ(m.historyTargetBytes(300, 60.0, true, 0), std::numeric_limits<size_t>::max());
}

TEST(RewindManager, StepsClampToTheFineWindowAndRecordingReturnsLive) {
  RewindManager m;
  m.configure(roomy());
  EXPECT_EQ(m.stepFineByFrames(-1), nullptr);
  for (int f = 100; f <= 200; ++f) ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(f)));
  EXPECT_EQ(m.selectedFine, 100u);
  struct Step {
    int32_t delta;
    int32_t frame;
  };
  for (const Step s : {Step{-1000, 100}, Step{5, 105}, Step{1000, 200}, Step{-30, 170}}) {
    const RewindCheckpoint* c = m.stepFineByFrames(s.delta);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->frame, s.frame) << "step " << s.delta;
    EXPECT_EQ(&m.fine[*m.selectedFine], c);
  }
  // Half-second checkpoints: a target between two selects the one before.
  RewindManager sparse;
  sparse.configure(roomy());
  for (int f : {0, 30, 60, 90}) ASSERT_TRUE(sparse.recordFineCheckpoint(checkpoint(f)));
  EXPECT_EQ(sparse.stepFineByFrames(-31)->frame, 30);
  ASSERT_TRUE(sparse.recordFineCheckpoint(checkpoint(120)));
  EXPECT_FALSE(sparse.scrubFrame.has_value());
  EXPECT_EQ(sparse.stepFineByFrames(-1)->frame, 90);
}

TEST(RewindManager, RefusesMalformedCheckpoints) {
  RewindManager m;
  m.configure({1 << 20, 0, 0, 0, 1 << 20, 4000});
  auto negative = checkpoint(1);
  negative.timeUs = -1;
  auto noState = checkpoint(1);
  noState.state.reset();
  auto emptyState = checkpoint(1, 0);
  auto badThumb = checkpoint(1);
  badThumb.thumbnail.assign(10, 0);
  badThumb.thumbnailWidth = 3;
  badThumb.thumbnailHeight = 3;
  auto sizeWithoutPicture = checkpoint(1);
  sizeWithoutPicture.thumbnailWidth = 1;
  sizeWithoutPicture.thumbnailHeight = 1;
  for (auto* c : {&negative, &noState, &emptyState, &badThumb, &sizeWithoutPicture})
    EXPECT_FALSE(m.recordFineCheckpoint(*c));
  EXPECT_FALSE(m.recordSparseCheckpoint(checkpoint(1, 5000)));   // above the sparse list's budget
  EXPECT_FALSE(m.recordFineCheckpoint(checkpoint(1, 2 << 20)));  // above the whole budget
  EXPECT_TRUE(m.fine.empty());
  EXPECT_TRUE(m.sparse.empty());
  EXPECT_EQ(m.nextSequenceId, 0u);

  auto pictured = checkpoint(2);
  pictured.thumbnail.assign(6, 0xFF00FF00);
  pictured.thumbnailWidth = 3;
  pictured.thumbnailHeight = 2;
  EXPECT_TRUE(m.recordSparseCheckpoint(pictured));
  EXPECT_EQ(m.sparse.back().sequenceId, 1u);
}

TEST(RewindManager, BudgetEvictsOldestByCapacityAndKeepsTheAccounting) {
  RewindManager m;
  // Each checkpoint counts its buffer's capacity (4,000), not its 1,000 bytes.
  const uint64_t perCheckpoint = 4000 + RewindManager::kCheckpointOverheadBytes;
  const uint64_t budget = 10 * perCheckpoint + 20 * 48;
  m.configure({budget, 0, 0, 0, budget, budget});
  for (int f = 1; f <= 40; ++f) {
    m.recordFrameInputs(f, f * kFrameUs, {uint16_t(f), 0}, {}, {});
    auto c = checkpoint(f);
    c.state = stateOf(1000, uint8_t(f), 4000);
    ASSERT_TRUE(m.recordFineCheckpoint(std::move(c)));
    if (f % 5 == 0) {
      auto s = checkpoint(f);
      s.state = m.fine.back().state;  // shares the fine checkpoint's state
      s.thumbnail.assign(4, 0);
      s.thumbnailWidth = 2;
      s.thumbnailHeight = 2;
      ASSERT_TRUE(m.recordSparseCheckpoint(std::move(s)));
    }
    expectConsistent(m);
    EXPECT_EQ(m.fine.back().frame, f);
    EXPECT_EQ(m.selectedFine, m.fine.size() - 1);
    // Input records go back no further than the oldest fine checkpoint.
    EXPECT_GE(m.inputs.front().frame, m.fine.front().frame);
  }
  EXPECT_EQ(m.fineBytes, 4000u * m.fine.size());
  EXPECT_GT(m.fine.front().frame, 30);  // the oldest went first
  EXPECT_LT(m.sparse.size(), 8u);
  // Shrinking the budget evicts at once.
  m.configure({budget / 2, 0, 0, 0, budget / 2, budget / 2});
  expectConsistent(m);
  EXPECT_LE(m.fine.size(), 5u);
}

TEST(RewindManager, WindowKeepsOnlyTheConfiguredSeconds) {
  RewindManager m;
  RewindConfig config = roomy();
  config.fineSeconds = 1;
  m.configure(config);
  for (int f = 0; f <= 120; ++f) ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(f)));
  // The newest minus the second-oldest stays below one second.
  EXPECT_LT(m.fine.back().timeUs - m.fine[1].timeUs, 1000000);
  EXPECT_GE(m.fine.back().timeUs - m.fine.front().timeUs, 1000000 - kFrameUs);
  expectConsistent(m);
}

TEST(RewindManager, InputRecordsForARerunFrameReplaceTheTail) {
  RewindManager m;
  m.configure(roomy());
  ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(40)));
  for (int f = 50; f <= 60; ++f) m.recordFrameInputs(f, f * kFrameUs, {uint16_t(f), 1}, {}, {});
  ASSERT_EQ(m.inputs.size(), 11u);
  AppliedPointerInput aim;
  aim.x = 77;
  aim.active = true;
  m.recordFrameInputs(50, 50 * kFrameUs, {0xABC, 2}, {aim, {}}, {IoDeviceType::Menacer, IoDeviceType::Mouse});
  ASSERT_EQ(m.inputs.size(), 1u);
  EXPECT_EQ(m.appliedPortMasksForFrame(50), (RewindPortMasks{0xABC, 2}));
  EXPECT_EQ(m.appliedPointerInputsForFrame(50)->at(0), aim);
  EXPECT_EQ(m.appliedPortDevicesForFrame(50)->at(0), IoDeviceType::Menacer);
  // Frame 40 has no record but its checkpoint carries its masks; 45 has neither.
  EXPECT_EQ(m.appliedPortMasksForFrame(40), (RewindPortMasks{40, 120}));
  EXPECT_FALSE(m.appliedPortMasksForFrame(45).has_value());
  EXPECT_FALSE(m.appliedPortDevicesForFrame(51).has_value());

  // Without a fine checkpoint only the newest record is kept.
  RewindManager bare;
  bare.configure(roomy());
  for (int f = 1; f <= 5; ++f) bare.recordFrameInputs(f, f * kFrameUs, {}, {}, {});
  ASSERT_EQ(bare.inputs.size(), 1u);
  EXPECT_EQ(bare.inputs.front().frame, 5);
}

TEST(RewindManager, CommitAndDiscardCutTheFuture) {
  RewindManager m;
  m.configure(roomy());
  for (int f = 1; f <= 30; ++f) {
    m.recordFrameInputs(f, f * kFrameUs, {}, {}, {});
    ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(f)));
    if (f % 10 == 0) {
      ASSERT_TRUE(m.recordSparseCheckpoint(checkpoint(f)));
    }
  }
  m.stepFineByFrames(-10);
  m.commitAtTimeUs(25 * kFrameUs);
  EXPECT_FALSE(m.scrubFrame.has_value());
  EXPECT_EQ(m.fine.back().frame, 25);
  EXPECT_EQ(m.inputs.back().frame, 25);
  EXPECT_EQ(m.sparse.back().frame, 20);
  EXPECT_EQ(m.selectedFine, m.fine.size() - 1);
  m.discardAfterFrame(9);
  EXPECT_EQ(m.fine.back().frame, 9);
  EXPECT_TRUE(m.sparse.empty());
  expectConsistent(m);
  m.discardAfterFrame(0);
  EXPECT_TRUE(m.fine.empty());
  EXPECT_FALSE(m.selectedFine.has_value());
  EXPECT_EQ(m.fineBytes, 0u);
}

TEST(RewindManager, ReplaceStateAtFrame) {
  RewindManager m;
  m.configure(roomy());
  for (int f = 1; f <= 10; ++f) ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(f)));
  auto s5 = checkpoint(5);
  s5.state = m.fine[4].state;
  s5.sequenceId = m.fine[4].sequenceId;
  ASSERT_TRUE(m.recordSparseCheckpoint(s5));
  ASSERT_TRUE(m.recordSparseCheckpoint(checkpoint(8)));

  // Only a sparse checkpoint at the frame, no frame at all, or empty bytes.
  RewindManager onlySparse;
  onlySparse.configure(roomy());
  ASSERT_TRUE(onlySparse.recordFineCheckpoint(checkpoint(1)));
  ASSERT_TRUE(onlySparse.recordSparseCheckpoint(checkpoint(3)));
  EXPECT_FALSE(onlySparse.replaceStateAtFrame(3, std::vector<uint8_t>(10, 1)));
  EXPECT_FALSE(m.replaceStateAtFrame(11, std::vector<uint8_t>(10, 1)));
  EXPECT_FALSE(m.replaceStateAtFrame(5, {}));
  EXPECT_EQ(m.fine.size(), 10u);

  const uint64_t before = m.nextSequenceId;
  ASSERT_TRUE(m.replaceStateAtFrame(5, std::vector<uint8_t>(3000, 0x55)));
  ASSERT_EQ(m.fine.size(), 5u);
  ASSERT_EQ(m.sparse.size(), 1u);
  EXPECT_EQ(m.fine.back().state->bytes, std::vector<uint8_t>(3000, 0x55));
  EXPECT_EQ(m.sparse.back().state, m.fine.back().state);
  EXPECT_EQ(m.fine.back().sequenceId, before + 1);
  EXPECT_EQ(m.sparse.back().sequenceId, before + 1);
  EXPECT_FALSE(m.fine.back().compressionHandled);
  expectConsistent(m);

  // A projection over budget leaves everything as it was.
  RewindManager tight;
  const uint64_t budget = 3 * (1000 + 160) + 200;
  tight.configure({budget, 0, 0, 0, budget, budget});
  for (int f = 1; f <= 3; ++f) ASSERT_TRUE(tight.recordFineCheckpoint(checkpoint(f)));
  const auto old = tight.fine.back().state;
  EXPECT_FALSE(tight.replaceStateAtFrame(3, std::vector<uint8_t>(1500, 9)));
  EXPECT_EQ(tight.fine.back().state, old);
  EXPECT_TRUE(tight.replaceStateAtFrame(3, std::vector<uint8_t>(1100, 9)));
  expectConsistent(tight);
}

TEST(RewindManager, CompressesOldestFirstAndSharedStatesTogether) {
  RewindManager m;
  m.configure(roomy(64 << 20));
  for (int f = 1; f <= 3; ++f) ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(f, 100000)));
  auto s = checkpoint(1);
  s.state = m.fine[0].state;
  s.sequenceId = m.fine[0].sequenceId;
  ASSERT_TRUE(m.recordSparseCheckpoint(s));
  // Random bytes do not shrink: handled, kept raw, never offered again.
  auto noise = checkpoint(4);
  auto bytes = std::make_shared<RewindState>();
  uint32_t x = 1;
  bytes->bytes.resize(100000);
  for (uint8_t& b : bytes->bytes) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  noise.state = bytes;
  ASSERT_TRUE(m.recordFineCheckpoint(noise));

  // One state per call goes to the worker; keep calling until all are done.
  const auto done = [&] {
    for (const auto& c : m.fine)
      if (!c.compressionHandled) return false;
    return m.worker && m.worker->pendingBytes() == 0;
  };
  for (int round = 0; round < 2000 && !done(); ++round) {
    m.compressPendingCheckpoints();
    expectConsistent(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(m.fine[i].compressionHandled);
    EXPECT_EQ(m.fine[i].state->rawSize, 100000u) << "frame " << m.fine[i].frame;
  }
  EXPECT_EQ(m.sparse[0].state, m.fine[0].state);
  EXPECT_TRUE(m.fine[3].compressionHandled);
  EXPECT_EQ(m.fine[3].state, bytes);
  EXPECT_EQ(m.largestStateBytes, 100000u);
  EXPECT_EQ(m.largestStateCapacity(), 100000u);
  EXPECT_LT(m.fineBytes, 100000u + 3 * 2000);
  expectConsistent(m);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(decodeRewindState(*m.fine[1].state, 100000, raw));
  EXPECT_EQ(raw, std::vector<uint8_t>(100000, 2));
}

TEST(RewindManager, ResultArrivingAfterClearChangesNothing) {
  RewindManager m;
  m.configure(roomy(64 << 20));
  ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(1, 200000)));
  m.compressPendingCheckpoints();  // handed to the worker
  ASSERT_NE(m.worker, nullptr);
  m.clear();
  EXPECT_EQ(m.largestStateBytes, 0u);
  ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(1, 200000)));
  const auto fresh = m.fine.back().state;
  // The fresh state is submitted only once the stale result has been taken:
  // poll until then, so that the stale result is always what is checked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!m.fine.back().compressionHandled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m.compressPendingCheckpoints();  // takes the stale result, then submits the fresh state
  }
  ASSERT_TRUE(m.fine.back().compressionHandled) << "the stale result never arrived";
  EXPECT_EQ(m.fine.size(), 1u);
  EXPECT_EQ(m.fine.back().state, fresh);
  EXPECT_EQ(m.largestStateBytes, 0u);
  EXPECT_EQ(m.fineBytes, 200000u);
  expectConsistent(m);
}

TEST(RewindManager, CompressionWaitsWhileItsReserveDoesNotFit) {
  RewindManager m;
  // Room for the checkpoint but not for compressing it.
  m.configure({300000, 0, 0, 0, 300000, 300000});
  ASSERT_TRUE(m.recordFineCheckpoint(checkpoint(1, 200000)));
  m.compressPendingCheckpoints();
  EXPECT_EQ(m.worker, nullptr);
  EXPECT_FALSE(m.fine.back().compressionHandled);
  m.configure(roomy(64 << 20));
  m.compressPendingCheckpoints();
  EXPECT_NE(m.worker, nullptr);
  EXPECT_TRUE(m.fine.back().compressionHandled);
}

TEST(RewindManager, CaptureLimit) {
  RewindCaptureConsole console;
  EXPECT_EQ(rewindCaptureLimit(console, size_t(1) << 40, 120, 0, 0, 0), 0u);
  EXPECT_EQ(rewindCaptureLimit(console, 1 << 20, 1 << 30, 0, 0, 0), 0u);  // the reserves alone exceed it
  // A small budget under a large ceiling: the budget decides.
  EXPECT_EQ(rewindCaptureLimit(console, size_t(1) << 36, 1000, 0, 0, 0), 880u);
  // Under a large budget the ceiling decides, and every reserve lowers it.
  const size_t ceiling = size_t(1) << 30;
  const size_t plain = rewindCaptureLimit(console, ceiling, size_t(1) << 40, 0, 0, 0);
  EXPECT_GT(plain, 0u);
  EXPECT_LE(plain, ceiling / 5);
  EXPECT_LT(rewindCaptureLimit(console, ceiling, size_t(1) << 40, 0, 0, 50 << 20), plain);
  EXPECT_LT(rewindCaptureLimit(console, ceiling, size_t(1) << 40, 0, 10 << 20, 0), plain);
  console.fullOutputEnabled = true;
  EXPECT_LT(rewindCaptureLimit(console, ceiling, size_t(1) << 40, 0, 0, 0), plain);
  console.fullOutputEnabled = false;
  // An expected state above a fifth of the ceiling leaves nothing.
  EXPECT_EQ(rewindCaptureLimit(console, ceiling, size_t(1) << 40, ceiling / 5 + 1, 0, 0), 0u);
}

}  // namespace
