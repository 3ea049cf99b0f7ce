// The batch forms: pricing at the end of a budget and its memo, the stop
// flags, and the three loop shortcuts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cpu/sh2.h"
#include "cpu/tests/sh2_test_host.h"

namespace zudarodi {
namespace {

using sh2test::Sh2Bench;
using Ex = Sh2Exception;

uint64_t runExact(Sh2Bench& b, uint64_t budget, bool ignoreStop = true) {
  return b.core.runCycleBudgetImpl<false>(budget, ignoreStop);
}
uint64_t runFast(Sh2Bench& b, uint64_t budget, bool ignoreStop = true) {
  return b.core.runCycleBudgetImpl<true>(budget, ignoreStop);
}

TEST(Sh2Batch, ExactFormStopsRatherThanOvershootAndRemembersWhy) {
  {
    SCOPED_TRACE("TAS.B with 5 cycles left runs, the next one does not fit");
    Sh2Bench b;
    b.core.r[5] = 0x2000;
    b.code({0x451B, 0x451B});
    EXPECT_EQ(runExact(b, 5), 4u);
    EXPECT_EQ(b.core.pc, 0x1002u);
    EXPECT_TRUE(b.core.budgetStopValid);
    EXPECT_EQ(b.core.budgetStopPc, 0x1002u);
    EXPECT_EQ(b.core.budgetStopCost, 4u);
    EXPECT_EQ(b.core.budgetStopT, true);
    EXPECT_FALSE(b.core.batchRunning);
    EXPECT_EQ(b.core.batchConsumed, nullptr);
    EXPECT_EQ(b.core.batchBudget, 0u);
    EXPECT_EQ(b.core.batchConsumedSoFar, 4u);
  }
  {
    SCOPED_TRACE("TAS.B with 3 cycles left stops, and the memo spares the next peek");
    Sh2Bench b;
    b.core.r[5] = 0x2000;
    b.code({0x451B});
    EXPECT_EQ(runExact(b, 3), 0u);
    EXPECT_EQ(b.host.peeks, 1u);
    EXPECT_EQ(b.core.budgetStopCost, 4u);
    EXPECT_EQ(runExact(b, 3), 0u);
    EXPECT_EQ(b.host.peeks, 1u);
    EXPECT_EQ(b.host.fetches, 0u);
    EXPECT_EQ(runExact(b, 4), 4u);
  }
  struct Case {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t t;
    uint64_t fits, stopsAt;
    Ex exception;
  };
  const Case cases[] = {
      {"RTE with TAS.B in its slot", {0x002B, 0x451B}, 0, 7, 6, Ex::None},
      {"BT/S taken with an illegal slot", {0x8D05, 0xFFFF}, 1, 5, 4, Ex::IllegalSlotInstruction},
      {"BT/S not taken", {0x8D05, 0xFFFF}, 0, 1, 0, Ex::None},
      {"BF taken", {0x8B05}, 0, 3, 2, Ex::None},
      {"BSR with MUL.L in its slot", {0xB005, 0x0127}, 0, 3, 2, Ex::None},
      {"BRA with TRAPA in its slot", {0xA005, 0xC310}, 0, 5, 4, Ex::IllegalSlotInstruction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool fits : {true, false}) {
      Sh2Bench b;
      b.core.r[5] = 0x2000;
      b.core.r[15] = 0x3000;
      b.host.setLong(0x3000, 0x1800);  // RTE's pc, then SR
      b.host.setLong(0x3004, 0x0F0);
      b.code(c.code);
      b.host.setCode(0x1800, {0x451B, 0x451B});
      b.core.sr = 0xF0 | c.t;
      const uint64_t budget = fits ? c.fits : c.stopsAt;
      const uint64_t consumed = runExact(b, budget);
      if (fits) {
        EXPECT_EQ(consumed, c.fits);
        EXPECT_EQ(b.core.lastStep.exception, c.exception);
      } else {
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(b.core.pc, 0x1000u);
        if (budget != 0) {
          EXPECT_EQ(b.core.budgetStopCost, c.fits);
        }
      }
    }
  }
}

TEST(Sh2Batch, InterruptEntryNeedsThirteenCyclesInTheExactForm) {
  for (uint64_t budget : {12u, 13u}) {
    Sh2Bench b;
    b.code({0x0009});
    b.core.sr = 0;
    b.core.requestInterrupt(5, 0x45);
    EXPECT_EQ(runExact(b, budget), budget == 13 ? 13u : 0u);
    EXPECT_EQ(b.core.pc, budget == 13 ? Sh2Bench::handler(0x45) : Sh2Bench::kStart);
  }
  Sh2Bench b;  // a sleeping core spends a budget one cycle at a time
  b.code({0x001B});
  EXPECT_EQ(runExact(b, 10), 10u);
  EXPECT_EQ(b.core.lastStep.cycles, 1u);
  EXPECT_TRUE(b.core.sleeping);
}

TEST(Sh2Batch, FastFormOvershootsByPartOfOneStep) {
  Sh2Bench b;
  b.code({0xC310});
  EXPECT_EQ(runFast(b, 1), 8u);
  EXPECT_EQ(b.core.lastStep.exception, Ex::Trap);
}

TEST(Sh2Batch, IdleLoopSkipSpendsTheBudgetInWholeIterations) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "exact");
    Sh2Bench b;
    b.code({0xAFFE, 0x0009});
    const uint64_t consumed = fast ? runFast(b, 101) : runExact(b, 101);
    EXPECT_EQ(consumed, fast ? 102u : 100u);
    EXPECT_EQ(b.host.fetches, 2u) << "one iteration fetched, the rest reused";
    EXPECT_EQ(b.core.pc, 0x1000u);
    if (!fast) {
      EXPECT_TRUE(b.core.budgetStopValid);
      EXPECT_EQ(b.core.budgetStopCost, 2u);
    }
  }
  Sh2Bench b;  // without the host's consent every iteration fetches
  b.code({0xAFFE, 0x0009});
  b.host.reuseIdle = false;
  EXPECT_EQ(runFast(b, 101), 102u);
  EXPECT_EQ(b.host.fetches, 102u);
}

