// The non-branch instructions: address-error rules, the order of register
// updates, the multiply-accumulate saturation, and the arithmetic checked
// against the host's own (division idioms, 64-bit products, MAC closed forms).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cpu/sh2.h"
#include "cpu/tests/sh2_test_host.h"

namespace zudarodi {
namespace {

using sh2test::Access;
using sh2test::Sh2Bench;
using Ex = Sh2Exception;

// Every case runs one step on a fresh bench. A faulting access must still reach the host with its
// full size and value, and the address error is then entered on top of it.
TEST(Sh2Ops, AddressErrorRulesStillMakeTheAccess) {
  struct Case {
    const char* name;
    uint16_t opcode;
    uint32_t r1;
    bool fault;
    // An entry holds the kind (r read, w write, t the read half of TAS.B), the size in bytes, the
    // address and the value.
    std::vector<Access> accesses;  // data accesses of the instruction, in order
  };
  // The address that counts is the effective one: 0x2002 + 4 gives the misaligned 0x2006, and
  // 0xFFFFFF00 predecremented by 4 gives 0xFFFFFEFC, which has crossed into the 8-bit area.
  const Case cases[] = {
      {"MOV.L @R1,R2 8-bit area", 0x6212, 0xFFFFFE10, true, {{'r', 4, 0xFFFFFE10, 0}}},
      {"MOV.L @R1,R2 16/32-bit area", 0x6212, 0xFFFFFF10, false, {{'r', 4, 0xFFFFFF10, 0}}},
      {"MOV.B @R1,R2 16/32-bit area", 0x6210, 0xFFFFFF10, true, {{'r', 1, 0xFFFFFF10, 0}}},
      {"MOV.B @R1,R2 8-bit area", 0x6210, 0xFFFFFE10, false, {{'r', 1, 0xFFFFFE10, 0}}},
      {"MOV.W @R1,R2 odd", 0x6211, 0x2001, true, {{'r', 2, 0x2001, 0xBBCC}}},
      {"MOV.W R2,@R1 odd", 0x2121, 0x2001, true, {{'w', 2, 0x2001, 0x5678}}},
      {"MOV.L R2,@(4,R1) misaligned base", 0x1121, 0x2002, true, {{'w', 4, 0x2006, 0x12345678}}},
      {"MOV.L R2,@-R1 into the 8-bit area", 0x2126, 0xFFFFFF00, true, {{'w', 4, 0xFFFFFEFC, 0x12345678}}},
      {"TAS.B @R1 plain memory",
       0x411B,
       0x20000000,
       false,
       {{'t', 1, 0x20000000, 0}, {'w', 1, 0x20000000, 0x80}}},
      {"TAS.B @R1 cache-through",
       0x411B,
       0xC0000000,
       true,
       {{'t', 1, 0xC0000000, 0}, {'w', 1, 0xC0000000, 0x80}}},
      {"TAS.B @R1 cache arrays",
       0x411B,
       0x60000000,
       true,
       {{'t', 1, 0x60000000, 0}, {'w', 1, 0x60000000, 0x80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.core.r[1] = c.r1;
    b.core.r[2] = 0x12345678;
    // Bytes AA BB CC DD from 0x2000, so the odd word read at 0x2001 is 0xBBCC.
    b.host.setCode(0x2000, {0xAABB, 0xCCDD});
    b.code({c.opcode});
    const Sh2StepResult r = b.core.step();
    EXPECT_EQ(r.exception, c.fault ? Ex::AddressError : Ex::None);
    // Entering the exception adds 5 cycles to the instruction's own price from the table.
    EXPECT_EQ(r.cycles, b.core.budgetTables->cycles(c.opcode) + (c.fault ? 5u : 0u));
    std::vector<Access> data;
    // The log also holds the opcode fetches and the exception entry: two pushes in the 8 bytes
    // below kStack and the read of vector 9 at address 36. Dropping them leaves the instruction's
    // own accesses.
    for (const Access& a : b.host.log) {
      if (a.kind == 'f') continue;
      if (a.kind == 'w' && a.address >= Sh2Bench::kStack - 8 && a.address < Sh2Bench::kStack) continue;
      if (a.kind == 'r' && a.address == 9 * 4) continue;
      data.push_back(a);
    }
    EXPECT_EQ(data, c.accesses);
    if (c.fault) {
      // The stacked pc is that of the following instruction, not of the one that faulted. It lies
      // at the lower of the two pushed longs, with SR above it.
      EXPECT_EQ(b.host.longAt(Sh2Bench::kStack - 8), Sh2Bench::kStart + 2);
      EXPECT_EQ(b.core.pc, Sh2Bench::handler(9));
    }
  }
  Sh2Bench b;  // the odd MOV.W still delivers its word, sign-extended
  b.core.r[1] = 0x2001;
  // Bytes 00 80 01 00: the word at 0x2001 is 0x8001, which extends to 0xFFFF8001.
  b.host.setCode(0x2000, {0x0080, 0x0100});
  b.code({0x6211});
  b.core.step();
  EXPECT_EQ(b.core.r[2], 0xFFFF8001u);
}

// Covers instructions that name one register as both address and data, where the result depends on
// which update comes last.
TEST(Sh2Ops, RegisterUpdateOrder) {
  struct Case {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t r1, expectR1, expectAt0x1FFC;
  };
  // A load overwrites the increment, so R1 ends as the loaded data and not as 0x2004. A store
  // takes R1 before the decrement: 0x2000 goes to 0x1FFC. The byte case loads 0xDE, the first byte
  // of the big-endian long, and sign-extends it.
  const Case cases[] = {
      {"MOV.L @R1+,R1 keeps the loaded value", {0x6116}, 0x2000, 0xDEADBEEF, 0},
      {"MOV.L R1,@-R1 stores the old value", {0x2116}, 0x2000, 0x1FFC, 0x2000},
      {"MOV.B @R1+,R1 keeps the loaded value", {0x6114}, 0x2000, 0xFFFFFFDE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.host.setLong(0x2000, 0xDEADBEEF);
    b.core.r[1] = c.r1;
    b.code(c.code);
    EXPECT_EQ(b.core.step().exception, Ex::None);
    EXPECT_EQ(b.core.r[1], c.expectR1);
    // For the two loads the expected 0 shows that nothing was written below the address.
    EXPECT_EQ(b.host.longAt(0x1FFC), c.expectAt0x1FFC);
  }
}

// The whole of R0, R3 and SR is compared after one step, so a stray change to the source register
// or to another status bit fails as well as a wrong result.
TEST(Sh2Ops, RegisterOnlyInstructions) {
  struct Case {
    const char* name;
    uint16_t opcode;
    uint32_t r0, r3, sr;
    uint32_t expectR0, expectR3, expectSr;
  };
  // SR holds T in bit 0, S in bit 1, Q in bit 8 and M in bit 9. DIV0S with R3 negative and R0
  // positive sets Q, clears M and sets T because the signs differ, giving 0x101. ADDC computes
  // 0xFFFFFFFF + 1 + T = 1 with a carry out, and CMP/STR sets T for the one matching byte, 0x33.
  const Case cases[] = {
      {"AND #0x0F,R0 clears bits 8-31", 0xC90F, 0x12345678, 0, 0, 0x08, 0, 0},
      {"OR #0x0F,R0 keeps them", 0xCB0F, 0x12345670, 0, 0, 0x1234567F, 0, 0},
      {"DT R3 reaching 0", 0x4310, 0, 1, 0, 0, 0, 1},
      {"DT R3 from 0", 0x4310, 0, 0, 1, 0, 0xFFFFFFFF, 0},
      {"DIV0U", 0x0019, 0, 0, 0x301, 0, 0, 0},
      {"DIV0S R0,R3, R3 negative, R0 positive", 0x2307, 5, 0x80000000, 0, 5, 0x80000000, 0x101},
      // Shifted 0x80000003 less itself: 0, no borrow, so Q = 0 and T = 1.
      {"DIV1 R3,R3 divides by the shifted value", 0x3334, 0, 0x40000001, 1, 0, 0, 1},
      {"MOVA at an address with bit 1 set", 0xC702, 0, 0, 0, 0x100C, 0, 0},
      {"ADDC carry", 0x330E, 1, 0xFFFFFFFF, 1, 1, 1, 1},
      {"SUBC borrow", 0x330A, 1, 0, 1, 1, 0xFFFFFFFE, 1},
      {"NEGC R0,R3 with zero and no T", 0x630A, 0, 7, 0, 0, 0, 0},
      {"ADDV overflow", 0x330F, 1, 0x7FFFFFFF, 0, 1, 0x80000000, 1},
      {"SUBV overflow", 0x330B, 1, 0x80000000, 0, 1, 0x7FFFFFFF, 1},
      {"CMP/STR equal byte", 0x230C, 0x11223344, 0x55663377, 0, 0x11223344, 0x55663377, 1},
      {"LDC R0,SR keeps 0x3F3", 0x400E, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0x3F3},
      {"XTRCT R0,R3", 0x230D, 0x11112222, 0x33334444, 0, 0x11112222, 0x22223333, 0},
      {"SWAP.B R0,R3", 0x6308, 0xAABBCCDD, 0, 0, 0xAABBCCDD, 0xAABBDDCC, 0},
      {"ROTCR R3 through T", 0x4325, 0, 2, 1, 0, 0x80000001, 0},
      {"SHAR R3", 0x4321, 0, 0x80000001, 0, 0, 0xC0000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    // Only the PC-relative case depends on this address. MOVA takes 0x1002 + 4 = 0x1006, rounds it
    // down to 0x1004 and adds 2 * 4, giving 0x100C; without the rounding it would be 0x100E.
    b.core.pc = 0x1002;
    b.core.r[0] = c.r0;
    b.core.r[3] = c.r3;
    b.core.sr = c.sr;
    b.code({c.opcode});
    EXPECT_EQ(b.core.step().exception, Ex::None);
    EXPECT_EQ(b.core.r[0], c.expectR0);
    EXPECT_EQ(b.core.r[3], c.expectR3);
    EXPECT_EQ(b.core.sr, c.expectSr);
  }
  Sh2Bench b;  // MOV.L @(disp,PC) at an address with bit 1 set
  b.core.pc = 0x1002;
  b.host.setLong(0x100C, 0x01020304);
  b.code({0xD302});
  b.core.step();
  EXPECT_EQ(b.core.r[3], 0x01020304u);
}

// Pins both sides of each saturation limit, since the two limits are not symmetric: a sum of +2^31
// or +2^47 is already out of range, while -2^31 and -2^47 still fit.
TEST(Sh2Ops, MultiplyAccumulateSaturation) {
  struct Case {
    const char* name;
    uint16_t opcode;  // MAC.W @R1+,@R2+ or MAC.L @R1+,@R2+
    uint32_t a, b;    // at @R2 and @R1
    // The s column is the starting SR value, so S = 1 is written as 2.
    uint32_t s, mach, macl;
    uint32_t expectMach, expectMacl;
  };
  // First case: 0x10 * 2 + 0x7FFFFFF0 = 0x80000010, above the 32-bit limit, so MACL becomes
  // 0x7FFFFFFF and MACH bit 0 is set. The negative case ORs that bit into the existing 0x10,
  // giving 0x11, while an in-range sum leaves MACH alone. MAC.L clamps to 48 bits and sign-extends
  // into the upper half of MACH, hence 0xFFFF8000 for -2^47.
  const Case cases[] = {
      {"MAC.W S=1 positive saturation", 0x421F, 0x10, 2, 2, 0, 0x7FFFFFF0, 1, 0x7FFFFFFF},
      {"MAC.W S=0 same operands", 0x421F, 0x10, 2, 0, 0, 0x7FFFFFF0, 0, 0x80000010},
      {"MAC.W S=1 negative saturation", 0x421F, 0xFFF0, 2, 2, 0x10, 0x80000010, 0x11, 0x80000000},
      {"MAC.W S=1 in range keeps MACH", 0x421F, 3, 0xFFFF, 2, 0x1230, 5, 0x1230, 2},
      {"MAC.W S=1 sum of exactly 2^31 saturates", 0x421F, 1, 1, 2, 0, 0x7FFFFFFF, 1, 0x7FFFFFFF},
      {"MAC.W S=1 sum of exactly -2^31 does not", 0x421F, 0xFFFF, 1, 2, 0, 0x80000001, 0, 0x80000000},
      {"MAC.L S=1 sum of exactly 2^47 saturates", 0x021F, 1, 1, 2, 0x7FFF, 0xFFFFFFFF, 0x00007FFF,
       0xFFFFFFFF},
      {"MAC.L S=1 sum of exactly -2^47 does not", 0x021F, 0xFFFFFFFF, 1, 2, 0x8000, 1, 0xFFFF8000, 0},
      {"MAC.L S=1 positive saturation", 0x021F, 0x7FFFFFFF, 0x7FFFFFFF, 2, 0, 0, 0x00007FFF, 0xFFFFFFFF},
      {"MAC.L S=1 negative saturation", 0x021F, 0x80000000, 0x7FFFFFFF, 2, 0, 0, 0xFFFF8000, 0},
      {"MAC.L S=1 in range sign-extends", 0x021F, 0xFFFFFFFF, 1, 2, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"MAC.L S=0 wraps 64 bits", 0x021F, 0xFFFFFFFF, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh2Bench b;
    b.core.r[1] = 0x2100;
    b.core.r[2] = 0x2000;
    if (c.opcode == 0x421F) {
      b.host.setWord(0x2000, static_cast<uint16_t>(c.a));
      b.host.setWord(0x2100, static_cast<uint16_t>(c.b));
    } else {
      b.host.setLong(0x2000, c.a);
      b.host.setLong(0x2100, c.b);
    }
    b.core.sr = c.s;
    b.core.mach = c.mach;
    b.core.macl = c.macl;
    b.code({c.opcode});
    EXPECT_EQ(b.core.step().cycles, 3u);
    EXPECT_EQ(b.core.mach, c.expectMach);
    EXPECT_EQ(b.core.macl, c.expectMacl);
    // Both pointers advance by the operand size, whether or not the sum saturated.
    const uint32_t size = c.opcode == 0x421F ? 2 : 4;
    EXPECT_EQ(b.core.r[2], 0x2000 + size);
    EXPECT_EQ(b.core.r[1], 0x2100 + size);
  }
  Sh2Bench b;  // MAC.W @R1+,@R1+ reads two consecutive words
  b.core.r[1] = 0x2000;
  // The second read must see the pointer already advanced by the first: 3 * 5 = 15, where reading
  // one word twice would give 9 or 25.
  b.host.setCode(0x2000, {3, 5});
  b.code({0x411F});
  b.core.step();
  EXPECT_EQ(b.core.macl, 15u);
  EXPECT_EQ(b.core.r[1], 0x2004u);
}

// The operand tables: fixed corner values, then values drawn from a seeded
// generator, so a failure names a reproducible case.
std::vector<uint32_t> operandTable(size_t drawn, uint32_t seed) {
  std::vector<uint32_t> v = {0,          1,          2,          3,          0x7FFF,
                             0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                             0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678, 0xDEADBEEF,
                             0x55555555, 0xAAAAAAAA, 1000,       0xFFFFFC18};
  // The standard fixes the mt19937 sequence and only % and shifts are applied to it, so a seed
  // gives the same table with every library.
  std::mt19937 rng(seed);
  for (size_t i = 0; i < drawn; ++i) {
    const uint32_t x = rng();
    // Without the shift, half of the draws would be 2^31 or more and small operands would hardly
    // occur.
    v.push_back(x >> (rng() % 32));  // all magnitudes
  }
  return v;
}

// Runs words placed at 0x1000 until pc reaches their end.
void runCode(Sh2Bench& b, const std::vector<uint16_t>& code) {
  // Only pc is reset. Registers and SR carry over from the previous run, so callers load the
  // operands first and the code must set up its own flags.
  b.core.pc = 0x1000;
  b.host.setCode(0x1000, code);
  b.host.logging = false;
  // The loop ends only when pc lands exactly here, so the code has to be straight-line. The 66
  // words of the unsigned idiom end at 0x1084.
  const uint32_t end = 0x1000 + 2 * static_cast<uint32_t>(code.size());
  while (b.core.pc != end) ASSERT_EQ(b.core.step().exception, Ex::None);
}

// Runs the 64-by-32-bit division sequence on the core and checks the quotient against the host's
// 64-bit division.
TEST(Sh2Ops, UnsignedDivisionIdiomMatchesHostDivision) {
  // R1:R2 / R0 -> R2: DIV0U, 32 x (ROTCL R2; DIV1 R0,R1), ROTCL R2.
  std::vector<uint16_t> code = {0x0019};
  // R2 serves as dividend and quotient at once. ROTCL pushes the last quotient bit in at the
  // bottom and moves the next dividend bit out to T, from where DIV1 shifts it into the partial
  // remainder in R1.
  for (int i = 0; i < 32; ++i) code.insert(code.end(), {0x4224, 0x3104});
  // The last DIV1 leaves its quotient bit in T, and this rotate brings it into R2.
  code.push_back(0x4224);
  const std::vector<uint32_t> values = operandTable(300, 44);
  Sh2Bench b;
  size_t cases = 0;
  for (uint32_t divisor : values) {
    if (divisor == 0) continue;
    for (uint32_t i = 0; i < 8; ++i) {
      // Keeping high below the divisor makes the quotient fit in 32 bits. For divisor 3, high is
      // at most 2, so the dividend is at most 0x2FFFFFFFF and the quotient at most 0xFFFFFFFF.
      const uint32_t high = (values[(i * 37 + divisor) % values.size()]) % divisor;
      const uint32_t low = values[(i * 101 + divisor * 7) % values.size()];
      const uint64_t dividend = uint64_t{high} << 32 | low;
      b.core.r[0] = divisor;
      b.core.r[1] = high;
      b.core.r[2] = low;
      runCode(b, code);
      ASSERT_EQ(b.core.r[2], static_cast<uint32_t>(dividend / divisor))
          << std::hex << dividend << " / " << divisor;
      ++cases;
    }
  }
  std::printf("unsigned division idiom: %zu cases\n", cases);
}

// Tries about 100,000 operand pairs, with each nonzero table value as divisor against the table as
// dividends.
TEST(Sh2Ops, SignedDivisionIdiomMatchesHostDivision) {
  // R2 / R0 -> R2, signed: sign-extend into R1:R2 and take one from a
  // negative dividend (one's complement), DIV0S, 32 steps, then add T back.
  std::vector<uint16_t> code = {0x6323, 0x4324, 0x311A, 0x233A, 0x323A, 0x2107};
  for (int i = 0; i < 32; ++i) code.insert(code.end(), {0x4224, 0x3104});
  // The first ROTCL pushed DIV0S's T into R2, and this 33rd rotate moves it out again as the last
  // quotient bit comes in. ADDC R3,R2, with R3 still 0, adds it, so a quotient of unlike signs
  // goes from one's to two's complement: -7 / 2 gives 0xFFFFFFFC + 1 = -3.
  code.insert(code.end(), {0x4224, 0x323E});
  const std::vector<uint32_t> values = operandTable(300, 45);
  Sh2Bench b;
  size_t cases = 0;
  for (uint32_t divisor : values) {
    if (divisor == 0) continue;
    for (uint32_t dividend : values) {
      // The quotient 2^31 does not fit int32_t, and the host's own division would be undefined
      // behaviour.
      if (dividend == 0x80000000 && divisor == 0xFFFFFFFF) continue;  // overflows
      // R1 and R3 need no loading, as the code derives both before using them.
      b.core.r[0] = divisor;
      b.core.r[2] = dividend;
      runCode(b, code);
      const int32_t expected = static_cast<int32_t>(dividend) / static_cast<int32_t>(divisor);
      ASSERT_EQ(static_cast<int32_t>(b.core.r[2]), expected)
          << static_cast<int32_t>(dividend) << " / " << static_cast<int32_t>(divisor);
      ++cases;
    }
  }
  std::printf("signed division idiom: %zu cases\n", cases);
}

// Calls the handlers straight from the table, with no fetch or step around them, for all 139 * 139
// = 19321 pairs of table values.
TEST(Sh2Ops, ProductsAndSaturatingAccumulatesMatchTheHost) {
  const std::vector<uint32_t> values = operandTable(120, 46);
  const auto& ops = Sh2Core::nonBranchHandlerTable();
  Sh2Bench b;
  b.host.logging = false;
  size_t cases = 0;
  for (uint32_t x : values) {
    for (uint32_t y : values) {
      b.core.r[3] = x;
      b.core.r[4] = y;
      ops[0x334D](b.core, 0x334D, 0);  // DMULS.L R4,R3
      const int64_t signedProduct = int64_t{static_cast<int32_t>(x)} * static_cast<int32_t>(y);
      ASSERT_EQ(uint64_t{b.core.mach} << 32 | b.core.macl, static_cast<uint64_t>(signedProduct));
      ops[0x3345](b.core, 0x3345, 0);  // DMULU.L R4,R3
      ASSERT_EQ(uint64_t{b.core.mach} << 32 | b.core.macl, uint64_t{x} * y);

      // MAC.W and MAC.L with S = 1 against the closed forms in 128 bits:
      // MAC.W saturates MACL to 32 bits and flags MACH bit 0, MAC.L
      // saturates the 48-bit MACH[15:0]:MACL.
      const uint32_t mach = values[(x + 3 * y) % values.size()];
      // Both accumulator halves are picked by indices computed from x and y, so they vary from
      // pair to pair yet stay reproducible.
      const uint32_t macl = values[(7 * x + y) % values.size()];
      // One pair of longs serves both instructions. Memory is big-endian, so MAC.W reads the upper
      // halves of x and y, which is why the closed form shifts by 16, while MAC.L reads them
      // whole.
      b.host.setLong(0x2000, x);
      b.host.setLong(0x2100, y);
      b.core.sr = Sh2Core::kSrS;
      b.core.r[1] = 0x2100;
      b.core.r[2] = 0x2000;
      b.core.mach = mach;
      b.core.macl = macl;
      ops[0x421F](b.core, 0x421F, 0);  // MAC.W @R1+,@R2+
      // With S set, MACL alone is the accumulator, taken as signed. MACH takes no part in the sum
      // and changes only in bit 0, on saturation.
      const __int128 sw = __int128{static_cast<int32_t>(macl)} +
                          __int128{static_cast<int16_t>(x >> 16)} * static_cast<int16_t>(y >> 16);
      uint32_t expectMach = mach, expectMacl;
      if (sw > 0x7FFFFFFF) {
        expectMacl = 0x7FFFFFFF;
        expectMach |= 1;
      } else if (sw < -__int128{0x80000000LL}) {
        expectMacl = 0x80000000;
        expectMach |= 1;
      } else {
        expectMacl = static_cast<uint32_t>(static_cast<int64_t>(sw));
      }
      ASSERT_EQ(b.core.macl, expectMacl) << std::hex << mach << ":" << macl << " " << x << " " << y;
      ASSERT_EQ(b.core.mach, expectMach);

      // MAC.W has moved both pointers and changed the accumulator, so all four registers are
      // loaded again. SR still holds S.
      b.core.r[1] = 0x2100;
      b.core.r[2] = 0x2000;
      b.core.mach = mach;
      b.core.macl = macl;
      ops[0x021F](b.core, 0x021F, 0);  // MAC.L @R1+,@R2+
      // Bits 16-31 of MACH are ignored: bit 15 is the sign of the 48-bit accumulator, and MACL is
      // added as an unsigned low part. MACH 0x12348000 with MACL 0 therefore starts at -2^47.
      __int128 acc = (__int128{static_cast<int16_t>(mach)} << 32) + macl;
      acc += __int128{static_cast<int32_t>(x)} * static_cast<int32_t>(y);
      const __int128 limit = __int128{1} << 47;
      if (acc >= limit) acc = limit - 1;
      if (acc < -limit) acc = -limit;
      // The 64-bit form carries the sign through the top of MACH, so a clamp at -2^47 reads back
      // as 0xFFFF8000 and 0.
      const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(acc));
      ASSERT_EQ(b.core.mach, static_cast<uint32_t>(bits >> 32))
          << std::hex << mach << ":" << macl << " " << x << " " << y;
      ASSERT_EQ(b.core.macl, static_cast<uint32_t>(bits));
      ++cases;
    }
  }
  std::printf("product and accumulate oracle: %zu operand pairs\n", cases);
}

}  // namespace
}  // namespace zudarodi
