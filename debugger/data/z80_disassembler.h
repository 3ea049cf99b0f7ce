#pragma once
// Rows of Z80 code for the debugger's sound-CPU listing: NOP, the
// accumulator's absolute store and load, its immediate load, JP and CALL
// are decoded, any other byte (prefixes included) is listed as data. Rows
// and operands in $8000-$FFFF also carry the 68000 address the bank window
// reaches there.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Z80DisassemblyLine {
  uint16_t address = 0;
  std::vector<uint8_t> bytes;  // one to three, in address order
  std::string text;
  int32_t sizeBytes = 0;
  bool has68kAddress = false;  // the row is in the bank window
  uint32_t m68kAddress = 0;    // 24 bits
  bool operandHas68kAddress = false;
  uint16_t operandAddress = 0;  // the absolute operand of the three-byte forms
  uint32_t operand68kAddress = 0;
};

class Z80Disassembler {
 public:
  using Reader = std::function<uint8_t(uint16_t address)>;   // no side effects
  using Mapper = std::function<uint32_t(uint16_t address)>;  // bank window to 68000 address

  // `count` rows from `start` (none for 0 or less); addresses wrap at 16
  // bits. The mapper is called only for addresses of $8000 and above.
  static std::vector<Z80DisassemblyLine> disassembleRange(uint16_t start, int32_t count, const Reader& reader,
                                                          const Mapper& mapper);
};
