/*
 * Turns words fetched through a reader into listing rows, one instruction or data word each. The
 * range function walks forward by the size of the row just decoded, so where a row starts depends
 * on all rows before it. A start in the middle of an instruction therefore lists its extension
 * word as if it were an opcode.
 */
#include "debugger/data/m68k_disassembler.h"

#include <cstdio>

namespace {

// Bits 8 to 11 hold the condition, and the mask keeps the index inside the table.
const char* branchName(uint16_t opcode) {
  static constexpr const char* kNames[16] = {"BRA", "BSR", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                                             "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
  return kNames[(opcode >> 8) & 15];
}

// The operand text of a register-direct effective address.
std::string registerName(uint32_t mode, uint32_t reg) {
  if (mode == 0) return "D" + std::to_string(reg);
  if (mode == 1) return "A" + std::to_string(reg);
  return {};
}

M68KDisassemblyLine decodeRow(uint32_t address, const M68KDisassembler::Reader& reader) {
  M68KDisassemblyLine row;
  row.address = address;
  const uint16_t w = reader(address);
  row.words.push_back(w);
  row.sizeBytes = 2;
  char text[32];
  if (w == 0x4E75) {
    row.text = "RTS";
  } else if (w == 0x4E73) {
    row.text = "RTE";
  } else if (w == 0x4E71) {
    row.text = "NOP";
  } else if ((w & 0xF000) == 0x6000) {
    int32_t displacement = int8_t(w & 0xFF);
    // A zero displacement byte means that the real one follows as a signed word.
    if (displacement == 0) {
      const uint16_t extension = reader((address + 2) & 0xFFFFFF);
      row.words.push_back(extension);
      row.sizeBytes = 4;
      displacement = int16_t(extension);
    }
    // Both forms count from the address after the opcode word: $60FE at $1000 gives $1002 - 2 =
    // $1000, a branch to itself.
    row.target = (address + 2 + uint32_t(displacement)) & 0xFFFFFF;
    row.hasTarget = true;
    std::snprintf(text, sizeof text, "%s $%06X", branchName(w), unsigned(row.target));
    row.text = text;
  } else if ((w & 0xF000) == 0x7000) {
    // Bit 8 is not examined: the listing shows what the word would load.
    std::snprintf(text, sizeof text, "MOVEQ #%d,D%u", int(int8_t(w & 0xFF)), unsigned((w >> 9) & 7));
    row.text = text;
  } else if ((w & 0xC000) == 0 && (w & 0x3000) != 0 && ((w >> 3) & 7) <= 1 && ((w >> 6) & 7) <= 1) {
    // MOVE to an address register is listed as MOVE, every size with its
    // suffix (the size field: 1 byte, 2 long, 3 word).
    static constexpr const char* kSizes[3] = {".B", ".L", ".W"};
    // The destination stores its register above its mode, the reverse of the source. $2200 has
    // size field 2, source D0 and destination register 1, so it reads "MOVE.L D0,D1".
    row.text = std::string("MOVE") + kSizes[((w >> 12) & 3) - 1] + " " + registerName((w >> 3) & 7, w & 7) +
               "," + registerName((w >> 6) & 7, (w >> 9) & 7);
  } else {
    std::snprintf(text, sizeof text, "DC.W $%04X", unsigned(w));
    row.text = text;
  }
  return row;
}

}  // namespace

std::vector<M68KDisassemblyLine> M68KDisassembler::disassembleRange(uint32_t start, int32_t count,
                                                                    const Reader& reader) {
  std::vector<M68KDisassemblyLine> rows;
  if (count <= 0) return rows;
  rows.reserve(size_t(count));
  uint32_t address = start;
  for (int32_t i = 0; i < count; ++i) {
    address &= 0xFFFFFF;
    rows.push_back(decodeRow(address, reader));
    address += uint32_t(rows.back().sizeBytes);
  }
  return rows;
}
