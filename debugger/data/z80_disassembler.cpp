/*
 * Lists code by walking memory through the caller's reader, one row per instruction, each with its
 * bytes, its text and, from $8000 up, the address the mapper gives. A row is as long as the bytes
 * fetched for it, and the next row starts right after them.
 */
#include "debugger/data/z80_disassembler.h"

#include <cstdio>

std::vector<Z80DisassemblyLine> Z80Disassembler::disassembleRange(uint16_t start, int32_t count,
                                                                  const Reader& reader,
                                                                  const Mapper& mapper) {
  std::vector<Z80DisassemblyLine> rows;
  if (count <= 0) return rows;
  rows.reserve(size_t(count));
  uint16_t address = start;
  for (int32_t i = 0; i < count; ++i) {
    Z80DisassemblyLine row;
    row.address = address;
    const uint8_t opcode = reader(address);
    row.bytes.push_back(opcode);
    if (address >= 0x8000) {
      row.has68kAddress = true;
      row.m68kAddress = mapper(address) & 0xFFFFFF;
    }
    // Fetches and records in one step, so the row's size follows what was read. Call it with
    // ascending offsets, or the listed bytes lose their address order.
    const auto operandByte = [&](int offset) {
      const uint8_t b = reader(uint16_t(address + offset));
      row.bytes.push_back(b);
      return b;
    };
    char text[24];
    const char* absoluteForm = nullptr;
    switch (opcode) {
      case 0x00: row.text = "NOP"; break;
      case 0x32: absoluteForm = "LD ($%04X),A"; break;
      case 0x3A: absoluteForm = "LD A,($%04X)"; break;
      case 0xC3: absoluteForm = "JP $%04X"; break;
      case 0xCD: absoluteForm = "CALL $%04X"; break;
      case 0x3E:
        std::snprintf(text, sizeof text, "LD A,$%02X", unsigned(operandByte(1)));
        row.text = text;
        break;
      default:
        std::snprintf(text, sizeof text, "DB $%02X", unsigned(opcode));
        row.text = text;
        break;
    }
    // The operand is stored low byte first: CD 34 12 becomes CALL $1234.
    if (absoluteForm != nullptr) {
      const uint8_t low = operandByte(1);
      const uint8_t high = operandByte(2);
      row.operandAddress = uint16_t(high << 8 | low);
      if (row.operandAddress >= 0x8000) {
        row.operandHas68kAddress = true;
        row.operand68kAddress = mapper(row.operandAddress) & 0xFFFFFF;
      }
      std::snprintf(text, sizeof text, absoluteForm, unsigned(row.operandAddress));
      row.text = text;
    }
    row.sizeBytes = int32_t(row.bytes.size());
    // The cast wraps the walk: a three-byte row at $FFFE is followed by one at $0001.
    address = uint16_t(address + row.sizeBytes);
    rows.push_back(std::move(row));
  }
  return rows;
}
