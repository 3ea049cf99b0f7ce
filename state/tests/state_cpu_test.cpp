// The 68000 and Z80 save-state blocks: exact sizes, round trips through a
// fresh processor (suspended instructions included), and the range checks
// that refuse a corrupt block with the processor untouched.
#include "state/state_cpu.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/m68k.h"
#include "cpu/tests/m68k_fixtures/m68k_test_bus.h"
#include "cpu/z80_flat_bus.h"

namespace zudarodi {
namespace {

using test::M68KTestBus;

// The constructor pokes memory before reset() because a 68000 takes its stack pointer from address
// 0 and its program counter from address 4 on reset. The loop then copies the word at 0x2000 to
// 0x3000 and counts in D0. The branch at 0x1004 has displacement -6 from 0x1006, which leads back
// to 0x1000. The bus is declared before the processor that holds a pointer to it, so it is
// destroyed after it.
struct Rig {
  M68KTestBus bus;
  M68K cpu;
  explicit Rig(bool resumable = true) {
    bus.poke32(0, 0x10000);
    bus.poke32(4, 0x1000);
    // MOVE.W (A0),(A1); ADDQ.W #1,D0; BRA.S back
    bus.program(0x1000, {0x3290, 0x5240, 0x60FA});
    bus.poke16(0x2000, 0xBEEF);
    cpu.connectBus(&bus, resumable);
    cpu.reset();
    cpu.a[0] = 0x2000;
    cpu.a[1] = 0x3000;
  }
};

// Only the processor goes into the block. A test that runs a reloaded CPU must supply matching bus
// memory itself, which here comes from building each Rig alike.
std::string save(const M68K& cpu) {
  std::ostringstream os;
  m68k_state::write(os, cpu);
  return os.str();
}
bool load(M68K& cpu, const std::string& bytes) {
  std::istringstream is(bytes);
  return m68k_state::read(is, cpu);
}

// The sum follows the order of the block: registers, clocks, four bytes of refresh phase, prefetch
// queue, and one last byte that says whether a transcript follows.
constexpr size_t kIdleBlock =
    m68k_state::kRegisterBlockBytes + m68k_state::kClockArrayBytes + 4 + m68k_state::kPrefetchBlockBytes + 1;

// The base-class comparison covers just what M68KState holds, so the clocks, refresh phase and
// prefetch queue are compared by name after it. Saving the reloaded CPU again then compares the
// whole block byte for byte.
TEST(M68KStateBlock, IdleBlockHasItsFixedSizeAndRoundTrips) {
  Rig a;
  for (int i = 0; i < 7; ++i) a.cpu.execute(1000);
  a.cpu.d[3] = 0x12345678;
  a.cpu.pendingInterruptLevel = 7;
  const std::string bytes = save(a.cpu);
  ASSERT_EQ(bytes.size(), kIdleBlock);
  EXPECT_EQ(bytes.back(), 0) << "idle transcript";
  // Data registers come first at four bytes each, so D3 starts at 3 * 4 = 12, and its top byte
  // 0x12 stands there only if the order is big-endian.
  EXPECT_EQ(uint8_t(bytes[12]), 0x12) << "D3 big-endian";

  Rig b;
  ASSERT_TRUE(load(b.cpu, bytes));
  EXPECT_EQ(static_cast<M68KState&>(b.cpu), static_cast<M68KState&>(a.cpu));
  EXPECT_EQ(b.cpu.mclk, a.cpu.mclk);
  EXPECT_EQ(b.cpu.totalCycles, a.cpu.totalCycles);
  EXPECT_EQ(b.cpu.refreshPhase, a.cpu.refreshPhase);
  EXPECT_EQ(b.cpu.prefetch.count, a.cpu.prefetch.count);
  EXPECT_EQ(b.cpu.prefetch.head[0], a.cpu.prefetch.head[0]);
  EXPECT_EQ(b.cpu.prefetch.head[1], a.cpu.prefetch.head[1]);
  EXPECT_EQ(save(b.cpu), bytes);

  Rig plain(false);
  ASSERT_TRUE(load(plain.cpu, bytes)) << "a CPU without a transcript takes an idle block";
  EXPECT_EQ(save(plain.cpu), bytes);
}

// A queue the CPU emptied (an exception, a jump) keeps its old words in
// memory; its block holds zeros, which the reader requires.
TEST(M68KStateBlock, EmptiedPrefetchQueueIsWrittenAsZeros) {
  Rig a;
  for (int i = 0; i < 3; ++i) a.cpu.execute(1000);
  ASSERT_TRUE(a.cpu.prefetch.valid);
  a.cpu.prefetch.valid = false;  // the words and addresses stay behind
  const std::string bytes = save(a.cpu);
  Rig b;
  ASSERT_TRUE(load(b.cpu, bytes));
  EXPECT_FALSE(b.cpu.prefetch.valid);
  // The count comes from the zeros in the block, not from what was left in a's queue.
  EXPECT_EQ(b.cpu.prefetch.count, 0);
}

// Blocking 0x3000 stops the MOVE at its write, after its read of 0x2000, so the block has to carry
// a half-done instruction. Both processors are then unblocked and must use the same cycles in each
// call and end in the same state.
TEST(M68KStateBlock, SuspendedInstructionRoundTripsAndFinishesAlike) {
  Rig a;
  a.bus.blockedAddress = 0x3000;
  a.cpu.execute(1000);
  ASSERT_TRUE(a.cpu.resumeState()->suspended);
  const std::string bytes = save(a.cpu);
  // A suspended block carries a transcript after the idle part, so it must be longer than the idle
  // block by more than two events.
  EXPECT_GT(bytes.size(), kIdleBlock + m68k_state::kEventBytes * 2);

  Rig b;
  ASSERT_TRUE(load(b.cpu, bytes));
  EXPECT_EQ(save(b.cpu), bytes);
  // 68000 addresses have 24 bits, so 0xFFFFFFFF matches no access and releases both buses.
  a.bus.blockedAddress = b.bus.blockedAddress = 0xFFFFFFFF;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(a.cpu.execute(1000), b.cpu.execute(1000)) << i;
  EXPECT_EQ(save(a.cpu), save(b.cpu));
  // The two rigs have separate memories and the block carries none, so this word must have been
  // written by b itself.
  EXPECT_EQ(b.bus.peek16(0x3000), 0xBEEF);

  Rig plain(false);
  // This copy keeps only the M68KState part of the processor, which is what the comparison after
  // the refused load needs.
  const M68KState before = plain.cpu;
  EXPECT_FALSE(load(plain.cpu, bytes)) << "a transcript needs a resumable CPU";
  EXPECT_EQ(static_cast<M68KState&>(plain.cpu), before);
}

// Offsets of fields inside the idle block.
constexpr size_t kCycles = 80, kStopped = 84, kLevel = 86, kClocks = 90, kPhase = 138, kPrefetch = 142;

// Writes v over four bytes in place, top byte first, as the block stores it: 100001 is 0x000186A1
// and becomes 00 01 86 A1. The block keeps its length, so a refusal comes from the value and not
// from a short read.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}
void put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = char(v >> (56 - 8 * i));
}

// Each case spoils one good block in one place and loads it into a fresh CPU. Limits are tested
// from both sides where the table has a pair, such as phase 895 accepted and 896 refused, so a
// changed range in the reader shows up here.
TEST(M68KStateBlock, RangeChecksRefuseAndLeaveTheCpuUntouched) {
  Rig src;
  src.cpu.execute(1000);
  const std::string good = save(src.cpu);
  // The prefetch cases spoil single fields of a filled queue. With an empty queue the reader
  // demands zeros throughout, and those cases would be refused for that reason instead of their
  // own.
  ASSERT_EQ(uint8_t(good[kPrefetch]), 1) << "the fixture needs a valid prefetch";
  // This is 2^64 - 180,600,000, the first clock value refused; one less is accepted.
  constexpr uint64_t kLimit = 18446744073528951616ull;

  // The corrupt member is a plain function pointer, so the lambdas in the table must not capture
  // anything. They can use the offsets because those are constants.
  struct Case {
    const char* what;
    void (*corrupt)(std::string&);
    bool accepted;
  };
  // The clock cases use offset 40 in the clock array, its sixth and last eight-byte entry, since
  // 90 + 48 is where the phase starts. Level -1 is valid, so the accepted levels run from -1 to 7.
  const Case cases[] = {
      {"cycles 100000", [](std::string& s) { put32(s, kCycles, 100000); }, true},
      {"cycles 100001", [](std::string& s) { put32(s, kCycles, 100001); }, false},
      {"stopped 2", [](std::string& s) { s[kStopped] = 2; }, false},
      {"level -1", [](std::string& s) { put32(s, kLevel, 0xFFFFFFFF); }, true},
      {"level 7", [](std::string& s) { put32(s, kLevel, 7); }, true},
      {"level 8", [](std::string& s) { put32(s, kLevel, 8); }, false},
      {"level -2", [](std::string& s) { put32(s, kLevel, 0xFFFFFFFE); }, false},
      {"clock at limit", [](std::string& s) { put64(s, kClocks + 40, kLimit); }, false},
      {"clock below limit", [](std::string& s) { put64(s, kClocks + 40, kLimit - 1); }, true},
      {"phase 895", [](std::string& s) { put32(s, kPhase, 895); }, true},
      {"phase 896", [](std::string& s) { put32(s, kPhase, 896); }, false},
      {"prefetch valid 2", [](std::string& s) { s[kPrefetch] = 2; }, false},
      {"prefetch address bit 24", [](std::string& s) { s[kPrefetch + 1] = 1; }, false},
      {"prefetch count 9", [](std::string& s) { put32(s, kPrefetch + 9, 9); }, false},
      {"invalid prefetch with a word",
       [](std::string& s) {
         // Clearing all 29 bytes first makes a proper empty queue, so the single 1 put in the last
         // byte is the only thing left to refuse.
         for (size_t i = kPrefetch; i < kPrefetch + 29; ++i) s[i] = 0;
         s[kPrefetch + 28] = 1;
       },
       false},
      {"transcript flag 2", [](std::string& s) { s.back() = 2; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.corrupt(bytes);
    Rig dst;
    // The mark in D0 makes the target differ from the source, so a load that stored registers
    // before finishing its checks would be noticed.
    dst.cpu.d[0] = 0xCAFEF00D;
    const M68KState before = dst.cpu;
    const uint64_t mclk = dst.cpu.mclk;
    EXPECT_EQ(load(dst.cpu, bytes), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(static_cast<M68KState&>(dst.cpu), before);
      EXPECT_EQ(dst.cpu.mclk, mclk);
    }
  }
  // Cuts start at the empty string and stay below the full size, so the last byte is missing each
  // time. A step of 7 also lands inside fields: a cut at 91 leaves one byte of the first clock.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Rig dst;
    EXPECT_FALSE(load(dst.cpu, good.substr(0, cut))) << "cut at " << cut;
  }
}

// The limits are inclusive: 256 events and 514 holds are read back, and one more of either is
// refused.
TEST(M68KStateBlock, TranscriptCountLimits) {
  for (const auto& [events, holds, accepted] :
       {std::tuple{256u, 0u, true}, {257u, 0u, false}, {0u, 514u, true}, {0u, 515u, false}}) {
    SCOPED_TRACE(testing::Message() << events << " events, " << holds << " holds");
    auto t = std::make_unique<M68KResumeState>();
    // The writer is given no count above its limit. The blocks that go beyond are made below by
    // patching the bytes.
    t->eventCount = std::min(events, 256u);
    t->holdCount = std::min(holds, 514u);
    std::ostringstream os;
    m68k_state::writeTranscript(os, *t);
    std::string bytes = os.str();
    const size_t regsPrefetch = m68k_state::kRegisterBlockBytes + m68k_state::kPrefetchBlockBytes;
    const size_t counts = regsPrefetch + m68k_state::kClockArrayBytes + 4 + 4 + 2 + 1;
    // Raising the count alone would leave the block too short. One zeroed event is put in at the
    // start of the event list, 21 bytes after the event count, so the length agrees with the count
    // and only the limit can refuse it.
    if (events > 256) {
      put32(bytes, counts, events);
      bytes.insert(counts + 21, std::string(m68k_state::kEventBytes, '\0'));
    }
    // The hold count stands 8 bytes after the event count. The extra hold goes in before the last
    // event-sized record, which closes the transcript after the holds.
    if (holds > 514) {
      put32(bytes, counts + 8, holds);
      bytes.insert(bytes.size() - m68k_state::kEventBytes, std::string(m68k_state::kHoldBytes, '\0'));
    }
    EXPECT_EQ(bytes.size(), counts + 21 + events * m68k_state::kEventBytes + holds * m68k_state::kHoldBytes +
                                m68k_state::kEventBytes);
    auto back = std::make_unique<M68KResumeState>();
    std::istringstream is(bytes);
    EXPECT_EQ(m68k_state::readTranscript(is, *back), accepted);
  }
}

// A loop of plain, indexed and prefixed instructions with memory writes.
constexpr uint8_t kZ80Program[] = {0x31, 0x00, 0xF0, 0x21, 0x00, 0x80, 0xDD, 0x21, 0x00,
                                   0x90, 0x3E, 0x05, 0x77, 0xDD, 0x77, 0x03, 0xDD, 0x34,
                                   0x01, 0x23, 0xC5, 0xC1, 0x3C, 0xED, 0x44, 0x18, 0xF1};

// The program starts at address 0, where a Z80 begins after reset. Its first 12 bytes set up SP,
// HL, IX and A; the final JR ends at 27 and goes back 15 to address 12, so the setup runs once and
// the loop keeps writing memory. The CPU holds a plain pointer to the bus beside it, which matters
// when a rig's CPU is copied.
struct Z80Rig {
  Z80FlatBus bus;
  FlatZ80 cpu;
  Z80Rig() {
    cpu.reset();
    cpu.bus = &bus;
    std::copy(std::begin(kZ80Program), std::end(kZ80Program), bus.memory.begin());
  }
};

std::string save(const FlatZ80& cpu) {
  std::ostringstream os;
  z80_state::write(os, cpu);
  return os.str();
}
bool load(FlatZ80& cpu, const std::string& bytes) {
  std::istringstream is(bytes);
  return z80_state::read(is, cpu);
}

// Small random budgets stop the CPU at many points within instructions, and the block is saved and
// reloaded after each call. The fixed seed makes a failing call number repeatable.
TEST(Z80StateBlock, EveryStageBetweenCallsRoundTripsAndRunsOnAlike) {
  Z80Rig a;
  std::mt19937 rng(11);
  int staged = 0;
  for (int call = 0; call < 3000; ++call) {
    // Requests an NMI at calls 250, 750 and so on up to 2750, so blocks with a pending request are
    // covered too.
    if (call % 500 == 250) a.cpu.resumeState.nmiRequest = true;
    a.cpu.execute(int(rng() % 17), (rng() & 1) != 0);
    const std::string bytes = save(a.cpu);
    // With nothing in progress and no NMI waiting, the block is the registers and one zero flag
    // byte.
    if (!a.cpu.resumeState.inProgress && !a.cpu.resumeState.nmiRequest) {
      ASSERT_EQ(bytes.size(), z80_state::kRegisterBlockBytes + 1);
    } else {
      ++staged;
    }
    Z80Rig b;
    b.bus = a.bus;
    ASSERT_TRUE(load(b.cpu, bytes)) << "call " << call;
    ASSERT_EQ(save(b.cpu), bytes) << "call " << call;
    // Every hundredth call also tests the future: both processors get the same 50 budgets on
    // separate copies of memory, and must agree on cycles, final state and memory.
    if (call % 100 == 0) {
      // The original, copied whole, against a processor rebuilt from the block.
      Z80Rig c;
      c.bus = a.bus;
      c.cpu = a.cpu;
      // Copying the CPU copied its pointer to a's bus. Without this line c would run on a's memory
      // and disturb the outer loop.
      c.cpu.bus = &c.bus;
      Z80Rig d;
      d.bus = a.bus;
      ASSERT_TRUE(load(d.cpu, bytes));
      for (int k = 0; k < 50; ++k) {
        const int budget = int(rng() % 23);
        ASSERT_EQ(c.cpu.execute(budget, true), d.cpu.execute(budget, true))
            << "call " << call << " step " << k;
      }
      EXPECT_EQ(save(c.cpu), save(d.cpu));
      EXPECT_TRUE(c.bus.memory == d.bus.memory);
    }
  }
  // Guards the test itself: if the budgets seldom stopped inside an instruction, the round trips
  // would prove little.
  EXPECT_GT(staged, 500);
}

TEST(Z80StateBlock, RangeChecksRefuse) {
  Z80Rig a;
  const std::string idle = save(a.cpu);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Changes one byte of a good idle block. At offset 32 the value 0x80 sets the sign bit of a
  // big-endian cycle count, which makes it negative.
  auto with = [&](size_t at, uint8_t v) {
    std::string s = idle;
    s[at] = char(v);
    return s;
  };
  // A resume part that has neither an active instruction nor an NMI says nothing, so the idle form
  // is the only one accepted for that state.
  std::string resumeWithoutFlags = idle;
  resumeWithoutFlags.back() = 1;
  resumeWithoutFlags += std::string(5, '\0');
  std::string sevenEvents = idle;
  sevenEvents.back() = 1;
  // The strings are given explicit lengths because they contain zero bytes, at which a plain
  // literal would end. The tail has room for seven 9-byte events, so the block does not simply run
  // out.
  sevenEvents += std::string("\1\0\0\0\0", 5) + std::string(72, '\0') + std::string("\0\0\0\7", 4) +
                 std::string(12 + 3 + 7 * 9 + 9, '\0');
  const Case cases[] = {
      {"IFF1 2", with(26, 2)},        {"interrupt mode 3", with(28, 3)},
      {"EI delay 2", with(31, 2)},    {"negative cycles", with(32, 0x80)},
      {"resume flag 2", with(36, 2)}, {"resume without active or NMI", resumeWithoutFlags},
      {"seven events", sevenEvents},  {"short", idle.substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Z80Rig b;
    b.cpu.a = 0x5A;
    EXPECT_FALSE(load(b.cpu, c.bytes));
    EXPECT_EQ(b.cpu.a, 0x5A);
  }
  // The counterpart of the refused five zero bytes: the fourth byte set to 1 marks a waiting NMI,
  // and with no instruction active the block ends there.
  std::string nmiOnly = idle;
  nmiOnly.back() = 1;
  nmiOnly += std::string("\0\0\0\1\0", 5);
  Z80Rig b;
  ASSERT_TRUE(load(b.cpu, nmiOnly));
  EXPECT_TRUE(b.cpu.resumeState.nmiRequest);
  EXPECT_EQ(save(b.cpu), nmiOnly);
}

}  // namespace
}  // namespace zudarodi