TEST(Sh2Batch, CountedLoopSkip) {
  struct Case {
    uint64_t leftAfterDt;
    uint64_t consumed;
    uint32_t r1, t;
  };
  const Case cases[] = {{3998, 1 + 3996, 1, 0}, {4000, 1 + 4000, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftAfterDt);
    Sh2Bench b;
    b.code({0x4110, 0x8BFD, 0x0009});  // DT R1 ; BF back ; NOP
    b.core.r[1] = 1001;
    b.core.sr = 0;
    const uint64_t consumed = runExact(b, 1 + c.leftAfterDt);
    EXPECT_EQ(b.core.r[1], c.r1);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(b.core.sr & 1, c.t);
    EXPECT_EQ(b.core.pc, 0x1002u);
    EXPECT_LE(b.host.fetches, 1u);
  }
  {
    SCOPED_TRACE("the loop ends inside the budget and the code after it runs");
    Sh2Bench b;
    b.code({0x4110, 0x8BFD, 0xAFFE, 0x0009});  // ... ; BRA . ; NOP
    b.core.r[1] = 1001;
    b.core.sr = 0;
    // DT 1, skip 4000, BF falls through 1, BRA 2, idle skip 4998.
    EXPECT_EQ(runExact(b, 9002), 9002u);
    EXPECT_EQ(b.core.r[1], 0u);
    EXPECT_EQ(b.core.pc, 0x1004u);
  }
  Sh2Bench b;  // no skip while stopAfterNextInstruction is set
  b.code({0x4110, 0x8BFD});
  b.core.r[1] = 1001;
  b.host.stopAfterNextInstruction = true;
  EXPECT_EQ(runExact(b, 4001, false), 1u);
  EXPECT_EQ(b.core.r[1], 1000u);
  EXPECT_TRUE(b.host.stopBatch);
  EXPECT_FALSE(b.host.stopAfterNextInstruction);
}

