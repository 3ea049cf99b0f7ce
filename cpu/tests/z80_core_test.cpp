// The Z80 interpreter's own rules beyond the public suites: reset values,
// interrupt entry, HALT, R, the kept flag bits 5 and 3, index prefixes and
// this console's port-less IN/OUT.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "cpu/z80_flat_bus.h"

namespace zudarodi {
namespace {

class Z80CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu.reset();
    cpu.bus = &bus;
  }
  void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) bus.memory[address++] = v;
  }
  // Runs one whole instruction (or interrupt entry, or HALT step) and
  // returns its T-states.
  int step() {
    int total = 0;
    do {
      total += cpu.execute(1000, false);
    } while (cpu.resumeState.inProgress);
    return total;
  }

  Z80FlatBus bus;
  FlatZ80 cpu;
};

TEST_F(Z80CoreTest, ResetLeavesThePowerOnRegisters) {
  cpu.b = 5;
  cpu.iff1 = true;
  cpu.interruptMode = 2;
  cpu.reset();
  EXPECT_EQ(cpu.a, 0xFF);
  EXPECT_EQ(cpu.f, 0xFF);
  EXPECT_EQ(cpu.b, 0);
  EXPECT_EQ(cpu.sp, 0xFFFF);
  EXPECT_EQ(cpu.ix, 0xFFFF);
  EXPECT_EQ(cpu.iy, 0xFFFF);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.i, 0);
  EXPECT_EQ(cpu.r, 0);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_FALSE(cpu.iff2);
  EXPECT_EQ(cpu.interruptMode, 0);
  EXPECT_EQ(cpu.resumeState, Z80ResumeState{});
}

TEST_F(Z80CoreTest, InstructionAfterEiRunsBeforeThePendingInterrupt) {
  load(0, {0x31, 0x00, 0x20, 0xFB, 0x00, 0x00});  // LD SP,0x2000; EI; NOP; NOP
  cpu.interruptMode = 1;
  step();
  step();  // EI
  cpu.intRequest = true;
  step();  // the NOP after EI still runs
  EXPECT_EQ(cpu.pc, 5);
  EXPECT_EQ(step(), 13);  // then the interrupt
  EXPECT_EQ(cpu.pc, 0x0038);
  EXPECT_FALSE(cpu.intRequest);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_EQ(bus.memory[0x1FFE], 0x05);
  EXPECT_EQ(bus.memory[0x1FFF], 0x00);
}

TEST_F(Z80CoreTest, InterruptEntryByModeAndNmi) {
  struct Case {
    const char* name;
    uint8_t mode;
    bool nmi;
    uint16_t target;
    int tstates;
  };
  const Case cases[] = {
      {"IM 0", 0, false, 0x0038, 13},
      {"IM 1", 1, false, 0x0038, 13},
      {"IM 2", 2, false, 0x4567, 19},
      {"NMI", 1, true, 0x0066, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    load(0x12FF, {0x67, 0x45});  // IM 2 vector at I*256+0xFF
    cpu.pc = 0x0200;
    cpu.sp = 0x3000;
    cpu.i = 0x12;
    cpu.r = 0x05;
    cpu.interruptMode = c.mode;
    cpu.iff1 = cpu.iff2 = true;
    cpu.halted = true;
    if (c.nmi) {
      cpu.resumeState.nmiRequest = true;
    } else {
      cpu.intRequest = true;
    }
    EXPECT_EQ(step(), c.tstates);
    EXPECT_EQ(cpu.pc, c.target);
    EXPECT_EQ(cpu.sp, 0x2FFE);
    EXPECT_EQ(bus.memory[0x2FFF], 0x02);
    EXPECT_EQ(bus.memory[0x2FFE], 0x00);
    EXPECT_FALSE(cpu.halted);
    EXPECT_FALSE(cpu.iff1);
    EXPECT_EQ(cpu.iff2, c.nmi);  // an NMI keeps the old iff1 in iff2
    EXPECT_EQ(cpu.r, 0x05);      // an interrupt entry does not advance R
  }
}

TEST_F(Z80CoreTest, HaltIdlesInFourStateStepsUntilAnInterrupt) {
  load(0x0100, {0x76});
  cpu.pc = 0x0100;
  cpu.sp = 0x3000;
  cpu.interruptMode = 1;
  cpu.iff1 = cpu.iff2 = true;
  EXPECT_EQ(step(), 4);
  EXPECT_TRUE(cpu.halted);
  EXPECT_EQ(cpu.pc, 0x0101);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(cpu.pc, 0x0101);
  EXPECT_EQ(cpu.resumeState.eventCount, 0u);
  cpu.intRequest = true;
  EXPECT_EQ(step(), 13);
  EXPECT_FALSE(cpu.halted);
  EXPECT_EQ(bus.memory[0x2FFE], 0x01);  // returns past the HALT
  EXPECT_EQ(bus.memory[0x2FFF], 0x01);
}

TEST_F(Z80CoreTest, FlagBits5And3KeepTheirValue) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"ADD A,B", {0x80}}, {"SUB n", {0xD6, 0x11}}, {"CP B", {0xB8}},      {"INC A", {0x3C}},
      {"DAA", {0x27}},     {"CPL", {0x2F}},         {"SCF", {0x37}},       {"BIT 3,A", {0xCB, 0x5F}},
      {"RLCA", {0x07}},    {"NEG", {0xED, 0x44}},   {"LDI", {0xED, 0xA0}}, {"ADC HL,DE", {0xED, 0x5A}},
  };
  for (const Case& c : cases) {
    for (const uint8_t before : {uint8_t(0x28), uint8_t(0x00)}) {
      SCOPED_TRACE(c.name);
      SetUp();
      for (size_t k = 0; k < c.code.size(); ++k) bus.memory[k] = c.code[k];
      cpu.a = 0x0F;  // results with bits 5 and 3 both clear and both set occur
      cpu.b = 0x19;
      cpu.f = before;
      cpu.h = 0x10;
      cpu.d = 0x08;
      step();
      EXPECT_EQ(cpu.f & 0x28, before);
    }
  }
  SetUp();
  load(0, {0xF1});  // POP AF loads them
  cpu.sp = 0x1000;
  load(0x1000, {0x28, 0x00});
  cpu.f = 0;
  step();
  EXPECT_EQ(cpu.f, 0x28);
}

