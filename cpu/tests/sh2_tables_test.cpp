// The opcode tables: the census of handlers, classes and the cost of the
// opcodes whose price the batch depends on.
#include <gtest/gtest.h>

#include <set>

#include "cpu/sh2.h"
#include "cpu/tests/sh2_test_host.h"

namespace zudarodi {
namespace {

using Ops = Sh2Core::NonBranchOps;

TEST(Sh2Tables, CensusOfHandlersAndClasses) {
  const auto& handlers = Sh2Core::nonBranchHandlerTable();
  const auto& budget = Sh2Core::opcodeBudgetTables();
  std::set<Sh2Core::Handler> distinct(handlers.begin(), handlers.end());
  int illegal = 0, branches = 0, instructions = 0;
  for (uint32_t op = 0; op < 65536; ++op) {
    const uint8_t cls = budget.opcodeClass(static_cast<uint16_t>(op));
    const bool isBranch = cls >= Sh2Core::kClassDelayedBranch && cls <= Sh2Core::kClassConditional;
    if (handlers[op] == &Ops::opIllegal) {
      ++illegal;
      if (isBranch) ++branches;
    } else {
      EXPECT_FALSE(isBranch) << std::hex << op;
    }
    if (handlers[op] != &Ops::opIllegal || isBranch) ++instructions;
  }
  EXPECT_EQ(distinct.size(), 130u);
  EXPECT_EQ(illegal, 21066);
  EXPECT_EQ(branches, 9282);
  EXPECT_EQ(instructions, 53752);
  EXPECT_EQ(budget.largestCost, 8u);
}

TEST(Sh2Tables, CostsOfTheOpcodesTheBatchPrices) {
  struct Case {
    uint16_t opcode;
    uint8_t cls, cycles, slot;
    bool illegal;
  };
  const Case cases[] = {
      {0x0009, 0, 1, 1, false},    // NOP
      {0x0109, 0, 5, 255, true},   // no instruction
      {0x001B, 0, 3, 3, false},    // SLEEP
      {0x011B, 0, 5, 255, true},   // no instruction
      {0xC300, 0, 8, 255, false},  // TRAPA #0
      {0xC3FF, 0, 8, 255, false},  // TRAPA #255
      {0xCC12, 0, 3, 3, false},    // TST.B #imm,@(R0,GBR)
      {0xCD12, 0, 3, 3, false},    // AND.B
      {0xCE12, 0, 3, 3, false},    // XOR.B
      {0xCF12, 0, 3, 3, false},    // OR.B
      {0x4507, 0, 3, 3, false},    // LDC.L @R5+,SR
      {0x4517, 0, 3, 3, false},    // LDC.L @R5+,GBR
      {0x4527, 0, 3, 3, false},    // LDC.L @R5+,VBR
      {0x4537, 0, 5, 255, true},   // selector 3 does not exist
      {0x4503, 0, 2, 2, false},    // STC.L SR,@-R5
      {0x4513, 0, 2, 2, false},    // STC.L GBR,@-R5
      {0x4523, 0, 2, 2, false},    // STC.L VBR,@-R5
      {0x451B, 0, 4, 4, false},    // TAS.B @R5
      {0x0127, 0, 2, 2, false},    // MUL.L
      {0x312D, 0, 2, 2, false},    // DMULS.L
      {0x3125, 0, 2, 2, false},    // DMULU.L
      {0x412F, 0, 3, 3, false},    // MAC.W
      {0x012F, 0, 3, 3, false},    // MAC.L
      {0xAFFE, 1, 1, 255, true},   // BRA to itself
      {0xB123, 1, 1, 255, true},   // BSR
      {0x0123, 1, 1, 255, true},   // BRAF R1
      {0x0103, 1, 1, 255, true},   // BSRF R1
      {0x412B, 1, 1, 255, true},   // JMP @R1
      {0x410B, 1, 1, 255, true},   // JSR @R1
      {0x000B, 1, 1, 255, true},   // RTS
      {0x002B, 1, 3, 255, true},   // RTE
      {0x8D10, 2, 0, 255, true},   // BT/S
      {0x8F10, 2, 0, 255, true},   // BF/S
      {0x8910, 3, 0, 255, true},   // BT
      {0x8B10, 3, 0, 255, true},   // BF
      {0x6122, 4, 1, 1, false},    // MOV.L @R2,R1
      {0x6126, 0, 1, 1, false},    // MOV.L @R2+,R1
      {0x4120, 0, 1, 1, false},    // SHAL shares SHLL
      {0x4130, 0, 5, 255, true},   // no instruction
      {0x0129, 0, 1, 1, false},    // MOVT R1
      {0x0139, 0, 5, 255, true},   // no instruction
      {0x0038, 0, 5, 255, true},   // no instruction next to CLRMAC
      {0x4A0C, 0, 5, 255, true},   // SH-3 SHAD
  };
  const auto& budget = Sh2Core::opcodeBudgetTables();
  const auto& handlers = Sh2Core::nonBranchHandlerTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << std::hex << c.opcode);
    EXPECT_EQ(budget.opcodeClass(c.opcode), c.cls);
    EXPECT_EQ(budget.cycles(c.opcode), c.cycles);
    EXPECT_EQ(budget.delaySlotCycles[c.opcode], c.slot);
    EXPECT_EQ(handlers[c.opcode] == &Ops::opIllegal, c.illegal);
  }
  EXPECT_EQ(handlers[0x4120], &Ops::opShll);
  EXPECT_EQ(handlers[0x4100], &Ops::opShll);
  for (uint32_t op = 0xF000; op <= 0xFFFF; ++op) {
    ASSERT_EQ(handlers[op], &Ops::opIllegal) << std::hex << op;
    ASSERT_EQ(budget.opcodeClass(static_cast<uint16_t>(op)), 0);
    ASSERT_EQ(budget.cycles(static_cast<uint16_t>(op)), 5);
  }
}

// The price the batch reads from the table must be what the handler charges,
// and exactly the listed system-register transfers hold off interrupts.
TEST(Sh2Tables, EveryHandlerChargesItsTableCostAndBlocksAsListed) {
  sh2test::Sh2TestHost host;
  host.logging = false;
  Sh2Core core(host);
  const auto& budget = Sh2Core::opcodeBudgetTables();
  const auto& handlers = Sh2Core::nonBranchHandlerTable();
  for (uint32_t op = 0; op < 65536; ++op) {
    const uint16_t opcode = static_cast<uint16_t>(op);
    const uint8_t cls = budget.opcodeClass(opcode);
    if (cls != Sh2Core::kClassPlain && cls != Sh2Core::kClassRegisterLoad) continue;
    for (uint32_t& reg : core.r) reg = 0x1000;
    core.gbr = 0x2000;
    core.interruptBlocked = false;
    const auto result = handlers[op](core, opcode, 0x100);
    ASSERT_EQ(result.cycles, budget.cycles(opcode)) << std::hex << op;
    if (handlers[op] != &Ops::opIllegal) {
      ASSERT_EQ(core.interruptBlocked, Sh2Core::blocksInterrupts(opcode)) << std::hex << op;
    }
  }
}

}  // namespace
}  // namespace zudarodi
