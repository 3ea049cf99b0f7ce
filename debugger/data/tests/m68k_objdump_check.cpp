// The 68000 disassembler against the cross binutils' objdump: a byte stream
// of every branch form, every MOVEQ and every register-to-register MOVE,
// with a sample of other instructions between them, is listed by objdump;
// at each instruction it lists, a row ours decodes must read the same after
// a fixed normalisation of objdump's text and have the same length, and a
// row ours lists as data must be an instruction of another kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "debugger/data/m68k_disassembler.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kStart = 0x010000;

struct ObjdumpRow {
  uint32_t length = 0;
  std::string mnemonic;
  std::string operands;
};

void put(std::vector<uint8_t>& bytes, std::initializer_list<uint16_t> words) {
  for (const uint16_t w : words) {
    bytes.push_back(uint8_t(w >> 8));
    bytes.push_back(uint8_t(w));
  }
}

std::vector<uint8_t> stream() {
  std::vector<uint8_t> b;
  for (uint16_t cond = 0; cond < 16; ++cond) {
    const uint16_t op = uint16_t(0x6000 | cond << 8);
    for (const uint8_t d : {0x02, 0x10, 0xFE, 0x01, 0xFF, 0x7F, 0x80, 0xF1}) put(b, {uint16_t(op | d)});
    for (const uint16_t d : {0x0010, 0xFFF0, 0x0001, 0x7FFF, 0x8000, 0xFFFF}) put(b, {op, d});
  }
  for (uint16_t reg = 0; reg < 8; ++reg)
    for (uint16_t data = 0; data < 256; ++data) put(b, {uint16_t(0x7000 | reg << 9 | data)});
  for (const uint16_t size : {0x1000, 0x2000, 0x3000})
    for (uint16_t dstMode = 0; dstMode < 2; ++dstMode)
      for (uint16_t srcMode = 0; srcMode < 2; ++srcMode)
        for (uint16_t dst = 0; dst < 8; ++dst)
          for (uint16_t src = 0; src < 8; ++src) {
            // Byte moves to or from an address register are no 68000
            // instructions; the unit tests check their text.
            if (size == 0x1000 && (dstMode | srcMode)) continue;
            put(b, {uint16_t(size | dst << 9 | dstMode << 6 | srcMode << 3 | src)});
          }
  // Other instructions, each followed by a NOP.
  const std::vector<std::vector<uint16_t>> others = {
      {0x3010},                          // move.w (a0),d0
      {0x2080},                          // move.l d0,(a0)
      {0x1018},                          // move.b (a0)+,d0
      {0x33FC, 0x1234, 0x00FF, 0x0000},  // move.w #$1234,$ff0000
      {0x3039, 0x00FF, 0x0010},          // move.w $ff0010,d0
      {0x203C, 0x1234, 0x5678},          // move.l #$12345678,d0
      {0xD041},                          // add.w d1,d0
      {0xD1C8},                          // adda.l a0,a0
      {0x41F9, 0x0000, 0x1000},          // lea $1000,a0
      {0x4EB9, 0x0000, 0x1234},          // jsr $1234
      {0x4EF8, 0x0200},                  // jmp $200.w
      {0x0C40, 0x1234},                  // cmpi.w #$1234,d0
      {0x0640, 0x0001},                  // addi.w #1,d0
      {0x4A40},                          // tst.w d0
      {0x4E72, 0x2700},                  // stop #$2700
      {0x51C8, 0xFFFE},                  // dbf d0
      {0x4E4F},                          // trap #15
      {0x4AFC},                          // illegal
      {0xC0C1},                          // mulu.w d1,d0
      {0xE348},                          // lsl.w #1,d0
  };
  for (const auto& words : others) {
    for (const uint16_t w : words) put(b, {w});
    put(b, {0x4E71});
  }
  put(b, {0x4E75, 0x4E73});
  return b;
}

