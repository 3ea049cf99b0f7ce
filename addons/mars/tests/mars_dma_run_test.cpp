// A DMA transfer beside the other core's idle loop, its units and its core's
// instructions run in one loop, against the step loop one by one, with the
// transfer's requests coming and going: the DREQ FIFO filled by the 68000
// side in bursts while the master runs its ALU loop and takes its timer
// interrupts.
#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::Board;

struct FifoRun {
  Board b;
  explicit FifoRun(bool stepLoop, bool fast) : b("idle", "idle") {
    mars_test::BootRom master = mars_test::loadProgram("busy_units");
    master[0x3FF] = 1;  // the timers only: channel 0 is set up below
    b.m.applyBootRoms(master, mars_test::loadProgram("idle"));
    b.m.idlePassesBesideDma = !stepLoop;
    b.m.fast32x = fast;
    b.start();
    b.run(3000);  // past the reset debt and the program's set-up
    Sh7604OnChip& u = b.m.onChip[ThirtyTwoXHardware::kMaster];
    u.writeDmacWord(0xFFFFFF80, 0x2000);  // SAR0 $20004012, the FIFO
    u.writeDmacWord(0xFFFFFF82, 0x4012);
    u.writeDmacWord(0xFFFFFF84, 0x0603);  // DAR0 $06030000
    u.writeDmacWord(0xFFFFFF86, 0x0000);
    u.writeDmacWord(0xFFFFFF8A, 0x0000);  // TCR0 0: 16,777,216 words
    u.writeDmacWord(0xFFFFFFB2, 1);       // DME
    u.writeDmacWord(0xFFFFFF8E, 0x4401);  // DM increment, words, DREQ, DE
    b.write16(0xA15110, 0);               // 65,536 words
    b.write16(0xA15106, 4);               // 68S
  }
  // Burst n: 1 to 9 words a few clocks apart (a buffer, a buffer and a
  // half...), then a gap long enough for the master to run on alone.
  void burst(int n) {
    for (int i = 0; i <= n % 9; ++i) {
      b.run(23 + 7 * (i % 3));
      if (!(b.read16(0xA15106) & 0x80)) b.write16(0xA15112, static_cast<uint16_t>(n * 16 + i));
    }
    b.run(400 + 97 * (n % 5));
  }
};

TEST(MarsDmaRun, FifoTransferBesideAnIdleLoopRunsAsTheStepLoop) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "Fast 32X on" : "Fast 32X off");
    FifoRun exact(true, fast), shortcut(false, fast);
    for (int n = 0; n < 300; ++n) {
      exact.burst(n);
      shortcut.burst(n);
      ASSERT_EQ(mars_test::recordOf(exact.b.m), mars_test::recordOf(shortcut.b.m)) << "after burst " << n;
    }
    // The words arrived, and the shortcut took fewer steps.
    EXPECT_GT(exact.b.m.onChip[0].dmac.dar[0], 0x06030000u + 2 * 1000);
    EXPECT_LT(shortcut.b.m.schedulerSteps, exact.b.m.schedulerSteps);
  }
}

}  // namespace
