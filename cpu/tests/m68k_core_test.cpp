// The 68000 core beyond what the instruction vectors reach: reset, interrupt
// entry in both forms, STOP, trace, halting, the decoder's refusals and the
// two mended corner cases.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/m68k.h"
#include "cpu/tests/m68k_fixtures/m68k_test_bus.h"

namespace zudarodi {
namespace {

using test::M68KTestBus;

constexpr uint32_t kStack = 0x10000;
constexpr uint32_t kStart = 0x1000;
constexpr uint16_t kNop = 0x4E71;

// A CPU on a fresh test bus, reset into supervisor mode at kStart.
struct Rig {
  M68KTestBus bus;
  M68K cpu;
  explicit Rig(bool resumable, std::initializer_list<uint16_t> code = {kNop}) {
    bus.poke32(0, kStack);
    bus.poke32(4, kStart);
    bus.program(kStart, code);
    cpu.connectBus(&bus, resumable);
    cpu.reset();
    bus.log.clear();
  }
  void vector(int n, uint32_t handler, std::initializer_list<uint16_t> code = {kNop}) {
    bus.poke32(4u * n, handler);
    bus.program(handler, code);
  }
};

class BothForms : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(M68K, BothForms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Resumable" : "Direct"; });

TEST_P(BothForms, ResetLoadsVectorsAndPrimesTheQueue) {
  Rig r(GetParam(), {0x1234, 0x5678});
  EXPECT_EQ(r.cpu.a[7], kStack);
  EXPECT_EQ(r.cpu.ssp, kStack);
  EXPECT_EQ(r.cpu.pc, kStart);
  EXPECT_EQ(r.cpu.sr, 0x2700);
  EXPECT_EQ(r.cpu.totalCycles, 40u);
  EXPECT_EQ(r.cpu.mclk, 280u);
  ASSERT_TRUE(r.cpu.prefetch.valid);
  EXPECT_EQ(r.cpu.prefetch.count, 2u);
  EXPECT_EQ(r.cpu.prefetch.head[0], 0x1234);
  EXPECT_EQ(r.cpu.prefetch.head[1], 0x5678);
}

TEST_P(BothForms, InterruptStacksPcAndSrAndRunsTheHandler) {
  Rig r(GetParam());
  r.cpu.sr = 0x2300;
  r.vector(28, 0x2000);  // level 4 autovector
  std::vector<int> acknowledged;
  std::vector<size_t> writesBeforeAck;
  std::vector<int32_t> ackCycle;
  r.cpu.interruptAcknowledge = [&](int level) {
    acknowledged.push_back(level);
    writesBeforeAck.push_back(r.bus.writes().size());
    ackCycle.push_back(r.cpu.currentAccessCycle);
  };
  r.cpu.pendingInterruptLevel = 4;
  // 44 cycles of entry, then the handler's NOP in the same call.
  EXPECT_EQ(r.cpu.execute(1000), 48);
  EXPECT_EQ(acknowledged, std::vector<int>{4});
  EXPECT_EQ(r.cpu.pendingInterruptLevel, -1);
  EXPECT_EQ(r.cpu.pc, 0x2002u);
  EXPECT_EQ(r.cpu.sr, 0x2400);
  EXPECT_EQ(r.cpu.a[7], kStack - 6);
  EXPECT_EQ(r.bus.peek16(kStack - 6), 0x2300);
  EXPECT_EQ(r.bus.peek32(kStack - 4), kStart);
  if (!GetParam()) {
    // The direct form acknowledges before it stacks anything.
    EXPECT_EQ(writesBeforeAck[0], 0u);
    return;
  }
  // The resumable form: PC low at +10, acknowledge at +14, PC high +22,
  // SR +26, vector +30/+34, first handler fetch +38.
  EXPECT_EQ(writesBeforeAck[0], 1u);
  EXPECT_EQ(ackCycle[0], 14);
  std::vector<std::pair<uint32_t, int32_t>> seen;
  for (const auto& a : r.bus.log) seen.emplace_back(a.address, a.offset);
  const std::vector<std::pair<uint32_t, int32_t>> want = {
      {kStack - 2, 10}, {kStack - 4, 22}, {kStack - 6, 26}, {0x70, 30},
      {0x72, 34},       {0x2000, 38},     {0x2002, 44},     {0x2004, 48}};
  EXPECT_EQ(seen, want);
}

TEST_P(BothForms, InterruptAcceptanceFollowsTheMask) {
  struct Case {
    uint16_t sr;
    int level;
    bool taken;
  };
  for (const Case& c :
       {Case{0x2700, 7, true}, Case{0x2300, 3, false}, Case{0x2300, 2, false}, Case{0x2000, 1, true}}) {
    Rig r(GetParam());
    r.vector(24 + c.level, 0x2000);
    r.cpu.sr = c.sr;
    r.cpu.pendingInterruptLevel = c.level;
    r.cpu.execute(1000);
    EXPECT_EQ(r.cpu.pc, c.taken ? 0x2002u : kStart + 2) << "sr " << c.sr << " level " << c.level;
    EXPECT_EQ(r.cpu.pendingInterruptLevel, c.taken ? -1 : c.level);
  }
}

TEST_P(BothForms, StopIdlesUntilAnInterruptIsTaken) {
  Rig r(GetParam(), {0x4E72, 0x2000});  // STOP #$2000
  r.vector(25, 0x2000);
  EXPECT_EQ(r.cpu.execute(1000), 4);
  EXPECT_TRUE(r.cpu.stopped);
  EXPECT_EQ(r.cpu.sr, 0x2000);
  EXPECT_EQ(r.cpu.execute(1000), 4);
  EXPECT_TRUE(r.cpu.stopped);
  EXPECT_TRUE(r.bus.log.empty()) << "a stopped CPU touches no bus";
  r.cpu.pendingInterruptLevel = 1;
  EXPECT_EQ(r.cpu.execute(1000), 48);
  EXPECT_FALSE(r.cpu.stopped);
  EXPECT_EQ(r.cpu.pc, 0x2002u);
  EXPECT_EQ(r.bus.peek32(kStack - 4), kStart + 4) << "the stacked PC is the one after STOP";
}

TEST_P(BothForms, TraceFollowsEveryInstructionButIllegalOnes) {
  struct Case {
    const char* what;
    uint16_t opcode;
    uint32_t landing;   // PC after the call: the handler that ran last
    uint32_t tracedPc;  // PC the trace frame stacks, 0 when no trace is taken
  };
  for (const Case& c : {Case{"NOP", kNop, 0x3000, kStart + 2}, Case{"TRAP #0", 0x4E40, 0x3000, 0x4000},
                        Case{"ILLEGAL", 0x4AFC, 0x5000, 0}}) {
    Rig r(GetParam(), {c.opcode});
    r.vector(9, 0x3000);
    r.vector(32, 0x4000);
    r.vector(4, 0x5000);
    r.cpu.sr = 0xA700;
    r.cpu.execute(1000);
    EXPECT_EQ(r.cpu.pc, c.landing) << c.what;
    if (c.tracedPc == 0) continue;
    // The trace frame is pushed PC low, PC high, then SR.
    const auto w = r.bus.writes();
    ASSERT_GE(w.size(), 3u) << c.what;
    const auto* f = &w[w.size() - 3];
    EXPECT_EQ(f[0].value, c.tracedPc & 0xFFFF) << c.what;
    EXPECT_EQ(f[1].value, c.tracedPc >> 16) << c.what;
    EXPECT_EQ(f[2].address, f[1].address - 2) << c.what;
  }
}

TEST_P(BothForms, DoubleAddressErrorHaltsForGood) {
  Rig r(GetParam(), {0x3010});  // MOVE.W (A0),D0
  r.bus.poke32(12, 0x3001);     // the address-error vector itself is odd
  r.cpu.a[0] = 0x2001;
  bool acknowledged = false;
  r.cpu.interruptAcknowledge = [&](int) { acknowledged = true; };
  r.cpu.execute(1000);
  EXPECT_TRUE(r.cpu.halted);
  r.bus.log.clear();
  r.cpu.pendingInterruptLevel = 7;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.cpu.execute(1000), 4);
  EXPECT_FALSE(acknowledged);
  EXPECT_TRUE(r.bus.log.empty());
}

TEST_P(BothForms, AddressErrorFrameOfAnOddWordWrite) {
  Rig r(GetParam(), {0x3080});  // MOVE.W D0,(A0)
  r.vector(3, 0x2000);
  r.cpu.a[0] = 0x2001;
  r.cpu.execute(1000);
  EXPECT_EQ(r.cpu.pc, 0x2000u);
  const uint32_t sp = r.cpu.a[7];
  EXPECT_EQ(sp, kStack - 14);
  EXPECT_EQ(r.bus.peek16(sp) & 0x1F, 0x05) << "write, supervisor, data access";
  EXPECT_EQ(r.bus.peek32(sp + 2), 0x2001u);
  EXPECT_EQ(r.bus.peek16(sp + 6), 0x3080) << "ir";
}

TEST_P(BothForms, DecoderRefusesUndefinedForms) {
  // Each raises vector 4 with the opcode's own address stacked and costs the
  // exception's 34 cycles only.
  for (uint16_t op : {0x4AFC, 0x4E74, 0x4E7A, 0x00BC, 0x1008, 0x1240, 0x35C0, 0x39FC, 0x7100, 0x5008, 0x4A48,
                      0x4ABA, 0xB008, 0xE8D0}) {
    Rig r(GetParam(), {static_cast<uint16_t>(op), kNop, kNop});
    r.vector(4, 0x5000);
    EXPECT_EQ(r.cpu.execute(1000), 34) << std::hex << op;
    EXPECT_EQ(r.cpu.pc, 0x5000u) << std::hex << op;
    EXPECT_EQ(r.bus.peek32(kStack - 4), kStart) << std::hex << op;
  }
}

TEST_P(BothForms, PredecrementPairsOnOneRegisterReadTwoBytesApart) {
  // ADDX.W -(A0),-(A0) and ABCD -(A0),-(A0): the source comes from the first
  // lowering and the destination from the second.
  struct Case {
    uint16_t opcode;
    uint32_t start, srcAt, dstAt;
    uint16_t src, dst, result;
    int size;
  };
  for (const Case& c : {Case{0xD148, 0x2004, 0x2002, 0x2000, 1, 2, 3, 2},
                        Case{0xC108, 0x2002, 0x2001, 0x2000, 0x19, 0x23, 0x42, 1}}) {
    Rig r(GetParam(), {c.opcode});
    r.cpu.a[0] = c.start;
    if (c.size == 2) {
      r.bus.poke16(c.srcAt, c.src);
      r.bus.poke16(c.dstAt, c.dst);
    } else {
      r.bus.mem[c.srcAt] = static_cast<uint8_t>(c.src);
      r.bus.mem[c.dstAt] = static_cast<uint8_t>(c.dst);
    }
    r.cpu.execute(1000);
    EXPECT_EQ(r.cpu.a[0], c.dstAt) << std::hex << c.opcode;
    const uint16_t got = c.size == 2 ? r.bus.peek16(c.dstAt) : r.bus.mem[c.dstAt];
    EXPECT_EQ(got, c.result) << std::hex << c.opcode;
  }
}

// ADDX and SUBX clear Z on a non-zero result and otherwise leave it, so that
// a multi-precision result is zero only when every part is.
TEST_P(BothForms, AddxSubxZeroFlagOnlyClears) {
  struct Case {
    uint16_t opcode;  // <op>X.<size> D1,D0
    uint32_t d0, d1;
    uint8_t ccrIn;  // X N Z V C in bits 4-0
    uint32_t result;
    uint8_t ccrOut;
  };
  const Case cases[] = {
      {0xD101, 0xFF, 0x01, 0x04, 0x00, 0x15},              // ADDX.B to zero: Z kept set, carry
      {0xD101, 0xFF, 0x01, 0x00, 0x00, 0x11},              // ADDX.B to zero: Z stays clear
      {0xD141, 0x1234, 0x0001, 0x14, 0x1236, 0x00},        // ADDX.W 0x1234 + 1 + X: Z cleared
      {0xD181, 0x7FFFFFFF, 0x00, 0x14, 0x80000000, 0x0A},  // ADDX.L overflow by X: N V, Z cleared
      {0x9141, 0x0001, 0x0000, 0x14, 0x0000, 0x04},        // SUBX.W 1 - 0 - X to zero: Z kept set
      {0x9101, 0x00, 0x00, 0x14, 0xFF, 0x19},              // SUBX.B 0 - 0 - X: borrow, Z cleared
      {0x9181, 0x00, 0x00, 0x00, 0x00, 0x00},              // SUBX.L to zero: Z stays clear
  };
  for (const Case& c : cases) {
    Rig r(GetParam(), {c.opcode});
    r.cpu.sr = uint16_t(0x2700 | c.ccrIn);
    r.cpu.d[0] = c.d0;
    r.cpu.d[1] = c.d1;
    r.cpu.execute(1000);
    EXPECT_EQ(r.cpu.d[0], c.result) << std::hex << c.opcode << " ccr " << int(c.ccrIn);
    EXPECT_EQ(r.cpu.sr & 0x1F, c.ccrOut) << std::hex << c.opcode << " ccr " << int(c.ccrIn);
  }
}

TEST_P(BothForms, DivideByZeroClearsCarryAndKeepsTheOtherFlags) {
  Rig r(GetParam(), {0x80C1});  // DIVU D1,D0
  r.vector(5, 0x2000);
  r.cpu.sr = 0x271F;
  r.cpu.d[0] = 1234;
  r.cpu.d[1] = 0;
  EXPECT_EQ(r.cpu.execute(1000), 4 + 34 + 0) << "4 + EA before the 34-cycle exception";
  EXPECT_EQ(r.bus.peek16(kStack - 6), 0x271E) << "stacked SR: C cleared, X N Z V kept";
  EXPECT_EQ(r.cpu.d[0], 1234u);
}

// The debugger's fetch observer hears each instruction word once, also when
// the instruction is suspended and replayed.
TEST(M68KCore, FetchObserverHearsEachWordOnceAcrossReplays) {
  auto observe = [](bool resumable, bool block) {
    Rig r(resumable, {0x3290, 0x4E71, 0x4E71});  // MOVE.W (A0),(A1)
    r.cpu.a[0] = 0x2000;
    r.cpu.a[1] = 0x3000;
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    r.cpu.fetchObserver = [&](uint32_t address, uint32_t bytes) { heard.emplace_back(address, bytes); };
    if (block) r.bus.blockedAddress = 0x3000;
    r.cpu.execute(1000);
    r.bus.blockedAddress = 0xFFFFFFFF;
    while (r.cpu.resumeState() && r.cpu.resumeState()->suspended) r.cpu.execute(1000);
    return heard;
  };
  const auto direct = observe(false, false);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{kStart, 4}, {kStart + 4, 2}};
  EXPECT_EQ(direct, want);
  EXPECT_EQ(observe(true, true), want);
}

TEST(M68KCore, DirectFormIgnoresTheBudget) {
  Rig r(false, {0x4E70});  // RESET: 132 cycles
  EXPECT_EQ(r.cpu.execute(1), 132);
}

}  // namespace
}  // namespace zudarodi