std::map<uint32_t, ObjdumpRow> runObjdump(const std::vector<uint8_t>& bytes) {
  zudarodi::test::TempDir dir;
  const auto path = dir / "stream.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  char vma[32];
  std::snprintf(vma, sizeof vma, "0x%X", unsigned(kStart));
  const std::string command = std::string(M68K_OBJDUMP) +
                              " -D -b binary -m m68k:68000 --insn-width=10 --adjust-vma=" + vma + " " +
                              path.string() + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  // "   10200:\t6000 0010      \tbraw 0x10212"
  static const std::regex kRow(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(\S+)\s*(.*)$)");
  std::map<uint32_t, ObjdumpRow> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kRow)) continue;
    ObjdumpRow row;
    row.length = uint32_t(m[2].str().size() / 5 * 2);
    row.mnemonic = m[3];
    row.operands = m[4];
    rows[uint32_t(std::stoul(m[1], nullptr, 16))] = row;
  }
  return rows;
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// objdump's text in our words: "braw" -> "BRA", "moveaw" -> "MOVE.W",
// "%d0" -> "D0", "%fp" -> "A6", "%sp" -> "A7", a branch target "0x10212" -> "$010212". Empty when the
// instruction is none of the forms we decode.
std::string normalised(const ObjdumpRow& row) {
  static const std::regex kBranch(R"(^b(ra|sr|hi|ls|cc|cs|ne|eq|vc|vs|pl|mi|ge|lt|gt|le)[sw]$)");
  static const std::regex kMove(R"(^movea?([bwl])$)");
  static const std::regex kRegisters(R"(^%([ad][0-7]|fp|sp),%([ad][0-7]|fp|sp)$)");
  // objdump names A6 and A7 by their roles.
  const auto reg = [](std::string name) {
    return name == "fp" ? std::string("A6") : name == "sp" ? std::string("A7") : upper(name);
  };
  std::smatch m;
  if (row.mnemonic == "rts" || row.mnemonic == "rte" || row.mnemonic == "nop") return upper(row.mnemonic);
  if (std::regex_match(row.mnemonic, m, kBranch)) {
    char target[16];
    std::snprintf(target, sizeof target, "$%06X", unsigned(std::stoul(row.operands, nullptr, 16) & 0xFFFFFF));
    return "B" + upper(m[1]) + " " + target;
  }
  if (row.mnemonic == "moveq") {
    std::string operands = row.operands;
    return "MOVEQ " + upper(std::regex_replace(operands, std::regex("%"), ""));
  }
  if (std::regex_match(row.mnemonic, m, kMove)) {
    std::smatch r;
    if (std::regex_match(row.operands, r, kRegisters))
      return "MOVE." + upper(m[1]) + " " + reg(r[1]) + "," + reg(r[2]);
  }
  return {};
}

TEST(M68KDisassemblerObjdump, AgreesWithTheCrossDisassembler) {
  const std::vector<uint8_t> bytes = stream();
  const std::map<uint32_t, ObjdumpRow> listed = runObjdump(bytes);
  ASSERT_GT(listed.size(), 2000u) << "objdump listed too little";
  const M68KDisassembler::Reader reader = [&](uint32_t a) {
    const uint32_t offset = a - kStart;
    return offset + 1 < bytes.size() ? uint16_t(bytes[offset] << 8 | bytes[offset + 1]) : uint16_t(0);
  };
  // Ours is asked at every instruction objdump lists, so a data row for a
  // longer instruction does not pull the two listings apart.
  size_t compared = 0, dataRows = 0;
  uint32_t expectedNext = kStart;
  for (const auto& [address, reference] : listed) {
    EXPECT_EQ(address, expectedNext) << std::hex << "objdump skipped bytes before " << address;
    expectedNext = address + reference.length;
    const M68KDisassemblyLine row = M68KDisassembler::disassembleRange(address, 1, reader).front();
    if (row.text.rfind("DC.W", 0) == 0) {
      EXPECT_EQ(normalised(reference), "")
          << std::hex << address << ": objdump decodes " << reference.mnemonic << " " << reference.operands
          << " that we list as " << row.text;
      ++dataRows;
      continue;
    }
    EXPECT_EQ(row.text, normalised(reference))
        << std::hex << address << ": objdump " << reference.mnemonic << " " << reference.operands;
    EXPECT_EQ(uint32_t(row.sizeBytes), reference.length) << std::hex << address << ": " << row.text;
    ++compared;
  }
  EXPECT_EQ(expectedNext, kStart + uint32_t(bytes.size()));
  std::printf("objdump rows compared: %zu (and %zu data rows that objdump decodes otherwise)\n", compared,
              dataRows);
  EXPECT_GT(compared, 2500u);
}

}  // namespace
