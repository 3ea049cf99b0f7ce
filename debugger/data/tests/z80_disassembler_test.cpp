/*
 * Checks the Z80 disassembler's text, sizes, operand addresses and 68k bank addresses. Memory
 * supplies the reader and mapper callbacks and logs their calls, so the tests can also check which
 * bytes are fetched and when the mapper is asked. The last test takes another route: an external
 * z80asm turns source into bytes, the disassembler lists them, and assembling the listing again
 * must give the same bytes.
 */
#include "debugger/data/z80_disassembler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

// 64 KiB of Z80 memory with counted reads and mapper calls; the mapper is
// the capture's bank rule with bank $1FF.
struct Memory {
  std::array<uint8_t, 65536> bytes{};
  // Holds the addresses in call order. The logs grow over successive calls, so a test that reuses
  // the object clears them first where it checks them.
  std::vector<uint16_t> reads;
  std::vector<uint16_t> mapped;
  Z80Disassembler::Reader reader() {
    // The callback captures this, so the Memory object must outlive it and stay in place.
    return [this](uint16_t a) {
      reads.push_back(a);
      return bytes[a];
    };
  }
  Z80Disassembler::Mapper mapper() {
    return [this](uint16_t a) {
      mapped.push_back(a);
      // Bank 0x1FF << 15 is 0xFF8000, and the low 15 bits of the Z80 address are added. So 0x8000
      // maps to 0xFF8000 once the extra top bits are gone.
      return (uint32_t(0x1FF) << 15 | (a & 0x7FFF)) | 0xFF000000u;  // high bits are cut off by the decoder
    };
  }
  std::vector<Z80DisassemblyLine> rows(uint16_t start, int32_t count) {
    return Z80Disassembler::disassembleRange(start, count, reader(), mapper());
  }
};

TEST(Z80DisassemblerTest, DecodesTheSixFormsAndListsEverythingElseAsBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
    uint16_t operand;
  };
  // An immediate value, as in LD A,$12, is not an address and leaves the operand at 0. Opcodes
  // outside the six forms, 0x76 among them, become one-byte DB rows.
  const Case cases[] = {
      {{0x00}, "NOP", 0},
      {{0x32, 0x34, 0x12}, "LD ($1234),A", 0x1234},
      {{0x3A, 0x00, 0x80}, "LD A,($8000)", 0x8000},
      {{0x3E, 0x12}, "LD A,$12", 0},
      {{0xC3, 0x00, 0x01}, "JP $0100", 0x0100},
      {{0xCD, 0x34, 0x12}, "CALL $1234", 0x1234},
      {{0x76}, "DB $76", 0},
      {{0xCB}, "DB $CB", 0},
      {{0xED}, "DB $ED", 0},
  };
  for (const Case& c : cases) {
    Memory m;
    std::copy(c.bytes.begin(), c.bytes.end(), m.bytes.begin() + 0x100);
    const auto rows = m.rows(0x0100, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, c.text);
    EXPECT_EQ(rows[0].bytes, c.bytes) << c.text;
    EXPECT_EQ(rows[0].sizeBytes, int32_t(c.bytes.size())) << c.text;
    EXPECT_EQ(rows[0].operandAddress, c.operand) << c.text;
    EXPECT_FALSE(rows[0].has68kAddress);
    // Addresses from 0x8000 up lie in the bank window. The code itself sits at 0x0100, so the
    // mapper may be called only for the operand, and only when that is in the window.
    EXPECT_EQ(rows[0].operandHas68kAddress, c.operand >= 0x8000) << c.text;
    EXPECT_EQ(rows[0].operand68kAddress, c.operand >= 0x8000 ? 0xFF8000u : 0u) << c.text;
    EXPECT_EQ(m.mapped, c.operand >= 0x8000 ? std::vector<uint16_t>{0x8000} : std::vector<uint16_t>{})
        << c.text;
    // The decoder must read just the bytes of the instruction, without looking ahead.
    EXPECT_EQ(m.reads.size(), c.bytes.size()) << c.text;
  }
  // A prefix and the byte after it are two rows.
  Memory m;
  m.bytes[0] = 0xCB;
  m.bytes[1] = 0x47;
  const auto rows = m.rows(0, 2);
  EXPECT_EQ(rows[0].text, "DB $CB");
  EXPECT_EQ(rows[1].text, "DB $47");
  EXPECT_EQ(rows[1].address, 1u);
}

