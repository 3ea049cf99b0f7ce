// The step: construction and reset, interrupt requests and acceptance, delayed
// branches and their slots, exceptions and their stacking, sleep and the
// idle-loop memo.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/sh2.h"
#include "cpu/tests/sh2_test_host.h"

namespace zudarodi {
namespace {

using sh2test::Access;
using sh2test::Sh2Bench;
using sh2test::Sh2TestHost;
using Ex = Sh2Exception;

// One description per line, so a failed log comparison prints the whole access sequence.
std::string logText(const std::vector<Access>& log) {
  std::string out;
  for (const Access& a : log) out += sh2test::describe(a) + "\n";
  return out;
}

// Compares every field the tests rely on in one call. `pc` is the address the step began at, not
// where it left the core, so callers check `core.pc` separately. A step that ran no instruction is
// expected to report opcode 0.
void expectResult(const Sh2StepResult& r, Ex exception, uint8_t vector, uint16_t opcode, uint32_t pc,
                  uint32_t cycles) {
  EXPECT_EQ(r.exception, exception);
  EXPECT_EQ(r.vector, vector);
  EXPECT_EQ(r.opcode, opcode);
  EXPECT_EQ(r.pc, pc);
  EXPECT_EQ(r.cycles, cycles);
  EXPECT_FALSE(r.stopped);
}

// Uses a bare host instead of Sh2Bench, because the bench clears the log after construction and
// the reset reads would be lost.
TEST(Sh2Step, ConstructionReadsPcThenStackAndClearsTheRest) {
  Sh2TestHost host;
  host.setLong(0, 0x06000100);
  host.setLong(4, 0x0603FFF0);
  // A stale value is planted here so that the later check for 0xFFFFFFFF proves the constructor
  // resets the memo.
  host.fetchMemoAddress = 0x1234;
  Sh2Core core(host);
  const std::vector<Access> expected = {{'r', 4, 0, 0x06000100}, {'r', 4, 4, 0x0603FFF0}};
  // Comparing the whole log also proves that construction makes no other access, in particular no
  // instruction fetch.
  EXPECT_EQ(host.log, expected) << logText(host.log);
  EXPECT_EQ(core.pc, 0x06000100u);
  EXPECT_EQ(core.r[15], 0x0603FFF0u);
  EXPECT_EQ(core.sr, 0xF0u);
  EXPECT_EQ(host.fetchMemoAddress, 0xFFFFFFFFu);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(core.r[i], 0u);
  // The OR is zero only if each operand is zero, so one check covers all six.
  EXPECT_EQ(core.pr | core.gbr | core.vbr | core.mach | core.macl | core.pendingLevelMask, 0u);
  EXPECT_FALSE(core.sleeping || core.interruptBlocked || core.interruptPending || core.idleLoopReusable);
  EXPECT_EQ(core.budgetTables, &Sh2Core::opcodeBudgetTables());
  EXPECT_EQ(core.batchConsumed, nullptr);
  EXPECT_FALSE(core.batchRunning);
}

TEST(Sh2Step, InterruptRequestsAndAcceptance) {
  struct Case {
    const char* name;
    uint8_t mask;  // I field
    std::vector<std::pair<uint8_t, uint8_t>> requests;
    bool accepted;
    uint8_t vector, newMask;
  };
  const Case cases[] = {
      {"level 16 at I=15 caps at 15", 15, {{16, 0x50}}, true, 0x50, 15},
      {"repeated level replaces its vector", 0, {{3, 0x40}, {3, 0x41}}, true, 0x41, 3},
      {"level 0 never", 0, {{0, 0x42}}, false, 0, 0},
      {"equal level refused", 5, {{5, 0x43}}, false, 0, 5},
      {"one above accepted", 5, {{6, 0x44}}, true, 0x44, 6},
      {"highest level wins", 2, {{4, 0x45}, {9, 0x46}, {7, 0x47}}, true, 0x46, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.code({0x0009});
    b.core.sr = uint32_t{c.mask} << 4;
    for (auto [level, vector] : c.requests) b.core.requestInterrupt(level, vector);
    // The flag only says that something was requested. It is set even for level 0 and for requests
    // the mask refuses; the comparison with the mask is left to the step.
    EXPECT_TRUE(b.core.interruptPending);
    const Sh2StepResult r = b.core.step();
    if (c.accepted) {
      // Acceptance replaces the instruction: opcode 0 is reported and the NOP at kStart has not
      // run, which is why kStart is also the stacked return address.
      expectResult(r, Ex::Interrupt, c.vector, 0, Sh2Bench::kStart, 13);
      EXPECT_EQ(b.core.pc, Sh2Bench::handler(c.vector));
      // SR goes to stack - 4 and the pc to stack - 8. The stacked SR must hold the old mask, or
      // returning from the handler would leave the raised one in force.
      EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 4), uint32_t{c.mask} << 4);  // SR before entry
      EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), Sh2Bench::kStart);
      EXPECT_TRUE(b.core.interruptPending) << "acceptance keeps the request";
    } else {
      // A refused request costs nothing extra: the NOP runs in its usual single cycle.
      expectResult(r, Ex::None, 0, 0x0009, Sh2Bench::kStart, 1);
    }
    EXPECT_EQ((b.core.sr >> 4) & 0xF, c.newMask);
  }
  // The flag, level and vector are derived from `pendingLevelMask`. With the mask emptied
  // directly, the refresh must bring all three back to zero although levels 3 and 16 were
  // requested.
  Sh2Bench b;
  b.core.requestInterrupt(3, 0x40);
  b.core.requestInterrupt(16, 0x41);
  b.core.pendingLevelMask = 0;
  b.core.refreshPendingInterruptView();
  EXPECT_FALSE(b.core.interruptPending);
  EXPECT_EQ(b.core.pendingLevel, 0);
  EXPECT_EQ(b.core.pendingVector, 0);
}

