/*
 * Runs single opcodes on a processor core and checks registers, memory, status and accesses to its
 * host. TestHost plays the outside world: it serves program words, counts fetches and logs
 * external register accesses. CoreFixture joins it to a core that stands just after a fetched
 * opcode. Most behaviour is given as tables of cases with expected results, each run on a fresh
 * fixture. The last test instead runs the normal entry point and the general decoder from equal
 * random states and demands equal outcomes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "media/ssp1601.h"

namespace {

struct ExternalCall {
  bool write;
  Ssp1601Register reg;
  uint16_t value;
  Ssp1601ExternalAccess access;
  // Comparing four fields at once lets a test compare whole logs, which checks the order and
  // number of accesses as well as their contents.
  bool operator==(const ExternalCall&) const = default;
};

class TestHost : public Ssp1601Host {
 public:
  // A 16-bit address cannot exceed the 65536 words of `program`, so no bounds check is needed.
  uint16_t readProgramWord(uint16_t address) override { return program[address]; }
  // Fetches are counted apart from reads, because both go through readProgramWord. An immediate
  // operand counts as a fetch, while a data read such as `ld d, (A)` does not.
  void noteProgramFetch() override { ++fetches; }
  uint16_t readExternalRegister(Ssp1601Register reg, Ssp1601ExternalAccess access) override {
    calls.push_back({false, reg, 0, access});
    // The answer contains the register number, so a test can tell from the loaded value which
    // register was read: number 10 gives 0x110A.
    return uint16_t(0x1100 + unsigned(reg));
  }
  void writeExternalRegister(Ssp1601Register reg, uint16_t value, Ssp1601ExternalAccess access) override {
    calls.push_back({true, reg, value, access});
  }
  bool externalExecutionBlocked() const override { return false; }

  std::vector<uint16_t> program = std::vector<uint16_t>(65536, 0);
  uint32_t fetches = 0;
  std::vector<ExternalCall> calls;
};

struct CoreFixture {
  TestHost host;
  Ssp1601Core core;
  CoreFixture() {
    // The core keeps a pointer to the host inside this same object, so a copied fixture would
    // still talk to the host of the original.
    core.host = &host;
    core.pc = 0x0401;  // the opcode itself was fetched at 0x0400
  }
  // The address 0x0400 and the count of 7 cycles are just recognisable inputs; the tests expect
  // them back unchanged in the step result.
  Ssp1601StepResult run(uint16_t opcode) { return core.executeFetchedOpcode(opcode, 0x0400, 7); }
};

// Compares every architectural field of two cores.
bool sameState(const Ssp1601Core& a, const Ssp1601Core& b, std::string& diff) {
  // Names of differing fields are collected instead of stopping at the first, so one failure shows
  // the whole difference. The result is whether `diff` is empty, so the caller must pass in an
  // empty string.
  auto check = [&](bool equal, const char* name) {
    if (!equal) diff += std::string(name) + " ";
  };
  check(a.x == b.x, "X");
  check(a.y == b.y, "Y");
  check(a.a == b.a, "A");
  check(a.st == b.st, "ST");
  check(a.pc == b.pc, "PC");
  check(a.p == b.p, "P");
  check(a.stackPointer == b.stackPointer, "SP");
  check(std::memcmp(a.stack, b.stack, sizeof a.stack) == 0, "stack");
  check(std::memcmp(a.r, b.r, sizeof a.r) == 0, "r");
  check(std::memcmp(a.ram, b.ram, sizeof a.ram) == 0, "ram");
  check(a.lastStep.status == b.lastStep.status && a.lastStep.opcode == b.lastStep.opcode &&
            a.lastStep.pc == b.lastStep.pc && a.lastStep.cycles == b.lastStep.cycles,
        "lastStep");
  return diff.empty();
}

TEST(Ssp1601CoreTest, OpcodeCostTableFollowsTheGroups) {
  int counts[4] = {};
  for (uint32_t op = 0; op < 65536; ++op) {
    // The range is asserted before the value is used as an index into `counts`, whose slot 0 stays
    // unused.
    ASSERT_GE(kOpcodeCycles[op], 1);
    ASSERT_LE(kOpcodeCycles[op], 3);
    ++counts[kOpcodeCycles[op]];
    // The top seven bits form the group, so the 512 opcodes sharing them must cost the same.
    ASSERT_EQ(kOpcodeCycles[op], kOpcodeCycles[op & 0xFE00]) << std::hex << op;
  }
  // The totals are whole groups of 512: 110, 10 and 8, together 128. The lists below name ten
  // groups of cost 2 and eight of cost 3, so with these totals each remaining group must cost 1.
  EXPECT_EQ(counts[1], 56320);
  EXPECT_EQ(counts[2], 5120);
  EXPECT_EQ(counts[3], 4096);
  for (unsigned g : {4u, 6u, 36u, 38u, 20u, 52u, 68u, 84u, 100u, 116u})
    EXPECT_EQ(kOpcodeCycles[g << 9], 2) << g;
  for (unsigned g : {5u, 37u, 21u, 53u, 69u, 85u, 101u, 117u}) EXPECT_EQ(kOpcodeCycles[g << 9], 3) << g;
  EXPECT_EQ(kMaxSspCyclesPerRunChunk, 4096u);
}

// One instruction from a prepared state; expected status and a check of the
// result. Values are worked out by hand from the instruction rules.
struct InstructionCase {
  const char* name;
  uint16_t opcode;
  // A null function means that nothing needs preparing; the loop skips it, and does the same for a
  // null `check`.
  std::function<void(Ssp1601Core&, TestHost&)> setup;
  // The table uses 0 for a completed instruction, 1 for an illegal one, 2 for a pop from an empty
  // stack and 3 for a push onto a full one.
  uint8_t status;
  std::function<void(const Ssp1601Core&, const TestHost&)> check;
};

TEST(Ssp1601CoreTest, InstructionEffectsAndStatus) {
  const std::vector<InstructionCase> cases = {
      {"nop changes nothing", 0x0000, [](Ssp1601Core& c, TestHost&) { c.a = 0x12345678; }, 0,
       [](const Ssp1601Core& c, const TestHost& h) {
         EXPECT_EQ(c.a, 0x12345678u);
         EXPECT_EQ(c.pc, 0x0401);
         EXPECT_TRUE(h.calls.empty());
       }},
      {"ld A, P fills all 32 bits", 0x0037,
       [](Ssp1601Core& c, TestHost&) {
         // The product is doubled: 4660 * -3 * 2 = -27960, which is 0xFFFF92C8 in A. P itself is
         // not prepared here, so it has to be derived from X and Y when it is read.
         c.x = 0x1234;
         c.y = -3;
         c.a = 0xFFFF;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, uint32_t(0x1234 * -3 * 2));
         EXPECT_EQ(c.p, 0x1234 * -3 * 2);
       }},
      {"ld ST, P stores the high half", 0x0047,
       [](Ssp1601Core& c, TestHost&) {
         // The doubled product is 0x00918000, so ST receives 0x0091.
         c.x = 0x4000;
         c.y = 0x0123;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.st, uint16_t((0x4000 * 0x0123 * 2) >> 16)); }},
      {"write to P is illegal", 0x0073, nullptr, 1, nullptr},
      {"register 13 is illegal", 0x00D0, nullptr, 1, nullptr},
      {"push onto a full stack", 0x0051,
       [](Ssp1601Core& c, TestHost&) {
         // The stack has six slots, so a pointer of 6 means full. The refused push must leave both
         // pointer and slots alone.
         c.stackPointer = 6;
         c.x = 0x5555;
       },
       3,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.stackPointer, 6);
         for (uint16_t v : c.stack) EXPECT_EQ(v, 0);
       }},
      {"pop from an empty stack", 0x0015, [](Ssp1601Core& c, TestHost&) { c.x = 7; }, 2,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.x, 7); }},
      {"ret pops into PC", 0x0065,
       [](Ssp1601Core& c, TestHost&) {
         // The pointer names the next free slot, so with a pointer of 1 the top value lies in slot
         // 0.
         c.stack[0] = 0x0123;
         c.stackPointer = 1;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.pc, 0x0123);
         EXPECT_EQ(c.stackPointer, 0);
       }},
      {"ld X, Y recomputes P", 0x0012,
       [](Ssp1601Core& c, TestHost&) {
         // X becomes -2 as well, and -2 * -2 * 2 = 8.
         c.y = -2;
         c.x = 1;
       },
       0, [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.p, 8); }},
      {"sub A leaves zero and Z", 0x2003,
       [](Ssp1601Core& c, TestHost&) {
         // ST starts with N (0x8000) set and ends with just Z (0x2000), so the old flag has to be
         // cleared as well as the new one set.
         c.a = 0x80001234;
         c.st = 0x8000;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 0u);
         EXPECT_EQ(c.st, 0x2000);
       }},
      {"sub blind subtracts 0xFFFF0000", 0x2000, [](Ssp1601Core& c, TestHost&) { c.a = 0x00000001; }, 0,
       [](const Ssp1601Core& c, const TestHost&) {
         // A 16-bit operand acts on the high half of A. Taking 0xFFFF0000 from 1 wraps modulo 2^32
         // to 0x00010001.
         EXPECT_EQ(c.a, 0x00010001u);
         EXPECT_EQ(c.st & 0xA000, 0);
       }},
      {"cmp simm sets N and keeps A", 0x7802, [](Ssp1601Core& c, TestHost&) { c.a = 0x00010000; }, 0,
       [](const Ssp1601Core& c, const TestHost&) {
         // The high halves give 1 - 2, which is negative and sets N, but the difference is dropped
         // and A keeps its value.
         EXPECT_EQ(c.a, 0x00010000u);
         EXPECT_EQ(c.st, 0x8000);
       }},
      {"add immediate fetches one word", 0x8800,
       [](Ssp1601Core& c, TestHost& h) {
         // The immediate is the word after the opcode and is added to the high half: 3 + 2 = 5.
         // Fetching it moves PC on by one.
         h.program[0x0401] = 0x0002;
         c.a = 0x00030000;
       },
       0,
       [](const Ssp1601Core& c, const TestHost& h) {
         EXPECT_EQ(c.a, 0x00050000u);
         EXPECT_EQ(c.pc, 0x0402);
         EXPECT_EQ(h.fetches, 1u);
       }},
      {"and with a pointer register", 0xA000 | (9 << 9) | 0x0100 | 0x01,
       [](Ssp1601Core& c, TestHost&) {
         // Bit 8 of the opcode selects the second bank of pointer registers, so pointer 1 is r[5].
         // Its value goes to the high half with zeros below, which also clears the low half of A.
         c.r[5] = 0x0F;
         c.a = 0xFFFFFFFF;
       },
       0, [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.a, 0x000F0000u); }},
      {"eor with RAM1 direct address", 0xE000 | (3 << 9) | 0x0100 | 0x42,
       [](Ssp1601Core& c, TestHost&) {
         c.ram[1][0x42] = 0x8000;
         c.a = 0x00001111;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 0x80001111u);
         EXPECT_EQ(c.st, 0x8000);
       }},
      {"mld clears A without setting Z", 0xB700 | 0x33,
       [](Ssp1601Core& c, TestHost&) {
         // The four top bits of ST are cleared and the low three kept, 0xF007 to 0x0007. Z stays
         // clear even though A becomes zero, unlike after a subtraction.
         c.a = 5;
         c.st = 0xF007;
         c.ram[1][0] = 3;
         c.ram[0][0] = 4;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 0u);
         EXPECT_EQ(c.st, 0x0007);
         EXPECT_EQ(c.p, 24);
       }},
      {"mpys subtracts the old product", 0x3600 | 0x33,
       [](Ssp1601Core& c, TestHost&) {
         // The old product is used before the new operands are loaded: 20 - 2 * 3 * 2 = 8. After
         // that X and Y take the RAM words and P becomes -1 * 5 * 2 = -10.
         c.x = 2;
         c.y = 3;
         c.a = 20;
         c.ram[1][0] = 5;
         c.ram[0][0] = -1;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 8u);
         EXPECT_EQ(c.x, -1);
         EXPECT_EQ(c.y, 5);
         EXPECT_EQ(c.p, -10);
       }},
      {"shr of the most negative A", 0x9002, [](Ssp1601Core& c, TestHost&) { c.a = 0x80000000; }, 0,
       [](const Ssp1601Core& c, const TestHost&) {
         // The shift is arithmetic: the sign bit is copied down, so a negative A stays negative.
         EXPECT_EQ(c.a, 0xC0000000u);
         EXPECT_EQ(c.st, 0x8000);
       }},
      {"shr of one gives zero", 0x9002, [](Ssp1601Core& c, TestHost&) { c.a = 1; }, 0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 0u);
         EXPECT_EQ(c.st, 0x2000);
       }},
      {"abs of a negative A", 0x9007, [](Ssp1601Core& c, TestHost&) { c.a = 0xFFFFFFFE; }, 0,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.a, 2u); }},
      {"mod with an undefined operation", 0x9001, nullptr, 1, nullptr},
      {"mod with a false condition does nothing", 0x9156, [](Ssp1601Core& c, TestHost&) { c.a = 4; }, 0,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.a, 4u); }},
      {"bra with condition 3 consumes its target", 0x4C30, nullptr, 1,
       [](const Ssp1601Core& c, const TestHost& h) {
         // Even an illegal condition consumes the target word. PC therefore ends after both words,
         // and execution would not resume in the middle of the instruction.
         EXPECT_EQ(c.pc, 0x0402);
         EXPECT_EQ(h.fetches, 1u);
       }},
      {"bra on N taken", 0x4D70,
       [](Ssp1601Core& c, TestHost& h) {
         c.st = 0x8000;
         h.program[0x0401] = 0x0055;
       },
       0, [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.pc, 0x0055); }},
      {"call pushes the return address", 0x4800,
       [](Ssp1601Core& c, TestHost& h) {
         c.stackPointer = 2;
         h.program[0x0401] = 0x0777;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.pc, 0x0777);
         EXPECT_EQ(c.stackPointer, 3);
         // The address pushed is the one after the target word, 0x0402, and it lands in the slot
         // the pointer named before the push.
         EXPECT_EQ(c.stack[2], 0x0402);
       }},
      {"call on a full stack does not jump", 0x4800,
       [](Ssp1601Core& c, TestHost& h) {
         // The target word is still fetched when the push fails, so PC ends at 0x0402 and not at
         // the call target.
         c.stackPointer = 6;
         h.program[0x0401] = 0x0777;
       },
       3, [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.pc, 0x0402); }},
      {"ld d, ((ri)) bumps the RAM word before the modifier", 0x0A00 | 0x10 | 0x04,
       [](Ssp1601Core& c, TestHost& h) {
         // Three steps happen in order: the RAM word 0x1000 is used as a program address, that
         // word is increased to 0x1001, and then the modifier moves r0 from 0x20 to 0x21.
         c.r[0] = 0x20;
         c.ram[0][0x20] = 0x1000;
         h.program[0x1000] = 0xBEEF;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(uint16_t(c.x), 0xBEEF);
         EXPECT_EQ(c.ram[0][0x20], 0x1001);
         EXPECT_EQ(c.r[0], 0x21);
       }},
      {"sub ((ri)) through a direct address", 0x2A00 | 0x0100 | 0x0B,
       [](Ssp1601Core& c, TestHost& h) {
         // The low bits 0x0B split into modifier 2 and pointer 3. Pointer 3 means a direct
         // address, so the modifier is the address itself, RAM1 word 2, and no pointer register
         // changes.
         c.ram[1][2] = 0x0040;
         h.program[0x0040] = 0x0001;
         c.a = 0x00030000;
         c.r[6] = 9;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.a, 0x00020000u);
         EXPECT_EQ(c.ram[1][2], 0x0041);
         EXPECT_EQ(c.r[6], 9);
       }},
      {"ld d, (A) reads program memory at AH", 0x4A00 | 0x20,
       [](Ssp1601Core& c, TestHost& h) {
         c.a = 0x03000000;
         h.program[0x0300] = 0x1234;
       },
       0,
       [](const Ssp1601Core& c, const TestHost& h) {
         EXPECT_EQ(c.y, 0x1234);
         EXPECT_EQ(h.fetches, 0u);
       }},
      {"ld ri, s with a modifier is illegal", 0x1404, nullptr, 1, nullptr},
      {"ld ri, s loads r3 by its pointer field", 0x1530 | 0x3,
       [](Ssp1601Core& c, TestHost&) { c.a = 0x12AB0000; }, 0,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.r[7], 0xAB); }},
      {"ldi ri, simm", 0x1F00 | 0x99, nullptr, 0,
       [](const Ssp1601Core& c, const TestHost&) { EXPECT_EQ(c.r[7], 0x99); }},
      {"ld (ri), s through p = 3 is a direct address", 0x0400 | 0x30 | 0x0F,
       [](Ssp1601Core& c, TestHost&) {
         c.a = 0x77770000;
         // r3 gets a value that would be a valid address, so the test notices if the core uses or
         // changes it instead of writing to direct address 3.
         c.r[3] = 0x50;
       },
       0,
       [](const Ssp1601Core& c, const TestHost&) {
         EXPECT_EQ(c.ram[0][3], 0x7777);
         EXPECT_EQ(c.r[3], 0x50);
       }},
      {"undefined group 8", 0x1000, nullptr, 1, nullptr},
      {"undefined group 127", 0xFE00, nullptr, 1, nullptr},
  };
  for (const InstructionCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    CoreFixture f;
    if (tc.setup) tc.setup(f.core, f.host);
    const Ssp1601StepResult step = f.run(tc.opcode);
    EXPECT_EQ(step.status, tc.status);
    EXPECT_EQ(step.opcode, tc.opcode);
    EXPECT_EQ(step.pc, 0x0400);
    EXPECT_EQ(step.cycles, 7u);
    EXPECT_EQ(f.core.lastStep.status, tc.status);
    if (tc.check) tc.check(f.core, f.host);
  }
}

// The low three bits of ST give the ring size as a power of two, with 0 meaning 256. Modifier 2
// steps down and 3 steps up inside the ring, while 1 steps up ignoring it. With ring bits 2, 0x13
// stepped up becomes 0x10: the low two bits wrap and the upper bits stay.
TEST(Ssp1601CoreTest, PointerModifiersWrapInTheRing) {
  struct Case {
    uint16_t ringBits;
    uint8_t start;
    unsigned modifier;
    uint8_t expected;
  } cases[] = {
      {2, 0x13, 3, 0x10}, {2, 0x13, 2, 0x12}, {2, 0x10, 2, 0x13}, {0, 0xFF, 3, 0x00}, {0, 0x00, 2, 0xFF},
      {7, 0xFF, 3, 0x80}, {3, 0x13, 1, 0x14}, {3, 0xFF, 1, 0x00}, {5, 0x7F, 0, 0x7F},
  };
  for (const Case& tc : cases) {
    CoreFixture f;
    f.core.st = tc.ringBits;
    f.core.r[0] = tc.start;
    // The known word lies at the starting address, so finding it in A proves that the access used
    // the pointer before it was modified.
    f.core.ram[0][tc.start] = 0x4321;
    f.run(uint16_t(0x0200 | 0x30 | (tc.modifier << 2)));  // ld A, (r0 with modifier)
    EXPECT_EQ(f.core.r[0], tc.expected)
        << "ring " << tc.ringBits << " start " << int(tc.start) << " m " << tc.modifier;
    EXPECT_EQ(f.core.ah(), 0x4321);
  }
  // RAM1 goes through r4-r6 in the same way; p = 3 never touches r7.
  CoreFixture f;
  f.core.r[6] = 0x21;
  f.core.r[7] = 0x33;
  f.run(0x0300 | 0x30 | 0x02 | (1 << 2));
  EXPECT_EQ(f.core.r[6], 0x22);
  // With pointer field 3 the modifier bits are a direct address, so r7 keeps 0x33.
  f.run(0x0300 | 0x30 | 0x03 | (3 << 2));
  EXPECT_EQ(f.core.r[7], 0x33);
}

TEST(Ssp1601CoreTest, ExternalRegisterSpecialCasesOfGroupZero) {
  using A = Ssp1601ExternalAccess;
  using R = Ssp1601Register;
  struct Case {
    uint16_t opcode;
    uint16_t st;
    std::vector<ExternalCall> calls;
  } cases[] = {
      {0x000F, 0, {{false, R::AL, 0, A::ResetPmc}}},
      {0x00F0, 0, {{true, R::AL, 0xFFFF, A::ResetPmc}}},
      {0x0080, 0, {{true, R::PM0, 0xFFFF, A::ProgramPmacWrite}}},
      {0x00C0, 0, {{true, R::PM4, 0xFFFF, A::ProgramPmacWrite}}},
      {0x00B0, 0x20, {{true, R::XST, 0xFFFF, A::ProgramPmacWrite}}},
      {0x00B0, 0, {{true, R::XST, 0xFFFF, A::Write}}},
      {0x0009, 0, {{false, R::PM1, 0, A::ProgramPmacRead}}},
      {0x000B, 0x40, {{false, R::XST, 0, A::ProgramPmacRead}}},
      {0x000B, 0, {{false, R::XST, 0, A::Read}}},
      {0x000E, 0, {{false, R::PMC, 0, A::Read}}},
      {0x003A, 0, {{false, R::PM2, 0, A::Read}}},
      {0x00E3, 0, {{true, R::PMC, 0x00AB, A::Write}}},
  };
  for (const Case& tc : cases) {
    CoreFixture f;
    f.core.st = tc.st;
    f.core.a = 0x00AB5678;
    EXPECT_EQ(f.run(tc.opcode).status, 0);
    // Comparing the whole log also catches an extra access, not just a wrong one.
    EXPECT_EQ(f.host.calls, tc.calls) << std::hex << tc.opcode;
    if (tc.opcode == 0x00F0) {
      // A write to AL replaces the low half alone: 0xFFFF goes in below and the upper 0x00AB
      // stays.
      EXPECT_EQ(f.core.a, 0x00ABFFFFu);
    }
    if (tc.opcode == 0x003A) {
      EXPECT_EQ(f.core.ah(), 0x1100 + 10);
    }
  }
}

// Every opcode of the fast path must act exactly as the general decoder
// does, from random states that cover empty and full stacks, both flags and
// pointer values near their wrap.
TEST(Ssp1601CoreTest, FastPathMatchesTheGeneralDecoder) {
  const uint16_t fastOpcodes[] = {0x0013, 0x0023, 0x0065, 0x0204, 0x0230, 0x0233, 0x0234, 0x0435,
                                  0x06F0, 0x06F1, 0x1330, 0x1331, 0x1432, 0x1530, 0x1531, 0x4800,
                                  0x4850, 0x4950, 0x4C00, 0x4C50, 0x4D50, 0x9002, 0x9003, 0x9006,
                                  0x9007, 0x9733, 0x9774, 0x97B4, 0x97F0, 0x97F4, 0xB734};
  // The fixed seed makes each run use the same states, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(1601);
  auto r16 = [&] { return uint16_t(rng()); };
  for (int trial = 0; trial < 400; ++trial) {
    // Both hosts are filled with the same program below, but each has its own fetch counter, so
    // the two paths can be compared on fetches too.
    TestHost hostA, hostB;
    Ssp1601Core base;
    base.x = int16_t(r16());
    base.y = int16_t(r16());
    // X and Y were set directly, so the stored product has to be brought in line with them by
    // hand.
    base.p = base.product();
    const uint32_t specials[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu};
    // Five trials in seven take an edge value for A, where shifts, negation and flags behave
    // specially; the others take a random one.
    base.a = trial % 7 < 5 ? specials[trial % 5] : uint32_t(rng());
    // Bits 0x4000 and 0x2000 are cleared first, then one trial in four sets Z and another sets N.
    // N may also be set by the random bits.
    base.st = uint16_t(r16() & ~0x6000u) | uint16_t((trial & 3) == 1   ? 0x2000
                                                    : (trial & 3) == 2 ? 0x8000
                                                                       : 0);
    base.pc = r16();
    // The values 0 to 6 run from an empty stack to a full one.
    base.stackPointer = uint8_t(trial % 7);
    for (uint16_t& v : base.stack) v = r16();
    // Half of the trials put the pointers at 0xFF, where a step up wraps.
    for (uint8_t& v : base.r) v = (trial & 4) ? uint8_t(0xFF) : uint8_t(rng());
    for (auto& bank : base.ram)
      for (uint16_t& v : bank) v = r16();
    for (uint32_t i = 0; i < 65536; ++i)
      hostA.program[i] = hostB.program[i] = uint16_t(i * 2654435761u >> 16);
    for (uint16_t opcode : fastOpcodes) {
      // Both cores start again from `base` for each opcode, so a result never carries over into
      // the next comparison.
      Ssp1601Core fast = base, slow = base;
      fast.host = &hostA;
      slow.host = &hostB;
      // The hosts are shared by all opcodes of a trial, so their counters must be reset before
      // each pair of runs.
      hostA.fetches = hostB.fetches = 0;
      fast.executeFetchedOpcode(opcode, 0x1234, 2);
      slow.executeFetchedOpcodeGeneral(opcode, 0x1234, 2);
      std::string diff;
      ASSERT_TRUE(sameState(fast, slow, diff))
          << "opcode " << std::hex << opcode << " trial " << std::dec << trial << " differs in " << diff;
      ASSERT_EQ(hostA.fetches, hostB.fetches) << std::hex << opcode;
    }
  }
}

}  // namespace
