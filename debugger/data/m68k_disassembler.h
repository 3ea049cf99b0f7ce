#pragma once
// Rows of 68000 code for the debugger's listings: the returns, NOP, every
// PC-relative branch, MOVEQ and register-to-register MOVE are decoded, any
// other word is listed as data. Words come through a reader, so the same
// decoder serves the main bus, the sub CPU's bus and captured memory.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Bus;

struct M68KDisassemblyLine {
  uint32_t address = 0;         // 24 bits
  std::vector<uint16_t> words;  // the words consumed, in address order
  std::string text;
  int32_t sizeBytes = 0;    // 2 or 4
  std::string label;        // filled by the caller from its symbols
  std::string targetLabel;  // likewise, for a branch target
  uint32_t target = 0;      // branch target, 24 bits
  bool hasTarget = false;
};

class M68KDisassembler {
 public:
  // Returns the 16-bit word at a 24-bit address without disturbing the
  // machine.
  using Reader = std::function<uint16_t(uint32_t address)>;

  // `count` rows from `start` (none for a count of 0 or less), reading each
  // consumed word once; the listing wraps from $FFFFFE to $000000.
  static std::vector<M68KDisassemblyLine> disassembleRange(uint32_t start, int32_t count,
                                                           const Reader& reader);
  // The same through the console bus's side-effect-free peek (defined with
  // the debugger runtime, which links the console).
  static std::vector<M68KDisassemblyLine> disassembleRange(uint32_t start, int32_t count, const Bus& bus);
};