// BRA to itself with a NOP slot costs two cycles without waits. One wait cycle per fetch makes it
// 2 + 2 x 1 = 4, and the loop must then be fetched again on each pass.
TEST(Sh2Step, IdleLoopMemoSkipsFetchesOnlyWhenTheLoopCostsTwo) {
  for (uint32_t wait : {0u, 1u}) {
    SCOPED_TRACE(wait);
    Sh2Bench b;
    b.code({0xAFFE, 0x0009});  // BRA . ; NOP
    b.host.fetchWait = wait;
    b.host.reuseDespiteWaits = true;  // the cost alone must refuse the memo
    const Sh2StepResult first = b.core.step();
    expectResult(first, Ex::None, 0, 0xAFFE, Sh2Bench::kStart, 2 + 2 * wait);
    EXPECT_EQ(b.core.idleLoopReusable, wait == 0);
    EXPECT_EQ(b.host.fetchMemoAddress, 0xFFFFFFFFu);
    const uint64_t fetches = b.host.fetches;
    const Sh2StepResult second = b.core.step();
    expectResult(second, Ex::None, 0, 0xAFFE, Sh2Bench::kStart, 2 + 2 * wait);
    // Counted from after the first step: a reused loop fetches nothing, a refused one fetches both
    // the BRA and its slot again.
    EXPECT_EQ(b.host.fetches - fetches, wait == 0 ? 0u : 2u);
  }
  // Here the loop does cost two, so the refusal can come only from the host's answer.
  Sh2Bench b;  // the host refuses reuse
  b.code({0xAFFE, 0x0009});
  b.host.reuseIdle = false;
  b.core.step();
  EXPECT_FALSE(b.core.idleLoopReusable);
}

