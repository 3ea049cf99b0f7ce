/*
 * Runs the 68000 disassembler on hand-encoded opcodes held in a fake memory. That memory hands out
 * words by address and logs the reads, so the tests can judge both the rows produced and the
 * addresses fetched to make them. One test walks a table of single instructions; the other checks
 * how consecutive rows chain, wrap at the top of the address space and respond to counts below
 * one.
 */
#include "debugger/data/m68k_disassembler.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Memory of words at chosen addresses ($FFFF elsewhere) that counts reads.
struct Words {
  std::map<uint32_t, uint16_t> words;
  std::vector<uint32_t> reads;
  M68KDisassembler::Reader reader() {
    // The lambda captures this, so the Words object must outlive the reader and stay where it is
    // while the reader is in use.
    return [this](uint32_t a) {
      reads.push_back(a);
      const auto it = words.find(a);
      return it == words.end() ? uint16_t(0xFFFF) : it->second;
    };
  }
};

TEST(M68KDisassemblerTest, DecodesEachRule) {
  struct Case {
    uint32_t address;
    std::vector<uint16_t> words;
    const char* text;
    int32_t size;
    uint32_t target;  // 0: not a branch
  };
  // Branch targets count from the address after the opcode word: $000200 + 2 + $0010 = $000212. A
  // byte displacement is signed, so $80 at $000010 gives $12 - $80, which wraps to $FFFF92 in 24
  // bits.
  const Case cases[] = {
      {0x000200, {0x6000, 0x0010}, "BRA $000212", 4, 0x000212},
      {0x001000, {0x66FE}, "BNE $001000", 2, 0x001000},
      {0x000100, {0x6001}, "BRA $000103", 2, 0x000103},
      {0x000200, {0x61FF}, "BSR $000201", 2, 0x000201},
      {0x000400, {0x6F00, 0x8000}, "BLE $FF8402", 4, 0xFF8402},
      {0x000010, {0x6780}, "BEQ $FFFF92", 2, 0xFFFF92},
      {0x000000, {0x70FF}, "MOVEQ #-1,D0", 2, 0},
      {0x000000, {0x7E05}, "MOVEQ #5,D7", 2, 0},
      {0x000000, {0x7380}, "MOVEQ #-128,D1", 2, 0},  // bit 8 is not examined
      {0x000000, {0x1001}, "MOVE.B D1,D0", 2, 0},
      {0x000000, {0x2E08}, "MOVE.L A0,D7", 2, 0},
      {0x000000, {0x3249}, "MOVE.W A1,A1", 2, 0},
      {0x000000, {0x1C49}, "MOVE.B A1,A6", 2, 0},  // not a 68000 instruction, listed as the rule says
      {0x000000, {0x3010}, "DC.W $3010", 2, 0},
      {0x000000, {0xD041}, "DC.W $D041", 2, 0},
      {0x000000, {0x0041}, "DC.W $0041", 2, 0},
      {0x000000, {0x4E75}, "RTS", 2, 0},
      {0x000000, {0x4E73}, "RTE", 2, 0},
      {0x000000, {0x4E71}, "NOP", 2, 0},
  };
  for (const Case& c : cases) {
    Words m;
    for (size_t i = 0; i < c.words.size(); ++i) m.words[c.address + 2 * uint32_t(i)] = c.words[i];
    const auto rows = M68KDisassembler::disassembleRange(c.address, 1, m.reader());
    ASSERT_EQ(rows.size(), 1u);
    const M68KDisassemblyLine& r = rows[0];
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.address, c.address) << c.text;
    EXPECT_EQ(r.sizeBytes, c.size) << c.text;
    EXPECT_EQ(r.words, c.words) << c.text;
    // Among the expected texts only the branch mnemonics begin with B, so the first letter tells
    // whether a target is due.
    EXPECT_EQ(r.hasTarget, c.text[0] == 'B') << c.text;
    EXPECT_EQ(r.target, c.target) << c.text;
    EXPECT_TRUE(r.label.empty() && r.targetLabel.empty());
    EXPECT_EQ(m.reads.size(), c.words.size()) << c.text;  // one read per word consumed
  }
}

TEST(M68KDisassemblerTest, RowsFollowEachOtherAndWrapAtTwentyFourBits) {
  Words m;
  m.words = {{0x000200, 0x6000}, {0x000202, 0x0010}, {0x000204, 0x4E71}};
  auto rows = M68KDisassembler::disassembleRange(0x000200, 2, m.reader());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].address, 0x000204u);
  EXPECT_EQ(rows[1].text, "NOP");

  m.reads.clear();
  m.words = {{0xFFFFFE, 0x4E75}, {0x000000, 0x4E71}};
  // Bit 24 of the start address is dropped before the first read, so $1FFFFFE is fetched and
  // reported as $FFFFFE.
  rows = M68KDisassembler::disassembleRange(0x1FFFFFE, 2, m.reader());
  EXPECT_EQ(m.reads, (std::vector<uint32_t>{0xFFFFFE, 0x000000}));
  EXPECT_EQ(rows[0].address, 0xFFFFFEu);
  EXPECT_EQ(rows[1].address, 0x000000u);

  // A branch at the top reads its extension at $000000.
  m.reads.clear();
  // The base for the displacement wraps as well: $FFFFFE + 2 is $000000, and adding $0100 gives
  // $000100.
  m.words = {{0xFFFFFE, 0x6100}, {0x000000, 0x0100}};
  rows = M68KDisassembler::disassembleRange(0xFFFFFE, 2, m.reader());
  EXPECT_EQ(m.reads, (std::vector<uint32_t>{0xFFFFFE, 0x000000, 0x000002}));
  EXPECT_EQ(rows[0].text, "BSR $000100");
  EXPECT_EQ(rows[1].address, 0x000002u);

  for (int32_t count : {0, -3}) {
    m.reads.clear();
    EXPECT_TRUE(M68KDisassembler::disassembleRange(0x200, count, m.reader()).empty());
    EXPECT_TRUE(m.reads.empty());
  }
}

}  // namespace
