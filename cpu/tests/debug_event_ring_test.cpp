/*
 * Checks the ring buffer by recording consecutive numbers and comparing each snapshot with the
 * expected run, while the ring fills, wraps several times and is cleared.
 */
#include "cpu/debug_event_ring.h"

#include <gtest/gtest.h>

namespace {

struct Numbered {
  uint64_t n = 0;
};

std::vector<uint64_t> numbers(const DebugEventRing<Numbered>& ring) {
  std::vector<uint64_t> out;
  for (const Numbered& r : ring.snapshot()) out.push_back(r.n);
  return out;
}

// Both ends are included, so range(1, 64) has 64 elements.
std::vector<uint64_t> range(uint64_t first, uint64_t last) {
  std::vector<uint64_t> out;
  for (uint64_t n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// Records numbered from 1: a full ring reads from slot 0; once it wraps the
// oldest is at `head`, and `total` keeps counting.
TEST(DebugEventRingTest, SnapshotsHoldTheNewestSixtyFourOldestFirst) {
  DebugEventRing<Numbered> ring;
  EXPECT_TRUE(ring.snapshot().empty());
  for (uint64_t n = 1; n <= 5; ++n) ring.record({n});
  EXPECT_EQ(numbers(ring), range(1, 5));
  for (uint64_t n = 6; n <= 64; ++n) ring.record({n});
  // The 64th record brings the write position back to slot 0.
  EXPECT_EQ(ring.head, 0u);
  EXPECT_EQ(numbers(ring), range(1, 64));
  ring.record({65});
  EXPECT_EQ(numbers(ring), range(2, 65));
  for (uint64_t n = 66; n <= 600; ++n) ring.record({n});
  EXPECT_EQ(ring.total, 600u);
  // 600 - 64 + 1 = 537 is the oldest number still held.
  EXPECT_EQ(numbers(ring), range(537, 600));
  ring.clear();
  EXPECT_EQ(ring.total, 0u);
  EXPECT_EQ(ring.head, 0u);
  EXPECT_TRUE(ring.snapshot().empty());
  // Nothing recorded before clear() may reappear beside the 7.
  ring.record({7});
  EXPECT_EQ(numbers(ring), std::vector<uint64_t>{7});
}

}  // namespace