TEST(Sh2Step, DelayedBranchSlots) {
  {
    SCOPED_TRACE("JSR sets PR before its slot");
    Sh2Bench b;
    b.core.r[1] = 0x2000;
    b.code({0x410B, 0x022A});  // JSR @R1 ; STS PR,R2
    const Sh2StepResult r = b.core.step();
    expectResult(r, Ex::None, 0, 0x410B, 0x1000, 2);
    // The slot reads PR after the JSR at 0x1000 has written 0x1000 + 4. Running the slot first
    // would leave 0 in R2.
    EXPECT_EQ(b.core.r[2], 0x1004u);
    EXPECT_EQ(b.core.pr, 0x1004u);
    EXPECT_EQ(b.core.pc, 0x2000u);
  }
  {
    SCOPED_TRACE("MOV.L @(disp,PC) in a BRA slot reads from the target");
    Sh2Bench b;
    b.code({0xA00C, 0xD001});  // BRA 0x101C ; MOV.L @(1,PC),R0 -> ((0x101A & ~3) + 4 + 4)
    // Based on the slot's own address 0x1002, the load would read 0x1008. The value is placed at
    // 0x1020 so that only a base taken from the branch target finds it.
    b.host.setLong(0x1020, 0xCAFEF00D);
    const Sh2StepResult r = b.core.step();
    expectResult(r, Ex::None, 0, 0xA00C, 0x1000, 2);
    EXPECT_EQ(b.core.pc, 0x101Cu);
    EXPECT_EQ(b.core.r[0], 0xCAFEF00Du);
    // The slot was fetched before the data read.
    ASSERT_EQ(b.host.log.size(), 3u);
    EXPECT_EQ(b.host.log[1], (Access{'f', 2, 0x1002, 0xD001}));
    EXPECT_EQ(b.host.log[2], (Access{'r', 4, 0x1020, 0xCAFEF00D}));
  }
  {
    SCOPED_TRACE("BT in a BRA slot");
    Sh2Bench b;
    // T is set, so a BT that wrongly executed would be taken and the core would end up elsewhere
    // than at the handler.
    b.core.sr |= 1;
    b.code({0xA010, 0x8905});  // BRA 0x1024 ; BT
    const Sh2StepResult r = b.core.step();
    // The step reports the BRA's opcode and address, not those of the offending slot.
    expectResult(r, Ex::IllegalSlotInstruction, 6, 0xA010, 0x1000, 5);
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(6));
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 4), 0xF1u);
    // The stacked pc is the branch target, 0x1000 + 4 + 0x20 = 0x1024, neither the branch nor the
    // slot.
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x1024u);
  }
  {
    SCOPED_TRACE("RTE with an odd stack pointer");
    Sh2Bench b;
    // RTE pops the pc from 0x7001 and SR from 0x7005, leaving R15 at 0x7009. The address error
    // then stacks its frame from there, over the same eight bytes.
    b.core.r[15] = 0x7001;
    b.host.setLong(0x7001, 0x3000);  // the mirror serves the odd address bytewise
    b.host.setLong(0x7005, 0x0000030F);
    b.code({0x002B, 0x451B});  // RTE ; TAS.B @R5
    b.core.r[5] = 0x6000;
    const Sh2StepResult r = b.core.step();
    // Three cycles for RTE, four for the TAS.B in the slot and five for the exception entry, which
    // comes after the slot.
    expectResult(r, Ex::AddressError, 9, 0x002B, 0x1000, 3 + 4 + 5);
    EXPECT_EQ(b.host.byte(0x6000), 0x80) << "the slot ran";
    EXPECT_EQ(b.host.longAt(0x7009 - 8), 0x3000u) << "the popped pc is stacked";
    // 0x30F loses bits 2 and 3 and becomes 0x303. T stays 1 because TAS read a zero byte.
    EXPECT_EQ(b.host.longAt(0x7009 - 4), 0x303u) << "the popped SR, masked, then T from TAS";
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
  }
}

