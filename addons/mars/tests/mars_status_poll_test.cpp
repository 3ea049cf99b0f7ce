// A core's poll loop on the video chip's status byte or on a PWM register,
// its passes skipped whole where every read would be answered alike, against
// the same loop with every read made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::BootRom;

using mars_test::kNop;

constexpr uint16_t kBt = 0x89FC, kBf = 0x8BFC;  // back to the loop's head

// A master boot ROM from $100: it takes the video chip (FM) in packed-pixel
// mode and then, forever, waits in one loop while `test` leaves T at
// `waitT`, counts in R4, waits in a second loop while it does not, counts in
// R5. Each loop is MOV.B @(10,R9),R0 (the status byte), the test, the BT or
// BF back; `pad` NOPs before the first move its head to $xxx2.
BootRom pollProgram(uint16_t test, bool waitT, uint32_t pad) {
  std::vector<uint16_t> code = {
      0xE120, 0x4128, 0x4118,          // R1 = $20000000
      0xE040, 0x4018, 0x210B,          // R1 = $20004000
      0xE080, 0x4018, 0x2101,          // FM
      0x6913, 0xE001, 0x4018, 0x390C,  // R9 = $20004100
      0xE001, 0x2901,                  // packed-pixel mode
  };
  code.insert(code.end(), pad, kNop);
  const size_t first = code.size();
  code.insert(code.end(), {0x849A, test, waitT ? kBt : kBf, 0x7401});
  code.insert(code.end(), {0x849A, test, waitT ? kBf : kBt});
  const size_t bra = code.size();
  code.push_back(static_cast<uint16_t>(0xA000 | ((first - bra - 2) & 0xFFF)));
  code.push_back(0x7501);
  return mars_test::romWith(code);
}