TEST(Z80DisassemblerTest, BankWindowRowsAndSixteenBitWrap) {
  Memory m;
  m.bytes[0x8000] = 0x76;
  // Here the row's own address is in the window, and the byte has no operand, so the mapper is
  // called once.
  auto rows = m.rows(0x8000, 1);
  EXPECT_TRUE(rows[0].has68kAddress);
  EXPECT_EQ(rows[0].m68kAddress, 0xFF8000u);
  EXPECT_EQ(m.mapped, std::vector<uint16_t>{0x8000});

  m.reads.clear();
  m.bytes[0xFFFF] = 0xFF;
  m.bytes[0x0000] = 0x00;
  rows = m.rows(0xFFFF, 2);
  EXPECT_EQ(rows[0].text, "DB $FF");
  EXPECT_EQ(rows[1].address, 0x0000);
  EXPECT_EQ(rows[1].text, "NOP");

  // The jump starts at 0xFFFE and takes its last byte from 0x0000, so the next row begins at
  // 0x0001. The fourth read in the log is that row's single byte.
  m.reads.clear();
  m.bytes[0xFFFE] = 0xC3;
  m.bytes[0xFFFF] = 0x34;
  m.bytes[0x0000] = 0x12;
  rows = m.rows(0xFFFE, 2);
  EXPECT_EQ(m.reads, (std::vector<uint16_t>{0xFFFE, 0xFFFF, 0x0000, 0x0001}));
  EXPECT_EQ(rows[0].text, "JP $1234");
  EXPECT_EQ(rows[1].address, 0x0001);

  for (int32_t count : {0, -1}) {
    Memory empty;
    EXPECT_TRUE(empty.rows(0, count).empty());
    EXPECT_TRUE(empty.reads.empty());
  }
}

// Assembles `source` with z80asm; empty on failure.
std::vector<uint8_t> assemble(const std::string& source) {
  zudarodi::test::TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // source before z80asm opens it.
  std::ofstream(dir / "in.asm") << source;
  // Joining stderr to stdout sends the assembler's messages through the pipe. The loop below
  // reports each piece it reads as a test failure, and drains the pipe before pclose collects the
  // exit status.
  const std::string command =
      std::string(Z80ASM) + " -o " + (dir / "out.bin").string() + " " + (dir / "in.asm").string() + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) ADD_FAILURE() << "z80asm: " << buffer;
  if (::pclose(pipe) != 0) return {};
  std::ifstream in(dir / "out.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// z80asm assembles the six forms; our listing of its bytes, with "$" made
// "0x", assembles to the same bytes again.
TEST(Z80DisassemblerTest, ListingAssemblesBackToTheSameBytes) {
  std::ostringstream source;
  const unsigned operands[] = {0x0000, 0x0001, 0x00FF, 0x0100, 0x1234,
                               0x7FFF, 0x8000, 0x8001, 0xABCD, 0xFFFF};
  // Each operand yields five instructions and 3 + 3 + 3 + 3 + 1 = 13 bytes. Ten operands give 130,
  // the 52 immediate loads 104 and the data bytes 10, in all 244.
  for (const unsigned n : operands) {
    source << "ld (" << n << "),a\nld a,(" << n << ")\njp " << n << "\ncall " << n << "\nnop\n";
  }
  for (unsigned n = 0; n < 256; n += 5) source << "ld a," << n << "\n";
  // None of these values starts one of the six forms, so each must become a DB row of its own and
  // not swallow its neighbour.
  for (const unsigned b : {0x76u, 0xCBu, 0x47u, 0xEDu, 0xB0u, 0xDDu, 0xFDu, 0xFFu, 0xC9u, 0x3Cu})
    source << "db " << b << "\n";
  const std::vector<uint8_t> bytes = assemble(source.str());
  // Stops here if assembling failed, since two empty results would otherwise compare as equal.
  ASSERT_GT(bytes.size(), 200u);

  const auto reader = [&](uint16_t a) { return a < bytes.size() ? bytes[a] : uint8_t(0); };
  const auto mapper = [](uint16_t a) { return uint32_t(a); };
  std::string listing;
  int rows = 0;
  // Each pass decodes one row and advances by its size, so the loop ends only if sizes are at
  // least 1.
  for (uint16_t a = 0; a < bytes.size(); ++rows) {
    const Z80DisassemblyLine row = Z80Disassembler::disassembleRange(a, 1, reader, mapper).front();
    std::string text = row.text;
    // The replacement contains no dollar sign, so the search runs out after the last one.
    for (size_t i; (i = text.find('$')) != std::string::npos;) text.replace(i, 1, "0x");
    listing += text + "\n";
    a = uint16_t(a + row.sizeBytes);
  }
  EXPECT_EQ(assemble(listing), bytes) << listing;
  // Five rows for each of ten operands, 52 immediate loads (0 to 255 in steps of 5) and 10 data
  // bytes make 112 rows.
  EXPECT_EQ(rows, 10 * 5 + 52 + 10);
}

}  // namespace