TEST(Sh2Step, InterruptsWaitOneInstructionAfterBlockingInstructions) {
  struct Case {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t t;
  };
  // In the last case the blocking instruction sits in the slot, so the block has to outlive the
  // branch. That BRA goes to 0x1004, where the third word serves as the one protected instruction.
  const Case cases[] = {
      {"LDC R0,SR", {0x400E, 0x0009, 0x0009}, 0},
      {"STS.L PR,@-R15", {0x4F22, 0x0009, 0x0009}, 0},
      {"BT/S not taken", {0x8D05, 0x0009, 0x0009}, 0},
      {"BRA with LDS R1,PR in its slot", {0xA000, 0x412A, 0x0009}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.code(c.code);
    // With the reset mask of 15 the level 4 request would be refused anyway, and the test would
    // say nothing about blocking.
    b.core.sr = c.t;  // I = 0; LDC R0,SR with R0 = 0 keeps it
    const Sh2StepResult first = b.core.step();
    EXPECT_EQ(first.exception, Ex::None);
    EXPECT_TRUE(b.core.interruptBlocked);
    // The request comes after the first step, which shows that the block is set whether or not an
    // interrupt is waiting.
    b.core.requestInterrupt(4, 0x60);
    const Sh2StepResult second = b.core.step();
    EXPECT_EQ(second.exception, Ex::None) << "blocked for one step";
    const Sh2StepResult third = b.core.step();
    EXPECT_EQ(third.exception, Ex::Interrupt);
  }
}

TEST(Sh2Step, SleepIdlesUntilAnInterruptStacksTheNextAddress) {
  Sh2Bench b;
  b.code({0x001B, 0x0009});
  b.core.sr = 0;
  expectResult(b.core.step(), Ex::None, 0, 0x001B, 0x1000, 3);
  EXPECT_TRUE(b.core.sleeping);
  b.host.clearLog();
  // Each idle step costs one cycle, reports opcode 0 and leaves the pc just past the SLEEP.
  for (int i = 0; i < 3; ++i) expectResult(b.core.step(), Ex::None, 0, 0, 0x1002, 1);
  EXPECT_TRUE(b.host.log.empty()) << "a sleeping core fetches nothing";
  b.host.fetchWait = 7;  // waits of the idle cycle are counted, though nothing fetches
  b.core.requestInterrupt(2, 0x70);
  // Same 13 cycles as for a running core. A fetch here would have added the 7 waits to the total.
  expectResult(b.core.step(), Ex::Interrupt, 0x70, 0, 0x1002, 13);
  EXPECT_FALSE(b.core.sleeping);
  // The return address is the instruction after SLEEP, so the handler's return does not put the
  // core back to sleep.
  EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x1002u);
}

