// A core's poll loop on the video chip's status byte, its passes skipped
// whole where every read would be answered alike, against the same loop with
// every read made.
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

}  // namespace