// The console's lines (H-blank from position 3,380 unless given, so that
// PEN changes inside a scheduler segment), each edge in one advance unless
// given, with the status reads made one by one against the fold; both
// boards' records compared after every line and the cores at every edge.
// Each case folds passes, Fast 32X off and on.
TEST(MarsStatusPoll, FoldedPassesRunAsEveryReadMade) {
  struct Case {
    const char* what;
    BootRom master;
    uint8_t ccr;
    bool inSdram = false;
    // The chip's lines this many clocks behind the frame's, as a saved
    // board may hold them: PEN then changes between the chip's events.
    uint64_t lag = 0;
    uint64_t hblankAt = 3380;
    uint64_t chunk = 3420;
    bool slavePolls = false;  // the slave runs the master's program too
  };
  const BootRom draw = mars_test::loadProgram("bench_draw");
  const BootRom pen = pollProgram(0xC820, true, 0);
  const Case cases[] = {
      {"drawing, VBLK polled with CMP/PZ, cached boot ROM", draw, 1},
      {"the same from cached SDRAM: words reused", draw, 1, true},
      {"the same in segments of 200 clocks: passes cut by the budget", draw, 1, false, 0, 2584, 200},
      {"PEN, TST #$20 and BT, head at $xxx0, uncached: each pass waits for two group reads", pen, 0},
      {"PEN, head at $xxx2, uncached", pollProgram(0xC820, true, 1), 0},
      {"PEN from cached SDRAM", pen, 1, true},
      {"HBLK, TST #$40 and BF", pollProgram(0xC840, false, 1), 1},
      {"VBLK, CMP/EQ #0 and BT", pollProgram(0x8800, true, 0), 1},
      // Released as H-blank starts at 2,500, the core polls across the
      // frame's position 2,584 before the chip's next event (at 2,808).
      {"PEN with the chip's lines 3,000 clocks behind", pen, 1, false, 3000, 2500},
      // Released at 2,540, its first read comes before 2,584, the reads
      // after it past it.
      {"the same released at 2,540", pen, 1, false, 3000, 2540},
      {"the same with both cores polling", pen, 1, false, 3000, 2500, 3420, true},
      {"the same uncached, the branch waiting for its group", pollProgram(0xC820, true, 1), 0, false, 3000,
       2500},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact("idle", "idle"), shortcut("idle", "idle");
      uint64_t folds[2] = {};
      for (mars_test::Board* b : {&exact, &shortcut}) {
        b->m.applyBootRoms(c.master, c.slavePolls ? c.master : mars_test::loadProgram("idle"));
        b->m.masterCore.hostPollFoldCounter = &folds[b == &shortcut];
        b->m.vdp.resetSlotTiming(c.lag);
      }
      mars_test::runSideBySide(
          mars_test::SideBySide{"", "", c.ccr, c.inSdram, c.chunk, c.hblankAt, 1}, fast,
          [](ThirtyTwoXHardware& m) { m.foldsStatusPolls = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      EXPECT_EQ(folds[0], 0u);
      EXPECT_GT(folds[1], 20u);
    }
  }
}

// The slave keeping the PWM's mono FIFO full (console_slave.s: MOV.W
// @(8,R1),R0, CMP/PZ R0, BF back while FULL), against the same loop with
// every read made, the two boards' records compared every 37 lines and the
// cores every 61 clocks. Fast 32X off and on; on, the loop's passes fold.
TEST(MarsPwmPoll, FoldedPassesRunAsEveryReadMade) {
  const BootRom feed = mars_test::loadProgram("console_slave");
  // The same loop reading the register's high byte: MOV.B @(8,R1),R0.
  BootRom byteFeed = feed;
  int loads = 0;
  for (size_t i = 0; i + 1 < byteFeed.size(); i += 2) {
    if (byteFeed[i] != 0x85 || byteFeed[i + 1] != 0x14) continue;
    byteFeed[i] = 0x84, byteFeed[i + 1] = 0x18;
    ++loads;
  }
  ASSERT_EQ(loads, 1);
  // R1 = $20004030, the PWM's control register.
  const std::vector<uint16_t> pwmBase = {0xE120, 0x4128, 0x4118, 0xE040, 0x4018, 0x210B, 0x7130};
  // The master writes the cycle register 1, 0, 1... (MOV.W R0,@(2,R1)),
  // 100 DT/BF passes apart.
  std::vector<uint16_t> writer = pwmBase;
  writer.insert(writer.end(), {0xE300, 0xE264, 0x4210, 0x8BFD, 0x6033, 0xCA01, 0x6303, 0x8111, 0xAFF7, kNop});
  // The slave waits while it reads 0 (MOV.W @(2,R1),R0, TST R0,R0, BT),
  // counts in R4, waits while it does not (BF), counts in R5.
  std::vector<uint16_t> waiter = pwmBase;
  waiter.insert(waiter.end(), {0x8511, 0x2008, 0x89FC, 0x7401, 0x8511, 0x2008, 0x8BFC, 0xAFF7, 0x7501});
  // The slave waits while the mono FIFO is not FULL (MOV.W @(8,R1),R0,
  // CMP/PZ R0, BT), counts in R4, while it is (BF), counts in R5.
  std::vector<uint16_t> fullWaiter = pwmBase;
  fullWaiter.insert(fullWaiter.end(),
                    {0x8514, 0x4011, 0x89FC, 0x7401, 0x8514, 0x4011, 0x8BFC, 0xAFF7, 0x7501});
  const BootRom cycleWriter = mars_test::romWith(writer), cycleWaiter = mars_test::romWith(waiter);
  const BootRom fifoWaiter = mars_test::romWith(fullWaiter);
  // The master starts the PWM (both channels, a cycle of 254) and pushes
  // to the mono FIFO 10 NOPs after it saw it not FULL.
  std::vector<uint16_t> pusher = pwmBase;
  pusher.insert(pusher.end(), {0xE005, 0x2101, 0xE07F, 0x4000, 0x8111, 0x8514, 0x4011, 0x8BFC});
  pusher.insert(pusher.end(), 10, kNop);
  pusher.insert(pusher.end(), {0x8114, 0xAFF0, kNop});
  const BootRom latePusher = mars_test::romWith(pusher);
  struct Case {
    const char* what;
    const BootRom& slave;
    uint8_t ccr;
    bool inSdram = false;
    const BootRom* master = nullptr;  // idle.s when none
  };
  const Case cases[] = {
      {"uncached boot ROM: each pass waits for its group reads", feed, 0},
      {"cached boot ROM", feed, 1},
      {"cached SDRAM: words reused", feed, 1, true},
      {"byte reads", byteFeed, 1},
      {"both cores feeding", feed, 1, false, &feed},
      // Each write is queued in the master's batch and taken by the slave's
      // first read past its clock.
      {"the cycle register written by the other core", cycleWaiter, 1, false, &cycleWriter},
      // With Fast 32X the master's pushes are queued without stopping it,
      // and the slave's reads past their clocks take them.
      {"the FIFO filled by the other core", fifoWaiter, 1, false, &latePusher},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fast ? ", Fast 32X on" : ""));
      mars_test::Board exact("idle", "idle"), shortcut("idle", "idle");
      uint64_t folds[2] = {};
      for (mars_test::Board* b : {&exact, &shortcut}) {
        b->m.applyBootRoms(c.master ? *c.master : mars_test::loadProgram("idle"), c.slave);
        b->m.slaveCore.hostPollFoldCounter = &folds[b == &shortcut];
      }
      mars_test::runSideBySide(
          mars_test::SideBySide{"", "", c.ccr, c.inSdram}, fast,
          [](ThirtyTwoXHardware& m) { m.foldsPwmPolls = false; }, exact, shortcut);
      if (HasFatalFailure()) return;
      EXPECT_EQ(folds[0], 0u);
      if (fast) {
        EXPECT_GT(folds[1], 100u);
      }
      if (c.master != nullptr && c.master != &feed) {
        EXPECT_GT(exact.m.slaveCore.r[4] + exact.m.slaveCore.r[5], 20u);
      }
    }
  }
}

}  // namespace