TEST(Sh2Step, ExceptionEntries) {
  {
    SCOPED_TRACE("jump to an odd address");
    Sh2Bench b;
    b.core.r[1] = 0x2001;
    b.code({0x412B, 0x7201});  // JMP @R1 ; ADD #1,R2
    // The JMP itself succeeds and its slot runs. The odd target faults in the next step, when the
    // core fetches from it.
    expectResult(b.core.step(), Ex::None, 0, 0x412B, 0x1000, 2);
    EXPECT_EQ(b.core.r[2], 1u);
    b.host.clearLog();
    expectResult(b.core.step(), Ex::AddressError, 9, 0, 0x2001, 5);
    ASSERT_GE(b.host.log.size(), 1u);
    EXPECT_EQ(b.host.log[0].kind, 'f');
    EXPECT_EQ(b.host.log[0].address, 0x2001u);
    // `clearLog` leaves the counters alone, so the total still holds the fetches of the JMP and
    // its slot besides the one at the odd address.
    EXPECT_EQ(b.host.fetches, 2u + 1u);
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x2001u);
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
  }
  {
    SCOPED_TRACE("TRAPA #0x20");
    Sh2Bench b;
    b.core.sr = 0x301;
    b.code({0xC320});
    expectResult(b.core.step(), Ex::Trap, 0x20, 0xC320, 0x1000, 8);
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(0x20));
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 4), 0x301u);
    // TRAPA stacks the following instruction, so returning continues after the trap. The illegal
    // opcode below stacks its own address instead.
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x1002u);
    EXPECT_EQ(b.core.r[15], Sh2Bench::kStack - 8);
    EXPECT_EQ(b.host.fetchMemoAddress, 0xFFFFFFFFu);
  }
  {
    SCOPED_TRACE("illegal opcode");
    Sh2Bench b;
    b.code({0xFFFD});
    expectResult(b.core.step(), Ex::IllegalInstruction, 4, 0xFFFD, 0x1000, 5);
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x1000u);
  }
  {
    SCOPED_TRACE("illegal opcode with the stack in the on-chip area escalates once");
    Sh2Bench b;
    b.core.r[15] = 0xFFFFFF00;
    b.code({0xFFFD});
    // Two entries of five cycles each. Only the second exception is reported, yet with the opcode
    // that caused the first.
    expectResult(b.core.step(), Ex::AddressError, 9, 0xFFFD, 0x1000, 10);
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
    // Two frames of eight bytes. The second one also lies in the on-chip area but raises no third
    // exception.
    EXPECT_EQ(b.core.r[15], 0xFFFFFF00u - 16);
    // The second stacking pushes the illegal-instruction handler's address.
    const std::vector<Access> writes = [&] {
      std::vector<Access> w;
      for (const Access& a : b.host.log)
        if (a.kind == 'w') w.push_back(a);
      return w;
    }();
    ASSERT_EQ(writes.size(), 4u) << logText(b.host.log);
    // Each frame writes SR first and then the pc, so the odd entries of the list are the two
    // stacked pcs.
    EXPECT_EQ(writes[1], (Access{'w', 4, 0xFFFFFEF8, 0x1000}));
    EXPECT_EQ(writes[3], (Access{'w', 4, 0xFFFFFEF0, Sh2Bench::handler(4)}));
  }
  {
    SCOPED_TRACE("a branch whose slot lies in the on-chip area");
    Sh2Bench b;
    // The BRA lies just below the on-chip area and its slot at 0xFFFFFE00 is the first address
    // inside it. The branch is charged one cycle, then five for the entry, and the target is
    // stacked.
    b.core.pc = 0xFFFFFDFE;
    b.host.setCode(0xFFFFFDFE, {0xA010});  // BRA 0xFFFFFE22
    expectResult(b.core.step(), Ex::AddressError, 9, 0xA010, 0xFFFFFDFE, 1 + 5);
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0xFFFFFE22u);
    EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
  }
  {
    SCOPED_TRACE("a data fault after the instruction stacks the next pc");
    Sh2Bench b;
    // 0x2002 is even but not a multiple of four, which is enough to fault a long read. The cost is
    // one cycle for the load plus five for the entry.
    b.core.r[1] = 0x2002;
    b.code({0x6212});  // MOV.L @R1,R2
    b.host.setLong(0x2002, 0x11223344);
    expectResult(b.core.step(), Ex::AddressError, 9, 0x6212, 0x1000, 6);
    EXPECT_EQ(b.core.r[2], 0x11223344u) << "the load still completes";
    EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), 0x1002u);
  }
}

// Any step that sends the pc elsewhere than to the next instruction must drop the host's memo,
// while straight-line steps, untaken branches included, must keep it.
TEST(Sh2Step, RedirectionsForgetTheHostsFetchMemo) {
  struct Case {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t t;
    bool redirected;
  };
  const Case cases[] = {
      {"NOP", {0x0009}, 0, false},
      {"BT taken", {0x8905}, 1, true},
      {"BT not taken", {0x8905}, 0, false},
      {"BF/S taken", {0x8F05, 0x0009}, 0, true},
      {"BF/S not taken", {0x8F05, 0x0009}, 1, false},
      {"RTS", {0x000B, 0x0009}, 0, true},
      {"TRAPA", {0xC310}, 0, true},
      {"illegal", {0xFFFF}, 0, true},
      {"data address error", {0x6212}, 0, true},  // R1 = 0x2001
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.core.r[1] = 0x2001;
    b.core.sr = 0xF0 | c.t;
    b.code(c.code);
    b.host.fetchMemoAddress = 0x1234;
    b.core.step();
    EXPECT_EQ(b.host.fetchMemoAddress, c.redirected ? 0xFFFFFFFFu : 0x1234u);
  }
  // The loop above runs with I = 15 and makes no request, so interrupt entry is checked on its own
  // with the mask open.
  Sh2Bench b;
  b.code({0x0009});
  b.core.sr = 0;
  b.core.requestInterrupt(1, 0x40);
  b.host.fetchMemoAddress = 0x1234;
  EXPECT_EQ(b.core.step().exception, Ex::Interrupt);
  EXPECT_EQ(b.host.fetchMemoAddress, 0xFFFFFFFFu);
}

