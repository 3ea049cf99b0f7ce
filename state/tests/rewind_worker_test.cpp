// The compression worker's hand-over rules and the decoder's checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "state/rewind_compression_worker.h"

namespace {

// The 32-bit xorshift starts from a fixed seed, so every run of the tests sees the same bytes. The
// compressible form holds each value for 64 bytes and repeats after 512: bytes 0 to 63 are 0, 64
// to 127 are 1, and byte 512 is 0 again. rawSize keeps its default, which is what leaves the state
// raw.
std::shared_ptr<const RewindState> rawState(size_t size, bool compressible) {
  auto s = std::make_shared<RewindState>();
  s->bytes.resize(size);
  uint32_t x = 0x12345678;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s->bytes[i] = compressible ? uint8_t((i / 64) & 7) : uint8_t(x);
  }
  return s;
}

// Polls up to 5000 times with a 1 ms sleep, so a stuck worker costs seconds and not a hang. A
// timeout records a failure but still returns a default result, so callers must check the state
// before following it. Taking the result also frees the worker's slot.
RewindCompressionWorker::Result waitResult(RewindCompressionWorker& w) {
  for (int i = 0; i < 5000; ++i) {
    if (auto r = w.takeResult()) return *r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "no result from the worker";
  return {};
}

TEST(RewindWorker, CompressesAndDecodesBackToTheRawBytes) {
  RewindCompressionWorker w;
  ASSERT_TRUE(w.hasThread());
  const auto raw = rawState(100000, true);
  ASSERT_TRUE(w.trySubmit(7, raw));
  // The charge lasts until the result is taken, so this holds even if the job has already
  // finished.
  EXPECT_EQ(w.pendingBytes(), rewindJobBytes(raw->bytes));
  const auto r = waitResult(w);
  EXPECT_EQ(r.sequenceId, 7u);
  EXPECT_EQ(w.pendingBytes(), 0u);
  ASSERT_TRUE(r.state);
  EXPECT_EQ(r.state->rawSize, 100000u);
  EXPECT_LT(r.state->bytes.size(), 100000u);
  EXPECT_EQ(r.state->bytes.capacity(), r.state->bytes.size());  // exact-size copy
  // Old contents that must be replaced; a decoder that appended would leave these three bytes in
  // front.
  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(decodeRewindState(*r.state, 100000, out));
  EXPECT_EQ(out, raw->bytes);
  EXPECT_EQ(raw.use_count(), 1);  // the thread let go of its reference
}

TEST(RewindWorker, IncompressibleStateComesBackWithoutAState) {
  RewindCompressionWorker w;
  ASSERT_TRUE(w.trySubmit(3, rawState(50000, false)));
  // The id still comes back, so a caller can tell a finished job without gain from one that has no
  // result yet.
  const auto r = waitResult(w);
  EXPECT_EQ(r.sequenceId, 3u);
  EXPECT_EQ(r.state, nullptr);
}

TEST(RewindWorker, RefusesNullCompressedAndEmptyStates) {
  RewindCompressionWorker w;
  EXPECT_FALSE(w.trySubmit(1, nullptr));
  EXPECT_FALSE(w.trySubmit(1, std::make_shared<RewindState>()));  // empty: not compressible
  auto compressed = std::make_shared<RewindState>(*rawState(10, true));
  // A non-zero rawSize marks the copy as compressed, though its bytes are still the ten raw ones.
  compressed->rawSize = 10;
  EXPECT_FALSE(w.trySubmit(1, compressed));
  EXPECT_EQ(w.pendingBytes(), 0u);
}

TEST(RewindWorker, RefusesWhileAJobRunsAndWhileItsResultIsUntaken) {
  // Declared before the worker so that it outlives the thread whose hook spins on it.
  std::atomic<bool> release{false};
  RewindCompressionWorker w([&](uint64_t) {
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(w.trySubmit(1, rawState(4096, true)));
  EXPECT_FALSE(w.trySubmit(2, rawState(4096, true)));  // running
  release = true;
  // Long after the 4 KiB job is done its result still waits in the slot.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(w.pendingBytes(), 0u);
  EXPECT_FALSE(w.trySubmit(2, rawState(4096, true)));
  // Taking the result empties the slot, and only then is job 2 accepted.
  EXPECT_EQ(waitResult(w).sequenceId, 1u);
  EXPECT_TRUE(w.trySubmit(2, rawState(4096, true)));
  EXPECT_EQ(waitResult(w).sequenceId, 2u);
}

TEST(RewindWorker, DestroyingMidJobWaitsForIt) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  const auto raw = rawState(1 << 20, true);
  {
    RewindCompressionWorker w([&](uint64_t) {
      // The test leaves the block only after this is set, so the destructor meets a job in
      // progress and not one still waiting to start.
      started = true;
      // Far longer than leaving the block takes, so a destructor that did not wait would find
      // finished still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    });
    ASSERT_TRUE(w.trySubmit(9, raw));
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(raw.use_count(), 1);
}

TEST(RewindWorker, ReserveFollowsLz4WorstCase) {
  EXPECT_EQ(rewindCompressionReserve(0), 0u);
  EXPECT_EQ(rewindCompressionReserve(1), 1u + 2 * 1 + 32 + 1048576);
  // The LZ4 bound is n + n/255 + 16. For 510 that is 510 + 2 + 16 = 528, and the reserve is the
  // input, twice the bound and 1 MiB: 510 + 1056 + 1048576.
  EXPECT_EQ(rewindCompressionReserve(510), 510u + 2 * 512 + 32 + 1048576);
  EXPECT_NE(rewindCompressionReserve(0x7E000000), 0u);
  // One byte past LZ4's largest input gives 0, the same answer as for an empty state.
  EXPECT_EQ(rewindCompressionReserve(0x7E000001), 0u);
  std::vector<uint8_t> bytes;
  bytes.reserve(1000);
  bytes.resize(600);
  // A job is also charged for its input's unused capacity, here 1000 - 600 = 400 bytes.
  EXPECT_EQ(rewindJobBytes(bytes), rewindCompressionReserve(600) + 400);
}

// If the worker yields no state, packed stays at its default and the rawSize check in the test
// below stops there.
struct Compressed {
  std::shared_ptr<const RewindState> raw;
  RewindState packed;
};

Compressed compressedState() {
  RewindCompressionWorker w;
  Compressed c{rawState(20000, true), {}};
  // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
  EXPECT_TRUE(w.trySubmit(1, c.raw));
  const auto r = waitResult(w);
  if (r.state) c.packed = *r.state;
  return c;
}

TEST(RewindWorker, DecoderRefusesInconsistentStates) {
  const Compressed c = compressedState();
  ASSERT_EQ(c.packed.rawSize, 20000u);
  std::vector<uint8_t> out;

  RewindState badCrc = c.packed;
  // The 1 MiB limit is far above 20000 bytes, so the checksum alone causes this refusal. A failure
  // at this stage empties the output.
  badCrc.crc32 ^= 1;
  out = {9, 9};
  EXPECT_FALSE(decodeRewindState(badCrc, 1 << 20, out));
  EXPECT_TRUE(out.empty());

  RewindState badSize = c.packed;
  // Claims 20001 bytes for a stream that unpacks to 20000.
  badSize.rawSize += 1;
  out = {9};
  EXPECT_FALSE(decodeRewindState(badSize, 1 << 20, out));
  EXPECT_TRUE(out.empty());

  RewindState corrupt = c.packed;
  corrupt.bytes.resize(corrupt.bytes.size() / 2);
  EXPECT_FALSE(decodeRewindState(corrupt, 1 << 20, out));
  EXPECT_TRUE(out.empty());

  // Over the caller's limit: refused before anything is touched.
  out = {5, 6, 7};
  EXPECT_FALSE(decodeRewindState(c.packed, 19999, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 7}));
  // A raw state carries no rawSize, so its own byte count is held against the limit.
  EXPECT_FALSE(decodeRewindState(*c.raw, 19999, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 7}));
}

TEST(RewindWorker, DecoderCopiesRawStatesOverOldData) {
  RewindState raw;
  raw.bytes = {1, 2, 3, 4};
  std::vector<uint8_t> out(100, 0xEE);
  ASSERT_TRUE(decodeRewindState(raw, 4, out));
  EXPECT_EQ(out, raw.bytes);
  // Source and destination are the same vector here, so the decoder must not clear the output
  // before copying.
  EXPECT_TRUE(decodeRewindState(raw, 4, raw.bytes));  // onto its own vector
  EXPECT_EQ(raw.bytes.size(), 4u);
  RewindState empty;
  EXPECT_FALSE(decodeRewindState(empty, 4, out));
}

}  // namespace