TEST(Sh2Batch, StopFlagsAndEmptyBudgets) {
  for (bool ignoreFirst : {true, false}) {
    Sh2Bench b;
    b.code({0x7101, 0x7101, 0x7101});
    b.host.stopBatch = true;
    EXPECT_EQ(runFast(b, 100, ignoreFirst), ignoreFirst ? 1u : 0u);
    EXPECT_EQ(b.core.r[1], ignoreFirst ? 1u : 0u);
  }
  Sh2Bench b;
  b.code({0x7101, 0x7101, 0x7101});
  EXPECT_EQ(runExact(b, 0), 0u);
  EXPECT_FALSE(b.core.batchRunning);
  EXPECT_EQ(b.host.fetches, 0u);
  b.host.stopAfterNextInstruction = true;  // exactly one more instruction after the first
  EXPECT_EQ(runFast(b, 100), 2u);
}

class ThrowingHost : public sh2test::Sh2TestHost {
 public:
  bool armed = false;
  uint32_t readMemory32(uint32_t a) override {
    if (armed) throw std::runtime_error("bus fault");
    return Sh2TestHost::readMemory32(a);
  }
};

TEST(Sh2Batch, BatchMembersAreClearedWhenTheHostThrows) {
  ThrowingHost host;
  host.setLong(0, 0x1000);
  host.setLong(4, 0x8000);
  Sh2Core core(host);
  host.setCode(0x1000, {0x7101, 0x6212});  // ADD #1,R1 ; MOV.L @R1,R2
  host.armed = true;
  EXPECT_THROW(core.runCycleBudgetImpl<true>(100, true), std::runtime_error);
  EXPECT_FALSE(core.batchRunning);
  EXPECT_EQ(core.batchConsumed, nullptr);
  EXPECT_EQ(core.batchBudget, 0u);
  EXPECT_EQ(core.batchConsumedSoFar, 1u);
}

// SLEEP in the slot of a branch whose decoded words the host lets stand:
// the CPU sleeps at the target, as it does when every word is fetched.
TEST(Sh2Batch, SleepInABranchSlotHoldsTheTarget) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "decoded words reused" : "every word fetched");
    Sh2Bench b;
    b.host.reusesDecodedFetches = reuse;
    // ADD #1,R1 ; BRA to the ADD after the slot ; SLEEP ; ADD #1,R2
    b.code({0x7101, 0xA000, 0x001B, 0x7201});
    runExact(b, 20);  // the first pass decodes the words
    b.core.pc = Sh2Bench::kStart;
    b.core.sleeping = false;
    EXPECT_EQ(runExact(b, 20), 20u);
    EXPECT_TRUE(b.core.sleeping);
    EXPECT_EQ(b.core.pc, 0x1006u);
    EXPECT_EQ(b.core.r[1], 2u);
    EXPECT_EQ(b.core.r[2], 0u) << "nothing ran after SLEEP";
  }
}

TEST(Sh2Batch, CachedPollLoopFoldsToTheSameState) {
  uint64_t folds = 0;
  sh2test::Sh2Registers reference{};
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    Sh2Bench b;
    b.core.pollFoldCounter = &folds;
    b.host.reusePoll = reuse;
    b.code({0x8421, 0xC880, 0x89FC});  // MOV.B @(1,R2),R0 ; TST #0x80,R0 ; BT back
    b.core.r[2] = 0x2000;
    b.host.setByte(0x2001, 0x7F);
    EXPECT_EQ(runFast(b, 1000), 1000u);
    EXPECT_EQ(b.core.pc, 0x1000u);
    if (reuse) {
      EXPECT_EQ(folds, 1u);
      EXPECT_LT(b.host.fetches, 10u);
      EXPECT_EQ(sh2test::registersOf(b.core), reference);
    } else {
      EXPECT_EQ(folds, 0u);
      EXPECT_EQ(b.host.fetches, 600u);
      reference = sh2test::registersOf(b.core);
    }
  }
}