// The illegal slot costs five cycles, and stacking its frame on-chip raises an address error for
// five more.
TEST(Sh2Step, IllegalSlotWithAFaultingStackEscalatesToTenCycles) {
  Sh2Bench b;
  b.core.r[15] = 0xFFFFFF00;
  b.code({0xA010, 0xFFFF});  // BRA 0x1024 ; no instruction
  expectResult(b.core.step(), Ex::AddressError, 9, 0xA010, 0x1000, 10);
  EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
  // The first frame holds the branch target at R15 - 8, the second the illegal-slot handler's
  // address at R15 - 16.
  EXPECT_EQ(b.host.longAt(0xFFFFFEF8), 0x1024u);
  EXPECT_EQ(b.host.longAt(0xFFFFFEF0), Sh2Bench::handler(6));
}

TEST(Sh2Step, RegisterLoadCounterCountsTheFastPathOnly) {
  uint64_t loads = 0;
  Sh2Bench b;
  b.core.registerLoadCounter = &loads;
  b.core.r[1] = 0x2000;
  // The post-increment moves R1 to 0x2004, so the load in the slot must return the second value.
  // That proves it ran although it is not counted.
  b.code({0x6212, 0x6216, 0xA000, 0x6312});  // MOV.L @R1,R2 ; MOV.L @R1+,R2 ; BRA ; MOV.L @R1,R3
  b.host.setLong(0x2000, 0x11111111);
  b.host.setLong(0x2004, 0x22222222);
  b.core.step();
  EXPECT_EQ(b.core.r[2], 0x11111111u);
  b.core.step();
  b.core.step();
  EXPECT_EQ(b.core.r[3], 0x22222222u);
  EXPECT_EQ(loads, 1u) << "neither MOV.L @Rm+,Rn nor a slot instruction goes through the class-4 path";
}

TEST(Sh2Step, DecodedWordsStandWhileTheirLineEpochDoes) {
  struct Case {
    const char* name;
    bool optIn, hostAllows;
    // Both are running totals: 18 fetches before the write and 18 after it give 36 when nothing is
    // reused.
    uint64_t fetchesBeforeWrite, fetchesAfterWrite;
  };
  // ADD #1,R1 ; BRA back to the ADD ; NOP, six times round (18 words), then
  // the ADD becomes ADD #2,R1 for six more; the write moves the epoch of the
  // whole line, so each of its three words is fetched once more.
  const Case cases[] = {
      {"reused after the first round, and after the write", true, true, 3, 3 + 3},
      {"a host that does not opt in", false, true, 18, 36},
      {"a host that refuses the reuse", true, false, 18, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    // Reuse takes both the opt-in flag and the host's answer to `canReuseIdleLoopFetch`, which
    // `reuseIdle` controls. Either one alone leaves each word fetched every time.
    b.host.reusesDecodedFetches = c.optIn;
    b.host.reuseIdle = c.hostAllows;
    b.code({0x7101, 0xAFFD, 0x0009});
    // One round is two steps, since the BRA runs its NOP slot in the same step, so 12 steps make
    // six rounds.
    for (int i = 0; i < 12; ++i) b.core.step();
    EXPECT_EQ(b.core.r[1], 6u);
    EXPECT_EQ(b.host.fetches, c.fetchesBeforeWrite);
    b.host.setWord(0x1000, 0x7102);  // moves the line's epoch
    for (int i = 0; i < 12; ++i) b.core.step();
    // 6 from the first half plus 6 x 2 = 18. A stale ADD #1 would give 12.
    EXPECT_EQ(b.core.r[1], 18u) << "the rewritten ADD ran";
    EXPECT_EQ(b.host.fetches, c.fetchesAfterWrite);
  }
}

}  // namespace
}  // namespace zudarodi