TEST_F(Z80CoreTest, RAdvancesOncePerInstructionStart) {
  load(0, {0x3E, 0x80, 0xED, 0x4F, 0x00, 0x00, 0xED, 0x5F});  // LD A,0x80; LD R,A; NOP; NOP; LD A,R
  for (int k = 0; k < 5; ++k) step();
  EXPECT_EQ(cpu.a, 0x83);
  // A DD prefix step is an instruction start; the instruction after it is not.
  load(8, {0xDD, 0x21, 0x00, 0x00});
  const uint8_t r = cpu.r;
  step();
  EXPECT_EQ(cpu.r, uint8_t((r & 0x80) | ((r + 1) & 0x7F)));
}

TEST_F(Z80CoreTest, IndexPrefixesPickRealOrIndexHalves) {
  load(0, {0xDD, 0x46, 0x05,  // LD B,(IX+5)
           0xDD, 0x44,        // LD B,IXH
           0xDD, 0x66, 0xFE,  // LD H,(IX-2): the real H
           0xFD, 0x6F,        // LD IYL,A
           0xDD, 0xD9,        // EXX: swaps the real sets, IX stays
           0xDD, 0xEB});      // EX DE,IX
  cpu.ix = 0x1230;
  bus.memory[0x1235] = 0x99;
  bus.memory[0x122E] = 0x77;
  cpu.a = 0x42;
  cpu.l = 0x01;
  EXPECT_EQ(step(), 19);
  EXPECT_EQ(cpu.b, 0x99);
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(cpu.b, 0x12);
  step();
  EXPECT_EQ(cpu.h, 0x77);
  EXPECT_EQ(cpu.ix, 0x1230);
  step();
  EXPECT_EQ(cpu.iy, 0xFF42);
  cpu.h2 = 0xAB;
  step();
  EXPECT_EQ(cpu.h, 0xAB);
  EXPECT_EQ(cpu.h2, 0x77);
  EXPECT_EQ(cpu.ix, 0x1230);
  cpu.d = 0x55;
  cpu.e = 0x66;
  step();
  EXPECT_EQ(cpu.ix, 0x5566);
  EXPECT_EQ(cpu.d, 0x12);
  EXPECT_EQ(cpu.e, 0x30);
}

TEST_F(Z80CoreTest, InAndOutUseMemoryOrNothing) {
  load(0, {0xDB, 0x7F,    // IN A,(0x7F)
           0xD3, 0x10,    // OUT (0x10),A
           0xED, 0x40,    // IN B,(C)
           0xED, 0x70,    // IN F,(C): flags only
           0xED, 0x71});  // OUT (C),0
  cpu.a = 0x12;
  cpu.f = 0x01;
  EXPECT_EQ(step(), 11);
  EXPECT_EQ(cpu.a, 0xFF);
  EXPECT_EQ(cpu.f, 0x01);
  const std::array<uint8_t, 0x10000> before = bus.memory;
  EXPECT_EQ(step(), 11);
  EXPECT_EQ(bus.memory, before);
  cpu.b = 0x12;
  cpu.c = 0x34;
  bus.memory[0x1234] = 0x80;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(cpu.b, 0x80);
  EXPECT_EQ(cpu.f, 0x81);  // S set, carry kept, P clear (odd parity)
  cpu.b = 0x12;
  bus.memory[0x1234] = 0x00;
  step();
  EXPECT_EQ(cpu.b, 0x12);
  EXPECT_EQ(cpu.f & 0x40, 0x40);
  bus.memory[0x1234] = 0x5A;
  EXPECT_EQ(step(), 12);
  EXPECT_EQ(bus.memory[0x1234], 0x00);
}

TEST_F(Z80CoreTest, InirWritesFFUntilBIsZero) {
  load(0, {0xED, 0xB2});
  cpu.b = 3;
  cpu.h = 0x10;
  cpu.l = 0x00;
  cpu.f = 0x01;
  EXPECT_EQ(step(), 21);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(step(), 21);
  EXPECT_EQ(step(), 16);
  EXPECT_EQ(cpu.pc, 2);
  EXPECT_EQ(bus.memory[0x1000], 0xFF);
  EXPECT_EQ(bus.memory[0x1001], 0xFF);
  EXPECT_EQ(bus.memory[0x1002], 0xFF);
  EXPECT_EQ(bus.memory[0x1003], 0x00);
  EXPECT_EQ(cpu.b, 0);
  EXPECT_EQ(cpu.f, 0x43);  // Z and N set, carry kept
}

}  // namespace
}  // namespace zudarodi
