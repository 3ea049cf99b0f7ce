// Self-made SH-2 programs run once by step() alone and once by each batch
// form with random budgets: wherever both stand on the same instruction the
// registers, the writes made so far and the cycle total agree; the loop
// shortcuts only spare host calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/sh2.h"
#include "cpu/tests/sh2_test_host.h"

namespace zudarodi {
namespace {

using sh2test::Sh2Registers;
using sh2test::Sh2TestHost;

constexpr uint32_t kResults = 0x2000;
constexpr uint32_t kCrcOut = 0x2100;
constexpr uint32_t kIrqAck = 0x2104;

std::vector<uint8_t> loadProgram(const std::string& name) {
  const std::string path = std::string(SH2_PROGRAM_DIR) + "/sh2_program_" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Raises level 8 (vector 0x50) at the tenth CRC store and withdraws it when
// the handler acknowledges: both happen on writes, so at the same
// instruction however the program is run. With stopEvery set it also ends
// batches as the 32X board does: after the instruction of every stopEvery-th
// data write (stopAfterNextInstruction), and before the instruction after
// every (stopEvery + 4)-th data read (stopBatch). Each data write also
// leaves an address in the fetch memo, as a prefetching host's fetch would:
// the core must clear the memo at every redirection of the stream, and one
// it forgets shows in the comparisons below.
class ProgramHost : public Sh2TestHost {
 public:
  Sh2Core* core = nullptr;
  int crcStores = 0;
  uint32_t stopEvery = 0, dataReads = 0, dataWrites = 0;
  // With a group wait, fetches read 4-byte groups as a prefetching bus does:
  // a fetch of a group's first word keeps the second in the fetch memo, the
  // next fetch takes it from there without a wait if it asks for it, and
  // every other fetch waits for its group. Such a host serves words through
  // the memo (prefetchedFetchWait), and lets no loop be shortened.
  uint32_t groupWait = 0;
  uint16_t fetchInstruction16(uint32_t a) override {
    if (groupWait == 0) return Sh2TestHost::fetchInstruction16(a);
    ++fetches;
    if (a == fetchMemoAddress) {
      fetchMemoAddress = 0xFFFFFFFF;
      return fetchMemoWord;
    }
    extraCycles += groupWait;
    fetchMemoAddress = (a & 2) ? 0xFFFFFFFF : a + 2;
    fetchMemoWord = word(a + 2);
    return word(a);
  }
  uint8_t prefetchedFetchWait(uint32_t, uint16_t) const override {
    return groupWait == 0 ? kNoPrefetchedFetch : static_cast<uint8_t>(groupWait);
  }
  void writeMemory32(uint32_t a, uint32_t v) override {
    Sh2TestHost::writeMemory32(a, v);
    if (a == kCrcOut && ++crcStores == 10) core->requestInterrupt(8, 0x50);
    if (a == kIrqAck) {
      core->pendingLevelMask &= ~(1u << 8);
      core->refreshPendingInterruptView();
    }
    countWrite();
  }
  void writeMemory16(uint32_t a, uint16_t v) override {
    Sh2TestHost::writeMemory16(a, v);
    countWrite();
  }
  uint16_t readMemory16(uint32_t a) override {
    countRead();
    return Sh2TestHost::readMemory16(a);
  }
  uint32_t readMemory32(uint32_t a) override {
    countRead();
    return Sh2TestHost::readMemory32(a);
  }

 private:
  void countWrite() {
    ++dataWrites;
    if (groupWait == 0) fetchMemoAddress = dataWrites * 4;
    if (stopEvery && dataWrites % stopEvery == 0) stopAfterNextInstruction = true;
  }
  void countRead() {
    if (stopEvery && ++dataReads % (stopEvery + 4) == 0) stopBatch = true;
  }
};

// Wait cycles per data read and per write, the same in both runs.
struct Waits {
  uint32_t read = 0, write = 0;
};

struct ProgramRun {
  ProgramHost host;
  std::unique_ptr<Sh2Core> core;
  explicit ProgramRun(const std::vector<uint8_t>& image, Waits waits = {}, bool reuseDecoded = false) {
    std::copy(image.begin(), image.end(), host.memory.begin());
    host.reusesDecodedFetches = reuseDecoded;
    host.logging = false;
    host.readWait = waits.read;
    host.writeWait = waits.write;
    core = std::make_unique<Sh2Core>(host);
    host.core = core.get();
  }
};

struct Point {
  Sh2Registers registers;
  uint64_t writeDigest, fetches;
  uint16_t opcode;
  uint32_t address;
};

using Trace = std::map<uint64_t, Point>;

Point pointOf(const ProgramRun& run) {
  return Point{sh2test::registersOf(*run.core), run.host.writeDigest, run.host.fetches,
               run.core->lastStep.opcode, run.core->lastStep.pc};
}

Trace stepTrace(const std::vector<uint8_t>& image, uint64_t cycles, Waits waits = {},
                ProgramRun* keep = nullptr) {
  ProgramRun run(image, waits);
  Trace trace;
  uint64_t total = 0;
  trace[0] = pointOf(run);
  while (total < cycles) {
    total += run.core->step().cycles;
    trace[total] = pointOf(run);
  }
  if (keep) std::copy(run.host.memory.begin(), run.host.memory.end(), keep->host.memory.begin());
  return trace;
}

template <bool Overshoot>
void expectBatchesFollow(const std::vector<uint8_t>& image, const Trace& reference, uint32_t seed,
                         Waits waits) {
  SCOPED_TRACE(testing::Message() << (Overshoot ? "fast" : "exact") << " form, seed " << seed);
  ProgramRun run(image, waits);
  std::mt19937 rng(seed);
  int64_t owed = 0;
  uint64_t total = 0;
  const uint64_t end = reference.rbegin()->first - 600;
  size_t checks = 0;
  while (total < end) {
    owed += 1 + static_cast<int64_t>(rng() % 300);
    if (owed <= 0) continue;
    const uint64_t consumed = run.core->runCycleBudgetImpl<Overshoot>(static_cast<uint64_t>(owed), true);
    ASSERT_FALSE(run.core->batchRunning);
    if (!Overshoot) {
      // Only the wait cycles of the last step can pass the budget.
      ASSERT_LE(consumed, static_cast<uint64_t>(owed) + (waits.read + waits.write) * 4);
    }
    owed -= static_cast<int64_t>(consumed);
    total += consumed;
    const auto it = reference.find(total);
    const Point now = pointOf(run);
    ASSERT_NE(it, reference.end()) << "batch ended between instructions at cycle " << total
                                   << ", last opcode " << std::hex << now.opcode << " at " << now.address;
    const Point& want = it->second;
    ASSERT_EQ(now.registers, want.registers)
        << "cycle " << std::dec << total << ", last opcode " << std::hex << now.opcode << " at "
        << now.address << " (step: " << want.opcode << " at " << want.address
        << "); batch/step:" << sh2test::differences(now.registers, want.registers);
    ASSERT_EQ(now.writeDigest, want.writeDigest) << "writes differ by cycle " << std::dec << total;
    ASSERT_LE(now.fetches, want.fetches);
    ++checks;
  }
  EXPECT_GT(checks, 10u);
  if (waits.read == 0) {
    EXPECT_LT(run.host.fetches, reference.find(total)->second.fetches) << "the shortcuts spared no fetch";
  }
}

uint32_t hostCrc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

TEST(Sh2Programs, WorkMixComputesItsResults) {
  const std::vector<uint8_t> image = loadProgram("work_mix");
  ASSERT_FALSE(image.empty());
  ProgramRun finished(image);
  stepTrace(image, 12000, {}, &finished);
  const Sh2TestHost& h = finished.host;
  std::vector<uint8_t> data = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
  data.resize(64, 0xA5);
  EXPECT_EQ(h.longAt(kResults), hostCrc32(data));
  EXPECT_EQ(h.longAt(kResults + 4), static_cast<uint32_t>(0x1234567890ull / 0xABCDEF));
  EXPECT_EQ(static_cast<int32_t>(h.longAt(kResults + 8)), -1000000 / 37);
  EXPECT_EQ(h.longAt(kResults + 12), 0u) << "delay loop counter";
  EXPECT_EQ(h.longAt(kResults + 16), static_cast<uint32_t>(3 * 11 - 7 * 13 + 1000 * -17 + -32768 * 32767));
  EXPECT_EQ(h.longAt(kResults + 20), 2u) << "traps";
  EXPECT_EQ(h.longAt(kResults + 24), 1u) << "interrupts";
}

TEST(Sh2Programs, BatchFormsFollowTheStepByStepRun) {
  struct Case {
    const char* program;
    uint64_t cycles;
  };
  for (const Case& c : {Case{"work_mix", 12000}, Case{"poll_mix", 6000}}) {
    for (Waits waits : {Waits{0, 0}, Waits{1, 2}}) {
      SCOPED_TRACE(testing::Message() << c.program << ", waits " << waits.read << "/" << waits.write);
      const std::vector<uint8_t> image = loadProgram(c.program);
      ASSERT_FALSE(image.empty());
      const Trace reference = stepTrace(image, c.cycles, waits);
      for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        expectBatchesFollow<false>(image, reference, seed, waits);
        expectBatchesFollow<true>(image, reference, seed, waits);
      }
    }
  }
  EXPECT_EQ(loadProgram("poll_mix").size(), 256u) << "padded by zudarodi_sh2_program";
}

// Everything of a core and its host that a caller can see, for the runs
// below: where they differ, the name of the first field that does.
std::string firstDifference(const ProgramRun& a, const ProgramRun& b) {
  const Sh2Core& x = *a.core;
  const Sh2Core& y = *b.core;
  if (sh2test::registersOf(x) != sh2test::registersOf(y))
    return "registers:" + sh2test::differences(sh2test::registersOf(x), sh2test::registersOf(y));
  const auto same = [](const Sh2StepResult& p, const Sh2StepResult& q) {
    return p.stopped == q.stopped && p.exception == q.exception && p.vector == q.vector &&
           p.opcode == q.opcode && p.pc == q.pc && p.cycles == q.cycles;
  };
  if (!same(x.lastStep, y.lastStep)) return "lastStep";
  if (x.sleeping != y.sleeping || x.interruptBlocked != y.interruptBlocked ||
      x.idleLoopReusable != y.idleLoopReusable || x.addressErrorPending != y.addressErrorPending)
    return "step state";
  if (x.interruptPending != y.interruptPending || x.pendingLevelMask != y.pendingLevelMask)
    return "interrupts";
  if (x.budgetStopValid != y.budgetStopValid ||
      (x.budgetStopValid && (x.budgetStopPc != y.budgetStopPc || x.budgetStopCost != y.budgetStopCost ||
                             x.budgetStopT != y.budgetStopT)))
    return "budget-stop memo";
  if (x.batchConsumedSoFar != y.batchConsumedSoFar) return "batchConsumedSoFar";
  const ProgramHost& g = a.host;
  const ProgramHost& h = b.host;
  if (g.writeDigest != h.writeDigest || g.reads != h.reads) return "data accesses";
  if (g.fetchMemoAddress != h.fetchMemoAddress || g.extraCycles != h.extraCycles ||
      g.stopBatch != h.stopBatch || g.stopAfterNextInstruction != h.stopAfterNextInstruction)
    return "host fields";
  return "";
}

// The decoded-instruction cache spares fetches and nothing else: a core whose
// host lets it reuse decoded words and one whose host does not (every fetch
// made, every step through its full sequence) are driven by the same random
// mix of steps and batches of both forms, with the host raising interrupts
// and stop flags; after every call both report the same cycles and look the
// same. code_writes rewrites its own code, and the test rewrites a word of
// its last loop from outside halfway; slot_mix runs delayed branches whose
// slots compute on registers, which the batch runs without the host. With a
// group wait the words are served through the fetch memo.
TEST(Sh2Programs, DecodedReuseSparesOnlyFetches) {
  struct Case {
    const char* program;
    Waits waits;
    uint32_t fetchWait, stopEvery, groupWait = 0;
  };
  const Case cases[] = {
      {"work_mix", {0, 0}, 0, 0},    {"work_mix", {1, 2}, 0, 5},    {"work_mix", {0, 0}, 1, 0},
      {"poll_mix", {0, 0}, 0, 0},    {"poll_mix", {0, 0}, 0, 3},    {"code_writes", {0, 0}, 0, 0},
      {"code_writes", {2, 1}, 0, 4}, {"slot_mix", {0, 0}, 0, 0},    {"slot_mix", {1, 2}, 0, 3},
      {"work_mix", {0, 0}, 0, 0, 5}, {"poll_mix", {1, 2}, 0, 3, 5}, {"code_writes", {0, 0}, 0, 4, 5},
      {"slot_mix", {0, 0}, 0, 0, 5},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = loadProgram(c.program);
    ASSERT_FALSE(image.empty());
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message()
                   << c.program << ", waits " << c.waits.read << "/" << c.waits.write << "/" << c.fetchWait
                   << ", stops every " << c.stopEvery << ", group wait " << c.groupWait << ", seed " << seed);
      ProgramRun exact(image, c.waits, false), reusing(image, c.waits, true);
      for (ProgramRun* run : {&exact, &reusing}) {
        run->host.fetchWait = c.fetchWait;
        run->host.stopEvery = c.stopEvery;
        run->host.groupWait = c.groupWait;
        if (c.groupWait != 0) run->host.reuseIdle = false;
      }
      std::mt19937 rng(seed);
      int64_t owed = 0;
      for (int call = 0; call < 600; ++call) {
        if (call == 300) {
          // In code_writes' last loop ADD #1,R5 becomes ADD #3,R5, and DMULU.L
          // R5,R5 (2 cycles, a price a stopped batch may remember) CLRMAC (1).
          for (ProgramRun* run : {&exact, &reusing})
            for (uint32_t a = 0; a + 1 < image.size(); a += 2) {
              if (run->host.word(a) == 0x7501) run->host.setWord(a, 0x7503);
              if (run->host.word(a) == 0x3555) run->host.setWord(a, 0x0028);
            }
        }
        const uint32_t pick = rng() % 10;
        const uint64_t budget = 1 + rng() % 300;
        uint64_t spentExact = 0, spentReusing = 0;
        for (ProgramRun* run : {&exact, &reusing}) {
          run->host.stopBatch = false;  // as the board does between batches
          uint64_t& spent = run == &exact ? spentExact : spentReusing;
          if (pick == 0) {
            spent = run->core->step().cycles;
          } else if (pick < 6) {
            spent = run->core->runCycleBudgetImpl<false>(budget, true);
          } else {
            owed += run == &exact ? static_cast<int64_t>(budget) : 0;
            spent = owed > 0 ? run->core->runCycleBudgetImpl<true>(static_cast<uint64_t>(owed), true) : 0;
          }
        }
        if (pick >= 6 && owed > 0) owed -= static_cast<int64_t>(spentExact);
        ASSERT_EQ(spentExact, spentReusing) << "call " << call;
        const std::string difference = firstDifference(exact, reusing);
        ASSERT_EQ(difference, "") << "call " << call << " (last opcode " << std::hex
                                  << exact.core->lastStep.opcode << " at " << exact.core->lastStep.pc << ")";
      }
      EXPECT_EQ(exact.host.memory, reusing.host.memory);
      if (c.fetchWait == 0) {
        // Through the memo, a group's first word is reused only with its
        // second known as well.
        EXPECT_LT(reusing.host.fetches * (c.groupWait == 0 ? 4 : 2), exact.host.fetches)
            << "the decoded words spared few fetches";
      } else {
        EXPECT_EQ(reusing.host.fetches, exact.host.fetches) << "fetches with waits were reused";
      }
    }
  }
}

TEST(Sh2Programs, CodeWritesComputesWithItsNewCode) {
  const std::vector<uint8_t> image = loadProgram("code_writes");
  ASSERT_FALSE(image.empty());
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    ProgramRun run(image, {}, reuse);
    run.core->runCycleBudgetImpl<false>(2000, true);
    EXPECT_EQ(run.host.longAt(kResults), 120u) << "0 + 1 + ... + 15";
    EXPECT_EQ(run.host.longAt(kResults + 4), 28u) << "0 + 1 + ... + 7 in the delay slot";
    EXPECT_GT(run.host.longAt(kResults + 8), 10u) << "the last loop counts";
  }
}

}  // namespace
}  // namespace zudarodi