// A host that fetches 4-byte groups through the fetch memo, as the 32X board
// fetches a cached boot ROM: no wait, the words served through the memo
// (prefetchedFetchWait) while they stand, and its peek answers from the memo
// as the fetch would.
class GroupHost : public sh2test::Sh2TestHost {
 public:
  uint16_t fetchInstruction16(uint32_t a) override {
    ++fetches;
    if (a == fetchMemoAddress) {
      fetchMemoAddress = 0xFFFFFFFF;
      return fetchMemoWord;
    }
    fetchMemoAddress = (a & 2) ? 0xFFFFFFFF : a + 2;
    fetchMemoWord = word(a + 2);
    return word(a);
  }
  uint8_t prefetchedFetchWait(uint32_t a, uint16_t opcode) const override {
    return word(a) == opcode ? 0 : kNoPrefetchedFetch;
  }
  uint16_t peekInstruction16(uint32_t a) override {
    ++peeks;
    return a == fetchMemoAddress ? fetchMemoWord : word(a);
  }
};

// The loop recognition and the pricing read the next words from the decoded
// entries where they can: only while a fetch would return the same word.
// Each case runs a core that reuses decoded words beside one that does not,
// from the same code changed the same way after the first passes.
TEST(Sh2Batch, PeeksTakeDecodedWordsOnlyWhileAFetchWouldReturnThem) {
  struct Run {
    GroupHost host;
    Sh2Core core;
    explicit Run(bool reuse) : host(prepared(reuse)), core(host) {}
    static GroupHost prepared(bool reuse) {
      GroupHost h;
      h.setLong(0, 0x1000);
      h.setLong(4, 0x8000);
      h.reusesDecodedFetches = reuse;
      h.logging = false;
      return h;
    }
  };
  {
    SCOPED_TRACE("a served word changed (its epoch moved): the BF after a DT is gone");
    uint32_t r1[2] = {};
    uint64_t spent[2] = {};
    for (bool reuse : {false, true}) {
      Run run(reuse);
      // NOP ; DT R1 ; BF back to the DT ; BRA . ; NOP: the BF stands first
      // in its group, where the memo holds no word.
      run.host.setCode(0x1000, {0x0009, 0x4110, 0x8BFD, 0xAFFE, 0x0009});
      run.core.r[1] = 1000;
      run.core.sr = 0;
      for (int i = 0; i < 5; ++i) run.core.step();  // NOP, DT, BF, DT, BF: back on the DT
      ASSERT_EQ(run.core.pc, 0x1002u);
      run.host.setWord(0x1004, 0x7201);  // ADD #1,R2
      spent[reuse] = run.core.runCycleBudgetImpl<false>(40, true);
      r1[reuse] = run.core.r[1];
    }
    EXPECT_EQ(r1[0], 997u) << "DT, DT, then the ADD: no loop to skip";
    EXPECT_EQ(r1[1], r1[0]);
    EXPECT_EQ(spent[1], spent[0]);
  }
  {
    SCOPED_TRACE("a word the host never let stand, changed with no epoch moved: its price");
    uint64_t spent[2] = {};
    for (bool reuse : {false, true}) {
      Sh2Bench b;
      b.host.reusesDecodedFetches = reuse;
      b.host.fetchWait = 1;                      // waits: nothing may be reused, nothing is promised
      b.code({0x0009, 0x0009, 0xAFFC, 0x0009});  // NOP ; NOP ; BRA back ; NOP
      for (int i = 0; i < 3; ++i) b.core.step();
      ASSERT_EQ(b.core.pc, 0x1000u);
      b.host.memory[0x1000] = 0x45;  // TAS.B @R5 (4 cycles, and its fetch's wait)
      b.host.memory[0x1001] = 0x1B;
      b.core.r[5] = 0x2000;
      spent[reuse] = runExact(b, 3);
    }
    EXPECT_EQ(spent[0], 0u) << "TAS.B does not fit";
    EXPECT_EQ(spent[1], spent[0]);
  }
}

}  // namespace
}  // namespace zudarodi
